# The ring picture: compiled in, the expected size, the dialog's default.
velmora_add_test(modkit_ui_ring_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/ring_image_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
