# The item tables, the write payloads, the revision cache, the module
# context and the project storage.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/item_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table1_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table1_instrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table1_sensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table1_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_instrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_general.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_sensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_sensor_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_grids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_sensor_grids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/table3_gas_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/payload_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/revision_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/project_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/reply_instrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/reply_sensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/reply_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/value_conversions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/entry_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_custom_gas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_gas_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_instrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_sensor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_sensor_more.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_installed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/validate_alarm_limits.cpp)
