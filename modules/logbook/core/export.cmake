# The summary text, the TWA/STEL table and the text/CSV export.
list(APPEND LOGBOOK_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/summary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/export.cpp)
