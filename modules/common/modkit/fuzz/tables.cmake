velmora_add_fuzzer(sensor_unit_tables_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/sensor_unit_tables_fuzz.cpp
  LIBS modkit
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/tables)
