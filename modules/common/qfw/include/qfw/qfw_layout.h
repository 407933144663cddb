#pragma once
// The QFW package container: its fixed layout, the body digest every reader
// and writer must compute the same way, and the helpers writers assemble a
// package from. Readers are in qfw_package.h.
//
// Layout (little-endian, no padding):
//   0  16  magic "Norvale Ltd Inc." (no terminator)
//   16  1  major version 1
//   17  1  minor version 0
//   18  4  creation time, low 32 bits of seconds since 1970 UTC
//   22  3  tag, "QEL" from our writers
//   25 16  body digest (QfwBodyDigest over offsets 41..end)
//   41     entries back to back: u32 name length, name bytes, u32 compressed,
//          u32 uncompressed size, u32 stored size, stored bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corehelp { class MD5_CTX; }

namespace qfw {

inline constexpr std::string_view kMagic = "Norvale Ltd Inc.";
inline constexpr std::string_view kDefaultTag = "QEL";
inline constexpr std::string_view kSignEntryName = "SIGN";
constexpr uint8_t kVersionMajor = 1;
constexpr uint8_t kVersionMinor = 0;
constexpr size_t kTimeOffset = 18;
constexpr size_t kTagOffset = 22;
constexpr size_t kTagSize = 3;
constexpr size_t kDigestOffset = 25;
constexpr size_t kDigestSize = 16;
constexpr size_t kHeaderSize = 41;
constexpr size_t kDigestBlock = 1024;
// Names of 260 bytes or more are refused by every reader.
constexpr uint32_t kMaxNameLength = 259;
// Packages carry a handful of entries; the cap keeps a file of empty
// entries from growing a directory many times its own size.
constexpr size_t kMaxEntries = 4096;
// name length + compressed flag + uncompressed size + stored size
constexpr size_t kEntryFixedSize = 16;

// SIGN data: [signed tail][saved digest 16][trailer 16]. The tail is what
// the signer appended to the unsigned package (the SIGN entry's own 20-byte
// header), followed by the signature r || s.
constexpr size_t kSignatureSize = 64;
constexpr size_t kSignTrailerSize = 16;
constexpr size_t kSignSuffixSize = kDigestSize + kSignTrailerSize;  // 32
constexpr size_t kSignTrailerLengthOffset = 12;
// The header of a "SIGN" entry: 4 + 4 name bytes + 3 * 4.
constexpr size_t kSignEntryHeaderSize = 4 + kSignEntryName.size() + 12;

using Digest = std::array<uint8_t, kDigestSize>;

// The body digest. Not a plain MD5 of the body: packages in the field carry
// the digest of a 1024-byte buffer that is never cleared, fed once per read,
// including the final read that returns nothing. So a short last block is
// hashed with the tail of the block before it (or zeros) and hashed twice,
// a last full block is hashed twice, and an empty body is one block of zeros.
class QfwBodyDigest {
public:
  QfwBodyDigest();
  ~QfwBodyDigest();
  QfwBodyDigest(const QfwBodyDigest&) = delete;
  QfwBodyDigest& operator=(const QfwBodyDigest&) = delete;

  // Body bytes in order, in chunks of any size.
  void Update(const void* data, size_t length);
  // False only when the digest cannot be made (out of memory).
  bool Final(Digest& out);

private:
  corehelp::MD5_CTX* md5_;
  std::array<uint8_t, kDigestBlock> block_{};
  size_t filled_ = 0;
};

// The digest of a whole body at once.
bool ComputeBodyDigest(std::span<const uint8_t> body, Digest& out);

// What a writer needs, in the order it needs it.
//
// A fresh 41-byte header with a zero digest.
std::vector<uint8_t> NewPackageHeader(uint32_t creationTime, std::string_view tag = kDefaultTag);
// Appends one entry. The caller keeps names below 260 bytes; this writes
// whatever it is given, so test tools can build broken packages with it.
void AppendEntry(std::vector<uint8_t>& package, std::string_view name, uint32_t compressed,
                 uint32_t uncompressedSize, std::span<const uint8_t> stored);
// The LZARI stream of data, as a compressed entry stores it. False when the
// codec fails (out of memory).
bool CompressEntryData(std::span<const uint8_t> data, std::vector<uint8_t>& out);
// Computes the body digest of a package built in memory and writes it at 25.
bool SealPackage(std::vector<uint8_t>& package);

// Signing, split so the private-key work stays with the signer:
// 1. SignEntryHeader(kSignDataSize) is the tail to append to the sealed
//    unsigned package; SHA-256 over (unsigned package + that header) is what
//    the signer signs.
// 2. MakeSignData(header, r || s, unsigned package's digest, its length)
//    gives the SIGN entry's data, appended with AppendEntry("SIGN", 0, n, n)
//    before sealing again.
constexpr size_t kSignDataSize = kSignEntryHeaderSize + kSignatureSize + kSignSuffixSize;
std::array<uint8_t, kSignEntryHeaderSize> SignEntryHeader(uint32_t signDataSize = kSignDataSize);
std::vector<uint8_t> MakeSignData(std::span<const uint8_t> signedTailPrefix,
                                  std::span<const uint8_t, kSignatureSize> signature,
                                  const Digest& unsignedDigest, uint32_t unsignedLength);

}  // namespace qfw
