# The report document and its RTF and text writers.
list(APPEND MODKIT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_document.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_writers.cpp)
