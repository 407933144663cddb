#pragma once
// A datalog link that answers every exchange from the fuzz input: a byte
// saying whether a reply comes, a 16-bit length, and that many bytes. Once
// the input runs out every exchange fails, so each loop of the workers has
// an end the input decides.
#include <cstdint>
#include <span>
#include <vector>

#include "logbook/download/datalog_link.h"

class FuzzLink : public logbook::download::DatalogLink {
public:
  FuzzLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Exchange(uint16_t, std::span<const uint8_t>, std::span<const uint8_t>& reply) override {
    reply = {};
    ++exchanges;
    if (at_ + 3 > size_) return false;
    const bool answered = data_[at_] & 1;
    size_t length = static_cast<size_t>(data_[at_ + 1]) << 8 | data_[at_ + 2];
    at_ += 3;
    length = std::min(length, size_ - at_);
    last_.assign(data_ + at_, data_ + at_ + length);
    at_ += length;
    if (!answered) return false;
    reply = last_;
    return true;
  }
  bool IsStopped() override { return false; }
  station::StationLink* Station() override { return nullptr; }
  size_t exchanges = 0;

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  std::vector<uint8_t> last_;
};
