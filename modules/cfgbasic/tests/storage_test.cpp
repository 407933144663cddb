/*
 * Saves the module record into a project file, loads it back, and feeds the loader damaged
 * storages that it must refuse without touching the caller's record. The CONFIG storage holds two
 * streams: S1 is a length word followed by the compressed image, and S2 is a version byte followed
 * by the MD5 of the compressed bytes, without the length word. Project creates the file and can
 * write both streams by hand, so a test can break one rule at a time. The last test goes further
 * and follows a loaded record to the controls and sensor labels.
 */
#include <gtest/gtest.h>

#include "cfgbasic/project_storage.h"
#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "test_support.h"

using namespace cfgbasic;
using velmora::testsupport::TempDir;

namespace {

// A temporary folder with a committed project file that has no CONFIG storage yet. dir must be
// declared before file, whose path is built from it.
struct Project {
  TempDir dir;
  std::filesystem::path file = dir / "project.vel";
  InputModuleData record{};

  Project() {
    record.id = 0x42000000;
    CModuleStorage st(file, nullptr);
    EXPECT_TRUE(st.OpenFile(true, true) && st.Commit());
  }

  // A record with something in each part: two equal sensors, numeric and text items, and one byte
  // far into the extension block, so a part lost in packing shows up in a comparison.
  static CModuleData Filled() {
    CModuleData d;
    StruSensor s;
    s.SetName(u"CO");
    s.rec.Set(sensor::kDivisor, 10);
    s.rec.Set(sensor::kSpan, 500);
    s.UpdateFormat();
    d.sensors = {s, s};
    d.items.Set(item::kPassword, 0x1234);
    d.items.SetText(item::kSiteId, u"SITE1");
    d.extension.Set(Field{1023, 1}, 0x5A);
    return d;
  }

  // Writes CONFIG by hand, to give the reader what a damaged file holds.
  void WriteRaw(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2) {
    CModuleStorage st(file, &record);
    ASSERT_TRUE(st.OpenFile(false, true) && st.OpenModuleStorage(true, "CONFIG"));
    // The last argument asks WriteStream to put the length word in front. S1 needs it; S2 is
    // stored bare.
    ASSERT_TRUE(st.WriteStream(s1, "S1", true) && st.WriteStream(s2, "S2", false) && st.Commit());
  }

  // Builds a matching S2 for the given compressed bytes: one version byte and 16 digest bytes, 17
  // in all.
  static std::vector<uint8_t> Check(const std::vector<uint8_t>& s1, uint8_t version) {
    std::vector<uint8_t> digest;
    EXPECT_TRUE(ComputeMd5(s1, digest));
    std::vector<uint8_t> s2{version};
    s2.insert(s2.end(), digest.begin(), digest.end());
    return s2;
  }
};

}  // namespace

TEST(CfgbasicStorage, SaveAndLoadRoundTripReadByAnIndependentReader) {
  Project p;
  const CModuleData saved = Project::Filled();
  std::string why;
  ASSERT_TRUE(SaveModuleData(p.file, p.record, true, saved, &why)) << why;

  const auto r = velmora::testsupport::python(R"(
import sys, olefile, hashlib, struct
f = olefile.OleFileIO(sys.argv[1])
s1 = f.openstream('CONFIG/S1').read()
s2 = f.openstream('CONFIG/S2').read()
assert struct.unpack('<I', s1[:4])[0] == len(s1) - 4
assert len(s2) == 17 and s2[0] == 1, s2
assert s2[1:] == hashlib.md5(s1[4:]).digest()
# the LZARI stream starts with the plain image's length
print(struct.unpack('<I', s1[4:8])[0])
)", {p.file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(std::stoul(r.out), ImageSize(2));

  CModuleData loaded;
  ASSERT_TRUE(LoadModuleData(p.file, p.record, loaded, &why)) << why;
  EXPECT_EQ(loaded.Pack(), saved.Pack());
}

// With the presence flag false, saving succeeds but creates no CONFIG storage, so a later load has
// nothing to read and fails.
TEST(CfgbasicStorage, NothingPresentWritesNothing) {
  Project p;
  ASSERT_TRUE(SaveModuleData(p.file, p.record, false, Project::Filled()));
  CModuleStorage st(p.file, &p.record);
  ASSERT_TRUE(st.OpenFile(false, false));
  EXPECT_FALSE(st.OpenModuleStorage(false, "CONFIG"));
  CModuleData work;
  EXPECT_FALSE(LoadModuleData(p.file, p.record, work));
}

TEST(CfgbasicStorage, DamagedStoragesAreRefusedAndWorkIsKept) {
  const CModuleData saved = Project::Filled();
  std::vector<uint8_t> s1;
  ASSERT_TRUE(CompressByteArray(saved.Pack(), s1));
  std::vector<uint8_t> flipped = s1;
  // This stream is later paired with the digest of the unflipped bytes, so the mismatch is what
  // gives it away.
  flipped[flipped.size() / 2] ^= 0x10;
  std::vector<uint8_t> nineSensors = CModuleData().Pack();
  // Byte 4 of the image is the sensor count. The image is also resized to suit nine sensors and
  // gets a correct digest, which leaves the count itself as the reason to refuse.
  nineSensors[4] = 9;
  nineSensors.resize(ImageSize(9));
  std::vector<uint8_t> nineS1, hugeS1;
  ASSERT_TRUE(CompressByteArray(nineSensors, nineS1));
  // Decodes to more than any sound image can be.
  ASSERT_TRUE(CompressByteArray(std::vector<uint8_t>(kMaxImageSize + 1, 0), hugeS1));

  struct Case {
    const char* what;
    std::vector<uint8_t> s1, s2;
  };
  std::vector<uint8_t> shortS2 = Project::Check(s1, 1);
  // Leaves 16 bytes where the version and digest need 17.
  shortS2.pop_back();
  const Case cases[] = {
      {"version 2", s1, Project::Check(s1, 2)},
      {"flipped byte", flipped, Project::Check(s1, 1)},
      {"short S2", s1, shortS2},
      {"nine sensors", nineS1, Project::Check(nineS1, 1)},
      {"oversized expansion", hugeS1, Project::Check(hugeS1, 1)},
  };
  for (const Case& c : cases) {
    Project p;
    p.WriteRaw(c.s1, c.s2);
    CModuleData work;
    // Marks the caller's record, so that a loader that cleared or partly filled it before failing
    // would be noticed.
    work.items.Set(item::kHostId, 77);
    const CModuleData before = work;
    EXPECT_FALSE(LoadModuleData(p.file, p.record, work)) << c.what;
    EXPECT_EQ(work, before) << c.what;
  }

  // Version 0 is still read.
  Project p;
  p.WriteRaw(s1, Project::Check(s1, 0));
  CModuleData work;
  EXPECT_TRUE(LoadModuleData(p.file, p.record, work));
  EXPECT_EQ(work.Pack(), saved.Pack());
}

TEST(CfgbasicStorage, LengthWordBeyondTheStreamIsRefused) {
  Project p;
  const CModuleData saved = Project::Filled();
  std::vector<uint8_t> s1;
  ASSERT_TRUE(CompressByteArray(saved.Pack(), s1));
  std::vector<uint8_t> lying = s1;
  CModuleStorage::PrependLength(lying);
  // Raises the low byte of the length word, so that it claims 8 bytes more than follow it.
  lying[0] += 8;
  CModuleStorage st(p.file, &p.record);
  ASSERT_TRUE(st.OpenFile(false, true) && st.OpenModuleStorage(true, "CONFIG"));
  // The length word is already in place, hence false for S1. The digest is right for the
  // compressed bytes, so only the length is wrong.
  ASSERT_TRUE(st.WriteStream(lying, "S1", false) && st.WriteStream(Project::Check(s1, 1), "S2", false) && st.Commit());
  CModuleData work;
  EXPECT_FALSE(LoadModuleData(p.file, p.record, work));
}

#include "cfgbasic/item_tables.h"
#include "config_controls/fake_control_view.h"

TEST(CfgbasicStorage, LoadingShowsTheRecordAndLabelsTheSensors) {
  Project p;
  ASSERT_TRUE(SaveModuleData(p.file, p.record, true, Project::Filled()));
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  ctx.record = p.record;
  config_controls::CtrlDesc d;
  d.id = 501;
  CtrlHandle label = view.Create(d);
  ctx.controls.AddControl(label, 501, nullptr, 5);
  ctx.controls.AddLabel(1, "501");
  ctx.commands.AddGetCommand(1100, 0x2050, "501", {});
  ItemTables tables;
  std::vector<uint32_t> shown;
  // Get code 0x2050 is answered by reply 0x2150, so this handler runs when the record is shown. It
  // notes the password it was given, which proves that the loaded record reached it.
  tables.AddReply(0x2150, {nullptr, [&](CfgbasicContext&, const CModuleData& w, const ControlList&) {
                             shown.push_back(w.items.Get(item::kPassword));
                             return true;
                           }, nullptr});
  modkit::UnitTable units;
  // Tried first with a missing file: the load fails, and the single entry expected in shown at the
  // end proves that nothing was displayed.
  EXPECT_FALSE(LoadConfiguration(ctx, tables, units, p.dir / "missing.vel"));
  EXPECT_FALSE(ctx.configurationPresent);
  ASSERT_TRUE(LoadConfiguration(ctx, tables, units, p.file));
  EXPECT_TRUE(ctx.configurationPresent);
  EXPECT_EQ(ctx.device.sensors.size(), 2u);
  // The unit table is empty, so the label pairs the sensor's name with N/A.
  EXPECT_EQ(view.GetText(label), "CO(N/A)");
  EXPECT_EQ(shown, std::vector<uint32_t>{0x1234});
}
