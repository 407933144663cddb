/*
 * Reads this process's mount table and returns the mount points under the usual removable-media
 * directories, splitting each line before unescaping so that a blank in a path survives.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linkhelp/device_object.h"

namespace linkhelp {

namespace {

// /proc/self/mounts writes blanks and a few other bytes as "\ooo".
std::string unescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte; "\040" gives 4 * 8 = 32, a blank.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
        s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool under(const std::string& path, const std::string& base) {
  // The slash test keeps /media2 from matching /media; the base itself fails too.
  return path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/';
}

}  // namespace

std::vector<std::string> MountedDriveRoots() {
  std::vector<std::string> roots;
  // If this cannot be opened, the loop never runs and the result is empty.
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, target;
    if (!(fields >> source >> target)) continue;
    target = unescapeMountField(target);
    if (!(under(target, "/media") || under(target, "/run/media") || target == "/mnt" || under(target, "/mnt")))
      continue;
    if (target.back() != '/') target.push_back('/');
    roots.push_back(target);
  }
  return roots;
}

}  // namespace linkhelp
