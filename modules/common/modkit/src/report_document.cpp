/*
 * Builds a report in memory as a list of paragraphs, tables and page breaks, and writes it out as
 * RTF or UTF-16 text. The last block is always an open paragraph that takes new runs, and the
 * methods that add blocks keep it so. insertion_ is the format for new content, and revision_
 * rises when a method of the document changes it.
 */
#include "modkit/report_document.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/text.h"

namespace modkit {

// A field added to ReportTextFormat must be compared here as well, or AppendText would merge runs
// that differ in it.
bool operator==(const ReportTextFormat& a, const ReportTextFormat& b) {
  return a.height == b.height && a.faceName == b.faceName && a.textColor == b.textColor &&
         a.backColor == b.backColor && a.alignment == b.alignment && a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline && a.strikeout == b.strikeout && a.useColors == b.useColors;
}

namespace {

// Alignment belongs to the paragraph, so it is made equal first and does not keep two runs apart.
bool SameCharacterFormat(const ReportTextFormat& a, const ReportTextFormat& b) {
  ReportTextFormat x = a;
  x.alignment = b.alignment;
  return x == b;
}

// The face field of the control holds 32 characters with its terminator.
ReportTextFormat Normalised(const ReportTextFormat& format) {
  ReportTextFormat f = format;
  f.faceName = velmora::cutToUtf16Units(f.faceName, 32);
  return f;
}

}  // namespace

bool ReportTable::SetCell(size_t row, size_t column, std::string_view text, const ReportTextFormat& format) {
  if (row >= rows.size() || column >= columns.size()) return false;
  rows[row][column].text.assign(text);
  rows[row][column].format = Normalised(format);
  return true;
}

// Keeps the cell's format, which InsertTable first sets to the insertion format of that moment.
bool ReportTable::SetCell(size_t row, size_t column, std::string_view text) {
  if (row >= rows.size() || column >= columns.size()) return false;
  rows[row][column].text.assign(text);
  return true;
}

ReportDocument::ReportDocument() { Clear(); }

// insertion_ survives, so the new open paragraph takes over its alignment, while tab stops and
// keep-with-next start afresh. The constructor relies on this call for the first open paragraph.
void ReportDocument::Clear() {
  blocks_.clear();
  keepWithNext_ = false;
  ReportParagraph open;
  open.alignment = insertion_.alignment;
  blocks_.emplace_back(std::move(open));
  ++revision_;
}

bool ReportDocument::IsEmpty() const {
  return blocks_.size() == 1 && std::get<ReportParagraph>(blocks_.back()).Empty();
}

// The last block is always the open paragraph.
ReportParagraph& ReportDocument::OpenParagraph() { return std::get<ReportParagraph>(blocks_.back()); }

void ReportDocument::CloseOpenParagraph() {
  ReportParagraph& open = OpenParagraph();
  open.closed = true;
  // Everything needed from open is copied before emplace_back, which may move the blocks and leave
  // the reference dangling.
  ReportParagraph next;
  next.alignment = open.alignment;
  next.tabStops = open.tabStops;
  next.keepWithNext = keepWithNext_;
  blocks_.emplace_back(std::move(next));
}

void ReportDocument::SetParagraphStyle(const ReportTextFormat& format) {
  insertion_ = Normalised(format);
  // Applies to the whole open paragraph, including text that is already in it.
  OpenParagraph().alignment = insertion_.alignment;
  ++revision_;
}

// Each line break closes the open paragraph: "a\r\nb" leaves "a" in a closed one and "b" in the
// open one. "\r\n" is one break, but "\n\r" is two. Text that ends in a break leaves an empty open
// paragraph.
void ReportDocument::AppendText(std::string_view utf8, const ReportTextFormat& format) {
  SetParagraphStyle(format);
  auto addRun = [this](std::string_view chunk) {
    if (chunk.empty()) return;
    // Fetched anew for each chunk, because CloseOpenParagraph puts another paragraph at the end in
    // between.
    ReportParagraph& open = OpenParagraph();
    if (!open.runs.empty() && !open.runs.back().picture && SameCharacterFormat(open.runs.back().format, insertion_)) {
      open.runs.back().text.append(chunk);
    } else {
      open.runs.push_back(ReportRun{std::string(chunk), insertion_, nullptr});
    }
  };
  size_t start = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c != '\r' && c != '\n') continue;
    addRun(utf8.substr(start, i - start));
    CloseOpenParagraph();
    if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
    start = i + 1;
  }
  addRun(utf8.substr(start));
}

bool ReportDocument::AppendRtf(std::string_view rtf) {
  // The modules stream in RTF only to break pages; this is the one kind of
  // RTF there is, so nothing else needs a reader.
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!rtf.empty() && isSpace(rtf.front())) rtf.remove_prefix(1);
  while (!rtf.empty() && (isSpace(rtf.back()) || rtf.back() == '\0')) rtf.remove_suffix(1);
  if (rtf != "{\\rtf1 \\page}") return false;
  AppendPageBreak();
  return true;
}

void ReportDocument::AppendPageBreak() {
  ReportParagraph& open = OpenParagraph();
  // An empty open paragraph stays last and the break goes in front of it. Otherwise the break
  // follows the text and a new paragraph opens behind it.
  if (open.Empty()) {
    blocks_.insert(blocks_.end() - 1, ReportPageBreak{});
  } else {
    ReportParagraph next;
    next.alignment = open.alignment;
    next.tabStops = open.tabStops;
    next.keepWithNext = keepWithNext_;
    blocks_.emplace_back(ReportPageBreak{});
    blocks_.emplace_back(std::move(next));
  }
  ++revision_;
}

void ReportDocument::SetKeepWithNext(bool on) {
  keepWithNext_ = on;
  OpenParagraph().keepWithNext = on;
  ++revision_;
}

void ReportDocument::SetTabStops(const std::vector<int>& widths) {
  std::vector<int> stops;
  long long sum = 0;
  for (int w : widths) {
    if (stops.size() == kMaxTabStops) break;
    // Widths are added up to positions: 100, 200, 50 gives stops at 100, 300 and 350. A width
    // whose stop is skipped still counts in the sum, so 100, -30, 50 gives 100 and 120. The wide
    // type lets the sum pass the int range before it is checked.
    sum += w;
    // A stop must lie right of the one before it to be one.
    if (sum <= 0 || (!stops.empty() && sum <= stops.back()) || sum > 0x7FFFFFFF) continue;
    stops.push_back(static_cast<int>(sum));
  }
  OpenParagraph().tabStops = std::move(stops);
  ++revision_;
}

// Returns null for no columns, too many columns or a row count below 1. The pointer leads into
// blocks_, so fill the table before adding anything else; a later insertion may move it.
ReportTable* ReportDocument::InsertTable(const std::vector<ReportTableCell>& cells, int rows) {
  if (cells.empty() || cells.size() > kMaxTableColumns || rows <= 0) return nullptr;
  ReportTable table;
  table.columns = cells;
  for (auto& c : table.columns) {
    if (c.width < 0) c.width = 0;
    if (c.borderWidth < 0) c.borderWidth = 0;
  }
  ReportCellText blank{std::string(), insertion_};
  table.rows.assign(static_cast<size_t>(rows), std::vector<ReportCellText>(cells.size(), blank));
  ++revision_;
  // A table starts a paragraph of its own: text before it on the open line
  // ends there.
  if (!OpenParagraph().Empty()) CloseOpenParagraph();
  // Inserted before the open paragraph, since OpenParagraph needs a paragraph as the last block.
  auto it = blocks_.insert(blocks_.end() - 1, std::move(table));
  return &std::get<ReportTable>(*it);
}

ReportTable* ReportDocument::InsertTableByWidths(const std::vector<int>& widths, int rows) {
  std::vector<ReportTableCell> cells;
  cells.reserve(widths.size());
  for (int w : widths) {
    ReportTableCell c;
    c.width = w;
    cells.push_back(c);
  }
  return InsertTable(cells, rows);
}

void ReportDocument::AppendPicture(ReportPicture picture) {
  ReportRun run;
  run.format = insertion_;
  // Held as shared and const, so copies of the run share one picture that cannot be changed
  // through them.
  run.picture = std::make_shared<const ReportPicture>(std::move(picture));
  OpenParagraph().runs.push_back(std::move(run));
  ++revision_;
}

std::string ReportDocument::ToRtf() const { return WriteReportRtf(*this); }
std::string ReportDocument::ToUtf16Text() const { return WriteReportUtf16Text(*this); }

// RTF wins when both kinds are asked for, and plain text needs the Unicode flag too; other formats
// fail before a byte is written. After a failed write, part of the output may already be in fd.
bool ReportDocument::StreamOut(int fd, int format) const {
  std::string bytes;
  if (format & kStreamRtf) {
    bytes = WriteReportRtf(*this);
  } else if ((format & kStreamText) && (format & kStreamUnicode)) {
    bytes = WriteReportUtf16Text(*this);
  } else {
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from done; a call interrupted
    // by a signal is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace modkit
