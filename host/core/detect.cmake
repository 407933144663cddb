# Instrument detection: the identity reader, the station access, the
# detection and device-location passes, and the module record builder.
list(APPEND HOSTCORE_SOURCES src/module_record.cpp)
if(TARGET corehelp)
  list(APPEND HOSTCORE_SOURCES
    src/detection.cpp
    src/detection_host.cpp
    src/identity_reader.cpp
    src/station_access.cpp
  )
endif()
