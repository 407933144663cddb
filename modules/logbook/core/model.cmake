# The model, event times, the S1/TIME images, value decoding and the text
# dictionary.
list(APPEND LOGBOOK_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/event_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/event_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/sensor_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/event_all.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/module_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/model_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/value_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/lang_texts.cpp)
