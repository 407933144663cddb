// Summary texts against golden files, the TWA/STEL table, and export files
// read back by Python's csv module.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "corehelp/input_module_data.h"
#include "logbook/export.h"
#include "logbook/identity_texts.h"
#include "logbook/lang_texts.h"
#include "modkit/sensor_tables.h"
#include "platform/text.h"
#include "sheet_fixtures.h"
#include "tables_fixture.h"
#include "spreadsheet/calc_cells.h"
#include "test_support.h"

namespace logbook {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Export : public fixtures::WithTables {
protected:
  void SetUp() override {
    ClearLangTexts();
    LoadLangTexts("/nonexistent/lang.ini", 0);
    instrument_ = InputModuleData{};
    const std::u16string product = u"Velmora Gas", model = u"VG-4";
    std::copy(product.begin(), product.end(), instrument_.productName);
    std::copy(model.begin(), model.end(), instrument_.modelName);
    const std::u16string date = u"yyyy-MM-dd", clock = u"HH:mm:ss";
    std::copy(date.begin(), date.end(), instrument_.dateFormat);
    std::copy(clock.begin(), clock.end(), instrument_.timeFormat);
    instrument_.extra.gasMonitor = 1;
  }
  SensorContext Context() const {
    SensorContext ctx;
    ctx.sensorTable = sensors_;
    ctx.unitTable = units_;
    ctx.instrument = &instrument_;
    return ctx;
  }
  EventAll Parsed(const std::string& file) const { return Parsed(file, Context()); }
  EventAll Parsed(const std::string& file, const SensorContext& ctx) const {
    const Bytes b = fixtures::LoadHex(std::string(LOGBOOK_PARSE_DATA) + "/" + file);
    EventAll e;
    EXPECT_EQ(ParseEvent(b.data(), static_cast<uint32_t>(b.size()), &e, nullptr, ctx), 0) << file;
    e.downloaded = 1;
    return e;
  }
  InputModuleData instrument_{};
};

// The golden files hold the summary with LF line ends; the summary itself
// must use CR LF only. LOGBOOK_UPDATE_GOLDEN=1 rewrites them.
void ExpectGolden(const std::u16string& summary, const std::string& name) {
  std::string text = velmora::utf16ToUtf8(summary);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << name << " has a bare line feed at " << i;
    }
  }
  std::string lf;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  const fs::path golden = fs::path(LOGBOOK_GOLDEN) / (name + ".txt");
  if (std::getenv("LOGBOOK_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << lf;
    return;
  }
  EXPECT_EQ(lf, ReadText(golden)) << name;
}

TEST_F(Export, GoldenSummaries) {
  const SensorContext ctx = Context();
  for (const char* file : {"c_ring", "e_plain", "e_site_gas", "f_be", "h_gps", "k_site", "l_intervals"}) {
    EventAll e = Parsed(std::string(file) + ".hex");
    std::u16string summary;
    std::vector<uint32_t> widths;
    e.FormatSummary(summary, widths, ctx);
    EXPECT_EQ(widths.size(), e.sensors.size() + 1) << file;
    ExpectGolden(summary, std::string("summary_") + file);
  }
  // Without the gas-monitor flag, with a text of the language file.
  InputModuleData plain = instrument_;
  plain.extra.gasMonitor = 0;
  SensorContext plainCtx = ctx;
  plainCtx.instrument = &plain;
  SetLangText(u"Stopp durch Benutzer", u"v_stop_by_user");
  EventAll e = Parsed("e_plain.hex", plainCtx);
  e.header.bytes[23] = 0x40;  // stop reason 4
  std::u16string summary;
  std::vector<uint32_t> widths;
  e.FormatSummary(summary, widths, plainCtx);
  ExpectGolden(summary, "summary_e_plain_override");
}

struct CharMeasurer : TextMeasurer {
  int TabbedTextWidth(std::u16string_view text) const override { return static_cast<int>(text.size()) * 8; }
  int PixelsPerInch() const override { return 96; }
};

TEST_F(Export, SummaryWidthsAndLines) {
  EventAll e = Parsed("f_be.hex");
  CharMeasurer m;
  std::u16string summary;
  std::vector<uint32_t> widths;
  e.FormatSummary(summary, widths, Context(), &m);
  ASSERT_EQ(widths.size(), 3u);
  // The longest measured label is "Measurement Gas(CF)" (19 characters).
  EXPECT_EQ(widths[0], (19u * 8 + 8) * 1440 / 96);
  EXPECT_GT(widths[1], 0u);
  EXPECT_EQ(widths[2], 0u);  // the last sensor's column is never measured

  // Not downloaded: no sensor table.
  e.downloaded = 0;
  e.FormatSummary(summary, widths, Context());
  EXPECT_EQ(summary.find(u"Sensor"), std::u16string::npos);
  EXPECT_TRUE(summary.ends_with(u"Number of Records\t3\r\n"));
}

TEST_F(Export, TwaStelTableHeadsAndMessages) {
  EventAll two = fixtures::FEvent(2, 20, 60);
  std::vector<DatalogItem> cells;
  std::vector<int> spans;
  two.BuildTwaStelColumns(cells, spans, Context());
  EXPECT_EQ(spans, (std::vector<int>{2, 2, 2}));
  ASSERT_EQ(cells.size(), 6u * 21u);
  EXPECT_EQ(cells[2].text, u"Gas01(ppm)\n(TWA)");
  EXPECT_EQ(cells[5].text, u"Gas02(ppm)\n(STEL)");
  EXPECT_EQ(two.sheet.twaStelFilters.size(), 4u);

  struct Case {
    const char* what;
    std::function<void(EventAll&, SensorContext&)> change;
    std::u16string message;
  };
  InputModuleData plain = instrument_;
  plain.extra.gasMonitor = 0;
  const Case cases[] = {
      {"site ID", [](EventAll& e, SensorContext&) { e.header.bytes[25] = 4; }, u"TWA/STEL is not available."},
      {"tube", [](EventAll& e, SensorContext&) { e.header.bytes[27] = 2; }, u"TWA/STEL is not available."},
      {"not downloaded", [](EventAll& e, SensorContext&) { e.downloaded = 0; }, u"Data has not been downloaded."},
      {"no gas monitor", [&plain](EventAll&, SensorContext& c) { c.instrument = &plain; },
       u"No enabled sensor supports TWA/STEL."},
      {"no records", [](EventAll& e, SensorContext&) { e.records.clear(); }, u"0 record."},
  };
  for (const Case& c : cases) {
    EventAll e = fixtures::FEvent(1, 20, 60);
    SensorContext ctx = Context();
    c.change(e, ctx);
    cells.clear();
    spans.clear();
    e.BuildTwaStelColumns(cells, spans, ctx);
    ASSERT_EQ(cells.size(), 1u) << c.what;
    EXPECT_EQ(cells[0].text, c.message) << c.what;
    EXPECT_EQ(spans, (std::vector<int>{1})) << c.what;
  }

  // A gamma dose-rate sensor loses the "/h" of its heads.
  // ('H': its measure mask is byte 165; byte 160 carries the dose flag.)
  EventAll gamma = fixtures::FEvent(1, 20, 60);
  gamma.header = fixtures::HeaderOf('H', fixtures::kStart, {24, 3, 5, 12, 0, 0});
  gamma.header.bytes[27] = 1;
  gamma.header.setU16(30, 60);
  gamma.header.setU32(68, 20);
  SensorInfo& g = gamma.sensors[0];
  g.record[15] = 0x60;
  g.record[16] = 0;
  g.record[165] = 0x08;
  g.record[160] = 0x80;
  g.record[13] = 0x20;
  g.record[14] = 1;
  g.record[12] = 9;
  gamma.PrepareSensors(Context());
  cells.clear();
  spans.clear();
  gamma.BuildTwaStelColumns(cells, spans, Context());
  ASSERT_GE(cells.size(), 4u);
  EXPECT_EQ(cells[2].text, u"Gamma(μSv)\n(TWA)");
  EXPECT_EQ(cells[3].text, u"Gamma(μSv)\n(STEL)");
}

TEST(ExportCell, GuardAndQuotes) {
  struct Case {
    std::u16string cell;
    bool tab;
    std::u16string out;
  };
  const Case cases[] = {
      {u"12.5", false, u"12.5"},
      {u"-12.5", false, u"-12.5"},
      {u"-.5", false, u"-.5"},
      {u"---", false, u"---"},
      {u"N/A", false, u"N/A"},
      {u"=cmd", false, u"'=cmd"},
      {u"+1", false, u"'+1"},
      {u"@x", true, u"'@x"},
      {u"-x", false, u"'-x"},
      {u"-", false, u"'-"},
      {u"a, b", false, u"\"a, b\""},
      {u"a, b", true, u"a, b"},
      {u"a\tb", true, u"\"a\tb\""},
      {u"say \"hi\"", true, u"\"say \"\"hi\"\"\""},
      {u"=a,b", false, u"\"'=a,b\""},
      {u"two\nlines", true, u"\"two\nlines\""},
  };
  for (const Case& c : cases) {
    std::u16string out;
    AppendExportCell(out, c.cell, c.tab);
    EXPECT_EQ(out, c.out) << velmora::utf16ToUtf8(c.cell);
  }
}

// Python reads the file: blocks split at FF FE, UTF-16LE, the framing lines,
// and the record grid through the csv module. It prints every grid cell,
// cells joined by 0x1F and rows by 0x1E.
const char kReader[] = R"(
import csv, sys
data = open(sys.argv[1], 'rb').read()
tab = sys.argv[2] == 'tab'
blocks = data.split(b'\xff\xfe')[1:]
out = [str(len(blocks))]
for block in blocks:
    text = block.decode('utf-16-le')
    lines = text.split('\r\n')
    assert lines[0] == "'" + '=' * 60, lines[0]
    assert lines[2] == '*' * 60
    star = lines.index('*' * 60, 3)
    assert lines[star + 1] == 'Datalog', lines[star + 1]
    rest = text.split('\r\n', star + 2)[-1]
    grid_text = rest.split('\r\n\r\n')[0] + '\r\n'
    reader = csv.reader(grid_text.splitlines(True), delimiter='\t' if tab else ',', skipinitialspace=not tab)
    rows = list(reader)
    out.append(lines[1])
    out.append('\x1e'.join('\x1f'.join(r) for r in rows))
sys.stdout.buffer.write('\x1d'.join(out).encode('utf-8'))
)";

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// The sensor's name as its record holds it (10 bytes from 146).
void SetSensorName(EventAll& e, size_t sensor, std::string_view name) {
  std::fill_n(e.sensors[sensor].record.begin() + 146, 10, 0);
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 10), e.sensors[sensor].record.begin() + 146);
}

TEST_F(Export, FilesReadBackByPython) {
  velmora::testsupport::TempDir dir;
  EventAll a = fixtures::FEvent(2, 4, 60);
  // Sensor names a spreadsheet would split or run.
  SetSensorName(a, 0, "Gas, low");
  SetSensorName(a, 1, "=cmd");
  a.records[3] = 0xFFFF;
  a.SetNameText(u"=1+1");
  EventAll b = fixtures::FEvent(1, 2, 60);
  std::vector<EventAll*> events{&a, &b};

  for (bool tab : {false, true}) {
    ExportOptions options;
    options.useTabOfComma = tab;
    options.exportTwaStel = true;
    const fs::path file = dir / (tab ? "out.txt" : "out.csv");
    ASSERT_EQ(ExportEvents(events, file, options, Context()), 0);
    const auto r = velmora::testsupport::python(kReader, {file.string(), tab ? "tab" : "comma"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto parts = Split(r.out, '\x1d');
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0], "2");
    EXPECT_EQ(parts[1], "'=1+1");
    const auto rows = Split(parts[2], '\x1e');
    // Two head lines, four records, peak, valley, average.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(Split(rows[0], '\x1f'), (std::vector<std::string>{"", "", "Gas, low(ppm)", "'=cmd(ppm)"}));
    EXPECT_EQ(Split(rows[1], '\x1f'), (std::vector<std::string>{"Index", "Date/Time", "(Real)", "(Real)"}));
    for (size_t r = 0; r < 7; ++r) {
      const auto cells = Split(rows[r + 2], '\x1f');
      ASSERT_EQ(cells.size(), 4u) << r;
      for (size_t c = 0; c < 4; ++c)
        EXPECT_EQ(cells[c], velmora::utf16ToUtf8(a.sheet.recordSheet[c][r].text)) << r << "," << c;
    }
    EXPECT_EQ(parts[3], velmora::utf16ToUtf8(b.NameText()));
    // No temporary file stays behind.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, tab ? 2u : 1u);
  }
  // The TWA/STEL grid follows the record grid in the first block.
  const std::string bytes = ReadText(dir / "out.txt");
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  EXPECT_NE(text.find(u"TWA/STEL\r\n\t\tGas, low(ppm)\tGas, low(ppm)\t'=cmd(ppm)\t'=cmd(ppm)\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"Index\tDate/Time\t(TWA)\t(STEL)\t(TWA)\t(STEL)\r\n"), std::u16string::npos);
}

// Both forms opened in LibreOffice Calc, split at their own separator with
// formulas evaluated: event names, sensor names and IDs that would start a
// cell or a formula (a comma or a quote inside the text) stay whole cells of
// text, and no cell of either file is a formula.
TEST_F(Export, OpenedInCalcNoCellIsAFormula) {
  velmora::testsupport::TempDir dir;
  EventAll a = fixtures::FEvent(2, 4, 60);
  SetSensorName(a, 0, "CO,=2+2");
  SetSensorName(a, 1, "@SUM(1)");
  a.SetNameText(u"a,=1+1");
  EventAll b = fixtures::FEvent(1, 2, 60);
  b.SetNameText(u"\"q\",=3+3");
  EventAll c = fixtures::FEvent(1, 2, 60);
  c.SetNameText(u"x\t=4+4");
  std::vector<EventAll*> events{&a, &b, &c};
  std::vector<std::pair<std::string, std::string>> files;
  for (bool tab : {false, true}) {
    ExportOptions options;
    options.useTabOfComma = tab;
    options.exportTwaStel = true;
    const fs::path file = dir / (tab ? "tab.txt" : "comma.csv");
    ASSERT_EQ(ExportEvents(events, file, options, Context()), 0);
    files.push_back({tab ? "tab" : "comma", file.string()});
  }
  const auto calc = velmora::testsupport::OpenInCalc(files);
  ASSERT_EQ(calc.exitCode, 0) << calc.output;
  for (const auto& [sep, file] : files) {
    SCOPED_TRACE(file);
    std::vector<std::string> formulas;
    const std::set<std::string> values = calc.Values(file, formulas);
    EXPECT_EQ(formulas, std::vector<std::string>{});
    EXPECT_GT(values.size(), 20u);
    // The names are cells of their own, as typed (the comma form keeps a
    // line whole: one cell).
    for (const char* name : {"a,=1+1", "\"q\",=3+3"}) EXPECT_TRUE(values.count(name)) << name;
    EXPECT_TRUE(values.count("x\\t=4+4")) << "a TAB inside a name stays inside its cell";
    bool sensor = false;
    for (const auto& v : values) sensor = sensor || v.find("CO,=2+2") != std::string::npos;
    EXPECT_TRUE(sensor);
  }
}

// A sheet of many blocks of rows is made into text by several threads: the
// file holds every row once, in order, as the cells read; a disk that fills
// up while the blocks are written fails the export and keeps the old file.
TEST_F(Export, LargeSheetsKeepEveryRowInOrder) {
  velmora::testsupport::TempDir dir;
  EventAll e = fixtures::FEvent(2, 12011, 7);
  for (size_t i = 0; i < e.records.size(); ++i) e.records[i] = i % 997 == 5 ? 0xFFFF : (i * 37) % 1200;
  std::vector<EventAll*> events{&e};
  // A date picture with a comma makes every time cell one to quote.
  for (const std::u16string date : {u"yyyy-MM-dd", u"d MMM, yyyy"})
  for (bool tab : {false, true}) {
    std::fill(std::begin(instrument_.dateFormat), std::end(instrument_.dateFormat), u'\0');
    std::copy(date.begin(), date.end(), instrument_.dateFormat);
    e.sheet.DropSheets();
    ExportOptions options;
    options.useTabOfComma = tab;
    options.exportTwaStel = true;
    const fs::path file = dir / "big.txt";
    ASSERT_EQ(ExportEvents(events, file, options, Context()), 0);
    const std::string bytes = ReadText(file);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    // Both grids as the cells read, one line a row.
    for (const SheetColumns* sheet : {&e.sheet.recordSheet, &e.sheet.twaStelSheet}) {
      std::u16string expected;
      for (size_t r = 0; r < sheet->front().size(); ++r) {
        for (size_t c = 0; c < sheet->size(); ++c) {
          if (c) expected += tab ? u"\t" : u", ";
          AppendExportCell(expected, (*sheet)[c][r].text, tab);
        }
        expected += u"\r\n";
      }
      if (date.find(u',') != std::u16string::npos && !tab)
        EXPECT_NE(expected.find(u"\", "), std::u16string::npos) << "the time cells are quoted";
      const size_t at = text.find(expected);
      ASSERT_NE(at, std::u16string::npos) << tab;
      // The grid ends there: a blank line, or the end of the file.
      const std::u16string_view after = std::u16string_view(text).substr(at + expected.size());
      EXPECT_TRUE(after.empty() || after.starts_with(u"\r\n")) << tab;
    }
  }
  const fs::path file = dir / "big.txt";
  const std::string before = ReadText(file);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = before.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ExportOptions options;
  options.useTabOfComma = true;
  options.exportTwaStel = true;
  const int rc = ExportEvents(events, file, options, Context());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(rc, kExportFailed);
  EXPECT_EQ(ReadText(file), before);
}

TEST_F(Export, FailuresLeaveTheOldFile) {
  velmora::testsupport::TempDir dir;
  EventAll e = fixtures::FEvent(1, 2000, 60);
  std::vector<EventAll*> events{&e};
  const fs::path file = dir / "old.csv";
  velmora::testsupport::writeFile(file, "old content");
  ExportOptions options;

  // Nothing selected.
  EXPECT_EQ(ExportEvents({}, file, options), kExportFailed);
  EXPECT_EQ(ExportEvents({}, dir / "none.csv", options), kExportFailed);
  EXPECT_FALSE(fs::exists(dir / "none.csv"));
  // A device is not a file to replace.
  EXPECT_EQ(ExportEvents(events, "/dev/full", options), kExportFailed);
  EXPECT_EQ(ExportEvents(events, dir / "missing" / "x.csv", options), kExportFailed);

  // The disk fills up halfway: the old file stays, no temporary file stays.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = ExportEvents(events, file, options);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(rc, kExportFailed);
  EXPECT_EQ(ReadText(file), "old content");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);

  // An event that was never downloaded: its grid is the one message.
  EventAll listed = fixtures::FEvent(1, 2, 60);
  listed.downloaded = 0;
  std::vector<EventAll*> one{&listed};
  ASSERT_EQ(ExportEvents(one, file, options), 0);
  const std::string bytes = ReadText(file);
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  EXPECT_TRUE(text.ends_with(u"Datalog\r\n\r\nData has not been downloaded.\r\n\r\n")) << velmora::utf16ToUtf8(text);
}

}  // namespace
}  // namespace logbook
