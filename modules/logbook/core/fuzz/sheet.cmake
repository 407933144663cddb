velmora_add_fuzzer(logbook_sheet_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_fuzz.cpp
  LIBS logbook_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/parse_event)
