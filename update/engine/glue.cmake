# Glue: the check jobs, the HTTP settings from the descriptor table and the
# installer's signature fetch.
list(APPEND ENGINE_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/src/check_jobs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/engine_glue.cpp)
