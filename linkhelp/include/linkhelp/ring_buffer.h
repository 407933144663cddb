#pragma once
// The byte ring between a connection's receiver and the caller's reads. The
// receiver appends whatever arrives; a read takes everything unread at once.
// The event given to Append/Drain/Clear changes under the ring's own lock, so
// "bytes waiting" and "event set" never disagree for a reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velmora { class ManualResetEvent; }

namespace linkhelp {

class CRingBuffer {
public:
  static constexpr size_t kCapacity = 131072;

  explicit CRingBuffer(size_t capacity = kCapacity);
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // Appends n bytes and sets `signal` (when given and n > 0). When the unread
  // bytes would exceed the capacity the oldest ones are dropped, so the ring
  // always holds the newest bytes in the order they came.
  void Append(const uint8_t* data, size_t n, velmora::ManualResetEvent* signal = nullptr);

  // Takes every unread byte: copies at most maxBytes of them (oldest first)
  // into out and discards the rest; resets `consumed` in the same step.
  // Returns the number of bytes copied.
  size_t Drain(uint8_t* out, size_t maxBytes, velmora::ManualResetEvent* consumed = nullptr);

  // Drops every unread byte and resets `consumed` in the same step.
  void Clear(velmora::ManualResetEvent* consumed = nullptr);

  size_t Size() const;
  size_t Capacity() const { return capacity_; }

private:
  const size_t capacity_;
  std::unique_ptr<uint8_t[]> storage_;
  size_t read_ = 0;   // position of the oldest unread byte
  size_t count_ = 0;  // unread bytes
  mutable std::mutex mutex_;
};

}  // namespace linkhelp
