# The configuration record: item area, sensors, images, times and the
# conversion to and from the configuration message.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/sensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/record_time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/module_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/conversion.cpp)
