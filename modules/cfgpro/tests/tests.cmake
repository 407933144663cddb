# cfgpro_core's checks: one program, grouped by area.
velmora_add_test(cfgpro_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/pages_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/payload_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/storage_test.cpp
          ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS cfgpro_core)
target_include_directories(cfgpro_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool)
target_compile_definitions(cfgpro_core_tests PRIVATE CFGPRO_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas")

# The conversations with the instrument, against the simulator on a pty.
if(TARGET velsim_cfgpro)
  velmora_add_test(cfgpro_instrument_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/instrument_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/round_trip_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/shipped_pages_test.cpp
    LIBS cfgpro_core velsim_cfgpro
    TIMEOUT 300)
  target_include_directories(cfgpro_instrument_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  target_compile_definitions(cfgpro_instrument_tests PRIVATE VELMORA_DATA_GENERAL="${CMAKE_SOURCE_DIR}/data/general"
                             CFGPRO_SHIPPED_PAGES="${CMAKE_SOURCE_DIR}/data/velconfig2/5_disp")
  # corehelp loads the transport server by its ProgID at run time.
  if(TARGET linkhelp)
    add_dependencies(cfgpro_instrument_tests linkhelp)
  endif()
endif()

# The fleet upload against the loopback fleet service.
if(TARGET soapfixtures)
  velmora_add_test(cfgpro_fleet_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fleet_upload_test.cpp
    LIBS cfgpro_core soapfixtures velschemas
    TIMEOUT 120)
  target_include_directories(cfgpro_fleet_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  target_compile_definitions(cfgpro_fleet_tests PRIVATE CFGPRO_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas")
endif()

# The item tables of reply parsing and control reading.
velmora_add_test(cfgpro_items_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/conversions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/entry_checks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_network_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/custom_gas_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/gas_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_instrument_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_sensor_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_sensor_more_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_installed_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validate_alarm_limits_test.cpp
  LIBS cfgpro_core)
target_include_directories(cfgpro_items_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)

# Table 4 against the instrument simulator on a pty.
if(TARGET velsim)
  velmora_add_test(cfgpro_items_sim_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_sim_test.cpp
    LIBS cfgpro_core velsim corehelp nodrel
    TIMEOUT 120)
  target_include_directories(cfgpro_items_sim_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
endif()
if(TARGET cfgpro_items_sim_tests AND TARGET linkhelp)
  add_dependencies(cfgpro_items_sim_tests linkhelp)
endif()

# The communication dump's list of secret commands, derived from the item
# tables of both generations, and each entry over a link with the dump on.
if(TARGET velsim_cfgpro AND TARGET cfgbasic_core AND TARGET linkhelp_client)
  velmora_add_test(cfgpro_dump_secrets_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dump_secrets_test.cpp
    LIBS cfgpro_core cfgbasic_core velsim_cfgpro linkhelp_client
    TIMEOUT 120)
  target_include_directories(cfgpro_dump_secrets_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  target_compile_definitions(cfgpro_dump_secrets_tests PRIVATE
                             DUMP_SECRETS_LIST="${CMAKE_SOURCE_DIR}/linkhelp/src/dump_secrets.inc")
  if(TARGET linkhelp)
    add_dependencies(cfgpro_dump_secrets_tests linkhelp)
  endif()
  if(TARGET velsim_program)
    target_compile_definitions(cfgpro_dump_secrets_tests PRIVATE VELSIM_PROGRAM="$<TARGET_FILE:velsim_program>")
    add_dependencies(cfgpro_dump_secrets_tests velsim_program)
  endif()
endif()
