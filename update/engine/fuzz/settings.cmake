velmora_add_fuzzer(base64_fuzz
  SOURCES fuzz/base64_fuzz.cpp
  LIBS velmora_update_engine
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/base64)
