/*
 * Simulates an instrument that answers as an application, a boot loader or an ISP target, all
 * sharing one flash image. feed() takes the lock and hands the bytes to the handler of the current
 * mode; the boot loader, ISP and text handlers collect partial requests in in_, so a request may
 * arrive in pieces. A jump request leaves the application, the flash is then erased and written,
 * and startProgram() goes back to the application or into a boot loader found in the flash. The
 * faults fields bend single answers on the way.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "flashsim/flashsim.h"
#include "nodrel/nodrel.h"

namespace flashsim {

namespace {

const char kLoaderMark[] = "QELLOADER";
const char kVersionMark[] = "FWVER=";

bool contains(const Bytes& b, std::string_view what) {
  return std::search(b.begin(), b.end(), what.begin(), what.end()) != b.end();
}

}  // namespace

// The 17 sectors, numbered 0 to 16, run without gaps from 0 to 0x3E000. The ISP commands index
// flash_ by this table, so flashSize must be at least 0x3E000 for an instrument used in ISP mode.
std::vector<IspSector> Lpc2214Sectors() {
  std::vector<IspSector> s;
  for (uint32_t i = 0; i < 8; ++i) s.push_back({i * 0x2000, 0x2000});
  s.push_back({0x10000, 0x10000});
  s.push_back({0x20000, 0x10000});
  for (uint32_t i = 0; i < 7; ++i) s.push_back({0x30000 + i * 0x2000, 0x2000});
  return s;
}

// Only this constructor copies the identity from the config into the node; the other one leaves a
// node it is given as it stands. cfg_ is read here because the delegated constructor has already
// filled it.
Instrument::Instrument(Config config) : Instrument(config, std::make_shared<velsim::Node>()) {
  node_->id = cfg_.id;
  node_->version = cfg_.dxbVersion;
  node_->firmware = cfg_.firmware;
  node_->address1 = cfg_.address1;
  node_->address2 = cfg_.address2;
}

// The handlers registered here capture this, so the node must not run them after the Instrument is
// gone. They run inside feed(), which already holds the lock.
Instrument::Instrument(Config config, std::shared_ptr<velsim::Node> app)
    : cfg_(std::move(config)), node_(std::move(app)), flash_(cfg_.flashSize, 0xFF), ram_(0x10000, 0) {
  node_->registerCommand(0x2289, [this](velsim::Node&, const velsim::Request&) {
    // The switch happens once the acknowledgement is out.
    mode_ = cfg_.hasBootLoader ? Mode::BootLoader : Mode::Isp;
    // The ISP target has to see a new "?" before it takes commands.
    synced_ = false;
    return velsim::Reply::ok();
  });
  node_->registerCommand(0x2021, [this](velsim::Node& n, const velsim::Request&) {
    if (faults.silentIdentity) return velsim::Reply::silent();
    // Most significant byte first: 0x05030000 goes out as 05 03 00 00.
    return velsim::Reply::ok({uint8_t(n.id >> 24), uint8_t(n.id >> 16), uint8_t(n.id >> 8), uint8_t(n.id)});
  });
  node_->registerCommand(0x2023, [this](velsim::Node& n, const velsim::Request&) {
    if (faults.silentIdentity) return velsim::Reply::silent();
    return velsim::Reply::ok(Bytes(n.firmware.begin(), n.firmware.end()));
  });
}

uint32_t Instrument::listenBaud() const {
  std::lock_guard lock(mutex_);
  switch (mode_) {
    case Mode::App: return cfg_.appBaud;
    case Mode::BootLoader: return cfg_.blBaud;
    default: return 0;  // the ISP target finds the rate from "?"
  }
}

Instrument::Mode Instrument::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

void Instrument::setMode(Mode m) {
  std::lock_guard lock(mutex_);
  mode_ = m;
  in_.clear();
  synced_ = false;
}

Bytes Instrument::flash() const {
  std::lock_guard lock(mutex_);
  return flash_;
}

void Instrument::setFlash(const Bytes& f) {
  std::lock_guard lock(mutex_);
  flash_ = f;
  // A short image is padded with 0xFF, which counts as erased, and a long one is cut. The record
  // of refused pages and erases stays as it was, so B4 still judges by the earlier writes.
  flash_.resize(cfg_.flashSize, 0xFF);
}

std::string Instrument::firmware() const {
  std::lock_guard lock(mutex_);
  return node_->firmware;
}

std::vector<std::string> Instrument::ispCommands() const {
  std::lock_guard lock(mutex_);
  return ispLog_;
}

// The lock is held for the whole call, including a simulated slow erase, so mode(), flash() and
// the other locking accessors wait until the answer is complete.
Bytes Instrument::feed(const uint8_t* data, size_t size, uint32_t) {
  std::lock_guard lock(mutex_);
  switch (mode_) {
    case Mode::App:
      if (cfg_.protocol == 1) return text(data, size);
      return node_->feed(data, size);
    case Mode::BootLoader:
      return bootLoader(data, size);
    default:
      return isp(data, size);
  }
}

// Requests are four bytes, "[$", a letter and "]". On a mismatch one byte is dropped and the match
// tried again, so noise in front of a request is skipped; up to three bytes wait for the next
// feed. An unknown letter is consumed without an answer.
Bytes Instrument::text(const uint8_t* data, size_t size) {
  in_.insert(in_.end(), data, data + size);
  Bytes out;
  while (in_.size() >= 4) {
    if (in_[0] != '[' || in_[1] != '$' || in_[3] != ']') {
      in_.erase(in_.begin());
      continue;
    }
    const char what = static_cast<char>(in_[2]);
    in_.erase(in_.begin(), in_.begin() + 4);
    std::string reply;
    if (what == 'L') {
      if (faults.silentIdentity) continue;
      std::string v = node_->firmware;
      // Pads to at least nine characters, so "V1.23A" is sent with three spaces behind it; a
      // longer version is not cut.
      v.resize(std::max<size_t>(v.size(), 9), ' ');
      reply = "[0M" + v + "]";
    } else if (what == '*') {
      if (faults.silentIdentity) continue;
      uint32_t id = cfg_.id;
      // One byte stands for the id: 0x05030000 shifted by 16 is 0x0503, and the cast keeps 0x03.
      uint8_t b = static_cast<uint8_t>(id > 255 ? (id >> 16 ? id >> 16 : id >> 24) : id);
      reply = std::string("[0+") + static_cast<char>(b) + "]";
    } else if (what == 'V') {
      reply = "[0V]";
      mode_ = cfg_.hasBootLoader ? Mode::BootLoader : Mode::Isp;
      // Whatever follows the jump request is dropped, so that text bytes are not read later as
      // boot-loader or ISP input.
      in_.clear();
      out.insert(out.end(), reply.begin(), reply.end());
      return out;
    }
    out.insert(out.end(), reply.begin(), reply.end());
  }
  return out;
}

// Takes at most 16 characters behind the first mark, ending early at a zero byte, at erased flash
// or at the end of the image. Without a mark the result is empty, and startProgram() then keeps
// the old firmware version.
std::string Instrument::versionInFlash() const {
  auto it = std::search(flash_.begin(), flash_.end(), kVersionMark, kVersionMark + std::strlen(kVersionMark));
  if (it == flash_.end()) return {};
  it += static_cast<long>(std::strlen(kVersionMark));
  std::string v;
  while (it != flash_.end() && *it && *it != 0xFF && v.size() < 16) v.push_back(static_cast<char>(*it++));
  return v;
}

void Instrument::startProgram(bool fromIsp) {
  ++runs_;
  in_.clear();
  synced_ = false;
  // Only the ISP route looks for the loader mark. Finding it also sets hasBootLoader, so later
  // jumps from the application enter the boot loader instead of the ISP target; appStarted_ is
  // left alone because no application ran.
  if (fromIsp && contains(flash_, kLoaderMark)) {
    cfg_.hasBootLoader = true;
    mode_ = Mode::BootLoader;
    return;
  }
  appStarted_ = true;
  mode_ = Mode::App;
  std::string v = versionInFlash();
  if (!v.empty()) node_->firmware = v;
}

// A frame is the command, four address bytes, two length bytes, the data (B0 only) and a checksum
// byte that makes the sum of the frame zero modulo 256. B3 with zero address and length needs
// 0x4D, as 0xB3 + 0x4D = 0x100. Bytes that cannot start a frame are skipped, and an incomplete
// frame stays in in_ for the next feed.
Bytes Instrument::bootLoader(const uint8_t* data, size_t size) {
  in_.insert(in_.end(), data, data + size);
  Bytes out;
  for (;;) {
    if (in_.empty()) break;
    const uint8_t cmd = in_[0];
    if (cmd < 0xB0 || cmd > 0xB4) {
      in_.erase(in_.begin());
      continue;
    }
    if (in_.size() < 7) break;
    const uint32_t address = uint32_t(in_[1]) << 24 | uint32_t(in_[2]) << 16 | uint32_t(in_[3]) << 8 | in_[4];
    const uint16_t length = static_cast<uint16_t>(in_[5] << 8 | in_[6]);
    const size_t total = 8 + (cmd == 0xB0 ? length : 0);
    // A page write this long is taken for a false start, and dropping one byte resumes the search
    // instead of waiting for data that may never come. Reads have no such limit.
    if (cmd == 0xB0 && length > 1024) {
      in_.erase(in_.begin());
      continue;
    }
    if (in_.size() < total) break;
    uint8_t sum = 0;
    for (size_t i = 0; i < total; ++i) sum = static_cast<uint8_t>(sum + in_[i]);
    Bytes frame(in_.begin(), in_.begin() + static_cast<long>(total));
    // The frame is consumed before it is judged, so a silent or failed one is not parsed again.
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(total));
    if (faults.silentBootLoader) continue;
    if (sum != 0) {
      out.push_back(0x15);
      continue;
    }
    // One feed may carry several frames; spoil() must touch only the answer that starts here.
    const size_t before = out.size();
    // The answer as the boot loader gives it, then spoiled as a test asked.
    const auto spoil = [&] {
      if (out.size() == before) return;
      if (auto f = faults.firstByte.find(cmd); f != faults.firstByte.end()) out[before] = f->second;
      if (auto f = faults.secondByte.find(cmd); f != faults.secondByte.end() && out.size() > before + 1)
        out[before + 1] = f->second;
      if (auto d = faults.answerDelta.find(cmd); d != faults.answerDelta.end()) {
        // The cut stops at the start of this answer: -5 on the two bytes 06 E0 removes both and
        // leaves earlier answers whole.
        if (d->second < 0) out.resize(out.size() - std::min(out.size() - before, static_cast<size_t>(-d->second)));
        else out.insert(out.end(), static_cast<size_t>(d->second), 0);
      }
    };
    switch (cmd) {
      case 0xB0: {
        // Refused writes count too, which is why nakFrame refuses only once: with nakFrame = 2 the
        // third write fails and its repeat is number 3. Frames with a bad checksum never get here.
        const int k = writeCount_++;
        bool ok = uint64_t(address) + length <= flash_.size() && k != faults.nakFrame &&
                  !(faults.nakFrom >= 0 && k >= faults.nakFrom);
        if (ok)
          for (size_t i = 0; i < length; ++i)
            if (flash_[address + i] != 0xFF) ok = false;  // only onto erased flash
        if (!ok) {
          // Only a later accepted write at the same address clears this entry; an erase does not.
          // Until then B4 is refused.
          refusedPages_.insert(address);
          out.push_back(0x15);
          break;
        }
        std::memcpy(flash_.data() + address, frame.data() + 7, length);
        refusedPages_.erase(address);
        erasedSinceWrite_ = false;
        ++pageWrites_;
        out.push_back(0x06);
        out.push_back(0xE0);
        break;
      }
      case 0xB1: {
        out.push_back(0x06);
        // Addresses past the end read as 0xFF, so the answer has the full length asked for.
        for (uint32_t i = 0; i < length; ++i)
          out.push_back(uint64_t(address) + i < flash_.size() ? flash_[address + i] : 0xFF);
        break;
      }
      case 0xB2: {
        if (address % cfg_.sectorSize || address >= flash_.size()) {
          out.push_back(0x15);
          break;
        }
        if (faults.eraseDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(faults.eraseDelayMs));
        std::fill_n(flash_.begin() + address, cfg_.sectorSize, 0xFF);
        // Blocks B4 until the next accepted page write.
        erasedSinceWrite_ = true;
        ++erases_;
        out.push_back(0x06);
        if (faults.eraseAckTail) out.push_back(0xE0);
        break;
      }
      case 0xB3: {
        out.push_back(0x06);
        for (const std::string& t : {std::string("QELLoader"), cfg_.blVersion, cfg_.platform, std::string("SIMULATED"),
                                     std::string("")}) {
          out.insert(out.end(), t.begin(), t.end());
          out.push_back(0);
        }
        break;
      }
      case 0xB4: {
        // Only a complete image runs.
        if (faults.refuseRun || !refusedPages_.empty() || erasedSinceWrite_) {
          out.push_back(0x15);
          break;
        }
        out.push_back(0x06);
        out.push_back(0xE0);
        // This case returns without reaching the common spoil() below, so it has to call it here.
        // The return is needed because the mode has changed and startProgram() has emptied in_.
        spoil();
        startProgram(false);
        return out;
      }
    }
    spoil();
  }
  return out;
}

// Until a "?" arrives, everything else is ignored. After that, input is cut into lines at '\n';
// each is echoed with its line end, then handed to ispCommand() without it.
Bytes Instrument::isp(const uint8_t* data, size_t size) {
  Bytes out;
  if (!synced_) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] != '?') continue;
      if (faults.silentSync) return out;
      // The target stays unsynchronized here, so each new "?" gets the same echo.
      if (faults.echoQuestion) {
        std::string e = "?\r\n";
        return Bytes(e.begin(), e.end());
      }
      synced_ = true;
      in_.clear();
      // Synchronizing starts a fresh session: the unlock and the prepared sectors of an earlier
      // one no longer count.
      unlocked_ = false;
      prepared_.clear();
      writeLeft_ = 0;
      std::string r = "Synchronized\r\n";
      // What follows the '?' in the same burst ("\r\n") means nothing yet.
      return Bytes(r.begin(), r.end());
    }
    return out;
  }
  in_.insert(in_.end(), data, data + size);
  for (;;) {
    auto nl = std::find(in_.begin(), in_.end(), '\n');
    if (nl == in_.end()) break;
    std::string line(in_.begin(), nl + 1);
    in_.erase(in_.begin(), nl + 1);
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    // The line end after the auto-baud "?" is not a command.
    if (body.empty() && writeLeft_ == 0 && lineCount_ == 0) continue;
    // Every byte comes back before the answer.
    std::string echo = line;
    if (faults.echoMismatch && !echo.empty()) echo[0] = static_cast<char>(echo[0] == 'X' ? 'Y' : 'X');
    out.insert(out.end(), echo.begin(), echo.end());
    Bytes r = ispCommand(body);
    out.insert(out.end(), r.begin(), r.end());
    // A successful G has left ISP mode, and startProgram() has emptied in_.
    if (mode_ != Mode::Isp) break;
  }
  return out;
}

// While a W transfer is open, lines are data or checksums; otherwise they are commands. Commands
// and checksums go into ispLog_, data lines do not.
Bytes Instrument::ispCommand(const std::string& line) {
  auto answer = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // Data lines of a write to RAM, then their checksum.
  if (writeLeft_ > 0 || lineCount_ > 0) {
    // A checksum is due after 20 data lines or once all announced bytes are in. With 45 bytes a
    // line, W for 512 bytes takes 11 full lines and one of 17, and the thirteenth line is the
    // checksum.
    if (lineCount_ == 20 || writeLeft_ == 0) {
      ispLog_.push_back("checksum " + line);
      // The checksum is the decimal sum of the decoded bytes since the last checksum.
      const bool good = std::to_string(lineSum_) == line && !faults.resendChecksum;
      lineCount_ = 0;
      lineSum_ = 0;
      return answer(good ? "OK\r\n" : "RESEND\r\n");
    }
    if (line.empty()) return {};
    // Uuencoding: each character carries six bits above 32, and the mask makes both the space and
    // the backquote zero. "#0V%T" has length 3 and the values 16, 54, 5, 52, which give the bytes
    // 67, 97, 116, or "Cat".
    auto dec = [](char c) { return static_cast<uint8_t>((c - 32) & 63); };
    size_t n = dec(line[0]);
    Bytes bytes;
    for (size_t i = 1; i + 3 < line.size() + 0 && bytes.size() < n; i += 4) {
      uint8_t a = dec(line[i]), b = dec(line[i + 1]), c = dec(line[i + 2]), d = dec(line[i + 3]);
      bytes.push_back(static_cast<uint8_t>(a << 2 | b >> 4));
      bytes.push_back(static_cast<uint8_t>(b << 4 | c >> 2));
      bytes.push_back(static_cast<uint8_t>(c << 6 | d));
    }
    // Groups always yield three bytes, so a line of 17 decodes to 18 and the padding byte is cut.
    bytes.resize(std::min(bytes.size(), n));
    for (uint8_t b : bytes) {
      // The subtraction is unsigned, so an address below ramBase_ wraps to a large value and fails
      // the test as well.
      if (writeAddr_ - ramBase_ < ram_.size()) ram_[writeAddr_ - ramBase_] = b;
      ++writeAddr_;
      lineSum_ += b;
    }
    writeLeft_ -= std::min<uint32_t>(writeLeft_, static_cast<uint32_t>(bytes.size()));
    ++lineCount_;
    return {};
  }
  ispLog_.push_back(line);
  const auto sectors = Lpc2214Sectors();
  unsigned a = 0, b = 0, c = 0;
  char cmd = line.empty() ? 0 : line[0];
  if (line == "Synchronized") return answer("OK\r\n");
  if (line == "11059") return answer("OK\r\n");
  if (line == "J") return answer("0\r\n" + (faults.unknownPartId ? std::string("12345") : cfg_.partId) + "\r\n");
  if (line == "U 23130") {
    unlocked_ = true;
    return answer("0\r\n");
  }
  auto sectorRange = [&](unsigned s, unsigned e) { return s <= e && e < sectors.size(); };
  switch (cmd) {
    case 'I': {
      if (std::sscanf(line.c_str(), "I %u %u", &a, &b) != 2 || !sectorRange(a, b)) return answer("7\r\n");
      // Stops at the first byte that is not erased and reports its flash address and its value in
      // decimal.
      for (unsigned s = a; s <= b; ++s)
        for (uint32_t i = 0; i < sectors[s].size; ++i)
          if (flash_[sectors[s].start + i] != 0xFF) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "8\r\n%u\r\n%u\r\n", sectors[s].start + i, flash_[sectors[s].start + i]);
            return answer(buf);
          }
      return answer("0\r\n");
    }
    case 'P': {
      if (!unlocked_) return answer("25\r\n");
      if (std::sscanf(line.c_str(), "P %u %u", &a, &b) != 2 || !sectorRange(a, b)) return answer("7\r\n");
      // Sectors add up over several P commands until a successful E or C clears them all, so an
      // erase followed by a copy needs a second P.
      for (unsigned s = a; s <= b; ++s) prepared_.insert(static_cast<int>(s));
      return answer("0\r\n");
    }
    case 'E': {
      if (!unlocked_) return answer("25\r\n");
      if (std::sscanf(line.c_str(), "E %u %u", &a, &b) != 2 || !sectorRange(a, b)) return answer("7\r\n");
      for (unsigned s = a; s <= b; ++s)
        if (!prepared_.count(static_cast<int>(s))) return answer("9\r\n");
      if (faults.eraseDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(faults.eraseDelayMs));
      for (unsigned s = a; s <= b; ++s) std::fill_n(flash_.begin() + sectors[s].start, sectors[s].size, 0xFF);
      prepared_.clear();
      return answer("0\r\n");
    }
    case 'W': {
      if (!unlocked_) return answer("25\r\n");
      // Start and length are decimal. "W 1073742336 512" is 0x40000200, offset 512 into ram_; the
      // length must be a multiple of 4.
      if (std::sscanf(line.c_str(), "W %u %u", &a, &b) != 2 || a < ramBase_ || a - ramBase_ + b > ram_.size() ||
          b % 4)
        return answer("14\r\n");
      writeAddr_ = a;
      writeLeft_ = b;
      lineCount_ = 0;
      lineSum_ = 0;
      return answer("0\r\n");
    }
    case 'C': {
      if (!unlocked_) return answer("25\r\n");
      // a is the flash target, b the RAM source and c the byte count. All checks come before the
      // copy, so a refused command leaves the flash unchanged.
      if (std::sscanf(line.c_str(), "C %u %u %u", &a, &b, &c) != 3 || b < ramBase_ || b - ramBase_ + c > ram_.size() ||
          uint64_t(a) + c > flash_.size())
        return answer("14\r\n");
      for (unsigned s = 0; s < sectors.size(); ++s) {
        // True for each sector the copy overlaps: 512 bytes at 0x1F00 end at 0x2100, so sectors 0
        // and 1 must both be prepared.
        bool touched = a < sectors[s].start + sectors[s].size && a + c > sectors[s].start;
        if (touched && !prepared_.count(static_cast<int>(s))) return answer("9\r\n");
      }
      // Flash takes a copy only where it is erased.
      for (uint32_t i = 0; i < c; ++i)
        if (flash_[a + i] != 0xFF) return answer("9\r\n");
      std::memcpy(flash_.data() + a, ram_.data() + (b - ramBase_), c);
      prepared_.clear();
      return answer("0\r\n");
    }
    case 'G': {
      if (!unlocked_) return answer("25\r\n");
      // The first eight little-endian words must add up to zero modulo 2^32. Erased flash gives
      // 0xFFFFFFF8 and is refused with 19. The arguments of G are not read.
      uint32_t sum = 0;
      for (int i = 0; i < 8; ++i) {
        uint32_t w = uint32_t(flash_[i * 4]) | uint32_t(flash_[i * 4 + 1]) << 8 | uint32_t(flash_[i * 4 + 2]) << 16 |
                     uint32_t(flash_[i * 4 + 3]) << 24;
        sum += w;
      }
      // The start routine maps user flash; only valid user code runs.
      if (sum != 0) return answer("19\r\n");
      Bytes r = answer("0\r\n");
      startProgram(true);
      return r;
    }
    default:
      return answer("1\r\n");
  }
}

}  // namespace flashsim
