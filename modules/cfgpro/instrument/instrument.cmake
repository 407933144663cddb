# The conversations with the instrument: the link's item channel, the
# sensor list and the fleet upload.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/link_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/sensor_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/fleet_upload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/operations.cpp)
