# Checks: the update queries and the installer hand-off.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/checks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/version_text.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/installer.cpp)
find_package(OpenSSL 3 REQUIRED)
list(APPEND ENGINE_LIBS OpenSSL::Crypto)
