# Products: the installed products and the item records.
list(APPEND ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/products.cpp)

# What an installer records, for runs of the build tree.
add_executable(velmora-register-products ${CMAKE_CURRENT_SOURCE_DIR}/tools/register_products.cpp)
target_link_libraries(velmora-register-products PRIVATE platform)
target_compile_definitions(velmora-register-products PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
