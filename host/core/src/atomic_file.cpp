#include "hostcore/atomic_file.h"

#include <sys/stat.h>

#include "platform/atomic_file.h"

namespace hostcore {

// The platform writer keeps an existing file's permission bits; the host's
// files hold secrets, so they always end with the mode given here.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  return velmora::writeFileAtomically(target, bytes, nullptr, mode) && ::chmod(target.c_str(), mode) == 0;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out, size_t maxBytes) {
  auto result = velmora::readWholeFile(file, maxBytes);
  if (result.status != velmora::FileReadStatus::Ok) {
    out.clear();
    return false;
  }
  out.assign(result.bytes.begin(), result.bytes.end());
  return true;
}

}  // namespace hostcore
