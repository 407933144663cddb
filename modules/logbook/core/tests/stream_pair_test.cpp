// The datalog model through the kit's stream pair into a real project file,
// read back by python3-olefile.
#include <gtest/gtest.h>

#include "logbook/module_data.h"
#include "model_fixtures.h"
#include "modkit/stream_pair.h"
#include "platform/compound_file.h"
#include "test_support.h"

using namespace logbook;
using logbook::fixtures::Bytes;
using velmora::testsupport::TempDir;

namespace {

// The events differ in record count (50, 100, 150), raw value and interval, so a stream that mixed
// up or cut short the events could not match after loading.
CModuleData Model() {
  CModuleData m;
  m.hasData = 1;
  for (uint8_t n = 1; n <= 3; ++n) {
    EventAll e = logbook::fixtures::EventNumbered('F', n);
    e.sensors = {logbook::fixtures::SensorWith(n, n)};
    e.records.assign(50 * n, 0x1122334455667788ull + n);
    e.timeList.assign(50 * n, static_cast<uint16_t>(10 * n));
    e.downloaded = 1;
    e.FormatStartTime();
    m.events.push_back(e);
  }
  return m;
}

// Both callbacks keep a reference to the model, so it has to outlive the returned pair. The model
// image comes first, the time image second.
modkit::StreamPairSave SaverOf(const CModuleData& m) {
  return {[&m](Bytes& image) { return m.SaveModelStream(image); },
          [&m](Bytes& image) { return m.SaveTimeStream(image); }};
}

}  // namespace

TEST(DatalogStreamPair, SavedProjectHoldsS1S2AndTime) {
  TempDir dir;
  const auto path = dir / "project.vel";
  {
    // SaveStreamPair is given the path of an existing project. The inner scope closes the new file
    // before the save opens it.
    auto f = velmora::CompoundFile::create(path);
    ASSERT_TRUE(f && f->commit());
  }
  const CModuleData saved = Model();
  std::string why;
  ASSERT_EQ(modkit::SaveStreamPair(path, nullptr, modkit::kDatalogStreams, saved.hasData, SaverOf(saved), &why),
            modkit::kModuleDataOk)
      << why;

  Bytes s1, time;
  ASSERT_TRUE(saved.SaveModelStream(s1));
  ASSERT_TRUE(saved.SaveTimeStream(time));
  // S2 is a check on S1: one byte 1, then the MD5 of everything in S1 after its first four bytes.
  // Bytes 4 to 7 of S1 and of TIME hold the size of the plain image, little-endian, which must
  // equal the sizes built in memory above.
  static const char kCheck[] = R"(
import olefile, sys, hashlib, struct
ole = olefile.OleFileIO(sys.argv[1])
names = sorted('/'.join(e) for e in ole.listdir(streams=True, storages=False))
s1 = ole.openstream('DATALOG/S1').read()
s2 = ole.openstream('DATALOG/S2').read()
t = ole.openstream('DATALOG/TIME').read()
plain_s1, = struct.unpack('<I', s1[4:8])
plain_t, = struct.unpack('<I', t[4:8])
print(names)
print(len(s2) == 17 and s2[0] == 1 and s2[1:] == hashlib.md5(s1[4:]).digest())
print(plain_s1, plain_t)
)";
  auto r = velmora::testsupport::python(kCheck, {path.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "['DATALOG/S1', 'DATALOG/S2', 'DATALOG/TIME']\nTrue\n" + std::to_string(s1.size()) + " " +
                       std::to_string(time.size()) + "\n");

  // Both images load into a scratch model, and the last callback moves it over the live one. A
  // load that fails halfway therefore leaves the live model as it was.
  CModuleData fresh, live;
  ASSERT_EQ(modkit::LoadStreamPair(
                path, nullptr, modkit::kDatalogStreams,
                {[&](std::span<const uint8_t> image) { return fresh.LoadModelStream(image); },
                 [&](std::span<const uint8_t> image) { return fresh.LoadTimeStream(image); },
                 [&] {
                   fresh.hasData = 1;
                   live = std::move(fresh);
                 }},
                &why),
            modkit::kModuleDataOk)
      << why;
  Bytes back, backTime;
  ASSERT_TRUE(live.SaveModelStream(back));
  ASSERT_TRUE(live.SaveTimeStream(backTime));
  // Saving the loaded model again and comparing the bytes covers every stored field without naming
  // them.
  EXPECT_EQ(back, s1);
  EXPECT_EQ(backTime, time);
  EXPECT_EQ(live.hasData, 1);
  EXPECT_EQ(live.events[2].timeList.size(), 150u);
}

TEST(DatalogStreamPair, ModelWithoutDataWritesNothing) {
  TempDir dir;
  const auto path = dir / "project.vel";
  {
    auto f = velmora::CompoundFile::create(path);
    ASSERT_TRUE(f && f->commit());
  }
  // The whole file is kept, since a failed save must not leave even a changed directory entry or
  // empty stream behind.
  const std::string before = velmora::testsupport::readFile(path);
  CModuleData tooMany;
  tooMany.hasData = 1;
  // One event over the limit makes the model image fail. hasData is set, so the failure comes from
  // the size and not from an empty model.
  tooMany.events.resize(kMaxStoredEvents + 1);
  // A model the images cannot hold fails before the file is touched.
  EXPECT_EQ(modkit::SaveStreamPair(path, nullptr, modkit::kDatalogStreams, tooMany.hasData, SaverOf(tooMany)),
            modkit::kModuleDataFailed);
  EXPECT_EQ(velmora::testsupport::readFile(path), before);
}
