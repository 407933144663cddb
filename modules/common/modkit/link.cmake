# The device link object and the station file model's view of it.
list(APPEND MODKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/device_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/device_link_station.cpp)
list(APPEND MODKIT_LIBS station_model)
