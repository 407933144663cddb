# The fleet client and upload queue against the loopback fleet service.
if(TARGET soapfixtures)
  velmora_add_test(modkit_fleet_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/fleet_test.cpp
    LIBS modkit soapfixtures velschemas
    TIMEOUT 300)
  target_include_directories(modkit_fleet_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/tests)
  target_compile_definitions(modkit_fleet_tests PRIVATE MODKIT_PROTO_DIR="${CMAKE_SOURCE_DIR}/schemas")
endif()
