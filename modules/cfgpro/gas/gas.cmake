# The gas library, its lookups, project streams and the built-in tables.
list(APPEND CFGPRO_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/gas_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/builtin_gases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/gas_transfer.cpp)
