// The package reader on outside bytes. The digest is put right first, or the
// fuzzer would never get past it to the directory and the entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corehelp/lzari.h"
#include "corehelp/tpf.h"

namespace tpf = corehelp::tpf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LZARIInternal* h = [] {
    LZARIInternal* p = LZARI_create();
    LZARI_SetMaxOutput(p, 1u << 20);
    return p;
  }();
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> pkg(data, data + size);
  tpf::checkPackage(pkg);
  if (pkg.size() >= tpf::kCountOffset) {
    std::memcpy(pkg.data(), tpf::kMagic.data(), tpf::kMagic.size());
    uint8_t digest[16];
    tpf::bodyDigest(std::span<const uint8_t>(pkg).subspan(tpf::kCountOffset), digest);
    std::memcpy(pkg.data() + tpf::kDigestOffset, digest, 16);
    if (tpf::checkPackage(pkg) != tpf::Status::Ok) __builtin_trap();
  }
  std::vector<tpf::Entry> entries;
  tpf::listEntries(pkg, entries);
  std::u16string first;
  if (!entries.empty())
    for (char c : entries.front().name) first.push_back(static_cast<unsigned char>(c));
  for (const std::u16string& name : {first, std::u16string(u"instr_lookup")}) {
    const uint8_t* out = nullptr;
    size_t n = 0;
    if (tpf::findEntry(pkg, name, h, &out, &n) == tpf::Status::Ok && out[n] != 0) __builtin_trap();
    LZARI_Release(h);
  }
  return 0;
}
