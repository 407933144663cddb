# The plug-in through the host's own loader, in the module harness.
if(NOT TARGET modhost AND NOT VELMORA_UI)
  return()
endif()
velmora_add_test(cfgpro_plugin_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS modhost modhost_main velsim_cfgpro
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
target_compile_definitions(cfgpro_plugin_tests PRIVATE CFGPRO_PLUGIN="${VELMORA_BIN_DIR}/plugins/cfgpro.so")
target_include_directories(cfgpro_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool
                           ${CMAKE_SOURCE_DIR}/host/core/include)
add_dependencies(cfgpro_plugin_tests cfgpro)
# The module's link reaches the instrument through the link server.
if(TARGET linkhelp)
  add_dependencies(cfgpro_plugin_tests linkhelp)
endif()
