# Dialog and menu translation.
velmora_add_test(modkit_ui_lang_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/lang_translate_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
target_include_directories(modkit_ui_lang_tests PRIVATE ${CMAKE_SOURCE_DIR}/modules/common/modkit/tests)
