# The gas library header's lamp code and revision text; the library gas list.
velmora_add_test(modkit_gas_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/gas_library_header_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/library_gases_test.cpp
  LIBS modkit)
