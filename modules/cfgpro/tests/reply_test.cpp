// Table 4: every reply code against its length rule, the golden vectors of
// the reply formats, and the round trip through the write payloads.
#include <gtest/gtest.h>

#include <set>

#include "cfgpro/context.h"
#include "cfgpro/network_key.h"
#include "cfgpro/reply_table.h"
#include "cfgpro_fixtures.h"
#include "reply_vectors.h"
#include "schemas/qelinstrument.pb.h"

using namespace cfgpro;
using test::Hex;
using test::MakeSensor;

using namespace cfgpro::test;

namespace {

struct Fixture {
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
  CModuleData& d = ctx.work;

  Fixture() {
    for (uint8_t i = 0; i < 3; ++i) {
      d.Sensors.push_back(MakeSensor(1, static_cast<uint8_t>(2 + i), i));
      d.Sensors.back().Set(sensor::LimitMask, 0x03);
    }
  }

  int Parse(uint32_t word, const std::vector<uint8_t>& bytes, int index = 0) {
    // A copy of exactly the payload's size, so a read past it is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), buf.get());
    return ParseItemReply(ctx, word, buf.get(), static_cast<int>(bytes.size()), &d, index);
  }
};

// Everything a reply handler may write, as one comparable text.
std::string Snapshot(const CModuleData& d) {
  std::string s(d.area.bytes().begin(), d.area.bytes().end());
  s.append(d.network.bytes().begin(), d.network.bytes().end());
  s += static_cast<char>(d.GlanceEnable);
  for (const StruSensor& x : d.Sensors) {
    s.append(x.head.bytes().begin(), x.head.bytes().end());
    s += x.SerialA + '|' + std::to_string(x.LowLowLimit) + '|' + std::to_string(x.HighHighLimit);
    s += x.CrossCal ? x.CrossCal->SerializeAsString() : "-";
  }
  return s;
}

// The keys of the three parts of the table, as the reply formats list them.
const std::set<uint16_t> kInstrumentKeys = {
    0x2125, 0x213C, 0x213D, 0x213F, 0x2140, 0x2141, 0x2142, 0x2143, 0x2144, 0x2146, 0x2147, 0x2148, 0x2149, 0x2150,
    0x2152, 0x2154, 0x2155, 0x2156, 0x2157, 0x2158, 0x215A, 0x215C, 0x215D, 0x215E, 0x215F, 0x2162, 0x2163, 0x2164,
    0x2168, 0x216E, 0x2171, 0x2174, 0x2175, 0x2176, 0x2177, 0x2179, 0x217C, 0x217D, 0x2191, 0x2195, 0x2197, 0x2198,
    0x2199, 0x219D, 0x21A2, 0x21A3, 0x4177, 0x4178, 0x4179, 0x417C, 0x417D, 0x4180, 0x4181, 0x4182, 0x4187, 0x4190,
    0x4192, 0x4191, 0x4193, 0x4194, 0x4195, 0x4197, 0x5110, 0x511A, 0x511C, 0x613A, 0x613C, 0x6154, 0x6156, 0x615A,
    0x615C, 0x6166, 0x616C, 0x616E, 0x6178, 0x617A, 0x61D1, 0x61D2, 0x61D3, 0x7310};
const std::set<uint16_t> kSensorKeys = {0x2130, 0x2133, 0x2134, 0x2135, 0x2136, 0x213E, 0x2139, 0x2137,
                                        0x2138, 0x216A, 0x2723, 0x2724, 0x2726, 0x4143, 0x4146, 0x414A,
                                        0x4154, 0x4155, 0x4157, 0x415A, 0x415B, 0x415C, 0x417F};
const std::set<uint16_t> kNetworkKeys = {0x2192, 0x21A8, 0x2800, 0x2806, 0x2808, 0x280A, 0x280C, 0x280E,
                                         0x2817, 0x2818, 0x4189, 0x4198, 0x7561, 0x7563, 0x7565};

}  // namespace

TEST(ReplyTable, KeysAreThoseOfTheReplyFormats) {
  EXPECT_EQ(kInstrumentKeys.size(), 80u);
  EXPECT_EQ(kSensorKeys.size(), 23u);
  EXPECT_EQ(kNetworkKeys.size(), 15u);
  ItemTable<ReplyItemHandler> parts[3];
  AddInstrumentReplies(parts[0]);
  AddSensorReplies(parts[1]);
  AddNetworkReplies(parts[2]);
  const std::set<uint16_t>* keys[] = {&kInstrumentKeys, &kSensorKeys, &kNetworkKeys};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i].size(), keys[i]->size());
    for (uint16_t k : *keys[i]) EXPECT_TRUE(parts[i].Has(k)) << std::hex << k;
  }
  EXPECT_EQ(ModuleItemTables().reply.size(), 118u);
  // Every code of the vector table is a key, and every key has a vector.
  std::set<uint16_t> covered;
  for (const Vector& v : ReplyVectors()) covered.insert(static_cast<uint16_t>(v.word));
  for (const auto* k : keys)
    for (uint16_t code : *k) EXPECT_TRUE(covered.count(code)) << "no vector for " << std::hex << code;
}

TEST(ReplyTable, EveryCodeOnBothSidesOfItsLengthRule) {
  for (const Vector& v : ReplyVectors()) {
    SCOPED_TRACE(testing::Message() << std::hex << "word " << v.word);
    auto accepted = [&](const std::vector<uint8_t>& bytes) {
      Fixture f;
      return f.Parse(v.word, bytes, v.index) != 0;
    };
    // Refused: the record and the flag as they were.
    auto refusedCleanly = [&](const std::vector<uint8_t>& bytes) {
      Fixture f;
      const std::string before = Snapshot(f.d);
      const bool r = f.Parse(v.word, bytes, v.index) == 0;
      EXPECT_TRUE(Snapshot(f.d) == before) << "refused payload stored";
      const uint16_t code = static_cast<uint16_t>(v.word);
      if (code != 0x2150 && code != 0x21A8) EXPECT_FALSE(f.ctx.item2150Flag);
      return r;
    };
    if (v.rule != Rule::Custom) EXPECT_TRUE(accepted(v.ok));
    const std::vector<uint8_t> shorter(v.ok.begin(), v.ok.end() - (v.ok.empty() ? 0 : 1));
    switch (v.rule) {
      case Rule::Exact:
        EXPECT_TRUE(refusedCleanly(shorter));
        EXPECT_TRUE(refusedCleanly(Plus(v.ok)));
        break;
      case Rule::AtLeast:
        EXPECT_TRUE(refusedCleanly(shorter));
        EXPECT_TRUE(accepted(Plus(v.ok)));
        break;
      case Rule::Short: {
        Fixture f;
        const std::string before = Snapshot(f.d);
        EXPECT_EQ(f.Parse(v.word, shorter, v.index), 1);
        EXPECT_TRUE(Snapshot(f.d) == before);
        // A sensor position past the list is refused whatever the length.
        Fixture g;
        EXPECT_EQ(g.Parse(v.word, v.ok, 3), 0);
        break;
      }
      case Rule::Any:
        EXPECT_TRUE(accepted({}));
        break;
      case Rule::Custom:
        break;
    }
    for (const auto& b : v.bad) EXPECT_TRUE(refusedCleanly(b));
  }
}

TEST(ReplyTable, DispatcherAndTheChangedFlag) {
  Fixture f;
  EXPECT_EQ(f.Parse(0x2F00, Hex("01")), 0);
  EXPECT_FALSE(f.ctx.item2150Flag);
  // The alarm reply always marks the record changed, even with equal values.
  f.d.Set(area::AlarmType, 1);
  f.d.Set(area::AlarmSetting, 2);
  EXPECT_EQ(f.Parse(0x2150, Hex("01 02")), 1);
  EXPECT_TRUE(f.ctx.item2150Flag);
  // The server reply always clears it, even when its values were new.
  EXPECT_EQ(f.Parse(0x21A8, Repeat(0x31, 41)), 1);
  EXPECT_FALSE(f.ctx.item2150Flag);
  EXPECT_EQ(f.d.Get(area::ServerPort), 0x3131u);
  // An equal value leaves the flag alone; a new one raises it.
  f.d.Set(area::TempUnit, 1);
  EXPECT_EQ(f.Parse(0x2149, Hex("01")), 1);
  EXPECT_FALSE(f.ctx.item2150Flag);
  EXPECT_EQ(f.Parse(0x2149, Hex("02")), 1);
  EXPECT_TRUE(f.ctx.item2150Flag);
  // Maps kept without comparing.
  f.ctx.item2150Flag = false;
  EXPECT_EQ(f.Parse(0x215F, Hex("00 03 1F")), 1);
  EXPECT_EQ(f.d.Get(area::LanguageList), 0x80000009u);
  EXPECT_FALSE(f.ctx.item2150Flag);
  EXPECT_EQ(f.Parse(0x215F, Hex("00 20")), 0);
  EXPECT_EQ(f.d.Get(area::LanguageList), 0x80000009u);
}

TEST(ReplyTable, InstrumentGoldenVectors) {
  Fixture f;
  auto& d = f.d;
  ASSERT_EQ(f.Parse(Rev(2, 0x2158), Hex("01 32 00 00 00 C8 00 00 00")), 1);
  EXPECT_EQ(d.Get(area::PumpSpeed), 1u);
  EXPECT_EQ(d.Get(area::DutyCycleWord), 25u);
  EXPECT_EQ(d.Get(area::PumpRateBase), 200u);
  ASSERT_EQ(f.Parse(Rev(2, 0x2158), Hex("01 32 00 00 00 00 00 00 00")), 1);
  EXPECT_EQ(d.Get(area::DutyCycleWord), 0u);

  ASSERT_EQ(f.Parse(0x2174, Hex("01 02 03 04")), 1);
  EXPECT_EQ(d.Get(area::UnitFeature), 0x04030201u);

  f.ctx.item2150Flag = false;
  d.Set(area::Item61D1, 0);
  ASSERT_EQ(f.Parse(0x61D1, Hex("34 12 78 56")), 1);
  EXPECT_EQ(d.Get(area::Item61D1Word0), 0x1234u);
  EXPECT_EQ(d.Get(area::Item61D1Word1), 0x5678u);
  EXPECT_EQ(d.Get(area::Item61D1), 0u);

  EXPECT_EQ(f.Parse(0x4195, Hex("03 00 01 00 02 00")), 0);
  ASSERT_EQ(f.Parse(0x4195, Hex("03 00 01 00 02 00 03")), 1);
  EXPECT_EQ(d.Get(area::SensorOrderCount), 3u);
  EXPECT_EQ(d.Get(Field{area::SensorOrder.offset + 4, 2}), 3u);
  // More than the record holds: the first 20 are kept and counted.
  std::vector<uint8_t> many{25};
  for (uint8_t i = 1; i <= 25; ++i) many.insert(many.end(), {0, i});
  ASSERT_EQ(f.Parse(0x4195, many), 1);
  EXPECT_EQ(d.Get(area::SensorOrderCount), 20u);
  EXPECT_EQ(d.Get(Field{area::SensorOrder.offset + 38, 2}), 20u);

  ASSERT_EQ(f.Parse(0x2146, Hex("53 49 54 45 00 00 00 00 2C 55 53 45 52 4E 41 4D 45")), 1);
  EXPECT_EQ(d.area.GetWide(area::SiteId), "SITE");
  EXPECT_EQ(d.area.GetWide(area::UserId), "USERNAME");

  ASSERT_EQ(f.Parse(0x7310, Hex("00 56 31 2E 32 33 41 42 43")), 1);
  EXPECT_EQ(d.area.GetWide(area::ModuleFw), "V1.23A");

  ASSERT_EQ(f.Parse(0x2152, Hex("1A 03 04 05 06 07")), 1);
  const SystemTime t = d.area.GetTime(area::ClockInfo.offset);
  EXPECT_EQ(t.wYear, 2026);
  EXPECT_EQ(t.wSecond, 7);
  EXPECT_EQ(t.wMilliseconds, 0);

  // Short system option: refused, never read past the end.
  EXPECT_EQ(f.Parse(0x2125, Hex("01 02 03")), 0);
  ASSERT_EQ(f.Parse(0x2125, Hex("01 02 03 04")), 1);
  EXPECT_EQ(d.Get(area::SystemOptionBits), 0x01020304u);

  // Revision 3 worker-down: nine bytes in payload order.
  ASSERT_EQ(f.Parse(Rev(3, 0x4180), Hex("01 00 1E 02 03 04 05 06 07")), 1);
  EXPECT_EQ(d.Get(area::WorkerDownExtra2), 0x1Eu);
  EXPECT_EQ(d.Get(area::WorkerDownWarningTimer), 7u);
  ASSERT_EQ(f.Parse(0x4180, Hex("01 02 03 04")), 1);
  EXPECT_EQ(d.Get(area::WorkerDownExtra), 0u);
  EXPECT_EQ(d.Get(area::WorkerDownExtra2), 0u);
}

TEST(ReplyTable, TextsStayInsideTheirFields) {
  Fixture f;
  auto& d = f.d;
  // 0x2198 keeps twelve bytes however long the text; nothing past them.
  d.Set(Field{area::Item2198List.offset + 12, 1}, 0x77);
  ASSERT_EQ(f.Parse(0x2198, Repeat(0x41, 20)), 1);
  EXPECT_EQ(d.area.GetNarrow(Field{area::Item2198List.offset, 13}).substr(0, 12), std::string(12, 'A'));
  EXPECT_EQ(d.Get(Field{area::Item2198List.offset + 12, 1}), 0x77u);
  // A payload equal within the field but longer is no change.
  f.ctx.item2150Flag = false;
  ASSERT_EQ(f.Parse(0x2198, Repeat(0x41, 16)), 1);
  EXPECT_FALSE(f.ctx.item2150Flag);

  ASSERT_EQ(f.Parse(0x613A, Repeat(0x42, 20)), 1);
  EXPECT_EQ(d.area.GetNarrow(area::Item613AText), std::string(15, 'B'));
  f.ctx.item2150Flag = false;
  ASSERT_EQ(f.Parse(0x613A, Repeat(0x42, 17)), 1);
  EXPECT_FALSE(f.ctx.item2150Flag);

  // The serial reply without a terminator stops at the payload's end.
  ASSERT_EQ(f.Parse(0x216A, Hex("00 00 53 4E 31 32")), 1);
  EXPECT_EQ(d.Sensors[0].SerialA, "SN12");
  ASSERT_EQ(f.Parse(0x216A, Repeat(0x43, 40)), 1);
  EXPECT_EQ(d.Sensors[0].SerialA, std::string(15, 'C'));
}

// The text read back, sent again through 0x603B: one chain from reply to
// the write payload.
TEST(ReplyTable, Item613AChainsToItsWrite) {
  Fixture f;
  ASSERT_EQ(f.Parse(0x613A, Hex("56 31 32 2D 33 34 35 36 37 38 39 30 41 42 43 44")), 1);
  uint8_t out[64];
  int len = 0;
  ASSERT_EQ(BuildItemPayload(f.ctx, 0x603B, &f.d, out, &len, sizeof out, 0), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), "V12-34567890");
}

TEST(ReplyTable, SensorGoldenVectors) {
  {
    Fixture f;
    ASSERT_EQ(f.Parse(0x2130, Hex("03 AA BB CC 05 01")), 1);
    const int installed[] = {1, 0, 1}, enabled[] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(f.d.Sensors[i].Get(sensor::Installed), static_cast<uint32_t>(installed[i]));
      EXPECT_EQ(f.d.Sensors[i].Get(sensor::Enabled), static_cast<uint32_t>(enabled[i]));
    }
  }
  {
    Fixture f;
    f.d.Sensors.pop_back();
    ASSERT_EQ(f.Parse(0x2134, Hex("00 00 00 32 00 00 00 64")), 1);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(0)), 0x32u);
    EXPECT_EQ(f.d.Sensors[1].Get(sensor::Limit(0)), 0x64u);
  }
  {
    // Limits: mask 0x03 with two-byte values.
    Fixture f;
    ASSERT_EQ(f.Parse(0x4143, Hex("00 32 00 64")), 1);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(1)), 0x64u);
    Fixture g;
    EXPECT_EQ(g.Parse(0x4143, Hex("00 32 00")), 0);
    EXPECT_EQ(g.d.Sensors[0].Get(sensor::Limit(0)), 0x32u);
    EXPECT_EQ(g.d.Sensors[0].Get(sensor::Limit(1)), 0u);
    // Four-byte values; widths the instrument never uses are refused.
    Fixture h;
    h.d.Sensors[0].Set(sensor::DataLen, 4);
    ASSERT_EQ(h.Parse(0x4143, Hex("00 00 01 00 00 00 02 00")), 1);
    EXPECT_EQ(h.d.Sensors[0].Get(sensor::Limit(0)), 0x100u);
    h.d.Sensors[0].Set(sensor::DataLen, 3);
    ASSERT_EQ(h.Parse(0x4143, Hex("00 00 05 00 00 06")), 1);
    EXPECT_EQ(h.d.Sensors[0].Get(sensor::Limit(1)), 6u);
    for (uint32_t width : {0u, 9u, 0xFFFFFFFFu}) {
      h.d.Sensors[0].Set(sensor::DataLen, width);
      EXPECT_EQ(h.Parse(0x4143, Repeat(1, 64)), 0) << width;
    }
    // Revision 4: bit 7 little-endian, bits 8 and 9 into their own slots,
    // bit 12 required when set.
    Fixture r;
    r.d.Sensors[0].Set(sensor::LimitMask, 0x1B80);
    EXPECT_EQ(r.Parse(Rev(4, 0x4143), Hex("01 02 03 04 00 08 00 09 00 0C")), 0);
    ASSERT_EQ(r.Parse(Rev(4, 0x4143), Hex("01 02 03 04 00 08 00 09 00 0C 00 0D")), 1);
    EXPECT_EQ(r.d.Sensors[0].Get(sensor::Limit(7)), 0x04030201u);
    EXPECT_EQ(r.d.Sensors[0].LowLowLimit, 8u);
    EXPECT_EQ(r.d.Sensors[0].HighHighLimit, 9u);
    EXPECT_EQ(r.d.Sensors[0].Get(sensor::Limit(8)), 0x0Cu);
    EXPECT_EQ(r.d.Sensors[0].Get(sensor::Limit(9)), 0x0Du);
  }
  {
    Fixture f;
    f.d.Sensors[0].Set(sensor::BumpInterval, 30);
    EXPECT_EQ(f.Parse(0x2723, Hex("01 00 1E")), 0);
    ASSERT_EQ(f.Parse(0x2723, Hex("00 00 3C")), 1);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::BumpInterval), 60u);
  }
  {
    Fixture f;
    ASSERT_EQ(f.Parse(0x415A, Hex("80 05 01 2C")), 1);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalGasIndex), 5u);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::MeasGasIndex), 130u);
    EXPECT_EQ(f.Parse(0x417F, Hex("01 04 00 08 01 00 06")), 0);
    ASSERT_EQ(f.Parse(0x417F, Hex("01 04 00 07 01 00 06")), 1);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalGasIndex), 7u);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalIgtType), 4u);
  }
  {
    Fixture f;
    f.d.Sensors[1].Set(sensor::Socket, 3);
    ASSERT_EQ(f.Parse(0x414A, Hex("00 08 09")), 1);
    EXPECT_EQ(f.d.Sensors[1].Get(sensor::Installed), 1u);
    EXPECT_EQ(f.d.Sensors[1].Get(sensor::Enabled), 1u);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::Installed), 0u);
    EXPECT_EQ(f.d.Sensors[0].Get(sensor::Enabled), 1u);
    // A socket past the eight bits keeps its flags, and nothing is shifted too far.
    f.d.Sensors[2].Set(sensor::Socket, 40);
    f.d.Sensors[2].Set(sensor::Installed, 1);
    f.d.Sensors[2].Set(sensor::Enabled, 1);
    ASSERT_EQ(f.Parse(0x414A, Hex("00 00 00")), 1);
    EXPECT_EQ(f.d.Sensors[2].Get(sensor::Installed), 1u);
    ASSERT_EQ(f.Parse(Rev(2, 0x414A), Hex("00 00 00 00 00")), 1);
    EXPECT_EQ(f.d.Sensors[2].Get(sensor::Enabled), 1u);
  }
  {
    Fixture f;
    ASSERT_EQ(f.Parse(0x2726, Hex("02 01 05 00 00 00 64 0A 06 00 00 01 00 0B")), 1);
    ASSERT_TRUE(f.d.Sensors[0].CrossCal);
    const auto& cc = *f.d.Sensors[0].CrossCal;
    EXPECT_EQ(cc.cross_gasnum(), 2u);
    EXPECT_TRUE(cc.enable_crosscal());
    ASSERT_EQ(cc.gas_crosscal_size(), 2);
    EXPECT_EQ(cc.gas_crosscal(1).cfvalue(), 0x100u);
    EXPECT_EQ(cc.gas_crosscal(1).crosscal_time(), 0x0Bu);
  }
  {
    // Auto-range of a sensor past the sixteen entries: accepted, nothing kept.
    Fixture f;
    for (uint8_t i = 3; i < 17; ++i) f.d.Sensors.push_back(MakeSensor(1, 9, i));
    const std::string before = Snapshot(f.d);
    ASSERT_EQ(f.Parse(0x415B, Hex("00 01 02 01 02 00 00 30 39"), 16), 1);
    EXPECT_TRUE(Snapshot(f.d) == before);
    ASSERT_EQ(f.Parse(0x415B, Hex("00 01 02 01 02 00 00 30 39"), 15), 1);
    EXPECT_EQ(f.d.Get(SensorExtraField(15, sensor_extra::AutoRangeThreshold)), 12345u);
    EXPECT_EQ(f.d.Get(SensorExtraField(15, sensor_extra::AutoRangeDp)), 2u);
  }
}

TEST(ReplyTable, NetworkGoldenVectors) {
  Fixture f;
  auto& d = f.d;
  EXPECT_EQ(f.Parse(Rev(2, 0x2806), Hex("01"), 2), 0);
  ASSERT_EQ(f.Parse(Rev(2, 0x2806), Hex("01"), 11), 1);
  EXPECT_EQ(d.Get(area::WifiPowerStatus), 1u);

  d.Set(area::ChannelMask, 0x1234);
  EXPECT_EQ(f.Parse(0x2817, Repeat(1, 16)), 0);
  EXPECT_EQ(d.Get(area::ChannelMask), 0u);
  f.ctx.item2150Flag = false;
  ASSERT_EQ(f.Parse(0x2817, Hex("01 02 00 00 FF FF 45 55 52 4F 50 45 00 00 00 00 0B")), 1);
  EXPECT_TRUE(f.ctx.item2150Flag);
  EXPECT_EQ(d.Get(area::ChannelMask), 0xFFFFu);
  EXPECT_EQ(d.area.GetNarrow(area::RegionName), "EUROPE");
  EXPECT_EQ(d.Get(area::DefaultChannel), 11u);

  // Wi-Fi record: 152 bytes refused; equal bytes no change; names cut to 32.
  std::vector<uint8_t> wifi(153, 0);
  wifi[0] = 1;
  wifi[21] = 1;  // key of raw bytes, a zero among them
  wifi[22] = 5;
  const uint8_t key[] = {0x12, 0x00, 0x34, 0x56, 0x78};
  std::copy(std::begin(key), std::end(key), wifi.begin() + 23);
  for (int i = 0; i < 33; ++i) wifi[87 + i] = 'N';
  EXPECT_EQ(f.Parse(0x7561, std::vector<uint8_t>(wifi.begin(), wifi.end() - 1)), 0);
  EXPECT_EQ(d.network.Get(net::Dhcp), 0u);
  ASSERT_EQ(f.Parse(0x7561, wifi), 1);
  EXPECT_EQ(d.network.GetNarrow(net::SsidAp), std::string(32, 'N'));
  EXPECT_EQ(FormatKeyText(d.network), "1200345678");
  f.ctx.item2150Flag = false;
  ASSERT_EQ(f.Parse(0x7561, wifi), 1);
  EXPECT_FALSE(f.ctx.item2150Flag);
}

TEST(NetworkKey, TextForms) {
  NetworkConfig n;
  n.Set(net::SecurityMode, 1);
  for (int i = 0; i < 5; ++i) n.Raw(net::SecurityKey)[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(FormatKeyText(n), "a0a1a2a3a4");
  EXPECT_EQ(n.Get(net::Byte22), 5u);
  n.Set(net::Byte22, 0);
  n.Raw(net::SecurityKey)[7] = 1;
  EXPECT_EQ(FormatKeyText(n).size(), 26u);
  EXPECT_EQ(n.Get(net::Byte22), 13u);
  // A stored length past the key reads only the 64 key bytes.
  n.Set(net::Byte22, 200);
  EXPECT_EQ(FormatKeyText(n).size(), 128u);

  NetworkConfig k;
  k.Set(net::SecurityMode, 1);
  EXPECT_TRUE(SetKeyFromText(k, "0102030405"));
  EXPECT_EQ(k.Get(net::Byte22), 5u);
  EXPECT_EQ(k.Raw(net::SecurityKey)[4], 5);
  EXPECT_FALSE(SetKeyFromText(k, "01020304zz"));
  EXPECT_EQ(k.Get(net::Byte22), 4u);
  const auto before = k;
  EXPECT_FALSE(SetKeyFromText(k, "010203040"));
  EXPECT_EQ(k, before);
  k.Set(net::SecurityMode, 2);
  EXPECT_FALSE(SetKeyFromText(k, "abc"));
  EXPECT_EQ(k.GetNarrow(net::SecurityKey), "abc");
  EXPECT_TRUE(SetKeyFromText(k, "longenough"));
  k.Set(net::SecurityMode, 0);
  EXPECT_TRUE(SetKeyFromText(k, "abc"));
  EXPECT_EQ(FormatKeyText(k), "abc");
}

// What the write sends, read back into the same record, changes nothing.
TEST(ReplyTable, RoundTripThroughTheWritePayloads) {
  Fixture f;
  auto& d = f.d;
  using namespace area;
  d.area.SetTime(ClockInfo.offset, SystemTime{2024, 3, 0, 4, 14, 5, 9, 0});
  for (Field fl : {AlarmType, HostId, LanguageIndex, LcdContrast, AverageType, BackLightOption, PowerOnZero,
                   SecureBeep, DatalogStartType, MemoryFullStop, TempUnit, StartupMode, DatalogDataType, DateFormat,
                   TimeFormat, Item2177, SecureOption, WirelessLinkType, Item2199, Item219D, Item21A2, RadioRegionId,
                   RadioChannel, RadioOffnetAlarm, RoamingStatus, LcdFlipOption, PolicyCal, PolicyBump,
                   ConfidenceFlashStatus, ConfidenceFlashInterval, ToggleDisplay, TutorialStatus, RepeaterMode,
                   ActionBumpFailed, PrintReport, UserRight, RunningMode, TubeType, Item616E, StelSampling, Item61D2,
                   Item61D3, PumpSpeed, ServerField8, WorkerDown, WorkerDownWindow, WorkerDownSensitivity,
                   WorkerDownWarningTimer, WorkerDownExtra, LogIntervalExtra})
    d.Set(fl, 3);
  for (Field fl : {BackLightTrigger, LogInterval, SenLogMapWord, SenMultiCalWord, Item2195, RadioPanId,
                   RadioInterval, Password, AdvPassword, ServerField0, ServerPort, GpsRecoveryDuty,
                   GpsSearchingPeriod})
    d.Set(fl, 0x1234);
  d.Set(SystemOptionBits, 0x01020304);
  d.Set(UnitFeature, 0x0A0B0C0D);
  d.Set(Item2197Code, 0x123456);
  d.Set(DutyCycleWord, 50);
  d.Set(PumpRateBase, 1000);
  d.area.SetWide(SiteId, "SITE");
  d.area.SetWide(UserId, "USER1");
  d.area.SetWide(ServerText1, "host.example");
  d.area.SetRaw(ServerIp, Hex("C0 A8 01 14"));
  d.area.SetNarrow(Item613AText, "V12-34567890");
  d.Set(SensorOrderCount, 2);
  d.Set(Field{SensorOrder.offset, 2}, 0x0102);
  d.Set(Field{SensorOrder.offset + 2, 2}, 0x0304);
  d.GlanceEnable = 1;
  d.area.SetRaw(Item7565Data, Hex("01 02 03 04 05 06 07 08"));
  d.network.Set(net::Dhcp, 1);
  d.network.SetNarrow(net::SecurityKey, "secretkey");
  d.network.SetNarrow(net::SsidAp, "ap");

  const std::pair<uint32_t, uint32_t> pairs[] = {
      {0x2240, 0x2150}, {0x2242, 0x2152}, {0x2244, 0x2154}, {0x2245, 0x2155}, {0x2246, 0x2157},
      {0x2248, 0x2144}, {Rev(2, 0x224A), Rev(2, 0x2158)}, {0x224D, 0x2146}, {0x224E, 0x215C},
      {0x2251, 0x2148}, {0x2254, 0x2147}, {0x2263, 0x2163}, {0x2264, 0x2164}, {Rev(2, 0x2264), Rev(2, 0x2164)},
      {Rev(2, 0x223C), Rev(2, 0x213C)}, {Rev(2, 0x2268), Rev(2, 0x2168)}, {0x2270, 0x2149}, {0x2271, 0x2171},
      {0x2272, 0x2143}, {0x2273, 0x2174}, {0x2275, 0x2175}, {0x2276, 0x2176}, {0x2277, 0x2177},
      {0x228B, 0x2125}, {0x2291, 0x2191}, {0x2292, 0x2192}, {0x2295, 0x2195}, {0x2297, 0x2197},
      {0x2299, 0x2199}, {0x229D, 0x219D}, {0x22A7, 0x21A2}, {0x22A8, 0x21A8}, {0x2701, 0x2800},
      {0x2709, 0x2808}, {0x270B, 0x280A}, {0x270D, 0x280C}, {0x270F, 0x280E}, {0x2719, 0x2818},
      {0x4277, 0x4177}, {Rev(2, 0x4280), Rev(2, 0x4180)}, {0x4281, 0x4181}, {0x4083, 0x4182},
      {0x4287, 0x4187}, {0x4289, 0x4189}, {0x4291, 0x4191}, {0x4293, 0x4193}, {0x4294, 0x4194},
      {0x4295, 0x4195}, {0x4298, 0x4198}, {0x501B, 0x511A}, {0x501D, 0x511C}, {0x603B, 0x613A},
      {0x6055, 0x6154}, {0x605D, 0x615C}, {0x6067, 0x6166}, {0x606D, 0x616C}, {0x606F, 0x616E},
      {0x6079, 0x6178}, {0x607B, 0x617A}, {0x62D2, 0x61D2}, {0x62D3, 0x61D3}, {0x7460, 0x7561},
      {0x7464, 0x7565},
  };
  for (const auto& [set, get] : pairs) {
    SCOPED_TRACE(testing::Message() << std::hex << "set " << set << " get " << get);
    uint8_t out[256];
    int len = 0;
    ASSERT_EQ(BuildItemPayload(f.ctx, set, &d, out, &len, sizeof out, 0), 1);
    const std::string before = Snapshot(d);
    f.ctx.item2150Flag = false;
    ASSERT_EQ(f.Parse(get, std::vector<uint8_t>(out, out + len)), 1);
    EXPECT_TRUE(Snapshot(d) == before);
    if ((get & 0xFFFF) != 0x2150) EXPECT_FALSE(f.ctx.item2150Flag);
  }
  // Revision 3 worker-down has its own order of the nine bytes.
  for (Field fl : {WorkerDownExtra1, WorkerDownExtra2, WorkerDownExtra3, WorkerDownExtra4}) d.Set(fl, 5);
  uint8_t out[32];
  int len = 0;
  ASSERT_EQ(BuildItemPayload(f.ctx, Rev(3, 0x4280), &d, out, &len, sizeof out, 0), 1);
  const std::string before = Snapshot(d);
  f.ctx.item2150Flag = false;
  ASSERT_EQ(f.Parse(Rev(3, 0x4180), std::vector<uint8_t>(out, out + len)), 1);
  EXPECT_TRUE(Snapshot(d) == before);
  EXPECT_FALSE(f.ctx.item2150Flag);
}
