/*
 * Programs an LPC2000 chip through its serial boot loader by means of a state machine. Run loads
 * the HEX text with Init, then feeds received bytes to OnReceive and counts time with Tick; both
 * of these drive Step, which judges a reply and sends the next request. The states go from
 * synchronising and identifying the chip to erasing the used sectors, writing them in chunks
 * through RAM, and starting the program. state_, reply_ and the sector and offset position carry
 * the progress between calls. State 255 means failure, with its message in text_, and state 18
 * means done.
 */
#include "flashtool/isp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace flashtool {

// The load takes its address from offset 20, since the program counter reads 8 ahead and 8 + 12 =
// 20. The routine stores 1 there and jumps to address 0. Its 24 bytes must match the length in the
// W command of state 15.
const std::array<uint8_t, 24> kIspStartRoutine = {
    0x0C, 0x00, 0x9F, 0xE5,  // ldr r0, [pc, #12]
    0x01, 0x10, 0xA0, 0xE3,  // mov r1, #1
    0x00, 0x10, 0x80, 0xE5,  // str r1, [r0]
    0x00, 0x00, 0xA0, 0xE3,  // mov r0, #0
    0x10, 0xFF, 0x2F, 0xE1,  // bx r0
    0x40, 0xC0, 0x1F, 0xE0,  // MEMMAP
};

// Each row holds the name, the part id as decimal text, the RAM address for transfers, the chunk
// size, the number of sectors and the sector layout. Count and layout must fit together: 17
// sectors of layout B are 8 x 8k + 2 x 64k + 7 x 8k = 248k. The table is built on first use and
// stays, so pointers into it remain valid.
const std::vector<LpcChipRecord>& LpcChipTable() {
  static const std::vector<LpcChipRecord> t = {
      {"LPC2104 (120k)", "4293984018", 0x40000200, 8192, 15, 'A'},
      {"LPC2105 (120k)", "4293984034", 0x40000200, 8192, 15, 'A'},
      {"LPC2106 (120k)", "4293984050", 0x40000200, 8192, 15, 'A'},
      {"LPC2114 (120k)", "16908050", 0x40000200, 8192, 15, 'A'},
      {"LPC2119 (120k)", "33685266", 0x40000200, 8192, 15, 'A'},
      {"LPC2124 (120k)", "16908051", 0x40000200, 8192, 15, 'A'},
      {"LPC2129 (248k)", "33685267", 0x40000200, 8192, 17, 'B'},
      {"LPC2131 (32k)", "196353", 0x40000200, 4096, 8, 'C'},
      {"LPC2132 (64k)", "196369", 0x40000200, 4096, 9, 'C'},
      {"LPC2134 (128k)", "196370", 0x40000200, 4096, 11, 'C'},
      {"LPC2136 (256k)", "196387", 0x40000200, 4096, 15, 'C'},
      {"LPC2138 (500k)", "196389", 0x40000200, 4096, 27, 'C'},
      {"LPC2141 (32k)", "67305217", 0x40000200, 4096, 8, 'C'},
      {"LPC2142 (64k)", "67305233", 0x40000200, 4096, 9, 'C'},
      {"LPC2144 (128k)", "67305234", 0x40000200, 4096, 11, 'C'},
      {"LPC2146 (256k)", "67305251", 0x40000200, 4096, 15, 'C'},
      {"LPC2148 (500k)", "67305253", 0x40000200, 4096, 27, 'C'},
      {"LPC2194 (248k)", "50462483", 0x40000200, 8192, 17, 'B'},
      {"LPC2212 (248k)", "67239698", 0x40000200, 8192, 17, 'B'},
      {"LPC2214 (248k)", "100794131", 0x40000200, 8192, 17, 'B'},
      {"LPC2292 (248k)", "67239699", 0x40000200, 8192, 17, 'B'},
      {"LPC2294 (248k)", "84016915", 0x40000200, 8192, 17, 'B'},
      {"LPC2103 (32k)", "327441", 0x40000200, 4096, 8, 'C'},
      {"LPC2364 (128k)", "100924162", 0x40000200, 4096, 11, 'C'},
      {"LPC2366 (256k)", "100924195", 0x40000200, 4096, 15, 'C'},
      {"LPC2368 (500k)", "100924197", 0x40000200, 4096, 27, 'C'},
      {"LPC2378 (500k)", "117702437", 0x40000200, 4096, 27, 'C'},
      {"LPC2468 (500k)", "100925237", 0x40000200, 4096, 27, 'C'},
  };
  return t;
}

// Compares the id as text, exactly as the chip sends it, and gives null for an unknown one.
const LpcChipRecord* FindLpcChip(std::string_view partId) {
  for (auto& c : LpcChipTable())
    if (partId == c.partId) return &c;
  return nullptr;
}

// Returns start and size of sector i; the caller keeps i below the chip's sector count. In layout
// B sector 9 starts at 0x20000, and in the default layout sector 22 starts at 0x78000. Every size
// is a multiple of the chunk sizes in the table, so chunks end exactly at a sector end.
LpcSector LpcSectorOf(const LpcChipRecord& chip, int i) {
  switch (chip.layout) {
    case 'A':
      return {uint32_t(i) * 0x2000, 0x2000};
    case 'B':
      if (i < 8) return {uint32_t(i) * 0x2000, 0x2000};
      if (i < 10) return {0x10000u + uint32_t(i - 8) * 0x10000, 0x10000};
      return {0x30000u + uint32_t(i - 10) * 0x2000, 0x2000};
    default:
      if (i < 8) return {uint32_t(i) * 0x1000, 0x1000};
      if (i < 22) return {0x8000u + uint32_t(i - 8) * 0x8000, 0x8000};
      return {0x78000u + uint32_t(i - 22) * 0x1000, 0x1000};
  }
}

// Starts with a character for the length, then turns each three bytes into four characters,
// filling up the last group with zeros. The bytes 0x43 0x61 0x74 become "#0V%T".
std::string UuencodeLine(std::span<const uint8_t> src) {
  // A value of 0 is sent as 0x60 and not as a blank.
  auto ch = [](unsigned v) { return static_cast<char>(v == 0 ? 0x60 : v + 32); };
  std::string out;
  out.push_back(ch(static_cast<unsigned>(src.size())));
  for (size_t i = 0; i < src.size(); i += 3) {
    uint8_t a = src[i], b = i + 1 < src.size() ? src[i + 1] : 0, c = i + 2 < src.size() ? src[i + 2] : 0;
    out.push_back(ch(a >> 2));
    out.push_back(ch(((a & 3) << 4) | (b >> 4)));
    out.push_back(ch(((b & 15) << 2) | (c >> 6)));
    out.push_back(ch(c & 63));
  }
  return out;
}

// port and sink are kept as references and must outlive the loader. used_ runs parallel to image_
// and records which bytes were set, since a set byte may itself be 0xFF.
IspLoader::IspLoader(CSerialPort& port, RoadSink& sink, Sleeper sleep)
    : port_(port), sink_(sink), sleep_(std::move(sleep)), image_(kIspImageSize, 0xFF), used_(kIspImageSize, 0) {}

// Returns the number of data bytes, or -2 for text it refuses. Bytes given twice are counted
// twice; the sum serves the progress display alone.
int IspLoader::LoadHex(std::string_view text) {
  std::fill(image_.begin(), image_.end(), 0xFF);
  std::fill(used_.begin(), used_.end(), 0);
  uint32_t base = 0;
  int data = 0;
  size_t pos = 0;
  auto hex = [](std::string_view s, size_t at, size_t n, uint32_t& v) {
    v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[at + i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    return true;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // The longest record, with 255 data bytes, has 521 characters, so the cut touches no valid
    // record. pos goes by the real line end, so the cut part is not read as a line of its own.
    std::string_view line = text.substr(pos, std::min<size_t>(end - pos, 1023));
    pos = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    uint32_t count, address, type;
    // The shortest record has 11 characters. The count is decoded before the second length test
    // because that test depends on it, and only then may the later digits be indexed.
    if (line[0] != ':' || line.size() < 11 || !hex(line, 1, 2, count) || line.size() < 11 + 2 * count ||
        !hex(line, 3, 4, address) || !hex(line, 7, 2, type))
      return -2;
    uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + address + type);
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t b;
      if (!hex(line, 9 + 2 * i, 2, b)) return -2;
      bytes[i] = static_cast<uint8_t>(b);
      sum = static_cast<uint8_t>(sum + b);
    }
    uint32_t check;
    if (!hex(line, 9 + 2 * count, 2, check)) return -2;
    const bool good = static_cast<uint8_t>(sum + check) == 0;
    if (type == 0) {
      if (uint64_t(base) + address + count > 0x7FFFF) return -2;
      if (!good) return -2;
      if (count) std::memcpy(image_.data() + base + address, bytes.data(), count);
      std::fill_n(used_.begin() + base + address, count, 1);
      data += static_cast<int>(count);
    } else if (type == 1) {
      return data;
    } else if ((type == 2 || type == 4) && count == 2 && good) {
      uint32_t v = uint32_t(bytes[0]) << 8 | bytes[1];
      // The base stays in force for the data records that follow: 0x1000 becomes 0x10000 with type
      // 2 and 0x10000000 with type 4.
      base = type == 2 ? v << 4 : v << 16;
    }
  }
  return data;
}

// Stores at offset 20 the value that brings the first eight words to a sum of 0, which the boot
// loader requires before it starts a program from flash. With the other seven words all 0xFFFFFFFF
// the sum is 0xFFFFFFF9, and 7 is stored. It must follow LoadHex, because it replaces whatever the
// text had there.
void IspLoader::VectorChecksum() {
  auto word = [&](size_t at) {
    return uint32_t(image_[at]) | uint32_t(image_[at + 1]) << 8 | uint32_t(image_[at + 2]) << 16 |
           uint32_t(image_[at + 3]) << 24;
  };
  uint32_t sum = 0;
  for (size_t at : {0, 4, 8, 12, 16, 24, 28}) sum += word(at);
  uint32_t v = ~sum + 1;
  for (int i = 0; i < 4; ++i) {
    image_[20 + i] = static_cast<uint8_t>(v >> (8 * i));
    // Marking the bytes as used gives sector 0 data even when the text has none.
    used_[20 + i] = 1;
  }
}

// Both ends are included, and the part beyond the image counts as empty.
bool IspLoader::HasData(uint32_t first, uint32_t last) const {
  if (first >= kIspImageSize) return false;
  last = std::min<uint32_t>(last, kIspImageSize - 1);
  for (uint32_t a = first; a <= last; ++a)
    if (used_[a]) return true;
  return false;
}

void IspLoader::ReadImage(uint32_t address, uint32_t length, uint8_t* dest) const {
  for (uint32_t i = 0; i < length; ++i) {
    uint64_t a = uint64_t(address) + i;
    // Gaps and addresses past the image read as 0xFF, like erased flash. The 64-bit address keeps
    // a sum near the top from wrapping back into the image.
    dest[i] = a < kIspImageSize && used_[a] ? image_[a] : 0xFF;
  }
}

// Gives 0 to 500. transfer_ is an image address and not a count of bytes sent, so gaps in the
// firmware can carry it past dataBytes_; the percentage is then held at 100. 5000 of 20000 gives
// 25 percent and thus 125.
int IspLoader::Progress() const {
  if (dataBytes_ <= 0) return 0;
  long long p = 100LL * transfer_ / dataBytes_;
  if (p > 100 || p < 0) p = 100;
  return static_cast<int>(5 * p);
}

// Starts one request: old input is dropped so that it cannot pass for the answer, and `text` is
// kept as the echo that OnReceive strips. The allowance counts calls of Tick, and one above 6 is
// taken as 6.
void IspLoader::send(const std::string& text, int allowance, bool echo) {
  port_.PurgeInput();
  std::string t = text.substr(0, 128);
  port_.Write(t.data(), static_cast<int>(t.size()));
  echo_ = echo ? t : std::string();
  echoAt_ = 0;
  reply_.clear();
  listening_ = true;
  wait_ = std::min(allowance, 6);
}

// State 255 ends the loop in Run. Without listening, later bytes are ignored.
void IspLoader::fail(std::string text) {
  state_ = 255;
  text_ = std::move(text);
  listening_ = false;
}

int IspLoader::lines() const {
  int n = 0;
  for (size_t p = reply_.find("\r\n"); p != std::string::npos; p = reply_.find("\r\n", p + 2)) ++n;
  return n;
}

// Resets what an earlier run left behind, then sends the first "?" through Step. The checksum has
// to be in the image before any sector is examined, and state_ must be 1 before Step is called.
bool IspLoader::Init(std::string_view hexText) {
  dataBytes_ = 0;
  transfer_ = 0;
  chip_ = nullptr;
  syncCount_ = 0;
  wrap_ = false;
  failStage_ = IspFailStage::NotSynchronised;
  text_.clear();
  int n = LoadHex(hexText);
  if (n < 0) {
    fail("Please check the firmware package!");
    return false;
  }
  dataBytes_ = n;
  VectorChecksum();
  state_ = 1;
  Step(1);
  return true;
}

// Moves to the next chunk and, at the end of a sector, to the next sector. After the last sector
// it goes on with sector 0 and sets wrap_, by which state 9 recognises the end.
void IspLoader::advanceChunk() {
  offset_ += chip_->chunk;
  if (offset_ >= LpcSectorOf(*chip_, sector_).size) {
    offset_ = 0;
    if (++sector_ >= chip_->sectors) {
      sector_ = 0;
      wrap_ = true;
    }
  }
}

// Sends up to 45 bytes, 15 groups of three, as one line. A chunk of 4096 bytes takes 92 lines, the
// last with a single byte.
void IspLoader::sendDataLine() {
  uint32_t n = std::min<uint32_t>(45, left_);
  uint8_t bytes[45];
  ReadImage(transfer_, n, bytes);
  // The sum covers the raw bytes, before encoding and with the 0xFF of any gaps.
  for (uint32_t i = 0; i < n; ++i) checksum_ += bytes[i];
  send(UuencodeLine(std::span<const uint8_t>(bytes, n)), 5);
  // Sent apart from the text, so the line end is not part of the expected echo. When it comes back
  // it lands in reply_, and that is the "\r\n" that states 10 and 16 wait for.
  port_.Write("\r\n", 2);
  transfer_ += n;
  left_ -= n;
  ++linesSent_;
}

// event 1 sends the request of the current state, 2 judges a reply, 3 reports a time-out and 4
// repeats the "?" of state 1. `continue` runs the new state at once, while `return` waits for more
// input or for Tick.
void IspLoader::Step(int event) {
  char buf[160];
  for (;;) {
    // A copy is taken because send clears reply_.
    const std::string shown = reply_;
    switch (state_) {
      case 1:
        if (event == 1 || event == 4) {
          // No echo is expected, so whatever comes back is judged as the reply.
          send("?\r\n", 2, false);
          return;
        }
        if (event == 3) {
          // The first 15 time-outs each send another "?", and the 16th gives up. Echoed "?"
          // replies count on the same counter, but with a limit of 50.
          if (syncCount_ >= 15) {
            fail("Unable to communicate with the instrument.\r\nThis probably means the instrument is not "
                 "connected or it is not being reset to start bootloader.\r\n");
            return;
          }
          ++syncCount_;
          event = 4;
          continue;
        }
        if (replyIs("?")) {
          if (++syncCount_ > 50) {
            fail("Unable to communicate with the instrument.\r\nThis probably means the instrument is not "
                 "connected or it is not being reset to start bootloader.\r\n");
            return;
          }
          sleep_(30);
          event = 4;
          continue;
        }
        if (replyIs("Synchronized\r\n")) {
          state_ = 2;
          failStage_ = IspFailStage::Synchronised;
          event = 1;
          continue;
        }
        std::snprintf(buf, sizeof buf, "Unexpected response to sync, \"%.100s\".", shown.c_str());
        fail(buf);
        return;
      default:
        break;
    }
    // The states after synchronisation: a request on event 1, the reply
    // judged on event 2 once it holds its lines, the time-out text on 3.
    struct Row {
      int allowance;
      const char* timeout;
    };
    // Indexed by state, so the order must follow the state numbers; states 0, 1 and 14 have no
    // wait of their own here.
    static const Row rows[19] = {{},
                                 {},
                                 {3, "No response to SYNC_2 command."},
                                 {3, "No response to SYNC_3 command."},
                                 {3, "No response to CHIP_ID command."},
                                 {3, "No response to UNLOCK command."},
                                 {5, "No response to BLANK_CHECK_SECTOR command."},
                                 {8, "No response to ERASE_PREPARE command."},
                                 {25, "No response to ERASE_SECTOR command."},
                                 {4, "No response to DOWNLOAD_CODE command."},
                                 {5, "No response to XMIT_DATA command."},
                                 {3, "No response to XMIT_CKSUM command."},
                                 {5, "No response to WRITE_PREPARE command."},
                                 {5, "No response to WRITE_SECTOR command."},
                                 {0, ""},
                                 {4, "No response to BOOT_SOFT command."},
                                 {5, "No response to BOOT_XMIT_DATA command."},
                                 {3, "No response to BOOT_XMIT_CKSUM command."},
                                 {4, ""}};
    // Guards the index into rows.
    if (state_ < 2 || state_ > 18) {
      std::snprintf(buf, sizeof buf, "unknown state %d.\r\n", state_);
      fail(buf);
      return;
    }
    const Row& row = rows[state_];
    if (event == 3) {
      fail(row.timeout);
      return;
    }
    const uint32_t ram = chip_ ? chip_->ramAddress : 0x40000200;
    if (event == 1) {
      switch (state_) {
        case 2: send("Synchronized\r\n", row.allowance); return;
        case 3: send("11059\r\n", row.allowance); return;
        case 4: send("J\r\n", row.allowance); return;
        case 5: send("U 23130\r\n", row.allowance); return;
        case 6: {
          // Sectors without data are neither erased nor written, so what they hold on the device
          // stays.
          while (sector_ < chip_->sectors) {
            LpcSector s = LpcSectorOf(*chip_, sector_);
            if (HasData(s.start, s.start + s.size - 1)) break;
            ++sector_;
          }
          if (sector_ >= chip_->sectors) {
            state_ = 9;
            // Writing begins with sector 1 and leaves sector 0 with the vectors for last. If the
            // transfer breaks off before that, the chip has no valid vector sum and its boot
            // loader keeps control after a reset.
            sector_ = 1;
            offset_ = 0;
            wrap_ = false;
            continue;
          }
          // The vector checksum always gives sector 0 data; it is erased
          // without asking.
          if (sector_ == 0) {
            state_ = 7;
            continue;
          }
          std::snprintf(buf, sizeof buf, "I %d %d\r\n", sector_, sector_);
          send(buf, row.allowance);
          return;
        }
        case 7:
        case 12:
          std::snprintf(buf, sizeof buf, "P %d %d\r\n", sector_, sector_);
          send(buf, row.allowance);
          return;
        case 8:
          failStage_ = IspFailStage::Erasing;
          std::snprintf(buf, sizeof buf, "E %d %d\r\n", sector_, sector_);
          send(buf, row.allowance);
          return;
        case 9: {
          // Being back at sector 1 after the wrap means sector 0 is finished too. With 15 sectors
          // the order is 1 to 14, then 0.
          if (sector_ == 1 && wrap_) {
            state_ = 14;
            sector_ = 0;
            failStage_ = IspFailStage::Written;
            continue;
          }
          if (sector_ >= chip_->sectors) {
            sector_ = 0;
            wrap_ = true;
            continue;
          }
          LpcSector s = LpcSectorOf(*chip_, sector_);
          // A chunk without any data is passed over; its sector was erased or left alone as a
          // whole.
          if (!HasData(s.start + offset_, s.start + offset_ + chip_->chunk - 1)) {
            advanceChunk();
            continue;
          }
          std::snprintf(buf, sizeof buf, "W %u %u\r\n", ram, chip_->chunk);
          send(buf, row.allowance);
          return;
        }
        case 10:
        case 16:
          sendDataLine();
          return;
        case 11:
        case 17:
          std::snprintf(buf, sizeof buf, "%u\r\n", checksum_);
          send(buf, row.allowance);
          return;
        // Copies the chunk from RAM to flash. The boot loader locks the sector again after each
        // erase or copy, so state 12 has to prepare it before every chunk.
        case 13: {
          LpcSector s = LpcSectorOf(*chip_, sector_);
          std::snprintf(buf, sizeof buf, "C %u %u %u\r\n", s.start + offset_, ram, chip_->chunk);
          send(buf, row.allowance);
          return;
        }
        case 14:
          state_ = 15;
          continue;
        case 15:
          std::snprintf(buf, sizeof buf, "W %u 24\r\n", ram);
          send(buf, row.allowance);
          return;
        case 18:
          // The program runs from here on; nothing answers for it.
          std::snprintf(buf, sizeof buf, "G %u A\r\n", ram);
          send(buf, row.allowance);
          listening_ = false;
          wait_ = 0;
          return;
      }
      return;
    }
    // event 2: judge the reply once it holds its lines.
    auto need = [&](int n) { return lines() >= n; };
    auto bad = [&](const char* fmt) {
      std::snprintf(buf, sizeof buf, fmt, shown.c_str());
      fail(buf);
    };
    switch (state_) {
      case 2:
        if (!need(1)) return;
        if (!replyIs("OK\r\n")) return bad("Unable to complete baud sync, %.100s.");
        state_ = 3;
        break;
      case 3:
        if (!need(1)) return;
        if (!replyIs("OK\r\n")) return bad("wrong response to crystal: %.100s.");
        state_ = 4;
        break;
      case 4: {
        if (!need(2)) return;
        // The reply holds a result line and the id line: "0\r\n196369\r\n" leaves "196369", which
        // is found as the LPC2132.
        if (reply_.rfind("0\r\n", 0) != 0) return bad("wrong response to ID: %.100s.");
        std::string id = reply_.substr(3);
        id = id.substr(0, id.find("\r\n"));
        chip_ = FindLpcChip(id);
        if (!chip_) {
          std::snprintf(buf, sizeof buf, "Unknown MCU: \"%.60s\".\r\n\r\nThis utility does not support!\r\n",
                        id.c_str());
          fail(buf);
          return;
        }
        state_ = 5;
        break;
      }
      case 5:
        if (!need(1)) return;
        if (!replyIs("0\r\n")) return bad("wrong response unlock: %.100s.");
        state_ = 6;
        sector_ = 0;
        break;
      case 6:
        // 0 means the sector is blank already, so it needs no erase. Any other result brings two
        // more lines, which must all arrive before the next request goes out.
        if (replyIs("0\r\n")) {
          ++sector_;
          break;
        }
        if (!need(3)) return;
        state_ = 7;
        break;
      case 7:
      case 12:
        if (!need(1)) return;
        if (!replyIs("0\r\n")) return bad("Unable to prep for write.");
        // The same prepare command serves the erase and the copy, and the state tells which one
        // follows.
        state_ = state_ == 7 ? 8 : 13;
        break;
      case 8:
        if (!need(1)) return;
        if (!replyIs("0\r\n")) return bad("Unable to erase flash.");
        ++sector_;
        state_ = 6;
        break;
      case 9:
      case 15:
        if (!need(1)) return;
        if (!replyIs("0\r\n")) return bad("can't xmit to ram.");
        if (state_ == 9) {
          transfer_ = LpcSectorOf(*chip_, sector_).start + offset_;
          left_ = chip_->chunk;
          state_ = 10;
        } else {
          // sendDataLine reads from the image, so the routine is put over its first 24 bytes.
          // Flash has been written by then, but the image no longer holds the firmware; a new run
          // has to load it again through Init.
          std::memcpy(image_.data(), kIspStartRoutine.data(), kIspStartRoutine.size());
          std::fill_n(used_.begin(), kIspStartRoutine.size(), 1);
          transfer_ = 0;
          left_ = static_cast<uint32_t>(kIspStartRoutine.size());
          state_ = 16;
        }
        linesSent_ = 0;
        checksum_ = 0;
        break;
      case 10:
      case 16:
        if (!need(1)) return;
        if (!replyIs("\r\n")) return bad("data xmit did not echo.");
        // A checksum is due after 20 lines, which is 900 bytes, and after the last line of the
        // chunk.
        if (linesSent_ >= 20 || left_ == 0) state_ = state_ == 10 ? 11 : 17;
        break;
      case 11:
      case 17:
        if (!need(1)) return;
        if (!replyIs("OK\r\n")) return bad("bad checksum.");
        linesSent_ = 0;
        checksum_ = 0;
        // The sum covers just the lines since the previous check, so it restarts at 0 before more
        // lines follow. With nothing left, a chunk goes on to be written and the routine to be
        // started.
        if (left_ > 0)
          state_ = state_ == 11 ? 10 : 16;
        else
          state_ = state_ == 11 ? 12 : 18;
        break;
      case 13:
        if (!need(1)) return;
        if (!replyIs("0\r\n")) return bad("Unable to write sector.");
        advanceChunk();
        state_ = 9;
        break;
      default:
        return;
    }
    // The new state sends its request within the same call.
    event = 1;
  }
}

void IspLoader::OnReceive(const uint8_t* bytes, size_t count) {
  if (!listening_) return;
  // The boot loader's echo of "?" with its line end is cut down to "?" for Step. Listening stops
  // until Step sends the next request.
  if (state_ == 1 && count == 3 && bytes[0] == '?') {
    reply_ = "?";
    listening_ = false;
    Step(2);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    // Bytes are matched against the echo first, and only what follows it goes into reply_. After
    // "J\r\n" was sent, the first three bytes back are dropped this way.
    if (echoAt_ < echo_.size()) {
      if (bytes[i] != static_cast<uint8_t>(echo_[echoAt_])) {
        // Not our command coming back: no reply can be trusted until the
        // next request.
        listening_ = false;
        return;
      }
      ++echoAt_;
      continue;
    }
    // Too long a reply stops listening; the wait goes on, so Tick ends the request as a time-out.
    if (reply_.size() >= kIspReplyCap) {
      listening_ = false;
      return;
    }
    reply_.push_back(static_cast<char>(bytes[i]));
  }
  // A reply is judged only when it ends in a line end, so one split over several reads is put
  // together first.
  if (reply_.size() >= 2 && reply_.compare(reply_.size() - 2, 2, "\r\n") == 0) Step(2);
}

void IspLoader::Tick() {
  if (wait_ <= 0) return;
  if (--wait_ == 0) {
    // Cleared before Step, because Step may send a new "?" and listen again.
    listening_ = false;
    Step(3);
  }
}

// Each pass is one tick, whether bytes arrived or not, so the length of a wait depends on how long
// Read takes. Progress runs from 400 to 900.
bool IspLoader::Run(std::string_view hexText) {
  if (!Init(hexText)) return false;
  std::vector<uint8_t> buf(4095);
  while (state_ != 255 && state_ != 18) {
    int n = port_.Read(buf.data(), 4095, false, true);
    if (n > 0) {
      OnReceive(buf.data(), static_cast<size_t>(n));
      sink_.SetProgress(400 + Progress());
    }
    Tick();
  }
  // State 18 is reached once the start routine has been accepted, and G has been sent by then;
  // success does not tell whether the program really runs.
  return state_ == 18;
}

}  // namespace flashtool
