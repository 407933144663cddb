#pragma once
// Wide text made in place: a block of characters that grows only when a
// write asks for more room than it has, so that a writer filling it with
// millions of short cells makes no check or call per character and no
// allocation per cell. The export fills one per block of rows and hands
// it to the file whole.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

namespace logbook {

class TextBuffer {
public:
  TextBuffer() = default;
  explicit TextBuffer(size_t capacity) { Grow(capacity); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  std::u16string_view view() const { return {data_.get(), size_}; }
  std::u16string_view view(size_t from) const { return {data_.get() + from, size_ - from}; }

  // Room for at least n more characters; write them there, then hand the
  // end of what was written to Commit.
  char16_t* Room(size_t n) {
    if (capacity_ - size_ < n) Grow(size_ + n);
    return data_.get() + size_;
  }
  void Commit(char16_t* end) { size_ = static_cast<size_t>(end - data_.get()); }
  // Drops everything from `at` on.
  void Resize(size_t at) { size_ = std::min(at, size_); }

  void Append(std::u16string_view s) {
    char16_t* p = Room(s.size());
    Commit(std::copy(s.begin(), s.end(), p));
  }
  void Append(char16_t c) {
    char16_t* p = Room(1);
    *p = c;
    Commit(p + 1);
  }

private:
  void Grow(size_t need) {
    const size_t capacity = std::max({need, capacity_ * 2, size_t{256}});
    std::unique_ptr<char16_t[]> bigger(new char16_t[capacity]);
    std::copy(data_.get(), data_.get() + size_, bigger.get());
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<char16_t[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

}  // namespace logbook
