# The station model over the host's device link, through corehelp and the
# transport server to the simulator's station on a pty.
if(TARGET corehelp AND TARGET station_sim)
  velmora_add_test(hostcore_station_link_tests
    SOURCES station_link_sim_test.cpp
    LIBS hostcore station_sim velsim corehelp
    TIMEOUT 120)
  # corehelp loads the transport server by its ProgID at run time.
  if(TARGET linkhelp)
    add_dependencies(hostcore_station_link_tests linkhelp)
  endif()
endif()
