# The report document and its RTF and text writers, and the cell rule of
# the text exports.
list(APPEND MODKIT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_document.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_writers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/csv_cell.cpp)
