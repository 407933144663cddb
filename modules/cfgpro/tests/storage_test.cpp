/*
 * Exercises saving and loading of a module configuration through a project file on disk. One
 * fixture owns the temporary file and a context, fills the work data or writes raw streams by
 * hand, and the tests pass that file to SaveModuleData and LoadModuleData. Saved files are read
 * back both by the module and by Python and protoc, so a mistake shared by the module's writer and
 * reader still shows. Hand-written streams cover the older layouts and the refusals, where a
 * rejected file must leave the context as it was.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cfgpro/project_storage.h"
#include "cfgpro_fixtures.h"
#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "platform/byte_io.h"
#include "test_support.h"

using namespace cfgpro;
using test::MakeSensor;
using velmora::testsupport::TempDir;

namespace {

// Member order matters: file is built from dir, and ctx from record and view, so each must be
// declared after what it uses.
struct Project {
  TempDir dir;
  std::filesystem::path file = dir / "project.vel";
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};

  // Commits an empty project file first, because WriteStreams and Expanded open it with the create
  // flag off.
  Project() {
    CModuleStorage st(file, nullptr);
    EXPECT_TRUE(st.OpenFile(true, true) && st.Commit());
    // A fixed time makes the saved gmt_config_time predictable for the protoc check.
    ctx.now = 1700000000;
  }

  // Gives each separately stored part something to find again: sensors, gas tables, wireless
  // settings and the extension area. Tests that skip this call work on a context with nothing to
  // save.
  void FillWork() {
    CModuleData& w = ctx.work;
    w.DataValid = 1;
    StruSensor s = MakeSensor(0x01, 0x02, 0);
    s.NameA = "CO";
    s.SerialA = "S-1";
    w.Sensors.push_back(s);
    w.Sensors.push_back(MakeSensor(0x02, 0x01, 1));
    w.Gas.gasTable.assign(3, GasSlot());
    w.Gas.gasTable[2].SetNarrow(gasrec::Name, "Third");
    w.Gas.igtTables.push_back({0, {1, 2}});
    w.Set(area::RoamingStatus, 1);
    w.Set(area::RadioDeviceType, 4);
    // An offset in the extension area, set to a value other than zero so that the round trip can
    // tell it from a cleared byte.
    w.Set(Field{area::kExtendedOffset + 100, 1}, 0x66);
  }

  // Writes CONFIG (and WIRELESS when given) as an older file held them.
  void WriteStreams(const char* storage, const std::vector<uint8_t>& payload, uint8_t version,
                    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {}, bool badDigest = false) {
    // The digest covers the compressed bytes, not the payload, so it has to be computed after
    // compression.
    std::vector<uint8_t> s1, digest;
    ASSERT_TRUE(CompressByteArray(payload, s1));
    ASSERT_TRUE(ComputeMd5(s1, digest));
    // Flipping one bit keeps the digest's length, so the refusal comes from the comparison and not
    // from a short stream.
    if (badDigest) digest[3] ^= 1;
    // S2 is the version byte followed by the 16 MD5 bytes, 17 in all.
    std::vector<uint8_t> s2{version};
    s2.insert(s2.end(), digest.begin(), digest.end());
    CModuleStorage st(file, &ctx.record);
    // Opens the existing file, so a second call for another storage adds to what the first one
    // wrote.
    ASSERT_TRUE(st.OpenFile(false, true) && st.OpenModuleStorage(true, storage));
    ASSERT_TRUE(st.WriteStream(s1, "S1", true) && st.WriteStream(s2, "S2", false));
    for (const auto& [name, bytes] : extra) ASSERT_TRUE(st.WriteStream(bytes, name, true));
    ASSERT_TRUE(st.Commit());
  }

  // Undoes the storage steps only: reads S1 and decompresses it, without checking S2 or parsing
  // the result.
  std::vector<uint8_t> Expanded(const char* storage) {
    CModuleStorage st(file, &ctx.record);
    std::vector<uint8_t> s1, out;
    EXPECT_TRUE(st.OpenFile(false, false) && st.OpenModuleStorage(false, storage) && st.ReadStream(s1, "S1", true));
    EXPECT_TRUE(DecompressByteArray(s1, out));
    return out;
  }
};

// Sets name and serial as wide text in the sensor's head record, not in NameA and SerialA, so a
// load has to fill those two from the record.
std::vector<uint8_t> OldRawImage() {
  CModuleData d;
  StruSensor s = MakeSensor(0x05, 0x01, 3);
  s.head.SetWide(sensor::Name, "H2S");
  s.head.SetWide(sensor::Serial, "Z9");
  d.Sensors.push_back(s);
  d.Set(area::AlarmType, 2);
  d.Set(Field{519, 1}, 0x77);  // a field of the older extension layout
  return d.BuildRawImage();
}

// Both entries share socket 1, id 5 and sub-id 1 and differ only in name. The loader keeps one
// entry per key and the later one wins, so "second" remains.
std::vector<uint8_t> SupportedList() {
  message::qelinstrument::SupportedSensorList l;
  l.set_max_sensor(4);
  l.set_current_sensor(1);
  for (const char* name : {"first", "second"}) {
    auto* e = l.add_supported_list();
    e->set_socket(1);
    e->set_id(5);
    e->set_sub_id(1);
    e->set_name(name);
  }
  std::string bytes;
  l.SerializeToString(&bytes);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ProjectStorage, SavedStreamsAsAnotherReaderSeesThem) {
  Project p;
  p.FillWork();
  ASSERT_TRUE(SaveModuleData(p.ctx, p.file));
  // Checks the bytes without the module's code: S1 starts with a little-endian length of the rest,
  // and the digest leaves out that 4-byte prefix. With three gas slots the length in GAS2 must be
  // 1156 + 144 * 3 = 1588.
  const auto r = velmora::testsupport::python(R"(
import sys, olefile, hashlib, struct
f = olefile.OleFileIO(sys.argv[1])
names = sorted('/'.join(e) for e in f.listdir())
print(names)
s1 = f.openstream('CONFIG/S1').read()
s2 = f.openstream('CONFIG/S2').read()
assert struct.unpack('<I', s1[:4])[0] == len(s1) - 4
assert len(s2) == 17 and s2[0] == 2, s2
assert s2[1:] == hashlib.md5(s1[4:]).digest()
w1 = f.openstream('WIRELESS/S1').read()
w2 = f.openstream('WIRELESS/S2').read()
assert w2[1:] == hashlib.md5(w1[4:]).digest()
gas = f.openstream('CONFIG/GAS2').read()
assert struct.unpack('<I', gas[4:8])[0] == 1156 + 144 * 3
print('ok')
)",
                                              {p.file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("'CONFIG/GAS2', 'CONFIG/S1', 'CONFIG/S2', 'WIRELESS/S1', 'WIRELESS/S2'"), std::string::npos)
      << r.out;

  // The decompressed S1 is a bare protobuf message, so protoc can decode it against the schema by
  // field name.
  const auto message = p.Expanded("CONFIG");
  std::ofstream(p.dir / "s1.bin", std::ios::binary).write(reinterpret_cast<const char*>(message.data()),
                                                           static_cast<std::streamsize>(message.size()));
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR
       " qelinstrument.proto < " + (p.dir / "s1.bin").string()});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  // The first sensor was made from 0x01 and 0x02, which gives sensor_id 0x0102 = 258.
  for (const char* text : {"model_name: \"Test Monitor\"", "gmt_config_time: 1700000000", "sensor_id: 258",
                           "sensor_name: \"CO\"", "sensor_sn: \"S-1\"", "product_type: 2", "u8_Patch: 65"})
    EXPECT_NE(decoded.out.find(text), std::string::npos) << text << "\n" << decoded.out.substr(0, 2000);
}

TEST(ProjectStorage, LoadTakesTheSavedConfigurationWhole) {
  Project p;
  p.FillWork();
  ASSERT_TRUE(SaveModuleData(p.ctx, p.file));

  // Loads into a second context, so the values checked below can only come from the file.
  config_controls::FakeControlView view;
  CfgproContext other(p.record, view);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(LoadModuleData(other, p.file));
    ASSERT_EQ(other.work.Sensors.size(), 2u) << "a second load does not add the sensors again";
  }
  EXPECT_EQ(other.work.DataValid, 1u);
  EXPECT_EQ(other.work.Sensors[0].NameA, "CO");
  EXPECT_EQ(other.work.Gas.gasTable.size(), 3u);
  EXPECT_EQ(RecordName(other.work.Gas.gasTable[2].bytes()), "Third");
  EXPECT_EQ(other.work.Gas.igtTables.size(), 1u);
  EXPECT_EQ(other.work.Get(area::RoamingStatus), 1u) << "kept by the wireless storage";
  EXPECT_EQ(other.work.Get(Field{area::kExtendedOffset + 100, 1}), 0x66u);
  // A load fills the device data as well as the work data.
  EXPECT_EQ(other.device.Sensors.size(), 2u);
}

// With an empty work area the save still reports success, and the file must stay identical byte
// for byte.
TEST(ProjectStorage, NothingToSaveLeavesTheFile) {
  Project p;
  const std::string before = velmora::testsupport::readFile(p.file);
  ASSERT_TRUE(SaveModuleData(p.ctx, p.file));
  EXPECT_EQ(velmora::testsupport::readFile(p.file), before);
}

TEST(ProjectStorage, OlderLayoutLoads) {
  Project p;
  p.WriteStreams("CONFIG", OldRawImage(), 1, {{"PB", SupportedList()}});
  // The image is 4 leading bytes plus 2048 of settings, so a field's index is 4 plus its offset
  // from the start of the wireless area.
  std::vector<uint8_t> wireless(2052, 0);
  wireless[4 + (area::RoamingStatus.offset - area::kWirelessOffset)] = 1;
  p.WriteStreams("WIRELESS", wireless, 0);
  ASSERT_TRUE(LoadModuleData(p.ctx, p.file));
  const CModuleData& w = p.ctx.work;
  ASSERT_EQ(w.Sensors.size(), 1u);
  EXPECT_EQ(w.Sensors[0].NameA, "H2S");
  EXPECT_EQ(w.Sensors[0].SerialA, "Z9");
  EXPECT_EQ(w.Get(area::AlarmType), 2u);
  // The shift is 400: offset 519 in the older image becomes 919.
  EXPECT_EQ(w.Get(Field{919, 1}), 0x77u) << "older extension fields moved up";
  EXPECT_EQ(w.Get(area::RoamingStatus), 1u);
  EXPECT_EQ(w.Get(area::WirelessValid), 1u);
  ASSERT_EQ(w.SupportedSensors.size(), 1u);
  EXPECT_EQ(w.SupportedSensors.begin()->second.name, "second");
  EXPECT_EQ(w.MaxSensor, 4);
}

// Each case gets a fresh project holding one sensor and alarm type 7, values that a partial load
// would replace.
TEST(ProjectStorage, RefusedFilesLeaveTheRecord) {
  // The reason names what is wrong with the file's own layout: a version-2
  // file is not reported as an unknown version of the older one.
  struct Case {
    const char* what;
    std::function<void(Project&)> write;
    const char* why;
  } cases[] = {
      {"no CONFIG storage", [](Project&) {}, "no readable configuration"},
      {"version 3", [](Project& p) { p.WriteStreams("CONFIG", OldRawImage(), 3); }, "unknown configuration version"},
      {"bad digest", [](Project& p) { p.WriteStreams("CONFIG", OldRawImage(), 1, {}, true); },
       "configuration does not match its digest"},
      {"damaged raw image", [](Project& p) { p.WriteStreams("CONFIG", std::vector<uint8_t>{1, 0, 0, 0, 9}, 1); },
       "configuration image is damaged"},
      {"bad wireless digest",
       [](Project& p) {
         // CONFIG is valid here, so this case shows that nothing from it is applied before the
         // wireless digest has been checked.
         p.WriteStreams("CONFIG", OldRawImage(), 1);
         p.WriteStreams("WIRELESS", std::vector<uint8_t>(2052, 1), 0, {}, true);
       },
       "wireless settings are damaged"},
      {"message that is no message", [](Project& p) { p.WriteStreams("CONFIG", {0xFF, 0xFF, 0xFF}, 2); },
       "configuration message does not parse"},
      {"message with a bad digest", [](Project& p) { p.WriteStreams("CONFIG", {0x08, 0x01}, 2, {}, true); },
       "configuration does not match its digest"},
  };
  for (const auto& c : cases) {
    Project p;
    p.ctx.work.Sensors.push_back(MakeSensor(9, 9, 9));
    p.ctx.work.Set(area::AlarmType, 7);
    c.write(p);
    std::string why;
    EXPECT_FALSE(LoadModuleData(p.ctx, p.file, &why)) << c.what;
    // Only the start of the reason is compared, so the loader may add details after it.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.what << ": " << why;
    EXPECT_EQ(p.ctx.work.Sensors.size(), 1u) << c.what;
    EXPECT_EQ(p.ctx.work.Get(area::AlarmType), 7u) << c.what;
    EXPECT_EQ(p.ctx.work.DataValid, 0u) << c.what;
  }
}

// Unlike a damaged CONFIG or WIRELESS, an unreadable gas or supported-sensor stream does not fail
// the load: that part stays empty and the sensors still arrive.
TEST(ProjectStorage, RefusedGasStreamsLeaveTheirPart) {
  Project p;
  p.WriteStreams("CONFIG", OldRawImage(), 1, {{"GAS", {1, 2, 3}}, {"PB", {0xFF, 0xFF}}});
  ASSERT_TRUE(LoadModuleData(p.ctx, p.file));
  EXPECT_TRUE(p.ctx.work.Gas.igtTables.empty());
  EXPECT_TRUE(p.ctx.work.SupportedSensors.empty());
  EXPECT_EQ(p.ctx.work.Sensors.size(), 1u);
}
