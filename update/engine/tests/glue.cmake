# The glue tests need the loopback fixtures of testing/.
if(NOT TARGET httpfixture OR NOT TARGET soapfixtures)
  return()
endif()
velmora_add_test(update_glue_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/glue_test.cpp
  LIBS velmora_update_engine httpfixture soapfixtures
  TIMEOUT 120)
velmora_add_test(update_glue_exit_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/glue_exit_test.cpp
  LIBS velmora_update_engine soapfixtures
  TIMEOUT 120)
