#pragma once
// Bounds-checked readers and writers for bytes that come from files and
// devices. A read past the end never touches memory outside the span: it
// fails, leaves the reader where it was and marks the reader as failed, so a
// parser can run a sequence of reads and check ok() once at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class ByteReader {
public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

  size_t size() const { return size_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == size_; }
  const uint8_t* data() const { return data_; }

  // Moves to an absolute offset; an offset beyond the end fails.
  bool seek(size_t offset) {
    if (offset > size_) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (n > remaining()) return fail();
    pos_ += n;
    return true;
  }
  bool has(size_t n) const { return n <= remaining(); }

  bool u8(uint8_t& v) { return readLE(v); }
  bool u16le(uint16_t& v) { return readLE(v); }
  bool u32le(uint32_t& v) { return readLE(v); }
  bool u64le(uint64_t& v) { return readLE(v); }
  bool i16le(int16_t& v) { return readSigned<uint16_t>(v, false); }
  bool i32le(int32_t& v) { return readSigned<uint32_t>(v, false); }
  bool i64le(int64_t& v) { return readSigned<uint64_t>(v, false); }
  bool u16be(uint16_t& v) { return readBE(v); }
  bool u32be(uint32_t& v) { return readBE(v); }
  bool u64be(uint64_t& v) { return readBE(v); }
  bool i16be(int16_t& v) { return readSigned<uint16_t>(v, true); }
  bool i32be(int32_t& v) { return readSigned<uint32_t>(v, true); }
  bool f32le(float& v) {
    uint32_t raw;
    if (!u32le(raw)) return false;
    std::memcpy(&v, &raw, sizeof v);
    return true;
  }
  bool f64le(double& v) {
    uint64_t raw;
    if (!u64le(raw)) return false;
    std::memcpy(&v, &raw, sizeof v);
    return true;
  }

  bool bytes(void* out, size_t n) {
    if (n > remaining()) return fail();
    if (n) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool bytes(std::vector<uint8_t>& out, size_t n) {
    if (n > remaining()) return fail();
    out.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }
  // A view of the next n bytes without copying; empty span on failure.
  std::span<const uint8_t> view(size_t n) {
    if (n > remaining()) { fail(); return {}; }
    std::span<const uint8_t> s(data_ + pos_, n);
    pos_ += n;
    return s;
  }
  // A fixed-size text field; stops at the first zero byte inside it.
  bool fixedString(std::string& out, size_t n) {
    if (n > remaining()) return fail();
    const char* p = reinterpret_cast<const char*>(data_ + pos_);
    out.assign(p, strnlen(p, n));
    pos_ += n;
    return true;
  }
  // A fixed-size UTF-16LE field of n code units; stops at the first zero unit.
  bool fixedU16String(std::u16string& out, size_t units) {
    if (units > remaining() / 2) return fail();
    out.clear();
    for (size_t i = 0; i < units; ++i) {
      char16_t c = static_cast<char16_t>(data_[pos_ + 2 * i] | (data_[pos_ + 2 * i + 1] << 8));
      if (c == 0) break;
      out.push_back(c);
    }
    pos_ += units * 2;
    return true;
  }

private:
  bool fail() { ok_ = false; return false; }
  template <typename T> bool readLE(T& v) {
    if (sizeof(T) > remaining()) return fail();
    T r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r |= static_cast<T>(static_cast<T>(data_[pos_ + i]) << (8 * i));
    v = r;
    pos_ += sizeof(T);
    return true;
  }
  template <typename T> bool readBE(T& v) {
    if (sizeof(T) > remaining()) return fail();
    T r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r = static_cast<T>((r << 8) | data_[pos_ + i]);
    v = r;
    pos_ += sizeof(T);
    return true;
  }
  template <typename U, typename S> bool readSigned(S& v, bool be) {
    U u;
    if (!(be ? readBE(u) : readLE(u))) return false;
    std::memcpy(&v, &u, sizeof v);
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends to a growing buffer, or writes into a fixed span where a write past
// the end fails (and sets !ok()) instead of overrunning it.
class ByteWriter {
public:
  ByteWriter() : own_(true) {}
  ByteWriter(void* fixed, size_t size)
      : fixed_(static_cast<uint8_t*>(fixed)), cap_(size), own_(false) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  const std::vector<uint8_t>& buffer() const { return buf_; }
  // Hands the buffer over; the writer starts again empty.
  std::vector<uint8_t> take() {
    pos_ = 0;
    return std::exchange(buf_, {});
  }

  bool u8(uint8_t v) { return putLE(v); }
  bool u16le(uint16_t v) { return putLE(v); }
  bool u32le(uint32_t v) { return putLE(v); }
  bool u64le(uint64_t v) { return putLE(v); }
  bool i16le(int16_t v) { return putLE(static_cast<uint16_t>(v)); }
  bool i32le(int32_t v) { return putLE(static_cast<uint32_t>(v)); }
  bool i64le(int64_t v) { return putLE(static_cast<uint64_t>(v)); }
  bool u16be(uint16_t v) { return putBE(v); }
  bool u32be(uint32_t v) { return putBE(v); }
  bool u64be(uint64_t v) { return putBE(v); }
  bool f32le(float v) { uint32_t r; std::memcpy(&r, &v, 4); return u32le(r); }
  bool f64le(double v) { uint64_t r; std::memcpy(&r, &v, 8); return u64le(r); }
  bool bytes(const void* p, size_t n) {
    if (!reserve(n)) return false;
    if (n) std::memcpy(at(), p, n);
    pos_ += n;
    return true;
  }
  bool bytes(std::span<const uint8_t> s) { return bytes(s.data(), s.size()); }
  bool zeros(size_t n) {
    if (!reserve(n)) return false;
    std::memset(at(), 0, n);
    pos_ += n;
    return true;
  }
  // Writes text into a field of n bytes, cut to n-1 and zero-filled.
  bool fixedString(std::string_view s, size_t n) {
    if (n == 0) return true;
    size_t len = std::min(s.size(), n - 1);
    return bytes(s.data(), len) && zeros(n - len);
  }
  // Writes UTF-16LE text into a field of n code units, cut to n-1, zero-filled.
  bool fixedU16String(std::u16string_view s, size_t units) {
    if (units == 0) return true;
    if (!reserve(units * 2)) return false;
    size_t len = std::min(s.size(), units - 1);
    uint8_t* p = at();
    std::memset(p, 0, units * 2);
    for (size_t i = 0; i < len; ++i) {
      p[2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
      p[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
    pos_ += units * 2;
    return true;
  }

private:
  bool reserve(size_t n) {
    if (!ok_) return false;
    if (own_) {
      if (n > buf_.max_size() - pos_) { ok_ = false; return false; }
      if (buf_.size() < pos_ + n) buf_.resize(pos_ + n);
      return true;
    }
    if (n > cap_ - pos_) { ok_ = false; return false; }
    return true;
  }
  uint8_t* at() { return own_ ? buf_.data() + pos_ : fixed_ + pos_; }
  template <typename T> bool putLE(T v) {
    if (!reserve(sizeof(T))) return false;
    uint8_t* p = at();
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    pos_ += sizeof(T);
    return true;
  }
  template <typename T> bool putBE(T v) {
    if (!reserve(sizeof(T))) return false;
    uint8_t* p = at();
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
    pos_ += sizeof(T);
    return true;
  }

  std::vector<uint8_t> buf_;
  uint8_t* fixed_ = nullptr;
  size_t cap_ = 0;
  size_t pos_ = 0;
  bool own_;
  bool ok_ = true;
};

}  // namespace velmora
