# The shared parts of a module plug-in's C exports.
list(APPEND MODKIT_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/module_exports.cpp)
list(APPEND MODKIT_UI_LIBS ${CMAKE_DL_LIBS})
