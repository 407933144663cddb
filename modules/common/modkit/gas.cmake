# The gas library header both gas-library users read.
list(APPEND MODKIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/gas_library_header.cpp)
