#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cfgpro/conversion.h"
#include "cfgpro/record_time.h"
#include "cfgpro_fixtures.h"
#include "platform/byte_io.h"

using namespace cfgpro;
using cfgpro::test::MakeSensor;

namespace {

// A raw configuration image of n sensors whose basic block is filled with
// 0xB0 + i and extension block with 0xE0; `delta` bytes longer or shorter.
std::vector<uint8_t> RawImage(uint8_t n, long delta = 0, bool longForm = true) {
  velmora::ByteWriter w;
  w.u32le(111 + 276u * n + 2049);
  w.u8(n);
  for (uint8_t i = 0; i < n; ++i) {
    StruSensor s = MakeSensor(0x10 + i, 1, i);
    s.head.SetWide(sensor::Name, "Sensor " + std::to_string(i));
    s.head.SetWide(sensor::Serial, "SN" + std::to_string(i));
    w.bytes(s.head.bytes());
  }
  for (int i = 0; i < 111; ++i) w.u8(static_cast<uint8_t>(0xB0 + i));
  if (longForm)
    for (int i = 0; i < 2048; ++i) w.u8(0xE0);
  auto bytes = w.take();
  if (delta > 0) bytes.insert(bytes.end(), static_cast<size_t>(delta), 0x77);
  if (delta < 0) bytes.resize(bytes.size() - static_cast<size_t>(-delta));
  return bytes;
}

}  // namespace

TEST(RawImage, LengthDecidesTheForm) {
  struct Case {
    const char* what;
    uint8_t n;
    long delta;
    bool longForm;
    bool accepted;
    bool extensionRead;
  } cases[] = {
      {"long form without sensors", 0, 0, true, true, true},
      {"long form with two sensors", 2, 0, true, true, true},
      {"one byte longer reads as the short form", 1, 1, true, true, false},
      {"one byte shorter reads as the short form", 1, -1, true, true, false},
      {"short form", 2, 0, false, true, false},
      {"shorter than its sensors", 3, -(111 + 2048 + 10), true, false, false},
  };
  for (const auto& c : cases) {
    CModuleData d;
    d.area.Set(Field{112, 1}, 0x42);
    d.Sensors.push_back(MakeSensor(1, 1, 9));
    const bool ok = d.ReadRawImage(RawImage(c.n, c.delta, c.longForm));
    EXPECT_EQ(ok, c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(d.Sensors.size(), 1u) << c.what << ": a refused image leaves the record";
      continue;
    }
    EXPECT_EQ(d.Sensors.size(), c.n) << c.what;
    EXPECT_EQ(d.Get(Field{0, 1}), 0xB0u) << c.what;
    EXPECT_EQ(d.Get(Field{112, 1}), c.extensionRead ? 0xE0u : 0x42u) << c.what;
  }
}

TEST(RawImage, MoreThanSixteenSensorsAreRefused) {
  CModuleData d;
  EXPECT_FALSE(d.ReadRawImage(RawImage(17)));
  EXPECT_TRUE(d.ReadRawImage(RawImage(16)));
  EXPECT_EQ(d.Sensors.size(), 16u);
}

TEST(RawImage, BuildsWhatItReads) {
  CModuleData a;
  ASSERT_TRUE(a.ReadRawImage(RawImage(2)));
  const auto image = a.BuildRawImage();
  EXPECT_EQ(image.size(), 2164u + 276u * 2);
  EXPECT_EQ(image, RawImage(2));
  a.UpdateNarrowSensorTexts();
  EXPECT_EQ(a.Sensors[1].NameA, "Sensor 1");
  EXPECT_EQ(a.Sensors[1].SerialA, "SN1");
}

TEST(RawImage, NarrowTextsOfMessageSensorsStay) {
  CModuleData d;
  StruSensor s = MakeSensor(1, 2, 0);
  s.NameA = "CO";
  s.SerialA = "X1";
  d.Sensors.push_back(s);
  const ItemArea before = d.area;
  d.UpdateNarrowSensorTexts();
  EXPECT_EQ(d.Sensors[0].NameA, "CO");
  EXPECT_EQ(d.Sensors[0].SerialA, "X1");
  EXPECT_TRUE(d.area == before);
}

TEST(RawImage, LegacyExtensionFieldsMoveUp) {
  CModuleData d;
  for (uint32_t i = 0; i < kItemAreaSize; ++i) d.area.Set(Field{i, 1}, i * 7);
  const ItemArea before = d.area;
  d.MoveLegacyExtensionFields();
  for (uint32_t i = 0; i < 1241; ++i) ASSERT_EQ(d.Get(Field{919 + i, 1}), before.Get(Field{519 + i, 1})) << i;
  for (uint32_t i = 519; i < 919; ++i) ASSERT_EQ(d.Get(Field{i, 1}), before.Get(Field{i, 1})) << i;
}

TEST(WirelessImage, NeedsItsFullLength) {
  CModuleData d;
  std::vector<uint8_t> image(2051, 0x11);
  EXPECT_FALSE(d.ReadWirelessImage(image));
  EXPECT_EQ(d.Get(area::WirelessValid), 0u);
  image.push_back(0x11);
  ASSERT_TRUE(d.ReadWirelessImage(image));
  EXPECT_EQ(d.Get(area::WirelessValid), 1u);
  EXPECT_EQ(d.Get(area::RoamingStatus), 0x11u);
  EXPECT_EQ(d.BuildWirelessImage().size(), 2052u);
}

TEST(SensorRecord, RecomputeDerivesTheScale) {
  struct Case {
    int32_t dp;
    uint32_t df;
    uint8_t resInt;
    float scale;
    uint32_t scaledDf;
    const char* format;
  } cases[] = {
      {2, 1, 0, 100.0f, 100, "%.2f"},
      {0, 10, 0, 1.0f, 10, "%.0f"},
      {3, 1000, 0, 1000.0f, 1000000, "%.3f"},
      // Outside the value set: taken at its nearest value, never undefined.
      {-7, 1, 0, 1.0f, 1, "%.0f"},
      {40, 0xFFFFFFFF, 0, 1000.0f, 0xFFFFFFFF, "%.3f"},
  };
  for (const auto& c : cases) {
    StruSensor s;
    s.Set(sensor::DecimalPoint, static_cast<uint32_t>(c.dp));
    s.Set(sensor::Df, c.df);
    s.Set(sensor::ResInt, c.resInt);
    s.Recompute();
    EXPECT_EQ(s.Scale(), c.scale) << c.dp;
    EXPECT_EQ(s.Get(sensor::ScaledDf), c.scaledDf) << c.dp;
    EXPECT_EQ(s.DisplayFormat(), c.format) << c.dp;
  }
  StruSensor s;
  s.Set(sensor::DecimalPoint, 2);
  s.Set(sensor::Df, 1);
  s.Recompute();
  EXPECT_EQ(s.Get(sensor::ResInt), 1u);
  EXPECT_EQ(static_cast<int8_t>(s.Get(sensor::ResExp)), -2);
  EXPECT_NEAR(s.Resolution(), 0.01f, 1e-7);
}

// The derived format ends where the gas choice begins: a project's sensor,
// recomputed after its fields were set, keeps its chosen gases.
TEST(SensorRecord, RecomputeKeepsTheGasChoice) {
  StruSensor s;
  s.Set(sensor::DecimalPoint, 3);
  s.Set(sensor::CalGasIndex, 0x0102);
  s.Set(sensor::MeasGasIndex, 0x0304);
  s.Set(sensor::CalIgtType, 4);
  s.Recompute();
  EXPECT_EQ(s.DisplayFormat(), "%.3f");
  EXPECT_EQ(s.Get(sensor::CalGasIndex), 0x0102u);
  EXPECT_EQ(s.Get(sensor::MeasGasIndex), 0x0304u);
  EXPECT_EQ(s.Get(sensor::CalIgtType), 4u);
}

TEST(SensorRecord, ScaleToRawSaturates) {
  StruSensor s = MakeSensor(1, 1, 0, 2, 1, 1);
  EXPECT_EQ(s.ScaleToRaw(2.5), 25u);
  EXPECT_EQ(s.ScaleToRaw(-3.0), 0u);
  EXPECT_EQ(s.ScaleToRaw(1e12), 0xFFFFFFFFu);
  EXPECT_EQ(s.ScaleToRaw(std::nan("")), 0u);
  EXPECT_EQ(ConvertGammaToRaw(nullptr, 2.5, 0), 3u);
}

TEST(SensorRecord, SameSensorIgnoresIdLowOnlyOn3Vovi) {
  StruSensor a = MakeSensor(0x88, 1, 0), b = MakeSensor(0x88, 2, 0);
  EXPECT_TRUE(a.IsSameSensor(b, false, true));
  EXPECT_FALSE(a.IsSameSensor(b, false, false));
  StruSensor c = a;
  c.SerialA = "other";
  EXPECT_FALSE(a.IsSameSensor(c, true, false));
  EXPECT_TRUE(a.IsSameSensor(c, false, false));
}

TEST(RecordTime, LocalTimeFollowsTheZone) {
  cfgpro::test::ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    int64_t seconds;
    uint16_t y, mo, d, h, mi, s;
  } cases[] = {
      {1709816709, 2024, 3, 7, 14, 5, 9},   // winter: UTC+1
      {1719835200, 2024, 7, 1, 14, 0, 0},   // summer: UTC+2
  };
  for (const auto& c : cases) {
    SystemTime t;
    UnixToLocalSystemTime(c.seconds, &t);
    EXPECT_EQ(t.wYear, c.y);
    EXPECT_EQ(t.wMonth, c.mo);
    EXPECT_EQ(t.wDay, c.d);
    EXPECT_EQ(t.wHour, c.h);
    EXPECT_EQ(t.wMinute, c.mi);
    EXPECT_EQ(t.wSecond, c.s);
    EXPECT_EQ(SystemTimeToSeconds(t), c.seconds);
  }
  SystemTime zero;
  UnixToLocalSystemTime(0, &zero);
  EXPECT_EQ(zero.wYear, 0);
  UnixToLocalSystemTime(INT64_MAX, &zero);
  EXPECT_EQ(zero.wYear, 0);
  EXPECT_EQ(SystemTimeToSeconds(SystemTime{}), 0);
  SystemTime old{1899, 12, 0, 31, 0, 0, 0, 0};
  EXPECT_EQ(SystemTimeToSeconds(old), 0);
  const uint8_t bin[6] = {24, 3, 7, 14, 5, 9};
  EXPECT_EQ(BinTimeToSeconds(bin), 1709816709);
}

namespace {

InstrumentConfigInfo SensorMessage(const char* limitName, float value, uint32_t dp = 0) {
  InstrumentConfigInfo m;
  auto* s = m.add_sensor_config_info();
  auto* common = s->mutable_basic_info()->mutable_common_info();
  common->set_sensor_id(0x0102);
  common->set_sensor_name("CO");
  common->set_unit_id(0);
  common->set_unit_name("ppm");
  common->set_decimal_point(static_cast<int32_t>(dp));
  s->set_df(1);
  s->set_data_len(2);
  auto* limit = s->mutable_basic_info()->mutable_limit_info()->add_limit_value();
  limit->set_name(limitName);
  limit->set_limit_value(value);
  s->mutable_basic_info()->mutable_limit_info()->set_limit_mask(3);
  return m;
}

}  // namespace

TEST(Unpack, LimitsGoToTheirSlots) {
  struct Case {
    const char* name;
    float value;
    uint32_t dp;
    uint32_t slot;  // 10: LowLowLimit, 11: none
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cf2", 1.5f, 0, 7, {0x3F, 0xC0, 0x00, 0x00}},
      {"cf", 1.5f, 2, 7, {0x02, 0x00, 0x00, 0x00}},
      {"low", 12.5f, 1, 1, {125, 0, 0, 0}},
      {"range", 3.0f, 0, 9, {3, 0, 0, 0}},
      {"lowlow", 1.25f, 2, 10, {125, 0, 0, 0}},
      {"Low", 7.0f, 0, 11, {}},
      {"low", -5.0f, 0, 1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    CModuleData d;
    ASSERT_TRUE(UnpackConfiguration(d, SensorMessage(c.name, c.value, c.dp), ConversionEnv{})) << c.name;
    ASSERT_EQ(d.Sensors.size(), 1u);
    const StruSensor& s = d.Sensors[0];
    if (c.slot == 11) {
      for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(s.Get(sensor::Limit(k)), 0u) << c.name;
      EXPECT_EQ(s.LowLowLimit, 0u);
      continue;
    }
    std::vector<uint8_t> got;
    if (c.slot == 10) {
      for (int i = 0; i < 4; ++i) got.push_back(static_cast<uint8_t>(s.LowLowLimit >> (8 * i)));
    } else {
      auto raw = s.head.Raw(sensor::Limit(c.slot));
      got.assign(raw.begin(), raw.end());
    }
    EXPECT_EQ(got, c.bytes) << c.name;
  }
}

TEST(Unpack, TemperatureAndAbsentParts) {
  struct Case {
    float temperature;
    uint32_t stored;
  } cases[] = {{25.0f, 125}, {-40.0f, 60}, {1e30f, 0xFF}, {-1e30f, 0}};
  for (const auto& c : cases) {
    InstrumentConfigInfo m;
    m.set_temperature(c.temperature);
    CModuleData d;
    d.Set(area::PolicyCal, 0xF5);
    ASSERT_TRUE(UnpackConfiguration(d, m, ConversionEnv{}));
    EXPECT_EQ(d.Get(area::Temperature), c.stored) << c.temperature;
    EXPECT_EQ(d.Get(area::PolicyCal), 0xF5u) << "no policy_check_option leaves the bits";
    EXPECT_EQ(d.area.GetTime(area::ClockInfo.offset).wYear, 0);
  }
}

TEST(Unpack, RefusesMoreSensorsThanAnInstrumentHolds) {
  InstrumentConfigInfo m;
  for (int i = 0; i < 17; ++i) m.add_sensor_config_info();
  CModuleData d;
  d.Set(area::AlarmType, 9);
  EXPECT_FALSE(UnpackConfiguration(d, m, ConversionEnv{}));
  EXPECT_TRUE(d.Sensors.empty());
  EXPECT_EQ(d.Get(area::AlarmType), 9u);
}

TEST(Pack, RebuildsSensorsListsAndExtendedInfo) {
  CModuleData d;
  d.Set(Field{area::kExtendedOffset, 1}, 0x5A);
  d.Gas.gasTable1[0] = 0x33;
  ConversionEnv env;
  env.now = 1700000000;
  PackConfiguration(d, env);
  EXPECT_EQ(d.info.sensor_config_info_size(), 0);
  EXPECT_FALSE(d.info.has_supported_sensor_list());
  ASSERT_EQ(d.info.extended_info().size(), 33152u);
  EXPECT_EQ(d.info.gmt_config_time(), 1700000000);

  d.Sensors.push_back(MakeSensor(1, 2, 0));
  d.SupportedSensors[0x010102] = SensorSlot{1, 1, 2, "CO", ""};
  d.InstalledSensors[0] = SensorSlot{0, 0, 0, "", ""};
  d.InstalledSensors[1] = SensorSlot{1, 1, 2, "CO", "S1"};
  PackConfiguration(d, env);
  ASSERT_EQ(d.info.sensor_config_info_size(), 1);
  EXPECT_EQ(d.info.sensor_config_info(0).basic_info().common_info().sensor_id(), 0x0102);
  ASSERT_EQ(d.info.supported_sensor_list().installed_list_size(), 1) << "id 0 and sub id 0 are not packed";

  CModuleData back;
  const InstrumentConfigInfo copy = d.info;
  ASSERT_TRUE(UnpackConfiguration(back, copy, ConversionEnv{}));
  EXPECT_EQ(back.Get(Field{area::kExtendedOffset, 1}), 0x5Au);
  EXPECT_EQ(back.Gas.gasTable1[0], 0x33);
}

// A load unpacks the message it has just parsed into the record's own
// `info`: reading it in place gives what reading a copy gives.
TEST(Unpack, FromTheRecordsOwnMessageAsFromACopy) {
  CModuleData d;
  for (int i = 0; i < 3; ++i) d.Sensors.push_back(MakeSensor(0x20 + i, 1, i));
  d.SupportedSensors[0x010102] = SensorSlot{1, 1, 2, "CO", ""};
  d.InstalledSensors[1] = SensorSlot{1, 1, 2, "CO", "S1"};
  d.Set(area::AlarmType, 2);
  d.Set(area::RadioDeviceType, 2);
  d.Gas.bottles.assign(4, GasBottle());
  d.Gas.ResetToBuiltInTable();
  ConversionEnv env;
  env.now = 1700000000;
  PackConfiguration(d, env);

  CModuleData fromCopy, inPlace;
  const InstrumentConfigInfo copy = d.info;
  inPlace.info = d.info;
  ASSERT_TRUE(UnpackConfiguration(fromCopy, copy, env));
  ASSERT_TRUE(UnpackConfiguration(inPlace, inPlace.info, env));
  EXPECT_EQ(inPlace.info.SerializeAsString(), d.info.SerializeAsString()) << "the message is left as it was";
  EXPECT_TRUE(std::ranges::equal(inPlace.area.bytes(), fromCopy.area.bytes()));
  ASSERT_EQ(inPlace.Sensors.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(std::ranges::equal(inPlace.Sensors[i].head.bytes(), fromCopy.Sensors[i].head.bytes())) << i;
  EXPECT_EQ(inPlace.Gas.SaveGas2Blob(), fromCopy.Gas.SaveGas2Blob());
  EXPECT_EQ(inPlace.SupportedSensors.size(), 1u);
  EXPECT_EQ(inPlace.InstalledSensors.size(), 1u);
}

TEST(Pack, WirelessFieldsRideWithTheWirelessSetting) {
  CModuleData d;
  d.Set(area::RadioDeviceType, 2);
  d.Set(area::RadioTxPower, 128);
  ConversionEnv env;
  env.showAllPages = [](CModuleData& data) {
    auto* w = data.info.mutable_wireless_setting();
    w->set_radio_region_id(1);
    w->set_radio_power_status(1);
    w->set_radio_panid(7);
    w->set_radio_channel(3);
    w->set_radio_interval(30);
    w->set_radio_offnet_alarm(0);
    w->set_radio_type(2);
  };
  PackConfiguration(d, env);
  EXPECT_EQ(d.info.wireless_setting().radio_device_type(), 2);
  EXPECT_EQ(d.info.wireless_setting().radio_txpower(), 128);
  CModuleData back;
  const InstrumentConfigInfo copy = d.info;
  ASSERT_TRUE(UnpackConfiguration(back, copy, ConversionEnv{}));
  EXPECT_EQ(back.Get(area::RadioDeviceType), 2u);
  EXPECT_EQ(back.Get(area::RadioTxPower), 128u);
  EXPECT_EQ(back.Get(area::WirelessRadioType), 2u) << "the radio's type comes back with its settings";
}

// The message carries the Wi-Fi key but not its length: a typed key's
// length is its text's, as a page write stores it; a hex key's is found
// when the page shows it.
TEST(Unpack, WifiKeyLengthFollowsTheKey) {
  struct Case {
    uint32_t mode;
    std::string key;
    uint32_t length;
  } cases[] = {{2, "secretkey1", 10}, {0, "", 0}, {3, std::string(64, 'k'), 64}, {1, "\x01\x02\x03\x04\x05", 0}};
  for (const auto& c : cases) {
    InstrumentConfigInfo m;
    auto* w = m.mutable_wifi_cfg();
    w->set_security_mode(static_cast<int32_t>(c.mode));
    w->set_security_key(c.key);
    CModuleData d;
    ASSERT_TRUE(UnpackConfiguration(d, m, ConversionEnv{}));
    EXPECT_EQ(d.network.Get(net::Byte22), c.length) << c.mode << " " << c.key;
  }
}

// A lone model byte moves to byte 2 of the product id; otherwise the id
// loses its variant bits.
TEST(Pack, ProductIdOfTheInstrumentId) {
  struct Case {
    uint32_t id, productId;
  } cases[] = {
      {0x00030000, 0x00030000}, {0x05000000, 0x00050000}, {0x05030000, 0x05030000},
      {0x0503F0F1, 0x05037001}, {0x0000ABCD, 0x00002B0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    InputModuleData record{};
    record.id = c.id;
    ConversionEnv env;
    env.record = &record;
    CModuleData d;
    PackConfiguration(d, env);
    EXPECT_EQ(d.info.common_info().product_id(), c.productId);
  }
}

// Without any page that shows them, the gas library's repeated parts still
// go into the message and come back whole.
TEST(Pack, GasPartsNoPageShowsSurviveARoundTrip) {
  CModuleData d;
  d.Gas.bottles.assign(2, GasBottle());
  d.Gas.bottleDates.assign(2, SystemTime{2030, 6, 0, 30, 0, 0, 0, 0});
  for (size_t i = 0; i < 2; ++i) {
    GasBottle& b = d.Gas.bottles[i];
    b.Set(bottle::GasCount, 2);
    b.Set(bottle::Group, static_cast<uint32_t>(i + 1));
    const std::string lot = "LOT" + std::to_string(i);
    b.SetRaw(bottle::LotNumber, std::span(reinterpret_cast<const uint8_t*>(lot.data()), lot.size()));
    b.Set(Field{bottle::GasOffset(1) + 10, 1}, 'N');
    b.Set(Field{bottle::MatchOffset(1, 3) + 8, 4}, 500);
  }
  d.Gas.customGas1[5].data()[0] = 'C';
  d.Gas.my_gas_list[8] = 2;
  d.Gas.my_gas_list[12] = 3;
  d.Gas.last_gas_list[0] = 7;
  d.Gas.calRefs.assign(1, CalRefInfo());
  d.Gas.calRefs[0].Set(calref::Index, 4);
  d.Gas.calRefs[0].Set(calref::CalRefIndex, 2);
  d.Gas.calRefs[0].data()[calref::kBlocksA + calref::kBlockASize + 3] = 0x77;
  PackConfiguration(d, ConversionEnv{});
  ASSERT_EQ(d.info.gas_info().gas_bottle_size(), 2);
  CModuleData back;
  const InstrumentConfigInfo copy = d.info;
  ASSERT_TRUE(UnpackConfiguration(back, copy, ConversionEnv{}));
  ASSERT_EQ(back.Gas.bottles.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::equal(back.Gas.bottles[i].data(), back.Gas.bottles[i].data() + bottle::LotNumber.offset + 16,
                           d.Gas.bottles[i].data()));
    EXPECT_EQ(back.Gas.bottles[i].Get(Field{bottle::MatchOffset(1, 3) + 8, 4}), 500u);
    EXPECT_EQ(back.Gas.bottles[i].Get(Field{bottle::GasOffset(1) + 10, 1}), uint32_t{'N'});
    EXPECT_EQ(back.Gas.bottleDates[i].wYear, 2030);
  }
  EXPECT_EQ(back.Gas.customGas1[5].data()[0], 'C');
  EXPECT_EQ(back.Gas.my_gas_list, d.Gas.my_gas_list);
  EXPECT_EQ(back.Gas.last_gas_list, d.Gas.last_gas_list);
  ASSERT_EQ(back.Gas.calRefs.size(), 1u);
  EXPECT_EQ(back.Gas.calRefs[0].Get(calref::CalRefIndex), 2u);
  EXPECT_EQ(back.Gas.calRefs[0].data()[calref::kBlocksA + calref::kBlockASize + 3], 0x77);
}

TEST(Record, SensorConfigFollowsTheSensorCount) {
  CModuleData d;
  d.Sensors.push_back(MakeSensor(1, 1, 0));
  d.Sensors.push_back(MakeSensor(1, 2, 1));
  d.info.add_sensor_config_info()->set_df(9);
  SensorConfigInfo* s = d.GetSensorConfig(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(d.info.sensor_config_info_size(), 2);
  EXPECT_FALSE(d.info.sensor_config_info(0).has_df());
  EXPECT_EQ(d.GetSensorConfig(2), nullptr);
  EXPECT_EQ(d.CurrentSensor, -1);
  int year = 0, month = 0;
  EXPECT_TRUE(DecodeSerialDate(d, 'K', 'B', 2026, &year, &month));
  EXPECT_EQ(year, 29);
  EXPECT_EQ(month, 11);
  EXPECT_FALSE(DecodeSerialDate(d, 'I', '1', 2026, &year, &month));
}

TEST(Record, CopyAllTakesTheBlocksExtrasOnlyTheirs) {
  CModuleData src, dst;
  src.Sensors.push_back(MakeSensor(1, 1, 0));
  src.Set(area::AlarmType, 3);
  src.Set(Field{area::kExtensionOffset + 500, 1}, 4);
  src.Set(area::RoamingStatus, 1);
  src.Gas.gasTable1[5] = 9;
  dst.CopySensorsGasAndExtras(src);
  EXPECT_EQ(dst.Sensors.size(), 1u);
  EXPECT_EQ(dst.Get(area::RoamingStatus), 1u);
  EXPECT_EQ(dst.Get(area::AlarmType), 0u);
  EXPECT_EQ(dst.Gas.gasTable1[5], 0);
  dst.CopyAllFrom(src);
  EXPECT_EQ(dst.Get(area::AlarmType), 3u);
  EXPECT_EQ(dst.Get(Field{area::kExtensionOffset + 500, 1}), 4u);
  EXPECT_EQ(dst.Gas.gasTable1[5], 9);
}
