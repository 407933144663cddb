/*
 * Checks the stored form of a CModuleData down to single bytes: a four-byte size that leaves
 * itself out, a two-byte event count, then four sections that each go through the events in order.
 * Section 1 holds header, sensors, snapshots, records, download flag and name, section 2 the head
 * of the list entry, section 3 the GPS fixes, section 4 the K snapshots. Intervals have their own
 * stream, loaded onto a model that already has the same number of events. RichModel supplies the
 * image that is cut and patched at computed offsets, so changing its contents moves those offsets.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

#include "logbook/module_data.h"
#include "model_fixtures.h"
#include "test_support.h"

using namespace logbook;
using logbook::fixtures::Bytes;
using logbook::fixtures::EventNumbered;
using logbook::fixtures::FromHex;
using logbook::fixtures::Hex;
using velmora::testsupport::TempDir;

namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros only compile in functions that return void. After
// a failed save the test goes on with whatever image holds.
Bytes Save(const CModuleData& m) {
  Bytes image;
  EXPECT_TRUE(m.SaveModelStream(image));
  return image;
}

Bytes SaveTime(const CModuleData& m) {
  Bytes image;
  EXPECT_TRUE(m.SaveTimeStream(image));
  return image;
}

// One 'E' event with a header whose bytes 0..79 are all named, no sensors,
// one record slot and the name "A": an image written before list entries,
// GPS fixes and K snapshots were stored.
const char kSection1Only[] = R"(
  85000000                      # size: ignored by the reader
  0100                          # one event
  00004500 00000000 00000000 00000000   # header 0..15, 'E' at byte 2
  00000000 00000000 180305 0a0000       # 16..23; start 24-03-05 10:00:00 at 24
  180305 0b1e00 0000 00000000 00000000  # end at 30; 36..45
  00000000 00000000 00000000 00000000   # 46..61
  00000000 00000000 00000000 00000000   # 62..77
  0000                                  # 78..79
  00                            # no sensors
  00000000                      # no snapshots
  01000000 0807060504030201     # one record slot
  01000000                      # downloaded
  4100 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000
)";

// A 'K' snapshot record: site "SITE-1", 24-03-05 10:00:01, 45 %RH, 21 C, ok.
const char kSnapshotK1[] = "534954452d31000000 180305 0a0001 2d000000 7900 00";
// Differs from the first in each part the tests read back: site "SITE-2", 46 %RH (2e), temperature
// byte 78 = 120, which is 20 C plus 100, and status 3.
const char kSnapshotK2[] = "534954452d32000000 180305 0a0002 2e000000 7800 03";

// The hex must decode to no more than kSnapshotKSize bytes, as the copy has no bound of its own.
// Both constants give 9 + 6 + 4 + 2 + 1 = 22 bytes.
RecordInfoSnapshotK SnapshotK(const char* hex) {
  RecordInfoSnapshotK s;
  Bytes b = FromHex(hex);
  std::copy(b.begin(), b.end(), s.bytes.begin());
  return s;
}

// A model that uses every stored field.
CModuleData RichModel() {
  CModuleData m;
  EventAll f = EventNumbered('F', 1);
  f.header.bytes[25] = 4;  // site-ID mode
  f.sensors = {fixtures::SensorWith(0x10, 1), fixtures::SensorWith(0x20, 2)};
  // SensorWith fills the record from byte 21 on, so bytes 158 to 160 replace filler. From this
  // record the round trip test expects rawStep 5, the format "%.1f" and three measure columns.
  f.sensors[0].record[4] = 10;
  f.sensors[0].record[8] = 1;
  f.sensors[0].record[158] = 5;
  f.sensors[0].record[159] = 0xFF;
  f.sensors[0].record[160] = 0x0B;
  RecordInfoSnapshot snap;
  for (size_t i = 0; i < kSnapshotSize; ++i) snap.bytes[i] = static_cast<uint8_t>(0x30 + i);
  f.snapshots = {snap, snap};
  // The two large values have the top bit set, so a signed or narrower step on the way to the
  // image or the JSON would change them.
  f.records = {1, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull, 42};
  f.downloaded = 1;
  f.SetNameText(u"first event");
  for (size_t i = 0; i < kStoredListEntrySize; ++i) f.listEntry[i] = static_cast<uint8_t>(i * 7);
  f.gpsFlag = 1;
  // These coordinates are exact in binary floating point, so they can be compared with == and
  // survive the trip through decimal JSON. The count of -1 shows that satellites is stored signed.
  f.gps = {{51.5f, -0.125f, 7}, {-33.75f, 151.25f, -1}};
  f.timeList = {60, 60, 30};
  // Loading works out the derived sensor fields again, so they must be worked out here too before
  // highLimit and the column count can be compared with a loaded model.
  f.PrepareSensors();

  EventAll k = EventNumbered('K', 2);
  // Value 2 in this byte is the mode in which K snapshots are stored; with another value the two
  // below would be left out of the image.
  k.header.bytes[70] = 2;
  k.snapshotsK = {SnapshotK(kSnapshotK1), SnapshotK(kSnapshotK2)};
  k.FormatStartTime();

  EventAll h = EventNumbered('H', 3);
  h.gpsFlag = 1;  // flag set, no fixes
  m.events = {f, k, h};
  return m;
}

// The model as read_s1.py prints it.
std::string Json(const CModuleData& m, size_t size) {
  // to_chars without a precision gives the shortest text that reads back as the same double, and
  // it ignores the locale, so the decimal sign is a point as JSON needs.
  auto num = [](double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  auto hexOf = [](const uint8_t* p, size_t n) { return "\"" + Hex(Bytes(p, p + n)) + "\""; };
  std::string out = "{\"size\": " + std::to_string(size) + ", \"events\": [";
  for (size_t i = 0; i < m.events.size(); ++i) {
    const EventAll& e = m.events[i];
    if (i) out += ", ";
    out += "{\"header\": " + hexOf(e.header.bytes.data(), kEventHeaderSize) + ", \"sensors\": [";
    for (size_t s = 0; s < e.sensors.size(); ++s)
      out += (s ? ", " : "") + hexOf(e.sensors[s].record.data(), kSensorRecordSize);
    out += "], \"snapshots\": [";
    for (size_t s = 0; s < e.snapshots.size(); ++s) out += (s ? ", " : "") + hexOf(e.snapshots[s].bytes.data(), kSnapshotSize);
    out += "], \"records\": [";
    // Written as plain decimal integers, which Python reads without a size limit:
    // 0xFFFFFFFFFFFFFFFF becomes 18446744073709551615 and still compares exactly.
    for (size_t s = 0; s < e.records.size(); ++s) out += (s ? ", " : "") + std::to_string(e.records[s]);
    out += "], \"downloaded\": " + std::to_string(e.downloaded) + ", \"name\": \"";
    // Characters are narrowed to one byte and not escaped, so names in the model must be plain
    // ASCII without quotes or backslashes.
    for (char16_t c : e.NameText()) out += static_cast<char>(c);
    out += "\", \"listEntry\": " + hexOf(e.listEntry.data(), kStoredListEntrySize);
    out += ", \"gpsFlag\": " + std::to_string(e.gpsFlag) + ", \"gps\": [";
    // The separator becomes a std::string here because the next operand is a literal, and two char
    // pointers cannot be added. The other loops add it to a string already.
    for (size_t s = 0; s < e.gps.size(); ++s)
      out += std::string(s ? ", " : "") + "[" + num(e.gps[s].latitude) + ", " + num(e.gps[s].longitude) + ", " +
             std::to_string(e.gps[s].satellites) + "]";
    out += "], \"snapshotsK\": [";
    for (size_t s = 0; s < e.snapshotsK.size(); ++s)
      out += (s ? ", " : "") + hexOf(e.snapshotsK[s].bytes.data(), kSnapshotKSize);
    out += "]}";
  }
  return out + "]}";
}

}  // namespace

TEST(ModelStreams, EmptyModelIsSixBytes) {
  CModuleData m;
  EXPECT_EQ(Hex(Save(m)), "020000000000");
  EXPECT_EQ(Hex(SaveTime(m)), "020000000000");
  CModuleData loaded;
  // Events put in beforehand show that a load replaces the list and does not append to it.
  loaded.events.resize(3);
  ASSERT_TRUE(loaded.LoadModelStream(FromHex("020000000000")));
  EXPECT_TRUE(loaded.events.empty());
  EXPECT_TRUE(loaded.LoadTimeStream(FromHex("020000000000")));
}

TEST(ModelStreams, ImageEndingAfterSection1Loads) {
  CModuleData m;
  m.hasData = 1;
  ASSERT_TRUE(m.LoadModelStream(FromHex(kSection1Only)));
  EXPECT_EQ(m.hasData, 0);  // the storage code sets it after a load
  ASSERT_EQ(m.events.size(), 1u);
  const EventAll& e = m.events[0];
  EXPECT_EQ(e.header.ModelLetter(), 'E');
  EXPECT_EQ(e.GetStartTime(), (EventTime{24, 3, 5, 10, 0, 0}));
  EXPECT_EQ(e.records, (std::vector<RecordInfoData>{0x0102030405060708ull}));
  EXPECT_EQ(e.downloaded, 1);
  EXPECT_EQ(e.NameText(), u"A");
  EXPECT_EQ(e.listEntry, (std::array<uint8_t, kListEntrySize>{}));
  EXPECT_EQ(e.gpsFlag, 0);
  // Saved again it gains the empty later sections and an exact size.
  Bytes expected = FromHex(kSection1Only);
  expected.insert(expected.end(), kStoredListEntrySize + 4, 0);
  expected[0] = 0x09;
  expected[1] = 0x01;  // 265 = 137 + 132 - 4
  EXPECT_EQ(Hex(Save(m)), Hex(expected));
}

TEST(ModelStreams, KEventsAlternatingModesAndGpsWithoutFixes) {
  CModuleData m;
  // The middle event is out of the snapshot mode, so a reader that expected a count for each 'K'
  // event would take the third event's count for the second's.
  EventAll on = EventNumbered('K', 1), off = EventNumbered('K', 2), again = EventNumbered('K', 3);
  on.header.bytes[70] = 2;
  again.header.bytes[70] = 2;
  off.header.bytes[70] = 1;
  on.snapshotsK = {SnapshotK(kSnapshotK1)};
  off.snapshotsK = {SnapshotK(kSnapshotK1)};  // not in the snapshot mode: not stored
  again.snapshotsK = {SnapshotK(kSnapshotK1), SnapshotK(kSnapshotK2)};
  again.gpsFlag = 1;
  m.events = {on, off, again};
  Bytes image = Save(m);
  ASSERT_EQ(image.size(), 849u);  // 6 + 3 x 255 + 4 (G) + 4 + 22 + 4 + 44
  EXPECT_EQ(Hex(Bytes(image.begin(), image.begin() + 6)), "4d0300000300");
  // Section 3 is complete for all three events before section 4 starts, and section 4 has no
  // placeholder for the middle event. The last line of the raw string has no '#', because FromHex
  // would then skip the snapshot digits appended to it.
  const std::string tail = Hex(FromHex(std::string(R"(
      00000000                # section 3: no GPS on the first two events
      00000000
      01000000 00000000       # the third: flag set, zero fixes
      01000000 )") + kSnapshotK1 + "  02000000 " + kSnapshotK1 + kSnapshotK2));
  EXPECT_EQ(Hex(image).substr(Hex(image).size() - tail.size()), tail);

  CModuleData loaded;
  ASSERT_TRUE(loaded.LoadModelStream(image));
  ASSERT_EQ(loaded.events.size(), 3u);
  EXPECT_EQ(loaded.events[0].snapshotsK, on.snapshotsK);
  EXPECT_TRUE(loaded.events[1].snapshotsK.empty());
  EXPECT_EQ(loaded.events[2].snapshotsK, again.snapshotsK);
  EXPECT_EQ(loaded.events[2].snapshotsK[1].Humidity(), 46u);
  EXPECT_EQ(loaded.events[2].snapshotsK[1].TemperaturePlus100(), 120);
  EXPECT_EQ(loaded.events[2].snapshotsK[1].Status(), 3);
  EXPECT_EQ(loaded.events[2].snapshotsK[0].SiteIdText(), "SITE-1");
  EXPECT_EQ(loaded.events[2].gpsFlag, 1);
  EXPECT_TRUE(loaded.events[2].gps.empty());
}

TEST(ModelStreams, RoundTripKeepsEveryStoredField) {
  CModuleData m = RichModel();
  Bytes image = Save(m);
  CModuleData loaded;
  ASSERT_TRUE(loaded.LoadModelStream(image));
  // Saving the loaded model again catches a loss in any stored field, including those not checked
  // one by one below.
  EXPECT_EQ(Hex(Save(loaded)), Hex(image));
  ASSERT_EQ(loaded.events.size(), 3u);
  const EventAll& f = loaded.events[0];
  EXPECT_EQ(f.records, m.events[0].records);
  EXPECT_EQ(f.snapshots, m.events[0].snapshots);
  EXPECT_EQ(f.gps[1].latitude, -33.75f);
  EXPECT_EQ(f.gps[1].satellites, -1);
  EXPECT_EQ(f.NameText(), u"first event");
  // Only the head of the list entry is stored.
  EXPECT_EQ(f.listEntry[127], m.events[0].listEntry[127]);
  EXPECT_EQ(f.listEntry[128], 0);
  // Loading recomputes what the sensors show.
  ASSERT_EQ(f.sensors.size(), 2u);
  EXPECT_EQ(f.sensors[0].rawStep, 5u);
  EXPECT_EQ(f.sensors[0].valueFormat, u"%.1f");
  EXPECT_EQ(f.sensors[0].measureColumnCount, 3);
  EXPECT_EQ(f.sensors[1].highLimit, m.events[0].sensors[1].highLimit);
  EXPECT_EQ(f.GetMeasureColumnCount(), m.events[0].GetMeasureColumnCount());
  // The intervals travel in TIME.
  ASSERT_TRUE(loaded.LoadTimeStream(SaveTime(m)));
  // f still refers to an element of loaded.events, so this also relies on LoadTimeStream filling
  // the events in place and not rebuilding the list.
  EXPECT_EQ(f.timeList, (std::vector<uint16_t>{60, 60, 30}));
  EXPECT_EQ(Hex(SaveTime(loaded)), Hex(SaveTime(m)));
}

TEST(ModelStreams, IndependentReaderSeesTheModel) {
  CModuleData m = RichModel();
  Bytes image = Save(m);
  TempDir dir;
  velmora::testsupport::writeFile(dir / "s1.bin", std::string(image.begin(), image.end()));
  // The size passed on is the one in the image's first field, which does not count its own four
  // bytes.
  velmora::testsupport::writeFile(dir / "model.json", Json(m, image.size() - 4));
  static const char kCompare[] = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import read_s1
decoded = read_s1.decode(open(sys.argv[2], 'rb').read())
expected = json.load(open(sys.argv[3]))
print('same' if decoded == expected else json.dumps(decoded))
)";
  const std::string script = LOGBOOK_READ_S1;
  auto r = velmora::testsupport::python(
      kCompare, {script.substr(0, script.rfind('/')), (dir / "s1.bin").string(), (dir / "model.json").string()});
  // A mismatch also ends with exit code 0 and prints the decoded model, so the output has to be
  // compared as well; on failure it shows what the reader saw.
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "same\n");
  // The reader as a program refuses a cut image.
  image.resize(image.size() - 30);
  // The image ends with a four-byte count and two 22-byte K snapshots, 48 bytes in all. Taking off
  // 30 leaves 18, so the cut falls 14 bytes into the first snapshot.
  velmora::testsupport::writeFile(dir / "cut.bin", std::string(image.begin(), image.end()));
  auto cut = velmora::testsupport::run({"/usr/bin/python3", script, (dir / "cut.bin").string()});
  EXPECT_NE(cut.exitCode, 0);
}

TEST(ModelStreams, ImagesEndingAfterSection2Or3Load) {
  CModuleData m = RichModel();
  Bytes full = Save(m);
  // RichModel: section 1 = 3 x 123 + 2 x 186 + 2 x 15 + 4 x 8 = 803 bytes.
  const size_t section1End = 6 + 803, section2End = section1End + 3 * 128;
  {
    CModuleData loaded;
    // Ending exactly between two sections is valid and leaves the later fields at their defaults.
    // The 'K' event is in the snapshot mode but gets an empty list, since section 4 is absent.
    ASSERT_TRUE(loaded.LoadModelStream(std::span(full).first(section2End)));
    EXPECT_EQ(loaded.events[0].listEntry[5], m.events[0].listEntry[5]);
    EXPECT_EQ(loaded.events[0].gpsFlag, 0);
    EXPECT_TRUE(loaded.events[1].snapshotsK.empty());
  }
  {
    // Section 3: 4 + 4 + 24 for the 'F' event, 4 for the K one, 4 + 4 for 'H'.
    CModuleData loaded;
    ASSERT_TRUE(loaded.LoadModelStream(std::span(full).first(section2End + 32 + 4 + 8)));
    EXPECT_EQ(loaded.events[0].gps.size(), 2u);
    EXPECT_EQ(loaded.events[2].gpsFlag, 1);
    EXPECT_TRUE(loaded.events[1].snapshotsK.empty());
  }
}

TEST(ModelStreams, LyingCountsAreRefusedAndLeaveTheModelEmpty) {
  const Bytes good = Save(RichModel());
  const size_t section2End = 6 + 803 + 3 * 128;
  // Each call patches its own copy of the good image, so the cases do not affect each other. The
  // new bytes must fit inside it, as nothing is inserted.
  auto patched = [&](size_t at, Bytes with) {
    Bytes b = good;
    std::copy(with.begin(), with.end(), b.begin() + at);
    return b;
  };
  // Offsets follow the 'F' event, the first in the image: head 6, header 80, sensor count 1, two
  // sensors of 186, snapshot count 4, two snapshots of 15, record count 4, four records of 8,
  // download flag 4, then the name. The GPS count sits four bytes into section 3, after the flag.
  // The last case patches the K snapshot count, 4 + 2 x 22 = 48 bytes before the end.
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"shorter than the head", FromHex("0200000000")},
      {"65535 events in a few bytes", FromHex("00000000 ffff") },
      {"events without their bytes", patched(4, {0x04, 0x00})},
      {"cut inside a header", Bytes(good.begin(), good.begin() + 50)},
      {"sensor count past the end", Bytes(good.begin(), good.begin() + 6 + 80 + 1 + 100)},
      {"snapshot count past the end", patched(6 + 80 + 1 + 2 * 186, {0xff, 0xff, 0xff, 0x0f})},
      {"record count past the end", patched(6 + 80 + 1 + 2 * 186 + 4 + 30, {0xff, 0xff, 0xff, 0xff})},
      {"cut inside the name", Bytes(good.begin(), good.begin() + 6 + 80 + 1 + 2 * 186 + 4 + 30 + 4 + 32 + 4 + 10)},
      {"GPS fix count past the end", patched(section2End + 4, {0xff, 0xff, 0xff, 0x7f})},
      {"GPS flag without its count", Bytes(good.begin(), good.begin() + section2End + 6)},
      {"K snapshot count past the end", patched(good.size() - 48, {0x00, 0x00, 0x00, 0x10})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a full model with hasData set shows that a refused load clears what was there
    // and does not keep the old events.
    CModuleData m = RichModel();
    m.hasData = 1;
    EXPECT_FALSE(m.LoadModelStream(c.image));
    EXPECT_TRUE(m.events.empty());
    EXPECT_EQ(m.hasData, 0);
  }
}

TEST(ModelStreams, LoadedNameIsAlwaysTerminated) {
  Bytes image = FromHex(kSection1Only);
  // The name is the last 30 bytes of this image, 15 two-byte characters. The loop sets the low
  // bytes to 'a' through 'o' and leaves no terminator, so the load must give up the fifteenth
  // character and 14 remain.
  const size_t nameAt = image.size() - 30;
  for (size_t i = 0; i < 15; ++i) image[nameAt + 2 * i] = static_cast<uint8_t>('a' + i);
  CModuleData m;
  ASSERT_TRUE(m.LoadModelStream(image));
  EXPECT_EQ(m.events[0].name.back(), 0);
  EXPECT_EQ(m.events[0].NameText(), u"abcdefghijklmn");
}

TEST(ModelStreams, ModelsBeyondTheCountsAreNotSaved) {
  CModuleData many;
  many.events.resize(kMaxStoredEvents + 1);
  // Filled beforehand so that a refused save is seen to empty the buffer, leaving no old image
  // that could be taken for the new one.
  Bytes image{1, 2, 3};
  EXPECT_FALSE(many.SaveModelStream(image));
  EXPECT_TRUE(image.empty());
  image = {1};
  EXPECT_FALSE(many.SaveTimeStream(image));
  EXPECT_TRUE(image.empty());
  many.events.resize(kMaxStoredEvents);
  EXPECT_TRUE(many.SaveModelStream(image));
  // An event without sensors, snapshots, records or fixes takes 123 + 128 + 4 = 255 bytes in
  // sections 1, 2 and 3.
  EXPECT_EQ(image.size(), 6 + kMaxStoredEvents * 255);

  CModuleData sensors;
  sensors.events.resize(1);
  sensors.events[0].sensors.resize(kMaxStoredSensors + 1);
  EXPECT_FALSE(sensors.SaveModelStream(image));
  EXPECT_TRUE(image.empty());
}

TEST(TimeStream, MismatchOrCutChangesNothing) {
  CModuleData m = RichModel();
  const Bytes time = SaveTime(m);
  // Size 0x14 = 20, three events, then the first event's four-byte interval count and its two-byte
  // values, 60 being 3c00. The total is 6 + (4 + 6) + 4 + 4 = 24 bytes.
  EXPECT_EQ(Hex(Bytes(time.begin(), time.begin() + 14)), "140000000300" "03000000" "3c003c00");
  CModuleData other = RichModel();
  other.events.pop_back();
  other.events[0].timeList = {7};
  EXPECT_FALSE(other.LoadTimeStream(time));
  EXPECT_EQ(other.events[0].timeList, (std::vector<uint16_t>{7}));

  CModuleData same = RichModel();
  same.events[0].timeList = {7};
  // The missing byte belongs to the last event's count, so the first event's intervals can be read
  // in full before the cut shows. The old {7} survives only if the whole stream is checked before
  // an event is changed.
  Bytes cut(time.begin(), time.end() - 1);
  EXPECT_FALSE(same.LoadTimeStream(cut));
  EXPECT_EQ(same.events[0].timeList, (std::vector<uint16_t>{7}));
  Bytes lying = time;
  // Bytes 6 to 9 are the first event's interval count.
  lying[6] = 0xff, lying[7] = 0xff, lying[8] = 0xff, lying[9] = 0xff;
  EXPECT_FALSE(same.LoadTimeStream(lying));
  EXPECT_FALSE(same.LoadTimeStream(FromHex("0000")));
  ASSERT_TRUE(same.LoadTimeStream(time));
  EXPECT_EQ(same.events[0].timeList, (std::vector<uint16_t>{60, 60, 30}));
  EXPECT_TRUE(same.events[1].timeList.empty());
}
