#pragma once
// MD5 (RFC 1321) as the stored formats use it for integrity digests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostcore {

using Md5 = std::array<uint8_t, 16>;
Md5 ComputeMd5(const void* data, size_t length);
inline Md5 ComputeMd5(std::string_view s) { return ComputeMd5(s.data(), s.size()); }
// The digest of a byte string as a 16-byte string.
std::string Md5OfString(std::string_view text);
std::string ToLowerHex(const void* data, size_t length);

}  // namespace hostcore
