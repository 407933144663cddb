/*
 * Finds a named entry in a package file and unpacks it. A package is a magic text, an MD5 digest,
 * an entry count, a directory of fixed-size entries and, at the offset each entry names, a length
 * followed by a compressed stream. TPFOperator_GetCharArray reads the file, checks magic and
 * digest and then searches, in that order, and turns any failure into null; the functions below it
 * return a Status that keeps the reason. The unpacked bytes belong to the handle, so they last
 * only until its next lookup or its destruction.
 */
#include "corehelp/tpf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "corehelp/md5.h"
#include "lzari_internal.h"
#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace corehelp::tpf {

// The switch has no default, so a compiler that checks enum switches can point out a new Status
// without a text. The last return serves values outside the enum.
const char* statusText(Status s) {
  switch (s) {
    case Status::Ok: return "ok";
    case Status::CannotOpen: return "cannot open the package";
    case Status::TooLarge: return "package too large";
    case Status::BadMagic: return "not a TPF package (wrong magic text)";
    case Status::BadDigest: return "package digest does not match its contents";
    case Status::BadCount: return "package holds no entries";
    case Status::BadDirectory: return "package directory is cut short";
    case Status::NotFound: return "no such entry";
    case Status::BadEntry: return "entry offset or length is out of range";
    case Status::BadData: return "entry data is not a valid compressed stream";
    case Status::NoMemory: return "out of memory";
  }
  return "unknown error";
}

void bodyDigest(std::span<const uint8_t> body, uint8_t digest[16]) {
  // The buffer is never cleared between reads: a short read leaves the tail
  // of the block before it in place, and the final empty read feeds the last
  // block once more. Packages in the field carry exactly this digest.
  uint8_t block[kDigestBlock] = {};
  MD5_CTX md5;
  size_t pos = 0;
  for (;;) {
    // For a body of 1500 bytes n is 1024, then 476, then 0, which makes three updates and 3072
    // bytes fed.
    const size_t n = std::min(kDigestBlock, body.size() - pos);
    // An empty body may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(block, body.data() + pos, n);
    pos += n;
    md5.MD5Update(block, sizeof block);
    // Tested after the update, not before, so that the empty read still feeds its block.
    if (n == 0) break;
  }
  md5.MD5Final(digest);
}

// Leaves bytes empty unless the result is Ok. Running out of memory becomes a status; other
// exceptions pass through to the caller.
Status readPackageFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  try {
    velmora::FileReadResult r = velmora::readWholeFile(path, kMaxPackageSize);
    switch (r.status) {
      case velmora::FileReadStatus::Ok: bytes = std::move(r.bytes); return Status::Ok;
      case velmora::FileReadStatus::TooLarge: return Status::TooLarge;
      default: return Status::CannotOpen;
    }
  } catch (const std::bad_alloc&) {
    return Status::NoMemory;
  }
}

Status checkPackage(std::span<const uint8_t> package) {
  velmora::ByteReader in(package);
  uint8_t magic[kMagic.size()];
  uint8_t stored[16];
  if (!in.bytes(magic, sizeof magic) || std::memcmp(magic, kMagic.data(), sizeof magic) != 0)
    return Status::BadMagic;
  // A file that ends within the digest counts as a bad digest, not as bad magic.
  if (!in.bytes(stored, sizeof stored)) return Status::BadDigest;
  uint8_t computed[16];
  // Both reads above succeeded, so the package reaches at least to the count and the subspan is in
  // range. It may be empty, which bodyDigest accepts.
  bodyDigest(package.subspan(kCountOffset), computed);
  if (std::memcmp(stored, computed, sizeof computed) != 0) return Status::BadDigest;
  return Status::Ok;
}

namespace {

// On Ok the count is positive, so callers may cast it to size_t, and the reader stands at the
// first directory entry.
Status readCount(velmora::ByteReader& in, int32_t& count) {
  if (!in.seek(kCountOffset) || !in.i32le(count) || count <= 0) return Status::BadCount;
  return Status::Ok;
}

}  // namespace

// Needs the whole directory the count states, unlike findEntry, which reads only as far as it
// must. Offsets are handed out unchecked: a stored -5 shows up as 4294967291.
Status listEntries(std::span<const uint8_t> package, std::vector<Entry>& entries) {
  entries.clear();
  velmora::ByteReader in(package);
  int32_t count = 0;
  if (Status s = readCount(in, count); s != Status::Ok) return s;
  // the count is checked against the bytes that are there before any room is made
  if (!in.has(static_cast<size_t>(count) * kEntrySize)) return Status::BadDirectory;
  entries.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    std::string raw;
    uint32_t offset = 0;
    if (!in.fixedString(raw, kNameSize) || !in.u32le(offset)) return Status::BadDirectory;
    entries.push_back({velmora::fromAnsi(raw), offset});
  }
  return Status::Ok;
}

// On Ok data points into the coder's output and stays valid only as long as that does; on any
// other status data and length are left untouched.
Status findEntry(std::span<const uint8_t> package, std::u16string_view name, LZARIInternal* coder,
                 const uint8_t** data, size_t* length) {
  velmora::ByteReader in(package);
  int32_t count = 0;
  if (Status s = readCount(in, count); s != Status::Ok) return s;
  for (int32_t k = 0; k < count; ++k) {
    std::string raw;
    int32_t offset = 0;
    if (!in.fixedString(raw, kNameSize) || !in.i32le(offset)) return Status::BadDirectory;
    // Compares whole names in UTF-16, with their case. The next round starts at the following
    // entry because both fields have already been read.
    if (velmora::ansiToUtf16(raw) != name) continue;
    // the first equal name decides, whatever its data turns out to be
    velmora::ByteReader entry(package);
    int32_t stored = 0;
    // A second reader follows the offset. It is read as signed here, so a negative one is refused
    // before the cast could make it huge.
    if (offset < 0 || !entry.seek(static_cast<size_t>(offset)) || !entry.i32le(stored)) return Status::BadEntry;
    if (stored <= 0 || static_cast<size_t>(stored) >= package.size()) return Status::BadEntry;
    auto stream = entry.view(static_cast<size_t>(stored));
    // The view fails when the stream would run past the end of the package, which the size test
    // above does not rule out for entries further in.
    if (!entry.ok()) return Status::BadEntry;
    if (stream.size() < 4) return Status::BadData;
    if (!coder->expand(stream.data(), stream.size()))
      return coder->lastError() == LZARI_ERR_NO_MEMORY ? Status::NoMemory : Status::BadData;
    *data = coder->output();
    *length = coder->outputSize();
    return Status::Ok;
  }
  return Status::NotFound;
}

}  // namespace corehelp::tpf

extern "C" {

LZARIInternal* TPFOperator_create() { return LZARI_create(); }

const char* TPFOperator_GetCharArray(LZARIInternal* handle, const char16_t* packagePath,
                                     const char16_t* entryName, int* length) {
  using namespace corehelp::tpf;
  if (length) *length = 0;
  if (!handle) return nullptr;
  // Comes before the path and name are checked, so even a call that fails on those ends the life
  // of the text returned earlier.
  handle->release();
  if (!packagePath || !entryName) return nullptr;
  try {
    std::vector<uint8_t> package;
    const std::filesystem::path path(velmora::utf16ToUtf8(packagePath));
    // The package is checked only once it has been read. Its bytes are freed on return, which is
    // fine because the result lives in the handle.
    if (readPackageFile(path, package) != Status::Ok || checkPackage(package) != Status::Ok) return nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (findEntry(package, entryName, handle, &data, &size) != Status::Ok) return nullptr;
    if (!data) {
      // an empty entry: still a zero-ended text
      static const char empty[1] = {0};
      // The length stays 0 from the start of the call, so callers can tell an empty entry from a
      // failure only by the pointer not being null.
      return empty;
    }
    if (length) *length = static_cast<int>(size);
    return reinterpret_cast<const char*>(data);
  } catch (...) {
    // No exception may leave through the C interface, so a failed allocation or path conversion
    // also ends as null.
    return nullptr;
  }
}

// Also ends the life of the text last returned through this handle, except the static empty one.
void TPFOperator_destroy(LZARIInternal* handle) { LZARI_destroy(handle); }

}  // extern "C"
