# Language texts on widgets: dialog and menu translation.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/lang_translate.cpp)
