# The plug-in through the host's own loader, in the module harness.
if(NOT TARGET modhost AND NOT VELMORA_UI)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)
velmora_add_test(cfgbasic_plugin_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS modhost modhost_main velsim_cfgbasic Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
target_compile_definitions(cfgbasic_plugin_tests PRIVATE CFGBASIC_PLUGIN="${VELMORA_BIN_DIR}/plugins/cfgbasic.so")
target_include_directories(cfgbasic_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool
                           ${CMAKE_SOURCE_DIR}/modules/common/contract/include)
add_dependencies(cfgbasic_plugin_tests cfgbasic)
# The fleet queue of the window against the loopback fleet service.
if(TARGET soapfixtures)
  target_link_libraries(cfgbasic_plugin_tests PRIVATE soapfixtures)
  target_compile_definitions(cfgbasic_plugin_tests PRIVATE CFGBASIC_WITH_SOAP=1)
endif()
# The device road opens the instrument through the linkhelp library.
if(TARGET linkhelp)
  add_dependencies(cfgbasic_plugin_tests linkhelp)
endif()

# The module in the real VEL2, driven by the UI driver. VEL2 is made in a
# folder after this one; its target is named here and resolved later.
if(TARGET velmora_vel2_run AND TARGET velmora_ui_driver AND TARGET data_general_tpf AND TARGET data_velconfig_tpf
   AND (NOT VELMORA_FOLDERS OR "host" IN_LIST VELMORA_FOLDERS))
  velmora_add_test(cfgbasic_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp
    LIBS velmora_vel2_run velmora_vel2_login velsim_cfgbasic velsim platform
    TIMEOUT 300)
  target_compile_definitions(cfgbasic_e2e PRIVATE
    VEL2_PROGRAM="${VELMORA_BIN_DIR}/VEL2"
    VELMORA_BIN="${VELMORA_BIN_DIR}"
    CFGBASIC_E2E_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    CFGBASIC_PAGES="${CMAKE_SOURCE_DIR}/data/velconfig"
    VEL2_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins"
    CFGBASIC_MODULE="$<TARGET_FILE:cfgbasic>")
  target_include_directories(cfgbasic_e2e PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  add_dependencies(cfgbasic_e2e VEL2 velmora_ui_driver cfgbasic data_general_tpf data_velconfig_tpf)
  if(TARGET linkhelp)
    add_dependencies(cfgbasic_e2e linkhelp)
  endif()
  # The page walk plays against the simulator program a user starts.
  if(TARGET velsim_program)
    target_compile_definitions(cfgbasic_e2e PRIVATE VELSIM_PROGRAM="$<TARGET_FILE:velsim_program>")
    add_dependencies(cfgbasic_e2e velsim_program)
  endif()
endif()

# Every page of the simulated families through the real controls and back.
if(TARGET modhost)
  velmora_add_test(cfgbasic_round_trip_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/round_trip_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
    LIBS modhost modhost_main velsim_cfgbasic
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 300)
  target_compile_definitions(cfgbasic_round_trip_tests PRIVATE CFGBASIC_PLUGIN="${VELMORA_BIN_DIR}/plugins/cfgbasic.so")
  target_include_directories(cfgbasic_round_trip_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests
                             ${CMAKE_SOURCE_DIR}/tools/tpftool ${CMAKE_SOURCE_DIR}/modules/common/contract/include)
  add_dependencies(cfgbasic_round_trip_tests cfgbasic)
  # It writes the shipped pages as velconfig.tpf beside itself while the
  # plug-in tests write their own package beside theirs: a folder each.
  set_target_properties(cfgbasic_round_trip_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/tests/cfgbasic_round_trip)
  if(TARGET linkhelp)
    add_dependencies(cfgbasic_round_trip_tests linkhelp)
  endif()
endif()
