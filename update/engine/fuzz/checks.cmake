velmora_add_fuzzer(version_text_fuzz
  SOURCES fuzz/version_text_fuzz.cpp
  LIBS velmora_update_engine
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/version_text)
