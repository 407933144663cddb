#include "linkhelp/dump_log.h"

#include <cstring>
#include <ctime>

#ifdef LINKHELP_HAVE_NODREL
#include "nodrel/nodrel.h"
#endif

#include "platform/atomic_file.h"
#include "platform/text.h"

namespace linkhelp {

namespace {
struct LocalParts {
  int year, month, day, hour, minute, second, millis;
};

LocalParts localParts(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  long long secs = ms / 1000;
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) { millis += 1000; --secs; }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis};
}
// Commands whose payload carries a secret, by their request codes (a reply
// is the code + 0x100).
constexpr uint16_t kSecretCommands[] = {
#include "dump_secrets.inc"
};

bool IsSecretFrame(int direction, uint16_t code) {
  for (uint16_t c : kSecretCommands)
    if (code == (direction == CDumpLog::Read ? c + 0x100 : c)) return true;
  return false;
}

constexpr size_t kHeadSize = 18;
constexpr uint16_t kMaxPayload = 2028;

// A frame head as the packet format has it: the sync pair, a length the
// format allows and, with the packet library, the head's own check.
bool IntactHead(const uint8_t* h, uint16_t& code, uint16_t& length) {
  code = static_cast<uint16_t>(h[4] | h[5] << 8);
  length = static_cast<uint16_t>(h[14] | h[15] << 8);
  if (h[0] != 0xA5 || h[1] != 0x5A || code == 0 || length > kMaxPayload) return false;
#ifdef LINKHELP_HAVE_NODREL
  return nodrel_crc16(h, 16) == static_cast<uint16_t>(h[16] | h[17] << 8);
#else
  // Without the library's check a look-alike head hides a little too much,
  // never too little.
  return true;
#endif
}

}  // namespace

std::span<const uint16_t> CDumpLog::SecretCommands() { return kSecretCommands; }

CDumpLog::CDumpLog(Clock clock) : clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

CDumpLog::~CDumpLog() { Close(); }

bool CDumpLog::Open(const std::u16string& path) { return Open(velmora::utf16ToUtf8(path)); }

bool CDumpLog::Open(const std::string& utf8Path) {
  std::lock_guard lock(mutex_);
  if (file_) return true;
  if (utf8Path.empty()) return false;
  // Binary append: line ends are written as CR LF by us, not by the C library.
  // Private: the dump holds every byte of the link.
  file_ = velmora::openPrivateFile(utf8Path, "ab");
  return file_ != nullptr;
}

void CDumpLog::Close() {
  std::lock_guard lock(mutex_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool CDumpLog::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void CDumpLog::stamp(std::string& line) const {
  LocalParts p = localParts(clock_());
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d.%03d]", p.hour, p.minute, p.second, p.millis);
  line += buf;
}

// Called under the lock. One write per line keeps lines of different threads
// apart; the flush lets the host collect the file while the link is open.
void CDumpLog::emit(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

void CDumpLog::WriteBytes(int direction, const uint8_t* bytes, long count) {
  if (count <= 0 || !bytes) return;
  std::lock_guard lock(mutex_);
  // The file is looked at under the lock: a Close on another thread must not
  // pull it away between the test and the write.
  if (!file_) return;
  static const char hex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(20 + static_cast<size_t>(count) * 3);
  stamp(line);
  if (direction == Written) line += " >> ";
  else if (direction == Read) line += " << ";
  FrameWatch* watch = direction == Written ? &watch_[0] : direction == Read ? &watch_[1] : nullptr;
  for (long i = 0; i < count; ++i) {
    if (watch) {
      dumpByte(*watch, direction, bytes[i], line);
      continue;
    }
    line.push_back(hex[bytes[i] >> 4]);
    line.push_back(hex[bytes[i] & 0x0F]);
    line.push_back(' ');
  }
  line += "\r\n";
  emit(line);
}

void CDumpLog::dumpByte(FrameWatch& w, int direction, uint8_t byte, std::string& line) {
  static const char hex[] = "0123456789ABCDEF";
  if (w.hide > 0) {
    --w.hide;
    line += "** ";
    return;
  }
  line.push_back(hex[byte >> 4]);
  line.push_back(hex[byte & 0x0F]);
  line.push_back(' ');
  // Gather a frame head; a byte that cannot continue one may start one.
  if (w.have == 1 && byte != 0x5A) w.have = 0;
  if (w.have == 0 && byte != 0xA5) return;
  w.head[w.have++] = byte;
  if (w.have < static_cast<int>(kHeadSize)) return;
  uint16_t code = 0, length = 0;
  if (IntactHead(w.head, code, length)) {
    w.have = 0;
    if (IsSecretFrame(direction, code)) w.hide = length + 2u;
    return;
  }
  // Not a head: the next sync pair inside it may begin the real one.
  int from = 1;
  while (from < static_cast<int>(kHeadSize) &&
         !(w.head[from] == 0xA5 && (from + 1 == static_cast<int>(kHeadSize) || w.head[from + 1] == 0x5A)))
    ++from;
  w.have = static_cast<int>(kHeadSize) - from;
  std::memmove(w.head, w.head + from, static_cast<size_t>(w.have));
}

void CDumpLog::WriteText(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  std::string line;
  line.reserve(20 + text.size());
  stamp(line);
  line += text;
  line += "\r\n";
  emit(line);
}

bool CDumpLog::Recreate(const std::string& utf8Path) {
  std::lock_guard lock(mutex_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::FILE* f = velmora::openPrivateFile(utf8Path, "wb");
  if (!f) return false;
  LocalParts p = localParts(clock_());
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d\r\n", p.year, p.month, p.day);
  bool ok = std::fwrite(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace linkhelp
