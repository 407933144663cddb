// The per-family parsers against event blocks written by hand from the
// instrument layouts (tests/data/*.hex), and the blocks a damaged or lying
// instrument could send.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "corehelp/input_module_data.h"
#include "logbook/parse_event.h"
#include "logbook/value_decode.h"
#include "model_fixtures.h"

namespace logbook {
namespace {

using fixtures::Bytes;

// A missing file gives no text and so an empty block. The check is EXPECT because a function that
// returns a value cannot use ASSERT, so the calling test runs on with the empty block and the file
// name is in the failure message.
Bytes Load(const std::string& name) {
  std::ifstream in(std::string(LOGBOOK_PARSE_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  Bytes b = fixtures::FromHex(text.str());
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

// What the parser handed on, and what the event looked like at that moment.
struct RecordingHooks : ParseHooks {
  // Start of the block being parsed, not owned. It has to be set before the parse starts, because
  // the header copy is compared with it and the data offset is measured from it. Parse() sets it;
  // a test that calls ParseEvent directly with hooks must do so itself.
  const uint8_t* block = nullptr;
  int headerCalls = 0, dataCalls = 0;
  size_t headerLength = 0, dataOffset = 0, dataLength = 0;
  size_t sensorsAtData = 0;
  int gpsFlagAtData = 0;
  // Returning true lets the parse go on. The pointer check shows that the header copy starts at
  // the first byte of the caller's own buffer.
  bool SaveEventHeaderFile(const uint8_t* bytes, size_t length, EventAll&) override {
    ++headerCalls;
    EXPECT_EQ(bytes, block);
    headerLength = length;
    return true;
  }
  // The sensor count and GPS flag are copied during the call, because looking at the event after
  // the parse could not show whether they were already final when the data was handed on. The
  // subtraction needs bytes to point into the same buffer as block.
  bool SaveEventDataFile(const uint8_t* bytes, size_t length, EventAll& event) override {
    ++dataCalls;
    dataOffset = static_cast<size_t>(bytes - block);
    dataLength = length;
    sensorsAtData = event.sensors.size();
    gpsFlagAtData = event.gpsFlag;
    return true;
  }
};

// Runs the dispatcher over the whole block. Tests that pass a shorter length or want one family's
// parser call those functions directly.
int Parse(const Bytes& b, EventAll& e, RecordingHooks* hooks = nullptr, const SensorContext& ctx = {}) {
  if (hooks) hooks->block = b.data();
  return ParseEvent(b.data(), static_cast<uint32_t>(b.size()), &e, hooks, ctx);
}

// Reads a fixed-width text field that need not end in a zero byte: strnlen stops at the first zero
// or after n bytes. The serial "AB12345678" fills all 10 bytes of its field and still comes out
// whole.
std::string TextAt(const SensorInfo& s, size_t off, size_t n) {
  const char* p = reinterpret_cast<const char*>(s.record.data() + off);
  return std::string(p, strnlen(p, n));
}

// Copied with memcpy because these fields sit at offsets that are not aligned for a float, such as
// 153 and 162.
float FloatAt(const SensorInfo& s, size_t off) {
  float f;
  std::memcpy(&f, s.record.data() + off, 4);
  return f;
}

// The values are 2 bytes wide and the ring begins at offset 93, with the oldest record at 95.
// Reading takes 200 at 95 and 300 at 97, then wraps to 93 for 100 and stops at 95. That is why the
// data copy is offset 93 with length 2 although three records were read.
TEST(ParseEvent, CRingIsReadOldestFirst) {
  const Bytes b = Load("c_ring.hex");
  EventAll e;
  RecordingHooks hooks;
  ASSERT_EQ(Parse(b, e, &hooks), 0);
  EXPECT_EQ(e.NameText(), u"24/03/05 10:00");
  ASSERT_EQ(e.sensors.size(), 1u);
  const SensorInfo& s = e.sensors[0];
  EXPECT_EQ(s.dataLen(), 2u);
  EXPECT_EQ(s.decimalPoint(), 10u);
  EXPECT_EQ(s.rawDivisor(), 1u);
  EXPECT_EQ(s.unitCode(), 3);
  EXPECT_EQ(s.subId(), 3);
  EXPECT_EQ(s.sensorId(), 4);
  EXPECT_EQ(s.alarmMask(), 0x01);
  EXPECT_EQ(s.RawValueAt(96), 500);
  EXPECT_EQ(std::vector<uint8_t>(s.record.begin() + 15, s.record.begin() + 20), (Bytes{24, 2, 1, 9, 30}));
  EXPECT_EQ(s.measureColumnCount, 1);
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{200, 300, 100}));
  // Header copy up to the ring start; the data copy ends where reading
  // stopped after the wrap.
  EXPECT_EQ(hooks.headerLength, 95u);
  EXPECT_EQ(hooks.dataOffset, 93u);
  EXPECT_EQ(hooks.dataLength, 2u);
  // One entry for each record read, all with the same period here.
  EXPECT_EQ(e.timeList, (std::vector<uint16_t>{30, 30, 30}));
}

// Slots run record by record with one per sensor here. The 8-byte sensor still takes its slot,
// holding 0, so the second sensor's 0x2A and 0x2B stay at indexes 1 and 3. Dropping the wide value
// would shift every later reading to the wrong sensor.
TEST(ParseEvent, DKeepsNoSubIdAndStepsOverEightByteValues) {
  const Bytes b = Load("d_width8.hex");
  EventAll e;
  ASSERT_EQ(Parse(b, e), 0);
  ASSERT_EQ(e.sensors.size(), 2u);
  EXPECT_EQ(e.sensors[0].subId(), 0);
  EXPECT_EQ(e.sensors[0].dataLen(), 8u);
  EXPECT_EQ(e.sensors[1].unitCode(), 2);
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0, 0x2A, 0, 0x2B}));
}

TEST(ParseEvent, EValuesPerSensorFollowTheHeaderMask) {
  const Bytes b = Load("e_plain.hex");
  EventAll e;
  ASSERT_EQ(Parse(b, e), 0);
  ASSERT_EQ(e.sensors.size(), 2u);
  EXPECT_EQ(e.sensors[0].measureColumnCount, 2);
  EXPECT_EQ(e.sensors[0].mainMeasurement, 1);
  EXPECT_EQ(e.sensors[0].RawValueAt(104), 195);
  EXPECT_EQ(e.sensors[0].RawValueAt(112), 235);
  EXPECT_EQ(e.sensors[1].subId(), 1);
  // Three records of four slots: two values of the first sensor, then two of the second. Index 8
  // is therefore the first sensor's first value in the third record, the 0xFFFF whose status is
  // checked next.
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{210, 209, 5, 6, 208, 207, 7, 8, 0xFFFF, 206, 9, 10}));
  EXPECT_EQ(e.sensors[0].GetValueStatus(e.records[8]), 255);
  EXPECT_TRUE(e.snapshots.empty());
}

TEST(ParseEvent, ESiteIdShortSnapshotsAndGasMonitorLimits) {
  const Bytes b = Load("e_site_gas.hex");
  InputModuleData instrument{};
  instrument.extra.gasMonitor = 1;
  SensorContext ctx;
  // The context only points at the instrument, so the local object has to stay alive through the
  // parse.
  ctx.instrument = &instrument;
  EventAll e;
  ASSERT_EQ(Parse(b, e, nullptr, ctx), 0);
  ASSERT_EQ(e.sensors.size(), 1u);
  const SensorInfo& s = e.sensors[0];
  EXPECT_EQ(s.RawValueAt(37), 100);
  EXPECT_EQ(TextAt(s, 77, 17), "Methane");
  // Two-byte fields in the sensor record are put together low byte first.
  EXPECT_EQ(s.record[94] | s.record[95] << 8, 15);
  // The raw limit 100 at offset 37 becomes 10.0 once scaled, so both the stored bytes and the
  // derived limit are covered.
  EXPECT_DOUBLE_EQ(s.highLimit, 10.0);
  ASSERT_EQ(e.snapshots.size(), 2u);
  EXPECT_EQ(e.snapshots[0].SiteIdText(), "PLANT-7");
  EXPECT_EQ(e.snapshots[1].Time(), (EventTime{24, 3, 5, 10, 1, 0}));
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{50, 60}));
}

TEST(ParseEvent, KPlainAndSiteId) {
  {
    const Bytes b = Load("k_plain.hex");
    EventAll e;
    // Called directly here, while the site-ID block below goes through the dispatcher, so both
    // ways into the 'K' parser are exercised.
    ASSERT_EQ(ParseEventK(b.data(), static_cast<uint32_t>(b.size()), &e, nullptr), 0);
    ASSERT_EQ(e.sensors.size(), 1u);
    EXPECT_EQ(e.sensors[0].measureColumnCount, 3);
    EXPECT_EQ(e.sensors[0].mainMeasurement, 2);
    EXPECT_EQ(e.sensors[0].rawDivisor(), 10u);
    EXPECT_EQ(e.records, (std::vector<RecordInfoData>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(e.snapshotsK.empty());
  }
  const Bytes b = Load("k_site.hex");
  EventAll e;
  ASSERT_EQ(Parse(b, e), 0);
  // Snapshots of a 'K' event go into their own list, and the list used by 'E' events must stay
  // empty.
  EXPECT_TRUE(e.snapshots.empty());
  ASSERT_EQ(e.snapshotsK.size(), 2u);
  EXPECT_EQ(e.snapshotsK[0].SiteIdText(), "TANK-A");
  EXPECT_EQ(e.snapshotsK[0].bytes[8], 0);
  EXPECT_EQ(e.snapshotsK[0].Time(), (EventTime{24, 5, 1, 7, 0, 30}));
  EXPECT_EQ(e.snapshotsK[0].Humidity(), 55u);
  EXPECT_EQ(e.snapshotsK[0].TemperaturePlus100(), 125);
  EXPECT_EQ(e.snapshotsK[0].Status(), 1);
  EXPECT_EQ(e.snapshotsK[1].TemperaturePlus100(), 90);
  EXPECT_EQ(e.snapshotsK[1].Status(), 2);
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0x2A, 0x2B}));
}

// The same event is stored once in each byte order. Apart from the instrument ID, the results
// compared here must agree, down to the bytes of each sensor record, so the parser has to convert
// to one order before storing.
TEST(ParseEvent, FBothByteOrdersGiveOneModel) {
  const Bytes be = Load("f_be.hex"), le = Load("f_le.hex");
  EventAll a, b;
  RecordingHooks hooks;
  ASSERT_EQ(Parse(be, a, &hooks), 0);
  ASSERT_EQ(ParseEventF(le.data(), static_cast<uint32_t>(le.size()), &b, nullptr), 0);
  ASSERT_EQ(a.sensors.size(), 2u);
  ASSERT_EQ(b.sensors.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(a.sensors[i].record, b.sensors[i].record) << i;
  EXPECT_EQ(a.records, b.records);
  // Three records of three slots: one value of the first sensor and two of the second. As a signed
  // 16-bit number 0xFF85 is -123.
  EXPECT_EQ(a.records, (std::vector<RecordInfoData>{123, 1, 2, 0xFF85, 3, 4, 0x8000, 5, 6}));
  EXPECT_EQ(a.GetRecordCount(), 3u);
  EXPECT_EQ(b.GetRecordCount(), 3u);
  EXPECT_EQ(a.GetSamplePeriod(), 60);
  EXPECT_EQ(b.GetSamplePeriod(), 60);
  // The big-endian id with a lone model byte stays unshifted.
  EXPECT_EQ(a.GetInstrumentId(), 0x21u);
  EXPECT_EQ(b.GetInstrumentId(), 0x21u << 16);

  const SensorInfo& s = a.sensors[0];
  EXPECT_EQ(TextAt(s, 136, 10), "AB12345678");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.record.data() + 146), 10), "CO Sensor!");
  EXPECT_EQ(s.valueSigned, 1);
  EXPECT_EQ(s.rawStep, 5u);
  EXPECT_EQ(s.record[161], 0x77);
  EXPECT_EQ(s.RawValueAt(29), 35);
  EXPECT_EQ(s.RawValueAt(37), 200);
  EXPECT_EQ(s.RawValueAt(61), 100);
  EXPECT_EQ(s.RawValueAt(69), 50);
  EXPECT_EQ(TextAt(s, 77, 17), "CO");
  EXPECT_FLOAT_EQ(FloatAt(s, 162), 1.25f);
  EXPECT_TRUE(s.SupportsTwaStel(a.header));
  // The raw step of 5 applies before the decimal factor: 123 goes to the nearest multiple, 125,
  // and gives 12.5. The negative reading mirrors it, -123 to -125 to -12.5.
  EXPECT_DOUBLE_EQ(s.ScaleRawValue(a.records[0], false), 12.5);
  EXPECT_DOUBLE_EQ(s.ScaleRawValue(a.records[3], false), -12.5);
  // For this signed sensor 0x8000 is the invalid code, not a very low reading.
  EXPECT_EQ(s.GetValueStatus(a.records[6]), 255);
  EXPECT_EQ(a.sensors[1].measureColumnCount, 2);
  EXPECT_EQ(hooks.headerLength, 179u);
  // Three records of four bytes each.
  EXPECT_EQ(hooks.dataLength, 12u);
}

TEST(ParseEvent, HGpsSensorBecomesFixesBeforeTheEventIsHandedOn) {
  const Bytes b = Load("h_gps.hex");
  EventAll e;
  RecordingHooks hooks;
  ASSERT_EQ(Parse(b, e, &hooks), 0);
  EXPECT_EQ(e.NameText(), u"24/03/05 10:00");
  ASSERT_EQ(e.sensors.size(), 1u);
  EXPECT_EQ(e.gpsFlag, 1);
  // The data copy sees the finished event: the slots were laid out
  // without the GPS sensor, so it must be gone already.
  EXPECT_EQ(hooks.sensorsAtData, 1u);
  EXPECT_EQ(hooks.gpsFlagAtData, 1);
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0xD2, 0xD3}));
  ASSERT_EQ(e.gps.size(), 2u);
  // Coordinates are held as floats, so they are compared within a tolerance.
  EXPECT_NEAR(e.gps[0].latitude, 3.14159, 1e-5);
  EXPECT_NEAR(e.gps[0].longitude, -2.71828, 1e-5);
  EXPECT_EQ(e.gps[0].satellites, 7);
  EXPECT_FLOAT_EQ(e.gps[1].latitude, 10.0f);
  // A negative satellite count does not blank the coordinates: the latitude of this fix is still
  // 10.0.
  EXPECT_LT(e.gps[1].satellites, 0);

  const SensorInfo& s = e.sensors[0];
  EXPECT_EQ(s.alarmMask(), 0x186);
  EXPECT_EQ(TextAt(s, 167, 16), "OX-000000001");
  EXPECT_EQ(s.RawValueAt(29), 195);
  EXPECT_EQ(s.RawValueAt(37), 235);
  EXPECT_EQ(s.record[149] | s.record[150] << 8, 1);
  EXPECT_EQ(s.record[151] | s.record[152] << 8, 2);
  EXPECT_FLOAT_EQ(FloatAt(s, 153), 1.0f);
  // The gas name is written last over the low-low slot, as the instrument
  // record lays it out; the slot no longer holds a limit.
  EXPECT_EQ(TextAt(s, 77, 16), "Oxygen");
  EXPECT_FALSE(s.HasLowLowLimit());
  EXPECT_EQ(s.record[157] | s.record[158] << 8 | s.record[159] << 16 | s.record[160] << 24, 0x60400000);
}

TEST(ParseEvent, LowLowWithoutGasNameKeepsItsLimit) {
  // The gas name shares bytes of the sensor record with the low-low limit, so the limit can only
  // be seen in a block that carries no name.
  Bytes b = Load("h_gps.hex");
  // Mask low, high, low-low only (no gas): drop the 24 gas bytes of sensor 1.
  b[80 + 21] = 0x01;
  // The mask is stored high byte first. It was 0x186 and becomes 0x106, which clears only the gas
  // bit 0x80.
  b[80 + 22] = 0x06;
  // The first sensor starts at 80 with 31 fixed bytes, followed by three 2-byte limits, so its gas
  // bytes begin at 117.
  b.erase(b.begin() + 80 + 31 + 6, b.begin() + 80 + 31 + 6 + 24);
  // The header length must shrink with the block, or the records would be looked for 24 bytes too
  // late. Only the low byte is changed, which works as long as it is at least 24 and needs no
  // borrow from byte 32.
  b[33] = static_cast<uint8_t>(b[33] - 24);
  EventAll e;
  ASSERT_EQ(Parse(b, e), 0);
  const SensorInfo& s = e.sensors[0];
  EXPECT_TRUE(s.HasLowLowLimit());
  EXPECT_EQ(s.RawValueAt(85), 190);
  EXPECT_DOUBLE_EQ(s.lowLowLimit, 19.0);
}

// An 'H' event whose header counts one record more than the block holds:
// the two records there are read, the event is finished as any other (its
// GPS sensor gone, its time list complete, its data handed on) and the
// parse still reports the event data error.
TEST(ParseEvent, RecordsPastTheBlockStillFinishTheEvent) {
  Bytes b = Load("h_gps.hex");
  // Confirms that the big-endian record count is 2 before its last byte is raised. If the data
  // file changed, the test would stop here instead of checking a different case.
  ASSERT_EQ((std::vector<uint8_t>(b.begin() + 68, b.begin() + 72)), (std::vector<uint8_t>{0, 0, 0, 2}));
  b[71] = 3;
  EventAll e;
  RecordingHooks hooks;
  EXPECT_EQ(Parse(b, e, &hooks), kEventDataError);
  EXPECT_EQ(hooks.dataCalls, 1);
  EXPECT_EQ(hooks.dataOffset, size_t{b[32]} << 8 | b[33]);
  // Only the two records that were read are handed on, each of the size given in byte 29, not the
  // three the header claims.
  EXPECT_EQ(hooks.dataLength, 2u * b[29]);
  EXPECT_EQ(hooks.sensorsAtData, 1u);
  EXPECT_EQ(hooks.gpsFlagAtData, 1);
  EXPECT_EQ(e.sensors.size(), 1u);
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0xD2, 0xD3}));
  EXPECT_EQ(e.gps.size(), 2u);
  // The time list follows the records read, not the count in the header.
  EXPECT_EQ(e.timeList.size(), 2u);
}

TEST(ParseEvent, LIntervalsAndUncheckedSums) {
  const Bytes b = Load("l_intervals.hex");
  EventAll e;
  RecordingHooks hooks;
  ASSERT_EQ(Parse(b, e, &hooks), 0);
  // Each record has its own interval here, unlike families where one period is repeated.
  EXPECT_EQ(e.timeList, (std::vector<uint16_t>{10, 20, 30}));
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0x11, 0x12, 0x13}));
  EXPECT_EQ(hooks.dataLength, 6u);

  Bytes refused = b;
  // A 2 in byte 60 is a data error. The same value in byte 61 is treated as an unsupported event,
  // as HeaderOnlyOutcomes shows.
  refused[60] = 2;
  EXPECT_EQ(Parse(refused, e), kEventDataError);
}

TEST(ParseEvent, HeaderOnlyOutcomes) {
  const Bytes f = Load("f_be.hex");
  struct Case {
    const char* what;
    Bytes block;
    int rc;
    bool headerKept;
  };
  Bytes unsupported = f;
  // The letter in byte 2 selects the family. An unknown one is no error: the parse returns 0 and
  // keeps just the header.
  unsupported[2] = 'Z';
  Bytes noMarker = f;
  // Only the second marker byte is spoilt, so one good byte is not enough.
  noMarker[1] = 0xFC;
  Bytes lNoMode = Load("l_intervals.hex");
  lNoMode[61] = 2;
  const Case cases[] = {
      {"short block", Bytes(f.begin(), f.begin() + 79), kEventDataError, false},
      {"no marker", noMarker, kEventDataError, false},
      {"unknown letter", unsupported, 0, true},
      {"'L' without its mode byte", lNoMode, 0, true},
  };
  for (const Case& c : cases) {
    EventAll e;
    // The event starts with leftover sensors and records, which shows that the parser clears what
    // an earlier parse left behind even when it gives up early.
    e.sensors.resize(2);
    e.records = {1, 2, 3};
    RecordingHooks hooks;
    EXPECT_EQ(Parse(c.block, e, &hooks), c.rc) << c.what;
    EXPECT_TRUE(e.sensors.empty() && e.records.empty()) << c.what;
    EXPECT_EQ(e.NameText(), u"") << c.what;
    // The family letter is nonzero exactly when the block's header was copied into the event.
    EXPECT_EQ(e.header.bytes[2] != 0, c.headerKept) << c.what;
    EXPECT_EQ(hooks.headerCalls + hooks.dataCalls, 0) << c.what;
  }
  // A family parser refuses another family's block.
  EventAll e;
  EXPECT_EQ(ParseEventH(f.data(), static_cast<uint32_t>(f.size()), &e, nullptr), kEventDataError);
  // The dispatcher returned 0 for this same block; the 'L' parser called directly reports an error
  // instead.
  EXPECT_EQ(ParseEventL(lNoMode.data(), static_cast<uint32_t>(lNoMode.size()), &e, nullptr), kEventDataError);
}

// Blocks whose header promises more than they hold: each ends with 520 and
// nothing is sized from the header. Records that stop where the next one
// would run past the block still make an event that is handed on (its data
// copy and upload); a layout that cannot be read hands on nothing.
TEST(ParseEvent, LyingBlocksAreRefused) {
  struct Case {
    const char* what;
    const char* file;
    size_t offset;
    Bytes bytes;
    bool headerHandedOn;
    bool dataHandedOn;
  };
  const Case cases[] = {
      {"ring start past the block", "c_ring.hex", 56, {0x00, 0xFF}, false, false},
      {"more records than the ring holds", "c_ring.hex", 59, {0x00, 0x00, 0x00, 0x04}, true, false},
      {"ring of records past the end", "c_ring.hex", 59, {0xFF, 0xFF, 0xFF, 0xFF}, true, false},
      {"records past the end without a ring", "e_plain.hex", 59, {0xFF, 0xFF, 0xFF, 0xFF}, true, true},
      {"'F' records past the end", "f_be.hex", 68, {0x00, 0x00, 0x00, 0x04}, true, true},
      {"'F' records of no size", "f_be.hex", 29, {0x00}, true, false},
      {"'F' records smaller than their values", "f_be.hex", 29, {0x03}, true, false},
      {"'E' records smaller than their values", "e_plain.hex", 58, {0x01}, true, false},
      // 'L' records are not checked against the block: the read fails.
      {"'L' records past the end", "l_intervals.hex", 68, {0x7F, 0xFF, 0xFF, 0xFF}, true, false},
      {"header length past the block", "f_be.hex", 32, {0xFF, 0xFF}, false, false},
      {"more sensors than bytes", "h_gps.hex", 28, {0xFF}, false, false},
  };
  for (const Case& c : cases) {
    Bytes b = Load(c.file);
    // Overwrites bytes in place, so the block keeps its length and only what its header promises
    // changes. Multi-byte values are given high byte first.
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + c.offset);
    EventAll e;
    RecordingHooks hooks;
    EXPECT_EQ(Parse(b, e, &hooks), kEventDataError) << c.what;
    EXPECT_EQ(hooks.headerCalls, c.headerHandedOn ? 1 : 0) << c.what;
    EXPECT_EQ(hooks.dataCalls, c.dataHandedOn ? 1 : 0) << c.what;
    if (c.dataHandedOn) EXPECT_LE(hooks.dataOffset + hooks.dataLength, b.size()) << c.what;
    // A claimed count such as 0xFFFFFFFF must not lead to more slots than the block has bytes.
    EXPECT_LE(e.records.size(), b.size()) << c.what;
  }
  // Cut anywhere, every family stops at the end of what it was given.
  for (const char* file : {"c_ring.hex", "d_width8.hex", "e_plain.hex", "e_site_gas.hex", "k_site.hex", "f_be.hex",
                           "f_le.hex", "h_gps.hex", "l_intervals.hex"}) {
    const Bytes b = Load(file);
    // Starts at 80 because shorter blocks are refused before any layout is read. Every cut has to
    // fail, so these files must not end in bytes the parser does not need.
    for (size_t n = 80; n < b.size(); ++n) {
      EventAll e;
      RecordingHooks hooks;
      // Set by hand because this loop calls ParseEvent directly: Parse() would pass the full size
      // instead of n.
      hooks.block = b.data();
      const int rc = ParseEvent(b.data(), static_cast<uint32_t>(n), &e, &hooks);
      EXPECT_EQ(rc, kEventDataError) << file << " cut at " << n;
      EXPECT_LE(hooks.dataCalls, 1) << file << " cut at " << n;
      // Bytes past n still exist in the buffer, so reading them would not crash. Comparing the
      // data copy with n is what reveals an overrun.
      if (hooks.dataCalls) EXPECT_LE(hooks.dataOffset + hooks.dataLength, n) << file << " cut at " << n;
      EXPECT_LE(hooks.headerLength, n);
    }
  }
}

// The time list is filled when the event is finished, so its three entries show that this step
// does not depend on hooks being present.
TEST(ParseEvent, WithoutHooksTheEventIsStillFinished) {
  Bytes b = Load("e_plain.hex");
  EventAll e;
  ASSERT_EQ(ParseEvent(b.data(), static_cast<uint32_t>(b.size()), &e, nullptr), 0);
  EXPECT_EQ(e.timeList, (std::vector<uint16_t>{60, 60, 60}));
}

TEST(ParseEvent, SupportedEvents) {
  EventHeader h;
  struct Case {
    char letter;
    uint8_t marker, mode;
    bool supported;
  };
  // The marker matters only for 'L', which also needs mode 1 or 3. The other supported letters
  // pass with zero marker and mode, and 'G' is refused even with values that would suit 'L'.
  const Case cases[] = {
      {'C', 0, 0, true},       {'D', 0, 0, true},       {'E', 0, 0, true},       {'F', 0, 0, true},
      {'H', 0, 0, true},       {'K', 0, 0, true},       {'G', 0xFD, 1, false},   {'L', 0xFD, 1, true},
      {'L', 0xFD, 3, true},    {'L', 0xFD, 2, false},   {'L', 0x00, 1, false},
  };
  for (const Case& c : cases) {
    // One header serves all cases, so each case sets all four bytes and nothing carries over from
    // the one before.
    h.bytes[0] = h.bytes[1] = c.marker;
    h.bytes[2] = static_cast<uint8_t>(c.letter);
    h.bytes[61] = c.mode;
    EXPECT_EQ(IsSupportedEvent(h), c.supported) << c.letter << int(c.mode);
  }
}

}  // namespace
}  // namespace logbook
