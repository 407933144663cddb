# The file dialogs' start folder, in the rename dialog's test program.
if(TARGET modkit_ui_rename_tests)
  target_sources(modkit_ui_rename_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/file_folder_test.cpp)
endif()
