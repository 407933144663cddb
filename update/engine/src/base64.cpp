// Base64 of the shared settings' secrets and of the fleet messages, and the
// CRC-16 of the download index.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update_engine/system_services.h"

namespace velmora::update {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives a character's 6-bit value, so 'a' is 26 and '0' is 52, or -1 for a character outside the
// alphabet, which Base64Decode takes as the end of the text.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over fills two characters, the second padded with four zero bits: 0x4D gives 19
  // and 16, so "TQ==".
  if (length - i == 1) {
    uint32_t v = uint32_t(p[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Reports no error: it stops at the first character outside the alphabet, a line break included,
// and returns the bytes decoded so far.
std::vector<uint8_t> Base64Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int count = 0;
  for (char c : text) {
    int v = base64Value(c);
    if (v < 0) break;  // '=' included
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
  // Undoes the padding: "TQ" leaves 12 bits, 1232, and shifting out the four zero bits gives 77,
  // or 0x4D. A single leftover character holds just 6 bits, too few for a byte, and is dropped.
  if (count == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace velmora::update
