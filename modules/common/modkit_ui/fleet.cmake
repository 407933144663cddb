# The fleet sender's progress, posted to the host main window.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/fleet_progress.cpp)
