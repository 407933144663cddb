#pragma once
// TPF packages: the read-only containers in which the suite ships its XML
// tables and page descriptions (general.tpf, the driver packages, ...).
//
// Layout (little-endian): 37-byte magic text, 16-byte package digest, int32
// entry count at 53, then count directory entries of 24 bytes (char name[20],
// zero-padded, in the ANSI code page; int32 offset of the entry's data). At an
// entry's offset: int32 length L, then an L-byte LZARI stream.
//
// The package digest is MD5 over the body (byte 53 to the end) fed as the
// reader of the original format fed it: the body is read in 1024-byte reads
// into one buffer that starts zeroed, and after every read, the short last
// one and the final empty one included, the whole buffer goes to the digest.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LZARIInternal;

extern "C" {
// A package reader (an LZARI handle), or null when memory runs out.
LZARIInternal* TPFOperator_create();
// The uncompressed data of the named entry (compared exactly, letter case
// included; the first of equal names wins), followed by one zero byte outside
// the count; null when the package is missing or damaged or the entry is not
// there. *length (when length is not null) receives the data's length. The
// data belongs to the handle and stays valid until the next call on it or
// TPFOperator_destroy.
const char* TPFOperator_GetCharArray(LZARIInternal* handle, const char16_t* packagePath,
                                     const char16_t* entryName, int* length);
// Null-safe.
void TPFOperator_destroy(LZARIInternal* handle);
}

namespace corehelp::tpf {

inline constexpr std::string_view kMagic = "Norvale Ltd. DO NOT MODIFY THIS FILE!";
constexpr size_t kDigestOffset = 37;
constexpr size_t kCountOffset = 53;  // also where the digested body starts
constexpr size_t kDirectoryOffset = 57;
constexpr size_t kEntrySize = 24;
constexpr size_t kNameSize = 20;
constexpr size_t kDigestBlock = 1024;
// Packages are small tables; anything bigger is not one of ours.
constexpr size_t kMaxPackageSize = 256u * 1024u * 1024u;

enum class Status {
  Ok,
  CannotOpen,
  TooLarge,
  BadMagic,
  BadDigest,
  BadCount,
  BadDirectory,
  NotFound,
  BadEntry,
  BadData,
  NoMemory,
};
const char* statusText(Status s);

// The package digest of a body, as described above.
void bodyDigest(std::span<const uint8_t> body, uint8_t digest[16]);

// Reads a whole package file (at most kMaxPackageSize bytes).
Status readPackageFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
// Checks the magic text and the package digest.
Status checkPackage(std::span<const uint8_t> package);

struct Entry {
  std::string name;  // UTF-8
  uint32_t offset = 0;
};
// The directory of a checked package, in file order.
Status listEntries(std::span<const uint8_t> package, std::vector<Entry>& entries);

// Looks up an entry of a checked package the way TPFOperator_GetCharArray
// does and decodes it with the given handle; *data stays valid as the
// handle's output does.
Status findEntry(std::span<const uint8_t> package, std::u16string_view name, LZARIInternal* coder,
                 const uint8_t** data, size_t* length);

}  // namespace corehelp::tpf
