/*
 * Checks how a raw slot becomes a shown number, an invalid code or an alarm letter with its
 * colour, mostly from tables of raw words and expected results. A sensor record is filled byte by
 * byte, then Prepare reads it by the header's event letter; the decoding calls rely on what
 * Prepare stored, so it has to run again after the record changes. The rest covers measure names,
 * language texts, local time and byte order. Language texts and the time zone are process-wide, so
 * tests store the texts they need and put the zone back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/event_time.h"
#include "logbook/lang_texts.h"
#include "logbook/value_decode.h"
#include "modkit/sensor_tables.h"

using namespace logbook;

namespace {

// Byte 2 of the header holds the event letter, which decides where Prepare looks for the
// resolution and the alarm mask and whether values are rounded.
EventHeader Letter(char letter) {
  EventHeader h;
  h.bytes[2] = static_cast<uint8_t>(letter);
  return h;
}

// Writes the low byte first whatever the host's byte order: 10 at offset 4 gives 0A 00 00 00.
void SetU32(SensorInfo& s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.record[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// dataLen, decimalPoint and rawDivisor as the record stores them; the 'F'
// resolution (5 x 10^-1) and the signed flag at 156.
SensorInfo Sensor(uint32_t dataLen, uint32_t decimalPoint, uint32_t divisor, bool isSigned = false) {
  SensorInfo s;
  SetU32(s, 0, dataLen);
  SetU32(s, 4, decimalPoint);
  SetU32(s, 8, divisor);
  s.record[158] = 5;
  s.record[159] = 0xFF;
  // Where the sign flag is kept depends on the event letter, so both places are set and one record
  // serves them all.
  s.record[17] = s.record[156] = isSigned ? 0x40 : 0;
  return s;
}

void StoreEnglishTexts() {
  ClearLangTexts();
  LoadLangTexts("/nonexistent/lang.ini", 0);
}

}  // namespace

TEST(ValueDecode, ResolutionRoundsOnFButNotOnL) {
  SensorInfo f = Sensor(2, 10, 1);
  f.Prepare(Letter('F'));
  // The resolution 0.5 times the decimal point 10 gives a step of 5 raw counts.
  EXPECT_EQ(f.rawStep, 5u);
  EXPECT_EQ(f.valueFormat, u"%.1f");
  // 123 goes to the nearest multiple of 5, 125, and is then divided by 10. 122 goes down to 120.
  EXPECT_DOUBLE_EQ(f.GetDisplayValue(123, false, false, {}), 12.5);
  EXPECT_DOUBLE_EQ(f.GetDisplayValue(122, false, false, {}), 12.0);
  // Diagnostic raw counts and settings skip the rounding.
  EXPECT_DOUBLE_EQ(f.GetDisplayValue(123, true, false, {}), 123.0);
  // The third argument marks a setting such as an alarm limit, which is shown as stored: 123 / 10.
  EXPECT_DOUBLE_EQ(f.GetDisplayValue(123, false, true, {}), 12.3);

  SensorInfo l = Sensor(2, 10, 1);
  l.Prepare(Letter('L'));
  EXPECT_DOUBLE_EQ(l.GetDisplayValue(123, false, false, {}), 12.3);
}

TEST(ValueDecode, InvalidCodesByWidthAndSign) {
  // Unsigned sensors give up their 16 highest values, and the code is the low byte: 0xFFF3 gives
  // 0xF3 = 243. Signed ones give up their 16 lowest, counted down from 255: 0x80 gives 255 and
  // 0x8F gives 240. 0xFF is then an ordinary -1.
  struct Case {
    uint32_t dataLen;
    bool isSigned;
    uint64_t raw;
    uint8_t code;
  } cases[] = {
      {1, false, 0xEF, 0},
      {1, false, 0xF0, 240},
      {1, false, 0xFF, 255},
      {1, false, 0x1FF, 255},  // bytes above the width do not count
      {2, false, 0xFFEF, 0},
      {2, false, 0xFFF3, 243},
      {4, false, 0xFFFFFFF0, 240},
      {4, false, 0xFFFFFFEF, 0},
      {8, false, 0xFFFFFFFFFFFFFFF0, 240},
      {8, false, 0xFFFFFFFF, 0},
      {3, false, 0xFFFFFFFFFFFFFFFF, 255},  // any other width is 8 bytes
      {1, true, 0x80, 255},
      {1, true, 0x8F, 240},
      {1, true, 0x90, 0},
      {1, true, 0xFF, 0},
      {2, true, 0x8000, 255},
      {2, true, 0x800F, 240},
      {2, true, 0x8010, 0},
      {4, true, 0x80000000, 255},
      {4, true, 0x80000001, 254},
      {8, true, 0x8000000000000000, 255},
      {8, true, 0x800000000000000F, 240},
      {8, true, 0x7FFFFFFFFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SensorInfo s = Sensor(c.dataLen, 1, 1, c.isSigned);
    s.Prepare(Letter('F'));
    EXPECT_EQ(s.GetValueStatus(c.raw), c.code) << c.dataLen << " " << c.isSigned << " " << std::hex << c.raw;
  }
  // Signed modes 2 and 3 never carry a code.
  SensorInfo s = Sensor(1, 1, 1);
  // 0x40 in this byte is signed mode 1, 0x80 is mode 2. In mode 2 even 0xFF, a code for an
  // unsigned byte, is a plain value.
  s.record[156] = 0x80;
  s.Prepare(Letter('F'));
  EXPECT_EQ(s.valueSigned, 2);
  EXPECT_EQ(s.GetValueStatus(0xFF), 0);
}

TEST(ValueDecode, RadiationWordsCarryValueAndStatus) {
  InputModuleData radiation;
  // 'H' in the third byte of the ID makes it a radiation instrument. Without such a context the
  // same word is read as one plain number.
  radiation.id = uint32_t{'H'} << 16;
  SensorContext ctx;
  ctx.instrument = &radiation;

  SensorInfo wide = Sensor(4, 1, 1);
  wide.Prepare(Letter('E'));
  // The value 5 sits in the low bits, the 1 at bit 26 scales it by 1000 and the level 3 at bit 29
  // is status. The result is 5000, and the status must not leak into it.
  const uint64_t word = 5 | uint64_t{1} << 26 | uint64_t{3} << 29;
  EXPECT_DOUBLE_EQ(wide.GetDisplayValue(word, true, false, ctx), 5000);
  EXPECT_DOUBLE_EQ(wide.GetDisplayValue(word, false, false, ctx), 5000);
  // Settings and plain gas instruments read the whole word.
  EXPECT_DOUBLE_EQ(wide.GetDisplayValue(5, false, true, ctx), 5);
  EXPECT_DOUBLE_EQ(wide.GetDisplayValue(word | 0xF0000000, true, false, {}), static_cast<double>(word | 0xF0000000));

  SensorInfo narrow = Sensor(2, 1, 1);
  narrow.Prepare(Letter('E'));
  // The 16-bit word has 13 value bits, so 0xE007 is 7 with all three status bits set.
  EXPECT_DOUBLE_EQ(narrow.GetDisplayValue(0xE007, true, false, ctx), 7);

  struct Case {
    unsigned level;
    bool flag;
    uint16_t code;
    uint32_t color;
  } cases[] = {
      {0, false, 0, kColorWhite},          {0, true, 0, kColorWhite},
      {1, true, 'D', kColorLightYellow},   {2, true, 'C', kColorLightRed},
      {3, true, 'A', kColorRed},           {1, false, '_', kColorLightRed},
      {2, false, 'A', kColorRed},          {3, false, 'A', kColorRed},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that forgets to write the code fails even where
    // 0 is right.
    uint16_t code = 1;
    // The level goes to bits 13 and 14 and the flag to bit 15. All value bits are ones, to show
    // that they do not affect the status. Level 2 with the flag is 0xDFFF and gives 'C'.
    const uint16_t w16 = static_cast<uint16_t>(c.level << 13 | (c.flag ? 0x8000 : 0) | 0x1FFF);
    EXPECT_EQ(GetRadiationStatus16(w16, code, false), c.color) << c.level << c.flag;
    EXPECT_EQ(code, c.code);
    const uint32_t w32 = c.level << 29 | (c.flag ? 0x80000000u : 0) | 0x3FFFFFF;
    EXPECT_EQ(GetRadiationStatus32(w32, code, false), c.color) << c.level << c.flag;
    EXPECT_EQ(code, c.code);
    // With the last argument true, the status is suppressed whatever the word holds: white and
    // code 0.
    EXPECT_EQ(GetRadiationStatus32(w32, code, true), kColorWhite);
    EXPECT_EQ(code, 0);
  }
}

// A damaged record's divisor or factor of 0 reads as 1; values too large or
// negative for their path saturate instead of wrapping; signed sensors keep
// their sign on the plain path.
TEST(ValueDecode, PlainPathNeverDividesByZeroAndSaturates) {
  struct Case {
    uint32_t dataLen, decimalPoint, divisor;
    bool isSigned;
    uint64_t raw;
    double shown;
  } cases[] = {
      {2, 0, 1, false, 123, 123},
      {2, 10, 0, false, 123, 12.3},
      {2, 0, 0, false, 7, 7},
      {8, 1, 1, false, 0x7FFFFFFFFFFFFFF0, 4294967295.0},
      {8, 1, 1, false, 0xFFFFFFFFFFFFFF00, 0},  // negative as 64 bits
      {2, 10, 1, true, 0xFF85, -12.3},           // -123
      {1, 1, 1, true, 0xFE, -2},
      {4, 1, 2, true, 0xFFFFFFFB, -2},           // -2.5 rounds half up
      {8, 1, 1, true, 0x8000000000000100, -2147483648.0},
      {8, 1, 1, true, 0x7FFFFFFFFFFFFFFF, 2147483647.0},
  };
  for (const Case& c : cases) {
    SensorInfo s = Sensor(c.dataLen, c.decimalPoint, c.divisor, c.isSigned);
    // 'L' does not round to the resolution, so these values take the plain path: raw over divisor,
    // rounded to a whole count, then over the decimal point. 0xFFFFFFFB is -5, and -5 / 2 = -2.5
    // becomes -2.
    s.Prepare(Letter('L'));
    const double v = s.GetDisplayValue(c.raw, false, false, {});
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(v, c.shown) << std::hex << c.raw;
  }
}

TEST(ValueDecode, ResolutionPathSignsAndTopOfRange) {
  SensorInfo s = Sensor(2, 10, 1, true);
  s.Prepare(Letter('F'));
  // Rounding works on the size of the number, so -123 goes to -125 just as 123 goes to 125. 0x8010
  // is -32752, the lowest 2-byte value that is not a code; it goes to -32750 and shows -3275.0.
  struct Case {
    uint64_t raw;
    double shown;
  } cases[] = {
      {0xFF85, -12.5},  // -123
      {0xFF86, -12.0},  // -122
      {0xFF83, -12.5},  // -125
      {0x007B, 12.5},   // 123
      {0x8010, -3275.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(s.GetDisplayValue(c.raw, false, false, {}), c.shown) << std::hex << c.raw;
  SensorInfo wide = Sensor(8, 10, 1);
  wide.Prepare(Letter('H'));
  wide.record[19] = 5;  // 'H' keeps its resolution at 19/20
  wide.record[20] = 0xFF;
  // rawStep is stored by Prepare and not read from the record on each call, so the new resolution
  // bytes count only after this.
  wide.Prepare(Letter('H'));
  ASSERT_EQ(wide.rawStep, 5u);
  // Adding half a step to the largest 64-bit value would wrap to almost nothing. The right result
  // is near 1.8e18, so the bound only has to tell the two apart.
  const double top = wide.ScaleRawValue(std::numeric_limits<uint64_t>::max(), false);
  EXPECT_GT(top, 1e17);
}

TEST(ValueDecode, AlarmLettersAndColours) {
  modkit::SensorTable::Builder builder;
  ASSERT_TRUE(builder.AddXml(R"(<content>
    <Sensor ID="20" SubID="0" Category="4"><Name2>O2</Name2></Sensor>
  </content>)"));
  const modkit::SensorTable table = std::move(builder).Build();
  const SensorContext ctx{&table, false};

  // Limits are written as single low bytes, which is enough below 256 with a decimal point of 1.
  // Prepare comes last so that it sees the ID, mask and limits.
  auto sensor = [](uint8_t id, uint8_t mask) {
    SensorInfo s = Sensor(2, 1, 1);
    s.record[13] = id;
    s.record[20] = mask;
    s.record[29] = 19;  // low
    s.record[37] = 23;  // high
    s.record[61] = 50;  // STEL
    s.record[69] = 25;  // TWA
    s.Prepare(Letter('E'));
    return s;
  };
  // For oxygen the low limit is a floor: 18 is under 19 and gives 'D'. For other gases it is the
  // first of two rising limits, so 20 gives 'D' and 18 nothing, and 23 exactly already gives 'C'.
  // Mask bit 0x02 enables the low limit and 0x04 the high one.
  struct Case {
    uint8_t id, mask;
    double x;
    uint16_t code;
    uint32_t color;
  } cases[] = {
      {0x20, 0x06, 23.5, 'C', kColorLightRed},  {0x20, 0x06, 18, 'D', kColorLightYellow},
      {0x20, 0x06, 20.9, 0, kColorWhite},       {0x20, 0x00, 18, 0, kColorWhite},
      {0x01, 0x06, 20, 'D', kColorLightYellow}, {0x01, 0x06, 18, 0, kColorWhite},
      {0x01, 0x06, 23, 'C', kColorLightRed},    {0x01, 0x04, 20, 0, kColorWhite},
  };
  for (const Case& c : cases) {
    uint16_t code = 1;
    EXPECT_EQ(sensor(c.id, c.mask).GetValueAlarm(c.x, code, false, ctx), c.color) << int(c.id) << " " << c.x;
    EXPECT_EQ(code, c.code);
  }
  uint16_t code = 1;
  EXPECT_EQ(sensor(0x20, 0x06).GetValueAlarm(30, code, true, ctx), kColorWhite);
  EXPECT_EQ(code, 0);

  // Low-low exists only in the 16-bit masks of 'H' and 'L'.
  SensorInfo o2 = Sensor(2, 1, 1);
  o2.record[13] = 0x20;
  o2.record[15] = 0x00;
  // Bit 8 of the mask, in its second byte, enables low-low. The low and high bits stay off, so 'E'
  // can only come from the limit of 10 at byte 85.
  o2.record[16] = 0x01;
  o2.record[85] = 10;
  o2.Prepare(Letter('H'));
  EXPECT_EQ(o2.GetValueAlarm(9, code, false, ctx), kColorLightYellow);
  EXPECT_EQ(code, 'E');

  // 0x60 enables both STEL and TWA. Each alarm starts at its limit, not above it: 25 raises the
  // TWA alarm and 24.9 does not.
  SensorInfo s = sensor(0x01, 0x60);
  EXPECT_EQ(s.GetStelAlarm(50, code), kColorLightYellow);
  EXPECT_EQ(code, 'F');
  EXPECT_EQ(s.GetTwaAlarm(24.9, code), kColorWhite);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s.GetTwaAlarm(25, code), kColorLightYellow);
  EXPECT_EQ(code, 'G');
  EXPECT_EQ(sensor(0x01, 0).GetStelAlarm(99, code), kColorWhite);
}

TEST(ValueDecode, MeasureNamesByMask) {
  StoreEnglishTexts();
  EventAll e;
  e.header = Letter('E');
  // The index counts the set bits of the mask. 0x0B has bits 0, 1 and 3, so index 2 is bit 3,
  // "Real", and index 3 finds no bit: "ERR" and 255.
  EXPECT_EQ(e.GetMeasureName(0, 0x0B), u"Min");
  EXPECT_EQ(e.GetMeasureName(1, 0x0B), u"Avg");
  EXPECT_EQ(e.GetMeasureName(2, 0x0B), u"Real");
  EXPECT_EQ(e.GetMeasureBit(2, 0x0B), 3);
  EXPECT_EQ(e.GetMeasureName(3, 0x0B), u"ERR");
  EXPECT_EQ(e.GetMeasureBit(3, 0x0B), 255);
  EXPECT_EQ(e.GetMeasureName(-1, 0x0B), u"ERR");
  EXPECT_EQ(e.FormatMeasureType(0x8F), u"Min; Avg; Max; Real; Dose");
  // Bits 4 to 6 have no name in the list and are left out.
  EXPECT_EQ(e.FormatMeasureType(0x70), u"");

  e.header.bytes[69] = 2;  // tube mode: no column names
  EXPECT_EQ(e.GetMeasureName(0, 0x0B), u"");

  EventAll c;
  c.header = Letter('C');
  // For 'C' the mask is one code and not a set of bits, so index 5 is no error here. The name and
  // the list text treat code 9 differently: "Avg" in one, "Real" in the other.
  EXPECT_EQ(c.GetMeasureName(5, 3), u"Real");
  EXPECT_EQ(c.GetMeasureName(0, 9), u"Avg");
  EXPECT_EQ(c.FormatMeasureType(2), u"Max");
  EXPECT_EQ(c.FormatMeasureType(9), u"Real");
}

TEST(ValueDecode, WorkerDownStates) {
  StoreEnglishTexts();
  // The value is rounded to the nearest state: 3.4 is state 3, 3.5 would be 4 and has no text,
  // -0.4 is 0. NaN and 1e300 fit no integer, so they have to be caught before any conversion.
  struct Case {
    double x;
    std::u16string text;
  } cases[] = {
      {3.4, GetLangText(u"WorkerDown", 3)}, {3.5, u"N/A"},
      {-0.4, GetLangText(u"WorkerDown", 0)}, {-1.6, u"N/A"},
      {1.0, GetLangText(u"WorkerDown", 1)}, {1e300, u"N/A"},
      {std::nan(""), u"N/A"},
  };
  EXPECT_EQ(GetLangText(u"WorkerDown", 3), u"SuperAlarm");
  for (const Case& c : cases) EXPECT_EQ(FormatWorkerDown(c.x), c.text) << c.x;
}

TEST(LangTexts, KeysIndexesAndLanguageFile) {
  ClearLangTexts();
  EXPECT_EQ(GetLangText(u"Measure", 0), u"");  // never stored: empty, not added
  SetLangText(u"x", u"Key");
  // An index is stored as part of the key, "Key_2". An index that was never stored gives an empty
  // text and does not fall back to the plain key.
  SetLangText(u"y", u"Key", 2);
  EXPECT_EQ(GetLangText(u"Key"), u"x");
  EXPECT_EQ(GetLangText(u"Key", 2), u"y");
  EXPECT_EQ(GetLangText(u"Key_2"), u"y");
  EXPECT_EQ(GetLangText(u"Key", 1), u"");

  // The process ID in the name keeps test runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("lang_texts_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "lang.ini";
  {
    std::ofstream out(file, std::ios::binary);
    out << "[english_main]\r\nv_unknown=Unbekannt\r\nManDown=Person down\r\n"
           "[schinese_main]\r\nv_min=\xE6\x9C\x80\xE5\xB0\x8F\r\n";
  }
  ClearLangTexts();
  LoadLangTexts(file, 0);
  EXPECT_EQ(GetLangText(u"Measure", 0), u"Min");
  // Three indexes share the file key v_unknown, so one line in the file changes all of them.
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(GetLangText(u"Measure", i), u"Unbekannt");
  EXPECT_EQ(GetLangText(u"WorkerDown", 2), u"Person down");
  EXPECT_EQ(GetLangText(u"Measurement_Gas"), u"Measurement Gas(CF)");
  EXPECT_EQ(GetLangText(u"WorkerDown", 3), u"SuperAlarm");  // the key is its own default
  EXPECT_EQ(GetLangText(u"list_title_temp"), u"Temperature(\u00b0C)");
  EXPECT_EQ(GetLangText(u"list_title_humidity"), u"Humidity(%RH)");
  EXPECT_EQ(GetLangText(u"list_title_warmup"), u"Warmup");
  EXPECT_EQ(GetLangText(u"str_only_one_record"), u"Only 1 record.");
  // A PID instrument names its measurement gas without the factor.
  InputModuleData pid{};
  pid.id = 20u << 24;
  ASSERT_TRUE(InputModuleData_Is3GPID(&pid));
  LoadLangTexts(file, 0, &pid);
  EXPECT_EQ(GetLangText(u"Measurement_Gas"), u"Measurement Gas");
  // Language 1 reads its own section. A key missing there takes the built-in English text, not the
  // line from the English section, so index 4 is "Unknown" again and not "Unbekannt".
  LoadLangTexts(file, 1);
  EXPECT_EQ(GetLangText(u"Measure", 0), u"\u6700\u5C0F");
  EXPECT_EQ(GetLangText(u"Measure", 4), u"Unknown");
  std::filesystem::remove_all(dir);

  // Every compiled-in text has a key, a file key and an English default.
  size_t count = 0;
  for (const auto& table : LangTextTables())
    for (const LangTextDefault& t : table) {
      ++count;
      EXPECT_TRUE(t.key && *t.key && t.fileKey && *t.fileKey && t.english && *t.english);
    }
  // Keeps the loop from passing on empty tables.
  EXPECT_GE(count, 13u);
}

TEST(ValueDecode, SystemTimeThroughLocalTime) {
  const char* old = getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  auto at = [](uint16_t y, uint16_t mo, uint16_t d, uint16_t h) {
    SystemTime t;
    t.wYear = y;
    t.wMonth = mo;
    t.wDay = d;
    t.wHour = h;
    return SystemTimeToTime64(t);
  };
  // Berlin is two hours ahead of UTC in July, so local noon is 10:00 UTC. A conversion that
  // ignored summer time would be an hour off.
  EXPECT_EQ(at(2024, 7, 1, 12), 1719835200 - 2 * 3600);
  EXPECT_EQ(at(2024, 7, 1, 12), EventTimeToTime64({24, 7, 1, 12, 0, 0}));
  EXPECT_EQ(at(2024, 0, 1, 12), 0);
  EXPECT_EQ(at(2024, 7, 0, 12), 0);
  EXPECT_EQ(at(1899, 7, 1, 12), 0);
  // Restores the zone, or removes it if there was none, so later tests in this process do not run
  // on Berlin time. The checks above are all EXPECT, so a failed one still gets here.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST(ByteOrder, CopyAndSwap) {
  const uint8_t src[4] = {1, 2, 3, 4};
  uint8_t dst[4] = {};
  // Only the first three bytes are copied and reversed, giving 3, 2, 1.
  EXPECT_TRUE(CopyBytes(src, dst, 3, true));
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[2], 1);
  EXPECT_TRUE(CopyBytes(src, dst, 4, false));
  EXPECT_EQ(std::memcmp(src, dst, 4), 0);
  // A size of 0 or one beyond the four bytes is refused instead of cut to fit.
  EXPECT_FALSE(CopyBytes(src, dst, 0, false));
  EXPECT_FALSE(CopyBytes(src, dst, 5, false));
  EXPECT_EQ(SwapU16(0x1234, true), 0x3412);
  EXPECT_EQ(SwapU16(0x1234, false), 0x1234);
  EXPECT_EQ(SwapU32(0x12345678, true), 0x78563412u);
  EXPECT_EQ(SwapFloat(SwapFloat(1.5f, true), true), 1.5f);
  // Two swaps cancel out even if swapping does nothing, so this shows that a single swap changes
  // the value.
  EXPECT_NE(SwapFloat(1.5f, true), 1.5f);
  EXPECT_EQ(SwapDouble(SwapDouble(-2.25, true), true), -2.25);
  EXPECT_EQ(SwapDouble(-2.25, false), -2.25);
}
