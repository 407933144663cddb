# The shared parts of a module plug-in's C exports and of its window.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/module_exports.cpp
                              ${CMAKE_CURRENT_SOURCE_DIR}/src/link_error_box.cpp)
list(APPEND MODKIT_UI_LIBS ${CMAKE_DL_LIBS})
