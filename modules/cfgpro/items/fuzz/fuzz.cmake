# The item tables' parsers of instrument replies.
velmora_add_fuzzer(cfgpro_reply_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reply_fuzz.cpp
  LIBS cfgpro_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/reply)
velmora_add_fuzzer(cfgpro_entry_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/entry_fuzz.cpp
  LIBS cfgpro_core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/entry)
