#pragma once
// Texts about who logged an event that do not belong to one event or
// sensor: the instrument record's names, text widths for the summary's
// columns and the code-page text of the fleet messages.
#include <cstdint>
#include <string>
#include <string_view>

struct InputModuleData;

namespace logbook {

// The summary's cells are formatted into 156-unit buffers.
constexpr size_t kCellUnits = 155;

std::u16string FormatModelName(const InputModuleData* instrument);
std::u16string FormatProductName(const InputModuleData* instrument);

// Measures text as the summary view shows it (the window passes a fixed-pitch
// 9-point font on the screen).
class TextMeasurer {
public:
  virtual ~TextMeasurer() = default;
  // Width of the text in pixels, tabs expanded.
  virtual int TabbedTextWidth(std::u16string_view text) const = 0;
  virtual int PixelsPerInch() const = 0;
};

// Width in twips; 0 without a measurer.
uint32_t GetTextWidthTwips(std::u16string_view text, const TextMeasurer* measurer);

// The first n bytes of the UTF-8 text (all of it when n <= 0) in the system's
// ANSI code page.
std::string ConvertUtf8ToAnsi(std::string_view utf8, int n);

// Cuts a text to the summary's cell buffer.
std::u16string CutCell(std::u16string text);

}  // namespace logbook
