#pragma once
// An accepted payload of every reply code (per revision where the layout
// depends on it) and its length rule, for a record of three sensors in
// sockets 0 to 2 with two-byte limits and limit mask 0x03. The table tests
// and the simulator test share it.
#include <cstdint>
#include <vector>

#include "cfgpro_fixtures.h"

namespace cfgpro::test {

constexpr uint32_t Rev(int r, uint16_t code) { return static_cast<uint32_t>(r) << 16 | code; }

inline std::vector<uint8_t> Repeat(uint8_t b, size_t n) { return std::vector<uint8_t>(n, b); }

inline std::vector<uint8_t> Plus(std::vector<uint8_t> v, uint8_t b = 0) {
  v.push_back(b);
  return v;
}

// Length rules: Exact rejects one byte less and one more; AtLeast rejects
// one less and takes one more; Short takes one less without storing; Any
// takes the empty payload; Custom has only its listed refusals.
enum class Rule { Exact, AtLeast, Short, Any, Custom };

struct Vector {
  uint32_t word;
  int index;
  std::vector<uint8_t> ok;
  Rule rule;
  std::vector<std::vector<uint8_t>> bad = {};
};

inline std::vector<Vector> ReplyVectors() {
  std::vector<Vector> v;
  for (uint16_t c : {0x213F, 0x2140, 0x2141, 0x2142, 0x2143, 0x2144, 0x2147, 0x2148, 0x2149, 0x2155, 0x2157,
                     0x215E, 0x2171, 0x2175, 0x2176, 0x2177, 0x2179, 0x2191, 0x21A2, 0x4177, 0x4181, 0x6154,
                     0x615A, 0x6166, 0x616C, 0x616E, 0x617A, 0x2192, 0x4198})
    v.push_back({c, 0, Hex("07"), Rule::Exact});
  for (uint16_t c : {0x2199, 0x219D, 0x4191, 0x4193, 0x4194, 0x511A, 0x511C, 0x61D2, 0x61D3, 0x2800, 0x280A,
                     0x280E, 0x2818})
    v.push_back({c, 0, Hex("07"), Rule::AtLeast});
  for (uint16_t c : {0x2150, 0x2154, 0x2163, 0x216E, 0x2156, 0x215D, 0x2195, 0x613C, 0x6156, 0x615C, 0x6178})
    v.push_back({c, 0, Hex("12 34"), Rule::Exact});
  for (uint16_t c : {0x4182, 0x4187, 0x2808, 0x280C}) v.push_back({c, 0, Hex("01 02"), Rule::AtLeast});
  for (uint16_t c : {0x217C, 0x217D, 0x4178, 0x4179, 0x417C, 0x417D, 0x4190, 0x4192, 0x4197, 0x5110, 0x7563})
    v.push_back({c, 0, Hex("01 02 03"), Rule::Any});
  const std::vector<Vector> rows = {
      {0x2125, 0, Hex("01 02 03 04"), Rule::AtLeast},
      {0x213C, 0, Hex("05"), Rule::AtLeast},
      {Rev(2, 0x213C), 0, Hex("01 02"), Rule::AtLeast},
      {0x213D, 0, Hex("1A 03 04"), Rule::Exact},
      {0x2146, 0, Hex("53 49 54 45 00 00 00 00 2C 55 53 45 52 00 00 00 00"), Rule::Exact},
      {0x2152, 0, Hex("1A 03 04 05 06 07"), Rule::Exact},
      {0x2158, 0, Hex("01 32"), Rule::Exact},
      {Rev(2, 0x2158), 0, Hex("01 32 00 00 00 C8 00 00 00"), Rule::Exact},
      {0x215A, 0, Hex("01 02 03 04"), Rule::Exact},
      {0x215C, 0, Hex("01 00 10"), Rule::Exact},
      {0x215F, 0, Hex("00 03 1F"), Rule::Custom, {{}, Hex("20"), Hex("00 03 20"), Repeat(0, 33)}},
      {0x2162, 0, Hex("01 02 00 03 00 04 41"), Rule::AtLeast},
      {0x2164, 0, Hex("02 58"), Rule::Exact},
      {Rev(2, 0x2164), 0, Hex("02 58 01"), Rule::Exact},
      {0x2168, 0, Hex("05"), Rule::AtLeast},
      {Rev(2, 0x2168), 0, Hex("01 02"), Rule::AtLeast},
      {0x2174, 0, Hex("01 02 03 04"), Rule::Exact},
      {0x2197, 0, Hex("12 34 56"), Rule::Exact},
      {0x2198, 0, Repeat(0x41, 12), Rule::AtLeast},
      {0x21A3, 0, Repeat(0x41, 46), Rule::AtLeast},
      {0x4180, 0, Hex("01 02 03 04"), Rule::AtLeast},
      {Rev(1, 0x4180), 0, Hex("01 02 03 04"), Rule::AtLeast},
      {Rev(2, 0x4180), 0, Hex("01 02 03 04"), Rule::AtLeast},
      {Rev(3, 0x4180), 0, Hex("01 00 1E 01 02 03 04 05 06"), Rule::AtLeast},
      {Rev(4, 0x4180), 0, {}, Rule::Custom, {Hex("01 00 1E 01 02 03 04 05 06")}},
      {0x4195, 0, Hex("01 00 05"), Rule::Exact, {{}, Hex("03 00 01 00 02 00 03 00")}},
      {0x613A, 0, Repeat(0x42, 12), Rule::AtLeast},
      {0x61D1, 0, Hex("34 12 78 56"), Rule::AtLeast},
      {0x7310, 0, Hex("00 56 31 2E 30"), Rule::Custom, {{}}},
      // Sensors: three, in sockets 0 to 2, two-byte limits, limit mask 0x03.
      {0x2130, 0, Hex("03 00 00 00 05 01"), Rule::Exact, {Hex("02 00 00 05 01")}},
      {0x2133, 0, Repeat(1, 15), Rule::Exact},
      {0x2134, 0, Repeat(1, 12), Rule::Exact},
      {0x2135, 0, Repeat(1, 12), Rule::Exact},
      {0x2136, 0, Repeat(1, 12), Rule::Exact},
      {0x2137, 0, Repeat(1, 12), Rule::Exact},
      {0x2138, 0, Repeat(1, 12), Rule::Exact},
      {0x2139, 0, Repeat(1, 12), Rule::Exact},
      {0x213E, 0, Repeat(1, 12), Rule::Exact},
      {0x216A, 0, Hex("00 00 53 4E 31 00"), Rule::Custom, {{}}},
      {0x2723, 1, Hex("01 00 1E"), Rule::AtLeast, {Hex("00 00 1E"), Hex("02 00 1E")}},
      {0x2724, 2, Hex("02 00 1E"), Rule::AtLeast, {Hex("01 00 1E")}},
      {0x2726, 0, Hex("01 01 05 00 00 00 64 0A"), Rule::AtLeast,
       {Hex("00 01 05 00 00 00 64 0A"), Hex("02 01 05 00 00 00 64 0A 06 00 00 00")}},
      // Limits stay stored up to a missing one: see the sensor vectors.
      {0x4143, 0, Hex("00 32 00 64"), Rule::Custom, {{}}},
      {0x4146, 0, Hex("53 4E"), Rule::Custom, {{}}},
      {0x414A, 0, Hex("00 07 07"), Rule::Exact},
      {Rev(2, 0x414A), 0, Hex("00 00 07 00 07"), Rule::Exact},
      {0x4154, 0, Hex("02"), Rule::Short},
      {0x4155, 0, Hex("00 1A 03 04 05 06"), Rule::Short},
      {0x4157, 0, Hex("00 1A 03 04 05 06"), Rule::Short},
      {0x415A, 0, Hex("00 05 00 06"), Rule::Short},
      {0x415B, 0, Hex("00 01 02 01 02 00 00 30 39"), Rule::Short},
      {0x415C, 0, Hex("05"), Rule::Short},
      {0x417F, 0, Hex("01 01 00 05 04 00 07"), Rule::Short, {Hex("01 04 00 08 01 00 06")}},
      // Wireless and network.
      {0x21A8, 0, Repeat(0x31, 41), Rule::AtLeast},
      {0x2806, 0, Hex("01"), Rule::AtLeast},
      {Rev(2, 0x2806), 11, Hex("01"), Rule::AtLeast},
      {0x2817, 0, Repeat(2, 17), Rule::AtLeast},
      {0x4189, 0, Repeat(1, 8), Rule::AtLeast},
      {0x7561, 0, Repeat(0x33, 153), Rule::AtLeast},
      {0x7565, 0, Repeat(4, 9), Rule::AtLeast},
  };
  v.insert(v.end(), rows.begin(), rows.end());
  return v;
}

}  // namespace cfgpro::test
