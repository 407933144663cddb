velmora_add_test(update_jobs_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/thread_job_test.cpp
  LIBS velmora_update_engine)
