#pragma once
// Small conversions between what the pages show and the raw numbers the
// instrument keeps. Typed numbers are read the same way whatever the
// process locale: a decimal point, never a comma. A value that does not fit
// the field it is meant for is refused (nullopt), never wrapped or cut.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cfgpro/sensor.h"
#include "corehelp/dxb_header.h"

namespace cfgpro {

struct CfgproContext;
class CModuleData;

// The leading number of a text as the suite's number fields take it:
// leading blanks skipped, optional sign, digits with an optional "." and
// exponent; what follows is ignored. 0 when the text starts with no number.
double ParseLeadingDouble(std::string_view text);
// The same for whole numbers (decimal, optional sign); 0 when none, and
// values past 32 bits saturate.
int32_t ParseLeadingInt(std::string_view text);

// value x df x 10^decimals + 0.5, truncated, for a sensor (gamma sensors
// first take the instrument's unit). nullopt for NaN or a result outside
// 0..2^32-1.
std::optional<uint32_t> ScaleToRawChecked(const CfgproContext& ctx, const StruSensor& s, double value);
// (raw / df + 0.5) truncated, divided by 10^decimals.
double RawToDisplay(const StruSensor& s, uint32_t raw);

// Auto-range thresholds: shown value x 10^(df + dp) + 0.5, truncated; and
// its inverse printed with dp decimals.
std::optional<uint32_t> ScaleByDigits(uint8_t df, uint8_t dp, double value);
std::string FormatThreshold(uint8_t df, uint8_t dp, uint32_t raw);

// A number of the gas tables: a raw value and a format byte whose bits 5-7
// hold the decimals (0..4) and bits 2-4 an extra power of ten.
struct GasTableNumber {
  uint32_t raw = 0;
  uint8_t format = 0;
  int Decimals() const { return format >> 5 & 7; }
  // Decimals from the characters after the first "." (at most 4), the
  // extra power cleared, the low two bits kept. false, nothing changed,
  // when the value does not fit 32 bits.
  bool SetFromText(std::string_view text);
  // The value as "%g" prints it, then as SetFromText.
  bool SetValue(float value);
};

// A calibration reference of the gas library as the gas grids show its
// numbers. The two reference forms differ only in where the descriptor
// (type byte, data-format byte, step) sits: 44, 45, 52 in the 180-byte form,
// 40, 41, 48 in the 172-byte form. `reference` holds at least the form's
// size.
class GasTableEntry {
 public:
  enum class Form { Bytes180, Bytes172 };
  GasTableEntry(const uint8_t* reference, Form form) : ref_(reference), form_(form) {}
  int Decimals() const;
  // A raw value of this reference as the number shown.
  float GetRowValue(uint32_t raw) const;
  // That number with the decimals of the data-format byte (bits 5-7), with
  // a decimal point whatever the process locale.
  std::string FormatValue(uint32_t raw) const;

 private:
  const uint8_t* ref_;
  Form form_;
};

// Year and month of a sensor serial's date code, the year within the
// twenty-year cycle of the context's clock (its `now`, else the system
// clock, in local time).
bool DecodeSerialDate(const CfgproContext& ctx, const CModuleData& data, uint8_t yearCode, uint8_t monthCode,
                      int* year, int* month);

// The instrument identifier reduced to its model: byte 3 when byte 2 is 0,
// byte 2 when byte 3 is 0, else the identifier without bits 0x80F0.
uint32_t GetNormalisedInstrumentId(uint32_t id);

// A header that reaches the instrument in system mode without a cradle.
bool IsSystemModeDirect(const DxbHeader& header);

// 1 when two entries of the gas library differ in any byte (128-byte custom
// gases, 144-byte gas table entries), else 0. Entries of other sizes differ.
int CompareCustomGasEntry(std::span<const uint8_t> a, std::span<const uint8_t> b);
int CompareGasEntry(std::span<const uint8_t> a, std::span<const uint8_t> b);

// The tokens of a text between any of the separator characters; runs of
// separators give no empty tokens.
std::vector<std::string> SplitToArray(std::string_view text, std::string_view separators);

}  // namespace cfgpro
