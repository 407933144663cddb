// The two files a report is saved as: RTF that word processors open, and
// UTF-16 text with CR LF line ends and TAB between table cells.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "modkit/report_document.h"
#include "platform/text.h"

namespace modkit {
namespace {

// Faces a report names without one fall back to the control's default.
constexpr const char* kDefaultFace = "Arial";

// Gathers fonts and colours in first-seen order; the numbers Font and Color return are positions
// in the tables Write puts out. The constructor visits all the formats and column colours the body
// will use, because the tables stand in the header, before the body. Body writers then get the
// same numbers back. A new format source must be added to the constructor too, or its index would
// lie past the end of the written table.
class RtfTables {
public:
  explicit RtfTables(const ReportDocument& doc) {
    auto addFormat = [this](const ReportTextFormat& f) {
      Font(f.faceName);
      if (f.useColors) {
        Color(f.textColor);
        Color(f.backColor);
      }
    };
    for (const ReportBlock& block : doc.Blocks()) {
      if (auto* p = std::get_if<ReportParagraph>(&block)) {
        for (const ReportRun& r : p->runs) addFormat(r.format);
      } else if (auto* t = std::get_if<ReportTable>(&block)) {
        // WriteTable takes both colours from the columns, while the cells of a row bring only a
        // text format.
        for (const ReportTableCell& c : t->columns) {
          Color(c.borderColor);
          Color(c.backColor);
        }
        for (const auto& row : t->rows)
          for (const ReportCellText& cell : row) addFormat(cell.format);
      }
    }
    // A document without text or table cells still needs entry 0, which \deff0 in the header
    // refers to.
    if (fonts_.empty()) Font("");
  }

  int Font(const std::string& face) {
    // Both arms make a temporary string, and the reference keeps it alive to the end of the
    // function. An empty face and "Arial" share one entry.
    const std::string& name = face.empty() ? std::string(kDefaultFace) : face;
    auto it = fonts_.find(name);
    if (it != fonts_.end()) return it->second;
    // Taken before the push, so it is the position the new face will have.
    int index = static_cast<int>(fontOrder_.size());
    fonts_.emplace(name, index);
    fontOrder_.push_back(name);
    return index;
  }

  // Index 0 is the automatic colour, so real entries start at 1.
  int Color(uint32_t colorref) {
    // The top byte is no part of the colour; without the mask, values differing only there would
    // get separate entries.
    colorref &= 0xFFFFFF;
    auto it = colors_.find(colorref);
    if (it != colors_.end()) return it->second;
    int index = static_cast<int>(colorOrder_.size()) + 1;
    colors_.emplace(colorref, index);
    colorOrder_.push_back(colorref);
    return index;
  }

  void Write(std::string& out, void (*escape)(std::string&, std::string_view)) const {
    out += "{\\fonttbl";
    for (size_t i = 0; i < fontOrder_.size(); ++i) {
      out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
      escape(out, fontOrder_[i]);
      out += ";}";
    }
    // The bare semicolon closes the empty entry 0, so the first colour in colorOrder_ lands at 1,
    // as Color numbered it.
    out += "}\r\n{\\colortbl ;";
    for (uint32_t c : colorOrder_) {
      // Red is the lowest byte: 0x00FF8000 was masked to 0xFF8000 and gives
      // \red0\green128\blue255.
      out += "\\red" + std::to_string(c & 0xFF) + "\\green" + std::to_string((c >> 8) & 0xFF) + "\\blue" +
             std::to_string((c >> 16) & 0xFF) + ";";
    }
    out += "}\r\n";
  }

private:
  std::map<std::string, int> fonts_;
  std::vector<std::string> fontOrder_;
  std::map<uint32_t, int> colors_;
  std::vector<uint32_t> colorOrder_;
};

// Text inside a group: RTF specials escaped, TAB as \tab, everything outside
// 7-bit ASCII as \uN with "?" for readers that do not know \u. Other control
// characters have no place in a report line and are left out.
void EscapeText(std::string& out, std::string_view utf8) {
  std::u16string units = velmora::utf8ToUtf16(utf8);
  for (char16_t u : units) {
    if (u == u'\\' || u == u'{' || u == u'}') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u == u'\t') {
      out += "\\tab ";
    } else if (u == u'\n') {
      // The CR of a CR LF pair falls into the control character branch below, so the pair gives
      // one line break.
      out += "\\line ";
    } else if (u < 0x20 || u == 0x7F) {
      continue;
    } else if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      // Each in a group of its own: a reader that drops the rest of a word
      // after the fallback "?" then loses nothing.
      out += "{\\u" + std::to_string(static_cast<int16_t>(u)) + "?}";
    }
  }
}

// A point is 20 twips or 2 half-points, hence the division by 10: 240 twips give 24, which is 12
// pt. Halves round away from zero, so 245 gives 25.
int HalfPoints(int twips) { return static_cast<int>(std::lround(twips / 10.0)); }

// \plain drops the character format of the run before, so only attributes that are on need a word.
// The space at the end closes the last control word; without it a text starting with "5" after
// \fs24 would read as \fs245.
void WriteRunFormat(std::string& out, const ReportTextFormat& f, RtfTables& tables) {
  out += "\\plain\\f" + std::to_string(tables.Font(f.faceName)) + "\\fs" + std::to_string(HalfPoints(f.height));
  if (f.bold) out += "\\b";
  if (f.italic) out += "\\i";
  if (f.underline) out += "\\ul";
  if (f.strikeout) out += "\\strike";
  if (f.useColors) {
    out += "\\cf" + std::to_string(tables.Color(f.textColor));
    out += "\\highlight" + std::to_string(tables.Color(f.backColor));
  }
  out += ' ';
}

// Writes the PNG bytes as hex digits, high half first. \picw and \pich take pixels, the goal words
// the size on the page in twips. The line end after the last goal word keeps the first hex digits
// from being read as part of its number.
void WritePicture(std::string& out, const ReportPicture& pic) {
  static const char* hex = "0123456789abcdef";
  out += "{\\pict\\pngblip\\picw" + std::to_string(pic.widthPx) + "\\pich" + std::to_string(pic.heightPx) +
         "\\picwgoal" + std::to_string(pic.widthTwips) + "\\pichgoal" + std::to_string(pic.heightTwips) + "\r\n";
  size_t col = 0;
  for (unsigned char b : pic.png) {
    out += hex[b >> 4];
    out += hex[b & 15];
    // Breaks the line after 64 bytes, that is 128 digits; readers skip line ends inside the hex
    // data.
    if (++col == 64) {
      out += "\r\n";
      col = 0;
    }
  }
  out += "}";
}

const char* AlignWord(uint16_t alignment) {
  switch (alignment) {
    case kAlignRight: return "\\qr";
    case kAlignCenter: return "\\qc";
    case kAlignJustify: return "\\qj";
    default: return "\\ql";
  }
}

// \pard clears the tab stops and alignment of the paragraph before, which would otherwise carry
// over.
void WriteParagraph(std::string& out, const ReportParagraph& p, bool last, RtfTables& tables) {
  out += "\\pard";
  for (int stop : p.tabStops) out += "\\tx" + std::to_string(stop);
  out += AlignWord(p.alignment);
  out += ' ';
  for (const ReportRun& r : p.runs) {
    WriteRunFormat(out, r.format, tables);
    // A run with a picture shows only the picture; its text is not written.
    if (r.picture) WritePicture(out, *r.picture);
    else EscapeText(out, r.text);
  }
  // The open last paragraph has no paragraph mark of its own.
  if (!last) out += "\\par\r\n";
}

// The row definition depends on the columns alone, so it is built once and repeated before each
// row. The \cellx words come from the columns and the \cell words from the row, so a row must hold
// as many cells as there are columns.
void WriteTable(std::string& out, const ReportTable& t, RtfTables& tables) {
  std::string rowHead = "\\trowd\\trgaph0\\trleft0\\trql";
  // \cellx wants the right edge, not the width: widths 1000 and 500 give \cellx1000 and
  // \cellx1500. The wide type keeps the sum from overflowing an int.
  long long right = 0;
  for (const ReportTableCell& c : t.columns) {
    // 0 is top and 2 is bottom; other values are centred.
    rowHead += c.verticalAlign == 0 ? "\\clvertalt" : c.verticalAlign == 2 ? "\\clvertalb" : "\\clvertalc";
    if (c.borderWidth > 0) {
      std::string border = "\\brdrs\\brdrw" + std::to_string(c.borderWidth) + "\\brdrcf" +
                           std::to_string(tables.Color(c.borderColor));
      for (const char* side : {"\\clbrdrt", "\\clbrdrl", "\\clbrdrb", "\\clbrdrr"}) rowHead += side + border;
    }
    rowHead += "\\clcbpat" + std::to_string(tables.Color(c.backColor));
    right += c.width;
    rowHead += "\\cellx" + std::to_string(right);
  }
  rowHead += "\r\n";
  for (const auto& row : t.rows) {
    out += rowHead;
    for (const ReportCellText& cell : row) {
      // \pard also clears \intbl, so the order matters: the table mark has to follow it.
      out += "\\pard\\intbl ";
      WriteRunFormat(out, cell.format, tables);
      EscapeText(out, cell.text);
      out += "\\cell ";
    }
    out += "\\row\r\n";
  }
}

// Low byte first, whatever the byte order of the host, so the result is UTF-16LE.
void AppendUnits(std::string& out, std::u16string_view units) {
  for (char16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
}

}  // namespace

std::string WriteReportRtf(const ReportDocument& doc) {
  RtfTables tables(doc);
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1";
  tables.Write(out, EscapeText);
  out += "\\paperw" + std::to_string(doc.pageWidth) + "\\paperh" + std::to_string(doc.pageHeight) + "\\margl" +
         std::to_string(doc.margins.left) + "\\margr" + std::to_string(doc.margins.right) + "\\margt" +
         std::to_string(doc.margins.top) + "\\margb" + std::to_string(doc.margins.bottom) + "\r\n";
  const auto& blocks = doc.Blocks();
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (auto* p = std::get_if<ReportParagraph>(&blocks[i])) {
      WriteParagraph(out, *p, i + 1 == blocks.size(), tables);
    } else if (auto* t = std::get_if<ReportTable>(&blocks[i])) {
      WriteTable(out, *t, tables);
    } else {
      out += "\\page\r\n";
    }
  }
  out += "}\r\n";
  return out;
}

// Pictures are skipped and formats ignored. The result starts with the first text unit, without a
// byte-order mark.
std::string WriteReportUtf16Text(const ReportDocument& doc) {
  std::string out;
  for (const ReportBlock& block : doc.Blocks()) {
    if (auto* p = std::get_if<ReportParagraph>(&block)) {
      for (const ReportRun& r : p->runs) {
        if (!r.picture) AppendUnits(out, velmora::utf8ToUtf16(r.text));
      }
      // A paragraph that is not closed gets no line end, so anything after it continues the same
      // line.
      if (p->closed) AppendUnits(out, u"\r\n");
    } else if (auto* t = std::get_if<ReportTable>(&block)) {
      for (const auto& row : t->rows) {
        for (size_t c = 0; c < row.size(); ++c) {
          if (c > 0) AppendUnits(out, u"\t");
          // A line break inside a cell would end the row for a reader of
          // TAB-separated lines.
          std::u16string text = velmora::utf8ToUtf16(row[c].text);
          // Replaced one for one, so a CR LF inside a cell becomes two spaces.
          for (char16_t& u : text) {
            if (u == u'\r' || u == u'\n' || u == u'\t') u = u' ';
          }
          AppendUnits(out, text);
        }
        AppendUnits(out, u"\r\n");
      }
    } else {
      // A page break is the form-feed character in plain text.
      AppendUnits(out, u"\f");
    }
  }
  return out;
}

}  // namespace modkit
