# Report control, paginator and print chain; printed pages are read back with
# pdfinfo and pdftotext.
velmora_add_test(modkit_ui_report_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/report_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/report_print_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
target_include_directories(modkit_ui_report_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
