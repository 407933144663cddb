velmora_add_test(update_checks_tests
  SOURCES tests/checks_test.cpp
  LIBS velmora_update_engine soapfixtures)

velmora_add_test(update_installer_tests
  SOURCES tests/installer_test.cpp
  LIBS velmora_update_engine)
target_include_directories(update_installer_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
