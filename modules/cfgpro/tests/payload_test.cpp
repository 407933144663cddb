/*
 * Checks how instrument commands are turned into bytes: a test fills the working record, asks for
 * the payload of one command word, and compares it with hex written out by hand. The low 16 bits
 * of a word are the item code and the high 16 bits its revision, so one code can give several
 * layouts. Most byte checks go through the fixture's Payload helper, which also watches for writes
 * past the buffer. The later tests call the dispatch, revision cache and sensor value functions
 * directly, and the last one sends a reply through the record and out again as a payload.
 */
#include <gtest/gtest.h>

#include "cfgpro/context.h"
#include "cfgpro_fixtures.h"

using namespace cfgpro;
using test::Hex;
using test::MakeSensor;

namespace {

// Members are initialised in the order they are declared: ctx takes record and view, and d refers
// to ctx.work, so the order must stay. Writing through d therefore changes the very record that
// BuildItemPayload is given.
struct Fixture {
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
  CModuleData& d = ctx.work;

  // The payload of one set command, or "refused".
  std::string Payload(uint32_t word, int index = 0, int bufSize = 256) {
    // Eight extra bytes of 0xEE sit behind the size the builder is told about. A builder that
    // ignores bufSize changes them, and the loop below reports that before the return value is
    // looked at, so a refused command is checked for overruns too.
    std::vector<uint8_t> buf(static_cast<size_t>(bufSize) + 8, 0xEE);
    int len = 0;
    const int r = BuildItemPayload(ctx, word, &d, buf.data(), &len, bufSize, index);
    for (size_t i = static_cast<size_t>(bufSize); i < buf.size(); ++i)
      if (buf[i] != 0xEE) return "wrote past the buffer";
    // A refusal must also leave the length at zero. An accepted command with no bytes returns an
    // empty string, which keeps it apart from "refused"; 0x2712 relies on this.
    if (!r) return len == 0 ? "refused" : "refused with a length";
    std::string hex;
    char b[4];
    for (int i = 0; i < len; ++i) {
      // Every byte after the first brings a leading space, so n bytes make 3n - 1 characters. The
      // size checks further down use that formula. Three characters and the terminator just fill
      // b.
      std::snprintf(b, sizeof b, i ? " %02X" : "%02X", buf[i]);
      hex += b;
    }
    return hex;
  }
};

}  // namespace

TEST(PayloadTable, GoldenVectors) {
  Fixture f;
  auto& d = f.d;
  // The clock payload drops the fourth and the last values: 2024, 3, 7, 14, 5, 9 go out as 18 03
  // 07 0E 05 09, the year counted from 2000.
  d.area.SetTime(area::ClockInfo.offset, SystemTime{2024, 3, 4, 7, 14, 5, 9, 500});
  d.Set(area::LogInterval, 600);
  d.Set(area::LogIntervalExtra, 1);
  d.Set(area::SystemOptionBits, 0x01020304);
  d.Set(area::Item2197Code, 0x123456);
  d.Set(area::Password, 0xBEEF);
  d.area.SetWide(area::SiteId, "SITE");
  // Nine characters on purpose: the expected payload has SITE padded with zeros to eight bytes, a
  // comma (2C), then just USERNAME, so the 9 is cut off.
  d.area.SetWide(area::UserId, "USERNAME9");
  d.Set(area::SensorOrderCount, 2);
  d.Set(Field{2181, 2}, 0x0102);
  d.Set(Field{2183, 2}, 0x0304);
  d.Set(area::PumpSpeed, 1);
  // Revision 2 of 0x224A sends 500 and 1000 as four-byte little-endian numbers (F4 01 00 00, E8 03
  // 00 00), while the multi-byte numbers in the other items of this table go high byte first.
  d.Set(area::DutyCycleWord, 50);
  d.Set(area::PumpRateBase, 1000);
  d.Sensors.push_back(MakeSensor(1, 2, 0, 2));
  d.Sensors.push_back(MakeSensor(1, 3, 1, 2));
  d.Sensors.push_back(MakeSensor(1, 4, 2, 2));
  // Sockets 0, 1 and 2 are filled and socket 1 is switched off, so 0x424A gives bits 0 and 2,
  // which is 05.
  d.Sensors[1].Set(sensor::Enabled, 0);
  // Taken after the last push_back, because growing the container could move its elements and
  // leave the reference dangling. It is used again after the loop to change the mask.
  StruSensor& s = d.Sensors[0];
  s.Set(sensor::LimitMask, 0x0103);
  s.Set(sensor::Limit(0), 50);
  s.Set(sensor::Limit(1), 100);
  s.LowLowLimit = 7;

  struct Case {
    uint32_t word;
    int index;
    const char* payload;
  } cases[] = {
      {0x2242, 0, "18 03 07 0E 05 09"},
      {0x2264, 0, "02 58"},
      {2u << 16 | 0x2264, 0, "02 58 01"},
      {0x228B, 0, "01 02 03 04"},
      {0x2297, 0, "12 34 56"},
      {0x605D, 0, "BE EF"},
      {0x224D, 0, "53 49 54 45 00 00 00 00 2C 55 53 45 52 4E 41 4D 45"},
      {0x4243, 0, "00 01 03 00 32 00 64 00 07"},
      {0x424A, 0, "05"},
      {0x4295, 0, "02 01 02 03 04"},
      {0x224A, 0, "01 00"},
      {2u << 16 | 0x224A, 0, "01 F4 01 00 00 E8 03 00 00"},
      {0x2710, 0, "01"},
      {0x2712, 0, ""},
      {0x4292, 0, "refused"},
      {0x1234, 0, "refused"},
      {0x2644, 5, "refused"},
      {2u << 16 | 0x2707, 3, "refused"},
      {4u << 16 | 0x4280, 0, "refused"},
  };
  // The word is printed in hex on failure so that it can be matched to its row, revision included.
  for (const auto& c : cases) EXPECT_EQ(f.Payload(c.word, c.index), c.payload) << std::hex << c.word;
  // LimitMask 0x0183: bit 7 is never sent, so the same bytes go out.
  s.Set(sensor::LimitMask, 0x0183);
  EXPECT_EQ(f.Payload(0x4243), "00 01 03 00 32 00 64 00 07");
}

// The limit block is the socket, the mask high byte first, then one value per handled bit, each as
// wide as the sensor's reading. 50 is 32 at one byte and 00 00 00 32 at four; eight bytes add four
// zeros behind that. Widths 3 and 0 are refused.
TEST(PayloadTable, LimitBlockFollowsTheReadingWidth) {
  struct Case {
    uint32_t dataLen;
    const char* payload;
  } cases[] = {
      {1, "00 00 01 32"},
      {4, "00 00 01 00 00 00 32"},
      {8, "00 00 01 00 00 00 32 00 00 00 00"},
      {3, "refused"},
      {0, "refused"},
  };
  for (const auto& c : cases) {
    Fixture f;
    StruSensor s = MakeSensor(1, 2, 0, c.dataLen);
    s.Set(sensor::LimitMask, 1);
    s.Set(sensor::Limit(0), 50);
    f.d.Sensors.push_back(s);
    EXPECT_EQ(f.Payload(0x4243), c.payload) << c.dataLen;
  }
  // Every limit at eight bytes: 3 + 10 x 8 fits 256, not 64.
  Fixture f;
  StruSensor s = MakeSensor(1, 2, 0, 8);
  // 0x197F sets bits 0-6, 8, 11 and 12, which are the ten bits that carry a value, so the block is
  // 83 bytes long.
  s.Set(sensor::LimitMask, 0x197F);
  f.d.Sensors.push_back(s);
  EXPECT_EQ(f.Payload(0x4243, 0, 64), "refused");
  EXPECT_NE(f.Payload(0x4243, 0, 256), "refused");
}

// Every bit the limit block handles, each limit holding a value of its own,
// written out by hand: bits 0-6 take limits 0-6 (span, low, high, span2,
// over, stel, twa), bit 8 the low-low limit, bit 11 limit 8 (drift), bit 12
// limit 9 (range), in that order. Limit 7 (cf), the high-high limit and bits
// 9, 10 and 13-15 are never sent as values, though the mask's high byte
// carries those bits as stored; bit 7 is cleared.
TEST(PayloadTable, LimitBlockOfEveryMaskBit) {
  struct Case {
    const char* what;
    uint32_t mask, dataLen;
    const char* payload;
  };
  const Case cases[] = {
      {"every handled bit, two-byte values", 0x197F, 2,
       "03 19 7F 11 00 11 01 11 02 11 03 11 04 11 05 11 06 22 22 33 08 33 09"},
      {"every bit stored, bit 7 and the unsent ones too", 0xFFFF, 2,
       "03 FF 7F 11 00 11 01 11 02 11 03 11 04 11 05 11 06 22 22 33 08 33 09"},
      {"every handled bit, one-byte values (the low byte)", 0x197F, 1, "03 19 7F 00 01 02 03 04 05 06 22 08 09"},
      {"every handled bit, four-byte values", 0x197F, 4,
       "03 19 7F 00 00 11 00 00 00 11 01 00 00 11 02 00 00 11 03 00 00 11 04 00 00 11 05 00 00 11 06 "
       "00 00 22 22 00 00 33 08 00 00 33 09"},
      {"the high bits alone", 0x1900, 2, "03 19 00 22 22 33 08 33 09"},
      {"stel and twa alone", 0x0060, 2, "03 00 60 11 05 11 06"},
      {"only bits that carry no value", 0xE680, 2, "03 E6 00"},
      {"an empty mask", 0x0000, 2, "03 00 00"},
  };
  for (const Case& c : cases) {
    Fixture f;
    StruSensor s = MakeSensor(1, 2, 3, c.dataLen);
    s.Set(sensor::LimitMask, c.mask);
    // Each limit gets its own number so that a swapped or shifted value shows in the bytes. The
    // loop also fills limit 7, which the next line overwrites with 0x7777; that and 0x8888 would
    // stand out if either were sent.
    for (uint32_t k = 0; k <= 9; ++k) s.Set(sensor::Limit(k), k == 8 || k == 9 ? 0x3300 + k : 0x1100 + k);
    s.Set(sensor::Limit(7), 0x7777);
    s.LowLowLimit = 0x2222;
    s.HighHighLimit = 0x8888;
    f.d.Sensors.push_back(s);
    EXPECT_EQ(f.Payload(0x4243), c.payload) << c.what;
  }
  // Eight-byte readings leave four zero bytes after each four-byte value.
  Fixture f;
  StruSensor s = MakeSensor(1, 2, 3, 8);
  // Bits 0, 5 and 12 select limits 0, 5 and 9, showing that the limit number is not the bit number
  // for the high bits.
  s.Set(sensor::LimitMask, 0x1021);
  s.Set(sensor::Limit(0), 0x01020304);
  s.Set(sensor::Limit(5), 0x0A0B0C0D);
  s.Set(sensor::Limit(9), 0x55);
  f.d.Sensors.push_back(s);
  EXPECT_EQ(f.Payload(0x4243),
            "03 10 21 01 02 03 04 00 00 00 00 0A 0B 0C 0D 00 00 00 00 00 00 00 55 00 00 00 00");
}

// Items whose length follows a count or a set of sensors, written out by hand.
TEST(PayloadTable, CountedAndMaskedItems) {
  {
    // The sensor order: the count as stored, then that many u16 BE entries;
    // none, and all 20 the record holds.
    Fixture f;
    f.d.Set(area::SensorOrderCount, 0);
    EXPECT_EQ(f.Payload(0x4295), "00");
    f.d.Set(area::SensorOrderCount, 20);
    // Entry k is a two-byte field at offset 2181 + 2k, so the twenty entries cover offsets 2181 to
    // 2220.
    for (uint32_t k = 0; k < 20; ++k) f.d.Set(Field{2181 + 2 * k, 2}, 0x0A00 + k);
    EXPECT_EQ(f.Payload(0x4295),
              "14 0A 00 0A 01 0A 02 0A 03 0A 04 0A 05 0A 06 0A 07 0A 08 0A 09 "
              "0A 0A 0A 0B 0A 0C 0A 0D 0A 0E 0A 0F 0A 10 0A 11 0A 12 0A 13");
  }
  {
    // Cross-calibration: [IdHigh, IdLow, c, enable], then per entry gas id,
    // cf u32 BE, time; c as the message says when it holds that many.
    Fixture f;
    StruSensor s = MakeSensor(0x21, 0x43, 0);
    auto cross = std::make_shared<CrossCalMessage>();
    cross->set_cross_gasnum(3);
    cross->set_enable_crosscal(false);
    const uint32_t cf[] = {0x00000001, 0x7FFFFFFF, 0xA1B2C3D4};
    for (int i = 0; i < 3; ++i) {
      auto* g = cross->add_gas_crosscal();
      g->set_gas_id(static_cast<uint32_t>(0x30 + i));
      g->set_cfvalue(cf[i]);
      g->set_crosscal_time(static_cast<uint32_t>(200 + i));
    }
    // The sensor shares the message instead of copying it, so the later changes made through cross
    // reach the sensor already stored in the record.
    s.CrossCal = cross;
    f.d.Sensors.push_back(s);
    EXPECT_EQ(f.Payload(0x2646), "21 43 03 00 30 00 00 00 01 C8 31 7F FF FF FF C9 32 A1 B2 C3 D4 CA");
    cross->set_cross_gasnum(2);
    cross->set_enable_crosscal(true);
    EXPECT_EQ(f.Payload(0x2646), "21 43 02 01 30 00 00 00 01 C8 31 7F FF FF FF C9") << "only the first c entries";
    cross->set_cross_gasnum(0);
    EXPECT_EQ(f.Payload(0x2646), "21 43 00 01");
  }
  {
    // The enabled sensors as a bit per socket.
    struct Case {
      std::vector<std::pair<uint8_t, bool>> sockets;  // socket, enabled
      const char* payload;
    };
    const Case cases[] = {
        {{}, "00"},
        {{{0, true}, {1, false}, {2, true}}, "05"},
        {{{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}, {7, true}}, "FF"},
        {{{7, true}, {3, false}}, "80"},
        {{{0, false}, {1, false}}, "00"},
    };
    for (const Case& c : cases) {
      Fixture f;
      for (const auto& [socket, enabled] : c.sockets) {
        // The third argument is the socket, and the bit follows it rather than the position in the
        // list: socket 7 alone gives 80, though it was added first.
        StruSensor s = MakeSensor(1, socket, socket);
        s.Set(sensor::Enabled, enabled ? 1 : 0);
        f.d.Sensors.push_back(s);
      }
      EXPECT_EQ(f.Payload(0x424A), c.payload) << c.payload;
    }
  }
}

TEST(PayloadTable, CountsFromTheRecordNeverRunPastTheBuffer) {
  Fixture f;
  // 255 is more than the 20 entries the record holds, and its 511 bytes would not fit either. With
  // 20 entries the payload is 1 + 2 x 20 = 41 bytes, so 40 is refused and 41 is the exact fit.
  f.d.Set(area::SensorOrderCount, 255);
  EXPECT_EQ(f.Payload(0x4295), "refused");
  f.d.Set(area::SensorOrderCount, 20);
  EXPECT_EQ(f.Payload(0x4295, 0, 40), "refused");
  EXPECT_NE(f.Payload(0x4295, 0, 41), "refused");

  StruSensor s = MakeSensor(0x12, 0x34, 0);
  auto cross = std::make_shared<CrossCalMessage>();
  // Count and entries agree here, so it is the size that fails: 4 + 255 x 6 = 1534 bytes against
  // 256.
  cross->set_cross_gasnum(255);
  cross->set_enable_crosscal(true);
  for (int i = 0; i < 255; ++i) {
    auto* g = cross->add_gas_crosscal();
    g->set_gas_id(static_cast<uint32_t>(i));
    g->set_cfvalue(0x01020304);
    g->set_crosscal_time(9);
  }
  s.CrossCal = cross;
  f.d.Sensors.push_back(s);
  EXPECT_EQ(f.Payload(0x2646), "refused");
  // Leaves entry 0 alone while the message still claims 255. The payload then carries 01 as its
  // count.
  cross->mutable_gas_crosscal()->DeleteSubrange(1, 254);
  EXPECT_EQ(f.Payload(0x2646), "12 34 01 01 00 01 02 03 04 09") << "the count never passes the entries held";
  // Cleared on the stored sensor, since s is a separate copy with its own pointer. Without a
  // message the item is refused.
  f.d.Sensors[0].CrossCal.reset();
  EXPECT_EQ(f.Payload(0x2646), "refused");

  // Index 9 is accepted and 10 refused. The payload is the index, then the text in two-byte units,
  // low byte first, always filling 128 bytes: 129 in all.
  EXPECT_EQ(f.Payload(0x7462, 10), "refused");
  f.d.WifiMessages[9] = "Hi";
  const std::string wifi = f.Payload(0x7462, 9);
  EXPECT_EQ(wifi.substr(0, 14), "09 48 00 69 00");
  EXPECT_EQ(wifi.size(), 129u * 3 - 1);
}

TEST(PayloadTable, NarrowTextsGoAsSent) {
  Fixture f;
  // 0x613A reply bytes kept as they came, with no terminator inside 16.
  const std::string sent = "ABCDEFGHIJKLMNOP";
  f.d.area.SetRaw(Field{area::Item613AText.offset, 16},
                  std::span(reinterpret_cast<const uint8_t*>(sent.data()), sent.size()));
  // Twelve of the sixteen stored bytes go out, so M to P are dropped; a shorter text is padded
  // with zeros.
  EXPECT_EQ(f.Payload(0x603B), "41 42 43 44 45 46 47 48 49 4A 4B 4C");
  f.d.area.SetNarrow(Field{area::Item613AText.offset, 16}, "V12");
  EXPECT_EQ(f.Payload(0x603B), "56 31 32 00 00 00 00 00 00 00 00 00");

  // The LEL gas: indices, factors high byte first, then the name in the
  // ANSI code page without a terminator, 49 characters at most.
  f.d.Set(area::Item2162Byte0, 1);
  f.d.Set(area::Item2162Byte1, 2);
  f.d.Set(Field{area::Item2162Values.offset, 2}, 100);
  f.d.Set(area::Item2162Value2, 124);
  // The name is set as UTF-8, where the last letter takes two bytes, and leaves as the single byte
  // E9.
  f.d.area.SetWide(area::Item2162Name, "Propan\xC3\xA9");
  EXPECT_EQ(f.Payload(0x2262), "01 02 00 64 00 7C 50 72 6F 70 61 6E E9");
  f.d.area.SetWide(area::Item2162Name, "");
  EXPECT_EQ(f.Payload(0x2262), "01 02 00 64 00 7C");
  f.d.area.SetWide(area::Item2162Name, std::string(60, 'G'));
  EXPECT_EQ(f.Payload(0x2262).size(), (6u + 49u) * 3 - 1);

  f.d.area.SetWide(area::ServerText1, "host.example");
  f.d.Set(area::ServerPort, 0x1F90);
  const std::string server = f.Payload(0x22A8);
  EXPECT_EQ(server.size(), 41u * 3 - 1);
  // The port takes bytes 6 and 7, high byte first.
  EXPECT_EQ(server.substr(0, 27), "00 00 00 00 00 00 1F 90 00 ");

  f.d.network.SetNarrow(net::SsidAp, "net");
  f.d.network.SetNarrow(net::SecurityKey, "secret");
  const std::string wifi = f.Payload(0x7460);
  EXPECT_EQ(wifi.size(), 153u * 3 - 1);
}

TEST(PayloadTable, WirelessPowerByModuleKind) {
  Fixture f;
  // The record is pointed at this local array, so it has to outlive the Payload calls below.
  SubModuleInfo modules[2]{};
  modules[0].kind = 13;
  modules[1].kind = 11;
  f.ctx.record.subModules = modules;
  f.ctx.record.subModuleCount = 2;
  f.d.Set(area::WifiPowerStatus, 1);
  f.d.Set(area::RadioPowerStatus, 1);
  EXPECT_EQ(f.Payload(2u << 16 | 0x2707, 11), "02 01");
  // No module has kind 16, so revision 2 answers FF 00 rather than refusing. Revision 0 sends one
  // byte for kind 11 where revision 2 sends two.
  EXPECT_EQ(f.Payload(2u << 16 | 0x2707, 16), "FF 00");
  EXPECT_EQ(f.Payload(0x2707, 11), "01");
}

TEST(ItemTables, DispatchByCodeWithTheRevision) {
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  // Static so that the handler can write to it without a capture, which keeps the lambda
  // convertible to a plain function pointer.
  static int seenSub;
  ItemTables tables;
  tables.payload.Add(0x2264, [](const CfgproContext&, CModuleData*, uint8_t*, int* len, int, int, int sub) {
    seenSub = sub;
    *len = 0;
    return 1;
  });
  tables.reply.Add(0x2150, nullptr);
  CfgproContext ctx(record, view, tables);
  uint8_t buf[8];
  int len = 0;
  EXPECT_EQ(BuildItemPayload(ctx, 2u << 16 | 0x2264, &ctx.work, buf, &len, 8, 0), 1);
  EXPECT_EQ(seenSub, 2);
  EXPECT_EQ(BuildItemPayload(ctx, 0x2264, &ctx.work, buf, &len, 8, 0), 1);
  EXPECT_EQ(seenSub, 0);
  // Returns 0, as the entry for 0x2150 is null, yet the flag is still set; 0x21A8 clears it the
  // same way, also returning 0.
  EXPECT_EQ(ParseItemReply(ctx, 0x2150, buf, 0, &ctx.work, 0), 0);
  EXPECT_TRUE(ctx.item2150Flag);
  EXPECT_EQ(ParseItemReply(ctx, 0x21A8, buf, 0, &ctx.work, 0), 0);
  EXPECT_FALSE(ctx.item2150Flag);
  // A hidden first control counts as valid without reading.
  std::vector<int> ctrls{101};
  EXPECT_EQ(ReadItemFromControls(ctx, 0x2263, &ctx.work, &ctrls, 0, 0), 1);
  EXPECT_EQ(ShowItemInControls(ctx, 0x2163, &ctx.work, &ctrls, 0), 0);
}

TEST(RevisionCache, KeyedToTheInstrument) {
  RevisionCache cache;
  int asked = 0;
  auto none = [&](uint16_t) {
    ++asked;
    return uint8_t{255};
  };
  cache.KeyTo("A1", 100);
  // The instrument is asked first and 255 brings no revision, so the 2 in the word is used. It is
  // stored under the bare code, which is why the next call finds it without asking.
  EXPECT_EQ(cache.Resolve(2u << 16 | 0x2264, none), 2);
  EXPECT_EQ(cache.Resolve(0x2264, none), 2) << "learnt once";
  EXPECT_EQ(asked, 1);
  // With no revision in the word either, the result is 255, and that is remembered too: the size
  // of 2 below counts it.
  EXPECT_EQ(cache.Resolve(0x2265, none), 255);
  cache.KeyTo("A1", 100);
  EXPECT_EQ(cache.size(), 2u);
  cache.KeyTo("B2", 100);
  EXPECT_EQ(cache.size(), 0u) << "another instrument starts afresh";
  // Puts an entry back, so that the empty cache after the firmware change proves that KeyTo
  // cleared it.
  EXPECT_EQ(cache.Resolve(0x2264, [](uint16_t) { return uint8_t{1}; }), 1);
  cache.KeyTo("B2", 101);
  EXPECT_EQ(cache.size(), 0u) << "new firmware may speak other revisions";
}

TEST(ItemTables, SensorValuesShowWithTheirDecimals) {
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx(record, view);
  struct Case {
    uint32_t df;
    int32_t dp;
    uint32_t raw;
    const char* text;
  } cases[] = {{1, 2, 1234, "12.34"}, {10, 1, 1234, "12.3"}, {1, 0, 7, "7"}, {0, 9, 5, "0.005"}};
  for (const auto& c : cases) {
    StruSensor s = MakeSensor(1, 1, 0, 2, c.df, c.dp);
    // A stored format text is never used as a format.
    s.head.SetWide(sensor::DisplayFormat, "%s%n");
    EXPECT_EQ(FormatSensorValue(ctx, s, c.raw), c.text) << c.raw;
  }
  // The full text would be 1234.56; a size of 4 includes the terminator, so three characters
  // remain.
  EXPECT_EQ(FormatSensorValue(ctx, MakeSensor(1, 1, 0, 2, 1, 2), 123456, 4), "123");
}

TEST(ItemTables, Item613ATextTravelsAsTheInstrumentSentIt) {
  // The reply's 16 bytes are stored narrow, as sent, and written back the
  // same way: reply -> record -> payload as one chain.
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  ItemTables tables;
  tables.reply.Add(0x613A, [](CfgproContext&, const uint8_t* reply, int len, CModuleData* d, int, int) {
    if (len < 16) return 0;
    d->area.SetRaw(Field{area::Item613AText.offset, 16}, std::span<const uint8_t>(reply, 16));
    return 1;
  });
  tables.payload = MakePayloadTable();
  CfgproContext ctx(record, view, tables);
  // The literal is split because a hex escape takes in every hex digit that follows it. The byte
  // C4 is outside ASCII, so a text conversion on the way could alter it. The whole is 16 bytes,
  // the least the handler accepts.
  const std::string reply = "SN-\xC4" "0123456789AB";
  ASSERT_EQ(ParseItemReply(ctx, 0x613A, reinterpret_cast<const uint8_t*>(reply.data()), 16, &ctx.work, 0), 1);
  uint8_t out[256] = {};
  int len = 0;
  ASSERT_EQ(BuildItemPayload(ctx, 0x603B, &ctx.work, out, &len, 256, 0), 1);
  ASSERT_EQ(len, 12);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 12), reply.substr(0, 12));
}
