# The plug-in through the host's own loader, in the module harness.
if(NOT TARGET modhost AND NOT VELMORA_UI)
  return()
endif()
velmora_add_test(cfgbasic_plugin_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS modhost modhost_main velsim_cfgbasic
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 180)
target_compile_definitions(cfgbasic_plugin_tests PRIVATE CFGBASIC_PLUGIN="${VELMORA_BIN_DIR}/plugins/cfgbasic.so")
target_include_directories(cfgbasic_plugin_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool
                           ${CMAKE_SOURCE_DIR}/host/core/include)
add_dependencies(cfgbasic_plugin_tests cfgbasic)
# The device road opens the instrument through the linkhelp library.
if(TARGET linkhelp)
  add_dependencies(cfgbasic_plugin_tests linkhelp)
endif()
