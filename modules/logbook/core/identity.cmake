# Identity and setting texts, number texts.
list(APPEND LOGBOOK_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/identity_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/number_text.cpp)
