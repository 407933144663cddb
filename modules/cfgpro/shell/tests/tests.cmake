# The plug-in through the host's own loader, in the module harness.
if(NOT TARGET modhost AND NOT VELMORA_UI)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test)
velmora_add_test(cfgpro_plugin_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS modhost modhost_main velsim_cfgpro modkit soapfixtures velschemas Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
target_compile_definitions(cfgpro_plugin_tests PRIVATE CFGPRO_PLUGIN="${VELMORA_BIN_DIR}/plugins/cfgpro.so"
                           CFGPRO_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas")
target_include_directories(cfgpro_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool
                           ${CMAKE_SOURCE_DIR}/modules/common/contract/include)
add_dependencies(cfgpro_plugin_tests cfgpro)
# The module's link reaches the instrument through the link server.
if(TARGET linkhelp)
  add_dependencies(cfgpro_plugin_tests linkhelp)
endif()

# The module in the real VEL2, driven by the UI driver. VEL2 is made in a
# folder after this one; its target is named here and resolved later.
if(TARGET velmora_vel2_run AND TARGET velmora_ui_driver AND (NOT VELMORA_FOLDERS OR "host" IN_LIST VELMORA_FOLDERS))
  velmora_add_test(cfgpro_e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cfgpro_e2e_test.cpp
    LIBS velmora_vel2_run velmora_vel2_login velsim_cfgpro platform hostcore modkit
    TIMEOUT 300)
  target_include_directories(cfgpro_e2e PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  target_compile_definitions(cfgpro_e2e PRIVATE
    VEL2_PROGRAM="${VELMORA_BIN_DIR}/VEL2"
    VELMORA_BIN="${VELMORA_BIN_DIR}"
    CFGPRO_E2E_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}"
    CFGPRO_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas"
    CFGPRO_PAGES="${CMAKE_SOURCE_DIR}/data/velconfig2/5_disp"
    VEL2_QT_PLUGIN_DIR="${CMAKE_BINARY_DIR}/tests/qtplugins"
    CFGPRO_MODULE="$<TARGET_FILE:cfgpro>")
  add_dependencies(cfgpro_e2e VEL2 velmora_ui_driver cfgpro data_general_tpf data_velconfig2_tpf data_driver_05030000)
  if(TARGET linkhelp)
    add_dependencies(cfgpro_e2e linkhelp)
  endif()
endif()
