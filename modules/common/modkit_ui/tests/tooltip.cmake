# The hover tip window: its size and where its lines go.
velmora_add_test(modkit_ui_tooltip_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/tooltip_wnd_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
