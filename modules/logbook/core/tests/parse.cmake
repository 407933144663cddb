velmora_add_test(logbook_parse_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_event_test.cpp
  LIBS logbook_core)
target_compile_definitions(logbook_parse_tests PRIVATE
  LOGBOOK_PARSE_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
