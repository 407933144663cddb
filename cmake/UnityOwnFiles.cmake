# Test files that keep a compile of their own in a unity build: each defines
# file-local helpers (fixtures, table rows, small readers) under names that
# other files of its test program also use for their own. Library files do
# not belong here: their file-local names are kept apart instead.
set(VELMORA_UNITY_OWN_FILES
  modules/cfgbasic/tests/items_datalog_pump_test.cpp
  modules/cfgbasic/tests/items_identity_status_test.cpp
  modules/cfgbasic/tests/summary_test.cpp
  modules/cfgbasic/tests/tables_test.cpp
  modules/cfgpro/items/tests/controls_test.cpp
  modules/cfgpro/items/tests/grids_test.cpp
  modules/cfgpro/tests/conversions_test.cpp
  modules/cfgpro/tests/entry_checks_test.cpp
  modules/cfgpro/tests/payload_test.cpp
  modules/cfgpro/tests/validate_installed_test.cpp
  modules/cfgpro/tests/validate_instrument_test.cpp
  modules/cfgpro/tests/validate_network_test.cpp
  modules/cfgpro/tests/validate_sensor_more_test.cpp
  modules/cfgpro/tests/validate_sensor_test.cpp
  modules/cfgpro/tests/validate_settings_test.cpp
  modules/common/config_controls_qt/tests/page_windows_test.cpp
  modules/common/modkit_ui/tests/queued_call_test.cpp
  modules/logbook/core/tests/value_decode_test.cpp
)
