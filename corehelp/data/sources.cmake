# corehelp's data utilities: LZARI, MD5, TPF packages, paths and the local
# instrument database.
#
# The codec, digest and package reader form the static library corehelp_data,
# which build tools (tpftool) link without the whole of corehelp; corehelp
# takes all of it in, so its exports are those of the shared library too.
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)

if(NOT TARGET corehelp_data)
  add_library(corehelp_data STATIC
    ${CMAKE_CURRENT_LIST_DIR}/lzari.cpp
    ${CMAKE_CURRENT_LIST_DIR}/md5.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tpf.cpp
  )
  target_include_directories(corehelp_data
    PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../include
    PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(corehelp_data PUBLIC platform PRIVATE OpenSSL::Crypto)
endif()

list(APPEND COREHELP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/held_project.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helper_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqlite_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
)
list(APPEND COREHELP_PRIVATE_LIBS
  "$<LINK_LIBRARY:WHOLE_ARCHIVE,corehelp_data>"
  OpenSSL::Crypto
  SQLite::SQLite3
  ${CMAKE_DL_LIBS}
)
