# The gas library header's lamp code and revision text.
velmora_add_test(modkit_gas_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/gas_library_header_test.cpp
  LIBS modkit)
