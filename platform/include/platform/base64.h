#pragma once
// Base64 with the standard alphabet and '=' padding, as the station files, the
// settings store and the fleet messages carry it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

std::string Base64Encode(const void* data, size_t length);
inline std::string Base64Encode(std::string_view bytes) { return Base64Encode(bytes.data(), bytes.size()); }

// Never fails: decoding stops at the end, at the first '=', or at the first
// character outside the alphabet (a zero byte included); a lone trailing
// character gives nothing.
std::vector<uint8_t> Base64Decode(std::string_view text);
std::string Base64DecodeToString(std::string_view text);

}  // namespace velmora
