# The private messages: sent answers at once, posted arrive on the receiver's thread.
velmora_add_test(modkit_ui_message_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/host_message_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
