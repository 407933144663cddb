# The event sheet: record and TWA/STEL cells, filters, peak/valley/average.
list(APPEND LOGBOOK_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/sheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/sheet_column.cpp)
