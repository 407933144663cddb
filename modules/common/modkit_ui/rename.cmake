# The rename dialog the datalog and calibration report windows share.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/rename_dlg.cpp)
