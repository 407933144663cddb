# cfgbasic.so, the module plug-in: the ten exports and the main window with
# its page tree and page client, on the shared configuration controls.
if(NOT VELMORA_UI OR NOT TARGET Qt6::Widgets)
  find_package(Qt6 QUIET COMPONENTS Widgets PrintSupport)
endif()
if(NOT VELMORA_UI OR NOT TARGET Qt6::Widgets)
  return()
endif()
set(CMAKE_AUTOMOC ON)
add_library(cfgbasic MODULE
  ${CMAKE_CURRENT_LIST_DIR}/exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cfgbasic_module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cfgbasic_module.h
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window.h)
set_target_properties(cfgbasic PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${VELMORA_BIN_DIR}/plugins
                      CXX_VISIBILITY_PRESET hidden)
target_include_directories(cfgbasic PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/modules/common/contract/include)
target_link_libraries(cfgbasic PRIVATE cfgbasic_core config_controls_qt modkit_ui)
include(${CMAKE_CURRENT_LIST_DIR}/tests/tests.cmake OPTIONAL)
