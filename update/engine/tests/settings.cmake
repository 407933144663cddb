velmora_add_test(update_settings_tests
  SOURCES tests/settings_test.cpp
  LIBS velmora_update_engine)
