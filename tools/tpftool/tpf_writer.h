#pragma once
// Builds a TPF package in the layout and with the digest the suite's reader
// checks. Used by the build to make the shipped packages and by tests.
#include <cstdint>
#include <string>
#include <vector>

namespace tpftool {

struct InputEntry {
  std::string name;  // UTF-8; stored in the ANSI code page, at most 20 bytes
  std::vector<uint8_t> data;
};

// The package bytes, or false with a reason in error.
bool buildPackage(const std::vector<InputEntry>& entries, std::vector<uint8_t>& package, std::string& error);

}  // namespace tpftool
