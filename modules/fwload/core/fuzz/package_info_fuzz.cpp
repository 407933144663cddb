// A package's INI entry as a fuzzed text: the map image, the instrument
// match, the dependencies and the upgrade sequence all read from it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fwload/package_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  velmora::IniFile ini = velmora::IniFile::parse(text);
  fwload::TargetDescription target = fwload::ReadTargetDescription(ini, 1680674828);
  if (target.instrumentIds.size() > 32 + 129) __builtin_trap();
  if (target.mapImage[311] > 32 || target.mapImage[160] > 32 || target.mapImage[161] > 128) __builtin_trap();
  (void)fwload::MatchesInstrument(target.instrumentIds, 0x05030000);

  std::vector<fwload::Dependence> dependencies;
  fwload::AppendDependencies(ini, target.project, dependencies);

  std::vector<int> indexes;
  int result = fwload::ParseUpgradeSequence(ini.getString("Package", "UpgradeSequence", ""), indexes);
  for (int index : indexes)
    if (index < 0) __builtin_trap();
  if (result != 0 && !indexes.empty()) __builtin_trap();
  (void)fwload::ParseUpgradeSequence(text, indexes);
  (void)fwload::ParseVersionText(text);
  return 0;
}
