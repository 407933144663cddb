# Language-text reader and the filling of translated texts.
velmora_add_test(modkit_lang_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/lang_text_test.cpp
  LIBS modkit)
