#pragma once
// Station description files with what a reader must make of them: one table
// that the station model's own tests and the tests over a real link to the
// simulator both walk, so both roads are held to the same results.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stationsim {

using Bytes = std::vector<uint8_t>;

enum class DescriptionKind { System, Controller, Cradle, Instrument };

// A description file: the 128-byte header (number of parts in byte 7; the
// stated count in byte 35 for System.sys, else the u32 at 32), then `records`
// records of the kind's size, record r filled with the byte r + 1.
Bytes DescriptionImage(DescriptionKind kind, uint32_t statedCount, size_t records, uint8_t parts = 0);

struct DescriptionCase {
  const char* what;
  DescriptionKind kind;
  std::string name;           // the station file
  std::optional<Bytes> file;  // nullopt: the station has no such file
  int linkResult;             // over a link (a missing file is 517)
  int folderResult;           // from a folder (a file that cannot be opened is 770)
  size_t count;               // records loaded
  std::vector<uint8_t> marks; // first byte of each loaded record
  uint32_t headerCount;       // the count the header holds afterwards
  bool headerKept;            // the header the caller had stays (short file)
  bool headerCleared;         // the header comes back all zeros (failed read)
};

// Every case, each under its own file name.
std::vector<DescriptionCase> DescriptionCases();

}  // namespace stationsim
