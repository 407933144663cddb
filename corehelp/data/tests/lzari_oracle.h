#pragma once
// A second LZARI coder, written straight from the algorithm's published
// description, one step at a time and with no attempt at speed. The tests
// hold the library's coder to its bytes, and the benchmark measures the
// library against it. It trusts its input: feed it only streams it made.
#include <cstdint>
#include <vector>

namespace lzari_oracle {

std::vector<uint8_t> compress(const std::vector<uint8_t>& in);
std::vector<uint8_t> expand(const std::vector<uint8_t>& in);

}  // namespace lzari_oracle
