#pragma once
// The module's documents of one record, written into the kit's report
// document: the calibration certificate, the bump test certificate, the raw
// calibration data report (also as CSV) and the policy violation report,
// with the gas information section and the gas concentration text they
// share.
#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calreport/records.h"
#include "calreport/values.h"
#include "modkit/report_document.h"

namespace calreport {

// Where every fixed text of a document comes from: (section, key, English
// default). The module's language manager (CLangManager) answers it.
class ReportLabels {
public:
  virtual ~ReportLabels() = default;
  virtual std::string Text(std::string_view section, std::string_view key, std::string_view defaultText) = 0;
};

// The three text formats of the module's documents.
struct ReportFormats {
  modkit::ReportTextFormat title;
  modkit::ReportTextFormat heading;
  modkit::ReportTextFormat body;
  // Calibri 256 bold centred, 225 underlined, 196 plain.
  static ReportFormats Standard();
};

struct ReportContext {
  ValueContext values;
  ReportLabels& labels;
  ReportFormats formats = ReportFormats::Standard();
  // The main window's "Product Name:" label (section "main"), which the
  // violation report shows in its instrument block.
  std::string productNameLabel = "Product Name:";
  // The width in twips of a text in a format, as the page lays it out. With
  // it the certificates keep every cell in its column whatever its width;
  // without it (no fonts to measure with) the cells go as they are.
  std::function<double(std::string_view text, const modkit::ReportTextFormat& format)> measure;
};

// One block of TAB-separated lines fitted to a layout: every cell starts at
// the stop its TABs name when each cell fits its column. A cell too wide for
// its room is cut (ending in an ellipsis) short of the next cell's stop, and
// the TABs after a cell are as many as it takes to reach that stop from
// where the cell ends. A line's last cell is never cut.
std::string FitCellsToStops(std::string_view block, const std::vector<int>& widths,
                            const modkit::ReportTextFormat& format,
                            const std::function<double(std::string_view, const modkit::ReportTextFormat&)>& measure);

// Column layouts in twips.
std::vector<int> StandardLayout();
std::vector<int> StationLayout();
std::vector<int> ReadingHeaderLayout();
std::vector<int> GasInformationLayout();
std::vector<int> RawColumnLayout();
std::vector<int> RawGroupLayout();

// The page break the printing and the export put between documents.
inline constexpr std::string_view kPageBreakRtf = "{\\rtf1 \\page}";

void BuildCalibrationCertificate(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx);
void BuildBumpTestCertificate(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx);
// csv: "," between cells, else tabs. cells: each cell guarded and quoted as
// a spreadsheet splits the form (every plain-text form); false for RTF.
void BuildRawCalibrationReport(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx, bool csv,
                               bool cells = true);
void BuildViolationReport(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx);

// The export of records: per record, in order, its calibration certificate,
// bump test certificate and violation report, each where the record has one
// and kinds[0], [1], [2] (the print options) ask for it, with a page break
// between two documents.
void BuildSelectedReports(std::span<const EventAll* const> records, const std::array<int, 3>& kinds,
                          modkit::ReportDocument& doc, ReportContext& ctx);

// The "Gas Information" section (records in inlet mode only).
void FormatGasInformation(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx);
// The concentration of a gas report (the 120 bytes from gas item offset 4)
// in the descriptor's unit when it differs and the conversion is known.
std::string FormatGasConcentration(const ValueContext& ctx, const uint8_t* gasReport,
                                   const SensorValueDescriptor& descriptor);

// Inlet mode: format number above 1 and station flag bit 2 clear.
bool IsInletMode(const EventAll& record);
// "%s(%s)" of the sensor name and its unit's name.
std::string SensorLabel(const ValueContext& ctx, const BumpCaliResDat& r);
// The raw counts joined by "/", at most six.
std::string FormatCountList(const int32_t* counts, int count);
std::string FormatCountList(const BumpCaliResDat& r, size_t offset);
// One CSV cell by the suite's one rule (modkit/csv_cell.h): the formula
// guard for texts from the station, quotes where needed.
std::string CsvCell(std::string_view text, bool fromStation);

}  // namespace calreport
