velmora_add_test(skin_zip_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/skin_zip_test.cpp
  LIBS skinzip platform)
target_include_directories(skin_zip_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
if(TARGET skinmeta)
  velmora_add_test(skin_info_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/skin_info_test.cpp
    LIBS skininfo platform ${CMAKE_DL_LIBS})
  target_include_directories(skin_info_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_definitions(skin_info_tests PRIVATE SKINMETA_SO="$<TARGET_FILE:skinmeta>")
  add_dependencies(skin_info_tests skinmeta)
endif()
