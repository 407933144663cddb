// Texts from outside that the check reads: installed version texts from
// the registry and download URLs from the web service.
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.h"
#include "update_engine/checks.h"

namespace velmora::update {
namespace {

// Skips leading blanks and reads digits up to the first other character: " 3 " gives 3 and "4x"
// gives 4. Without a digit, as in "v1", the part is 0.
int readPart(std::string_view part) {
  size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  long long v = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    v = v * 10 + (part[i] - '0');
    if (v > INT_MAX) v = INT_MAX;  // a text of digits cannot overflow the compare
  }
  return static_cast<int>(v);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' without two hex digits after it stays as it is, so "%zz" passes through. Decoding runs
// once: "%252F" becomes "%2F", not a slash.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

VersionNumbers ParseVersionText(std::string_view text) {
  int parts[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // The fourth part gets the whole rest of the text, and readPart stops at its next dot. Missing
    // parts stay 0, so "1.2" equals 1.2.0.0.
    size_t dot = i < 3 ? text.find('.') : std::string_view::npos;
    parts[i] = readPart(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

// Sets 0 when the installed version is older, 1 when it is newer and 2 when they are equal. The
// first differing number decides, so 1.10.0 is newer than 1.9.9. The build number is not compared.
void CompareInstalledVersion(std::string_view installed, const LatestSoftwareInfo& latest, int& result) {
  VersionNumbers v = ParseVersionText(installed);
  const int mine[3] = {v.major, v.minor, v.revision};
  const int offered[3] = {latest.major, latest.minor, latest.revision};
  for (int i = 0; i < 3; ++i) {
    if (mine[i] < offered[i]) {
      result = 0;
      return;
    }
    if (mine[i] > offered[i]) {
      result = 1;
      return;
    }
  }
  result = 2;
}

// The query is cut off before decoding, so an encoded "%3F" stays part of the name. The name is
// split off after decoding, so "..%2F..%2Fescape.sh" gives "escape.sh".
std::optional<std::string> DownloadFileNameFromUrl(std::string_view url) {
  std::string u(url);
  for (char& c : u)
    if (c == '\\') c = '/';
  // The path alone: no query or fragment, no scheme and authority.
  u = u.substr(0, u.find_first_of("?#"));
  if (size_t scheme = u.find("://"); scheme != std::string::npos) {
    size_t path = u.find('/', scheme + 3);
    // Without a path nothing is left, so the host is not taken for a file name.
    u = path == std::string::npos ? std::string() : u.substr(path);
  }
  std::string decoded = percentDecode(u);
  // Repeated because decoding "%5C" brings in new backslashes.
  for (char& c : decoded)
    if (c == '\\') c = '/';
  size_t slash = decoded.rfind('/');
  std::string last = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return velmora::sanitizeFileName(last);
}

}  // namespace velmora::update
