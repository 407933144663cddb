/*
 * Checks the report document from three sides: the blocks it builds, the RTF it writes and the
 * UTF-16 text it writes. Tests build a document with appended text, page breaks, tables or
 * pictures, then inspect Blocks() or compare the output. RTF is matched both as raw text and
 * through the external unrtf program, which must be installed for those tests to pass. Text goes
 * into the open paragraph until a line end closes it, and many expectations here depend on that
 * rule.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "modkit/report_document.h"

namespace {

using modkit::ReportDocument;
using modkit::ReportTextFormat;

// The height is in twips, 20 to a point: 220 is 11pt and 180 is 9pt, the sizes looked for in the
// HTML.
ReportTextFormat Format(int height, bool bold = false, bool underline = false,
                        uint16_t align = modkit::kAlignLeft) {
  ReportTextFormat f;
  f.faceName = "Calibri";
  f.height = height;
  f.bold = bold;
  f.underline = underline;
  f.alignment = align;
  return f;
}

// Owns a fresh folder and removes it with its contents on destruction. mkdtemp replaces the X
// characters in the string it is given, so it needs a writable buffer and not a literal.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "report-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// unrtf is the independent reader: it runs in a folder of its own because
// it drops picture files where it runs.
std::string UnrtfHtml(const std::string& rtf) {
  TempDir dir;
  std::ofstream(dir.path() / "r.rtf", std::ios::binary) << rtf;
  // The error output goes to a file so that a failing run can show it in the assertion message.
  std::string cmd = "cd '" + dir.path().string() + "' && unrtf --html r.rtf > out.html 2> err.txt";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << ReadFile(dir.path() / "err.txt");
  return ReadFile(dir.path() / "out.html");
}

// Counts matches that do not overlap. The search text must not be empty, because the next search
// starts what.size() further on and would never advance.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ReportRtf, ReadBackByUnrtf) {
  ReportDocument doc;
  doc.AppendText("Calibration Certificate\r\n", Format(220, true, false, modkit::kAlignCenter));
  doc.AppendText("Instrument Tested\r\n", Format(200, false, true));
  // U+00F6, U+4E2D and a character outside the basic plane (a surrogate pair).
  doc.AppendText("Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80 {braces} back\\slash\r\n", Format(180));
  ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
  // The arguments are column widths, while the RTF holds positions: 2800, then 2800 + 1600 = 4400.
  doc.SetTabStops({2800, 1600});
  doc.AppendText("Label\tPass\r\n", Format(180));
  ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
  modkit::ReportTable* table = doc.InsertTableByWidths({2000, 3000}, 2);
  ASSERT_NE(table, nullptr);
  table->SetCell(0, 0, "Index");
  table->SetCell(0, 1, "CO(ppm)");
  table->SetCell(1, 0, "1");
  table->SetCell(1, 1, "35");
  doc.AppendText("after table\r\n", Format(180));

  const std::string rtf = doc.ToRtf();
  // The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up would
  // then be negative and pass the check.
  for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << "RTF must be 7-bit";
  // Sizes are in twips, 1440 to an inch: the page is 8.5 by 11 inches with margins of half an
  // inch.
  EXPECT_NE(rtf.find("\\paperw12240\\paperh15840\\margl720\\margr720\\margt720\\margb720"), std::string::npos);
  EXPECT_NE(rtf.find("\\tx2800\\tx4400"), std::string::npos);
  EXPECT_NE(rtf.find("{\\u246?}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\u20013?}"), std::string::npos);
  // RTF writes a UTF-16 unit as a signed 16-bit number, so units above 32767 turn negative:
  // U+1F600 is the pair 55357 and 56832, and subtracting 65536 gives -10179 and -8704.
  EXPECT_NE(rtf.find("{\\u-10179?}{\\u-8704?}"), std::string::npos);

  const std::string html = UnrtfHtml(rtf);
  EXPECT_NE(html.find("Calibration Certificate"), std::string::npos) << html;
  EXPECT_TRUE(std::regex_search(html, std::regex("<b>(<center>)?Calibration Certificate"))) << html;
  EXPECT_TRUE(std::regex_search(html, std::regex("<u>Instrument Tested"))) << html;
  EXPECT_NE(html.find("font-size:11pt"), std::string::npos) << html;
  EXPECT_NE(html.find("font-size:9pt"), std::string::npos) << html;
  // The reader may cut a run into several spans; the text is what counts.
  const std::string text = std::regex_replace(html, std::regex("<[^>]*>"), "");
  EXPECT_NE(text.find("Gr&ouml;&szlig;e &#20013; &#55357;&#56832; {braces} back\\slash"), std::string::npos) << html;
  // unrtf shows a page break as a rule, so the two breaks give two of them.
  EXPECT_EQ(Count(html, "<hr>"), 2u) << html;
  EXPECT_NE(html.find("<td>Index</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>CO(ppm)</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("<td>35</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("Label"), std::string::npos) << html;
  EXPECT_NE(html.find("after table"), std::string::npos) << html;
}

TEST(ReportRtf, EmptyDocumentIsAnEmptyRtfDocument) {
  ReportDocument doc;
  EXPECT_TRUE(doc.IsEmpty());
  const std::string html = UnrtfHtml(doc.ToRtf());
  EXPECT_NE(html.find("</html>"), std::string::npos);
  EXPECT_EQ(Count(html, "<hr>"), 0u);
}

TEST(ReportRtf, PictureIsWrittenAsPngBlip) {
  ReportDocument doc;
  modkit::ReportPicture pic;
  // These six bytes are no complete picture; the test only needs them to come out as hex digits,
  // in order and in lower case.
  pic.png = std::string("\x89PNG\r\n", 6);
  pic.widthPx = 10;
  pic.heightPx = 5;
  pic.widthTwips = 150;
  pic.heightTwips = 75;
  doc.AppendPicture(pic);
  const std::string rtf = doc.ToRtf();
  EXPECT_NE(rtf.find("{\\pict\\pngblip\\picw10\\pich5\\picwgoal150\\pichgoal75\r\n89504e470d0a}"), std::string::npos)
      << rtf;
}

TEST(ReportDocument, OnlyThePageBreakRtfIsTaken) {
  struct Case {
    const char* rtf;
    bool taken;
  } cases[] = {
      {"{\\rtf1 \\page}", true},
      {"  {\\rtf1 \\page}\r\n", true},
      {"{\\rtf1 \\par}", false},
      {"{\\rtf1 \\page}{\\rtf1 \\page}", false},
      {"{\\rtf1\\ansi hello}", false},
      {"{\\rtf1 \\page", false},
      {"", false},
      {"{\\object\\objemb{\\*\\objdata 0102}}", false},
  };
  // Each case starts with one closed paragraph, so an accepted break must be block 1, directly
  // after it. A refused text must leave the document's RTF exactly as it was.
  for (const Case& c : cases) {
    ReportDocument doc;
    doc.AppendText("x\r\n", Format(180));
    const std::string before = doc.ToRtf();
    EXPECT_EQ(doc.AppendRtf(c.rtf), c.taken) << c.rtf;
    if (c.taken) {
      EXPECT_TRUE(std::holds_alternative<modkit::ReportPageBreak>(doc.Blocks()[1])) << c.rtf;
    } else {
      EXPECT_EQ(doc.ToRtf(), before) << c.rtf;
    }
  }
}

TEST(ReportDocument, TabStopsAreRunningSumsUpToThirtyTwo) {
  ReportDocument doc;
  // 40 widths of 100 are cut to 32 stops, and the last one stands at 32 * 100 = 3200. On an empty
  // document the call also creates the paragraph that carries them.
  doc.SetTabStops(std::vector<int>(40, 100));
  const auto& p = std::get<modkit::ReportParagraph>(doc.Blocks().back());
  ASSERT_EQ(p.tabStops.size(), 32u);
  EXPECT_EQ(p.tabStops.front(), 100);
  EXPECT_EQ(p.tabStops.back(), 3200);
  // Stops stay with the paragraphs opened after them.
  doc.AppendText("a\r\nb", Format(180));
  const auto& last = std::get<modkit::ReportParagraph>(doc.Blocks().back());
  EXPECT_EQ(last.tabStops.size(), 32u);
}

TEST(ReportDocument, ParagraphStyleChangesTheOpenParagraph) {
  ReportDocument doc;
  doc.AppendText("left", Format(180));
  // The paragraph is still open, so the new alignment applies to all of it, "left" included. The
  // line end then closes it, and the right alignment below reaches only the next one.
  doc.AppendText(" then centred\r\n", Format(180, false, false, modkit::kAlignCenter));
  doc.AppendText("next", Format(180, false, false, modkit::kAlignRight));
  const auto& blocks = doc.Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  const auto& first = std::get<modkit::ReportParagraph>(blocks[0]);
  EXPECT_EQ(first.alignment, modkit::kAlignCenter);
  ASSERT_EQ(first.runs.size(), 1u);  // same format: one run
  EXPECT_EQ(first.runs[0].text, "left then centred");
  EXPECT_EQ(std::get<modkit::ReportParagraph>(blocks[1]).alignment, modkit::kAlignRight);
}

TEST(ReportDocument, FaceNameIsCutToTheFaceField) {
  ReportDocument doc;
  ReportTextFormat f = Format(180);
  f.faceName = std::string(30, 'a') + "\xC3\xA9\xC3\xA9";  // 32 UTF-16 units
  doc.AppendText("x", f);
  // One unit is dropped, leaving 31. The cut counts UTF-16 units and not bytes: the result is 32
  // bytes long in UTF-8, and its last character stays whole.
  EXPECT_EQ(doc.InsertionFormat().faceName, std::string(30, 'a') + "\xC3\xA9");
}

TEST(ReportDocument, TableDescriptionsOutsideTheLimitsAreRefused) {
  struct Case {
    size_t cells;
    int rows;
    bool ok;
  } cases[] = {{0, 1, false}, {1, 0, false}, {1, -3, false}, {63, 1, true}, {64, 1, false}, {3, 450, true}};
  for (const Case& c : cases) {
    ReportDocument doc;
    modkit::ReportTable* t = doc.InsertTableByWidths(std::vector<int>(c.cells, 500), c.rows);
    EXPECT_EQ(t != nullptr, c.ok) << c.cells << " x " << c.rows;
    if (t) {
      EXPECT_EQ(t->rows.size(), static_cast<size_t>(c.rows));
      // The row and column counts are the first indexes past the end, and SetCell answers false
      // for them.
      EXPECT_FALSE(t->SetCell(t->rows.size(), 0, "x"));
      EXPECT_FALSE(t->SetCell(0, c.cells, "x"));
    } else {
      EXPECT_TRUE(doc.IsEmpty());
    }
  }
}

// Gives each unit as two bytes, low byte first and without a byte order mark: U+00E9 becomes E9
// 00.
std::string Utf16(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

TEST(ReportText, SmallTableByteExact) {
  ReportDocument doc;
  doc.AppendText("Head\xC3\xA9\r\n", Format(200));
  modkit::ReportTable* t = doc.InsertTableByWidths({1000, 1000}, 2);
  ASSERT_NE(t, nullptr);
  t->SetCell(0, 0, "A");
  t->SetCell(0, 1, "CO\n(ppm)");
  t->SetCell(1, 0, "1");
  t->SetCell(1, 1, "");
  ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
  doc.AppendText("x\ty", Format(180));
  // Cells are separated by tabs and rows end with a line end, so a line break inside a cell
  // becomes a space to keep the row on one line. The empty last cell still leaves its tab, the
  // page break is a form feed, and the open last paragraph gets no line end.
  const std::string expected = Utf16(u"Head\u00E9\r\nA\tCO (ppm)\r\n1\t\r\n\fx\ty");
  EXPECT_EQ(doc.ToUtf16Text(), expected);
}

TEST(ReportText, StreamOutWritesTheChosenFormat) {
  TempDir dir;
  ReportDocument doc;
  doc.AppendText("abc\r\n", Format(180));
  // RTF comes out the same with or without the Unicode flag, but plain text is written only with
  // it; without it the call fails and the file stays empty.
  struct Case {
    int format;
    bool ok;
    std::string bytes;
  } cases[] = {
      {modkit::kStreamRtf | modkit::kStreamUnicode, true, doc.ToRtf()},
      {modkit::kStreamRtf, true, doc.ToRtf()},
      {modkit::kStreamText | modkit::kStreamUnicode, true, Utf16(u"abc\r\n")},
      {modkit::kStreamText, false, ""},
  };
  for (const Case& c : cases) {
    auto path = dir.path() / "out";
    // All cases share one path, so truncating keeps the bytes of one case out of the next.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(doc.StreamOut(fd, c.format), c.ok) << c.format;
    ::close(fd);
    EXPECT_EQ(ReadFile(path), c.bytes) << c.format;
  }
  EXPECT_FALSE(doc.StreamOut(-1, modkit::kStreamRtf));
}

}  // namespace

namespace {

// Keep-with-next holds for the open paragraph and those opened after it,
// through a page break, until it is switched off; a cleared document
// starts without it. The writers leave it out.
TEST(ReportDocumentKeep, KeepWithNextFollowsTheParagraphsUntilSwitchedOff) {
  ReportDocument doc;
  const auto body = Format(196);
  doc.AppendText("before\r\n", body);
  // "before" was closed by its line end, so the switch no longer reaches it.
  doc.SetKeepWithNext(true);
  doc.AppendText("heading\r\nsecond\r\n", body);
  doc.AppendPageBreak();
  doc.AppendText("third\r\n", body);
  doc.SetKeepWithNext(false);
  doc.AppendText("row\r\n", body);
  std::vector<std::pair<std::string, bool>> seen;
  // Empty paragraphs, such as one left open after a line end, are skipped because the loop reads
  // the first run of each paragraph.
  for (const auto& b : doc.Blocks())
    if (const auto* p = std::get_if<modkit::ReportParagraph>(&b); p && !p->Empty())
      seen.emplace_back(p->runs.front().text, p->keepWithNext);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"before", false}, {"heading", true}, {"second", true}, {"third", true}, {"row", false}};
  EXPECT_EQ(seen, expected);
  // The same text and page break without the setting must give identical RTF, which shows that the
  // flag lives in the blocks alone.
  ReportDocument plain;
  plain.AppendText("before\r\nheading\r\nsecond\r\n", body);
  plain.AppendPageBreak();
  plain.AppendText("third\r\nrow\r\n", body);
  EXPECT_EQ(doc.ToRtf(), plain.ToRtf());
  doc.Clear();
  doc.AppendText("after\r\n", body);
  EXPECT_FALSE(std::get<modkit::ReportParagraph>(doc.Blocks().front()).keepWithNext);
}

}  // namespace
