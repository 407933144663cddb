#include "hostcore/atomic_file.h"

#include <sys/stat.h>

#include "platform/atomic_file.h"

namespace hostcore {

// The host's files hold secrets, so they always end with the mode given
// here, whatever an older file had.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  return velmora::writeFileAtomicallyWithMode(target, bytes, mode);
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
