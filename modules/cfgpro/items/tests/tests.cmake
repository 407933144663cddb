# Item table 1: the summary rows and the summary document.
velmora_add_test(cfgpro_summary_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary_test.cpp
  LIBS cfgpro_core)
target_include_directories(cfgpro_summary_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests
                           ${CMAKE_SOURCE_DIR}/modules/cfgpro/tests)
target_compile_definitions(cfgpro_summary_tests PRIVATE CFGPRO_SUMMARY_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
