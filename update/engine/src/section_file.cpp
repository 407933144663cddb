/*
 * Keeps a download in progress as two files: a data file set to its full size at the start, and an
 * index that records how far each section has got. Open either takes over the index of an earlier
 * run or lays out both files anew, and after that Write puts bytes at the next free place of a
 * section and then records the new count. The descriptors, the section list and the name area
 * length belong together: Open sets them and Close drops them. IsComplete works apart from this
 * state and judges a finished file by its index and the server's answer.
 */
#include "update_engine/section_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace velmora::update {
namespace {

// The cap is checked before the buffer grows, so an oversized file costs no memory. A file that
// shrinks while being read gives r == 0 and fails; an empty one succeeds with no bytes.
bool readWhole(int fd, std::vector<uint8_t>& out, uint64_t cap) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) > cap) return false;
  out.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t r = pread(fd, out.data() + got, out.size() - got, off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// A short write goes on from where it stopped. A result of zero counts as failure, since repeating
// it could loop without end.
bool writeAll(int fd, const void* data, size_t n, uint64_t offset) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = pwrite(fd, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    offset += uint64_t(w);
  }
  return true;
}

// A failed fstat reads as 0. Open has refused size 0 by the time it compares, so such a failure
// cannot pass as a match there.
uint64_t fileSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// The largest index a file may hold: header, name area and the record cap.
constexpr uint64_t kMaxIndexBytes = kIndexHeaderSize + kMaxNameArea + uint64_t(kIndexRecordSize) * kMaxSections;

std::string sizeText(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MiB (%llu bytes)", double(bytes) / (1 << 20),
                static_cast<unsigned long long>(bytes));
  return text;
}

std::string folderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::optional<SectionIndex> readIndex(int fd) {
  std::vector<uint8_t> bytes;
  if (!readWhole(fd, bytes, kMaxIndexBytes)) return std::nullopt;
  return DecodeSectionIndex(bytes);
}

}  // namespace

// The dot has to lie inside the last component: "/a/setup.exe" gives "/a/setup.idx", while
// "/a.b/setup" has its dot before the name and gives "/a.b/setup.idx".
std::string IndexPathFor(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading '.' names a hidden file rather than starting an extension.
  if (dot != std::string::npos && dot > nameStart) return path.substr(0, dot) + ".idx";
  return path + ".idx";
}

CSectionFile::~CSectionFile() { Close(); }

// Can be called repeatedly, because the descriptors go back to -1. The files stay on disk for a
// later resume, and error_ is left alone so that a message set by Open outlives the Close on its
// failure path.
void CSectionFile::Close() {
  if (dataFd_ >= 0) ::close(dataFd_);
  if (indexFd_ >= 0) ::close(indexFd_);
  dataFd_ = indexFd_ = -1;
  progress_.clear();
  nameArea_ = 0;
}

void CSectionFile::RemovePartial(const std::string& path) {
  ::unlink(DataPathFor(path).c_str());
  ::unlink(IndexPathFor(path).c_str());
}

// True means a proven shortage, with the reason in error_. If the file system cannot be asked, the
// answer is false and the allocation in Open decides.
bool CSectionFile::refuseClaim(const std::string& path, uint64_t size) {
  // The blocks of an earlier data file are given back by the fresh layout.
  uint64_t reclaimable = 0;
  struct stat st;
  // st_blocks counts units of 512 bytes whatever the block size of the file system, and leaves out
  // the holes of a sparse file.
  if (fstat(dataFd_, &st) == 0) reclaimable = uint64_t(st.st_blocks) * 512;
  struct statvfs fs;
  const std::string folder = folderOf(path);
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  const uint64_t free = uint64_t(fs.f_bavail) * fs.f_frsize + reclaimable;
  // Comparing size with free first keeps the subtraction from wrapping. With 100 free, a size of
  // 90 and a margin of 20, the 10 left over are too few and the claim is refused.
  if (size <= free && free - size >= freeMargin_) return false;
  error_ = "The download folder " + folder + " has " + sizeText(free) + " free; the file needs " + sizeText(size) +
           " and " + sizeText(freeMargin_) + " to spare.";
  return true;
}

bool CSectionFile::Open(const std::string& path, const RemoteFileInfo& info, uint32_t sections, bool resume) {
  Close();
  info_ = info;
  error_.clear();
  // An empty file has nothing to fetch and no section to lay out.
  if (info.size == 0 || sections == 0 || sections > kMaxSections) return false;
  // The size is only the server's word: nothing is reserved for a claim
  // no installer comes near.
  if (info.size > maxBytes_) {
    error_ = "The server gives " + sizeText(info.size) + " as the size of " + path + "; files above " +
             sizeText(maxBytes_) + " are refused.";
    return false;
  }
  // Opened without O_TRUNC, because the old contents are needed to decide whether to resume.
  indexFd_ = ::open(IndexPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  dataFd_ = ::open(DataPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (indexFd_ < 0 || dataFd_ < 0) {
    Close();
    return false;
  }
  // Resuming needs a modification text that came from the server and a data file of exactly the
  // announced size. The section count then comes from the index, not from the argument. strcasecmp
  // stops at a zero byte, so the lengths are compared as well.
  if (resume && info.modificationFromServer && fileSize(dataFd_) == info.size) {
    if (auto index = readIndex(indexFd_)) {
      if (index->total == info.size && strcasecmp(index->modification.c_str(), info.modification.c_str()) == 0 &&
          index->modification.size() == info.modification.size()) {
        // addProgress finds the records through this length, so it has to be set on the resume
        // path too.
        nameArea_ = NameAreaLength(index->modification.size());
        progress_ = std::move(index->sections);
        return true;
      }
    }
  }
  // Fresh layout. The data file gets its blocks now, so a full disk fails
  // here instead of part-way through the download.
  if (refuseClaim(path, info.size)) {
    Close();
    return false;
  }
  // Cutting to 0 first releases the old blocks, which refuseClaim counted as free; the second call
  // sets the full length.
  if (ftruncate(dataFd_, 0) != 0 || ftruncate(dataFd_, off_t(info.size)) != 0) {
    Close();
    return false;
  }
  // posix_fallocate returns the error number instead of setting errno. The two codes let through
  // cover file systems that cannot preallocate; the file then keeps the length set above without
  // reserved blocks.
  int rc = posix_fallocate(dataFd_, 0, off_t(info.size));
  if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
    error_ = "No room for " + sizeText(info.size) + " in the download folder " + folderOf(path) + " (" +
             std::strerror(rc) + ").";
    Close();
    return false;
  }
  const uint64_t base = info.size / sections;
  uint64_t start = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    SectionProgress s;
    s.start = start;
    // The last section takes the remainder: 10 bytes in 3 sections give lengths 3, 3, 4 at starts
    // 0, 3, 6.
    s.length = base + (i + 1 == sections ? info.size % sections : 0);
    start += s.length;
    progress_.push_back(s);
  }
  if (!writeFreshIndex()) {
    Close();
    return false;
  }
  return true;
}

// Needs progress_ filled in. An empty encoding means the modification text is empty or too long,
// and Open then fails. The file is cut to the exact length because the decoder refuses leftover
// bytes.
bool CSectionFile::writeFreshIndex() {
  SectionIndex index{info_.modification, info_.size, progress_};
  std::vector<uint8_t> bytes = EncodeSectionIndex(index);
  if (bytes.empty()) return false;
  nameArea_ = NameAreaLength(info_.modification.size());
  if (ftruncate(indexFd_, off_t(bytes.size())) != 0) return false;
  return writeAll(indexFd_, bytes.data(), bytes.size(), 0);
}

// Called after the data is written, so the index does not run ahead of the data calls. A record is
// 8 bytes of length and two 12-byte copies at offsets 8 and 20; selector 1 writes the first and
// turns to 2, so the copies take turns.
void CSectionFile::addProgress(uint32_t i, uint64_t count) {
  SectionProgress& s = progress_[i];
  s.done += count;
  uint8_t copy[12];
  EncodeProgressCopy(s.done, copy);
  // Rewritten in place and not flushed: the page cache keeps it across a
  // killed process, and the other copy covers a write torn by power loss.
  uint64_t at = RecordOffset(nameArea_, i) + (s.selector == 1 ? 8 : 20);
  s.selector = s.selector == 1 ? 2 : 1;
  writeAll(indexFd_, copy, sizeof copy, at);
}

// Takes no more than the section has room for, so it cannot run into the next one: with start 3,
// length 3 and done 2, a count of 5 writes one byte at offset 5. A return of 0 can mean a full
// section, a closed file or a failed write.
size_t CSectionFile::Write(uint32_t section, const void* data, size_t count) {
  if (dataFd_ < 0 || section >= progress_.size()) return 0;
  SectionProgress& s = progress_[section];
  const uint64_t room = s.length - s.done;
  size_t n = size_t(std::min<uint64_t>(count, room));
  if (n == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t written = 0;
  while (written < n) {
    // addProgress moves s.done after each part, so the file offset advances in step with p +
    // written.
    ssize_t w = pwrite(dataFd_, p + written, n - written, off_t(s.start + s.done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    written += size_t(w);
    addProgress(section, uint64_t(w));
  }
  return written;
}

uint64_t CSectionFile::TotalDone() const {
  uint64_t sum = 0;
  for (const auto& s : progress_) sum += s.done;
  return sum;
}

bool CSectionFile::AllDone() const {
  // No sections means no open download, which must not pass as finished.
  if (progress_.empty()) return false;
  for (const auto& s : progress_)
    if (s.done != s.length) return false;
  return true;
}

// Without a readable index the server is not asked. The finished file is compared by size alone,
// not by content; the index must agree in total and modification text and show each section full.
bool CSectionFile::IsComplete(const std::string& path, const std::string& url, const DownloadOptions& options) {
  int indexFd = ::open(IndexPathFor(path).c_str(), O_RDONLY | O_CLOEXEC);
  int finalFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::optional<SectionIndex> index;
  uint64_t finalSize = 0;
  if (indexFd >= 0 && finalFd >= 0) {
    index = readIndex(indexFd);
    finalSize = fileSize(finalFd);
  }
  if (indexFd >= 0) ::close(indexFd);
  if (finalFd >= 0) ::close(finalFd);
  if (!index) return false;
  auto http = CreateHttpDownloader(url, options);
  RemoteFileInfo info;
  if (!http || !http->QueryInfo(info) || !info.modificationFromServer) return false;
  if (finalSize != info.size || index->total != info.size ||
      index->modification.size() != info.modification.size() ||
      strcasecmp(index->modification.c_str(), info.modification.c_str()) != 0)
    return false;
  for (const auto& s : index->sections)
    if (s.done != s.length) return false;
  return true;
}

}  // namespace velmora::update
