# The report control, its layout and paginator, and the print chain.
list(APPEND MODKIT_UI_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/chinese_print.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_ctrl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_layout.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/report_print.cpp)
