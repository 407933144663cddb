#include "update_packs/image_pack.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool readWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxPackFileSize) {
    ::close(fd);
    return false;
  }
  out.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  // A file that shrank under us is not the pack whose size we took.
  out.resize(got);
  return got == size_t(st.st_size);
}

bool writeWholeFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  // No following a link planted where a picture should go.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < size) {
    ssize_t n = ::write(fd, data + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += size_t(n);
  }
  return ::close(fd) == 0 && put == size;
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

}  // namespace

PackDigest PackBodyDigest(std::span<const uint8_t> body) {
  PackDigest out{};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  const size_t whole = body.size() / kPackDigestBlock * kPackDigestBlock;
  if (whole) EVP_DigestUpdate(ctx.get(), body.data(), whole);
  if (const size_t rest = body.size() - whole) {
    // The stored packs hashed their reader's whole buffer, so a short last
    // block carries what the block before left behind.
    std::vector<uint8_t> block(kPackDigestBlock, 0);
    if (whole) std::memcpy(block.data(), body.data() + whole - kPackDigestBlock, kPackDigestBlock);
    std::memcpy(block.data(), body.data() + whole, rest);
    EVP_DigestUpdate(ctx.get(), block.data(), block.size());
  }
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  return out;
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
  // Verified and unpacked from one copy: the file can change under us, the
  // copy cannot.
  std::vector<uint8_t> bytes;
  if (!readWholeFile(pack, bytes)) return 1;
  return ExtractResourcePackBytes(bytes, folder, report);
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
