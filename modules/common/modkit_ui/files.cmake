# Where the file dialogs of the host and the modules start.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/file_folder.cpp)
