# The summary and the control rows over arbitrary records.
velmora_add_fuzzer(cfgpro_render_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_fuzz.cpp
  LIBS cfgpro_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/render)
