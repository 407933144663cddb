/*
 * Passes a byte stream from an appending thread to a draining one, keeping at most the newest
 * capacity_ bytes. The caller's event is set and reset under the same mutex as the counters, so a
 * reset cannot hide bytes appended just after a drain.
 */
#include "linkhelp/ring_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/manual_reset_event.h"

namespace linkhelp {

// At least 1, because the positions are taken modulo capacity_.
CRingBuffer::CRingBuffer(size_t capacity)
    : capacity_(capacity == 0 ? 1 : capacity), storage_(new uint8_t[capacity_]) {}

void CRingBuffer::Append(const uint8_t* data, size_t n, velmora::ManualResetEvent* signal) {
  if (!data || n == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the newest capacity_ bytes can survive; skip the rest up front.
  if (n > capacity_) {
    data += n - capacity_;
    n = capacity_;
  }
  // With capacity 8, 6 bytes held and 5 arriving, overflow is 3: read_ moves on by 3, count_ drops
  // to 3 and ends at 8.
  const size_t overflow = count_ + n > capacity_ ? count_ + n - capacity_ : 0;
  if (overflow) {  // a reader that fell this far behind loses the oldest bytes, never their order
    read_ = (read_ + overflow) % capacity_;
    count_ -= overflow;
  }
  size_t write = (read_ + count_) % capacity_;
  const size_t first = std::min(n, capacity_ - write);
  std::memcpy(storage_.get() + write, data, first);
  std::memcpy(storage_.get(), data + first, n - first);
  count_ += n;
  if (signal) signal->set();
}

// Empties the ring whatever is copied: with 10 bytes held and maxBytes 4, the oldest 4 are
// returned and the rest dropped.
size_t CRingBuffer::Drain(uint8_t* out, size_t maxBytes, velmora::ManualResetEvent* consumed) {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t n = out ? std::min(count_, maxBytes) : 0;
  const size_t first = std::min(n, capacity_ - read_);
  if (n) {
    std::memcpy(out, storage_.get() + read_, first);
    std::memcpy(out + first, storage_.get(), n - first);
  }
  read_ = 0;
  count_ = 0;
  if (consumed) consumed->reset();
  return n;
}

void CRingBuffer::Clear(velmora::ManualResetEvent* consumed) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_ = 0;
  count_ = 0;
  if (consumed) consumed->reset();
}

size_t CRingBuffer::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace linkhelp
