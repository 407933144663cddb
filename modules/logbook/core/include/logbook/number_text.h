#pragma once
// Numbers as the datalog shows them, with printf's "%.Nf" digits, written
// straight into wide text without a printf call or a temporary string per
// cell: the export formats a dozen numbers per row.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace logbook {

// N of a "%.Nf" format (0..9); -1 for anything else.
int FixedDecimals(std::u16string_view format);
// Room PutFixed and PutInt3 may fill.
constexpr size_t kFixedRoom = 400;
constexpr size_t kIntRoom = 24;
// Writes v as "%.Nf" would print it ("nan", "inf" and "-0.0" included) at
// out, which has kFixedRoom characters of room; returns the end.
char16_t* PutFixed(char16_t* out, double v, int decimals);
// Appends v as "%.Nf" would print it.
void AppendFixed(std::u16string& out, double v, int decimals);
std::u16string FormatFixed(double v, int decimals);
// v in one of the sensor formats ("%.Nf"); "%.3f" for any other format.
std::u16string FormatValueText(std::u16string_view format, double v);
void AppendInt(std::u16string& out, int64_t v);
void AppendUInt(std::u16string& out, uint64_t v);
// "%03d"; PutInt3 writes at out, which has kIntRoom characters of room, and
// returns the end.
char16_t* PutInt3(char16_t* out, int64_t v);
void AppendInt3(std::u16string& out, int64_t v);

}  // namespace logbook
