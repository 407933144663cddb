# The download tests need the loopback fixtures of testing/.
if(NOT TARGET httpfixture OR NOT TARGET soapfixtures)
  return()
endif()
find_package(OpenSSL 3 REQUIRED)
add_executable(update_download_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/download_child.cpp)
target_link_libraries(update_download_child PRIVATE velmora_update_engine)
set_target_properties(update_download_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

velmora_add_test(update_download_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/section_index_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/download_test.cpp
  LIBS velmora_update_engine httpfixture soapfixtures OpenSSL::Crypto
  TIMEOUT 180)
target_compile_definitions(update_download_test PRIVATE DOWNLOAD_CHILD="$<TARGET_FILE:update_download_child>"
  HTTP_FIXTURE_PROGRAM="$<TARGET_FILE:velmora-http-fixture>")
add_dependencies(update_download_test update_download_child velmora-http-fixture)
