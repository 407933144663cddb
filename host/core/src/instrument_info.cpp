/*
 * Reduces instrument ids to lookup keys and prepares the text fields of an instrument record.
 * AppendSpecialVariant changes only the narrow product name, so it must run before
 * InstrumentInfoToWide for the wide name to show the addition.
 */
#include "hostcore/instrument_info.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace hostcore {

// 0x05000000 gives 5 and 0x00070000 gives 7. When both upper bytes are set, or neither, only bits
// 4 to 7 and 15 are cleared.
uint32_t GetModelCode(uint32_t id) {
  uint8_t b2 = (id >> 16) & 0xFF, b3 = id >> 24;
  if (b2 == 0 && b3 != 0) return b3;
  if (b3 == 0 && b2 != 0) return b2;
  return id & 0xFFFF7F0Fu;
}

// 0x12340056 becomes 0x12340006 and then 0x12340000.
uint32_t NormalisedId(uint32_t id) {
  uint32_t n = GetModelCode(id);
  return n > 255 ? (n & 0xFFFF0000u) : n;
}

void ClearInstrumentInfo(InstrumentInfoToGet& r) { r = InstrumentInfoToGet{}; }

namespace {
template <size_t N>
void AnsiToWideField(const char* src, size_t srcSize, char16_t (&dst)[N]) {
  std::u16string w = velmora::ansiToUtf16(std::string(src, strnlen(src, srcSize)));
  size_t n = std::min(w.size(), N - 1);
  std::fill(std::begin(dst), std::end(dst), u'\0');
  std::copy_n(w.begin(), n, dst);
}
}  // namespace

void InstrumentInfoToWide(InstrumentInfoToGet& r) {
  AnsiToWideField(r.productName, sizeof r.productName, r.productNameW);
  AnsiToWideField(r.serial, sizeof r.serial, r.serialW);
  AnsiToWideField(r.modelName, sizeof r.modelName, r.modelNameW);
}

void AppendSpecialVariant(InstrumentInfoToGet& r) {
  if (r.optionBit6 != 1) return;
  std::string name(r.productName, strnlen(r.productName, sizeof r.productName));
  name += " (";
  name.append(r.specialInfo, strnlen(r.specialInfo, 16));
  name += ")";
  // A 90-byte name with 16 bytes of info makes 109, cut to 99.
  name.resize(std::min<size_t>(name.size(), 99));
  std::memset(r.productName, 0, sizeof r.productName);
  std::memcpy(r.productName, name.data(), name.size());
}

}  // namespace hostcore
