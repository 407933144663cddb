# The sensor parameter and unit-code tables.
pkg_check_modules(MODKIT_TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
list(APPEND MODKIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/sensor_tables.cpp)
list(APPEND MODKIT_LIBS PkgConfig::MODKIT_TINYXML2)
