#pragma once
// CQfwPackageWriter: builds a package from entries held in memory or read
// from files and writes it whole. The file appears only when everything was
// built (temporary file and rename), so a failed write, or a rewrite of a
// package in place that fails, leaves what was at the path untouched.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qfw/qfw_layout.h"

namespace qfw {

// A file entry holds 1 to this many bytes.
constexpr uint64_t kMaxFileEntryBytes = 0x1FFFFF;

struct QfwWriterEntry {
  std::filesystem::path sourcePath;  // file entries only
  std::string name;
  uint32_t compressed = 0;
  bool fromFile = false;
  std::vector<uint8_t> data;  // memory entries only: an owned copy
};

class CQfwPackageWriter {
public:
  // Write results.
  static constexpr int kOk = 0;
  static constexpr int kCannotCreate = -1;
  static constexpr int kCannotOpenSource = -2;
  static constexpr int kBadSourceSize = -3;
  static constexpr int kCannotReadSource = -4;
  static constexpr int kWriteFailed = -5;
  static constexpr int kNoDigest = -6;

  // 0 added; -2 when the name has 260 or more characters (no reader would
  // open the package).
  int AddMemoryEntry(std::span<const uint8_t> data, std::string_view name, uint32_t compressed);
  // 0 added; -1 the source cannot be opened for reading; -2 the name has 260
  // or more characters. The contents are read only by Write.
  int AddFileEntry(const std::filesystem::path& sourcePath, std::string_view name, uint32_t compressed);
  // The package at path: 0 or one of the codes above. creationTime defaults
  // to now.
  int Write(const std::filesystem::path& path);
  void SetCreationTime(uint32_t seconds) { creationTime_ = seconds; fixedTime_ = true; }
  // The body digest of the file the last Write made.
  bool ComputeBodyDigest(Digest& out) const;

  const std::vector<QfwWriterEntry>& entries() const { return entries_; }

private:
  std::vector<QfwWriterEntry> entries_;
  std::filesystem::path output_;
  uint32_t creationTime_ = 0;
  bool fixedTime_ = false;
};

}  // namespace qfw
