# The private messages between the host's main window and module windows.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/host_message.cpp)
