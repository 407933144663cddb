#include "qfw/qfw_layout.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "corehelp/lzari.h"
#include "corehelp/md5.h"
#include "platform/byte_io.h"

namespace qfw {

QfwBodyDigest::QfwBodyDigest() : md5_(new corehelp::MD5_CTX) {}

QfwBodyDigest::~QfwBodyDigest() { delete md5_; }

void QfwBodyDigest::Update(const void* data, size_t length) {
  if (length == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  // A partly filled block is topped up first and hashed when it fills.
  if (filled_ > 0) {
    const size_t n = std::min(length, kDigestBlock - filled_);
    std::memcpy(block_.data() + filled_, p, n);
    filled_ += n;
    p += n;
    length -= n;
    if (filled_ < kDigestBlock) return;
    md5_->MD5Update(block_.data(), block_.size());
    filled_ = 0;
  }
  // Whole blocks go to the hash straight from the source, in one call: the
  // same bytes in the same order as block by block. The buffer is left as
  // the block loop leaves it, holding the last whole block, since Final
  // hashes it again (a short last block over that block's tail).
  const size_t whole = length - length % kDigestBlock;
  if (whole > 0) {
    md5_->MD5Update(p, whole);
    std::memcpy(block_.data(), p + whole - kDigestBlock, kDigestBlock);
    p += whole;
    length -= whole;
  }
  if (length > 0) {
    std::memcpy(block_.data(), p, length);
    filled_ = length;
  }
}

bool QfwBodyDigest::Final(Digest& out) {
  // A partial last block is hashed once for its own read and once more for
  // the empty read that ends the loop; a full last block was hashed when it
  // filled and gets only the second pass here; an empty body gets the one
  // pass of the zero buffer.
  if (filled_ > 0) md5_->MD5Update(block_.data(), block_.size());
  md5_->MD5Update(block_.data(), block_.size());
  const bool ok = md5_->MD5Final(out.data());
  block_.fill(0);
  filled_ = 0;
  return ok;
}

bool ComputeBodyDigest(std::span<const uint8_t> body, Digest& out) {
  QfwBodyDigest d;
  d.Update(body.data(), body.size());
  return d.Final(out);
}

std::vector<uint8_t> NewPackageHeader(uint32_t creationTime, std::string_view tag) {
  velmora::ByteWriter w;
  w.bytes(kMagic.data(), kMagic.size());
  w.u8(kVersionMajor);
  w.u8(kVersionMinor);
  w.u32le(creationTime);
  std::array<uint8_t, kTagSize> t{};
  std::memcpy(t.data(), tag.data(), std::min(tag.size(), t.size()));
  w.bytes(t.data(), t.size());
  w.zeros(kDigestSize);
  return w.take();
}

void AppendEntry(std::vector<uint8_t>& package, std::string_view name, uint32_t compressed,
                 uint32_t uncompressedSize, std::span<const uint8_t> stored) {
  velmora::ByteWriter w;
  w.u32le(static_cast<uint32_t>(name.size()));
  w.bytes(name.data(), name.size());
  w.u32le(compressed);
  w.u32le(uncompressedSize);
  w.u32le(static_cast<uint32_t>(stored.size()));
  const auto& head = w.buffer();
  package.insert(package.end(), head.begin(), head.end());
  package.insert(package.end(), stored.begin(), stored.end());
}

bool CompressEntryData(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  out.clear();
  if (data.size() > UINT32_MAX) return false;
  LZARIInternal* h = LZARI_create();
  if (!h) return false;
  uint8_t* stream = nullptr;
  int length = 0;
  const bool ok = LZARI_Compress(h, data.data(), static_cast<uint32_t>(data.size()), &stream, &length) == 1;
  if (ok) {
    try {
      out.assign(stream, stream + length);
    } catch (const std::bad_alloc&) {
      LZARI_destroy(h);
      return false;
    }
  }
  LZARI_destroy(h);
  return ok;
}

bool SealPackage(std::vector<uint8_t>& package) {
  if (package.size() < kHeaderSize) return false;
  Digest d;
  if (!ComputeBodyDigest(std::span<const uint8_t>(package).subspan(kHeaderSize), d)) return false;
  std::memcpy(package.data() + kDigestOffset, d.data(), d.size());
  return true;
}

std::array<uint8_t, kSignEntryHeaderSize> SignEntryHeader(uint32_t signDataSize) {
  std::array<uint8_t, kSignEntryHeaderSize> h{};
  velmora::ByteWriter w(h.data(), h.size());
  w.u32le(static_cast<uint32_t>(kSignEntryName.size()));
  w.bytes(kSignEntryName.data(), kSignEntryName.size());
  w.u32le(0);
  w.u32le(signDataSize);
  w.u32le(signDataSize);
  return h;
}

std::vector<uint8_t> MakeSignData(std::span<const uint8_t> signedTailPrefix,
                                  std::span<const uint8_t, kSignatureSize> signature,
                                  const Digest& unsignedDigest, uint32_t unsignedLength) {
  velmora::ByteWriter w;
  w.bytes(signedTailPrefix);
  w.bytes(signature.data(), signature.size());
  w.bytes(unsignedDigest.data(), unsignedDigest.size());
  // trailer: format 1.0, ten bytes nobody reads, then the unsigned length
  w.u8(1);
  w.u8(0);
  w.zeros(kSignTrailerLengthOffset - 2);
  w.u32le(unsignedLength);
  return w.take();
}

}  // namespace qfw
