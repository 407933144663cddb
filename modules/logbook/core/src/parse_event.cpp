#include "logbook/parse_event.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "corehelp/input_module_data.h"
#include "logbook/value_decode.h"
#include "platform/byte_io.h"

namespace logbook {
namespace {

// The most records one block can announce before its bytes run out is its
// length; reserving from a header count beyond that would let one bad header
// ask for gigabytes.
constexpr size_t kMaxReserveSlots = size_t{1} << 24;

uint32_t Pow10(unsigned e) {
  uint32_t v = 1;
  while (e--) v *= 10;
  return v;
}

void PutU32(SensorInfo& s, size_t off, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) s.record[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutU16(SensorInfo& s, size_t off, uint16_t v) {
  s.record[off] = static_cast<uint8_t>(v);
  s.record[off + 1] = static_cast<uint8_t>(v >> 8);
}

// The fields of one family's layout that size the block, taken from the
// converted header.
struct Layout {
  char letter = 0;
  uint32_t sensorCount = 0;
  uint32_t headerLength = 0;
  uint32_t recordSize = 0;
  uint32_t recordCount = 0;
  uint32_t ringStart = 0;
  bool siteMode = false;
  // Values, masks and floats of the sensor blocks and records.
  bool bigEndian = true;
};

Layout LayoutOf(const EventHeader& h) {
  Layout l;
  l.letter = h.ModelLetter();
  l.siteMode = h.IsSiteIdMode();
  if (h.IsFHLFamily()) {
    l.sensorCount = h.u8(28);
    l.headerLength = h.u16(32);
    l.recordSize = h.u8(29);
    l.recordCount = h.u32(68);
    l.bigEndian = h.u8(3) == 0;
  } else {
    l.sensorCount = h.u8(14);
    l.headerLength = h.u16(21);
    l.recordSize = h.u8(58);
    l.recordCount = h.u32(59);
    l.ringStart = h.u16(56);
  }
  return l;
}

class BlockParser {
public:
  BlockParser(const uint8_t* data, uint32_t length, EventAll& event, ParseHooks* hooks, const SensorContext& ctx)
      : data_(data), length_(length), event_(event), hooks_(hooks), ctx_(ctx), in_(data, length) {}

  int Run() {
    layout_ = LayoutOf(event_.header);
    if (!ReadSensors()) return kEventDataError;

    const bool ring = layout_.letter != 'F' && layout_.letter != 'H' && layout_.letter != 'L';
    const uint64_t first = layout_.headerLength + (ring ? uint64_t{layout_.recordSize} * layout_.ringStart : 0);
    // A first record past the block would hand on a header copy longer than
    // the block itself.
    if (first > length_) return kEventDataError;
    if (hooks_) hooks_->SaveEventHeaderFile(data_, static_cast<size_t>(first), event_);

    uint64_t position = first;
    const Records read = ReadRecords(ring, position);
    if (read == Records::Broken) return kEventDataError;
    // Records that run past the block end the reading there, but what was
    // read is still an event: it is finished and handed on like any other,
    // and the parse reports the error.

    // The GPS sensors leave the list before anyone sees the event: the
    // record slots were laid out without them.
    if (event_.header.IsHLFamily()) {
      const auto gone = std::remove_if(event_.sensors.begin(), event_.sensors.end(), IsGpsSensor);
      if (gone != event_.sensors.end()) {
        event_.sensors.erase(gone, event_.sensors.end());
        event_.gpsFlag = 1;
      }
    }
    event_.FillTimeList();
    if (hooks_)
      hooks_->SaveEventDataFile(data_ + layout_.headerLength, static_cast<size_t>(position - layout_.headerLength),
                                event_);
    return read == Records::PastEnd ? kEventDataError : 0;
  }

private:
  bool gasMonitor() const { return ctx_.instrument && ctx_.instrument->extra.gasMonitor == 1; }

  // One value into the low dataLen bytes of an 8-byte slot; an 8-byte
  // width is stepped over and leaves the slot zero.
  bool ReadValue(uint32_t dataLen, uint8_t* slot) {
    const uint8_t* p = in_.view(dataLen).data();
    if (!in_.ok()) return false;
    CopyBytes(p, slot, dataLen, layout_.bigEndian);
    return true;
  }

  bool ReadValueInto(SensorInfo& s, size_t off) { return ReadValue(s.dataLen(), s.record.data() + off); }

  bool ReadSensors() {
    if (!in_.seek(kEventHeaderSize)) return false;
    for (uint32_t i = 0; i < layout_.sensorCount; ++i) {
      SensorInfo s;
      bool ok = false;
      switch (layout_.letter) {
        case 'F': ok = ReadSensorF(s); break;
        case 'H':
        case 'L': ok = ReadSensorHL(s); break;
        default: ok = ReadSensorCDEK(s); break;
      }
      if (!ok) return false;
      s.Prepare(event_.header, ctx_);
      event_.sensors.push_back(std::move(s));
    }
    return true;
  }

  bool ReadSensorCDEK(SensorInfo& s) {
    uint8_t b[11];
    if (!in_.bytes(b, sizeof b)) return false;
    const char letter = layout_.letter;
    const bool older = letter == 'C' || letter == 'D';
    PutU32(s, 0, 1u << (b[0] & 3));
    if (older) {
      PutU32(s, 4, Pow10(b[0] >> 2 & 3));
      PutU32(s, 8, 1);
    } else {
      PutU32(s, 8, Pow10(b[0] >> 2 & 7));
      PutU32(s, 4, Pow10(b[0] >> 5 & 7));
    }
    s.record[12] = older ? b[1] & 0x1F : b[1];
    s.record[14] = letter == 'D' ? 0 : letter == 'C' ? b[2] & 3 : b[2];
    s.record[20] = b[3];
    s.record[13] = b[5];
    std::copy(b + 6, b + 11, s.record.begin() + 15);

    const uint8_t mask = b[3];
    const bool monitor = gasMonitor();
    static constexpr size_t kPlainSlots[8] = {96, 104, 112, 0, 120, 0, 0, 128};
    for (int bit = 0; bit < 8; ++bit) {
      if (!(mask & (1u << bit))) continue;
      if (monitor) {
        if (bit < 7) {
          if (!ReadValueInto(s, 21 + 8 * bit)) return false;
        } else {
          uint16_t factor;
          if (!in_.bytes(s.record.data() + 77, 17) || !in_.u16be(factor)) return false;
          PutU16(s, 94, factor);
        }
      } else if (kPlainSlots[bit]) {
        if (!ReadValueInto(s, kPlainSlots[bit])) return false;
      }
    }
    return true;
  }

  bool ReadSensorF(SensorInfo& s) {
    uint8_t b[35];
    if (!in_.bytes(b, sizeof b)) return false;
    s.record[13] = b[0];
    s.record[14] = b[1];
    std::copy(b + 2, b + 12, s.record.begin() + 136);
    std::copy(b + 12, b + 22, s.record.begin() + 146);
    s.record[156] = b[22];
    PutU32(s, 0, 1u << (b[22] & 3));
    s.record[157] = b[23];
    PutU32(s, 8, Pow10(b[23] >> 2 & 7));
    PutU32(s, 4, Pow10(b[23] >> 5 & 7));
    s.record[158] = b[24];
    s.record[159] = b[25];
    s.record[160] = b[26];
    s.record[12] = b[27];
    s.record[161] = b[28];
    s.record[20] = b[29];
    std::copy(b + 30, b + 35, s.record.begin() + 15);

    const uint8_t mask = b[29];
    for (int bit = 0; bit < 7; ++bit)
      if (mask & (1u << bit) && !ReadValueInto(s, 21 + 8 * bit)) return false;
    if (mask & 0x80) {
      uint32_t factor;
      if (!in_.bytes(s.record.data() + 77, 17)) return false;
      if (!(layout_.bigEndian ? in_.u32be(factor) : in_.u32le(factor))) return false;
      PutU32(s, 162, factor);
    }
    return true;
  }

  bool ReadSensorHL(SensorInfo& s) {
    uint8_t b[31];
    if (!in_.bytes(b, sizeof b)) return false;
    const bool be = layout_.bigEndian;
    auto word = [be](const uint8_t* p) { return be ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[0] | p[1] << 8); };
    auto dword = [be](const uint8_t* p) {
      return be ? static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]
                : p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    s.record[13] = b[0];
    s.record[14] = b[1];
    std::copy(b + 2, b + 14, s.record.begin() + 167);
    s.record[17] = b[14];
    PutU32(s, 0, 1u << (b[14] & 3));
    s.record[18] = b[15];
    PutU32(s, 8, Pow10(b[15] >> 2 & 7));
    PutU32(s, 4, Pow10(b[15] >> 5 & 7));
    s.record[19] = b[16];
    s.record[20] = b[17];
    s.record[165] = b[18];
    s.record[12] = b[19];
    s.record[166] = b[20];
    const uint16_t mask = word(b + 21);
    PutU16(s, 15, mask);
    PutU32(s, 157, dword(b + 23));
    PutU32(s, 161, dword(b + 27));

    for (int bit = 0; bit < 16; ++bit)
      if (bit != 7 && mask & (1u << bit) && !ReadValueInto(s, 21 + 8 * bit)) return false;
    if (mask & 0x80) {
      uint8_t t[8];
      if (!in_.bytes(t, sizeof t)) return false;
      PutU16(s, 149, word(t));
      PutU16(s, 151, word(t + 2));
      PutU32(s, 153, dword(t + 4));
      // The name comes last and takes bytes 85..92 of the low-low slot with
      // it; readers know the slot is lost when both bits are set.
      if (!in_.bytes(s.record.data() + 77, 16)) return false;
    }
    return true;
  }

  // Snapshot bytes, interval bytes and value bytes of one record.
  uint64_t ValueBytes() const {
    uint64_t n = 0;
    for (const auto& s : event_.sensors) n += uint64_t{s.measureColumnCount} * s.dataLen();
    return n;
  }

  // How the records ended: all read, stopped where the next one would run
  // past the block, or a read that failed inside the layout.
  enum class Records { Read, PastEnd, Broken };

  Records ReadRecords(bool ring, uint64_t& position) {
    const char letter = layout_.letter;
    const uint64_t valueBytes = ValueBytes();
    const bool lIntervals = letter == 'L' && !layout_.siteMode && event_.header.u8(61) == 3;
    const uint32_t intervalBytes = lIntervals ? (event_.header.GetSamplePeriod() > 255 ? 2 : 1) : 0;
    // The short snapshot form holds only the time; the site ID is the
    // header's.
    const int64_t spare = static_cast<int64_t>(layout_.recordSize) - static_cast<int64_t>(valueBytes);
    const bool shortSnapshot = letter != 'L' && spare <= 6;
    const uint32_t siteBytes = letter == 'F' || letter == 'H' || letter == 'L' ? 8 : 9;
    uint64_t snapshotBytes = 0;
    if (layout_.siteMode) {
      snapshotBytes = letter == 'L' ? 12 : (shortSnapshot ? 6 : siteBytes + 6);
      if (letter == 'K') snapshotBytes += 7;
    }

    // 'C', 'D', 'E', 'K' skip when a sensor has no values (all of theirs
    // have as many as header byte 13 has bits, or one); the others when no
    // value bytes are left in a record.
    const bool noValues = ring ? event_.header.HasMeasureColumns() && std::popcount(event_.header.u8(13)) == 0
                               : valueBytes == 0;
    if (noValues || layout_.recordCount == 0) return Records::Read;
    const uint64_t perRecord = snapshotBytes + intervalBytes + valueBytes;
    // Records of no bytes hold nothing to read, however many the header
    // claims.
    if (perRecord == 0) return Records::Read;
    const bool stepsByRecordSize = letter != 'L';
    // A record smaller than what is read from it would have its bytes read
    // again by the next records: a short block could then claim thousands
    // of values per byte.
    if (stepsByRecordSize && layout_.recordSize < perRecord) return Records::Broken;
    if (ring) {
      // A ring read oldest first holds at most what fits between the header
      // and the end of the block; more records would go round it again.
      const uint64_t capacity = (length_ - std::min<uint64_t>(length_, layout_.headerLength)) / layout_.recordSize;
      if (layout_.ringStart != 0 && layout_.recordCount > capacity) return Records::Broken;
    }

    // Slots are sized by what the block can hold, never by the header.
    const uint64_t fit = length_ / std::max<uint64_t>(perRecord, 1);
    const uint64_t records = std::min<uint64_t>(layout_.recordCount, fit);
    event_.records.reserve(std::min<uint64_t>(records * (valueBytes ? event_.GetMeasureColumnCount() : 0), kMaxReserveSlots));

    const std::string headerSite = SiteFromHeader(siteBytes);
    for (uint32_t r = 0; r < layout_.recordCount; ++r) {
      if (stepsByRecordSize && position + layout_.recordSize > length_) {
        if (!ring || layout_.ringStart == 0) return Records::PastEnd;
        position = layout_.headerLength;
        if (position + layout_.recordSize > length_) return Records::PastEnd;
      }
      if (!in_.seek(static_cast<size_t>(position))) return Records::Broken;
      if (layout_.siteMode && !ReadSnapshot(shortSnapshot, siteBytes, headerSite)) return Records::Broken;
      if (intervalBytes) {
        uint16_t t = 0;
        uint8_t b = 0;
        if (intervalBytes == 2 ? !in_.u16le(t) : !in_.u8(b)) return Records::Broken;
        event_.timeList.push_back(intervalBytes == 2 ? t : b);
      }
      if (!ReadRecordValues()) return Records::Broken;
      position = stepsByRecordSize ? position + layout_.recordSize : in_.pos();
    }
    return Records::Read;
  }

  std::string SiteFromHeader(uint32_t siteBytes) const {
    const size_t off = siteBytes == 8 ? 34 : 38;
    return std::string(reinterpret_cast<const char*>(event_.header.bytes.data() + off), siteBytes);
  }

  bool ReadSnapshot(bool shortForm, uint32_t siteBytes, const std::string& headerSite) {
    RecordInfoSnapshot snap;
    if (layout_.letter == 'L') {
      uint32_t packed;
      if (!in_.bytes(snap.bytes.data(), 8) || !in_.u32le(packed)) return false;
      const EventTime t = UnpackDateTime32(packed);
      std::copy(t.begin(), t.end(), snap.bytes.begin() + 9);
      event_.snapshots.push_back(snap);
      return true;
    }
    if (shortForm)
      std::copy(headerSite.begin(), headerSite.end(), snap.bytes.begin());
    else if (!in_.bytes(snap.bytes.data(), siteBytes))
      return false;
    snap.bytes[8] = 0;  // the ninth byte is a terminator whatever came
    if (!in_.bytes(snap.bytes.data() + 9, 6)) return false;
    if (layout_.letter != 'K') {
      event_.snapshots.push_back(snap);
      return true;
    }
    RecordInfoSnapshotK k;
    std::copy(snap.bytes.begin(), snap.bytes.end(), k.bytes.begin());
    uint32_t humidity;
    uint16_t temperature;
    uint8_t status;
    if (!in_.u32be(humidity) || !in_.u16be(temperature) || !in_.u8(status)) return false;
    for (size_t i = 0; i < 4; ++i) k.bytes[15 + i] = static_cast<uint8_t>(humidity >> (8 * i));
    k.bytes[19] = static_cast<uint8_t>(temperature);
    k.bytes[20] = static_cast<uint8_t>(temperature >> 8);
    k.bytes[21] = status;
    event_.snapshotsK.push_back(k);
    return true;
  }

  bool ReadRecordValues() {
    const bool hl = event_.header.IsHLFamily();
    for (const auto& s : event_.sensors) {
      const bool gpsSensor = hl && IsGpsSensor(s);
      GPS fix;
      const uint32_t dataLen = s.dataLen();
      // Widths of 1 to 4 bytes are kept; any other is stepped over as 0.
      const uint32_t kept = dataLen >= 1 && dataLen <= 4 ? dataLen : 0;
      for (uint32_t c = 0; c < s.measureColumnCount; ++c) {
        const uint8_t* p = in_.view(dataLen).data();
        if (!in_.ok()) return false;
        uint64_t slot = 0;
        for (uint32_t i = 0; i < kept; ++i)
          slot |= uint64_t{p[layout_.bigEndian ? kept - 1 - i : i]} << (8 * i);
        if (!gpsSensor) {
          event_.records.push_back(slot);
          continue;
        }
        const uint32_t low = static_cast<uint32_t>(slot);
        if (c == 0)
          std::memcpy(&fix.latitude, &low, 4);
        else if (c == 1)
          std::memcpy(&fix.longitude, &low, 4);
        else if (c == 2)
          fix.satellites = static_cast<int32_t>(low);
      }
      if (gpsSensor) event_.gps.push_back(fix);
    }
    return true;
  }

  const uint8_t* data_;
  uint32_t length_;
  EventAll& event_;
  ParseHooks* hooks_;
  const SensorContext& ctx_;
  velmora::ByteReader in_;
  Layout layout_;
};

// Steps shared by every entry: reset, header, byte order, marker. 0 when the
// header is in place.
int TakeHeader(const uint8_t* data, uint32_t length, EventAll& event) {
  event.Reset();
  if (!data || length < kEventHeaderSize) return kEventDataError;
  std::copy_n(data, kEventHeaderSize, event.header.bytes.begin());
  ConvertHeaderByteOrder(event.header);
  if (event.header.u8(0) != 0xFD || event.header.u8(1) != 0xFD) {
    event.Reset();
    return kEventDataError;
  }
  return 0;
}

int ParseFamily(char letter, const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks,
                const SensorContext& ctx) {
  if (!event) return kEventDataError;
  if (int rc = TakeHeader(data, length, *event)) return rc;
  const EventHeader& h = event->header;
  if (h.ModelLetter() != letter) return kEventDataError;
  if (letter == 'L' && (h.u8(60) != 1 || !IsSupportedEvent(h))) return kEventDataError;
  if (!IsSupportedEvent(h)) return 0;
  event->FormatStartTime();
  return BlockParser(data, length, *event, hooks, ctx).Run();
}

}  // namespace

bool IsSupportedModelLetter(char letter) {
  switch (letter) {
    case 'C': case 'D': case 'E': case 'F': case 'H': case 'K': return true;
    default: return false;
  }
}

bool IsSupportedEvent(const EventHeader& h) {
  if (h.ModelLetter() == 'L') return h.u8(0) == 0xFD && h.u8(1) == 0xFD && (h.u8(61) == 1 || h.u8(61) == 3);
  return IsSupportedModelLetter(h.ModelLetter());
}

bool IsGpsSensor(const SensorInfo& s) { return s.sensorId() == '#' && s.subId() != 0; }

int ParseEvent(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx) {
  if (!event) return kEventDataError;
  if (int rc = TakeHeader(data, length, *event)) return rc;
  if (!IsSupportedEvent(event->header)) return 0;
  const char letter = event->header.ModelLetter();
  switch (letter) {
    case 'F': case 'H': case 'K': case 'L': return ParseFamily(letter, data, length, event, hooks, ctx);
    default: break;
  }
  event->FormatStartTime();
  return BlockParser(data, length, *event, hooks, ctx).Run();
}

int ParseEventF(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h, const SensorContext& c) {
  return ParseFamily('F', d, n, e, h, c);
}
int ParseEventH(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h, const SensorContext& c) {
  return ParseFamily('H', d, n, e, h, c);
}
int ParseEventK(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h, const SensorContext& c) {
  return ParseFamily('K', d, n, e, h, c);
}
int ParseEventL(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h, const SensorContext& c) {
  return ParseFamily('L', d, n, e, h, c);
}

int ParseEvent(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h) { return ParseEvent(d, n, e, h, {}); }
int ParseEventF(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h) { return ParseEventF(d, n, e, h, {}); }
int ParseEventH(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h) { return ParseEventH(d, n, e, h, {}); }
int ParseEventK(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h) { return ParseEventK(d, n, e, h, {}); }
int ParseEventL(const uint8_t* d, uint32_t n, EventAll* e, ParseHooks* h) { return ParseEventL(d, n, e, h, {}); }

}  // namespace logbook
