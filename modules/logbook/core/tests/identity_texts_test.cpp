// Identity and setting texts of events and sensors, the dictionary's
// compiled-in texts and the row bound of the time list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fstream>
#include <sstream>

#include "corehelp/input_module_data.h"
#include "logbook/identity_texts.h"
#include "logbook/lang_texts.h"
#include "logbook/number_text.h"
#include "logbook/parse_event.h"
#include "model_fixtures.h"
#include "tables_fixture.h"
#include "modkit/sensor_tables.h"
#include "platform/text.h"

namespace logbook {
namespace {

using fixtures::Bytes;

Bytes Load(const std::string& name) {
  std::ifstream in(std::string(LOGBOOK_PARSE_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return fixtures::FromHex(text.str());
}

EventAll Parsed(const std::string& name, const SensorContext& ctx = {}) {
  const Bytes b = Load(name);
  EventAll e;
  EXPECT_EQ(ParseEvent(b.data(), static_cast<uint32_t>(b.size()), &e, nullptr, ctx), 0) << name;
  return e;
}

class IdentityTexts : public fixtures::WithTables {
protected:
  static void SetUpTestSuite() {
    WithTables::SetUpTestSuite();
    ClearLangTexts();
    LoadLangTexts("/nonexistent/lang.ini", 0);
  }
  SensorContext Context(const InputModuleData* instrument = nullptr) const {
    SensorContext ctx;
    ctx.sensorTable = sensors_;
    ctx.unitTable = units_;
    ctx.instrument = instrument;
    return ctx;
  }
};

TEST_F(IdentityTexts, FirmwareByFamily) {
  struct Case {
    char letter;
    size_t at;
    Bytes bytes;
    uint32_t instrumentId;
    std::u16string text;
  };
  const Case cases[] = {
      {'F', 22, {2, 7, 'A'}, 0, u"V2.07A"},
      {'H', 24, {3, 1, 'B'}, 0, u"V3.01B"},
      {'L', 24, {0xFF, 5, 0}, 0, u"V-1.05"},  // a zero letter ends the text
      {'E', 8, {'1', '2', '3', 'A'}, 0, u"V1.23A"},
      {'C', 8, {1, 2, 3, 'A'}, 0, u"V1.23A"},  // bytes below '0' stay as they are
      {'E', 8, {'1', '2', '3', 'A'}, 0x002E0000, u"123A"},  // Holbeck group
  };
  for (const Case& c : cases) {
    EventAll e;
    e.header.bytes[2] = static_cast<uint8_t>(c.letter);
    std::copy(c.bytes.begin(), c.bytes.end(), e.header.bytes.begin() + c.at);
    InputModuleData instrument{};
    instrument.id = c.instrumentId;
    EXPECT_EQ(e.FormatFirmware(Context(&instrument)), c.text) << c.letter;
  }
}

TEST_F(IdentityTexts, UnitSerialByFamily) {
  EventAll e = Parsed("e_site_gas.hex");  // byte 76 = 0x01
  EXPECT_EQ(e.FormatUnitSerial(), u"1234567890");
  e.header.bytes[76] = 0xFF;
  EXPECT_EQ(e.FormatUnitSerial(), u"3132-333435");
  EXPECT_EQ(Parsed("c_ring.hex").FormatUnitSerial(), u"123-456789");
  EXPECT_EQ(Parsed("f_be.hex").FormatUnitSerial(), u"F123456789");
  EXPECT_EQ(Parsed("h_gps.hex").FormatUnitSerial(), u"H00000000012");
}

TEST_F(IdentityTexts, SensorSerialPrefixByInstrumentGroup) {
  EventAll f = Parsed("f_le.hex");
  std::u16string text;
  ASSERT_TRUE(f.sensors[0].FormatSerial(f.header, text));
  EXPECT_EQ(text, u"SCAB12345678");
  ASSERT_TRUE(f.sensors[1].FormatSerial(f.header, text));
  EXPECT_EQ(text, u"123456789");  // nine characters: no prefix
  // Byte 10 alone names model 20, a 3GPID instrument.
  f.header.bytes[10] = 20;
  ASSERT_TRUE(f.sensors[0].FormatSerial(f.header, text));
  EXPECT_EQ(text, u"S0AB12345678");
  EventAll e = Parsed("e_plain.hex");
  EXPECT_FALSE(e.sensors[0].FormatSerial(e.header, text));
  EXPECT_EQ(text, u"");
}

TEST_F(IdentityTexts, NamesAndUnits) {
  const EventAll f = Parsed("f_be.hex");
  // The 'F' name field fills all ten bytes: the format byte after it is not
  // part of the name.
  EXPECT_EQ(f.sensors[0].FormatName(f.header, Context()), u"CO Sensor!");
  EXPECT_EQ(f.sensors[1].FormatNameWithUnit(f.header, Context()), u"H2S(ppm)");

  const EventAll e = Parsed("e_plain.hex");
  EXPECT_EQ(e.sensors[0].FormatNameWithUnit(e.header, Context()), u"O2(ppm)");
  EXPECT_EQ(e.sensors[1].FormatNameWithUnit(e.header, Context()), u"LEL(%LEL)");
  EXPECT_EQ(e.sensors[0].FormatNameWithUnit(e.header, {}), u"Unknown(N/A)");

  SensorInfo s;
  s.record[13] = 0x30;  // 3D position
  s.record[12] = 3;     // a unit of blanks
  EXPECT_EQ(s.FormatNameWithUnit(e.header, Context()), u"Man Down");
  s.record[12] = 4;  // leading blank removed
  EXPECT_EQ(s.FormatNameWithUnit(e.header, Context()), u"Man Down(%VOL)");
  s.record[12] = 0x77;  // past the table
  EXPECT_EQ(s.FormatNameWithUnit(e.header, Context()), u"Man Down(N/A)");

  SensorInfo gamma;
  gamma.record[13] = 0x20;
  gamma.record[14] = 1;
  gamma.record[12] = 0x0A;
  InputModuleData sv{};
  sv.useSvUnit = 1;
  EXPECT_EQ(gamma.FormatNameWithUnit(e.header, Context()), u"Gamma(μrem/h)");
  EXPECT_EQ(gamma.FormatNameWithUnit(e.header, Context(&sv)), u"Gamma(μSv/h)");
}

TEST_F(IdentityTexts, SettingRows) {
  InputModuleData monitor{};
  monitor.extra.gasMonitor = 1;
  const SensorContext g = Context(&monitor);

  const EventAll f = Parsed("f_be.hex");
  EXPECT_EQ(f.FormatSensorRow(0x100, g), u"\tN/A\tN/A\r\n");
  EXPECT_EQ(f.FormatSensorRow(0x002, g), u"\t3.5\tN/A\r\n");
  EXPECT_EQ(f.FormatSensorRow(0x040, g), u"\t5.0\tN/A\r\n");
  EXPECT_EQ(f.FormatSensorRow(0x080, g), u"\tCO(1.25)\tN/A\r\n");

  const EventAll e = Parsed("e_site_gas.hex", g);
  EXPECT_EQ(e.FormatSensorRow(0x080, g), u"\tMethane(1.5)\r\n");
  EXPECT_EQ(e.FormatSensorRow(0x004, g), u"\t10.0\r\n");
  InputModuleData pid = monitor;
  pid.id = 0x00140000;  // 3GPID: no correction factor
  EXPECT_EQ(e.FormatSensorRow(0x080, Context(&pid)), u"\tMethane\r\n");

  // Without the gas-monitor flag the plain slots are read.
  const EventAll plain = Parsed("e_plain.hex");
  EXPECT_EQ(plain.FormatSensorRow(0x002, Context()), u"\t19.5\tN/A\r\n");
  EXPECT_EQ(plain.FormatSensorRow(0x004, Context()), u"\t23.5\tN/A\r\n");

  // 'H': the gas name took the low-low slot, so low-low reads "N/A".
  const EventAll h = Parsed("h_gps.hex");
  EXPECT_EQ(h.FormatSensorRow(0x100, g), u"\tN/A\r\n");
  EXPECT_EQ(h.FormatSensorRow(0x080, g), u"\tOxygen(1.00)\r\n");

  // A gas name that fills its 17 bytes ends with the field.
  EventAll full = e;
  std::fill(full.sensors[0].record.begin() + 77, full.sensors[0].record.begin() + 94, 'x');
  EXPECT_EQ(full.sensors[0].GasNameText(), std::u16string(17, u'x'));

  // A setting the instrument marks invalid.
  EventAll bad = plain;
  bad.sensors[0].record[104] = 0xFF;
  bad.sensors[0].record[105] = 0xFF;
  EXPECT_EQ(bad.FormatSensorRow(0x002, Context()), u"\tN/A\tN/A\r\n");
}

struct FixedMeasurer : TextMeasurer {
  int TabbedTextWidth(std::u16string_view text) const override { return static_cast<int>(text.size()) * 7; }
  int PixelsPerInch() const override { return 96; }
};

TEST_F(IdentityTexts, WidthsAndCodePage) {
  FixedMeasurer m;
  EXPECT_EQ(GetTextWidthTwips(u"Span", &m), (28u + 7u) * 1440u / 96u);
  EXPECT_EQ(GetTextWidthTwips(u"", &m), 0u);
  EXPECT_EQ(GetTextWidthTwips(u"Span", nullptr), 0u);
  EXPECT_EQ(ConvertUtf8ToAnsi("caf\xc3\xa9 x", 0), "caf\xe9 x");
  EXPECT_EQ(ConvertUtf8ToAnsi("caf\xc3\xa9 x", 3), "caf");
}

TEST_F(IdentityTexts, EveryCompiledTextIsLoaded) {
  for (const auto& table : LangTextTables())
    for (const LangTextDefault& t : table) {
      std::u16string key(t.key, t.key + strlen(t.key));
      EXPECT_FALSE(GetLangText(key, t.index).empty()) << t.key;
    }
  EXPECT_EQ(GetLangText(u"v_tube_mode2"), u"");
  EXPECT_EQ(GetLangText(u"v_safty_mode"), u"Safty Mode");
  EXPECT_EQ(GetLangText(u"v_policy_enforcement_check"), u"Stop due to policy enforcement check.");
}

TEST(NumberText, PrintfDigits) {
  struct Case {
    double v;
    int d;
    std::u16string text;
  };
  const Case cases[] = {
      {12.5, 1, u"12.5"}, {-12.5, 1, u"-12.5"}, {0.125, 2, u"0.12"}, {2.675, 2, u"2.67"},
      {-0.04, 1, u"-0.0"}, {1e20, 0, u"100000000000000000000"}, {5, 3, u"5.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.v, c.d), c.text) << c.v;
  EXPECT_EQ(FixedDecimals(u"%.2f"), 2);
  EXPECT_EQ(FixedDecimals(u"%d"), -1);
  std::u16string s;
  AppendInt3(s, 7);
  AppendInt3(s, 1234);
  EXPECT_EQ(s, u"0071234");
  // "%03d" of row numbers and what else may come.
  for (int64_t v : {int64_t{0}, int64_t{9}, int64_t{99}, int64_t{100}, int64_t{1000}, int64_t{999999},
                    int64_t{1000000}, int64_t{4294967295}, int64_t{4294967296}, int64_t{-1}, int64_t{-9},
                    int64_t{-10}, int64_t{-123456}, INT64_MAX, INT64_MIN}) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%03lld", static_cast<long long>(v));
    std::u16string t;
    AppendInt3(t, v);
    EXPECT_EQ(velmora::utf16ToUtf8(t), expected);
  }
}

// The digits against the C library's printf for every number kind a sheet
// shows: scaled readings, running sums, values next to a rounding tie, signs,
// zeros, the largest whole numbers, and what is no number at all.
TEST(NumberText, SameDigitsAsPrintf) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.05, 0.15, 0.25, 0.35, 1.005, 2.675, 1e-7, -1e-7,
                                2147483647.4, 2147483647.6, 2147483648.5, 4294967295.0, 1e15, 1e20, -1e300,
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  uint64_t seed = 0x9E3779B97F4A7C15u;
  auto next = [&seed] { return seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17; };
  for (int i = 0; i < 4000; ++i) {
    const uint64_t r = next();
    const double raw = static_cast<double>(static_cast<int64_t>(r % 2000001) - 1000000);
    values.push_back(raw / std::pow(10.0, static_cast<double>(r >> 40 & 7)));          // a reading
    values.push_back(raw / 28800.0 * static_cast<double>(r >> 50 & 255));              // a running sum
    values.push_back((std::floor(raw / 8) + 0.5) / std::pow(10.0, static_cast<double>(r >> 44 & 3)));  // a tie
    values.push_back(std::nextafter(values.back(), (r & 1) ? 1e300 : -1e300));         // beside one
    double bits;
    const uint64_t any = next();
    std::memcpy(&bits, &any, sizeof bits);
    values.push_back(bits);
  }
  for (double v : values)
    for (int d = 0; d <= 9; ++d) {
      char expected[400];
      std::snprintf(expected, sizeof expected, "%.*f", d, v);
      const std::u16string got = FormatFixed(v, d);
      ASSERT_EQ(velmora::utf16ToUtf8(got), expected) << d;
    }
}

// The rows an event shows are bounded by what it holds, and the time list
// pads to them, past 65535 records too.
TEST(TimeList, PadsToTheRowsTheEventHolds) {
  EventAll e = Parsed("e_plain.hex");
  e.timeList.clear();
  e.header.setU32(59, 70000);  // the header claims more than the 3 records held
  EXPECT_EQ(e.GetRowCount(), 3u);
  e.FillTimeList();
  EXPECT_EQ(e.timeList.size(), 3u);

  e.records.assign(70000u * 4, 1);
  e.FillTimeList();
  EXPECT_EQ(e.GetRowCount(), 70000u);
  ASSERT_EQ(e.timeList.size(), 70000u);
  EXPECT_EQ(e.timeList.back(), 60);

  // Intervals already there stay.
  EventAll l = Parsed("l_intervals.hex");
  l.FillTimeList();
  EXPECT_EQ(l.timeList, (std::vector<uint16_t>{10, 20, 30}));
}

}  // namespace
}  // namespace logbook
