# Products: the installed products and the item records.
list(APPEND ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/products.cpp)
