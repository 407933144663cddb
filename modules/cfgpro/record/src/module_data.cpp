/*
 * Converts an instrument configuration between its in-memory form and the byte images and protobuf
 * messages that carry it. Sensor heads live in Sensors, while the fixed-layout settings live in
 * one byte area addressed by offset and size, so copying and serialising move whole blocks of it.
 * The raw and wireless readers fill that state and the builders write it back in the same layout.
 * A parsed configuration message goes only into info, whose per-sensor entries are matched to
 * Sensors by count on request.
 */
#include "cfgpro/module_data.h"

#include <algorithm>
#include <cstring>

#include "corehelp/input_module_data.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace cfgpro {

std::string WideToUtf8(std::u16string_view text) { return velmora::utf16ToUtf8(text); }
std::u16string Utf8ToWide(std::string_view text) { return velmora::utf8ToUtf16(text); }

namespace {
// Counts bytes, not characters; shorter text comes back whole.
std::string CutToBytes(std::string_view s, size_t bytes) { return std::string(s.substr(0, std::min(s.size(), bytes))); }
}  // namespace

// Year letters map to their position in the string, which skips I, L and O, so H is 7 and J is 8.
// Months use the digits 1 to 9, then A to C for 10 to 12.
CModuleData::CModuleData() {
  const char years[] = "ABCDEFGHJKMNPQRSTUVW";
  for (uint8_t i = 0; i < 20; ++i) SerialYearCodes[static_cast<uint8_t>(years[i])] = i;
  for (uint8_t m = 1; m <= 9; ++m) SerialMonthCodes[static_cast<uint8_t>('0' + m)] = m;
  SerialMonthCodes['A'] = 10;
  SerialMonthCodes['B'] = 11;
  SerialMonthCodes['C'] = 12;
  area.Set(area::SyncWithPc, 1);
}

void CModuleData::ClearSensorsAndGas() {
  Sensors.clear();
  Gas.ClearLists();
  SupportedSensors.clear();
  InstalledSensors.clear();
  MaxSensor = 0;
  CurrentSensor = -1;
}

// Leaves the basic and extension blocks, gasTable1 and info of the destination as they were.
void CModuleData::CopySensorsGasAndExtras(const CModuleData& src) {
  if (&src == this) return;
  Sensors = src.Sensors;
  auto table1 = Gas.gasTable1;
  Gas = src.Gas;
  Gas.gasTable1 = std::move(table1);  // the first-format table is not part of the extras
  // Sensors was assigned above, so this bound is the source's count. Slots beyond it keep the
  // destination's bytes.
  for (size_t i = 0; i < Sensors.size() && i < area::kSensorExtraCount; ++i) {
    const Field rec{area::SensorExtraOffset(static_cast<uint32_t>(i)), area::kSensorExtraSize};
    area.SetRaw(rec, src.area.Raw(rec));
  }
  const Field wireless{area::kWirelessOffset, area::kWirelessSize};
  area.SetRaw(wireless, src.area.Raw(wireless));
  const Field extended{area::kExtendedOffset, area::kExtendedSize};
  area.SetRaw(extended, src.area.Raw(extended));
  SupportedSensors = src.SupportedSensors;
  InstalledSensors = src.InstalledSensors;
  MaxSensor = src.MaxSensor;
  CurrentSensor = src.CurrentSensor;
  GlanceEnable = src.GlanceEnable;
  GlanceItems = src.GlanceItems;
  GlanceSequence = src.GlanceSequence;
  network = src.network;
  WifiMessages = src.WifiMessages;
}

// Adds the blocks and the gas table that the narrower copy leaves out; info is still not copied.
void CModuleData::CopyAllFrom(const CModuleData& src) {
  if (&src == this) return;
  CopySensorsGasAndExtras(src);
  const Field basic{area::kBasicOffset, area::kBasicSize};
  area.SetRaw(basic, src.area.Raw(basic));
  const Field ext{area::kExtensionOffset, area::kExtensionSize};
  area.SetRaw(ext, src.area.Raw(ext));
  Gas.gasTable1 = src.Gas.gasTable1;
}

void CModuleData::UpdateNarrowSensorTexts() {
  // Sensors that came from the instrument or a message carry only the
  // 8-bit texts; those are kept rather than emptied.
  for (StruSensor& s : Sensors) {
    const std::u16string name = s.head.GetWide16(sensor::Name);
    const std::u16string serial = s.head.GetWide16(sensor::Serial);
    if (!name.empty()) s.NameA = CutToBytes(velmora::utf16ToAnsi(name), 49);
    if (!serial.empty()) s.SerialA = CutToBytes(velmora::utf16ToAnsi(serial), 15);
  }
}

// Shifts bytes 519 to 1759 up by 400, to 919 to 2159. The ranges overlap, hence the temporary
// buffer. Bytes 519 to 918 keep their old content, and a second call would shift the data again.
void CModuleData::MoveLegacyExtensionFields() {
  std::array<uint8_t, 2048> buffer{};
  auto src = area.Raw(Field{519, 2160 - 519});
  std::copy(src.begin(), src.end(), buffer.begin());
  area.CopyFrom(std::span<const uint8_t>(buffer.data(), 1241), 919);
}

// Layout is a 4-byte prefix, which is skipped unchecked, a count byte, the sensor heads, the basic
// block and the extension block. Everything that can fail is checked before the first member
// changes, so a false return leaves the object intact.
bool CModuleData::ReadRawImage(std::span<const uint8_t> image) {
  velmora::ByteReader r(image);
  uint8_t n = 0;
  if (!r.skip(4) || !r.u8(n)) return false;
  if (n > kMaxSensors) return false;
  const uint64_t headEnd = 5 + static_cast<uint64_t>(kSensorHeadSize) * n;
  if (image.size() < headEnd) return false;
  std::vector<StruSensor> sensors(n);
  for (StruSensor& s : sensors) {
    r.bytes(s.head.data(), kSensorHeadSize);
    s.Recompute();
  }
  ClearSensorsAndGas();
  Sensors = std::move(sensors);
  // A short basic block is accepted: only the bytes present are overwritten.
  const size_t basic = std::min<size_t>(r.remaining(), area::kBasicSize);
  area.CopyFrom(image.subspan(headEnd, basic), area::kBasicOffset);
  // The extension is taken only when the total size matches exactly; otherwise the area keeps its
  // earlier extension bytes.
  if (image.size() == headEnd + area::kBasicSize + area::kExtensionSize)
    area.CopyFrom(image.subspan(headEnd + area::kBasicSize, area::kExtensionSize), area::kExtensionOffset);
  return true;
}

std::vector<uint8_t> CModuleData::BuildRawImage() const {
  velmora::ByteWriter w;
  const size_t n = std::min(Sensors.size(), kMaxSensors);
  // The prefix counts everything after itself; the extra 1 is the sensor count byte.
  w.u32le(static_cast<uint32_t>(area::kBasicSize + kSensorHeadSize * n + area::kExtensionSize + 1));
  w.u8(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) w.bytes(Sensors[i].head.bytes());
  w.bytes(area.Raw(Field{area::kBasicOffset, area::kBasicSize}));
  w.bytes(area.Raw(Field{area::kExtensionOffset, area::kExtensionSize}));
  return w.take();
}

bool CModuleData::ReadWirelessImage(std::span<const uint8_t> image) {
  if (image.size() < kRawWirelessImageSize) return false;
  area.CopyFrom(image.subspan(4, area::kWirelessSize), area::kWirelessOffset);
  // Set after the copy, so the flag ends as 1 whatever the image held.
  area.Set(area::WirelessValid, 1);
  return true;
}

std::vector<uint8_t> CModuleData::BuildWirelessImage() const {
  velmora::ByteWriter w;
  // This prefix covers the payload alone, not its own four bytes.
  w.u32le(area::kWirelessSize);
  w.bytes(area.Raw(Field{area::kWirelessOffset, area::kWirelessSize}));
  return w.take();
}

// Parses into a temporary so that a failure leaves info unchanged. The size check protects the
// narrowing to int that the protobuf call needs.
bool CModuleData::ParseMessage(std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  InstrumentConfigInfo next;
  // Fields the sender left out are read as absent rather than refusing the
  // whole configuration.
  if (!next.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  info = std::move(next);
  return true;
}

// When the counts differ, all entries are dropped and replaced by blank ones: 3 entries against 4
// sensors gives 4 blank entries. Don't hold a returned pointer across a change in the number of
// sensors.
SensorConfigInfo* CModuleData::GetSensorConfig(int index) {
  if (static_cast<size_t>(info.sensor_config_info_size()) != Sensors.size()) {
    info.clear_sensor_config_info();
    for (size_t i = 0; i < Sensors.size(); ++i) info.add_sensor_config_info();
  }
  if (index < 0 || index >= info.sensor_config_info_size()) return nullptr;
  return info.mutable_sensor_config_info(index);
}

// Clears the old lists before parsing, so a false return leaves them empty, unlike ParseMessage.
bool CModuleData::LoadSupportedSensorList(std::span<const uint8_t> bytes) {
  SupportedSensors.clear();
  InstalledSensors.clear();
  MaxSensor = 0;
  CurrentSensor = -1;
  message::qelinstrument::SupportedSensorList list;
  if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
      !list.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())))
    return false;
  MaxSensor = static_cast<int32_t>(list.max_sensor());
  CurrentSensor = static_cast<int32_t>(list.current_sensor());
  for (const auto& e : list.supported_list()) {
    // Packs one byte each: socket 1, id 2, sub id 3 gives 0x010203. A repeated key replaces the
    // earlier entry.
    const uint32_t key = (e.socket() & 0xFF) << 16 | (e.id() & 0xFF) << 8 | (e.sub_id() & 0xFF);
    SupportedSensors[key] = SensorSlot{static_cast<uint8_t>(e.socket()), static_cast<uint8_t>(e.id()),
                                       static_cast<uint8_t>(e.sub_id()), CutToBytes(velmora::toAnsi(e.name()), 15), {}};
  }
  // Keyed by socket alone, so the last entry for a socket wins.
  for (const auto& e : list.installed_list())
    InstalledSensors[static_cast<uint8_t>(e.socket())] =
        SensorSlot{static_cast<uint8_t>(e.socket()), static_cast<uint8_t>(e.id()), static_cast<uint8_t>(e.sub_id()),
                   CutToBytes(velmora::toAnsi(e.name()), 15), CutToBytes(velmora::toAnsi(e.sn()), 15)};
  return true;
}

bool DecodeSerialDate(const CModuleData& data, uint8_t yearCode, uint8_t monthCode, int currentYear, int* year,
                      int* month) {
  auto y = data.SerialYearCodes.find(yearCode);
  auto m = data.SerialMonthCodes.find(monthCode);
  if (y == data.SerialYearCodes.end() || m == data.SerialMonthCodes.end()) return false;
  // Year letters repeat every 20 years, so the code is placed in the 20-year block holding
  // currentYear. The result counts from 2000: F is 5, and with currentYear 2025 it gives 5 + 20 =
  // 25.
  if (year) *year = y->second + 20 * ((currentYear - 2000) / 20);
  if (month) *month = m->second;
  return true;
}

// Returns the 1-based position of the first match among at most 32 entries, or -1 when there is
// none or the record or its array is null.
int FindWirelessModuleIndex(const InputModuleData* record, int moduleType) {
  if (!record || !record->subModules) return -1;
  const int count = std::min<int>(record->subModuleCount, 32);
  for (int i = 0; i < count; ++i)
    if (record->subModules[i].kind == moduleType) return i + 1;
  return -1;
}

}  // namespace cfgpro
