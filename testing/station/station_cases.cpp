/*
 * Builds synthetic station description files and the table of results a reader must reach from
 * them. Each case pairs an image, or no file, with the result codes, the records kept and the
 * state of the header afterwards. The stated count and the records really present are set
 * separately, so the two can disagree.
 */
#include "station_cases.h"

namespace stationsim {

Bytes DescriptionImage(DescriptionKind kind, uint32_t statedCount, size_t records, uint8_t parts) {
  const bool system = kind == DescriptionKind::System;
  const size_t size = system ? 84 : 128;
  Bytes b(128, 0);
  b[7] = parts;
  if (system)
    b[35] = static_cast<uint8_t>(statedCount);
  else
    for (int i = 0; i < 4; ++i) b[32 + i] = static_cast<uint8_t>(statedCount >> (8 * i));
  // The fill byte tells which records a reader kept: marks {4, 5} mean the fourth and fifth.
  for (size_t r = 0; r < records; ++r) b.insert(b.end(), size, static_cast<uint8_t>(r + 1));
  return b;
}

std::vector<DescriptionCase> DescriptionCases() {
  using K = DescriptionKind;
  // A missing file gives a different code on each road, while a file too short for its header
  // gives kBad on both.
  constexpr int kBad = 517, kNoAnswer = 770;
  // When the stated count is below the number held, the last records win, except that 0 takes them
  // all; a count above it is cut to what is there.
  return {
      {"System.sys stating 0 records takes the three it holds", K::System, "SysZero.sys",
       DescriptionImage(K::System, 0, 3), 0, 0, 3, {1, 2, 3}, 3, false, false},
      {"System.sys stating 1 of 2 takes the last", K::System, "SysOne.sys", DescriptionImage(K::System, 1, 2), 0, 0,
       1, {2}, 1, false, false},
      {"Controller.sys stating 2 of 5 takes the last two", K::Controller, "CtrlTwo.sys",
       DescriptionImage(K::Controller, 2, 5), 0, 0, 2, {4, 5}, 2, false, false},
      {"Instrument.sys stating more than it holds", K::Instrument, "InstMore.sys",
       DescriptionImage(K::Instrument, 9, 2), 0, 0, 2, {1, 2}, 2, false, false},
      {"a header alone", K::Cradle, "CradleEmpty.sys", DescriptionImage(K::Cradle, 4, 0), 0, 0, 0, {}, 0, false,
       false},
      {"Cradle.sys stating 1 of 3 takes the last", K::Cradle, "CradleOne.sys", DescriptionImage(K::Cradle, 1, 3), 0,
       0, 1, {3}, 1, false, false},
      {"a file shorter than its header", K::Controller, "CtrlShort.sys", Bytes(100, 3), kBad, kBad, 0, {}, 0, true,
       false},
      {"an empty file", K::System, "SysEmpty.sys", Bytes{}, kBad, kBad, 0, {}, 0, true, false},
      {"a missing file", K::Instrument, "InstMissing.sys", std::nullopt, kBad, kNoAnswer, 0, {}, 0, false, true},
      {"a missing System.sys", K::System, "SysMissing.sys", std::nullopt, kBad, kNoAnswer, 0, {}, 0, false, true},
  };
}

}  // namespace stationsim
