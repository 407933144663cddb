velmora_add_fuzzer(image_pack_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/image_pack_fuzz.cpp
  LIBS update_image_packs
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/image_pack)
