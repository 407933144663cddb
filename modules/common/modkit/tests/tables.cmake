# The sensor and unit tables, from packages built by the TPF writer.
velmora_add_test(modkit_tables_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/tables_test.cpp ${CMAKE_SOURCE_DIR}/tools/tpftool/tpf_writer.cpp
  LIBS modkit)
target_include_directories(modkit_tables_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests ${CMAKE_SOURCE_DIR}/tools/tpftool)
if(TARGET data_general_tpf)
  add_dependencies(modkit_tables_tests data_general_tpf)
endif()
