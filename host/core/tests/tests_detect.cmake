# Detection: the records on their own, and the passes against the simulator
# over ptys, loopback TCP and station folders.
if(TARGET corehelp AND TARGET station_sim)
  velmora_add_test(hostcore_detect_tests
    SOURCES detect_records_test.cpp detect_sim_test.cpp
    LIBS hostcore station_sim velsim velsim_cfgpro corehelp
    TIMEOUT 300)
  target_include_directories(hostcore_detect_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/tests)
  # corehelp loads the transport server by its ProgID at run time.
  if(TARGET linkhelp)
    add_dependencies(hostcore_detect_tests linkhelp)
  endif()
  velmora_add_fuzzer(detect_records_fuzz SOURCES detect_records_fuzz.cpp
                     LIBS hostcore station_sim
                     CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/detect_fuzz_corpus)
endif()
