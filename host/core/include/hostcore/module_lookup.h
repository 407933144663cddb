#pragma once
// Which module libraries serve an instrument: the "instr_lookup" table of
// general.tpf, or of the instrument's own package in "Additional/", picked by
// instrument id, firmware number, the user's access mask and option bits.
#include <cstdint>
#include <string>
#include <vector>

#include "hostcore/supported_instruments.h"

namespace hostcore {

constexpr size_t kMaxModules = 10;

struct ModuleLookupEntry {
  std::string dllName;  // a bare file name in the plug-in folder
  uint8_t ContinueOnFailed = 0;
  uint8_t OnlineAvailable = 1;
  uint8_t OfflineAvailable = 0;
};

struct LookupContext {
  uint32_t accessMask = 0;
  // Option bits 0 and 6 of the instrument; for an instrument chosen in a
  // station they come from the station record's byte 88.
  uint8_t optionBit0 = 0;
  uint8_t optionBit6 = 0;
};

struct LookupResult {
  bool ok = false;
  std::vector<ModuleLookupEntry> entries;
  // Module elements refused because their library name is not a bare file
  // name, or because they carry no access mask.
  std::vector<std::string> refused;
};

// id: the instrument id reduced by the one-byte rule; firmware: its number.
LookupResult LookupInstrumentModules(SupportedInstruments& table, uint32_t id, uint32_t firmware,
                                     const LookupContext& ctx);

// A library name from a table is accepted only as one plain file name.
bool IsBareLibraryName(const std::string& name);

}  // namespace hostcore
