// Every cell of the record and TWA/STEL sheets, the flat record and TWA/STEL
// lists, the filters and both export layouts, for a table of events that
// holds every kind of cell: gas readings in their formats and alarm colours,
// oxygen, gamma rates and doses, man-down states, times in the default and
// the instrument's pictures, peak/valley/average rows, site IDs, 'K' site
// columns, GPS parts, invalid, missing and N/A cells. The golden files were
// written by the sheet that formatted every cell as it was built; the sheet
// that formats a cell when it is read must give every character back.
// LOGBOOK_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "corehelp/input_module_data.h"
#include "logbook/export.h"
#include "logbook/lang_texts.h"
#include "modkit/sensor_tables.h"
#include "platform/text.h"
#include "sheet_fixtures.h"
#include "tables_fixture.h"
#include "test_support.h"

namespace logbook {
namespace {

namespace fs = std::filesystem;
using fixtures::FEvent;

std::string Utf8(const std::u16string& s) { return velmora::utf16ToUtf8(s); }

// One cell as a line: text, value (17 digits or "-"), colour, alarm code.
std::string CellLine(const DatalogItem& d) {
  char tail[96];
  if (d.value)
    std::snprintf(tail, sizeof tail, " | %.17g | %06X | %u", *d.value, d.backColor, d.alarmCode);
  else
    std::snprintf(tail, sizeof tail, " | - | %06X | %u", d.backColor, d.alarmCode);
  std::string text = Utf8(d.text);
  for (char& c : text)
    if (c == '\n') c = '~';
  return "[" + text + "]" + tail + "\n";
}

std::string FilterLine(const FILTER_PAIRS& f) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "from %.17g to %.17g invalid %d values", f.from ? *f.from : -1.0, f.to ? *f.to : -1.0,
                f.hasInvalid);
  std::string s = buf;
  for (const auto& v : f.values) s += " [" + Utf8(v) + "]";
  return s + (f.from ? "" : " nofrom") + (f.to ? "" : " noto") + "\n";
}

template <typename Sheet>
std::string SheetDump(const char* name, const Sheet& columns) {
  std::string out = std::string("== ") + name + " columns " + std::to_string(columns.size()) + "\n";
  for (size_t c = 0; c < columns.size(); ++c) {
    out += "-- column " + std::to_string(c) + " rows " + std::to_string(columns[c].size()) + "\n";
    for (size_t r = 0; r < columns[c].size(); ++r) out += CellLine(columns[c][r]);
  }
  return out;
}

std::string ListDump(const char* name, const std::vector<DatalogItem>& items, const std::vector<int>& groups) {
  std::string out = std::string("== ") + name + " groups";
  for (int g : groups) out += " " + std::to_string(g);
  out += "\n";
  for (const DatalogItem& d : items) out += CellLine(d);
  return out;
}

std::string ExportText(EventAll& e, bool tab, const SensorContext& ctx) {
  velmora::testsupport::TempDir dir;
  ExportOptions options;
  options.useTabOfComma = tab;
  options.exportTwaStel = true;
  EventAll* events[] = {&e};
  const fs::path file = dir / "out.txt";
  if (ExportEvents(events, file, options, ctx) != 0) return "export failed\n";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  std::string utf8 = Utf8(text);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i)
    if (!(utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')) out += utf8[i];
  return std::string("== export ") + (tab ? "tab" : "comma") + "\n" + out;
}

// Everything the sheet gives of one event, built fresh by each reader as
// the window, the export and the upload would.
std::string Dump(EventAll& e, const SensorContext& ctx) {
  e.BuildSheet(ctx);
  const EventSheetData& sh = e.sheet;
  std::string out = SheetDump("records", sh.recordSheet) + SheetDump("twa/stel", sh.twaStelSheet);
  char times[128];
  std::snprintf(times, sizeof times, "== rows first %.17g %d last %.17g %d\n", sh.firstRowTime, sh.firstRowTimeInvalid,
                sh.lastRowTime, sh.lastRowTimeInvalid);
  out += times;
  for (size_t s = 0; s < sh.peakTexts.size(); ++s) {
    out += "== sensor " + std::to_string(s);
    for (const auto* list : {&sh.peakTexts[s], &sh.valleyTexts[s], &sh.averageTexts[s]}) {
      out += " |";
      for (const auto& t : *list) out += " " + Utf8(t);
    }
    out += "\n";
  }
  out += "== value filters\n";
  for (const auto& f : sh.valueFilters) out += FilterLine(f);
  out += "== twa/stel filters\n";
  for (const auto& f : sh.twaStelFilters) out += FilterLine(f);
  std::vector<DatalogItem> items;
  std::vector<int> groups;
  e.BuildRecordColumns(items, groups, ctx);
  out += ListDump("record list", items, groups);
  items.clear();
  groups.clear();
  e.BuildTwaStelColumns(items, groups, ctx);
  out += ListDump("twa/stel list", items, groups);
  out += ExportText(e, false, ctx);
  out += ExportText(e, true, ctx);
  return out;
}

class SheetCells : public fixtures::WithTables {
protected:
  void SetUp() override {
    ClearLangTexts();
    LoadLangTexts("/nonexistent/lang.ini", 0);
    gas_ = InputModuleData{};
    const std::u16string date = u"yyyy-MM-dd", clock = u"HH:mm:ss";
    std::copy(date.begin(), date.end(), gas_.dateFormat);
    std::copy(clock.begin(), clock.end(), gas_.timeFormat);
    gas_.extra.gasMonitor = 1;
    radiation_ = InputModuleData{};
    radiation_.id = uint32_t{'H'} << 24;
    radiationSv_ = radiation_;
    radiationSv_.useSvUnit = 1;
  }
  SensorContext Tables(const InputModuleData* instrument) const {
    SensorContext ctx;
    ctx.sensorTable = sensors_;
    ctx.unitTable = units_;
    ctx.instrument = instrument;
    ctx.radiationInSv = instrument && instrument->useSvUnit;
    return ctx;
  }
  static EventAll Parsed(const std::string& file, const SensorContext& ctx) {
    const fixtures::Bytes b = fixtures::LoadHex(std::string(LOGBOOK_PARSE_DATA) + "/" + file + ".hex");
    EventAll e;
    EXPECT_EQ(ParseEvent(b.data(), static_cast<uint32_t>(b.size()), &e, nullptr, ctx), 0) << file;
    e.downloaded = 1;
    return e;
  }
  InputModuleData gas_{}, radiation_{}, radiationSv_{};
};

// A 'H' gamma sensor with a dose column after its rate, 2-byte words whose
// top bits carry the radiation status.
EventAll GammaEvent(const SensorContext& ctx, uint32_t records) {
  EventAll e = FEvent(1, records, 60);
  e.header = fixtures::HeaderOf('H', fixtures::kStart, {24, 3, 5, 12, 0, 0});
  e.header.bytes[27] = 1;
  e.header.setU16(30, 60);
  e.header.setU32(68, records);
  SensorInfo& g = e.sensors[0];
  g.record[15] = 0x66;  // high, STEL, TWA
  g.record[16] = 0;
  g.record[165] = 0x88;  // real and dose
  g.record[160] = 0x80;
  g.record[13] = 0x20;
  g.record[14] = 1;
  g.record[12] = 9;
  e.PrepareSensors(ctx);
  e.records.clear();
  for (uint32_t r = 0; r < records; ++r) {
    const uint64_t status = (r % 5) << 13;
    e.records.push_back(status | (37 * r % 900));
    e.records.push_back(r % 11 == 4 ? 0xFFFF : status | (1234 + 517 * r % 5000));
  }
  return e;
}

TEST_F(SheetCells, EveryCellAsTheGoldenFileHasIt) {
  struct Case {
    std::string name;
    std::function<EventAll(const SensorContext&)> make;
    std::function<SensorContext()> context;
  };
  auto gasTables = [this] { return Tables(&gas_); };
  std::vector<Case> cases;
  // The parsed families with the tables and the instrument's pictures.
  for (const char* file :
       {"c_ring", "d_width8", "e_plain", "e_site_gas", "f_be", "f_le", "h_gps", "k_plain", "k_site", "l_intervals"})
    cases.push_back({file, [file](const SensorContext& ctx) { return Parsed(file, ctx); }, gasTables});
  // Readings across the alarm limits, invalid codes, a missing slot, uneven
  // intervals with a zero, an oxygen sensor; no instrument (default pictures).
  cases.push_back({"f_alarms",
                   [](const SensorContext& ctx) {
                     EventAll e = FEvent(3, 40, 60);
                     e.sensors[0] = fixtures::FSensor(1, 0);  // O2 in the table
                     e.sensors[0].record[20] = 0x66;
                     e.sensors[0].record[29] = 195;
                     e.PrepareSensors(ctx);
                     const uint64_t raws[] = {0, 50, 194, 195, 260, 499, 500, 799, 800, 1234, 0xFFFF, 0xFFF0, 0xFFF3};
                     for (size_t i = 0; i < e.records.size(); ++i) e.records[i] = raws[(i * 7 + i / 3) % 13];
                     e.records.pop_back();
                     e.timeList.clear();
                     for (uint32_t r = 0; r < 40; ++r) e.timeList.push_back(static_cast<uint16_t>(r % 6 == 5 ? 0 : 37 * r % 200));
                     return e;
                   },
                   [this] {
                     SensorContext ctx = Tables(nullptr);
                     return ctx;
                   }});
  cases.push_back({"f_alarms_gas", cases.back().make, gasTables});
  // Signed readings below zero and a three-decimal format.
  cases.push_back({"f_signed",
                   [](const SensorContext& ctx) {
                     EventAll e = FEvent(2, 8, 30);
                     e.sensors[0].record[156] = 0x40;  // signed
                     e.sensors[1].record[4] = 232;     // decimal factor 1000
                     e.sensors[1].record[5] = 3;
                     e.PrepareSensors(ctx);
                     const uint64_t raws[] = {0xFFFE, 5, 0x8001, 0, 0xFF00, 1, 7, 0xFFFF};
                     for (size_t i = 0; i < e.records.size(); ++i) e.records[i] = raws[i % 8] + (i % 2 ? 1000 : 0);
                     return e;
                   },
                   gasTables});
  // Man-down states, one far beyond them.
  cases.push_back({"man_down",
                   [](const SensorContext& ctx) {
                     EventAll e = FEvent(2, 6, 60);
                     e.sensors[0].record[13] = 0x30;
                     e.PrepareSensors(ctx);
                     e.records = {0, 100, 10, 0xFFFF, 20, 300, 30, 100, 60000, 5, 0xFFF1, 7};
                     return e;
                   },
                   gasTables});
  // Gamma rate and dose on a radiation instrument, in R and in Sv.
  cases.push_back({"gamma", [](const SensorContext& ctx) { return GammaEvent(ctx, 24); },
                   [this] { return Tables(&radiation_); }});
  cases.push_back({"gamma_sv", [](const SensorContext& ctx) { return GammaEvent(ctx, 24); },
                   [this] { return Tables(&radiationSv_); }});
  // GPS fixes, a lost fix, fewer fixes than rows.
  cases.push_back({"gps",
                   [](const SensorContext&) {
                     EventAll e = FEvent(1, 5, 60);
                     e.gpsFlag = 1;
                     e.gps = {GPS{51.5f, -0.125f, 9}, GPS{0, 0, -1}, GPS{-33.8688f, 151.2093f, 0x7FFFFFFF}};
                     return e;
                   },
                   gasTables});
  // Site-ID mode, one snapshot for three records.
  cases.push_back({"site_missing",
                   [](const SensorContext&) {
                     EventAll e = FEvent(1, 3, 60);
                     e.header.bytes[25] = 4;
                     RecordInfoSnapshot snap;
                     std::copy_n("NORTH,1", 7, snap.bytes.begin());
                     std::copy(fixtures::kStart.begin(), fixtures::kStart.end(), snap.bytes.begin() + 9);
                     e.snapshots.push_back(snap);
                     return e;
                   },
                   gasTables});
  // No valid start time: every time "N/A".
  cases.push_back({"bad_start",
                   [](const SensorContext&) {
                     EventAll e = FEvent(1, 4, 60);
                     e.header.bytes[51] = 13;
                     return e;
                   },
                   gasTables});
  // Diagnostic mode: raw counts, no alarm colours.
  cases.push_back({"diagnostic",
                   [](const SensorContext& ctx) {
                     EventAll e = FEvent(2, 5, 60);
                     e.header.bytes[26] = 1;
                     e.PrepareSensors(ctx);
                     e.records = {900, 0xFFFF, 5, 1000, 123, 4, 0, 1, 65534, 2};
                     return e;
                   },
                   gasTables});
  // Not downloaded, and downloaded without records.
  cases.push_back({"not_downloaded",
                   [](const SensorContext&) {
                     EventAll e = FEvent(1, 3, 60);
                     e.downloaded = 0;
                     return e;
                   },
                   gasTables});
  cases.push_back({"no_records",
                   [](const SensorContext&) {
                     EventAll e = FEvent(1, 3, 60);
                     e.records.clear();
                     e.header.setU32(68, 0);
                     return e;
                   },
                   gasTables});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorContext ctx = c.context();
    EventAll e = c.make(ctx);
    const std::string got = Dump(e, ctx);
    const fs::path golden = fs::path(LOGBOOK_GOLDEN) / ("cells_" + c.name + ".txt");
    if (std::getenv("LOGBOOK_UPDATE_GOLDEN")) {
      std::ofstream(golden, std::ios::binary) << got;
      continue;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Line by line, so a difference names its place.
    std::istringstream a(got), b(want);
    std::string x, y;
    size_t line = 0;
    while (true) {
      const bool more = static_cast<bool>(std::getline(a, x)), wanted = static_cast<bool>(std::getline(b, y));
      ++line;
      if (!more && !wanted) break;
      ASSERT_EQ(more, wanted) << "line " << line;
      ASSERT_EQ(x, y) << "line " << line;
    }
  }
}

}  // namespace
}  // namespace logbook
