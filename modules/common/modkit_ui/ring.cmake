# The pictures every module carries, compiled in as Qt resources.
set(CMAKE_AUTORCC ON)
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/ring_image.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/resources/modkit_ui.qrc)
