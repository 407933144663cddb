#pragma once
// The image packs beside the update program: a container of pictures with an
// MD5 digest of its body, unpacked into the program's data folder at every
// start. Qt-free; the bitmap cache on top of it lives in the program.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::update {

inline constexpr size_t kPackHeaderArea = 1024;  // not interpreted
inline constexpr size_t kPackHeaderSize = 1044;  // + entry count + digest
inline constexpr size_t kPackEntrySize = 1552;
inline constexpr size_t kPackNameUnits = 772;    // 1544 bytes of UTF-16
inline constexpr size_t kPackDigestBlock = 8092;
// The packs hold a few hundred small pictures; a file past this is not one.
inline constexpr uint64_t kMaxPackFileSize = uint64_t(1) << 30;

using PackDigest = std::array<uint8_t, 16>;

// The stored packs' digest of the body (everything from kPackHeaderSize on):
// MD5 over whole 8092-byte blocks, a short last block padded with the tail
// of the block before it (zeros when there was none).
PackDigest PackBodyDigest(std::span<const uint8_t> body);
// True when the digest stored at 1028 matches the body's.
bool VerifyResourcePack(std::span<const uint8_t> pack);

struct PackEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
  std::u16string name;  // may hold '\' for subfolders
};
// The entry table, read once; nullopt when the count is negative or the
// table does not lie within the pack.
std::optional<std::vector<PackEntry>> ReadPackTable(std::span<const uint8_t> pack);

// Where an entry name lands inside folder: each '\'-separated component made
// safe; nullopt for an absolute or drive-letter name, an empty, "." or ".."
// component, or a path that would leave the folder.
std::optional<std::filesystem::path> PackEntryDestination(const std::filesystem::path& folder,
                                                          const std::u16string& name);

struct PackExtractReport {
  std::vector<std::filesystem::path> written;
  std::vector<std::u16string> refused;  // unsafe names and entries outside the file
};
// 0 done, 1 the pack could not be opened or read, failed its digest or has
// a table outside the file; then nothing is written. A failed entry does not
// stop the others.
int ExtractResourcePack(const std::filesystem::path& pack, const std::filesystem::path& folder,
                        PackExtractReport* report = nullptr);
int ExtractResourcePackBytes(std::span<const uint8_t> pack, const std::filesystem::path& folder,
                             PackExtractReport* report = nullptr);

// The writer of the build's packs and of the tests: entries in order, data
// right after the table.
struct PackInput {
  std::u16string name;
  std::vector<uint8_t> data;
};
std::vector<uint8_t> BuildResourcePack(const std::vector<PackInput>& entries);

}  // namespace velmora::update
