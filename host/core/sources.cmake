# The host core object and its helpers.
list(APPEND HOSTCORE_SOURCES src/text_convert.cpp)
if(TARGET corehelp)
  list(APPEND HOSTCORE_SOURCES src/host_core.cpp src/fleet_client.cpp src/version_check.cpp)
  list(APPEND HOSTCORE_LIBS velschemas)
endif()
