// Values and texts of a record: readings, serials, firmware, days left, due
// dates, record times and the gas unit conversion, as one table each.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture_records.h"

namespace calreport {
namespace {

// In the tables below a reading is the raw value divided by scale1 times scale2, while the number
// of decimals goes with scale2: 12345 / (10 * 100) = 12.345, shown as 12.35 because scale2 is 100.
SensorValueDescriptor Desc(uint8_t width, uint8_t kind, double s1, double s2, int8_t exponent = 0, float res = 0) {
  SensorValueDescriptor d;
  d.width = width;
  d.kind = kind;
  d.scale1 = s1;
  d.scale2 = s2;
  d.exponent = exponent;
  d.resolution = res;
  return d;
}

// For kind 0 the top sixteen values of the width are codes, not readings: in one byte 0xEF still
// reads 239 and 0xF0 is invalid. The code is the low byte, so 0xFFF3 gives 0xF3. The same raw 0x85
// is invalid with code 250 for kind 1 but an ordinary 133 for kind 2.
TEST(Values, ReadingsTable) {
  ValueContext none;
  struct Case {
    SensorValueDescriptor d;
    uint32_t low, high;
    uint8_t code;
    const char* text;
  } cases[] = {
      {Desc(2, 0, 1, 1), 0xFFF3, 0, 0xF3, "---"},
      {Desc(1, 1, 1, 1), 0x85, 0, 250, "---"},
      {Desc(1, 0, 1, 1), 0xEF, 0, 0, "239"},
      {Desc(1, 0, 1, 1), 0xF0, 0, 0xF0, "---"},
      {Desc(4, 0, 1, 1), 0xFFFFFFF0u, 0, 0xF0, "---"},
      {Desc(4, 0, 10, 100), 12345, 0, 0, "12.35"},
      {Desc(2, 0, 1, 10), 0x10064, 0, 0, "10.0"},      // masked to 16 bits
      {Desc(8, 0, 1, 1000), 0, 1, 0, "4294967.296"},   // the high half counts
      {Desc(1, 2, 1, 1), 0x85, 0, 0, "133"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.IsInvalid(c.low, c.high), c.code) << c.text;
    EXPECT_EQ(FormatReadingText(none, c.d, c.low, c.high), c.text);
  }
}

// Decimals stop at three, even for scale2 10000. An exponent of -1 with resolution 0 adds a
// decimal only while the resolution is not ignored, and the integer flag drops the decimal that
// scale2 10 would give.
TEST(Values, FormatsTable) {
  ValueContext none;
  struct Case {
    SensorValueDescriptor d;
    bool integer, ignoreResolution;
    const char* format;
  } cases[] = {
      {Desc(2, 0, 1, 1000), false, false, "%.3f"}, {Desc(2, 0, 1, 100), false, false, "%.2f"},
      {Desc(2, 0, 1, 10), true, false, "%.0f"},    {Desc(2, 0, 1, 1), false, true, "%.0f"},
      {Desc(2, 0, 1, 1, -1, 0), false, false, "%.1f"}, {Desc(2, 0, 1, 1, -1, 0), false, true, "%.0f"},
      {Desc(2, 0, 1, 10000), false, false, "%.3f"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.ValueFormat(none, c.integer, c.ignoreResolution), c.format);
  // A gamma sensor while the user reads radiation in Sv.
  testing::Tables t;
  t.record.useSvUnit = 1;
  // In the table above scale2 1000 means three decimals; here the sensor ids and the Sv setting
  // bring it down to two.
  auto d = Desc(2, 0, 1, 1000);
  d.sensorId = 6;
  d.subId = 1;
  EXPECT_EQ(d.ValueFormat(t.Values(), false, true), "%.2f");
}

TEST(Values, TextsTable) {
  // Each literal ends in a zero byte, so reading ten bytes of nine stays inside its array and
  // meets the terminator as the tenth.
  const uint8_t ten[] = "1234567890", nine[] = "123456789";
  EXPECT_EQ(FormatSensorSerial(ten, 10, 0), "SC1234567890");
  EXPECT_EQ(FormatSensorSerial(ten, 10, 0x05030000), "S01234567890");
  // Nine characters get no prefix, even with the version that gives ten characters "S0".
  EXPECT_EQ(FormatSensorSerial(nine, 10, 0x05030000), "123456789");
  // Read from the low byte up: 0x17 is 23, 0x02 is the two-digit minor number and 0x41 is the
  // letter A. A zero third byte adds no letter.
  EXPECT_EQ(FormatFirmwareText(0x00410217), "V23.02A");
  EXPECT_EQ(FormatFirmwareText(0x00000501), "V1.05");
}

TEST(Values, DaysTable) {
  // Packs a date with the year in the low byte, then month, then day.
  auto w = [](uint8_t y, uint8_t m, uint8_t d) { return uint32_t{y} | uint32_t{m} << 8 | uint32_t{d} << 16; };
  struct Case {
    uint32_t ref, start;
    int days, left;
  } cases[] = {
      {w(24, 5, 6), w(24, 5, 6), 0, 0},    {w(24, 5, 6), w(24, 5, 1), 5, 0},    {w(24, 5, 6), w(24, 5, 1), 6, 1},
      {w(24, 5, 6), w(24, 1, 1), 180, 54}, {w(24, 5, 6), w(23, 1, 1), 30, 0},   {w(24, 5, 6), w(24, 2, 30), 10, -1},
      {w(24, 0, 6), w(24, 2, 1), 10, -1},  {w(24, 2, 28), w(24, 2, 28), 1, 1},
  };
  // Days left are start plus days minus ref: 126 days lie between 1 January and 6 May 2024, so 180
  // leaves 54. An overdue date gives 0, and -1 is kept for a date that does not exist, such as 30
  // February or month 0.
  for (const auto& c : cases) EXPECT_EQ(DaysLeft(c.ref, c.start, c.days), c.left);
  testing::Tables t;
  // 2024 is a leap year, so two days after 28 February is 1 March.
  EXPECT_EQ(FormatDueDate(t.Values(), w(24, 2, 28), 2), "2024/03/01");
  EXPECT_EQ(FormatDueDate(t.Values(), w(24, 2, 30), 2), "N/A");
}

TEST(Values, RecordTimesFollowTheZone) {
  const uint8_t d[6] = {24, 7, 1, 12, 30, 15};
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ before the next conversion.
  tzset();
  EXPECT_EQ(RecordTime(d), 1719837015);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(RecordTime(d), 1719837015 - 7200);  // summer time
  // Back to UTC, so later tests in this process do not run in Berlin time.
  setenv("TZ", "UTC", 1);
  tzset();
  const uint8_t bad[6] = {24, 2, 30, 0, 0, 0};
  // 30 February is refused rather than rolled over to 1 March.
  EXPECT_FALSE(RecordTime(bad));
}

TEST(Values, GasConversionTable) {
  struct Case {
    uint8_t from, to;
    uint32_t in;
    float mw;
    bool ok;
    uint32_t out;
  } cases[] = {
      {0x00, 0x0E, 5, 34.08f, true, 6969},
      {0x01, 0x00, 5, 0, false, 5},
      {0x00, 0x02, 7, 0, true, 7000},
      {0x02, 0x00, 7499, 0, true, 7},
      {0x27, 0x01, 100, 0, true, 5},
      {0x01, 0x27, 5, 0, true, 100},
      {0x0E, 0x00, 6969, 34.08f, true, 5},
      {0x0E, 0x00, 6969, 0, false, 6969},              // no molecular weight from the station
      {0x00, 0x02, 4294967, 0, true, 4294967000u},
      {0x00, 0x02, 4294968, 0, false, 4294968},        // beyond 32 bits
      {0x00, 0x0E, 4000000000u, 100, false, 4000000000u},
  };
  for (const auto& c : cases) {
    // The conversion works in place, so the rows that fail expect their input back unchanged.
    // Fractions under a half are dropped, as 7499 / 1000 gives 7. The 32-bit limit falls between
    // 4294967 and 4294968, since 4294967295 is the largest value that fits.
    uint32_t v = c.in;
    EXPECT_EQ(ConvertGasUnit(c.from, c.to, v, c.mw), c.ok) << int(c.from) << "->" << int(c.to) << " " << c.in;
    EXPECT_EQ(v, c.out);
  }
}

}  // namespace
}  // namespace calreport
