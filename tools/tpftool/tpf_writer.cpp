/*
 * Turns a list of named byte blocks into one package in memory. All names are checked before
 * anything is compressed; then the header, an empty directory and the compressed streams are
 * written in the order given. Stream offsets are known only after compression, so the directory
 * slots are patched afterwards, and the digest last, since it covers them.
 */
#include "tpf_writer.h"

#include <climits>
#include <cstring>
#include <memory>
#include <set>

#include "corehelp/lzari.h"
#include "corehelp/tpf.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace tpftool {

namespace tpf = corehelp::tpf;

// The package is cleared at once and assigned only after the last check that can fail, so a false
// result leaves it empty.
bool buildPackage(const std::vector<InputEntry>& entries, std::vector<uint8_t>& package, std::string& error) {
  package.clear();
  if (entries.empty()) {
    error = "a package needs at least one entry";
    return false;
  }
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (const auto& e : entries) {
    const std::string ansi = velmora::toAnsi(e.name);
    // Converting back and comparing catches characters the code page cannot hold. The limit counts
    // ANSI bytes, not UTF-8 ones, and a zero byte would look like the padding after a short name.
    if (e.name.empty() || ansi.size() > tpf::kNameSize || velmora::fromAnsi(ansi) != e.name ||
        ansi.find('\0') != std::string::npos) {
      error = "entry name \"" + e.name + "\" must be 1 to 20 characters of the ANSI code page (" +
              velmora::ansiCodePage() + ")";
      return false;
    }
    if (!seen.insert(ansi).second) {
      error = "entry name \"" + e.name + "\" appears twice";
      return false;
    }
    names.push_back(ansi);
  }

  std::unique_ptr<LZARIInternal, void (*)(LZARIInternal*)> coder(LZARI_create(), LZARI_destroy);
  if (!coder) {
    error = "out of memory";
    return false;
  }
  velmora::ByteWriter out;
  out.bytes(tpf::kMagic.data(), tpf::kMagic.size());
  out.zeros(16);  // digest, filled in last
  out.i32le(static_cast<int32_t>(entries.size()));
  const size_t directory = out.pos();
  out.zeros(entries.size() * tpf::kEntrySize);

  std::vector<uint32_t> offsets;
  for (const auto& e : entries) {
    if (e.data.size() > UINT32_MAX) {
      error = "entry \"" + e.name + "\" is too large";
      return false;
    }
    uint8_t* stream = nullptr;
    int streamLength = 0;
    if (!LZARI_Compress(coder.get(), e.data.data(), static_cast<uint32_t>(e.data.size()), &stream, &streamLength)) {
      error = std::string("cannot compress \"") + e.name + "\": " + LZARI_ErrorText(LZARI_GetLastError(coder.get()));
      return false;
    }
    if (out.pos() + 4 + static_cast<size_t>(streamLength) > tpf::kMaxPackageSize) {
      error = "package would exceed the size readers accept";
      return false;
    }
    // The offset points at the 4-byte length in front of the stream, not at the stream itself.
    offsets.push_back(static_cast<uint32_t>(out.pos()));
    out.i32le(streamLength);
    out.bytes(stream, static_cast<size_t>(streamLength));
    LZARI_Release(coder.get());
  }
  package = out.take();

  for (size_t i = 0; i < entries.size(); ++i) {
    // Entries, names and offsets share one index; with 24-byte slots, slot 2 starts 48 bytes into
    // the directory.
    velmora::ByteWriter slot(package.data() + directory + i * tpf::kEntrySize, tpf::kEntrySize);
    // a name of exactly 20 bytes has no terminator
    slot.bytes(names[i].data(), names[i].size());
    slot.zeros(tpf::kNameSize - names[i].size());
    slot.u32le(offsets[i]);
  }
  uint8_t digest[16];
  tpf::bodyDigest(std::span<const uint8_t>(package).subspan(tpf::kCountOffset), digest);
  std::memcpy(package.data() + tpf::kDigestOffset, digest, sizeof digest);
  return true;
}

}  // namespace tpftool
