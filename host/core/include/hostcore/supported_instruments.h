#pragma once
// The supported-instrument table and the radio-type table, read from the
// "instr_lookup" tables of general.tpf and the driver packages in
// "Additional/", completed by the driver list "Driver.lib".
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "corehelp/input_module_data.h"
#include "hostcore/packages.h"

namespace hostcore {

inline constexpr char kDriverListName[] = "Driver.lib";

struct RadioTypeInfo {
  uint32_t id = 0;
  int32_t type = 0;
  char name[128] = {};
};

class SupportedInstruments {
public:
  SupportedInstruments(std::filesystem::path programFolder, PackageReader reader);

  // Empties both tables, adds the all-zero entry of id 0, reads general.tpf
  // and every "*.tpf" of "Additional/" (in name order); returns the number of
  // table entries.
  size_t LoadSupportedInstruments();
  void ReadSupportedInstruments(const std::filesystem::path& package);

  // The entry of an id, adding an all-zero one when it is missing.
  InputModuleExtra& Entry(uint32_t id);
  const InputModuleExtra* Find(uint32_t id) const;
  // The entry's icon for the normalised id, 1 when that is 0.
  uint8_t IconIndexForId(uint32_t id);
  const RadioTypeInfo* FindRadioType(uint32_t id) const;

  const std::map<uint32_t, InputModuleExtra>& table() const { return table_; }
  const std::map<uint32_t, RadioTypeInfo>& radioTypes() const { return radioTypes_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }
  const PackageReader& reader() const { return reader_; }

  // The command-line rewrite of the driver list from general.tpf: 0 or 259.
  int RewriteDriverList();

private:
  std::filesystem::path programFolder_;
  PackageReader reader_;
  std::map<uint32_t, InputModuleExtra> table_;
  std::map<uint32_t, RadioTypeInfo> radioTypes_;
};

// The host's picture resource number for a normalised id (120 for ids not
// listed).
int PictureResourceForId(uint32_t normalisedId);

}  // namespace hostcore
