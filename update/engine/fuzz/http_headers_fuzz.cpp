// Response heads come from any server a download address names. The input is
// split into lines fed to ResponseHead; each field value also goes through
// the Content-Length and Content-Range parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update_engine/http_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ResponseHead head;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
    text.remove_prefix(line.size());
    head.addLine(line);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      ParseContentLength(value);
      if (auto r = ParseContentRange(value)) {
        if (r->first > r->last || r->last >= r->total) std::abort();
      }
    }
  }
  for (const char* name : {"Content-Length", "Content-Range", "Last-Modified"}) {
    if (auto v = head.field(name)) {
      if (v->find('\n') != std::string::npos) std::abort();
    }
  }
  return 0;
}
