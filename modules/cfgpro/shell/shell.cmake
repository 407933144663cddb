# cfgpro.so, the module plug-in: the ten exports, the main window with its
# page tree and page client, the progress dialog runs and the user messages.
if(NOT VELMORA_UI OR NOT TARGET Qt6::Widgets)
  find_package(Qt6 QUIET COMPONENTS Widgets PrintSupport)
endif()
if(NOT VELMORA_UI OR NOT TARGET Qt6::Widgets)
  return()
endif()
set(CMAKE_AUTOMOC ON)
add_library(cfgpro MODULE
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/cfgpro_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/road_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui/road_bridge.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/main_window.h
  ${CMAKE_CURRENT_LIST_DIR}/ui/cfgpro_module.h)
set_target_properties(cfgpro PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${VELMORA_BIN_DIR}/plugins
                      CXX_VISIBILITY_PRESET hidden)
target_include_directories(cfgpro PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/modules/common/contract/include)
target_link_libraries(cfgpro PRIVATE cfgpro_core config_controls_qt modkit_ui)

include(${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake OPTIONAL)
