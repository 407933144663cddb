# The rename dialog: the 14-character limit and the caller's buffer.
velmora_add_test(modkit_ui_rename_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/rename_dlg_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
