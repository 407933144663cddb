# The shared parts of the plug-in exports: the name field, the link header and the button picture.
velmora_add_test(modkit_ui_exports_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/module_exports_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
