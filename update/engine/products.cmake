# Products: the installed products and the item records.
list(APPEND ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/products.cpp)

# What the installation records: the products, with the build's version. It
# goes into the installed program folder only; a build tree run records it
# with velmora-register-products.
set(VELMORA_PRODUCTS_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/products.ini)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tools/products.ini.in ${VELMORA_PRODUCTS_MANIFEST} @ONLY)
set_property(GLOBAL APPEND PROPERTY VELMORA_PROGRAM_FOLDER_FILES ${VELMORA_PRODUCTS_MANIFEST})
add_executable(velmora-register-products ${CMAKE_CURRENT_SOURCE_DIR}/tools/register_products.cpp)
target_link_libraries(velmora-register-products PRIVATE velmora_update_engine)
target_compile_definitions(velmora-register-products PRIVATE VELMORA_PRODUCTS_MANIFEST="${VELMORA_PRODUCTS_MANIFEST}")
