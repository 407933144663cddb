#pragma once
// The content of a module's report, free of any window: formatted text runs
// in paragraphs with tab stops, tables, pictures and page breaks, on a page
// measured in twips. The report control shows and prints it; the writers turn
// it into an RTF file or a UTF-16 text file.
//
// Paragraph properties (alignment, tab stops) belong to the open last
// paragraph, as they do in a rich-edit control: setting them changes the
// paragraph text is being appended to, and every paragraph opened after it
// inherits them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace modkit {

// Paragraph alignment values as the report formats carry them.
inline constexpr uint16_t kAlignLeft = 1;
inline constexpr uint16_t kAlignRight = 2;
inline constexpr uint16_t kAlignCenter = 3;
inline constexpr uint16_t kAlignJustify = 4;

// Colours are 0x00BBGGRR.
struct ReportTextFormat {
  int height = 200;          // twips
  std::string faceName;      // at most 31 UTF-16 units are kept
  uint32_t textColor = 0;
  uint32_t backColor = 0xFFFFFF;
  uint16_t alignment = kAlignLeft;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool useColors = false;    // apply textColor and backColor
};
bool operator==(const ReportTextFormat& a, const ReportTextFormat& b);

// A picture kept as PNG bytes, shown at its goal size in twips.
struct ReportPicture {
  std::string png;
  int widthPx = 0;
  int heightPx = 0;
  int widthTwips = 0;
  int heightTwips = 0;
};

struct ReportRun {
  std::string text;  // UTF-8, no line ends
  ReportTextFormat format;
  std::shared_ptr<const ReportPicture> picture;  // set: the run is this picture
};

struct ReportParagraph {
  std::vector<ReportRun> runs;
  uint16_t alignment = kAlignLeft;
  std::vector<int> tabStops;  // twips from the left margin, ascending
  bool closed = false;        // ended by a line end (written as a paragraph mark)
  // Printed on the page of the paragraph that follows (a heading with the
  // first line under it).
  bool keepWithNext = false;
  bool Empty() const { return runs.empty(); }
};

// One table cell's description: width in twips, vertical alignment
// (0 top, 1 centre, 2 bottom), borders and the pattern colours.
struct ReportTableCell {
  int width = 0;
  uint16_t verticalAlign = 1;
  int borderWidth = 1;       // twips, all four sides
  uint32_t borderColor = 0;
  uint32_t backColor = 0xFFFFFF;
  uint32_t foreColor = 0;
};

struct ReportCellText {
  std::string text;  // UTF-8; a line feed breaks the line inside the cell
  ReportTextFormat format;
};

struct ReportTable {
  std::vector<ReportTableCell> columns;
  std::vector<std::vector<ReportCellText>> rows;
  // Fills a cell; false when the row or column does not exist.
  bool SetCell(size_t row, size_t column, std::string_view text, const ReportTextFormat& format);
  bool SetCell(size_t row, size_t column, std::string_view text);
};

struct ReportPageBreak {};

using ReportBlock = std::variant<ReportParagraph, ReportTable, ReportPageBreak>;

struct ReportMargins {
  int left = 720;
  int top = 720;
  int right = 720;
  int bottom = 720;
};

// Stream-out formats of the report control.
inline constexpr int kStreamText = 0x0001;
inline constexpr int kStreamRtf = 0x0002;
inline constexpr int kStreamUnicode = 0x0010;

class ReportDocument {
public:
  static constexpr size_t kMaxTabStops = 32;
  // A rich-edit table row holds at most 63 cells.
  static constexpr size_t kMaxTableColumns = 63;

  ReportDocument();

  void Clear();
  bool IsEmpty() const;

  // Page set-up in twips.
  int pageWidth = 12240;
  int pageHeight = 15840;
  ReportMargins margins;
  bool pageNumbers = true;

  // The insertion format for the text that follows, and the open paragraph's
  // alignment.
  void SetParagraphStyle(const ReportTextFormat& format);
  // CR LF, a lone CR or a lone LF ends a paragraph.
  void AppendText(std::string_view utf8, const ReportTextFormat& format);
  // Takes only the page break "{\rtf1 \page}"; any other RTF is refused
  // (false) and changes nothing.
  bool AppendRtf(std::string_view rtf);
  void AppendPageBreak();
  // One tab stop at each running sum of the widths, at most 32.
  void SetTabStops(const std::vector<int>& widths);
  // The open paragraph and those after it keep with the paragraph that
  // follows each of them, until switched off.
  void SetKeepWithNext(bool on);
  // Appends rows of empty cells after the text; nullptr (nothing added) when
  // the description has no cell or more than 63, or rows is not positive.
  // The pointer stays valid until the next change of the document's blocks.
  ReportTable* InsertTable(const std::vector<ReportTableCell>& cells, int rows);
  ReportTable* InsertTableByWidths(const std::vector<int>& widths, int rows);
  // The picture goes into the open paragraph at the insertion format.
  void AppendPicture(ReportPicture picture);

  const std::vector<ReportBlock>& Blocks() const { return blocks_; }
  const ReportTextFormat& InsertionFormat() const { return insertion_; }
  // Bumped by every change, so a view knows when to rebuild.
  uint64_t Revision() const { return revision_; }

  // Writers. RTF is 7-bit text; the text writer gives UTF-16LE bytes without
  // a byte-order mark.
  std::string ToRtf() const;
  std::string ToUtf16Text() const;
  // Writes the whole report to an open descriptor (kept open) in the given
  // format; false on a write error or a format it cannot write.
  bool StreamOut(int fd, int format) const;

private:
  ReportParagraph& OpenParagraph();
  void CloseOpenParagraph();

  std::vector<ReportBlock> blocks_;
  ReportTextFormat insertion_;
  bool keepWithNext_ = false;
  uint64_t revision_ = 0;
};

// The writers on their own, for callers that keep a document elsewhere.
std::string WriteReportRtf(const ReportDocument& doc);
std::string WriteReportUtf16Text(const ReportDocument& doc);

}  // namespace modkit
