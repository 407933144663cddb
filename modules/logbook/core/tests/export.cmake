velmora_add_test(logbook_export_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sheet_cells_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/alarm_limits_test.cpp
  LIBS logbook_core)
target_include_directories(logbook_export_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/testing)
target_compile_definitions(logbook_export_tests PRIVATE
  LOGBOOK_PARSE_DATA="${CMAKE_CURRENT_LIST_DIR}/data"
  LOGBOOK_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/golden"
  LOGBOOK_TABLES_TPF="${CMAKE_CURRENT_BINARY_DIR}/logbook_test_tables.tpf"
  VELMORA_CALC_CELLS="${CMAKE_SOURCE_DIR}/testing/spreadsheet/calc_cells.py")
if(TARGET logbook_test_tables_tpf)
  add_dependencies(logbook_export_tests logbook_test_tables_tpf)
endif()
