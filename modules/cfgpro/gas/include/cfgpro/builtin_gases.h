#pragma once
// The module's own gas data: the four tables of 227 library gases (T0..T3),
// the 26 toxic and calibration gases a bottle gas is picked from, and the
// default sensor matches of those 26 gases.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cfgpro {

// Table t (0..3): 227 records of 128 bytes, by gas index.
std::span<const uint8_t> BuiltInGasTable(int t);
std::span<const uint8_t> BuiltInGasRecord(int t, uint32_t gasIndex);  // empty past 226

inline constexpr size_t kToxicGasCount = 26;
inline constexpr size_t kToxicGasSize = 80;
inline constexpr size_t kMatchRows = 29;
inline constexpr size_t kMatchRecordSize = 24;

std::vector<std::string> FillBuiltInGasNames();
bool GetBuiltInGasName(uint32_t index, uint8_t out[kToxicGasSize]);
uint8_t FindBuiltInGasIndex(std::string_view name);
std::string FormatBuiltInGasName(uint32_t index);

struct BuiltInMatch {
  uint8_t row;
  std::array<uint8_t, kMatchRecordSize> record;
};
// Non-empty default matches of toxic gas `gas`, rows 0..28 (Alt: 0..27).
std::vector<BuiltInMatch> GetBuiltInCalRefs(uint32_t gas);
std::vector<BuiltInMatch> GetBuiltInCalRefsAlt(uint32_t gas);

}  // namespace cfgpro
