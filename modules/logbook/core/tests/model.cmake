velmora_add_test(logbook_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_header_test.cpp ${CMAKE_CURRENT_LIST_DIR}/event_time_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/module_data_test.cpp ${CMAKE_CURRENT_LIST_DIR}/model_streams_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/stream_pair_test.cpp ${CMAKE_CURRENT_LIST_DIR}/value_decode_test.cpp
  LIBS logbook_core)
target_include_directories(logbook_core_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
target_compile_definitions(logbook_core_tests PRIVATE
  LOGBOOK_READ_S1="${CMAKE_CURRENT_LIST_DIR}/read_s1.py")
