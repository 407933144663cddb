# The progress dialog: stop requests, results, queued status and position.
find_package(Qt6 REQUIRED COMPONENTS Test)
velmora_add_test(modkit_ui_process_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/process_dlg_test.cpp
  LIBS modkit_ui Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
# corehelp loads the transport server at run time.
if(TARGET linkhelp)
  add_dependencies(modkit_ui_process_tests linkhelp)
endif()
