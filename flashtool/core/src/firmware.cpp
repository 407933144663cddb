/*
 * Turns an INI description and Intel HEX text into a flash image, then moves that image to the
 * device through a serial boot loader. LoadIni has to come first, because it builds the sessions,
 * the sectors and the 0xFF-filled image that the address lookups of the later steps rely on.
 * ParseHex copies data into the image and marks the sectors it touches. Before anything is erased,
 * areas to be kept are read from the device into the image, so that the sector writes put them
 * back. Erasing and writing then share the flags held in m_sectors.
 */
#include "flashtool/firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flashtool/road_sink.h"
#include "platform/ini_file.h"

namespace flashtool {

// An id given as a small number, in the third byte or in the top byte comes out as the same value:
// 5 is shifted to 0x00050000 and returned as 5, and 0x12000000 gives 0x12. When both upper bytes
// are set, or neither is, bits 4 to 7 and bit 15 are cleared, so 0x12348FFF becomes 0x12340F0F.
uint32_t NormaliseInstrumentId(uint32_t v) {
  if (v <= 255) v <<= 16;
  const uint32_t b2 = (v >> 16) & 0xFF, b3 = v >> 24;
  if (b2 == 0 && b3 != 0) return b3;
  if (b3 == 0 && b2 != 0) return b2;
  return v & 0xFFFF7F0Fu;
}

// Package 0 keeps the bare name, while package 2 turns "base" into "base_2".
std::string CFirmware::EntryName(std::string_view base) const {
  if (m_packageIndex == 0) return std::string(base);
  return std::string(base) + "_" + std::to_string(m_packageIndex);
}

namespace {

// Empty pieces are dropped, so "a,,b" split on "," gives a and b. Blanks around a piece stay in it
// and are left to the callers.
std::vector<std::string> splitOn(std::string_view text, std::string_view seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (seps.find(c) != std::string_view::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

uint32_t u32(const velmora::IniFile& ini, const std::string& section, const char* key) {
  return static_cast<uint32_t>(ini.getInt(section, key, 0));
}

bool fail(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

// Members are cleared and refilled as parsing goes on, so a false return can leave the object half
// loaded. The limits on counts and sizes are checked before the storage they govern is allocated.
bool CFirmware::LoadIni(const velmora::IniFile& ini, std::string* reason) {
  m_sessions.clear();
  m_sectors.clear();
  m_image.clear();
  int n = ini.getInt("ROM", "SessionNum", 0);
  if (n < 0 || n > kMaxSessions) return fail(reason, "too many sessions");
  uint64_t imageSize = 0;
  uint32_t sectorIndex = 0;
  for (int d = 1; d <= n; ++d) {
    const std::string sec = "Sector Session " + std::to_string(d);
    uint32_t start = u32(ini, sec, "Start"), end = u32(ini, sec, "End"), page = u32(ini, sec, "PageSize");
    if (end < start) return fail(reason, "session ends before it starts");
    // A session without a page size has no sectors to erase or write.
    if (page == 0) return fail(reason, "page size 0");
    // End is the last address of the session, hence the + 1. In 64 bits a range of 0 to 0xFFFFFFFF
    // does not wrap to a size of 0.
    uint64_t size = uint64_t(end) - start + 1;
    if (imageSize + size > kMaxImageSize) return fail(reason, "image too large");
    // Whole pages alone become sectors: 0x2800 bytes with a page of 0x1000 give 2. The remainder
    // takes room in the image, but ImageOffset does not find it.
    uint64_t count = size / page;
    // Sessions lie back to back in the image whatever gaps their addresses have. After a first
    // session of 0 to 0xFFF, one that starts at 0x8000 gets image offset 0x1000.
    SessionRecord s{static_cast<uint32_t>(imageSize), start, sectorIndex, page, static_cast<uint32_t>(count)};
    for (uint32_t i = 0; i < count; ++i) m_sectors.push_back({start + i * page, page, false, false, false});
    sectorIndex += static_cast<uint32_t>(count);
    imageSize += size;
    m_sessions.push_back(s);
  }
  // Bytes that no later step fills stay 0xFF, the value SendBootFrame treats as needing no write.
  m_image.assign(static_cast<size_t>(imageSize), 0xFF);

  m_instrumentIds.clear();
  for (auto& piece : splitOn(ini.getString("Target", "InstrID", " ").substr(0, 1023), ",")) {
    unsigned v = 0;
    int d = 0;
    // "0x20" matches the first pattern and sets v to 32. "17" fails on the literal prefix, leaves
    // v at 0 and lands in d, which the next line takes over. Ids that are equal after normalising
    // share one map entry.
    if (std::sscanf(piece.c_str(), " 0x%x", &v) == 1 || std::sscanf(piece.c_str(), "%d", &d) == 1) {
      if (v == 0) v = static_cast<unsigned>(d);
      uint32_t id = NormaliseInstrumentId(v);
      m_instrumentIds[id] = id;
    }
  }
  m_compatibleVersions.clear();
  for (auto& piece : splitOn(ini.getString("Target", "CompatibleFwVer", " "), ",")) {
    FwVersion v{};
    std::string p = piece;
    size_t first = p.find_first_not_of(' ');
    // The fallback text of a single blank arrives here as one blank piece and is skipped. A piece
    // that does not parse is dropped without failing the load.
    if (first == std::string::npos) continue;
    if (ParseFirmwareVersion(std::string_view(p).substr(first), v)) m_compatibleVersions[v] = 1;
  }
  m_dxbVersion = ini.getInt("Target", "DXB_Ver", 19);
  m_blVersion = ini.getString("Target", "BlVer", "").substr(0, 18);

  m_infoAreas.clear();
  int infoNum = ini.getInt("INFO", "InfoNum", 0);
  if (infoNum < 0 || infoNum > kMaxAreas) return fail(reason, "too many INFO areas");
  // With a count of 0 the single area is described in the INFO section itself. Otherwise the
  // sections are numbered from 1, and section d fills index d - 1.
  if (infoNum == 0) {
    m_infoAreas.push_back({u32(ini, "INFO", "Start"), u32(ini, "INFO", "End")});
  } else {
    m_infoAreas.resize(static_cast<size_t>(infoNum));
    for (int d = infoNum; d >= 1; --d) {
      const std::string sec = "INFO " + std::to_string(d);
      m_infoAreas[static_cast<size_t>(d - 1)] = {u32(ini, sec, "Start"), u32(ini, sec, "End")};
    }
  }
  for (auto& a : m_infoAreas)
    if (a.end < a.start) return fail(reason, "INFO area ends before it starts");

  for (auto& s : m_sectors) s.earlyWrite = false;
  m_sbeAreas.clear();
  int sbe = ini.getInt("Save Before Erase", "SBE Area", 0);
  if (sbe < 0 || sbe > kMaxAreas) return fail(reason, "too many save-before-erase areas");
  m_bHasSbe = sbe >= 1;
  m_sbeAreas.resize(static_cast<size_t>(sbe));
  for (int d = sbe; d >= 1; --d) {
    const std::string sec = "SBE Area " + std::to_string(d);
    SbeArea& a = m_sbeAreas[static_cast<size_t>(d - 1)];
    a.start = u32(ini, sec, "Start");
    a.end = u32(ini, sec, "End");
    a.priority = ini.getInt(sec, "Priority", 0);
    // The saved bytes go back into the image; an area it does not hold
    // whole would be written outside it.
    int64_t s = ImageOffset(a.start), e = ImageOffset(a.end);
    if (a.end < a.start || s < 0 || e < 0 || e - s != int64_t(a.end) - a.start)
      return fail(reason, "save-before-erase area outside the image");
    // Priority 1 has the touched sectors rewritten right after their own erase instead of after
    // all erases. With 0x1000-byte sectors, an area of 0x1F00 to 0x20FF marks the sectors at
    // 0x1000 and 0x2000.
    if (a.priority == 1) MarkSectorsForEarlyWrite(a.start, a.end - a.start + 1);
  }
  return true;
}

// Gives -1 for an address outside the whole sectors of every session; callers must test for it
// before indexing the image. Where sessions overlap, the first match wins. The sums are 64-bit so
// that a session reaching the top of the address space keeps an end above its start.
int64_t CFirmware::ImageOffset(uint32_t address) const {
  for (auto& s : m_sessions) {
    uint64_t size = uint64_t(s.sectorSize) * s.sectorCount;
    if (address >= s.start && uint64_t(address) < uint64_t(s.start) + size)
      return int64_t(s.imageOffset) + (address - s.start);
  }
  return -1;
}

namespace {

template <typename F>
void forTouched(std::vector<SectorRecord>& sectors, uint32_t address, uint32_t length, F mark) {
  // For length 0 at address 0, `last` would wrap to the largest 64-bit value and every sector
  // would be marked.
  if (length == 0) return;
  uint64_t first = address, last = uint64_t(address) + length - 1;
  for (auto& s : sectors) {
    uint64_t a = s.address, b = uint64_t(s.address) + s.size - 1;
    // Both ranges are inclusive, and they overlap when each starts no later than the other ends.
    // Two bytes at 0x1FFF touch the 0x1000-byte sectors at 0x1000 and 0x2000.
    if (a <= last && b >= first) mark(s);
  }
}

}  // namespace

// One byte is enough to mark its whole sector. writeSector later goes through that sector in full,
// so its other bytes end up as the image holds them, not as they were on the device.
void CFirmware::MarkSectorsForErase(uint32_t address, uint32_t length) {
  forTouched(m_sectors, address, length, [](SectorRecord& s) { s.erase = true; });
}

void CFirmware::MarkSectorsForEarlyWrite(uint32_t address, uint32_t length) {
  forTouched(m_sectors, address, length, [](SectorRecord& s) { s.earlyWrite = true; });
}

namespace {

struct HexCursor {
  std::string_view text;
  size_t pos = 0;
  // Text in front of the next colon is skipped, which covers line ends between records.
  bool seekRecordStart() {
    size_t c = text.find(':', pos);
    if (c == std::string_view::npos) {
      pos = text.size();
      return false;
    }
    pos = c + 1;
    return true;
  }
  // When the text is too short or a digit is bad, neither pos nor b changes.
  bool byte(uint8_t& b) {
    if (pos + 2 > text.size()) return false;
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int h = nib(text[pos]), l = nib(text[pos + 1]);
    if (h < 0 || l < 0) return false;
    b = static_cast<uint8_t>(h << 4 | l);
    pos += 2;
    return true;
  }
};

}  // namespace

// Returns 0 on success and 8 for any failure. m_nHexRecords stays 0 unless the whole text passes,
// but image bytes and erase marks from records ahead of a bad one remain.
int CFirmware::ParseHex(std::string_view text) {
  HexCursor cur{text};
  m_nHexRecords = 0;
  int records = 0;
  uint32_t base = 0;
  if (!cur.seekRecordStart()) return 8;
  for (;;) {
    uint8_t count, ah, al, type;
    if (!cur.byte(count) || !cur.byte(ah) || !cur.byte(al) || !cur.byte(type)) return 8;
    if (type > 5) return 8;
    uint8_t sum = static_cast<uint8_t>(count + ah + al + type);
    std::vector<uint8_t> data(count);
    for (auto& b : data) {
      if (!cur.byte(b)) return 8;
      sum = static_cast<uint8_t>(sum + b);
    }
    uint8_t check;
    if (!cur.byte(check)) return 8;
    // The bytes of a record and its check byte add up to 0 modulo 256. In :0300300002337A1E the
    // first seven bytes give 0xE2, and 0xE2 + 0x1E = 0x100.
    if (static_cast<uint8_t>(sum + check) != 0) return 8;
    const uint32_t offset = uint32_t(ah) << 8 | al;
    if (type == 0) {
      const uint32_t address = offset + base;
      if (count) {
        // Every byte must land inside the image, and contiguously so.
        int64_t first = ImageOffset(address), last = ImageOffset(address + count - 1u);
        // Comparing the distance catches sessions listed out of address order. If 0x1000 to 0x1FFF
        // comes first and 0 to 0xFFF second, 16 bytes at 0xFF8 start at image offset 0x1FF8 but
        // end at 7, and one memcpy could not place them.
        if (first < 0 || last < 0 || last - first != count - 1 || uint64_t(address) + count - 1 > 0xFFFFFFFFull)
          return 8;
        std::memcpy(m_image.data() + first, data.data(), count);
        MarkSectorsForErase(address, count);
      }
      ++records;
    } else if (type == 2 || type == 4) {
      if (count != 2) return 8;
      uint32_t value = uint32_t(data[0]) << 8 | data[1];
      // The base applies to all data records up to the next base record. A type 2 value of 0x1000
      // gives 0x10000; a type 4 value of 0x0800 gives 0x08000000.
      base = type == 2 ? value << 4 : value << 16;
    } else if (type == 1) {
      break;
    }
    // The text may stop without an end record. It is still refused below if it held no data record
    // at all.
    if (!cur.seekRecordStart()) break;
  }
  m_nHexRecords = records;
  return records > 0 ? 0 : 8;
}

// The length is passed apart from the data because a read request names a length yet carries no
// data. Address and length go out high byte first.
std::vector<uint8_t> BuildBootFrame(uint8_t command, uint32_t address, std::span<const uint8_t> data,
                                    uint16_t length) {
  std::vector<uint8_t> f{command, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                         uint8_t(address), uint8_t(length >> 8), uint8_t(length)};
  f.insert(f.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
  // The last byte brings the whole frame to 0 modulo 256: if the others add up to 0x51, it is
  // 0xAF.
  f.push_back(static_cast<uint8_t>(-sum));
  return f;
}

// Expects 0x06 and then five zero-terminated texts. On false, the first entries of texts may
// already have been replaced.
bool ParseBootLoaderInfo(std::span<const uint8_t> answer, std::array<std::string, 5>& texts) {
  if (answer.empty() || answer[0] != 0x06) return false;
  size_t at = 1;
  for (auto& t : texts) {
    auto begin = answer.begin() + static_cast<long>(at);
    auto end = std::find(begin, answer.end(), 0);
    if (end == answer.end()) return false;
    t.assign(begin, end);
    // Only the stored text is cut. The position moves on from the terminator, so a long text does
    // not shift the next one.
    if (t.size() > 63) t.resize(63);
    at = static_cast<size_t>(end - answer.begin()) + 1;
  }
  return true;
}

// How long `bytes` take on the line at the baud rate (ten bits a byte),
// rounded up.
int AckWaitMs(int waitMs, int baud, size_t lineBytes) {
  // Without a usable rate the wait stays as it is, which also avoids a division by zero. A
  // 264-byte frame adds 275 ms at 9600 baud and 23 ms at 115200.
  if (baud <= 0) return waitMs;
  return waitMs + static_cast<int>((uint64_t(lineBytes) * 10 * 1000 + uint64_t(baud) - 1) / uint64_t(baud));
}

// Gathers an answer that arrives in several parts. The result is the number of bytes placed in
// buffer, which is below count when a read brings nothing or fails, so callers compare it with
// what they asked for.
int ReadExact(CSerialPort& port, uint8_t* buffer, int count) {
  std::vector<uint8_t> got;
  for (int reads = 0; reads < count && static_cast<int>(got.size()) < count; ++reads) {
    uint8_t chunk[256];
    unsigned ask = static_cast<unsigned>(std::min<size_t>(size_t(count) - got.size(), sizeof chunk));
    int n = port.Read(chunk, ask, true, false);
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  int n = std::min<int>(count, static_cast<int>(got.size()));
  if (n > 0) std::memcpy(buffer, got.data(), static_cast<size_t>(n));
  return n;
}

bool CFirmware::SendBootFrame(uint8_t command, uint32_t address, int kind, std::span<const uint8_t> data,
                              CSerialPort& port) {
  // A page of nothing but 0xFF counts as written without any traffic. That holds only for a sector
  // that has been erased before, which is why erasing must come first.
  if (command == kBootWrite && kind == kKindWrite &&
      std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; }))
    return true;
  auto frame = kind == kKindWrite ? BuildBootFrame(command, address, data, static_cast<uint16_t>(data.size()))
                                  : BuildBootFrame(command, address, {}, 0);
  // A byte the boot loader sent after its last acknowledgement (a stray
  // second byte behind a one-byte erase answer) must not be taken for the
  // answer to this frame.
  port.PurgeInput();
  if (port.Write(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size())) return false;
  // An erase is acknowledged with one byte: asking for two would wait out
  // the erase time-out after every sector.
  uint8_t reply[2] = {0, 0};
  const int want = kind == kKindErase ? 1 : 2;
  // The write returns once the frame is in the driver's queue, but the boot
  // loader's answer time starts only when the last byte has crossed the
  // line: a large page at a low rate would otherwise spend the whole
  // time-out on the wire and fail however quickly the answer came.
  const int timeout = port.ReadTimeout();
  port.SetReadTimeout(AckWaitMs(timeout, port.Baud(), frame.size()));
  int n = ReadExact(port, reply, want);
  // The old time-out is put back before the reply is judged, so a failed frame does not leave the
  // longer one on the port.
  port.SetReadTimeout(timeout);
  if (n < 1 || reply[0] != 0x06) return false;
  // Run and write need the second byte 0xE0 as well. For the other kinds the leading 0x06 is
  // enough.
  if (kind == kKindRun || kind == kKindWrite) return n == 2 && reply[1] == 0xE0;
  return true;
}

// Reads start to end, both included, in pieces of at most m_mtu bytes: 512 bytes with an m_mtu of
// 200 arrive as 200, 200 and 112. Each piece gets three tries, and the result is 0 or 1.
int CFirmware::readArea(Transfer t, uint32_t start, uint32_t end, std::vector<uint8_t>& out) {
  out.assign(size_t(end) - start + 1, 0);
  // A piece size of 0 would never advance `off`, so the loop could not end.
  const uint32_t mtu = static_cast<uint32_t>(std::max(1, m_mtu));
  for (size_t off = 0; off < out.size();) {
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(mtu, out.size() - off));
    auto frame = BuildBootFrame(kBootRead, start + static_cast<uint32_t>(off), {}, static_cast<uint16_t>(piece));
    std::vector<uint8_t> reply(piece + 1);
    bool ok = false;
    for (int tryNo = 0; tryNo < 3 && !ok; ++tryNo) {
      if (tryNo) t.sleep(50);
      t.port.PurgeInput();
      if (t.port.Write(frame.data(), static_cast<int>(frame.size())) != static_cast<int>(frame.size())) continue;
      // The request and the whole answer cross the line within the time-out.
      const int timeout = t.port.ReadTimeout();
      t.port.SetReadTimeout(AckWaitMs(timeout, t.port.Baud(), frame.size() + reply.size()));
      ok = ReadExact(t.port, reply.data(), static_cast<int>(piece + 1)) == static_cast<int>(piece + 1);
      t.port.SetReadTimeout(timeout);
    }
    if (!ok) return 1;
    // The answer has one byte in front of the data, hence piece + 1 bytes read and the copy from
    // index 1.
    std::memcpy(out.data() + off, reply.data() + 1, piece);
    off += piece;
  }
  return 0;
}

// Has to run after ParseHex, which could otherwise overwrite the saved bytes in the image, and
// before EraseSectors, which destroys them on the device. Failure is 7.
int CFirmware::SaveSbeAreas(Transfer t) {
  for (auto& a : m_sbeAreas) {
    if (readArea(t, a.start, a.end, a.saved) != 0) {
      if (t.details) t.sink.Log("Failed!\r\n");
      return 7;
    }
    int64_t at = ImageOffset(a.start);
    if (at < 0 || size_t(at) + a.saved.size() > m_image.size()) return 7;
    std::memcpy(m_image.data() + at, a.saved.data(), a.saved.size());
  }
  return 0;
}

// Replaces the INFO ranges of the image with what the device holds now, so this also belongs
// between ParseHex and the erase. Failure is 9.
int CFirmware::HandleInfoAreas(Transfer t) {
  for (auto& a : m_infoAreas) {
    int64_t s = ImageOffset(a.start), e = ImageOffset(a.end);
    if (s < 0 || e < 0 || e - s != int64_t(a.end) - a.start) {
      if (t.details) t.sink.Log("Failed!\r\n");
      return 9;
    }
    std::vector<uint8_t> bytes;
    if (readArea(t, a.start, a.end, bytes) != 0) {
      if (t.details) t.sink.Log("Failed!\r\n");
      return 9;
    }
    std::memcpy(m_image.data() + s, bytes.data(), bytes.size());
  }
  for (auto& sbe : m_sbeAreas)
    for (auto& info : m_infoAreas) {
      // Where both kinds of area overlap, the bytes saved by SaveSbeAreas win. For 0x100 to 0x1FF
      // against 0x180 to 0x27F, the 0x80 bytes from 0x180 on are copied from index 0x80 of
      // `saved`.
      if (sbe.end < info.start || info.end < sbe.start || sbe.saved.empty()) continue;
      uint32_t from = std::max(sbe.start, info.start), to = std::min(sbe.end, info.end);
      int64_t at = ImageOffset(from);
      if (at < 0) continue;
      std::memcpy(m_image.data() + at, sbe.saved.data() + (from - sbe.start), size_t(to) - from + 1);
    }
  return 0;
}

// Sends one sector from the image, with three tries for each piece. c is the number of sectors
// finished so far and step the progress share of one; n = 0 keeps the progress display still, as
// the early writes need.
bool CFirmware::writeSector(Transfer t, const SectorRecord& s, int c, int n, int step) {
  const uint32_t mtu = static_cast<uint32_t>(std::max(1, m_mtu));
  int64_t base = ImageOffset(s.address);
  if (base < 0) return false;
  for (uint32_t off = 0; off < s.size;) {
    uint32_t piece = std::min(mtu, s.size - off);
    std::span<const uint8_t> page(m_image.data() + base + off, piece);
    bool ok = false;
    for (int tryNo = 0; tryNo < 3 && !ok; ++tryNo) {
      if (tryNo) t.sleep(50);
      ok = SendBootFrame(kBootWrite, s.address + off, kKindWrite, page, t.port);
    }
    if (!ok) return false;
    if (n > 0) {
      // `left` still includes the piece just sent. Halfway through the third sector (c = 2) with a
      // step of 58, the display shows 400 + 116 + 29 = 545.
      double left = double(s.size - off) / s.size;
      t.sink.SetProgress(400 + c * step + static_cast<int>((1.0 - left) * step));
    }
    off += piece;
  }
  return true;
}

// Erases the marked sectors and returns 11 for a failed erase or 12 for a failed early write. The
// loop sets a time-out only around early writes, so the first erase uses the one already on the
// port.
int CFirmware::EraseSectors(Transfer t, int extraMs) {
  int n = 0;
  for (auto& s : m_sectors) n += s.erase ? 1 : 0;
  int c = 0;
  for (auto& s : m_sectors) {
    if (!s.erase) continue;
    // Set before the first command goes out, so an erase that breaks off is remembered.
    // WriteSectors clears it once everything is written.
    m_flashIncomplete = true;
    bool ok = false;
    for (int tryNo = 0; tryNo < 3 && !ok; ++tryNo) {
      if (tryNo) t.sleep(50);
      ok = SendBootFrame(kBootErase, s.address, kKindErase, {}, t.port);
    }
    if (!ok) {
      if (t.details) t.sink.Log("Failed!\r\n");
      return 11;
    }
    ++c;
    // n counts the same marked sectors, so it is not 0 here. Sector 3 of 8 shows 200 + 75 = 275.
    t.sink.SetProgress(200 + 200 * c / n);
    // Writing at once keeps the time in which this sector is blank on the device short. The write
    // needs its own time-out, and the erase one is restored for the next sector.
    if (s.earlyWrite) {
      t.port.SetReadTimeout(extraMs + m_writeAckTimeout);
      bool wrote = writeSector(t, s, 0, 0, 0);
      t.port.SetReadTimeout(extraMs + m_eraseAckTimeout);
      if (!wrote) {
        if (t.details) t.sink.Log("Failed!\r\n");
        return 12;
      }
      // Keeps WriteSectors from sending this sector a second time.
      s.done = true;
    }
  }
  return 0;
}

int CFirmware::WriteSectors(Transfer t) {
  if (t.details) t.sink.Log("Try to upgrade firmware...");
  int n = 0;
  for (auto& s : m_sectors) n += s.erase && !s.done ? 1 : 0;
  // Every marked sector may have been written during the erase already.
  const int step = n > 0 ? 580 / n : 0;
  int c = 0;
  for (auto& s : m_sectors) {
    if (!s.erase || s.done) continue;
    if (!writeSector(t, s, c, n, step)) {
      if (t.details) t.sink.Log("Failed!\r\n");
      return 12;
    }
    s.done = true;
    ++c;
    t.sink.SetProgress(400 + c * step);
  }
  m_flashIncomplete = false;
  if (t.details) t.sink.Log("Succeeded!\r\n");
  t.sink.SetProgress(980);
  return 0;
}

}  // namespace flashtool
