/*
 * Works out where per-user data, the running executable and temporary files live on a Linux
 * system, and turns arbitrary text into names fit for a single path component. Functions that only
 * compute a path leave the disk untouched, while the ensure and make functions create what they
 * return and report failure as nullopt. Data paths nest: the common folder is the base a caller
 * passes on to get the maker folder and, below it, the suite folder.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#include <system_error>

namespace fs = std::filesystem;

namespace velmora {

// Unset and set-but-empty variables both come back empty, so callers need one test before falling
// through to the next source.
static std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

fs::path commonDataFolder() {
  if (auto d = envOr("VELMORA_DATA_DIR"); !d.empty()) return fs::path(d);
  if (auto x = envOr("XDG_DATA_HOME"); !x.empty()) return fs::path(x) / "velmora";
  std::string home = envOr("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
  }
  if (home.empty()) home = "/tmp";
  return fs::path(home) / ".local" / "share" / "velmora";
}

std::optional<fs::path> ensureCommonDataFolder() {
  fs::path p = commonDataFolder();
  std::error_code ec;
  fs::create_directories(p, ec);
  // Success is judged by what is on disk now, so a folder that already existed counts too.
  if (!fs::is_directory(p, ec)) return std::nullopt;
  return p;
}

fs::path makerDataFolder(const fs::path& common) { return common / "Norvale Ltd Inc."; }

fs::path suiteDataFolder(const fs::path& common) { return makerDataFolder(common) / "Velmora Studio II"; }

fs::path programFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path tempFolder() {
  if (auto t = envOr("TMPDIR"); !t.empty()) return fs::path(t);
  return fs::path("/tmp");
}

std::optional<fs::path> makeTempFile(std::string_view prefix, std::string_view suffix) {
  std::string pattern = (tempFolder() / (sanitizeFileName(prefix, 64) + "XXXXXX")).string();
  std::string suf = suffix.empty() ? std::string() : sanitizeFileName(suffix, 32);
  pattern += suf;
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // The suffix length tells mkstemps where the six X's end. It creates the file as it picks the
  // name, so the name stays taken after the descriptor is closed.
  int fd = mkstemps(buf.data(), static_cast<int>(suf.size()));
  if (fd < 0) return std::nullopt;
  close(fd);
  return fs::path(buf.data());
}

std::optional<fs::path> makeTempFolder(std::string_view prefix) {
  std::string pattern = (tempFolder() / (sanitizeFileName(prefix, 64) + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return std::nullopt;
  return fs::path(buf.data());
}

std::string sanitizeFileName(std::string_view name, size_t maxLen) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
      out.push_back('_');
    else
      out.push_back(static_cast<char>(c));
  }
  // ".." inside a component is harmless to the file system, but a name made
  // only of dots is not; and we keep ".." out entirely so no reader can be
  // fooled by a later join.
  for (size_t i; (i = out.find("..")) != std::string::npos;) out[i] = out[i + 1] = '_';
  if (maxLen == 0) maxLen = 1;
  if (out.size() > maxLen) {
    // With maxLen 4, "abcé" is five bytes and out[4] is the second byte of "é"; cut steps back to
    // 3 and "abc" remains.
    size_t cut = maxLen;
    // do not split a UTF-8 sequence
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == ".") out.assign(1, '_');
  return out;
}

bool isSafeFileName(std::string_view name) {
  // Passing the name's own length as the limit rules out a cut, so only replaced characters can
  // make the two differ.
  return !name.empty() && sanitizeFileName(name, name.size()) == name;
}

}  // namespace velmora
