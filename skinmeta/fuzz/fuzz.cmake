velmora_add_fuzzer(skin_zip_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/skin_zip_fuzz.cpp
  LIBS skinzip
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/skin_zip)
