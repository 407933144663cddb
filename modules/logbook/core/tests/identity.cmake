# The sensor and unit tables of the datalog tests, packed as the general
# package carries them.
if(COMMAND velmora_pack_tpf)
  velmora_pack_tpf(logbook_test_tables_tpf ${CMAKE_CURRENT_BINARY_DIR}/logbook_test_tables.tpf
                   ${CMAKE_CURRENT_LIST_DIR}/tables)
endif()
velmora_add_test(logbook_identity_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/identity_texts_test.cpp
  LIBS logbook_core)
target_compile_definitions(logbook_identity_tests PRIVATE
  LOGBOOK_PARSE_DATA="${CMAKE_CURRENT_LIST_DIR}/data"
  LOGBOOK_TABLES_TPF="${CMAKE_CURRENT_BINARY_DIR}/logbook_test_tables.tpf")
if(TARGET logbook_test_tables_tpf)
  add_dependencies(logbook_identity_tests logbook_test_tables_tpf)
endif()
