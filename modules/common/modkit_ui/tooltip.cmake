# The hover tip window of the picture buttons.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/tooltip_wnd.cpp)
