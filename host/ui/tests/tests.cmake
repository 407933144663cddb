# The main window, the program's start-up pieces and the end-to-end run of VEL2.
add_subdirectory(uiplugin)
velmora_add_test(hostui_main_tests
  SOURCES qt_main.cpp main_window_test.cpp startup_test.cpp detect_e2e_test.cpp fleet_dialog_test.cpp
  LIBS hostui velsim Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen
  TIMEOUT 300)
target_compile_definitions(hostui_main_tests PRIVATE UI_FAKE_PLUGIN_DIR="${UI_FAKE_PLUGIN_DIR}")
add_dependencies(hostui_main_tests ui_fake_plugins)
# corehelp loads the transport server at run time.
if(TARGET linkhelp)
  add_dependencies(hostui_main_tests linkhelp)
endif()
if(TARGET VEL2)
  add_dependencies(hostui_main_tests VEL2)
endif()
