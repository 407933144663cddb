/*
 * Keeps one process-wide dictionary of UTF-16 interface texts and answers lookups from it by key
 * and optional index. LoadLangTexts walks constant tables of defaults, asks a language file for
 * the text of each entry, converts it from UTF-8 and stores it through SetLangText. Until one of
 * these two has stored something, every lookup gives an empty string. Readers and writers share
 * one mutex that is held for a single operation at a time, so a lookup made during a load can meet
 * new texts beside old ones.
 */
#include "logbook/lang_texts.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "corehelp/input_module_data.h"
#include "modkit/lang_text.h"
#include "platform/text.h"

namespace logbook {
namespace {

// Longest text a window shows from the dictionary.
constexpr size_t kLangTextUnits = 512;

// The lock guards the map next to it: lookups hold it shared, while storing and clearing hold it
// exclusively.
struct Dictionary {
  std::shared_mutex lock;
  std::map<std::u16string, std::u16string, std::less<>> texts;
};

// The dictionary is built on the first call, and C++ has concurrent first callers wait for that
// one construction. A lookup made while other static objects are still being initialized therefore
// finds a constructed map.
Dictionary& Texts() {
  static Dictionary d;
  return d;
}

// Joins key and index with an underscore; a negative index leaves the key bare. ("Measure", 0)
// becomes "Measure_0" and ("summary", -1) stays "summary". The joined form is the only identity an
// entry has, so ("Measure_0", -1) reaches the same entry as ("Measure", 0).
std::u16string ComposeKey(std::u16string_view key, int index) {
  std::u16string k(key);
  if (index >= 0) {
    k += u'_';
    // Decimal digits are ASCII, so widening each char gives the same character in UTF-16 without a
    // converter.
    for (char c : std::to_string(index)) k += static_cast<char16_t>(c);
  }
  return k;
}

// Column names of the record sheet and the worker-down states.
constexpr LangTextDefault kValueTexts[] = {
    {"Measure", 0, "v_min", "Min"},
    {"Measure", 1, "v_avg", "Avg"},
    {"Measure", 2, "v_max", "Max"},
    {"Measure", 3, "v_real", "Real"},
    {"Measure", 4, "v_unknown", "Unknown"},
    {"Measure", 5, "v_unknown", "Unknown"},
    {"Measure", 6, "v_unknown", "Unknown"},
    {"Measure", 7, "v_dose", "Dose"},
    {"Measurement_Gas", -1, "Measurement_Gas", "Measurement Gas"},
    {"WorkerDown", 0, "Normal", "Normal"},
    {"WorkerDown", 1, "Warning", "Warning"},
    {"WorkerDown", 2, "ManDown", "ManDown"},
    {"WorkerDown", 3, "SuperAlarm", "SuperAlarm"},
};

// The summary, the TWA/STEL table and the record list's fixed texts. No text is
// stored for "v_tube_mode2" and "v_tube_stel_mode2": their lookups stay empty.
constexpr LangTextDefault kSummaryTexts[] = {
    {"summary", -1, "summary", "Summary"},
    {"unit_name", -1, "unit_name", "Unit Name:"},
    {"unit_sn", -1, "unit_sn", "Unit SN:"},
    {"unit_firmware_ver", -1, "unit_firmware_ver", "Unit Firmware Ver:"},
    {"running_mode", -1, "running_mode", "Running Mode:"},
    {"v_search_mode", -1, "v_search_mode", "Search Mode"},
    {"v_safty_mode", -1, "v_safty_mode", "Safty Mode"},
    {"v_hygiene_mode", -1, "v_hygiene_mode", "Hygiene Mode"},
    {"v_tube_mode", -1, "v_tube_mode", "Tube Mode"},
    {"v_tube_stel_mode", -1, "v_tube_stel_mode", "Tube STEL Mode"},
    {"measure_type", -1, "measure_type", "Measure Type:"},
    {"datalog_mode", -1, "datalog_mode", "Datalog Mode:"},
    {"datalog_type", -1, "datalog_type", "Datalog Type:"},
    {"v_auto", -1, "v_auto", "Auto"},
    {"v_manual", -1, "v_manual", "Manual"},
    {"v_periodic", -1, "v_periodic", "Periodic"},
    {"v_schedule", -1, "v_schedule", "Schedule"},
    {"v_snapshot", -1, "v_snapshot", "Snapshot"},
    {"v_event_driven", -1, "v_event_driven", "Event Driven"},
    {"v_continuous", -1, "v_continuous", "Continuous"},
    {"v_unknown", -1, "v_unknown", "Unknown"},
    {"diagnostic_mode", -1, "diagnostic_mode", "Diagnostic Mode"},
    {"v_yes", -1, "v_yes", "Yes"},
    {"v_no", -1, "v_no", "No"},
    {"stop_reason", -1, "stop_reason", "Stop Reason"},
    {"v_memory_full", -1, "v_memory_full", "Memory Full"},
    {"v_sensor_failure", -1, "v_sensor_failure", "Sensor Failure"},
    {"v_battery_low", -1, "v_battery_low", "Battery Low"},
    {"str_twastel_na_for_snap", -1, "str_twastel_na_for_snap", "TWA/STEL is not available."},
    {"str_data_not_download", -1, "str_data_not_download", "Data has not been downloaded."},
    {"str_no_sensor_support", -1, "str_no_sensor_support", "No enabled sensor supports TWA/STEL."},
    {"str_zero_record", -1, "str_zero_record", "0 record."},
    {"str_only_one_record", -1, "str_only_one_record", "Only 1 record."},
    {"list_title_index", -1, "list_title_index", "Index"},
    {"list_title_datetime", -1, "list_title_datetime", "Date/Time"},
    {"v_stop_by_user", -1, "v_stop_by_user", "Stop by User"},
    {"v_pause_in_menu_mode", -1, "v_pause_in_menu_mode", "Pause in Menu Mode"},
    {"v_pause_in_communication_mode", -1, "v_pause_in_communication_mode", "Pause in Communication Mode"},
    {"v_power_down", -1, "v_power_down", "Power Down"},
    {"v_schedule_stop", -1, "v_schedule_stop", "Schedule Stop"},
    {"v_event_full", -1, "v_event_full", "Event Full"},
    {"v_event_driven_timeout", -1, "v_event_driven_timeout", "Event Driven Timeout"},
    {"v_pause_in_diagnostic_mode", -1, "v_pause_in_diagnostic_mode", "Pause In Diagnostic Mode"},
    {"v_change_measure_gas", -1, "v_change_measure_gas", "Change Measure Gas"},
    {"v_policy_enforcement_check", -1, "v_policy_enforcement_check", "Stop due to policy enforcement check."},
    {"v_ombrel2_communication_mode", -1, "v_ombrel2_communication_mode", "Stop in Ombrel2 communication mode."},
    {"v_dc_communication_mode", -1, "v_dc_communication_mode", "Stop in DC communication mode."},
    {"site_id", -1, "site_id", "Site ID"},
    {"user_id", -1, "user_id", "User ID"},
    {"begin_time", -1, "begin_time", "Begin"},
    {"end_time", -1, "end_time", "End"},
    {"sample_period", -1, "sample_period", "Sample Period(s)"},
    {"record_number", -1, "record_number", "Number of Records"},
    {"sensor", -1, "sensor", "Sensor"},
    {"sensor_sn", -1, "sensor_sn", "Sensor SN"},
    {"span", -1, "span", "Span"},
    {"span_h", -1, "span_h", "Span H"},
    {"low_alarm", -1, "low_alarm", "Low Alarm"},
    {"lowlow_alarm", -1, "lowlow_alarm", "Lowlow Alarm"},
    {"high_alarm", -1, "high_alarm", "High Alarm"},
    {"over_alarm", -1, "over_alarm", "Over Alarm"},
    {"stel_alarm", -1, "stel_alarm", "STEL Alarm"},
    {"twa_alarm", -1, "twa_alarm", "TWA Alarm"},
    {"back_ground", -1, "back_ground", "Back Ground Value"},
    {"cf_alarm", -1, "cf_alarm", "Alarm Coefficient"},
    {"cal_time", -1, "cal_time", "Calibration Time"},
    {"bump_time", -1, "bump_time", "Bump Test Time"},
    {"peak", -1, "peak", "Peak"},
    {"valley", -1, "valley", "Valley"},
    {"average", -1, "average", "Average"},
};

// Record-list headings of the sheet's optional columns.
constexpr LangTextDefault kSheetTexts[] = {
    {"list_title_site_id", -1, "list_title_site_id", "Site ID"},
    {"list_title_gps_long", -1, "list_title_gps_long", "Longitude"},
    {"list_title_gps_lat", -1, "list_title_gps_lat", "Latitude"},
    {"list_title_gps_satellite", -1, "list_title_gps_satellite", "Satellite Count"},
    {"list_title_temp", -1, "list_title_temp", "Temperature(\u00b0C)"},
    {"list_title_humidity", -1, "list_title_humidity", "Humidity(%RH)"},
    {"list_title_warmup", -1, "list_title_warmup", "Warmup"},
    {"list_title_zerocalibration", -1, "list_title_zerocalibration", "Zero Calibration"},
};

// Texts of the export and of the window around it.
constexpr LangTextDefault kWindowTexts[] = {
    {"datalog_title", -1, "datalog_title", "Datalog"},
    {"btn_twa_stel", -1, "btn_twa_stel", "TWA/STEL"},
    {"str_no_current_event", -1, "str_no_current_event", "No current event."},
    {"saving_failed", -1, "saving_failed", "Failed to save the file."},
};

// Both LoadLangTexts and LangTextTables go through this list, so a new table takes effect only
// once it is entered here. The spans point at arrays of static storage duration and stay valid for
// the life of the program.
constexpr std::span<const LangTextDefault> kTables[] = {
    kValueTexts,
    kSummaryTexts,
    kSheetTexts,
    kWindowTexts,
};

}  // namespace

// An unknown key and a stored empty text give the same empty string, so a caller cannot tell them
// apart. The key is composed before the lock is taken, which keeps that work out of the guarded
// stretch.
std::u16string GetLangText(std::u16string_view key, int index) {
  Dictionary& d = Texts();
  const std::u16string k = ComposeKey(key, index);
  std::shared_lock guard(d.lock);
  auto it = d.texts.find(k);
  // The result is a copy, made while the guard still holds the lock. A reference into the map
  // could change or dangle as soon as another thread stores or clears texts.
  return it == d.texts.end() ? std::u16string() : it->second;
}

// The text comes first and the key second; both are string views, so swapped arguments would still
// compile.
void SetLangText(std::u16string_view text, std::u16string_view key, int index) {
  Dictionary& d = Texts();
  std::u16string k = ComposeKey(key, index);
  std::unique_lock guard(d.lock);
  // Replaces a text already stored under the key, where a plain insert would keep the old one.
  // Loading a second language depends on this.
  d.texts.insert_or_assign(std::move(k), std::u16string(text));
}

// Leaves every lookup empty until texts are stored again; the defaults in the tables do not step
// in by themselves.
void ClearLangTexts() {
  Dictionary& d = Texts();
  std::unique_lock guard(d.lock);
  d.texts.clear();
}

// Gives the constant tables, not the dictionary, so what was loaded or set at run time does not
// show here and no lock is needed.
std::span<const std::span<const LangTextDefault>> LangTextTables() { return kTables; }

// Each entry is read under its fileKey but stored under key and index, which lets several entries
// share one file text: "Measure" 4, 5 and 6 all read "v_unknown". Texts stored under keys outside
// the tables survive a load, since nothing is cleared first. A null instrument is allowed and
// counts as one that is not PID.
void LoadLangTexts(const std::filesystem::path& langFile, int languageIndex, const InputModuleData* instrument) {
  for (const auto& table : kTables)
    for (const LangTextDefault& t : table) {
      // The file is read with no lock held; only the store below takes it, so lookups are not held
      // up by file access.
      std::string text = modkit::ReadLangString(langFile, languageIndex, "main", t.fileKey, t.english, kLangTextUnits);
      // The measurement gas of a PID instrument is what it measures; the
      // others show theirs through a correction factor.
      if (std::string_view(t.key) == "Measurement_Gas" && !(instrument && InputModuleData_Is3GPID(instrument)))
        text += "(CF)";
      // Any "(CF)" suffix is already part of the text here, so the table's own wording would be
      // stored as "Measurement Gas(CF)".
      SetLangText(velmora::utf8ToUtf16(text), velmora::utf8ToUtf16(t.key), t.index);
    }
}

}  // namespace logbook
