// Version texts from the registry and URLs from the web service: the version
// reader and the download file name take any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/folders.h"
#include "update_engine/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = velmora::update::ParseVersionText(text);
  if (v.major < 0 || v.minor < 0 || v.revision < 0 || v.build < 0) std::abort();
  velmora::update::LatestSoftwareInfo latest;
  latest.major = v.major;
  latest.minor = v.minor;
  latest.revision = v.revision;
  int result = -1;
  velmora::update::CompareInstalledVersion(text, latest, result);
  if (result != 2) std::abort();  // a text always equals its own reading
  if (auto name = velmora::update::DownloadFileNameFromUrl(text)) {
    if (!velmora::isSafeFileName(*name) || *name == "." || *name == "..") std::abort();
  }
  return 0;
}
