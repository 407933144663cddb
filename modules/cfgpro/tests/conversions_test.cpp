// Conversions between shown and raw values, read the same in any locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

#include "cfgpro/context.h"
#include "cfgpro/value_conversions.h"
#include "cfgpro_fixtures.h"
#include "test_support.h"

using namespace cfgpro;
using test::MakeSensor;

namespace {

// The members are initialised from top to bottom, so view and record exist before ctx is built
// from them.
struct Fixture {
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
};

// A locale whose decimal separator is a comma, built once into a folder of
// the test's own (the system may have none installed); empty when the
// system cannot build one.
const char* CommaLocale() {
  // Static, so the folder with the built locale stays until the program ends and later tests can
  // load it again.
  static velmora::testsupport::TempDir dir;
  static const std::string name = [] {
    const std::string target = (dir / "de_DE.UTF-8").string();
    const auto r = velmora::testsupport::run({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", target});
    if (r.exitCode != 0) return std::string();
    // The C library searches this folder for locales, so it must be set before setlocale is given
    // the name.
    setenv("LOCPATH", dir.path().c_str(), 1);
    return std::string("de_DE.UTF-8");
  }();
  return name.c_str();
}

// Runs the body under the C locale and under a comma-decimal one.
template <typename Body>
void InEachLocale(Body body) {
  // Kept as a copy because a later setlocale call may overwrite the string behind the returned
  // pointer.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  body("C");
  const char* comma = CommaLocale();
  if (*comma && std::setlocale(LC_ALL, comma)) {
    // Proves that the decimal separator really changed; otherwise the second pass could succeed
    // without testing a comma at all.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5") << "the comma locale is not in force";
    body(comma);
  } else {
    ADD_FAILURE() << "no comma-decimal locale could be made";
  }
  // The locale is process-wide. A failed ASSERT inside the body returns only from the body, so
  // this line still restores it for the following tests.
  std::setlocale(LC_ALL, old.c_str());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(ValueConversions, ScaleToRawAndBack) {
  Fixture f;
  const StruSensor s = MakeSensor(1, 2, 0, 2, 10, 2);
  const StruSensor one = MakeSensor(1, 2, 0, 2, 1, 2);
  // Raw is the value times Df times ten to the DecimalPoint, rounded: 1.5 * 10 * 100 = 1500 for s.
  // The result must fit 32 unsigned bits: 42949672.95 gives exactly 4294967295, while one
  // hundredth more is refused. A small negative that rounds to zero, such as -0.004, is accepted
  // as 0, but -1.0 is not.
  struct Case {
    const StruSensor* sensor;
    double value;
    std::optional<uint32_t> raw;
  } cases[] = {
      {&s, 1.5, 1500u},  {&one, 0.004, 0u},   {&one, 12.34, 1234u},     {&one, kNaN, std::nullopt},
      {&one, -1.0, std::nullopt}, {&one, 1e8, std::nullopt}, {&one, 42949672.96, std::nullopt}, {&one, 42949672.95, 4294967295u},
      {&one, -0.004, 0u},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleToRawChecked(f.ctx, *c.sensor, c.value), c.raw) << c.value;
  EXPECT_DOUBLE_EQ(RawToDisplay(s, 1500), 1.5);
  EXPECT_DOUBLE_EQ(RawToDisplay(one, 1234), 12.34);
}

TEST(ValueConversions, ThresholdDigits) {
  // Both digit counts add up to the power of ten: 12.345 * 10^(1+2) = 12345.
  EXPECT_EQ(ScaleByDigits(1, 2, 12.345), 12345u);
  EXPECT_EQ(ScaleByDigits(0, 0, 4294967295.0), 4294967295u);
  for (double bad : {kNaN, 1e10, -3.0, HUGE_VAL}) EXPECT_EQ(ScaleByDigits(1, 2, bad), std::nullopt) << bad;
  // Ten to the 400th is beyond a double, so the scaled value cannot fit and is refused.
  EXPECT_EQ(ScaleByDigits(200, 200, 1.0), std::nullopt);
  // The raw number is divided by 1000 again, but only two decimals are shown, so 12.345 becomes
  // 12.35.
  InEachLocale([](const char*) { EXPECT_EQ(FormatThreshold(1, 2, 12345), "12.35"); });
  EXPECT_EQ(FormatThreshold(0, 0, 7), "7");
}

TEST(ValueConversions, GasTableNumbers) {
  InEachLocale([](const char* locale) {
    SCOPED_TRACE(locale);
    GasTableNumber n;
    n.format = 0x1F;  // low flags and an extra power of ten
    ASSERT_TRUE(n.SetFromText("12.3456789"));
    // Seven decimals are rounded to four, 12.3457, which is stored as the whole number 123457.
    EXPECT_EQ(n.Decimals(), 4);
    EXPECT_EQ(n.raw, 123457u);
    // Storing a number clears the extra power of ten in bits 2 to 4 and keeps the two lowest
    // flags, so 0x1F leaves 0x03.
    EXPECT_EQ(n.format & 0x1F, 0x03);
    ASSERT_TRUE(n.SetFromText("7"));
    EXPECT_EQ(n.Decimals(), 0);
    EXPECT_EQ(n.raw, 7u);
    // A number too large to store must fail without touching the raw value already held.
    const GasTableNumber kept = n;
    EXPECT_FALSE(n.SetFromText("1e20"));
    EXPECT_EQ(n.raw, kept.raw);
    ASSERT_TRUE(n.SetValue(1.5f));
    EXPECT_EQ(n.Decimals(), 1);
    EXPECT_EQ(n.raw, 15u);
  });
}

TEST(ValueConversions, NumbersReadAlikeInEveryLocale) {
  InEachLocale([](const char* locale) {
    SCOPED_TRACE(locale);
    // Reading stops at the first character that cannot continue a decimal number, so "1,5" gives 1
    // under a comma locale too, and "0x10" gives 0. Text without a leading number, "nan" included,
    // also gives 0.
    struct Case {
      const char* text;
      double value;
    } cases[] = {{"1.5", 1.5}, {" 2.5x", 2.5}, {"-3", -3}, {"+.25", 0.25}, {"abc", 0}, {"", 0},
                 {"1,5", 1}, {"1.005", 1.005}, {"nan", 0}, {"0x10", 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseLeadingDouble(c.text), c.value) << c.text;
  });
  EXPECT_EQ(ParseLeadingInt("12abc"), 12);
  EXPECT_EQ(ParseLeadingInt("  -7"), -7);
  // Integers out of range stop at the nearest 32-bit limit instead of wrapping.
  EXPECT_EQ(ParseLeadingInt("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseLeadingInt("-99999999999"), INT32_MIN);
  EXPECT_EQ(ParseLeadingInt("x1"), 0);
}

TEST(ValueConversions, SerialDateFollowsTheClock) {
  // Both instants below are midnight UTC on 1 January; in a zone west of it the local year would
  // still be the previous one.
  test::ScopedTimeZone tz("UTC");
  Fixture f;
  CModuleData d;
  d.SerialYearCodes['A'] = 5;
  d.SerialMonthCodes['C'] = 12;
  // The year code yields only the last digit, and the clock supplies the decade: code 5 means 25
  // in 2026 but 45 in 2041.
  struct Case {
    int64_t now;
    int year;
  } cases[] = {{1767225600 /* 2026-01-01 */, 25}, {2240611200 /* 2041-01-01 */, 45}};
  for (const Case& c : cases) {
    f.ctx.now = c.now;
    int year = -1, month = -1;
    ASSERT_TRUE(DecodeSerialDate(f.ctx, d, 'A', 'C', &year, &month));
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, 12);
  }
  int year = -1, month = -1;
  // No year code was set for '#', so decoding fails and leaves the caller's year as it was.
  EXPECT_FALSE(DecodeSerialDate(f.ctx, d, '#', 'C', &year, &month));
  EXPECT_EQ(year, -1);
}

TEST(ValueConversions, SmallUtilities) {
  // An id with only its top byte or only its second byte set is moved down to the low byte. The
  // third id has other bits set, so it stays in place and loses just the masked ones, giving
  // 0x21227005.
  EXPECT_EQ(GetNormalisedInstrumentId(0x21000000), 0x21u);
  EXPECT_EQ(GetNormalisedInstrumentId(0x00340000), 0x34u);
  EXPECT_EQ(GetNormalisedInstrumentId(0x2122F0F5), 0x2122F0F5u & ~0x80F0u);

  // Empty pieces are dropped, whether at the ends or between two separators.
  EXPECT_EQ(SplitToArray(",a,,b,", ","), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitToArray("x; y", "; "), (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(SplitToArray(",,", ",").empty());

  std::vector<uint8_t> a(128, 1), b(128, 1);
  EXPECT_EQ(CompareCustomGasEntry(a, b), 0);
  // Differs in the last of the 128 bytes, so a comparison that stopped short would be caught.
  b[127] = 2;
  EXPECT_EQ(CompareCustomGasEntry(a, b), 1);
  std::vector<uint8_t> c(144, 0), e(144, 0);
  EXPECT_EQ(CompareGasEntry(c, e), 0);
  EXPECT_EQ(CompareGasEntry(a, a), 1);  // not an entry of that size

  DxbHeader h;
  EXPECT_FALSE(IsSystemModeDirect(h));
  // Direct mode needs the station mode set; a cradle value of 2 then turns it off again.
  h.stationMode = 1;
  EXPECT_TRUE(IsSystemModeDirect(h));
  h.cradle = 2;
  EXPECT_FALSE(IsSystemModeDirect(h));
}

// The calibration-reference grid's numbers: the descriptor is read where
// the reference's form keeps it, and printed with its decimals.
TEST(ValueConversions, GasTableEntryValues) {
  struct Case {
    const char* name;
    GasTableEntry::Form form;
    uint8_t type, format;
    float step;
    uint32_t raw;
    const char* text;
  };
  // The top three bits of format are the decimals shown, and bits 2 to 4 an extra power of ten to
  // divide by. So 0x45 means two decimals and one extra power: 1234 / 1000 = 1.234, shown as 1.23,
  // or as 1.00 once rounded to a multiple of 0.5. With type 0x41, raw 65535 reads as -1 when a
  // step is given and as 65535 when it is zero.
  const Case cases[] = {
      {"step rounds to its multiple", GasTableEntry::Form::Bytes180, 0, 0x45, 0.5f, 1234, "1.00"},
      {"no step", GasTableEntry::Form::Bytes180, 0, 0x45, 0.0f, 1234, "1.23"},
      {"172-byte form", GasTableEntry::Form::Bytes172, 0, 0x45, 0.0f, 1234, "1.23"},
      {"signed 16-bit with a step", GasTableEntry::Form::Bytes172, 0x41, 0x00, 1.0f, 65535, "-1"},
      {"unsigned without a step", GasTableEntry::Form::Bytes180, 0x41, 0x00, 0.0f, 65535, "65535"},
      {"trailing zeros kept", GasTableEntry::Form::Bytes180, 0, 0x60, 0.0f, 1500, "1.500"},
      {"extra power rounds half up", GasTableEntry::Form::Bytes180, 0, 0x24, 0.0f, 12345, "123.5"},
      {"whole numbers", GasTableEntry::Form::Bytes172, 0, 0x00, 0.0f, 4000000000u, "4000000000"},
  };
  InEachLocale([&](const char* locale) {
    SCOPED_TRACE(locale);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      uint8_t ref[180] = {};
      const bool wide = c.form == GasTableEntry::Form::Bytes180;
      // The narrow form keeps type, format and step four bytes earlier than the wide one; the
      // larger buffer serves both.
      ref[wide ? 44 : 40] = c.type;
      ref[wide ? 45 : 41] = c.format;
      std::memcpy(ref + (wide ? 52 : 48), &c.step, 4);
      const GasTableEntry entry(ref, c.form);
      EXPECT_EQ(entry.FormatValue(c.raw), c.text);
      EXPECT_EQ(entry.Decimals(), c.format >> 5);
    }
  });
  // The same bytes in the other form: its descriptor is elsewhere.
  uint8_t ref[180] = {};
  // Only the 180-byte form reads its format here. The other one reads byte 41, finds zero, and
  // prints 1234 undivided and without decimals.
  ref[45] = 0x45;
  EXPECT_EQ(GasTableEntry(ref, GasTableEntry::Form::Bytes180).FormatValue(1234), "1.23");
  EXPECT_EQ(GasTableEntry(ref, GasTableEntry::Form::Bytes172).FormatValue(1234), "1234");
}
