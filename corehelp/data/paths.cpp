#include "corehelp/paths.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/folders.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Copies text and terminator when both fit in size units.
int copyWhole(const std::u16string& text, char16_t* out, int size) {
  if (!out || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return 0;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return 1;
}

bool isSpace(char16_t c) { return c == u' '; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Shared by IsStrInt and IsStrFloat: spaces, optional sign, digits (and at
// most the allowed number of points), spaces, end.
int isNumber(const char16_t* text, int pointsAllowed) {
  if (!text) return 0;
  const char16_t* p = text;
  while (isSpace(*p)) ++p;
  if (*p == u'+' || *p == u'-') ++p;
  int digits = 0, points = 0;
  for (; isDigit(*p) || *p == u'.'; ++p) {
    if (*p == u'.') {
      if (++points > pointsAllowed) return 0;
    } else {
      ++digits;
    }
  }
  while (isSpace(*p)) ++p;
  return (*p == 0 && digits > 0) ? 1 : 0;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr size_t kHexBufferSize = 1024;

}  // namespace

extern "C" {

void GetModulePath(char16_t* path, const void* module) {
  if (!path) return;
  path[0] = 0;
  std::string file;
  if (!module) {
    std::error_code ec;
    file = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) return;
  } else {
    Dl_info info{};
    if (!dladdr(module, &info) || !info.dli_fname) return;
    std::error_code ec;
    fs::path p(info.dli_fname);
    // the loader may report the name as it was asked for
    if (p.is_relative()) p = fs::absolute(p, ec);
    file = p.string();
  }
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) file.resize(slash + 1);
  const std::u16string text = velmora::utf8ToUtf16(file);
  copyWhole(text, path, VEL_MODULE_PATH_UNITS);
}

int GetCommonDataPath(char16_t* path, int size) {
  if (!path || size <= 0) return 0;
  auto base = velmora::ensureCommonDataFolder();
  if (!base) return 0;
  return copyWhole(velmora::utf8ToUtf16(velmora::makerDataFolder(*base).string()), path, size);
}

int GetCommonVEL2DataPath(char16_t* path, int size) {
  if (!path || size <= 0) return 0;
  auto base = velmora::ensureCommonDataFolder();
  if (!base) return 0;
  const fs::path suite = velmora::suiteDataFolder(*base);
  std::error_code ec;
  fs::create_directories(suite, ec);
  if (!fs::is_directory(suite, ec)) return 0;
  return copyWhole(velmora::utf8ToUtf16(suite.string() + "/"), path, size);
}

int IsStrInt(const char16_t* text) { return isNumber(text, 0); }

int IsStrFloat(const char16_t* text) { return isNumber(text, 1); }

int HexStrToData(const char* text, uint8_t** data, int* length) {
  if (!data || !length) return 0;
  if (!text) {
    *data = nullptr;
    *length = 0;
    return 1;
  }
  const size_t len = std::strlen(text);
  if (len == 0 || len >= 3 * kHexBufferSize || (len + 1) % 3 != 0) return 0;
  // One buffer per thread: callers keep the old contract (the bytes are not
  // theirs to free and last until their next call) without another thread's
  // call overwriting them.
  thread_local uint8_t buffer[kHexBufferSize];
  uint8_t parsed[kHexBufferSize];
  const size_t count = (len + 1) / 3;
  for (size_t g = 0; g < count; ++g) {
    const int hi = hexValue(static_cast<unsigned char>(text[3 * g]));
    const int lo = hexValue(static_cast<unsigned char>(text[3 * g + 1]));
    if (hi < 0 || lo < 0) return 0;
    parsed[g] = static_cast<uint8_t>((hi << 4) | lo);
  }
  std::memcpy(buffer, parsed, count);
  *data = buffer;
  *length = static_cast<int>(count);
  return 1;
}

}  // extern "C"
