/*
 * Gathers named entries, then builds the whole package in one buffer and puts it on disk in a
 * single atomic write. Memory entries are copied when added, while file entries keep only their
 * path and are read during Write, so their contents are those found at that moment. Write must
 * succeed before ComputeBodyDigest can give a result, since that reads the written file back.
 */
#include "qfw/qfw_writer.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "platform/atomic_file.h"

namespace qfw {

int CQfwPackageWriter::AddMemoryEntry(std::span<const uint8_t> data, std::string_view name, uint32_t compressed) {
  if (name.size() > kMaxNameLength) return kCannotOpenSource;
  QfwWriterEntry e;
  e.name = std::string(name);
  e.compressed = compressed;
  e.data.assign(data.begin(), data.end());
  entries_.push_back(std::move(e));
  return kOk;
}

int CQfwPackageWriter::AddFileEntry(const std::filesystem::path& sourcePath, std::string_view name,
                                    uint32_t compressed) {
  // Only a probe that the source opens now; the stream closes at once.
  if (!std::ifstream(sourcePath, std::ios::binary)) return kCannotCreate;
  if (name.size() > kMaxNameLength) return kCannotOpenSource;
  QfwWriterEntry e;
  e.sourcePath = sourcePath;
  e.name = std::string(name);
  e.compressed = compressed;
  e.fromFile = true;
  entries_.push_back(std::move(e));
  return kOk;
}

int CQfwPackageWriter::Write(const std::filesystem::path& path) {
  const uint32_t now = fixedTime_ ? creationTime_ : static_cast<uint32_t>(std::time(nullptr));
  std::vector<uint8_t> package = NewPackageHeader(now);
  for (const auto& e : entries_) {
    // Declared outside the branch because data may point into it until the entry is appended.
    std::vector<uint8_t> fileData;
    std::span<const uint8_t> data = e.data;
    if (e.fromFile) {
      // The size is checked before anything is allocated for the contents.
      struct stat st {};
      if (::stat(e.sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kCannotOpenSource;
      if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kMaxFileEntryBytes) return kBadSourceSize;
      auto read = velmora::readWholeFile(e.sourcePath, kMaxFileEntryBytes);
      // The file can change between stat and the read, so its size limits are applied again to
      // what was actually read.
      if (read.status == velmora::FileReadStatus::TooLarge) return kBadSourceSize;
      if (read.status != velmora::FileReadStatus::Ok) return kCannotReadSource;
      if (read.bytes.empty()) return kBadSourceSize;
      fileData = std::move(read.bytes);
      data = fileData;
    }
    if (e.compressed) {
      std::vector<uint8_t> stream;
      if (!CompressEntryData(data, stream)) return kWriteFailed;
      // The recorded size is that before compression; the stream's own length is passed along with
      // it.
      AppendEntry(package, e.name, e.compressed, static_cast<uint32_t>(data.size()), stream);
    } else {
      AppendEntry(package, e.name, 0, static_cast<uint32_t>(data.size()), data);
    }
  }
  // Sealing comes after the last append because the digest covers the entries.
  if (!SealPackage(package)) return kNoDigest;
  std::string why;
  if (!velmora::writeFileAtomically(path, package, &why)) {
    // Nothing could be put at the path at all, or the bytes did not go in.
    std::error_code ec;
    // A bare file name has an empty parent, so the current directory is tested instead. If that
    // lookup fails, the answer is false and the result kCannotCreate.
    return std::filesystem::is_directory(path.parent_path().empty() ? "." : path.parent_path(), ec)
               ? kWriteFailed
               : kCannotCreate;
  }
  // Set only on success, so a failed Write leaves any earlier output path in place.
  output_ = path;
  return kOk;
}

bool CQfwPackageWriter::ComputeBodyDigest(Digest& out) const {
  if (output_.empty()) return false;
  auto read = velmora::readWholeFile(output_, 1ull << 31);
  if (read.status != velmora::FileReadStatus::Ok || read.bytes.size() < kHeaderSize) return false;
  // The qualifier is needed: inside this method the plain name finds the member, not the free
  // function.
  return qfw::ComputeBodyDigest(std::span<const uint8_t>(read.bytes).subspan(kHeaderSize), out);
}

}  // namespace qfw
