#pragma once
// The target of a download while it runs: "<path>.tmp" holds the data,
// "<name>.idx" beside it the progress of each section (section_index.h), so
// a download stopped by the user, a lost link or a power failure resumes.
#include <cstdint>
#include <string>
#include <vector>

#include "update_engine/download_options.h"
#include "update_engine/http_downloader.h"
#include "update_engine/section_index.h"

namespace velmora::update {

// "<folder>/<name up to its last '.'>.idx"; the cut never reaches into the
// folders, and a name without '.' keeps its whole text.
std::string IndexPathFor(const std::string& path);
inline std::string DataPathFor(const std::string& path) { return path + ".tmp"; }

class CSectionFile {
public:
  CSectionFile() = default;
  ~CSectionFile();
  CSectionFile(const CSectionFile&) = delete;
  CSectionFile& operator=(const CSectionFile&) = delete;

  // The server's size claim is refused above maxBytes, and a fresh layout
  // also when it would leave less than freeMargin free in the file's folder
  // (LastError says which, with the folder and the sizes).
  void SetLimits(uint64_t maxBytes, uint64_t freeMargin) {
    maxBytes_ = maxBytes;
    freeMargin_ = freeMargin;
  }
  bool Open(const std::string& path, const RemoteFileInfo& info, uint32_t sections, bool resume);
  void Close();
  const std::string& LastError() const { return error_; }

  // Removes the data and index files of a download into path that cannot be
  // resumed any more.
  static void RemovePartial(const std::string& path);

  // Section i may be written by its own thread while others write theirs.
  size_t Write(uint32_t section, const void* data, size_t count);

  uint32_t GetSectionCount() const { return uint32_t(progress_.size()); }
  uint64_t GetSectionStart(uint32_t i) const { return i < progress_.size() ? progress_[i].start : 0; }
  uint64_t GetSectionLength(uint32_t i) const { return i < progress_.size() ? progress_[i].length : 0; }
  uint64_t GetSectionDone(uint32_t i) const { return i < progress_.size() ? progress_[i].done : 0; }
  uint64_t TotalDone() const;
  bool AllDone() const;
  const RemoteFileInfo& Info() const { return info_; }

  // The finished file at `path` is the one the server offers now: its size,
  // a complete index with the same modification text and size.
  static bool IsComplete(const std::string& path, const std::string& url, const DownloadOptions& options);

private:
  bool writeFreshIndex();
  void addProgress(uint32_t i, uint64_t count);

  bool refuseClaim(const std::string& path, uint64_t size);

  RemoteFileInfo info_;
  uint64_t maxBytes_ = kMaxInstallerBytes;
  uint64_t freeMargin_ = 64ull << 20;
  std::string error_;
  int dataFd_ = -1;
  int indexFd_ = -1;
  uint32_t nameArea_ = 0;
  std::vector<SectionProgress> progress_;
};

}  // namespace velmora::update
