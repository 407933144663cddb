velmora_add_test(logbook_sheet_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_test.cpp
  LIBS logbook_core)
target_include_directories(logbook_sheet_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
target_compile_definitions(logbook_sheet_tests PRIVATE LOGBOOK_PARSE_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
