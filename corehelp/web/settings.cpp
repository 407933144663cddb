// corehelp's web settings file: "key=value" lines, values with '\\', '\n'
// and '\r' escaped. The file may hold secrets, so it is only ever written
// with mode 0600, through a temporary file renamed over the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "corehelp/vel2register.h"
#include "corehelp/web_settings.h"
#include "platform/byte_io.h"
#include "platform/folders.h"

namespace velmora::web {
namespace {

constexpr const char* kFileName = "web.conf";
// The file holds a handful of short keys; anything larger is not ours.
constexpr size_t kMaxFileSize = 64 * 1024;
constexpr const char* kDefaultServicePassword = "mintoq.harbvelx";
constexpr const char* kDefaultUpdateEndpoint = "http://update.velmora.example/soap/soap.service.php";

// One lock guards the file for the whole process, and the function-local static builds it on first
// use, thread-safely. It is not recursive: load and save expect the caller to hold it, so get, set
// or readLimits must never be called with it held.
std::mutex& fileLock() {
  static std::mutex m;
  return m;
}

std::filesystem::path settingsPath() { return commonDataFolder() / kFileName; }

// Undoes escape: a backslash followed by n or r gives the control character, and a backslash
// before any other character gives that character. A lone backslash at the very end is kept as it
// stands.
std::string unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The backslash itself must be doubled, or a value holding a backslash followed by the letter n
// would come back from unescape as a newline. Keys are not escaped, so they must not contain '='
// or a line break, nor start with '#'.
std::string escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Reads the file afresh on each call, so no cached copy can go stale. A file that cannot be opened
// gives an empty map, which lets callers fall back to their defaults.
std::map<std::string, std::string> load() {
  std::map<std::string, std::string> values;
  int fd = ::open(settingsPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return values;
  std::vector<uint8_t> bytes;
  struct stat st {};
  // The checks use the open descriptor, so they describe the very file being read. Anything but a
  // regular file of at most 65536 bytes leaves the buffer empty.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= kMaxFileSize) {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    // Cuts the buffer to what arrived, so that the zero bytes resize put there are never parsed as
    // text.
    bytes.resize(got);
  }
  ::close(fd);
  ByteReader r(bytes.data(), bytes.size());
  while (!r.atEnd()) {
    size_t len = 0;
    while (len < r.remaining() && r.data()[r.pos() + len] != '\n') ++len;
    auto line = r.view(len);
    // The last line may lack its newline, so there is something to skip only before the end.
    if (!r.atEnd()) r.skip(1);
    std::string_view text(reinterpret_cast<const char*>(line.data()), line.size());
    // A carriage return inside a value is stored escaped, so a raw one at the end belongs to the
    // line ending.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty() || text[0] == '#') continue;
    // Only the first '=' separates, so "a=b=c" gives key a and value "b=c". A key that occurs
    // twice keeps its last value.
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(text.substr(0, eq))] = unescape(text.substr(eq + 1));
  }
  return values;
}

bool save(const std::map<std::string, std::string>& values) {
  auto folder = ensureCommonDataFolder();
  if (!folder) return false;
  std::string text = "# corehelp web settings; this file holds secrets and stays private to its owner\n";
  for (const auto& [k, v] : values) text += k + "=" + escape(v) + "\n";
  // The temporary file lies in the same folder because rename can replace a file in one step only
  // within one file system.
  std::filesystem::path tmp = *folder / (std::string(kFileName) + ".XXXXXX");
  // mkstemp writes the chosen name over the X characters, so it needs a writable string; the later
  // rename and unlink use that result.
  std::string tmpName = tmp.string();
  int fd = ::mkstemp(tmpName.data());  // mkstemp creates the file with mode 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write has stored nothing and is tried again; a partial one moves done forward
    // and the loop writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the real name on an
  // incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // close stands on the left of && so that the descriptor is released even after an earlier
  // failure.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpName.c_str(), (*folder / kFileName).c_str()) == 0;
  if (!ok) ::unlink(tmpName.c_str());
  return ok;
}

std::string get(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::mutex> g(fileLock());
  auto values = load();
  auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// The lock is held from load to save, so two threads changing different keys cannot lose each
// other's change. Keys not named in changes keep their values.
bool set(const std::map<std::string, std::string>& changes) {
  std::lock_guard<std::mutex> g(fileLock());
  auto values = load();
  for (const auto& [k, v] : changes) values[k] = v;
  return save(values);
}

}  // namespace

std::string fleetServicePassword() { return get("fleet.service_password", kDefaultServicePassword); }

bool setFleetServicePassword(const std::string& password) { return set({{"fleet.service_password", password}}); }

std::string defaultUpdateEndpoint() { return get("update.endpoint", kDefaultUpdateEndpoint); }

namespace {

// The largest answers are the fleet service's lists (datalog events,
// calibration results of a fleet), some hundred KiB in a large fleet; the
// update service's answers are a few KiB. The caps leave ample room.
constexpr ServiceLimits kUpdateLimits{2u << 20, 60};
constexpr ServiceLimits kFleetLimits{16u << 20, 120};

// Each limit falls back by itself. A key that is missing, zero, out of range or not wholly a
// number counts as unset: deadline_seconds of "90" gives 90, while "90s" stops at the s and gives
// the fallback.
ServiceLimits readLimits(const std::string& service, const ServiceLimits& fallback) {
  std::lock_guard<std::mutex> g(fileLock());
  auto values = load();
  ServiceLimits out = fallback;
  auto number = [&](const std::string& key) -> unsigned long long {
    auto it = values.find(service + "." + key);
    if (it == values.end()) return 0;
    // strtoull reports overflow through errno and never clears it, so an old error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(it->second.c_str(), &end, 10);
    return errno || end == it->second.c_str() || *end ? 0 : v;
  };
  if (auto v = number("max_reply_bytes")) out.maxReplyBytes = v;
  // Values above 86400, one day, are ignored rather than cut down; the bound also keeps the cast
  // to int in range.
  if (auto v = number("deadline_seconds"); v && v <= 24 * 3600) out.deadlineSeconds = int(v);
  return out;
}

// Both keys go through one set call, so they are replaced together. Writing 0 brings back the
// default, because readLimits takes 0 as unset.
bool writeLimits(const std::string& service, const ServiceLimits& limits) {
  return set({{service + ".max_reply_bytes", std::to_string(limits.maxReplyBytes)},
              {service + ".deadline_seconds", std::to_string(limits.deadlineSeconds)}});
}

}  // namespace

ServiceLimits updateServiceLimits() { return readLimits("update", kUpdateLimits); }
bool setUpdateServiceLimits(const ServiceLimits& limits) { return writeLimits("update", limits); }
ServiceLimits fleetServiceLimits() { return readLimits("fleet", kFleetLimits); }
bool setFleetServiceLimits(const ServiceLimits& limits) { return writeLimits("fleet", limits); }

bool setSystemProxyOptions(const ProxyOptions& options) {
  return set({{"proxy.flags", std::to_string(options.flags)}, {"proxy.server", options.server}});
}

// Empty only when neither key is stored; if just one is there, the other member keeps the default
// of ProxyOptions.
std::optional<ProxyOptions> systemProxyOptions() {
  std::lock_guard<std::mutex> g(fileLock());
  auto values = load();
  auto f = values.find("proxy.flags");
  auto s = values.find("proxy.server");
  if (f == values.end() && s == values.end()) return std::nullopt;
  ProxyOptions o;
  if (f != values.end()) o.flags = static_cast<uint32_t>(std::strtoul(f->second.c_str(), nullptr, 10));
  if (s != values.end()) o.server = s->second;
  return o;
}

}  // namespace velmora::web
