# The device link object and the station model over it, through corehelp
# and the transport server to the simulator on a pty.
if(TARGET station_sim)
  velmora_add_test(modkit_link_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/device_link_test.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/tests/device_link_station_test.cpp
    LIBS modkit station_sim velsim
    TIMEOUT 180)
  # corehelp loads the transport server by its ProgID at run time.
  if(TARGET linkhelp)
    add_dependencies(modkit_link_tests linkhelp)
  endif()
endif()
