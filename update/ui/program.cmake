# The program's windows as a library (the tests drive them), and the program.
if(NOT VELMORA_UI)
  return()
endif()
find_package(Qt6 QUIET COMPONENTS Widgets)
if(NOT TARGET Qt6::Widgets)
  return()
endif()
add_library(update_ui STATIC
  src/ui_messages.cpp src/ui_texts.cpp src/list_model.cpp src/custom_list.cpp src/skin_access.cpp
  src/small_windows.cpp src/prompter.cpp src/main_dialog.cpp)
target_include_directories(update_ui PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  # The plug-in's interface header only; the plug-in itself is loaded at run time.
  ${CMAKE_SOURCE_DIR}/skinmeta/include)
target_link_libraries(update_ui PUBLIC velmora_update_engine update_image_packs Qt6::Widgets ${CMAKE_DL_LIBS})
# The About box shows the suite's version, as the product records do.
target_compile_definitions(update_ui PUBLIC VELMORA_VERSION_TEXT="${VELMORA_VERSION}")
# The program carries the two extra fleet schemas: nothing calls into them,
# so only a whole-archive link keeps their objects, whose static
# initialisers register the descriptors at start.
target_link_libraries(update_ui PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,velschemas_update>")

add_executable(velmora-update src/main.cpp)
target_link_libraries(velmora-update PRIVATE update_ui)
velmora_file_version(velmora-update)
if(TARGET skinmeta OR "skinmeta" IN_LIST VELMORA_ALL_FOLDERS)
  add_dependencies(velmora-update skinmeta)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/art/art.cmake OPTIONAL)
