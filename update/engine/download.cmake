find_package(CURL REQUIRED)
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/crc16.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/http_headers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/http_downloader.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/section_index.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/section_file.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/download_jobs.cpp)
list(APPEND ENGINE_LIBS CURL::libcurl)
