# The program's data beside it: the default skin (drawn, then zipped by
# Python's zipfile as an independent writer) and the two image packs.
if(NOT TARGET hostui OR NOT TARGET rspack)
  return()
endif()
add_executable(velmora-update-art ${CMAKE_CURRENT_SOURCE_DIR}/art/draw_update_art.cpp)
target_link_libraries(velmora-update-art PRIVATE hostui Qt6::Gui)
set_target_properties(velmora-update-art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(art_dir ${CMAKE_CURRENT_BINARY_DIR}/art)
set(skin_file ${VELMORA_BIN_DIR}/skin/default/default.ui)
set(pack1 ${VELMORA_BIN_DIR}/VelmoraWatch1.rs)
set(pack2 ${VELMORA_BIN_DIR}/VelmoraWatch2.rs)
add_custom_command(
  OUTPUT ${skin_file} ${pack1} ${pack2}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${art_dir}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:velmora-update-art> ${art_dir}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/art/zip_skin.py ${art_dir}/skin ${skin_file}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:rspack> ${pack1} ${art_dir}/pack1
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:rspack> ${pack2} ${art_dir}/pack2
  DEPENDS velmora-update-art rspack ${CMAKE_CURRENT_SOURCE_DIR}/art/zip_skin.py
  COMMENT "Drawing the update program's skin and image packs")
add_custom_target(update_data ALL DEPENDS ${skin_file} ${pack1} ${pack2})
add_dependencies(velmora-update update_data)
