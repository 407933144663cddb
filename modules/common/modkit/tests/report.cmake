# Report document and its writers; RTF is read back by unrtf.
velmora_add_test(modkit_report_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/report_document_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/csv_cell_test.cpp
  LIBS modkit)
