# The per-family event parsers.
list(APPEND LOGBOOK_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/parse_event.cpp)
