velmora_add_fuzzer(logbook_model_streams_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_streams_fuzz.cpp
  LIBS logbook_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/model_streams)
