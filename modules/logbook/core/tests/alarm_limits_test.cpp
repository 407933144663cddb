// Every alarm limit of a toxic and an oxygen sensor, one step below it,
// exactly at it and one step above: the mark the decoded value gets, the
// sheet cell (text, colour, code) and the exported summary and rows. Limits
// and readings carry one decimal, so a step is 0.1; every expected text and
// mark is written out by hand.
#include <gtest/gtest.h>

#include <fstream>

#include "corehelp/input_module_data.h"
#include "logbook/export.h"
#include "logbook/lang_texts.h"
#include "logbook/value_decode.h"
#include "platform/text.h"
#include "own_tables.h"
#include "sheet_fixtures.h"
#include "test_support.h"

namespace logbook {
namespace {

namespace fs = std::filesystem;

// Raw limits (tenths): low, high, over, STEL, TWA, low-low.
struct Limits {
  uint16_t low, high, over, stel, twa, lowLow;
};
constexpr Limits kToxic{35, 200, 300, 100, 50, 20};
constexpr Limits kOxygen{195, 235, 250, 220, 210, 180};
constexpr uint8_t kToxicId = 1, kOxygenId = 0x20;

class AlarmLimits : public ::testing::Test {
protected:
  void SetUp() override {
    instrument_.extra.gasMonitor = 1;
    ctx_.sensorTable = &tables_.sensors;
    ctx_.unitTable = &tables_.units;
    ctx_.instrument = &instrument_;
    LoadLangTexts("no-language-file.ini", 0);  // the English texts
  }
  void TearDown() override { ClearLangTexts(); }

  static void Put16(SensorInfo& s, size_t at, uint16_t v) {
    s.record[at] = static_cast<uint8_t>(v);
    s.record[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // One-decimal, 2-byte unsigned sensor with its limits and alarm mask.
  static SensorInfo Sensor(char letter, bool oxygen, uint16_t mask) {
    SensorInfo s = fixtures::FSensor(oxygen ? kOxygenId : kToxicId, 0);
    s.record[12] = oxygen ? 1 : 0;  // %VOL or ppm
    const Limits& l = oxygen ? kOxygen : kToxic;
    Put16(s, 29, l.low);
    Put16(s, 37, l.high);
    Put16(s, 53, l.over);
    Put16(s, 61, l.stel);
    Put16(s, 69, l.twa);
    Put16(s, 85, l.lowLow);
    if (letter == 'H') {
      Put16(s, 15, mask);
      s.record[19] = s.record[20] = 0;  // no resolution
      s.record[165] = 0x08;             // real
    } else {
      s.record[20] = static_cast<uint8_t>(mask);
    }
    return s;
  }
  // An event of one reading per record and sensor, record-major.
  EventAll Event(char letter, std::vector<SensorInfo> sensors, uint16_t period, const std::vector<uint16_t>& raws) {
    const uint32_t records = static_cast<uint32_t>(raws.size() / sensors.size());
    EventAll e = fixtures::FEvent(sensors.size(), records, period);
    if (letter == 'H') {
      e.header = fixtures::HeaderOf('H', fixtures::kStart, {24, 3, 5, 12, 0, 0});
      e.header.bytes[0] = e.header.bytes[1] = 0xFD;
      e.header.bytes[27] = 1;
      e.header.setU16(30, period);
      e.header.setU32(68, records);
    }
    e.sensors = std::move(sensors);
    e.PrepareSensors(ctx_);
    e.records.assign(raws.begin(), raws.end());
    return e;
  }

  fixtures::OwnTables tables_;
  InputModuleData instrument_{};
  SensorContext ctx_;
};

enum class Column { Reading, Twa, Stel };

uint32_t ColourOf(uint16_t code) {
  switch (code) {
    case 0: return 0xFFFFFF;
    case 'C': return 0x8080FF;
    default: return 0x80FFFF;  // 'D', 'E', 'F', 'G'
  }
}

TEST_F(AlarmLimits, BelowAtAndAboveEachLimitInTheSheet) {
  const struct Case {
    const char* what;
    bool oxygen;
    char letter;
    uint16_t mask;
    uint16_t period;
    Column column;
    uint16_t raws[3];
    const char16_t* texts[3];
    uint16_t codes[3];
  } cases[] = {
      {"toxic low is a rising limit", false, 'F', 0x002, 60, Column::Reading, {34, 35, 36}, {u"3.4", u"3.5", u"3.6"},
       {0, 'D', 'D'}},
      {"toxic high", false, 'F', 0x004, 60, Column::Reading, {199, 200, 201}, {u"19.9", u"20.0", u"20.1"},
       {0, 'C', 'C'}},
      {"toxic high wins over low", false, 'F', 0x006, 60, Column::Reading, {199, 200, 201},
       {u"19.9", u"20.0", u"20.1"}, {'D', 'C', 'C'}},
      {"toxic over limit gives no mark", false, 'F', 0x010, 60, Column::Reading, {299, 300, 301},
       {u"29.9", u"30.0", u"30.1"}, {0, 0, 0}},
      {"toxic low-low is for oxygen only", false, 'H', 0x100, 60, Column::Reading, {19, 20, 21},
       {u"1.9", u"2.0", u"2.1"}, {0, 0, 0}},
      // STEL over 900 s records: the mean of the last 900 s is the last record.
      {"toxic STEL", false, 'F', 0x060, 900, Column::Stel, {99, 100, 101}, {u"9.9", u"10.0", u"10.1"}, {0, 'F', 'F'}},
      // TWA over 8 h records: the running sum.
      {"toxic TWA", false, 'F', 0x060, 28800, Column::Twa, {49, 1, 1}, {u"4.9", u"5.0", u"5.1"}, {0, 'G', 'G'}},
      {"oxygen low is a falling limit", true, 'F', 0x002, 60, Column::Reading, {194, 195, 196},
       {u"19.4", u"19.5", u"19.6"}, {'D', 'D', 0}},
      {"oxygen high", true, 'F', 0x004, 60, Column::Reading, {234, 235, 236}, {u"23.4", u"23.5", u"23.6"},
       {0, 'C', 'C'}},
      {"oxygen over limit gives no mark", true, 'F', 0x010, 60, Column::Reading, {249, 250, 251},
       {u"24.9", u"25.0", u"25.1"}, {0, 0, 0}},
      {"oxygen low-low", true, 'H', 0x100, 60, Column::Reading, {179, 180, 181}, {u"17.9", u"18.0", u"18.1"},
       {'E', 'E', 0}},
      {"oxygen low wins over low-low", true, 'H', 0x102, 60, Column::Reading, {179, 180, 181},
       {u"17.9", u"18.0", u"18.1"}, {'D', 'D', 'D'}},
      {"oxygen STEL", true, 'F', 0x060, 900, Column::Stel, {219, 220, 221}, {u"21.9", u"22.0", u"22.1"},
       {0, 'F', 'F'}},
      {"oxygen TWA", true, 'F', 0x060, 28800, Column::Twa, {209, 1, 1}, {u"20.9", u"21.0", u"21.1"},
       {0, 'G', 'G'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventAll e = Event(c.letter, {Sensor(c.letter, c.oxygen, c.mask)}, c.period,
                       std::vector<uint16_t>(std::begin(c.raws), std::end(c.raws)));
    e.BuildSheet(ctx_);
    const SensorInfo& s = e.sensors[0];
    const auto& sheet = c.column == Column::Reading ? e.sheet.recordSheet : e.sheet.twaStelSheet;
    const size_t col = c.column == Column::Stel ? 3 : 2;
    ASSERT_GT(sheet.size(), col);
    for (size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      const DatalogItem cell = sheet[col][r];
      EXPECT_EQ(velmora::utf16ToUtf8(cell.text), velmora::utf16ToUtf8(c.texts[r]));
      EXPECT_EQ(cell.alarmCode, c.codes[r]);
      EXPECT_EQ(cell.backColor, ColourOf(c.codes[r]));
      // The mark of the number behind the cell, asked directly.
      ASSERT_TRUE(cell.value);
      uint16_t code = 1;
      const uint32_t colour = c.column == Column::Reading ? s.GetValueAlarm(*cell.value, code, false, ctx_)
                              : c.column == Column::Twa   ? s.GetTwaAlarm(*cell.value, code)
                                                          : s.GetStelAlarm(*cell.value, code);
      EXPECT_EQ(code, c.codes[r]);
      EXPECT_EQ(colour, ColourOf(c.codes[r]));
    }
  }
}

// The export's text, UTF-16LE read back by hand, CR LF as LF.
std::string Exported(EventAll& e, const SensorContext& ctx) {
  velmora::testsupport::TempDir dir;
  ExportOptions options;
  options.useTabOfComma = true;
  EventAll* events[] = {&e};
  const fs::path file = dir / "out.txt";
  if (ExportEvents(events, file, options, ctx) != 0) return "export failed";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  std::string out;
  for (char ch : velmora::utf16ToUtf8(text))
    if (ch != '\r') out += ch;
  return out;
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

TEST_F(AlarmLimits, ExportShowsEveryLimitAndTheReadingsAroundThem) {
  // 'H' event: the toxic sensor with low, high, over, STEL and TWA, the
  // oxygen sensor with low-low too; readings one step below, at and above
  // the low limits.
  EventAll e = Event('H', {Sensor('H', false, 0x076), Sensor('H', true, 0x176)}, 60, {34, 194, 35, 195, 36, 196});
  const std::string text = Exported(e, ctx_);
  const std::pair<const char*, const char*> rows[] = {
      {"Low Alarm", "Low Alarm\t3.5\t19.5"},          {"Lowlow Alarm", "Lowlow Alarm\tN/A\t18.0"},
      {"High Alarm", "High Alarm\t20.0\t23.5"},       {"Over Alarm", "Over Alarm\t30.0\t25.0"},
      {"STEL Alarm", "STEL Alarm\t10.0\t22.0"},       {"TWA Alarm", "TWA Alarm\t5.0\t21.0"},
  };
  for (const auto& [label, line] : rows)
    EXPECT_EQ(LinesStartingWith(text, label), std::vector<std::string>{line}) << text;
  // Record rows: number, time, then each sensor's reading.
  const char* readings[] = {"\t3.4\t19.4", "\t3.5\t19.5", "\t3.6\t19.6"};
  for (int r = 0; r < 3; ++r) {
    const auto lines = LinesStartingWith(text, "00" + std::to_string(r + 1) + "\t");
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_TRUE(lines[0].ends_with(readings[r])) << lines[0];
  }
}

}  // namespace
}  // namespace logbook
