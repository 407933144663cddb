# The host core object, its fleet client and version check, text conversions.
target_sources(hostcore_tests PRIVATE text_convert_test.cpp)
if(TARGET corehelp AND TARGET soapfixtures)
  target_sources(hostcore_tests PRIVATE host_core_test.cpp fleet_client_test.cpp version_check_test.cpp)
  target_link_libraries(hostcore_tests PRIVATE soapfixtures velschemas)
endif()
