velmora_add_test(platform_layer_tests
  SOURCES text_test.cpp ini_file_test.cpp base64_test.cpp registry_store_test.cpp compound_file_test.cpp
    atomic_file_test.cpp
  LIBS platform)

velmora_add_fuzzer(ini_fuzz
  SOURCES ini_fuzz.cpp
  LIBS platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/ini)

velmora_add_fuzzer(compound_file_fuzz
  SOURCES compound_file_fuzz.cpp
  LIBS platform
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/compound)
