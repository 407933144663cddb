# The picture push button of the module toolbars.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/bmp_button.cpp)
