velmora_add_fuzzer(logbook_parse_event_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_event_fuzz.cpp
  LIBS logbook_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/parse_event)
