# The window rules and user message texts, without a window.
velmora_add_test(cfgpro_module_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_rules_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sensor_tree_test.cpp
  LIBS cfgpro_core)
target_include_directories(cfgpro_module_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests
                           ${CMAKE_CURRENT_LIST_DIR}/../../tests)
velmora_add_fuzzer(cfgpro_message_text_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../fuzz/message_text_fuzz.cpp
  LIBS cfgpro_core)
