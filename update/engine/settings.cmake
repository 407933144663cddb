# Settings: the descriptor table, start-up settings, single instance, the
# fleet sender and the shared system services.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app_descriptor.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app_settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/system_services.cpp)
list(APPEND ENGINE_LIBS hostcore velschemas)
