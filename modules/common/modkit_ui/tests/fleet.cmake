# The fleet progress poster and the queued calls under it: order across
# threads, a receiver that has gone.
velmora_add_test(modkit_ui_fleet_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/widgets_qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/fleet_progress_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/queued_call_test.cpp
  LIBS modkit_ui
  ENV QT_QPA_PLATFORM=offscreen)
