# The gas library header and the list of library gases both gas-library users read.
list(APPEND MODKIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/gas_library_header.cpp
     ${CMAKE_CURRENT_LIST_DIR}/src/library_gases.cpp)
