# Fails when a plug-in's own sources include a header of the host: the
# plug-ins and the host meet only in the contract. Tests may drive the real
# host, so tests/ folders are not looked at.
file(GLOB_RECURSE sources ${SOURCE_DIR}/modules/*.h ${SOURCE_DIR}/modules/*.cpp)
set(offenders)
foreach(f IN LISTS sources)
  if(f MATCHES "/tests/")
    continue()
  endif()
  file(STRINGS ${f} hits REGEX "#include [\"<](hostcore|hostui)/")
  if(hits)
    list(APPEND offenders "${f}: ${hits}")
  endif()
endforeach()
if(offenders)
  string(REPLACE ";" "\n" text "${offenders}")
  message(FATAL_ERROR "plug-in sources include the host:\n${text}")
endif()
