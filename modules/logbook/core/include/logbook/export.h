#pragma once
// The text and CSV export of events: per event a block of UTF-16LE text
// (byte-order mark, framing lines, name, summary, record grid and, when
// asked, the TWA/STEL grid). TXT and CSV files hold the same bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "logbook/event_all.h"

namespace logbook {

constexpr int kExportFailed = 0xFFFD;

struct ExportOptions {
  bool useTabOfComma = false;  // cells joined by TAB, else by ", "
  bool exportTwaStel = false;
};

// Receives the text of an export as it is produced; false stops the export.
class ExportSink {
public:
  virtual ~ExportSink() = default;
  virtual bool Write(std::u16string_view text) = 0;
};

// Writes one event block to the sink. False when the sink refused a write.
bool WriteExportBlock(EventAll& event, const ExportOptions& options, const SensorContext& ctx, ExportSink& sink);

// Writes the events, first to last, into a file created anew at path: 0, or
// kExportFailed when there is no event or any part of the file cannot be
// written. The file appears whole or not at all: an existing file at path
// stays as it was on failure, and a path that is not a regular file (a
// device, a folder) is refused.
int ExportEvents(std::span<EventAll* const> events, const std::filesystem::path& path, const ExportOptions& options,
                 const SensorContext& ctx = {});

// The cell text as the export writes it: guarded against being taken for a
// formula and quoted when it holds the separator, a quote or a line break.
void AppendExportCell(std::u16string& out, std::u16string_view cell, bool tabSeparated);

}  // namespace logbook
