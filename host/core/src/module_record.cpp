/*
 * Builds the record handed to modules, either from a directly read instrument or from a station's
 * raw byte records. Both builders start with HostPart, add the instrument's own fields, and look
 * up its extra data through callbacks that UseTables can install. The records contain pointers
 * into the builders' inputs, so those inputs must outlive them.
 */
#include "hostcore/module_record.h"

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace hostcore {
namespace {

// Bytes 78 56 34 12 give 0x12345678. The top byte is cast first so that its shift does not run
// into the sign bit of an int.
uint32_t LE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

template <size_t N>
void SetWide(char16_t (&dst)[N], const std::u16string& text) {
  std::fill(std::begin(dst), std::end(dst), u'\0');
  std::copy_n(text.begin(), std::min(text.size(), N - 1), dst);
}

template <size_t N>
void CopyWide(char16_t (&dst)[N], const char16_t* src, size_t srcUnits) {
  std::fill(std::begin(dst), std::end(dst), u'\0');
  for (size_t i = 0; i < srcUnits && i < N - 1 && src[i]; ++i) dst[i] = src[i];
}

// An ANSI text field of a station record, up to its first zero byte.
std::u16string AnsiField(const uint8_t* p, size_t size) {
  return velmora::ansiToUtf16(std::string(reinterpret_cast<const char*>(p),
                                          strnlen(reinterpret_cast<const char*>(p), size)));
}

std::string Text(const char* p, size_t size) { return std::string(p, strnlen(p, size)); }

// What both sources take from the host.
InputModuleData HostPart(const ModuleRecordHost& host) {
  InputModuleData d;
  d.hostWindow = host.hostWindow;
  d.hostInstance = host.hostInstance;
  d.languageId = host.languageId;
  d.accessMask = host.accessMask;
  d.dumpEnabled = host.dumpEnabled;
  d.useSvUnit = host.useSvUnit;
  d.debugEnabled = host.debugEnabled;
  SetWide(d.dateFormat, host.dateFormat);
  SetWide(d.timeFormat, host.timeFormat);
  d.hostLink = host.hostLink;
  d.fleetServiceUrl = host.fleetServiceUrl;
  d.fleetSecurity = host.fleetSecurity;
  d.reservedPointer = host.reservedPointer;
  return d;
}

void SetExtra(const ModuleRecordHost& host, InputModuleData& d) {
  // The tables are keyed by the normalised id, not the raw one. A missing callback or an unknown
  // instrument gives default extra data.
  const InputModuleExtra* e = host.findInstrument ? host.findInstrument(NormalisedId(d.id)) : nullptr;
  d.extra = e ? *e : InputModuleExtra{};
}

// Only sets bits and never clears them: word 4 with both flags 1 becomes 7, while flags of 0 leave
// the word as it was.
uint32_t OptionWordWithBits(uint32_t word, uint8_t bit0, uint8_t bit1) {
  if (bit0 == 1) word |= 1;
  if (bit1 == 1) word |= 2;
  return word;
}

// The station's sub-module block for the chosen instrument: the first of
// the blocks of the station's slots with sub-records whose serial text is the
// instrument's.
const SubModuleBlock* FindSubModuleBlock(const StationTopology& t, const StationRecord& chosen) {
  if (!t.system || !t.subModules) return nullptr;
  const std::string serial = Text(reinterpret_cast<const char*>(chosen.data()), 16);
  // The slot count comes from the station's data, so it is capped by both the constant and the
  // real number of blocks before it is used as an index.
  const size_t slots = std::min<size_t>({t.system->header[36], kSubModuleBlocks, t.subModules->size()});
  for (size_t k = 0; k < slots; ++k) {
    const SubModuleBlock& b = (*t.subModules)[k];
    if (b[32] == 0) continue;
    if (Text(reinterpret_cast<const char*>(b.data() + 33), kSubModuleBlockSize - 33) == serial) return &b;
  }
  return nullptr;
}

}  // namespace

// The callbacks hold a reference to the tables, which must live as long as the host record and any
// copy of it.
void UseTables(ModuleRecordHost& host, const SupportedInstruments& tables) {
  host.findInstrument = [&tables](uint32_t id) { return tables.Find(id); };
  host.findRadioType = [&tables](uint32_t id) { return tables.FindRadioType(id); };
}

InputModuleData BuildModuleDataLive(const ModuleRecordHost& host, const InstrumentInfoToGet& r) {
  InputModuleData d = HostPart(host);
  d.id = r.idValue();
  d.firmwareNumber = static_cast<uint32_t>(r.firmwareNumber);
  std::memcpy(d.serial, r.serial, std::min(sizeof d.serial - 1, strnlen(r.serial, sizeof r.serial)));
  d.optionBit0 = r.optionBit0;
  d.optionBit1 = r.optionBit1;
  d.optionBit5 = r.optionBit5;
  d.optionBit6 = r.optionBit6;
  d.link = r.link;
  CopyWide(d.firmwareText, r.firmwareText, 7);
  CopyWide(d.serialText, r.serialW, 16);
  CopyWide(d.productName, r.productNameW, 100);
  CopyWide(d.modelName, r.modelNameW, 100);
  std::memcpy(d.subBoardFirmware, r.subBoardFirmware, sizeof d.subBoardFirmware);
  SetExtra(host, d);
  d.optionWord = OptionWordWithBits(r.optionWord, r.optionBit0, r.optionBit1);
  d.subModuleCount = std::min<uint8_t>(r.subModuleCount, 32);
  // Points into r rather than copying, so r must stay alive and in place while the record is used.
  d.subModules = d.subModuleCount ? r.subModules : nullptr;
  return d;
}

// Also writes to current: when the station has a matching block, its sub-modules replace those
// stored there, and the result points at them. It points into t's controller records as well.
InputModuleData BuildModuleDataStation(const ModuleRecordHost& host, InstrumentInfoToGet& current,
                                       const StationTopology& t, const StationRecord& chosen) {
  const uint8_t* s = chosen.data();
  InputModuleData d = HostPart(host);
  d.id = LE32(s + 16);
  d.firmwareNumber = FirmwareNumberFromBytes(s[68], s[69], s[70]);
  std::memcpy(d.serial, s, 16);
  d.optionBit0 = s[88] & 1;
  d.optionBit1 = (s[88] >> 1) & 1;
  d.optionBit5 = (s[88] >> 5) & 1;
  d.optionBit6 = (s[88] >> 6) & 1;
  // Starts from the current link, so fields not overwritten below keep their values.
  d.link = current.link;
  d.link.stationPick = s[119] == 0 ? 1 : 0;
  d.link.cradle = s[120];
  if (!t.hasControllerRecords()) {
    // An offline station: only its records know how the instrument speaks.
    d.link.version = s[109];
    d.link.address1 = static_cast<int32_t>(LE32(s + 110));
    d.link.address2 = static_cast<int32_t>(LE32(s + 114));
  }
  SetWide(d.firmwareText, velmora::utf8ToUtf16(FirmwareText(s[68], s[69], s[70])));
  SetWide(d.serialText, AnsiField(s, 16));
  SetWide(d.productName, AnsiField(s + 36, 32));
  SetWide(d.modelName, AnsiField(s + 20, 16));
  // Three zero bytes mean no version, so no text such as a row of zeros is produced.
  if (s[96] || s[97] || s[98]) {
    std::string fw = FirmwareText(s[96], s[97], s[98]);
    std::memcpy(d.subBoardFirmware, fw.data(), std::min(fw.size(), sizeof d.subBoardFirmware - 1));
  }
  SetExtra(host, d);
  d.optionWord = OptionWordWithBits(LE32(s + 88), d.optionBit0, d.optionBit1);
  if (t.hasControllerRecords()) d.stationControllers = t.controllers->records.data();

  // Without a matching block, the sub-modules already in current are passed on unchanged.
  if (const SubModuleBlock* block = FindSubModuleBlock(t, chosen)) {
    const uint8_t count = std::min<uint8_t>((*block)[32], 32);
    current.subModuleCount = count;
    for (size_t j = 0; j < count; ++j) {
      // The block's first 128 bytes precede the records, so record 2 starts at 128 + 256 = 384.
      const uint8_t* rec = block->data() + 128 + 128 * j;
      SubModuleInfo& m = current.subModules[j];
      m = SubModuleInfo{};
      m.flags0 = rec[0];
      m.flags1 = rec[1];
      m.id = LE32(rec + 4);
      std::memcpy(m.serial, rec + 8, 20);
      m.hasSerial = rec[2];
      m.kind = rec[3];
      // Only kind 1 is resolved further. Its serial flag is derived from the serial itself, an id
      // above 255 resets the kind to 0, and a known radio type replaces the kind and supplies a
      // name. An unknown type keeps kind 1.
      if (m.kind != 1) continue;
      m.hasSerial = m.serial[0] ? 1 : 0;
      if (m.id > 255) {
        m.kind = 0;
        continue;
      }
      const RadioTypeInfo* radio = host.findRadioType ? host.findRadioType(m.id) : nullptr;
      if (radio) {
        m.kind = static_cast<uint8_t>(radio->type);
        std::memcpy(m.name, radio->name, strnlen(radio->name, 26));
      }
    }
    // Clears the text that may have been set from bytes 96 to 98, so this has to stay after that
    // step.
    std::memset(d.subBoardFirmware, 0, sizeof d.subBoardFirmware);
  }
  d.subModuleCount = std::min<uint8_t>(current.subModuleCount, 32);
  d.subModules = d.subModuleCount ? current.subModules : nullptr;
  return d;
}

}  // namespace hostcore
