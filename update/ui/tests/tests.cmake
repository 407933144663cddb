velmora_add_test(update_packs_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/packs_test.cpp
  LIBS update_image_packs)
target_include_directories(update_packs_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
target_compile_definitions(update_packs_tests PRIVATE RSPACK="$<TARGET_FILE:rspack>")
add_dependencies(update_packs_tests rspack)
if(NOT TARGET update_ui)
  return()
endif()
velmora_add_test(update_ui_list_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/list_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/qt_main.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/schemas_link_test.cpp
  LIBS update_ui
  ENV QT_QPA_PLATFORM=offscreen)
# The program's link set (update_ui) against protoc's reading of the schemas.
find_package(Protobuf REQUIRED)
target_compile_definitions(update_ui_list_tests PRIVATE
  VELMORA_PROTOC="$<TARGET_FILE:protobuf::protoc>" VELMORA_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas")
if(TARGET httpfixture AND TARGET soapfixtures)
  velmora_add_test(update_ui_dialog_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/dialog_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/qt_main.cpp
    LIBS update_ui httpfixture soapfixtures
    ENV QT_QPA_PLATFORM=offscreen
    TIMEOUT 180)
endif()
velmora_add_test(update_ui_image_cache_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/image_cache_test.cpp
  LIBS update_ui
  ENV QT_QPA_PLATFORM=offscreen)
target_include_directories(update_ui_image_cache_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
if(TARGET httpfixture AND TARGET soapfixtures AND TARGET hostui AND TARGET velmora_update_driver)
  velmora_add_test(update_e2e_test
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/update_e2e_test.cpp
    LIBS hostui velmora_update_engine httpfixture soapfixtures
    TIMEOUT 240)
  target_compile_definitions(update_e2e_test PRIVATE
    VELMORA_BIN_DIR_PATH="${VELMORA_BIN_DIR}"
    VELMORA_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts"
    VELMORA_QT_PLUGINS="${CMAKE_BINARY_DIR}/tests/qtplugins"
    VELMORA_CMAKE_COMMAND="${CMAKE_COMMAND}" VELMORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    VELMORA_VERSION_TEXT="${VELMORA_VERSION}")
  add_dependencies(update_e2e_test velmora-update velmora_update_driver skinmeta update_data)
  # The installed-layout case installs what the suite ships.
  add_dependencies(update_e2e_test velmora_shipped)
endif()
