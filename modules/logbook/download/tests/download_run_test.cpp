// One datalog run as the progress dialog's worker makes it: what each mode
// sends, the result it ends with, the progress it reports, and the rules
// shared by every mode (serial check, station flag, stop).
#include <algorithm>

#include "download_fixture.h"

namespace dltest {
namespace {

// The entries arrive in the instrument's order, with their index in byte 4, and stay marked as not
// downloaded. Progress must start at 0, never step back and end at 1000. The serial check is
// counted with "at least", because for that command Sent counts every frame seen, queries
// included.
TEST_F(PtyRun, ListReadsEveryEventWithProgressAndTexts) {
  ASSERT_EQ(0, Run(kModeUpdateList));
  ASSERT_EQ(3u, download.events.size());
  EXPECT_EQ(u"24/03/01 08:00", download.events[0].NameText());
  EXPECT_EQ(u"24/03/01 10:00", download.events[2].NameText());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(0, download.events[i].downloaded);
    EXPECT_EQ(16, download.events[i].listEntry[3]);
    EXPECT_EQ(i, download.events[i].listEntry[4]);
  }
  EXPECT_GE(Sent(0x2020), 1u) << "the serial is checked on a direct link";
  EXPECT_EQ((std::vector<std::u16string>{u"Downloading...", u"Parsing..."}), sink.texts);
  ASSERT_FALSE(sink.positions.empty());
  EXPECT_EQ(0, sink.positions.front());
  EXPECT_EQ(1000, sink.positions.back());
  EXPECT_TRUE(std::is_sorted(sink.positions.begin(), sink.positions.end()));
  EXPECT_TRUE(kept.events.empty()) << "the list alone leaves the kept model to the event-list dialog";
}

struct ModeCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.what; }
  const char* what;
  int mode;
  // The fixture's members are protected, so the record and the simulator are handed to the case
  // directly, and a stop is arranged through the public StopAtForTable.
  std::function<void(PtyRun&, InputModuleData&, datalogsim::DatalogSim&)> setUp;
  int result;
  std::vector<std::pair<uint16_t, size_t>> sent;  // command, how often
};

class ModeTable : public PtyRun, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, EndsWithItsCode) {
  const ModeCase& c = GetParam();
  // This runs after the transport has started. Run settles the node before the download begins, so
  // the simulator's thread sees the changes made here.
  if (c.setUp) c.setUp(*this, record, sim);
  EXPECT_EQ(c.result, Run(c.mode)) << c.what;
  for (auto [code, n] : c.sent) EXPECT_EQ(n, Sent(code)) << c.what << ": 0x" << std::hex << code;
  // The bar must reach its end on failures and stops too, not only on success.
  EXPECT_EQ(1000, sink.positions.back()) << c.what;
}

// The counts are exact. A refused or short entry is asked for once, so neither is retried, while
// the silent case states no count. For the stop, StopAt starts from a count of 0 and sets the
// event when request 2 arrives. The tests are named by index because the descriptions contain
// characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTable,
    ::testing::Values(
        ModeCase{"another instrument on the port", kModeUpdateList,
                 [](PtyRun&, InputModuleData& r, datalogsim::DatalogSim&) { SetSerial(r, "OTHER00001"); }, 516,
                 {{0x2080, 0}}},
        ModeCase{"selected with no index through a station: no serial check", kModeDownloadSelected,
                 [](PtyRun&, InputModuleData& r, datalogsim::DatalogSim&) { r.link.stationMode = 1; }, 0,
                 {{0x2020, 0}}},
        ModeCase{"selected with no index", kModeDownloadSelected, nullptr, 0, {{0x2080, 0}, {0x2088, 0}}},
        ModeCase{"raw file: the instrument is not opened", kModeOpenRawFile, nullptr, 0, {{0x2020, 0}}},
        ModeCase{"no events", kModeUpdateList,
                 [](PtyRun&, InputModuleData&, datalogsim::DatalogSim& s) { s.events.clear(); }, 521, {}},
        ModeCase{"list silent", kModeUpdateList,
                 [](PtyRun&, InputModuleData&, datalogsim::DatalogSim& s) { s.faults.silentOn.insert(0x2080); },
                 770, {}},
        ModeCase{"list refused", kModeUpdateList,
                 [](PtyRun&, InputModuleData&, datalogsim::DatalogSim& s) { s.faults.refuseOn.insert(0x2081); },
                 770, {{0x2081, 1}}},
        ModeCase{"list entry short", kModeUpdateList,
                 [](PtyRun&, InputModuleData&, datalogsim::DatalogSim& s) { s.faults.shortOn.insert(0x2081); },
                 517, {{0x2081, 1}}},
        // Whether the reply or the stop comes first, the entry is asked for
        // once: a stop never makes the link send it again.
        ModeCase{"stopped at the second entry", kModeUpdateList,
                 [](PtyRun& t, InputModuleData&, datalogsim::DatalogSim&) { t.StopAtForTable(0x2081, 2); }, 518,
                 {{0x2081, 2}}},
        ModeCase{"dump of an instrument without one", kModeDumpMemory,
                 [](PtyRun&, InputModuleData& r, datalogsim::DatalogSim&) { r.id = 0x40; }, 513,
                 {{0x4030, 0}, {0x4086, 0}}}),
    [](const ::testing::TestParamInfo<ModeCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(PtyRun, DeleteOnADriveIsRefusedWithoutTouchingAnything) {
  record.link.stationMode = 1;
  record.link.transport = DXB_TRANSPORT_DRIVE;
  // The drive path is a folder that exists, so the refusal cannot come from a missing path.
  corehelp::dxbSetDrivePath(record.link, dir.string());
  EXPECT_EQ(0xFFFE, Run(kModeDeleteEvents));
  EXPECT_EQ(1000, sink.positions.back());
}

TEST_F(PtyRun, StopBeforeASingleEventSendsNothing) {
  ASSERT_EQ(0, Run(kModeUpdateList));
  // Event 0 must be in the kept model, otherwise the run could end for lack of an event and not
  // because of the stop. The stop is set only after the list run, which it would have ended as
  // well.
  kept.MergeEvents(download);
  cancel.set();
  EXPECT_EQ(518, Run(kModeDownloadEvent, {}, 0));
  EXPECT_EQ(0u, Sent(0x2088));
}

// The id, the letter and the firmware number together choose the road. Letter 'D' leads to the
// image road with id 0x00700000 but to the event road with 0x00030000, and 'K' takes the event
// road on both sides of 20000.
TEST_F(PtyRun, FamilySelectionOfDownloadAll) {
  struct Family {
    const char* what;
    uint32_t id;
    uint8_t letter;
    uint32_t firmware;
    bool eventRoad;  // else the image road
  };
  const Family families[] = {
      {"Pellum3", 0x05030000, 'A', 10000, true},
      {"Korrin2 with an image letter", 0x00030000, 'D', 10000, true},
      {"'K' below 20000 (grouped)", 0x00700000, 'K', 19999, true},
      {"'K' from 20000", 0x00700000, 'K', 20000, true},
      {"'E'", 0x00700000, 'E', 10000, true},
      {"'F'", 0x00700000, 'F', 10000, true},
      {"'H'", 0x00700000, 'H', 10000, true},
      {"'D' keeps one image", 0x00700000, 'D', 10000, false},
  };
  sim.image = datalogsim::BuildEEvent({24, 1, 1, 0, 0, 0}, 4);
  for (const auto& f : families) {
    record.id = f.id;
    record.extra.datalogRev = f.letter;
    record.firmwareNumber = f.firmware;
    // The simulator's counters run on through the whole loop, so each family is judged by the
    // difference. Before the fifth row 0x2080 has been counted 4 times, and afterwards 5.
    const size_t lists = Sent(0x2080), images = Sent(0x2083);
    EXPECT_EQ(0, Run(kModeDownloadAll)) << f.what;
    EXPECT_EQ(f.eventRoad ? 1u : 0u, Sent(0x2080) - lists) << f.what;
    EXPECT_EQ(f.eventRoad ? 0u : 1u, Sent(0x2083) - images) << f.what;
    // The kept model is carried from family to family. Repeated event downloads must stay at 3
    // without duplicates, and the final image download must replace those 3 with its single event.
    EXPECT_EQ(f.eventRoad ? 3u : 1u, kept.events.size()) << f.what;
  }
}

}  // namespace
}  // namespace dltest
