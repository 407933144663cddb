# The picture button: grabs compared by pixels, the hover tip driven by its timer.
find_package(Qt6 REQUIRED COMPONENTS Test)
velmora_add_test(modkit_ui_button_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/bmp_button_test.cpp
  LIBS modkit_ui Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
