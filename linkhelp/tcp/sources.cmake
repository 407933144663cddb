# The TCP engine, station server and client link. They are built once as an
# object library: the linkhelp shared library takes these objects, and the
# TCP tests and benchmarks link them directly without the Device object.
find_path(LINKHELP_ASIO_INCLUDE_DIR asio.hpp REQUIRED)
set(_lh_tcp ${CMAKE_CURRENT_LIST_DIR})
add_library(linkhelp_tcp OBJECT
  ${_lh_tcp}/src/ring_buffer.cpp
  ${_lh_tcp}/src/debug_output.cpp
  ${_lh_tcp}/src/thread_pool.cpp
  ${_lh_tcp}/src/engine.cpp
  ${_lh_tcp}/src/tcp_server.cpp
  ${_lh_tcp}/src/tcp_client.cpp
)
target_include_directories(linkhelp_tcp
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
  PRIVATE ${_lh_tcp}/src)
target_include_directories(linkhelp_tcp SYSTEM PRIVATE ${LINKHELP_ASIO_INCLUDE_DIR})
target_compile_definitions(linkhelp_tcp PRIVATE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(linkhelp_tcp PUBLIC platform Threads::Threads)
list(APPEND LINKHELP_SOURCES $<TARGET_OBJECTS:linkhelp_tcp>)
list(APPEND LINKHELP_LIBS Threads::Threads)
