#include "update_packs/image_pack.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/byte_io.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace velmora::update {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The body digest as it is fed: whole blocks hash as the plain stream does,
// so only a short last block needs the bytes of the block before it.
class BodyHasher {
public:
  BodyHasher() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void update(const uint8_t* data, size_t n) {
    if (n) EVP_DigestUpdate(ctx_.get(), data, n);
    fed_ += n;
  }
  // previous: the whole block before a short last one; empty when there is
  // none. The stored packs hashed their reader's whole buffer, so a short
  // last block carries what the block before left behind (zeros at first).
  PackDigest finish(std::span<const uint8_t> previous) {
    static const uint8_t zeros[kPackDigestBlock] = {};
    if (const size_t rest = fed_ % kPackDigestBlock) {
      const uint8_t* tail = previous.size() == kPackDigestBlock ? previous.data() + rest : zeros + rest;
      EVP_DigestUpdate(ctx_.get(), tail, kPackDigestBlock - rest);
    }
    PackDigest out{};
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_.get(), out.data(), &len);
    return out;
  }

private:
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx_;
  uint64_t fed_ = 0;
};

bool preadAll(int fd, uint8_t* out, size_t n, uint64_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
  size_t put = 0;
  while (put < n) {
    ssize_t r = ::write(fd, data + put, n - put);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    put += size_t(r);
  }
  return true;
}

// No following a link planted where a picture should go.
int createPicture(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool writeWholeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  int fd = createPicture(path);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, data, size);
  return ::close(fd) == 0 && ok;
}

// size bytes at offset of the pack into a new file: by the kernel where it
// can, else through the buffer.
bool copyRange(int from, uint64_t offset, uint32_t size, const std::filesystem::path& path,
               std::vector<uint8_t>& buffer) {
  int fd = createPicture(path);
  if (fd < 0) return false;
  size_t put = 0;
  loff_t in = loff_t(offset);
  while (put < size) {
    ssize_t n = copy_file_range(from, &in, fd, nullptr, size - put, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  if (put < size) buffer.resize(256 * 1024);
  bool ok = true;
  while (ok && put < size) {
    const size_t n = std::min<size_t>(buffer.size(), size - put);
    ok = preadAll(from, buffer.data(), n, offset + put) && writeAll(fd, buffer.data(), n);
    if (ok) put += n;
  }
  return ::close(fd) == 0 && ok;
}

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& p) {
  auto f = folder.lexically_normal();
  auto q = p.lexically_normal();
  auto fi = f.begin(), qi = q.begin();
  for (; fi != f.end(); ++fi, ++qi) {
    if (fi->empty()) continue;  // the trailing separator of the folder
    if (qi == q.end() || *fi != *qi) return false;
  }
  return qi != q.end();
}

// The pack as a file, hashed through one small buffer as md5sum reads a
// file: a large pack costs no memory of its size. Gives the header and the
// table, read once, when the digest holds.
struct OpenPack {
  int fd = -1;
  uint64_t size = 0;
  ~OpenPack() {
    if (fd >= 0) ::close(fd);
  }
};

bool openAndVerify(const std::filesystem::path& path, OpenPack& pack, std::vector<uint8_t>& headAndTable) {
  pack.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (pack.fd < 0) return false;
  struct stat st;
  if (fstat(pack.fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxPackFileSize ||
      uint64_t(st.st_size) < kPackHeaderSize)
    return false;
  pack.size = uint64_t(st.st_size);
  std::vector<uint8_t> header(kPackHeaderSize);
  if (!preadAll(pack.fd, header.data(), header.size(), 0)) return false;

  BodyHasher hasher;
  std::vector<uint8_t> buffer(size_t(kPackDigestBlock) * 128);
  for (uint64_t at = kPackHeaderSize; at < pack.size;) {
    const size_t n = size_t(std::min<uint64_t>(buffer.size(), pack.size - at));
    if (!preadAll(pack.fd, buffer.data(), n, at)) return false;
    hasher.update(buffer.data(), n);
    at += n;
  }
  const uint64_t body = pack.size - kPackHeaderSize;
  const uint64_t whole = body / kPackDigestBlock * kPackDigestBlock;
  std::vector<uint8_t> previous;
  if (body != whole && whole) {
    previous.resize(kPackDigestBlock);
    if (!preadAll(pack.fd, previous.data(), previous.size(), kPackHeaderSize + whole - kPackDigestBlock))
      return false;
  }
  const PackDigest d = hasher.finish(previous);
  if (std::memcmp(d.data(), header.data() + 1028, d.size()) != 0) return false;

  int32_t n = 0;
  ByteReader r(header.data(), header.size());
  if (!r.seek(kPackHeaderArea) || !r.i32le(n) || n < 0 || uint64_t(n) * kPackEntrySize > body) return false;
  headAndTable = std::move(header);
  headAndTable.resize(kPackHeaderSize + size_t(n) * kPackEntrySize);
  return preadAll(pack.fd, headAndTable.data() + kPackHeaderSize, size_t(n) * kPackEntrySize, kPackHeaderSize);
}

}  // namespace

PackDigest PackBodyDigest(std::span<const uint8_t> body) {
  BodyHasher hasher;
  hasher.update(body.data(), body.size());
  const size_t whole = body.size() / kPackDigestBlock * kPackDigestBlock;
  return hasher.finish(whole && whole != body.size() ? body.subspan(whole - kPackDigestBlock, kPackDigestBlock)
                                                     : std::span<const uint8_t>());
}

bool VerifyResourcePack(std::span<const uint8_t> pack) {
  if (pack.size() < kPackHeaderSize) return false;
  const PackDigest computed = PackBodyDigest(pack.subspan(kPackHeaderSize));
  return std::memcmp(computed.data(), pack.data() + 1028, computed.size()) == 0;
}

std::optional<std::vector<PackEntry>> ReadPackTable(std::span<const uint8_t> pack) {
  ByteReader r(pack);
  int32_t n = 0;
  if (!r.seek(kPackHeaderArea) || !r.i32le(n) || n < 0) return std::nullopt;
  // The count is checked against the bytes there before anything is sized
  // by it.
  if (pack.size() < kPackHeaderSize || uint64_t(n) * kPackEntrySize > pack.size() - kPackHeaderSize)
    return std::nullopt;
  r.seek(kPackHeaderSize);
  std::vector<PackEntry> table(static_cast<size_t>(n));
  for (auto& e : table) {
    std::u16string name;
    if (!r.u32le(e.offset) || !r.u32le(e.size) || !r.fixedU16String(name, kPackNameUnits)) return std::nullopt;
    e.name = std::move(name);
  }
  return table;
}

std::optional<std::filesystem::path> PackEntryDestination(const std::filesystem::path& folder,
                                                          const std::u16string& name) {
  const std::string utf8 = utf16ToUtf8(name);
  if (utf8.empty() || utf8[0] == '\\' || utf8[0] == '/') return std::nullopt;
  if (utf8.size() >= 2 && utf8[1] == ':') return std::nullopt;  // a drive letter
  std::filesystem::path out = folder;
  size_t start = 0;
  for (;;) {
    const size_t end = utf8.find('\\', start);
    const std::string part = utf8.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= sanitizeFileName(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!isInside(folder, out)) return std::nullopt;
  return out;
}

int ExtractResourcePackBytes(std::span<const uint8_t> pack, const std::filesystem::path& folder,
                             PackExtractReport* report) {
  if (!VerifyResourcePack(pack)) return 1;
  auto table = ReadPackTable(pack);
  if (!table) return 1;
  for (const PackEntry& e : *table) {
    auto dest = PackEntryDestination(folder, e.name);
    if (!dest || uint64_t(e.offset) + e.size > pack.size()) {
      if (report) report->refused.push_back(e.name);
      continue;
    }
    std::error_code ec;
    std::filesystem::create_directories(dest->parent_path(), ec);
    if (writeWholeFile(*dest, pack.data() + e.offset, e.size) && report) report->written.push_back(*dest);
  }
  return 0;
}

int ExtractResourcePack(const std::filesystem::path& pack, const std::filesystem::path& folder,
                        PackExtractReport* report) {
  // The pictures' bytes go file to file through the kernel once the digest
  // has checked them. The digest guards against damage, not against the
  // pack's writer (who could as well write a matching digest), so nothing
  // is lost by not carrying them through our memory.
  OpenPack open;
  std::vector<uint8_t> headAndTable;
  if (!openAndVerify(pack, open, headAndTable)) return 1;
  auto table = ReadPackTable(headAndTable);
  if (!table) return 1;
  std::vector<uint8_t> buffer;
  for (const PackEntry& e : *table) {
    auto dest = PackEntryDestination(folder, e.name);
    if (!dest || uint64_t(e.offset) + e.size > open.size) {
      if (report) report->refused.push_back(e.name);
      continue;
    }
    std::error_code ec;
    std::filesystem::create_directories(dest->parent_path(), ec);
    if (copyRange(open.fd, e.offset, e.size, *dest, buffer) && report) report->written.push_back(*dest);
  }
  return 0;
}

std::vector<uint8_t> BuildResourcePack(const std::vector<PackInput>& entries) {
  std::vector<uint8_t> out(kPackHeaderSize + entries.size() * kPackEntrySize, 0);
  const int32_t n = int32_t(entries.size());
  std::memcpy(out.data() + kPackHeaderArea, &n, 4);  // little-endian host
  size_t at = kPackHeaderSize;
  for (const auto& e : entries) {
    const uint32_t offset = uint32_t(out.size()), size = uint32_t(e.data.size());
    std::memcpy(out.data() + at, &offset, 4);
    std::memcpy(out.data() + at + 4, &size, 4);
    const size_t units = std::min(e.name.size(), kPackNameUnits - 1);
    for (size_t i = 0; i < units; ++i) {
      out[at + 8 + 2 * i] = uint8_t(e.name[i] & 0xFF);
      out[at + 8 + 2 * i + 1] = uint8_t(e.name[i] >> 8);
    }
    out.insert(out.end(), e.data.begin(), e.data.end());
    at += kPackEntrySize;
  }
  const PackDigest d = PackBodyDigest(std::span<const uint8_t>(out).subspan(kPackHeaderSize));
  std::memcpy(out.data() + 1028, d.data(), d.size());
  return out;
}

}  // namespace velmora::update
