# The progress dialog that runs a module's device or file job.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/process_dlg.cpp)
