#pragma once
// Reading image entries out of a skin archive. libzip does the archive work
// (central directory, local headers, data descriptors, inflate, CRC-32); this
// layer only narrows what a skin may hold, so a damaged or hostile archive
// reads as "image missing" and never as a large allocation or a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::skin {

// No skin image comes near this; anything larger is refused before a byte of
// it is inflated.
inline constexpr uint64_t kMaxSkinEntrySize = 16u * 1024 * 1024;

// "\" written by the skin's authors becomes the archive's "/".
std::string NormalizeEntryName(std::string_view name);

class SkinArchive {
public:
  // nullptr when the file is not a readable ZIP archive.
  static std::unique_ptr<SkinArchive> open(const std::filesystem::path& path);
  // The archive in memory; the bytes must outlive the object.
  static std::unique_ptr<SkinArchive> openBytes(const void* data, size_t size);
  ~SkinArchive();
  SkinArchive(const SkinArchive&) = delete;
  SkinArchive& operator=(const SkinArchive&) = delete;

  // The entry's bytes, looked up by name without regard to case. nullopt
  // when the entry is missing, empty, encrypted, ZIP64, of a method other
  // than stored or deflated, over kMaxSkinEntrySize, or when it does not
  // inflate to its declared size with a matching CRC.
  std::optional<std::vector<uint8_t>> read(std::string_view name, uint64_t cap = kMaxSkinEntrySize) const;
  bool contains(std::string_view name, uint64_t cap = kMaxSkinEntrySize) const { return read(name, cap).has_value(); }
  size_t entryCount() const;

private:
  struct Impl;
  explicit SkinArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One entry of the archive at path: opens, reads, closes.
std::optional<std::vector<uint8_t>> ReadSkinEntry(const std::filesystem::path& archive, std::string_view name);

}  // namespace velmora::skin
