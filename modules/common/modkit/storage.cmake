# Module storage, the stream pair and the LZARI / MD5 byte helpers.
list(APPEND MODKIT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/compress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/module_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/stream_pair.cpp)
