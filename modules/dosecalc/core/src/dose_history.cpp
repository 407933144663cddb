/*
 * Keeps the list of dose readings, stores it in the project file and turns readings into text. On
 * Save the records pass through BuildImage, which lays them out with EncodeRecord, and the image
 * goes to SaveStreamPair; Load takes the way back through ParseImage and DecodeRecord and swaps
 * the list in only at the commit step. The touched_ flag travels with the list and tells Save
 * whether the history has been used at all. The text functions take the host's record, which
 * decides the unit and the date format, so the window and the clipboard show the same values.
 */
#include "dosecalc/dose_history.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "modkit/stream_pair.h"
#include "platform/text.h"

namespace dosecalc {
namespace {

// Low byte first whatever the machine's own order: 2026 = 0x07EA is stored as EA 07.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Shared by Save and Load, so both address the same storage.
constexpr modkit::StreamPairLayout kLayout{kStorageName, false};

struct TextDefault {
  std::string_view key, text;
};
// English fallbacks that DoseModule::Text hands to the language lookup, found by key through
// DefaultText.
constexpr TextDefault kTexts[] = {
    {"modulename", "Equivalent Dose"},
    {"fullname", "Equivalent Dose"},
    {"btn_get", "Get"},
    {"btn_clear_acc_dose", "Clear Accumulated Dose"},
    {"btn_clear_list", "Clear List"},
    {"btn_copy_to_clip", "Copy to Clipboard"},
    {"btn_shutdown", "Shut Down"},
    {"list_date_time", "Date/Time"},
    {"list_dose_ur", "Dose(uR)"},
    {"list_dose_usv", "Dose(uSv)"},
    {"msg_title_error", "ERROR"},
    {"msg_title_alert", "PROMPT"},
    {"msg_title_info", "INFORMATION"},
    {"string_dose_operation", "Equivalent Dose Operation"},
    {"string_shutdown_device", "Shutdown Device"},
    {"string_done", "Done!"},
    {"msg_get_fail", "Failed to get dose value from device."},
    {"msg_prompt_clear_accdose", "Are you sure to clear the accumulated dose?"},
    {"msg_prompt_clear_list", "Are you sure to clear the history list?"},
    {"msg_prompt_shutdown", "Are you sure to shutdown the device?"},
    {"msg_clear_fail", "Failed to clear device's dose value."},
    {"msg_shutdown_fail", "Failed to shutdown this device."},
};

}  // namespace

// Needs kRecordSize writable bytes at out. The time takes bytes 0 to 15, the dose bytes 16 to 19.
void EncodeRecord(const DoseRecord& r, uint8_t* out) {
  // This order is the stored order, with the day of week ahead of the day; DecodeRecord reads the
  // same offsets, so the two must change together.
  const uint16_t fields[8] = {r.time.wYear, r.time.wMonth,  r.time.wDayOfWeek, r.time.wDay,
                              r.time.wHour, r.time.wMinute, r.time.wSecond,    r.time.wMilliseconds};
  for (int i = 0; i < 8; ++i) Put16(out + 2 * i, fields[i]);
  Put32(out + 16, r.dose);
  // The tail is written too, so a reused buffer leaves no old bytes in the record.
  std::fill(out + 20, out + kRecordSize, uint8_t(0));
}

// Reads bytes 0 to 19 and ignores the rest of the record. The length is not checked here;
// ParseImage does that first.
DoseRecord DecodeRecord(const uint8_t* in) {
  DoseRecord r;
  r.time.wYear = Get16(in);
  r.time.wMonth = Get16(in + 2);
  r.time.wDayOfWeek = Get16(in + 4);
  r.time.wDay = Get16(in + 6);
  r.time.wHour = Get16(in + 8);
  r.time.wMinute = Get16(in + 10);
  r.time.wSecond = Get16(in + 12);
  r.time.wMilliseconds = Get16(in + 14);
  r.dose = Get32(in + 16);
  return r;
}

std::vector<uint8_t> BuildImage(std::span<const DoseRecord> records) {
  std::vector<uint8_t> image(4 + kRecordSize * records.size(), 0);
  // The prefix counts bytes, not records: two records of 52 bytes give 104 in an image of 108
  // bytes.
  Put32(image.data(), uint32_t(kRecordSize * records.size()));
  for (size_t i = 0; i < records.size(); ++i) EncodeRecord(records[i], image.data() + 4 + kRecordSize * i);
  return image;
}

// Empty input is a valid empty list, while nullopt means a damaged image, so callers can tell the
// two apart.
std::optional<std::vector<DoseRecord>> ParseImage(std::span<const uint8_t> image) {
  if (image.empty()) return std::vector<DoseRecord>{};
  if (image.size() < 4) return std::nullopt;
  // Held in 64 bits so that adding 4 cannot wrap: a count of 0xFFFFFFFC gives 4294967296, which a
  // four-byte image fails to match.
  const uint64_t bytes = Get32(image.data());
  // Both checks come before the reserve, so memory is only asked for records that are really
  // present.
  if (bytes + 4 != image.size() || bytes % kRecordSize != 0) return std::nullopt;
  std::vector<DoseRecord> records;
  records.reserve(bytes / kRecordSize);
  for (size_t at = 4; at < image.size(); at += kRecordSize) records.push_back(DecodeRecord(image.data() + at));
  return records;
}

void DoseHistory::Append(const DoseRecord& r) {
  records_.push_back(r);
  touched_ = true;
}

// An emptied list is still a change, so touched_ is set and the next Save stores an empty image.
void DoseHistory::Clear() {
  records_.clear();
  touched_ = true;
}

// Unlike Clear, this returns to the unused state, in which Save has nothing to write.
void DoseHistory::Reset() {
  records_.clear();
  touched_ = false;
}

int DoseHistory::Save(const std::filesystem::path& project, std::string* why) const {
  modkit::StreamPairSave save;
  save.modelImage = [this](std::vector<uint8_t>& image) {
    image = BuildImage(records_);
    return true;
  };
  // The storage sits at the root whatever the link: no instrument record.
  return modkit::SaveStreamPair(project, nullptr, kLayout, touched_, save, why);
}

int DoseHistory::Load(const std::filesystem::path& project, std::string* why) {
  // Parsed records wait here until commit, so a load that fails on the way leaves the current list
  // as it was.
  std::vector<DoseRecord> fresh;
  modkit::StreamPairLoad load;
  load.loadModel = [&fresh](std::span<const uint8_t> image) {
    auto parsed = ParseImage(image);
    if (!parsed) return false;
    fresh = std::move(*parsed);
    return true;
  };
  load.commit = [&] {
    records_ = std::move(fresh);
    // Loaded records count as touched, so the next Save writes them back even if nobody changed
    // them.
    touched_ = true;
  };
  return modkit::LoadStreamPair(project, nullptr, kLayout, load, why);
}

SystemTime LocalNow() {
  using namespace std::chrono;
  // One clock reading feeds both the calendar fields and the milliseconds, so they belong to the
  // same moment.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  SystemTime s;
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12.
  s.wYear = uint16_t(tm.tm_year + 1900);
  s.wMonth = uint16_t(tm.tm_mon + 1);
  s.wDayOfWeek = uint16_t(tm.tm_wday);
  s.wDay = uint16_t(tm.tm_mday);
  s.wHour = uint16_t(tm.tm_hour);
  s.wMinute = uint16_t(tm.tm_min);
  s.wSecond = uint16_t(tm.tm_sec);
  s.wMilliseconds = uint16_t(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return s;
}

// A stored dose of 300 reads "300" in plain units and "3.00" when the host shows sievert. The
// stored number itself is never converted.
std::string DoseText(const InputModuleData& record, uint32_t dose) {
  char text[64];
  if (record.useSvUnit)
    std::snprintf(text, sizeof text, "%.2f", InputModuleData_GetGammaShowValue(&record, double(dose), kDoseUnit));
  else
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(dose));
  return text;
}

std::string DateTimeText(const InputModuleData& record, const SystemTime& time) {
  // The host's date and time formats. Room for the longest of them: a
  // 19-character cell cut the seconds off "17 Dec 2026 17:50:59".
  char16_t text[64] = {};
  InputModuleData_FormatDateTime(&record, time, text, 64);
  return velmora::utf16ToUtf8(text);
}

std::string ClipboardText(const InputModuleData& record, std::string_view dateCaption, std::string_view doseCaption,
                          std::span<const DoseRecord> records) {
  // The serial number may fill its array without a terminator, so the scan is bounded by the array
  // size as well.
  size_t serialLength = 0;
  while (serialLength < std::size(record.serialText) && record.serialText[serialLength]) ++serialLength;
  std::string text = velmora::utf16ToUtf8(std::u16string(record.serialText, serialLength));
  text += "\r\n";
  text.append(dateCaption).append("\t").append(doseCaption).append("\r\n");
  for (const auto& r : records) text += DateTimeText(record, r.time) + "\t" + DoseText(record, r.dose) + "\r\n";
  return text;
}

// The views point at string literals and stay valid for the whole run. An unknown key gives an
// empty view.
std::string_view DefaultText(std::string_view key) {
  for (const auto& t : kTexts)
    if (t.key == key) return t.text;
  return {};
}

}  // namespace dosecalc
