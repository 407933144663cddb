/*
 * Checks how event headers and sensor records are read from fixed byte offsets that depend on the
 * model letter. Most tests are tables: each row starts from a fresh header or sensor, writes a few
 * bytes by offset, and compares the getters with values written out by hand. The sensor tests then
 * pass a header to Prepare and look at the fields it derives, such as steps, formats, signs and
 * limits. No state is carried from one test to the next.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "logbook/event_all.h"
#include "model_fixtures.h"
#include "modkit/sensor_tables.h"

using namespace logbook;

namespace {

// Byte 2 holds the letter and byte 3 the sub code. The tables count on the other bytes starting at
// zero.
EventHeader Letter(char letter, uint8_t sub = 0) {
  EventHeader h;
  h.bytes[2] = static_cast<uint8_t>(letter);
  h.bytes[3] = sub;
  return h;
}

}  // namespace

// The id packs four bytes whose places depend on the letter, and its two low bytes are cut to 7
// and 4 bits, so FF FF ends as 7F 0F. A model byte standing alone is shifted down for the model
// code: id 0x00090000 gives 0x09, while a fuller id comes back whole.
TEST(EventHeader, InstrumentIdAndModelCodeByFamily) {
  struct Case {
    char letter;
    uint8_t sub;
    std::vector<std::pair<size_t, uint8_t>> set;
    uint32_t id, model;
  } cases[] = {
      // Big-endian 'F' ids: a lone model byte comes back unshifted.
      {'F', 0, {{8, 0x05}}, 0x05, 0x05},
      {'F', 0, {{9, 0x07}}, 0x07, 0x07},
      {'F', 0, {{8, 0x12}, {9, 0x34}, {10, 0xFF}, {11, 0xFF}}, 0x12347F0F, 0x12347F0F},
      {'F', 1, {{11, 0x09}}, 0x00090000, 0x09},
      {'H', 0, {{10, 0x0A}}, 0x000A0000, 0x0A},
      {'L', 0, {{8, 0x11}, {9, 0x22}, {10, 0x33}, {11, 0x44}}, 0x44332201, 0x44332201},
      {'E', 0, {{12, 0x05}}, 0x00050000, 0x05},
      {'K', 0, {{12, 3}, {77, 0x12}, {78, 0xFF}, {79, 0xFF}}, 0x03127F0F, 0x03127F0F},
      {'C', 0, {{12, 0x02}, {8, 0xFF}}, 0x00020000, 0x02},
  };
  for (const auto& c : cases) {
    EventHeader h = Letter(c.letter, c.sub);
    for (auto [off, v] : c.set) h.bytes[off] = v;
    // Several rows share a letter, so the expected id is printed too, to tell which one failed.
    SCOPED_TRACE(testing::Message() << c.letter << " " << std::hex << c.id);
    EXPECT_EQ(h.GetInstrumentId(), c.id);
    EXPECT_EQ(h.GetModelCode(), c.model);
  }
}

// Counts are little-endian: D2 04 at 68 is 0x04D2 = 1234, and 70 11 01 is 0x011170 = 70000, which
// needs the third byte. 'H' and 'L' pack their modes into byte 27: 0x80 | 0x20 | 0x02 reads as
// diagnostic, datalog mode 4 (0x20 >> 3) and running mode 2. Datalog mode 2 goes with site ids in
// the 'E' and 'K' rows but not in the 'C' row.
TEST(EventHeader, ModesCountsAndPeriodByFamily) {
  struct Case {
    char letter;
    std::vector<std::pair<size_t, uint8_t>> set;
    uint32_t records;
    uint16_t period;
    uint8_t running, datalogMode;
    bool diag, siteId, kSiteId;
  } cases[] = {
      {'F', {{25, 4}, {26, 1}, {27, 2}, {30, 60}, {68, 0xD2}, {69, 0x04}}, 1234, 60, 2, 4, true, true, false},
      {'F', {{25, 3}, {26, 2}}, 0, 0, 0, 3, false, false, false},
      {'H', {{27, 0x80 | 0x20 | 0x02}, {30, 10}, {68, 0x70}, {69, 0x11}, {70, 0x01}}, 70000, 10, 2, 4, true, true, false},
      {'L', {{27, 0x01 | 0x18}}, 0, 0, 1, 3, false, false, false},
      {'E', {{23, 0x02}, {69, 2}, {70, 2}, {36, 30}, {59, 5}}, 5, 30, 2, 2, true, true, false},
      {'K', {{70, 2}, {68, 9}}, 0, 0, 0, 2, false, true, true},
      {'C', {{70, 2}, {23, 0x01}}, 0, 0, 0, 2, false, false, false},
  };
  for (const auto& c : cases) {
    EventHeader h = Letter(c.letter);
    for (auto [off, v] : c.set) h.bytes[off] = v;
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(h.GetRecordCount(), c.records);
    EXPECT_EQ(h.GetSamplePeriod(), c.period);
    EXPECT_EQ(h.GetRunningMode(), c.running);
    // Tube mode has no column of its own because it must hold exactly when the running mode is 2.
    EXPECT_EQ(h.IsTubeMode(), c.running == 2);
    EXPECT_EQ(h.GetDatalogMode(), c.datalogMode);
    EXPECT_EQ(h.IsDiagnosticMode(), c.diag);
    EXPECT_EQ(h.IsSiteIdMode(), c.siteId);
    EXPECT_EQ(h.IsKSiteIdMode(), c.kSiteId);
  }
}

// The rows with an empty field list expect an untouched header: 'F' and 'H' with a non-zero sub
// code, and 'G'. The older letters are swapped even with a sub code set.
TEST(EventHeader, ByteOrderConversionSwapsTheFamilysFields) {
  using Fields = std::vector<std::pair<size_t, size_t>>;
  // Each pair is an offset and a width in bytes.
  const Fields older{{17, 4}, {21, 2}, {36, 2}, {56, 2}, {59, 4}};
  const Fields f{{64, 4}, {32, 2}, {30, 2}, {68, 4}};
  Fields h = f, l = f;
  // 'H' and 'L' add the id at 8 and their two packed times, which sit two bytes apart between the
  // families; the time test below uses the same offsets.
  h.insert(h.end(), {{54, 4}, {58, 4}, {8, 4}});
  l.insert(l.end(), {{52, 4}, {56, 4}, {8, 4}});
  struct Case {
    char letter;
    uint8_t sub;
    Fields swapped;
  } cases[] = {{'C', 0x12, older}, {'E', 0, older}, {'K', 1, older}, {'F', 0, f}, {'F', 1, {}},
               {'H', 0, h},        {'H', 2, {}},    {'L', 0, l},     {'G', 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.letter << int(c.sub));
    EventHeader in;
    // Neighbouring bytes differ, so a missed swap or a wrong width changes the result.
    for (size_t i = 0; i < kEventHeaderSize; ++i) in.bytes[i] = static_cast<uint8_t>(i + 100);
    in.bytes[2] = static_cast<uint8_t>(c.letter);
    in.bytes[3] = c.sub;
    // The expected bytes are mirrored from the untouched input, so no byte is read after being
    // overwritten. Comparing the whole array also catches a swap outside the listed fields.
    EventHeader expected = in;
    for (auto [off, width] : c.swapped)
      for (size_t i = 0; i < width; ++i) expected.bytes[off + i] = in.bytes[off + width - 1 - i];
    EventHeader out = in;
    ConvertHeaderByteOrder(out);
    EXPECT_EQ(out.bytes, expected.bytes);
  }
  // What the conversion is for: a big-endian record count reads right after it.
  EventHeader big = Letter('F');
  big.bytes[70] = 0x01;  // 68..71 = 00 00 01 00
  ConvertHeaderByteOrder(big);
  EXPECT_EQ(big.GetRecordCount(), 256u);
}

// 'H' and 'L' keep each time in one 32-bit word, the other letters in six plain bytes: year,
// month, day, hour, minute, second.
TEST(EventHeader, StartAndEndTimeByFamily) {
  const EventTime start{11, 1, 5, 3, 41, 26}, end{11, 1, 5, 4, 2, 0};
  struct Case {
    char letter;
    size_t startAt, endAt;  // six-byte fields, or packed words for 'H' and 'L'
  } cases[] = {{'F', 50, 56}, {'H', 54, 58}, {'L', 52, 56}, {'E', 24, 30}, {'C', 24, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    EventHeader h = Letter(c.letter);
    if (c.letter == 'H' || c.letter == 'L') {
      // The start is a literal word, so unpacking is checked without help from PackDateTime32,
      // which supplies the end.
      h.setU32(c.startAt, 0x2C4A3A5A);
      h.setU32(c.endAt, PackDateTime32(end));
    } else {
      std::copy(start.begin(), start.end(), h.bytes.begin() + c.startAt);
      std::copy(end.begin(), end.end(), h.bytes.begin() + c.endAt);
    }
    EXPECT_EQ(h.GetStartTime(), start);
    EXPECT_EQ(h.GetEndTime(), end);
    EventAll e;
    e.header = h;
    // FormatStartTime writes the name that NameText reads, so it has to come first. The text
    // leaves out the seconds.
    EXPECT_EQ(e.FormatStartTime(), 0);
    EXPECT_EQ(e.NameText(), u"11/01/05 03:41");
  }
}

// Oversized fields make a text longer than the name can hold; fourteen characters stay, cutting
// the hour to 25.
TEST(EventHeader, StartTextIsCutToTheName) {
  EventAll e;
  e.header = fixtures::HeaderOf('E', {255, 255, 255, 255, 255, 0}, {});
  // Filling the name first proves that the closing zero is written and not left over.
  e.name.fill(u'x');
  e.FormatStartTime();
  EXPECT_EQ(e.NameText(), u"255/255/255 25");
  EXPECT_EQ(e.name.back(), 0);
}

// From the top, the word holds 6 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute and 6
// of second. In 0x2C4A3A5A the leading 001011 is year 11 and the trailing 011010 is second 26.
TEST(EventHeader, PackedTimeRoundTrip) {
  EXPECT_EQ(UnpackDateTime32(0x2C4A3A5A), (EventTime{11, 1, 5, 3, 41, 26}));
  EXPECT_EQ(PackDateTime32({11, 1, 5, 3, 41, 26}), 0x2C4A3A5Au);
  // Every field at its maximum shows that none spills into its neighbour, and that month 15 or
  // hour 31 is not rejected.
  EXPECT_EQ(UnpackDateTime32(PackDateTime32({63, 15, 31, 31, 63, 63})), (EventTime{63, 15, 31, 31, 63, 63}));
}

// The 'F' ids are 8 bytes each and lie back to back with no zero between them, so only the field
// width ends the first.
TEST(EventHeader, IdTextsStopAtTheirFieldOrZero) {
  EventHeader f = Letter('F');
  for (size_t i = 0; i < 16; ++i) f.bytes[34 + i] = static_cast<uint8_t>('A' + i);
  EXPECT_EQ(f.GetSiteIdText(), "ABCDEFGH");
  EXPECT_EQ(f.GetUserIdText(), "IJKLMNOP");
  EventHeader e = Letter('E');
  for (size_t i = 0; i < 18; ++i) e.bytes[38 + i] = static_cast<uint8_t>('a' + i);
  // The 'E' user id starts at 47, so this zero ends it after three letters.
  e.bytes[50] = 0;
  EXPECT_EQ(e.GetSiteIdText(), "abcdefghi");
  EXPECT_EQ(e.GetUserIdText(), "jkl");
}

// A divisor of 0 is a normal starting state, since scaling reads it as 1.
TEST(SensorInfo, NewSensorReadsAsOneByteValues) {
  SensorInfo s;
  EXPECT_EQ(s.dataLen(), 1u);
  EXPECT_EQ(s.decimalPoint(), 1u);
  EXPECT_EQ(s.rawDivisor(), 0u);
}

// The step is resolution times factor, with a signed exponent: 2 x 10^1 with factor 10 gives 200,
// and 0x80 is -128, which leaves a step of 0. The main measurement is the column of mask bit 3:
// 0x0B sets bits 0, 1 and 3, so it is column 2, and 0x07 has none, so -1. The sign kind is the top
// two bits of its byte: 0x40 gives 1 and 0xC0 gives 3.
TEST(SensorInfo, PrepareByFamily) {
  struct Case {
    const char* what;
    char letter;
    std::vector<std::pair<size_t, uint8_t>> header, record;
    uint8_t columns;
    int8_t main;
    uint32_t rawStep;
    const char16_t* format;
    uint8_t valueSigned;
  } cases[] = {
      // 'F': resolution 5 x 10^-1 at 158/159, factor 10: one step is 5 raw.
      {"F", 'F', {{3, 1}}, {{4, 10}, {8, 1}, {158, 5}, {159, 0xFF}, {160, 0x0B}, {156, 0x40}}, 3, 2, 5, u"%.1f", 1},
      {"L", 'L', {}, {{4, 10}, {8, 1}, {19, 5}, {20, 0xFF}, {165, 0x08}, {17, 0xC0}}, 1, 0, 5, u"%.1f", 3},
      {"F diagnostic", 'F', {{26, 1}}, {{4, 100}, {8, 1}, {158, 1}, {159, 0xFE}, {160, 0x01}}, 1, -1, 1, u"%.0f", 0},
      {"E", 'E', {{13, 0x07}}, {{4, 100}, {8, 2}}, 3, -1, 0, u"%.2f", 0},
      {"older family", 'C', {{13, 0xFF}}, {{4, 1}, {8, 1}, {158, 1}}, 1, 0, 1, u"%.0f", 0},
      {"exponent far below any resolution", 'F', {}, {{4, 1}, {8, 1}, {158, 255}, {159, 0x80}}, 0, -1, 0, u"%.3f", 0},
      {"positive exponent", 'K', {{13, 0x08}}, {{4, 10}, {8, 1}, {158, 2}, {159, 1}}, 1, 0, 200, u"%.3f", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventHeader h = Letter(c.letter);
    for (auto [off, v] : c.header) h.bytes[off] = v;
    SensorInfo s;
    for (auto [off, v] : c.record) s.record[off] = v;
    s.Prepare(h);
    EXPECT_EQ(s.modelLetter, c.letter);
    EXPECT_EQ(s.measureColumnCount, c.columns);
    EXPECT_EQ(s.mainMeasurement, c.main);
    EXPECT_EQ(s.rawStep, c.rawStep);
    EXPECT_EQ(s.valueFormat, c.format);
    EXPECT_EQ(s.valueSigned, c.valueSigned);
    // The row without columns asks about index -1 and still expects true.
    EXPECT_EQ(s.IsLastMeasureColumn(c.columns - 1), true);
  }
}

// The sub code forms the high byte. The low byte comes from the sensor record for 'F' but from
// header byte 13 for 'E', so the 0x8B in the record no longer counts after the letter changes.
TEST(SensorInfo, MeasureMaskCarriesTheSubCode) {
  EventHeader h = Letter('F', 0x21);
  SensorInfo s;
  s.record[160] = 0x8B;
  EXPECT_EQ(s.GetMeasureMask(h), 0x218B);
  h.bytes[2] = 'E';
  h.bytes[13] = 0x05;
  EXPECT_EQ(s.GetMeasureMask(h), 0x2105);
}

// The numbers follow the plain path of ScaleRawValue: 0x04D2 is 1234, divided by 10 and rounded to
// 123, then 12.3. In the one-byte row the 0xFF after the 200 must be ignored.
TEST(SensorInfo, LimitsFromRawValues) {
  struct Case {
    const char* what;
    uint32_t dataLen, divisor, factor;
    std::vector<uint8_t> high;  // raw bytes at 37
    double expected;
  } cases[] = {
      {"16-bit", 2, 10, 10, {0xD2, 0x04}, 12.3},
      {"byte", 1, 1, 1, {200, 0xFF}, 200},
      {"32-bit", 4, 1, 1000, {0x40, 0x42, 0x0F, 0x00}, 1000},
      {"negative 64-bit saturates at 0", 8, 1, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"huge 64-bit saturates", 8, 1, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 4294967295.0},
      {"zero divisor and factor read as 1", 2, 0, 0, {0xD2, 0x04}, 1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SensorInfo s;
    s.record[0] = static_cast<uint8_t>(c.dataLen);
    // The factor takes two bytes, low byte first, because 1000 does not fit in one.
    s.record[4] = static_cast<uint8_t>(c.factor);
    s.record[5] = static_cast<uint8_t>(c.factor >> 8);
    s.record[8] = static_cast<uint8_t>(c.divisor);
    std::copy(c.high.begin(), c.high.end(), s.record.begin() + 37);
    s.Prepare(Letter('E'));
    EXPECT_DOUBLE_EQ(s.highLimit, c.expected);
    EXPECT_EQ(s.lowLowLimit, 0);
  }
  // The low-low slot counts only for 'H' and 'L'.
  SensorInfo s;
  s.record[85] = 7;
  s.Prepare(Letter('H'));
  EXPECT_EQ(s.lowLowLimit, 7);
}

// 0x60 joins the two mask bits that GetStelAlarm and GetTwaAlarm test. Prepare is not repeated
// between the checks, so the answer must come from the current record and header bytes.
TEST(SensorInfo, TwaStelNeedsBothBitsAndAMainMeasurement) {
  EventHeader h = Letter('E');
  h.bytes[13] = 0x08;
  SensorInfo s;
  s.record[20] = 0x60;
  s.Prepare(h);
  EXPECT_TRUE(s.SupportsTwaStel(h));
  s.record[20] = 0x20;
  EXPECT_FALSE(s.SupportsTwaStel(h));
  s.record[20] = 0x60;
  h.bytes[13] = 0x07;
  EXPECT_FALSE(s.SupportsTwaStel(h));
}

// The ids in the XML are hexadecimal: "12" is matched by record byte 0x12.
TEST(SensorInfo, ClassesAndGammaFormatsFromTheSensorTable) {
  modkit::SensorTable::Builder builder;
  ASSERT_TRUE(builder.AddXml(R"(<content>
    <Sensor ID="12" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
    <Sensor ID="30" SubID="0" Category="7"><Name2>Position</Name2></Sensor>
    <Sensor ID="92" SubID="1" Category="3"><Name2>Gamma</Name2></Sensor>
    <Sensor ID="1" SubID="2" Category="5"><Name2>PID</Name2></Sensor>
  </content>)"));
  const modkit::SensorTable table = std::move(builder).Build();
  // The factor of 100 leads to two decimals, and 0x80 sets measurement bit 7, which the gamma dose
  // check below relies on.
  auto sensor = [](uint8_t id, uint8_t sub) {
    SensorInfo s;
    s.record[13] = id;
    s.record[14] = sub;
    s.record[4] = 100;
    s.record[8] = 1;
    s.record[160] = 0x80;
    return s;
  };
  // The two contexts differ only in the second flag, which changes the gamma dose rate from three
  // decimals to two.
  const SensorContext sv{&table, true}, plain{&table, false};
  EXPECT_TRUE(sensor(0x12, 1).IsLel(plain));
  EXPECT_TRUE(sensor(0x30, 0).Is3DPosition(plain));
  EXPECT_TRUE(sensor(0x01, 2).IsPid(plain));
  EXPECT_FALSE(sensor(0x12, 1).IsPid(plain));
  // Without a table no class can be found, so the same sensor is not LEL.
  EXPECT_FALSE(sensor(0x12, 1).IsLel(SensorContext{}));

  EventHeader f = Letter('F');
  SensorInfo gamma = sensor(0x92, 1);
  gamma.Prepare(f, sv);
  EXPECT_EQ(gamma.valueFormat, u"%.2f");
  EXPECT_EQ(gamma.doseRateFormat, u"%.2f");
  EXPECT_TRUE(gamma.IsGammaDoseColumn(f, sv));
  // Preparing the same sensor again must replace the format left by the first call.
  gamma.Prepare(f, plain);
  EXPECT_EQ(gamma.doseRateFormat, u"%.3f");
  EXPECT_FALSE(gamma.IsGammaDoseColumn(Letter('E'), sv));
  SensorInfo lel = sensor(0x12, 1);
  lel.Prepare(f, sv);
  EXPECT_EQ(lel.valueFormat, u"%.2f");  // by its factor of 100
  EXPECT_FALSE(lel.IsGammaDoseColumn(f, sv));
}
