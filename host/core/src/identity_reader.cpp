/*
 * Builds the identity of one instrument, either by asking it over a link or by picking it from a
 * station's stored records, and enters it into the host's list of detected instruments.
 * ReadInstrumentIdentity does the device traffic and reads the station topology first, and only
 * then locks the host to look for duplicates and add the entry. An instrument behind a relay is
 * not listed by itself but merged into the entry with the same connection text, for which a small
 * station topology is made up. The helpers translate between the identity structure and fixed byte
 * layouts, so offsets used for reading and for writing must change together.
 */
#include "hostcore/identity_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "corehelp/input_parameters.h"
#include "hostcore/station_access.h"
#include "platform/byte_io.h"

namespace hostcore {
namespace {

// Low byte first: 78 56 34 12 gives 0x12345678. The top byte is cast before the shift, as 0x80 or
// more would overflow a signed int.
uint32_t ReadLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A text field of a station record: at most `maxChars` characters up to the
// first zero byte, zero-ended in the destination.
template <size_t N>
void TextFromRecord(const uint8_t* src, size_t maxChars, char (&dst)[N]) {
  // The zero fill supplies the ending zero, because at most N - 1 bytes are copied over it.
  std::memset(dst, 0, N);
  size_t n = strnlen(reinterpret_cast<const char*>(src), maxChars);
  std::memcpy(dst, src, std::min(n, N - 1));
}

// An option byte of 0x61 sets bits 0, 5 and 6 and leaves bit 1 clear. StationRecordFromInfo packs
// the same four bits back.
void SetOptionBits(InstrumentInfoToGet& r, uint8_t option) {
  r.optionBit0 = option & 1;
  r.optionBit1 = (option >> 1) & 1;
  r.optionBit5 = (option >> 5) & 1;
  r.optionBit6 = (option >> 6) & 1;
}

void SetFirmwareText(InstrumentInfoToGet& r, const std::string& text) {
  std::fill(std::begin(r.firmwareText), std::end(r.firmwareText), u'\0');
  // The cast to unsigned char keeps bytes above 0x7F from being sign-extended into wrong UTF-16
  // units.
  for (size_t i = 0; i < text.size() && i < 6; ++i) r.firmwareText[i] = static_cast<unsigned char>(text[i]);
}

// Step 11 of a read over a link: the sub-modules. False when a reply was too
// short, which fails the whole read.
bool ReadSubModules(CDeviceLink& device, const DxbHeader& header, InstrumentInfoToGet& r, DetectionHost& host) {
  // The revision travels in bits 16 to 23 of the command word, so revision 2 adds 0x20000 to the
  // command.
  const uint8_t revision = device.GetCommandRevision(CMD_GET_SUB_MODULES);
  uint8_t payload = 0;
  uint32_t status = 0;
  uint8_t* reply = nullptr;
  int length = 0;
  if (!device.SendAndRecv3(header, (uint32_t(revision) << 16) | CMD_GET_SUB_MODULES, &payload, 1, &status, &reply,
                           &length, 3))
    return true;  // no sub-module command: the read stands without them
  if (length < 1 || !reply) return false;
  // Payload 0 asked for the number of sub-modules. It is capped at 32, the number of entries a
  // sub-module block takes in BuildRelayTopology.
  r.subModuleCount = std::min<uint8_t>(reply[0], 32);
  uint8_t previous = revision;
  // The instrument numbers its sub-modules from 1 and the array starts at 0, hence the k - 1
  // below.
  for (uint8_t k = 1; k <= r.subModuleCount; ++k) {
    payload = k;
    status = 0;
    reply = nullptr;
    length = 0;
    if (!device.SendAndRecv3(header, (uint32_t(previous) << 16) | CMD_GET_SUB_MODULES, &payload, 1, &status, &reply,
                             &length, 3))
      continue;  // entry k stays zero
    // A failed exchange reports no revision; the next item keeps the last
    // one the instrument gave rather than asking with revision 0.
    uint8_t rev = static_cast<uint8_t>((status >> 16) & 0xFF);
    if (!reply || length < 0 ||
        !ParseSubModuleReply(reply, static_cast<size_t>(length), rev, r.subModules[k - 1], &host))
      return false;
    previous = rev;
  }
  return true;
}

}  // namespace

// Decodes one sub-module reply in either of two layouts, chosen by revision. Both failure returns
// come before a field is filled, so a false result leaves an all-zero entry. The radio type source
// may be null; the kind is then 0.
bool ParseSubModuleReply(const uint8_t* reply, size_t length, uint8_t revision, SubModuleInfo& s,
                         const DetectionHost* radioTypes) {
  s = SubModuleInfo{};
  // The fixed layout needs 26 bytes: 2 flag bytes, 4 for the ID and 20 for the serial number.
  if (length < 26) return false;
  velmora::ByteReader in(reply, length);
  uint32_t id = 0;
  size_t serialAt, serialLength;
  if (revision == 2) {
    // Revision 2 starts with a count n of flag bytes, followed by the ID and the serial number, n
    // + 25 bytes in all. With n = 3 the ID is at offset 4, the serial number at 8, and 28 bytes
    // are needed.
    const size_t n = reply[0];
    if (length < n + 25) return false;
    s.flags0 = reply[1];
    s.flags1 = reply[2];
    in.seek(n + 1);
    // Sub-module replies carry the ID high byte first, unlike station records: 00 00 01 05 is 261.
    in.u32be(id);
    serialAt = n + 5;
    serialLength = std::min<size_t>(length - serialAt, 20);
    // The name field first holds a length byte and flag bytes instead of text. That content
    // survives only for IDs above 255; below, it is replaced by the radio name.
    s.name[0] = static_cast<char>(n);
    std::memcpy(s.name + 1, reply + 1, 3);
  } else {
    s.flags0 = reply[0];
    s.flags1 = reply[1];
    in.seek(2);
    in.u32be(id);
    serialAt = 6;
    serialLength = 20;
    s.name[0] = 2;
    s.name[1] = static_cast<char>(reply[0]);
    s.name[2] = static_cast<char>(reply[1]);
  }
  s.id = id;
  std::memcpy(s.serial, reply + serialAt, serialLength);
  s.hasSerial = std::any_of(std::begin(s.serial), std::end(s.serial), [](char c) { return c != 0; }) ? 1 : 0;
  if (id > 255) {
    s.kind = 0;
    return true;
  }
  // IDs up to 255 are looked up as radio types. An unknown one still counts as a good reply, with
  // kind 0 and an empty name.
  const RadioTypeInfo* radio = radioTypes ? radioTypes->FindRadioType(id) : nullptr;
  s.kind = radio ? static_cast<uint8_t>(radio->type) : 0;
  std::memset(s.name, 0, sizeof s.name);
  if (radio) std::memcpy(s.name, radio->name, strnlen(radio->name, 26));
  return true;
}

bool IdentityFromStationRecords(const station::System_File_Structure& system,
                                const station::Controller_File_Structure& controller,
                                InstrumentInfoToGet& r) {
  if (system.count() == 0 || controller.count() == 0 || system.records.size() < 4) return false;
  // The first word of the system record is the controller's number, counted from 1, and 0 means
  // none. Number 2 therefore starts one record size into the controller records.
  const uint32_t index = ReadLE32(system.records.data());
  if (index == 0 || index > controller.count()) return false;
  const uint8_t* c = controller.records.data() + (index - 1) * controller.recordSize;
  TextFromRecord(c, 15, r.serial);
  std::memcpy(r.id, c + 16, 4);
  TextFromRecord(c + 20, 15, r.modelName);
  TextFromRecord(c + 36, 31, r.productName);
  // Byte 88 serves twice: as the option bits and as the lowest byte of the option word.
  SetOptionBits(r, c[88]);
  r.optionWord = ReadLE32(c + 88);
  r.firmwareNumber = static_cast<int32_t>(FirmwareNumberFromBytes(c[68], c[69], c[70]));
  SetFirmwareText(r, FirmwareText(c[68], c[69], c[70]));
  // Has to follow the copy of the ID above, from which the model code is taken.
  r.link.stationMode = static_cast<uint8_t>(InputParameters_IsSystemMode(GetModelCode(r.idValue())));
  // Marks the entry as picked from a station's records, which keeps it from being reported to the
  // fleet service as a station.
  r.link.stationPick = 1;
  return true;
}

// Model code, serial number and link must all agree, so the same instrument found over another
// link is a separate entry. The serial fields are compared in full length, including what follows
// the ending zero. Links are compared in encoded form, which leaves out any padding in the
// structure.
bool IsSameDetected(const InstrumentInfoToGet& a, const InstrumentInfoToGet& b) {
  if (GetModelCode(a.idValue()) != GetModelCode(b.idValue())) return false;
  if (std::memcmp(a.serial, b.serial, sizeof a.serial) != 0) return false;
  uint8_t x[DXB_HEADER_SIZE], y[DXB_HEADER_SIZE];
  corehelp::dxbEncode(a.link, x);
  corehelp::dxbEncode(b.link, y);
  return std::memcmp(x, y, DXB_HEADER_SIZE) == 0;
}

// The reverse of IdentityFromStationRecords, using the same offsets. The record starts zeroed, so
// what is not set here reads as 0.
StationRecord StationRecordFromInfo(const InstrumentInfoToGet& x, bool withSubBoard) {
  StationRecord rec{};
  uint8_t* r = rec.data();
  std::memcpy(r, x.serial, 16);
  std::memcpy(r + 16, x.id, 4);
  std::memcpy(r + 20, x.modelName, 16);
  std::memcpy(r + 36, x.productName, 32);
  FirmwareNumberToBytes(static_cast<uint32_t>(x.firmwareNumber), r[68], r[69], r[70]);
  r[88] = static_cast<uint8_t>((x.optionBit0 ? 1 : 0) | (x.optionBit1 ? 2 : 0) | (x.optionBit5 ? 0x20 : 0) |
                               (x.optionBit6 ? 0x40 : 0));
  r[109] = x.link.version;
  PutLE32(r + 110, static_cast<uint32_t>(x.link.address1));
  PutLE32(r + 114, static_cast<uint32_t>(x.link.address2));
  if (withSubBoard) {
    // The sub-board's firmware text has the form "%c%d.%02d%c"; what does
    // not parse stays 0.
    char text[sizeof x.subBoardFirmware + 1] = {};
    // The buffer is one byte longer than the field, so sscanf finds an ending zero even when the
    // field is full.
    std::memcpy(text, x.subBoardFirmware, sizeof x.subBoardFirmware);
    char lead = 0, letter = 0;
    int major = 0, minor = 0;
    // "A2.05C" yields four items and stores 2, 5 and 'C'. A text that stops after the major number
    // yields two, and only byte 96 is set.
    int n = std::sscanf(text, "%c%d.%2d%c", &lead, &major, &minor, &letter);
    if (n >= 2) r[96] = static_cast<uint8_t>(major);
    if (n >= 3) r[97] = static_cast<uint8_t>(minor);
    if (n >= 4) r[98] = static_cast<uint8_t>(letter);
  }
  return rec;
}

// Describes the entry `s` as a station with one cradle, made from its own identity, holding the
// one given instrument. Any earlier topology is replaced.
void BuildRelayTopology(DetectedInstrument& s, const InstrumentInfoToGet& instrument) {
  StationTopology& t = s.topology;
  t.clear();
  StationPart sys;
  sys.header = FreshStationHeader();
  sys.header[32] = 1;
  sys.header[35] = 0;
  sys.header[36] = 1;
  sys.header[37] = 1;
  sys.recordSize = kSlotMapRecordSize;
  // The first word stays 0, so this map names no controller, and IdentityFromStationRecords would
  // refuse it for that reason.
  sys.records.assign(kSlotMapRecordSize, 0);
  PutLE32(sys.records.data() + 4, 1);  // slot 1: cradle 1
  PutLE32(sys.records.data() + 8, 1);  // slot 1: instrument 1
  t.system = std::move(sys);

  StationPart controllers;
  // The controller part is present but holds no records, which differs from a part that is absent.
  controllers.header = FreshStationHeader();
  t.controllers = std::move(controllers);

  StationPart cradles;
  cradles.header = FreshStationHeader();
  StationRecord cradle = StationRecordFromInfo(s.info, false);
  cradles.records.assign(cradle.begin(), cradle.end());
  cradles.setHeaderU32(32, 1);
  t.cradles = std::move(cradles);

  StationPart instruments;
  instruments.header = FreshStationHeader();
  StationRecord inst = StationRecordFromInfo(instrument, true);
  instruments.records.assign(inst.begin(), inst.end());
  instruments.setHeaderU32(32, 1);
  t.instruments = std::move(instruments);

  // All blocks are created, but only the first is filled, since the single instrument sits in slot
  // 1.
  std::vector<SubModuleBlock> blocks(kSubModuleBlocks, FreshSubModuleBlock());
  SubModuleBlock& b = blocks[0];
  const uint8_t count = instrument.subModuleCount;
  b[32] = count;
  if (count) {
    std::memcpy(b.data() + 33, instrument.serial, 16);
    for (size_t j = 0; j < count && j < 32; ++j) {
      const SubModuleInfo& m = instrument.subModules[j];
      // Entries are 128 bytes each behind a 128-byte head: entry 2 starts at 384, and the 32nd
      // ends at 4224.
      uint8_t* rec = b.data() + 128 + 128 * j;
      rec[0] = m.flags0;
      rec[1] = m.flags1;
      rec[2] = m.hasSerial;
      rec[3] = m.kind;
      PutLE32(rec + 4, m.id);
      std::memcpy(rec + 8, m.serial, 20);
    }
  }
  t.subModules = std::move(blocks);
}

// Returns 0 when a required query fails, and the detected list is then untouched. Returns 1 when
// the instrument was added, merged or already known. If both a device and a station are given, the
// identity comes from the device and the station supplies only the topology.
int ReadInstrumentIdentity(int /*flag*/, CDeviceLink* device, DxbHeader header, DetectedInstrument& record,
                           station::COmbrel2* station, DetectionHost& host) {
  InstrumentInfoToGet& r = record.info;
  if (device) {
    r.link = header;
    LinkhelpHandle h = device->handle;
    Linkhelp_EnterCommMode(h, &header);
    // These calls report failure with a nonzero result. Serial number, ID, model, firmware and
    // product name are required, so a failure of one ends the read.
    if (Linkhelp_GetSerialNumber(h, r.serial, sizeof r.serial)) return 0;
    if (Linkhelp_GetInstrumentID(h, r.id)) return 0;
    r.link.stationMode = static_cast<uint8_t>(InputParameters_IsSystemMode(GetModelCode(r.idValue())));
    r.link.stationPick = 0;
    if (Linkhelp_GetModelName(h, r.modelName, sizeof r.modelName)) return 0;
    char16_t firmware[64] = {};
    int number = 0;
    if (Linkhelp_GetFirmwareVersion(h, firmware, &number, 64)) return 0;
    r.firmwareNumber = number;
    std::fill(std::begin(r.firmwareText), std::end(r.firmwareText), u'\0');
    for (size_t i = 0; i < 6 && firmware[i]; ++i) r.firmwareText[i] = firmware[i];
    Linkhelp_GetSysOptions(h, &r.optionBit0, &r.optionBit1, &r.optionBit5, &r.optionBit6, &r.optionWord);
    if (r.optionBit6 == 1) {
      uint8_t* special = reinterpret_cast<uint8_t*>(r.specialInfo);
      // The second read starts at byte 16, so the first supplies bytes 0 to 15 and the second
      // bytes 16 to 79. If either fails the option bit is cleared, so a set bit means that the
      // information is complete.
      if (Linkhelp_GetSpecialInfo(h, 0, special, 80) || Linkhelp_GetSpecialInfo(h, 1, special + 16, 64))
        r.optionBit6 = 0;
    }
    if (Linkhelp_GetProductName(h, r.productName, sizeof r.productName)) return 0;
    std::memset(r.subBoardFirmware, 0, sizeof r.subBoardFirmware);
    // The sub-board version is optional: a failed query leaves the text empty instead of failing
    // the read.
    if (r.id[3] == 3 && Linkhelp_GetFwloadVersion(h, r.subBoardFirmware, sizeof r.subBoardFirmware))
      std::memset(r.subBoardFirmware, 0, sizeof r.subBoardFirmware);
    if (!ReadSubModules(*device, header, r, host)) return 0;
  } else if (station) {
    r.link = header;
    if (!IdentityFromStationRecords(station->system(), station->controller(), r)) return 0;
  }

  AppendSpecialVariant(r);
  InstrumentInfoToWide(r);
  // The topology is the probe's own: it is read before the core lock is
  // taken, so no station file transfer ever runs under the lock.
  if (station) BuildTopologyFromStation(*station, record.topology, device == nullptr);

  // Held until the return, so the search for a duplicate and the insertion are one step, and two
  // probes that find the same instrument cannot both add it.
  std::lock_guard lock(host);
  for (size_t i = 0; i < host.DetectedCount(); ++i)
    if (IsSameDetected(host.Detected(i).info, r)) return 1;

  // Such a link leads through a relay. The instrument goes into the topology of the entry with the
  // same connection text; if there is none, it is not listed, yet the result is still 1.
  if (r.link.cradle > 0x80) {
    const std::u16string mine = ConnectionText(r.link);
    for (size_t i = 0; i < host.DetectedCount(); ++i) {
      if (ConnectionText(host.Detected(i).info.link) != mine) continue;
      // The entry is taken out, rebuilt and appended, so it moves to the end of the list. The loop
      // has to stop afterwards because the indexes have shifted.
      DetectedInstrument merged = host.TakeDetected(i);
      BuildRelayTopology(merged, r);
      host.QueueStationFleetInfo(merged);
      host.AddDetectedInstrument(merged);
      break;
    }
    return 1;
  }
  // Only a station read over its own link is reported; an instrument picked from its records is
  // added without a message.
  if (station && r.link.stationPick == 0) host.QueueStationFleetInfo(record);
  host.AddDetectedInstrument(record);
  return 1;
}

}  // namespace hostcore
