# Language texts: the INI reader and writer and the safe filling of
# translated texts that carry printf conversions.
list(APPEND MODKIT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lang_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/lang_format.cpp)
