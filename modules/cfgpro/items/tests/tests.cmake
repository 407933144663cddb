# Item tables 1 and 3: the summary rows, the summary document and the
# rows that fill the page controls.
velmora_add_test(cfgpro_item_rows_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/controls_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/grids_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/sensor_grids_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/canonical_test.cpp
  LIBS cfgpro_core)
target_include_directories(cfgpro_item_rows_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests
                           ${CMAKE_SOURCE_DIR}/modules/cfgpro/tests)
target_compile_definitions(cfgpro_item_rows_tests PRIVATE CFGPRO_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas"
                           CFGPRO_ITEMS_TESTDATA="${CMAKE_CURRENT_LIST_DIR}/data")
