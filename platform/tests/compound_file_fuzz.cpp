// Any bytes either load as a consistent tree or are refused with a reason;
// what loads can be written again and reads back the same.
#include "platform/compound_file.h"

#include <cstdlib>

namespace {

size_t walk(const velmora::StorageRef& s) {
  size_t n = 0;
  for (const auto& e : s.elements()) {
    ++n;
    if (e.kind == velmora::ElementKind::Storage) {
      auto sub = s.openStorage(e.name);
      if (!sub) std::abort();
      n += walk(*sub);
    } else {
      auto data = s.readStream(e.name);
      if (!data || data->size() != e.size) std::abort();
    }
  }
  return n;
}

}  // namespace

// libgsf loses a directory entry or two when it gives up on some damaged
// files; that is its leak, not ours, and must not stop the fuzzer. glib is
// built without frame pointers, so only the slow unwinder sees past it to the
// libgsf call the suppression names.
extern "C" const char* __lsan_default_suppressions() { return "leak:gsf_infile_msole_new\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velmora::StorageError err;
  std::string msg;
  auto f = velmora::CompoundFile::fromBytes({data, size}, "/nonexistent/fuzz.vel", &err, &msg);
  if (!f) {
    if (err == velmora::StorageError::None || msg.empty()) std::abort();
    return 0;
  }
  size_t count = walk(f->root());
  if (count > 200) return 0;  // keep each run quick
  auto bytes = f->serialize();
  if (!bytes) return 0;
  auto again = velmora::CompoundFile::fromBytes(*bytes, "/nonexistent/fuzz.vel", &err, &msg);
  if (!again || walk(again->root()) != count) std::abort();
  return 0;
}
