# Module storage and the stream pair, read back by python3-olefile.
velmora_add_test(modkit_storage_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/storage_test.cpp
  LIBS modkit)
target_include_directories(modkit_storage_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
