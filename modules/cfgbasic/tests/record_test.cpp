/*
 * Fixes the binary image of the module record byte by byte, so that a changed field offset or
 * width shows up here. An image is a 4-byte length, a sensor count, 221 bytes for each sensor, the
 * item area and last the extension. Most tests fill a CModuleData, call Pack, look at raw bytes
 * and bring them back through Unpack; others cover shortened or damaged input, copying and values
 * derived on loading. Pack and Unpack must be changed together, and a new layout needs new numbers
 * here.
 */
#include <gtest/gtest.h>

#include "cfgbasic/module_data.h"

using namespace cfgbasic;

namespace {

// The format follows from the divisor, so UpdateFormat has to come after the divisor is set;
// called earlier, it would work from the old one.
StruSensor MakeSensor(uint8_t type, int32_t divisor, std::u16string_view name) {
  StruSensor s;
  s.rec.Set(sensor::kType, type);
  s.rec.Set(sensor::kDivisor, uint32_t(divisor));
  s.rec.Set(sensor::kUnitClass, 2);
  s.SetName(name);
  s.UpdateFormat();
  return s;
}

// Reads width bytes with the lowest first, independently of the host's byte order. The caller
// keeps at + width within the image and width at 4 or less, since the result has 32 bits.
uint32_t LittleEndianAt(const std::vector<uint8_t>& image, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint32_t(image[at + i]) << (8 * i);
  return v;
}

}  // namespace

TEST(CfgbasicRecord, NewRecordHoldsOnlyTheClockSwitch) {
  CModuleData d;
  std::vector<uint8_t> image = d.Pack();
  ASSERT_EQ(image.size(), 1309u);
  // The leading length does not count its own four bytes: 1309 - 4 = 1305.
  EXPECT_EQ(LittleEndianAt(image, 0, 4), 1305u);
  EXPECT_EQ(image[4], 0);
  // Items begin at byte 5 when there are no sensors, so the clock switch at item offset 18 is byte
  // 23, the single nonzero byte after the count.
  for (size_t i = 5; i < image.size(); ++i)
    EXPECT_EQ(image[i], (i == 5 + 18) ? 1 : 0) << "byte " << i;
  EXPECT_EQ(d.items.Get(item::kSyncWithPc), 1u);
}

// Every numeric field lands at its offset, little-endian, without touching
// its neighbours, and comes back through Unpack.
TEST(CfgbasicRecord, ItemFieldsAtTheirOffsets) {
  struct Case {
    Field f;
    uint32_t value;
  };
  const Case cases[] = {
      {item::kAlarmType, 0xA1},          {item::kAlarmSetting, 7},        {item::kSyncWithPc, 0x01020304},
      {item::kSystemOption, 0xDEADBEEF}, {item::kTempUnit, 1},            {item::kLastRuntime, 0x1234},
      {item::kLcdContrast, 9},           {item::kLogInterval, 0xBEEF},    {item::kAverageType, 2},
      {item::kSecureBeep, 1},            {item::kLanguageIndex, 5},       {item::kBackLightOption, 3},
      {item::kBackLightTrigger, 0x0102}, {item::kDatalogStartType, 1},    {item::kMemoryFullStop, 1},
      {item::kStartupMode, 2},           {item::kDatalogDataType, 0x81},  {item::kPassword, 0x4321},
      {item::kCalIndex, 4},              {item::kMeasIndex, 6},           {item::kResponseFactor, 0x0203},
      {item::kCustomFactor, 0x0405},     {item::kSecurityLevel, 2},       {item::kDisplayUnitLel, 1},
      {item::kRunTime, 30},              {item::kWaitTime, 40},           {item::kBatteryVoltage, 37},
      {item::kPumpSpeed, 2},             {item::kDutyCycle, 50},          {item::kDateFormat, 1},
      {item::kTimeFormat, 1},            {item::kUserRight, 129},         {item::kHostId, 12},
      {item::kSlaveId, 34},              {item::kPowerOnZero, 1},         {item::kAlarmSettingRadiation, 5},
      {item::kTemperature, 125},         {item::kCalibrationTime, 0x0A0B}, {item::kGammaAlarmCoefficient, 0x0C0D},
      {item::kMenuAccess, 0x7F},         {item::kVibratorInfo, 1},        {item::kNeutronAlarmCoefficient, 0x0E0F},
      {item::kRunningMode, 3},           {item::kUnitFeature, 0x29000001}, {item::kCommSetting, 2},
      {item::kRadioType, 4},             {item::kPidLampType, 3},         {item::kManualLampId, 2},
      {item::kTubeType, 1},
  };
  // The loop below takes positions from the fields themselves and would follow a wrong offset
  // without noticing. These literal numbers are what ties a selection of fields to the layout.
  const std::pair<Field, size_t> expected[] = {
      {item::kAlarmType, 0}, {item::kSyncWithPc, 18}, {item::kLastRuntime, 27}, {item::kPassword, 42},
      {item::kSecurityLevel, 150}, {item::kTemperature, 206}, {item::kCalibrationTime, 207},
      {item::kNeutronAlarmCoefficient, 214}, {item::kUnitFeature, 217}, {item::kPidLampType, 223},
      {item::kTubeType, 279}};
  for (const auto& [f, at] : expected) EXPECT_EQ(f.offset, at);

  for (const Case& c : cases) {
    CModuleData d;
    // A new record has this switch at 1, which would fail the check for zero neighbours in the
    // cases for other fields.
    d.items.Set(item::kSyncWithPc, 0);
    d.items.Set(c.f, c.value);
    std::vector<uint8_t> image = d.Pack();
    const size_t base = 5;
    EXPECT_EQ(LittleEndianAt(image, base + c.f.offset, c.f.width), c.value) << "offset " << c.f.offset;
    // The whole item area outside the field must stay zero, so a value written too wide or to the
    // wrong place fails here.
    for (size_t i = base; i < base + kItemAreaSize; ++i) {
      if (i < base + c.f.offset || i >= base + c.f.offset + c.f.width) {
        ASSERT_EQ(image[i], 0) << c.f.offset;
      }
    }
    CModuleData back;
    // Unpacking into a fresh record shows that the value comes from the image and not from the
    // object that was packed.
    ASSERT_TRUE(back.Unpack(image, false));
    EXPECT_EQ(back.items.Get(c.f), c.value);
  }
}

// Text is cut so that a 16-bit terminator still fits: of 60 characters the gas name keeps 49, and
// the last two bytes of the field stay zero. The low byte comes first, so U+00C4 is stored as C4
// 00. Text that is short enough, like the user id, comes back whole.
TEST(CfgbasicRecord, TextsAndTimesAreUtf16LeAndCut) {
  struct Case {
    Field f;
    std::u16string in;
    std::u16string kept;
  } cases[] = {
      {item::kCustomGas, std::u16string(60, u'g'), std::u16string(49, u'g')},
      {item::kSiteId, u"SITE-12345", u"SITE-123"},
      {item::kUserId, u"\u00C4nna", u"\u00C4nna"},
      {item::kModuleFw, u"1.23.45", u"1.23.4"},
      {item::kSensorSn, std::u16string(25, u'7'), std::u16string(19, u'7')},
  };
  for (const Case& c : cases) {
    CModuleData d;
    d.items.SetText(c.f, c.in);
    EXPECT_EQ(d.items.GetText(c.f), c.kept);
    std::vector<uint8_t> image = d.Pack();
    EXPECT_EQ(image[5 + c.f.offset], uint8_t(c.kept[0]));
    EXPECT_EQ(image[5 + c.f.offset + 1], uint8_t(c.kept[0] >> 8));
    EXPECT_EQ(image[5 + c.f.offset + c.f.width - 1], 0);
    EXPECT_EQ(image[5 + c.f.offset + c.f.width - 2], 0);
  }
  CModuleData d;
  SystemTime t{2024, 2, 0, 29, 13, 45, 0, 0};
  d.items.SetTime(item::kClock, t);
  std::vector<uint8_t> image = d.Pack();
  // A time is a row of 16-bit numbers. The clock field starts at item offset 2; the year is first,
  // the day is fourth at byte 6 and the minute is sixth at byte 10.
  EXPECT_EQ(LittleEndianAt(image, 5 + 2, 2), 2024u);
  EXPECT_EQ(LittleEndianAt(image, 5 + 2 + 6, 2), 29u);
  EXPECT_EQ(LittleEndianAt(image, 5 + 2 + 10, 2), 45u);
}

TEST(CfgbasicRecord, SensorRecordsPackAtTheirOffsets) {
  CModuleData d;
  StruSensor a = MakeSensor(0x11, 100, u"CO");
  a.rec.Set(sensor::kSensorFlagB, 1);
  a.rec.Set(sensor::kSpan, 5000);
  a.rec.Set(sensor::kDose, 0x01020304);
  a.rec.Set(sensor::kDoseUnit, 9);
  a.rec.SetTime(sensor::kLastCalibration, SystemTime{2023, 12, 0, 31, 23, 59, 0, 0});
  d.sensors = {MakeSensor(0x05, 1, u"O2"), a};
  std::vector<uint8_t> image = d.Pack();
  // Two sensors add 442 bytes, making 1751 in all, and the length in front becomes 1747.
  ASSERT_EQ(image.size(), 1309u + 2 * 221);
  EXPECT_EQ(LittleEndianAt(image, 0, 4), 1305u + 2 * 221);
  EXPECT_EQ(image[4], 2);
  // Start of the second record, byte 226. Checking the second rather than the first also catches a
  // wrong record size.
  const size_t b = 5 + 221;
  EXPECT_EQ(image[b + 0], 'C');
  EXPECT_EQ(image[b + 2], 'O');
  EXPECT_EQ(LittleEndianAt(image, b + 100, 4), 100u);
  EXPECT_EQ(LittleEndianAt(image, b + 116, 4), 1u);
  EXPECT_EQ(LittleEndianAt(image, b + 120, 2), 2023u);
  EXPECT_EQ(LittleEndianAt(image, b + 136, 4), 5000u);
  EXPECT_EQ(LittleEndianAt(image, b + 164, 4), 0x01020304u);
  EXPECT_EQ(image[b + 170], 9);
  EXPECT_EQ(image[b + 171], 0x11);

  CModuleData back;
  ASSERT_TRUE(back.Unpack(image, false));
  ASSERT_EQ(back.sensors.size(), 2u);
  EXPECT_EQ(back.sensors[1], a);
  // Divisor 100 gives two decimals, so the raw value 1234 reads 12.34 after loading as well.
  EXPECT_EQ(back.sensors[1].Decimals(), 2);
  EXPECT_EQ(back.sensors[1].NumberFormat(), u"%.2f");
  EXPECT_EQ(back.sensors[1].FormatValue(1234), "12.34");
  // Packing the loaded record again has to give the same bytes, which would reveal a field that is
  // packed but not unpacked.
  EXPECT_EQ(back.Pack(), image);
}

TEST(CfgbasicRecord, UpdateFormatFollowsTheDivisor) {
  // The number of decimals is the number of zeros in the divisor. A divisor of 0 falls back to no
  // decimals.
  const std::pair<int32_t, std::u16string> cases[] = {{1, u"%.0f"}, {10, u"%.1f"}, {100, u"%.2f"}, {1000, u"%.3f"}, {0, u"%.0f"}};
  for (const auto& [divisor, format] : cases) {
    StruSensor s = MakeSensor(1, divisor, u"X");
    EXPECT_EQ(s.NumberFormat(), format) << divisor;
  }
}

TEST(CfgbasicRecord, OlderImageWithoutExtensionKeepsTheExtension) {
  CModuleData saved;
  saved.sensors = {MakeSensor(1, 10, u"H2S")};
  saved.items.Set(item::kAlarmType, 3);
  std::vector<uint8_t> image = saved.Pack();
  // The extension is the last part of the image, so cutting its size off the end leaves sensors
  // and items whole.
  image.resize(image.size() - kExtensionSize);

  CModuleData work;
  // Values set beforehand, one of them far into the area, show that Unpack leaves the extension
  // alone when the image has none instead of clearing it.
  work.extension.Set(ext::kStelSampling, 4);
  work.extension.Set(Field{1000, 1}, 0x55);
  ASSERT_TRUE(work.Unpack(image, false));
  EXPECT_EQ(work.extension.Get(ext::kStelSampling), 4u);
  EXPECT_EQ(work.extension.Get(Field{1000, 1}), 0x55u);
  EXPECT_EQ(work.items.Get(item::kAlarmType), 3u);

  // An image that ends inside the item area loads what it holds.
  image.resize(5 + 221 + 10);
  CModuleData part;
  part.items.Set(item::kTubeType, 2);
  ASSERT_TRUE(part.Unpack(image, false));
  EXPECT_EQ(part.items.Get(item::kAlarmType), 3u);
  EXPECT_EQ(part.items.Get(item::kTubeType), 2u);
}

// Besides the false result, the target must equal its earlier copy. An Unpack that wrote sensors
// or items before finding the damage would fail here, so its checks have to come before its
// changes.
TEST(CfgbasicRecord, DamagedImagesAreRefusedAndChangeNothing) {
  CModuleData two;
  two.sensors = {MakeSensor(1, 1, u"A"), MakeSensor(2, 1, u"B")};
  std::vector<uint8_t> good = two.Pack();

  // The count says two sensors, but the second record stops after 100 of its 221 bytes. Missing
  // items are tolerated, a missing part of a sensor is not.
  std::vector<uint8_t> shortSensors(good.begin(), good.begin() + 5 + 221 + 100);
  std::vector<uint8_t> nine = CModuleData().Pack();
  nine[4] = 9;
  // The buffer is enlarged to the size for nine sensors, so the refusal cannot be put down to too
  // few bytes.
  nine.resize(ImageSize(9), 0);
  const std::vector<uint8_t> cases[] = {{}, {1, 2, 3, 4}, shortSensors, nine};
  for (const auto& image : cases) {
    CModuleData work;
    work.sensors = {MakeSensor(7, 10, u"Kept")};
    work.items.Set(item::kHostId, 9);
    const CModuleData before = work;
    EXPECT_FALSE(work.Unpack(image, false)) << image.size();
    EXPECT_EQ(work, before);
  }
}

TEST(CfgbasicRecord, DisplaySerial) {
  // With the flag set, a serial of exactly ten characters gets S0 in front; nine or eleven
  // characters pass unchanged, and without the flag ten do too.
  const std::tuple<std::u16string, bool, std::u16string> cases[] = {
      {u"1234567890", true, u"S01234567890"},
      {u"123456789", true, u"123456789"},
      {u"12345678901", true, u"12345678901"},
      // Other families show the serial as read: nothing else would give
      // them one.
      {u"1234567890", false, u"1234567890"},
  };
  for (const auto& [serial, pid, shown] : cases) {
    CModuleData d;
    d.displaySerial = u"kept";
    d.items.SetText(item::kSensorSn, serial);
    CModuleData back;
    // Unpack has to overwrite this text in each case, including those where the serial is taken
    // over as it is.
    back.displaySerial = u"kept";
    ASSERT_TRUE(back.Unpack(d.Pack(), pid));
    EXPECT_EQ(back.displaySerial, shown);
  }
}

TEST(CfgbasicRecord, CopyFromLeavesNothingBehind) {
  CModuleData a, b;
  a.sensors = {MakeSensor(1, 1, u"A")};
  a.items.Set(item::kPassword, 1234);
  a.extension.Set(ext::kStelSampling, 1);
  a.displaySerial = u"X1";
  b.CopyFrom(a);
  EXPECT_EQ(b, a);
  CModuleData c;
  // Copying the sensors alone must not bring over items; the password 1234 in the source stays 0
  // here.
  c.CopySensorsFrom(a);
  EXPECT_EQ(c.sensors, a.sensors);
  EXPECT_EQ(c.items.Get(item::kPassword), 0u);
}
