// A record blob as a project file gives it: an unpack never reads past the
// blob, a refused one changes nothing, and what was taken packs back to the
// same record with every name inside its field.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "gaslib/gas_data.h"
#include "gaslib/gas_grids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gaslib::CModuleData d;
  d.calRefIndex = 0x5A;
  if (!d.Unpack(std::span<const uint8_t>(data, size))) {
    if (d.calRefIndex != 0x5A) std::abort();
    return 0;
  }
  const auto blob = d.Pack();
  gaslib::CModuleData again;
  // Bytes, not IsSameAs: reals compare as reals there, and a NaN from a file
  // is never equal to itself.
  if (!again.Unpack(blob) || again.Pack() != blob) std::abort();
  for (size_t s = 0; s < gaslib::kCustomSlots; ++s)
    if (gaslib::FieldText(d.customGas[s], 0, gaslib::kNameField).size() > gaslib::kNameField) std::abort();
  // Every reference the grids would resolve, in both kinds of source.
  for (size_t e = 0; e < gaslib::kListEntries; ++e) {
    gaslib::NameRule(d, d.myGasList[e], true);
    gaslib::NameRule(d, d.lastTenGasList[e], false);
  }
  for (const auto& cal : d.calReference) gaslib::CalTimeText(cal);
  gaslib::GridTexts g = gaslib::GridTextsOf(d);
  gaslib::ValidateEdits(g, d, 0, -1, -1);
  return 0;
}
