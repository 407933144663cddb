velmora_add_fuzzer(section_index_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/section_index_fuzz.cpp
  LIBS velmora_update_engine CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/section_index)
velmora_add_fuzzer(http_headers_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/http_headers_fuzz.cpp
  LIBS velmora_update_engine CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/http_headers)
