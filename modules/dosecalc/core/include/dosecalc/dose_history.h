#pragma once
// The dose history: one record per reading or clearing, kept in the
// project file as the stream pair of storage "EQUIVALENT_DOSE".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/input_module_data.h"

namespace dosecalc {

inline constexpr size_t kRecordSize = 52;
inline constexpr const char* kStorageName = "EQUIVALENT_DOSE";
// The unit code the instrument reports its dose in (µR).
inline constexpr uint8_t kDoseUnit = 10;

struct DoseRecord {
  SystemTime time;
  uint32_t dose = 0;  // µR; 0 for a clearing
};

// The 52-byte stored form: the time fields as u16, the dose as u32, all
// little-endian, then 32 zero bytes.
void EncodeRecord(const DoseRecord& r, uint8_t* out);
DoseRecord DecodeRecord(const uint8_t* in);

// The uncompressed image: u32 byte count B = 52 n, then the records. An
// empty list is u32 0.
std::vector<uint8_t> BuildImage(std::span<const DoseRecord> records);
// Empty data reads as an empty list (older files saved it so); otherwise
// the image must be exactly B + 4 bytes with B a multiple of 52.
std::optional<std::vector<DoseRecord>> ParseImage(std::span<const uint8_t> image);

// The list of one module: records are only appended or all removed. Loaded
// or changed since the module started tells SaveData to write.
class DoseHistory {
public:
  const std::vector<DoseRecord>& records() const { return records_; }
  bool touched() const { return touched_; }
  void Append(const DoseRecord& r);
  void Clear();
  void Reset();  // a fresh module: empty and untouched

  // 0 or 0xFFFD. A save of an untouched history writes nothing; a failed
  // load leaves the list as it was.
  int Save(const std::filesystem::path& project, std::string* why = nullptr) const;
  int Load(const std::filesystem::path& project, std::string* why = nullptr);

private:
  std::vector<DoseRecord> records_;
  bool touched_ = false;
};

// The current local time with milliseconds, as a record takes it.
SystemTime LocalNow();

// The dose column: "%d" of the µR value, or with the Sv flag the value the
// host shows in Sv units with two decimals.
std::string DoseText(const InputModuleData& record, uint32_t dose);
std::string DateTimeText(const InputModuleData& record, const SystemTime& time);

// The clipboard text: serial, captions, then one line per record. Nothing
// is cut.
std::string ClipboardText(const InputModuleData& record, std::string_view dateCaption, std::string_view doseCaption,
                          std::span<const DoseRecord> records);

// English defaults of section "main"; empty for a key the module lacks.
std::string_view DefaultText(std::string_view key);

}  // namespace dosecalc
