# Parsers of outside input: page descriptions, raw configuration images,
# configuration messages and gas blobs of project files.
foreach(name page_description raw_image message_unpack gas_blob reply_stream)
  velmora_add_fuzzer(cfgpro_${name}_fuzz
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp
    LIBS cfgpro_core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
endforeach()
include(${CMAKE_CURRENT_SOURCE_DIR}/items/fuzz/fuzz.cmake)
