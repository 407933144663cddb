// The raw-file scan over a file in memory, and the copies on real folders:
// where they go, what the debug switch changes, and serials that try to
// leave the data folder.
#include "download_fixture.h"
#include "logbook/parse_event.h"
#include "platform/atomic_file.h"

namespace dltest {
namespace {

// A link that answers nothing: the scans and copies need none.
class NoLink : public DatalogLink {
public:
  bool Exchange(uint16_t, std::span<const uint8_t>, std::span<const uint8_t>&) override { return false; }
  bool IsStopped() override { return false; }
  station::StationLink* Station() override { return nullptr; }
};

// An event as the parser leaves it, before its intervals are filled.
logbook::EventAll Parsed(const datalogsim::Bytes& block) {
  logbook::EventAll e;
  EXPECT_EQ(0, logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &e, nullptr));
  // The list is emptied here so that a later check of its length proves the copy step filled it,
  // whatever the parser may have left there.
  e.timeList.clear();
  return e;
}

// Each test gets its own temporary data folder, named in the environment before any DatalogCopies
// is built, and a record with a well-formed serial. Tests change the record or the sink first and
// build their copies afterwards.
class Offline : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("logbook-copies").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    SetSerial(record, "P3SIM00001");
    record.id = 0x05030000;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Paths are made relative to the temporary folder, whose name differs from run to run, and
  // sorted because a directory iterator promises no order. The results can then be compared with a
  // fixed list.
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir));
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
  InputModuleData record;
  RecordingSink sink;
  logbook::CModuleData kept, download;
};

TEST_F(Offline, RawScanFindsMarkedAndNestedBlocksWithinItsBudget) {
  auto blocks = datalogsim::PlainEvents(3);
  auto file = datalogsim::MemoryWithEvents(0x4000, blocks, 0x10, 2);
  // The copy lets the last check show that the scan leaves the caller's buffer unchanged.
  const auto original = file;
  NoLink link;
  Downloader worker({&record, &kept, &download, &sink, nullptr}, link);
  EXPECT_EQ(0, worker.ScanRawFile(file));
  EXPECT_EQ(3u, download.events.size());
  EXPECT_EQ(original, file);

  // Headers nested in headers: one every 80 bytes, each stating a length
  // that covers the rest of the file. Parsing them all would take the
  // square of the file; the scan stops on its work budget instead.
  std::vector<uint8_t> nested(1 << 20, 0);
  const auto header = datalogsim::HeaderOf(blocks[0]);
  // With 1,048,576 bytes and a header every 80, the loop writes 13,107 headers, the last at
  // 1,048,480 with 16 bytes behind it. The lengths they state add up to about 6.9 billion bytes,
  // so a scan that followed each one would far outgrow the file.
  for (size_t i = 0; i + 80 <= nested.size(); i += 80) {
    std::copy(header.begin(), header.end(), nested.begin() + static_cast<long>(i));
    nested[i + 3] = 1;  // fields least significant byte first
    nested[i + 28] = 0;
    nested[i + 29] = 1;
    nested[i + 32] = 80, nested[i + 33] = 0;
    const uint32_t records = static_cast<uint32_t>(nested.size() - i - 80);
    // The length goes into bytes 68 to 71 of the header, lowest byte first. For the header at 0 it
    // is 1,048,576 - 80 = 1,048,496, or 0x0FFFB0, stored as B0 FF 0F 00.
    for (int k = 0; k < 4; ++k) nested[i + 68 + static_cast<size_t>(k)] = static_cast<uint8_t>(records >> (8 * k));
  }
  // Without this, the three events of the first scan would already satisfy the last check.
  download.Reset();
  EXPECT_EQ(520, worker.ScanRawFile(nested));
  EXPECT_GT(download.events.size(), 0u) << "the events found before the budget ran out stay";
}

TEST_F(Offline, CopiesGoUnderTheInstrumentsFolder) {
  record.debugEnabled = 1;
  logbook::EventAll e = Parsed(datalogsim::PlainEvents(1)[0]);
  const uint8_t bytes[] = {1, 2, 3};
  // Mode 0 must lead to the COM folder and mode 1 to Ombrel2. The mode is set before the copies
  // object is built, so the test does not depend on when the object reads the record.
  for (uint8_t station : {0, 1}) {
    record.link.stationMode = station;
    DatalogCopies copies(record, &sink, nullptr);
    EXPECT_TRUE(copies.SaveEventHeaderFile(bytes, 3, e));
    // Only 2 of the 3 bytes are passed, so the size read back below shows that the length argument
    // decides how much is written.
    EXPECT_TRUE(copies.SaveEventDataFile(bytes, 2, e));
  }
  EXPECT_EQ((std::vector<fs::path>{"Datalog/P3SIM00001/COM/20240301_080000.dat",
                                   "Datalog/P3SIM00001/COM/20240301_080000.hdr",
                                   "Datalog/P3SIM00001/Ombrel2/20240301_080000.dat",
                                   "Datalog/P3SIM00001/Ombrel2/20240301_080000.hdr"}),
            Files());
  EXPECT_EQ(2u, velmora::readWholeFile(dir / "Datalog/P3SIM00001/COM/20240301_080000.dat", 100).bytes.size());
  // The same event went through the data copy twice, once per station mode. Intervals appended on
  // each call would make 20 here, so the second call must not add to a completed list.
  EXPECT_EQ(10u, e.timeList.size()) << "the data copy completes the intervals";
}

// The switch stays at the record's default. A false result from the data copy means only that no
// file was written: the event must still get its 7 intervals, because callers use it afterwards.
TEST_F(Offline, DebugOffWritesNothingButFinishesTheEvent) {
  logbook::EventAll e = Parsed(datalogsim::PlainEvents(1, 7)[0]);
  DatalogCopies copies(record, &sink, nullptr);
  const uint8_t bytes[] = {1};
  EXPECT_FALSE(copies.SaveEventHeaderFile(bytes, 1, e));
  EXPECT_FALSE(copies.SaveEventDataFile(bytes, 1, e));
  EXPECT_EQ(DatalogCopies::Save::Off, copies.SaveRawDatalog(bytes));
  EXPECT_FALSE(copies.OpenRawDatalog());
  EXPECT_EQ(0, sink.picks) << "no dialog while the switch is off";
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(7u, e.timeList.size());
}

TEST_F(Offline, HostileSerialsStayInsideTheDataFolder) {
  record.debugEnabled = 1;
  const uint8_t bytes[] = {9};
  // Each serial contains a parent step or a separator. Joined unchanged under Datalog, "a/../../b"
  // would resolve to a folder b beside Datalog instead of one inside it.
  for (const char* serial : {"../x", "..", "a/../../b", "\\..\\c"}) {
    SetSerial(record, serial);
    DatalogCopies copies(record, &sink, nullptr);
    EXPECT_EQ(DatalogCopies::Save::Written, copies.SaveRawDatalog(bytes)) << serial;
    // The path is resolved before the comparison, since an unresolved ".." would still appear to
    // have Datalog as its parent. Requiring Datalog as the direct parent rules out both climbing
    // out and nesting deeper.
    const fs::path folder = fs::weakly_canonical(copies.RawFolder());
    EXPECT_EQ(dir / "Datalog", folder.parent_path()) << serial;
  }
  // The first component of each relative path must be Datalog. Files() sees only what is below the
  // temporary folder, so the parent check above is the one that covers places outside it.
  for (const auto& f : Files()) EXPECT_EQ("Datalog", *f.begin()) << f;
}

TEST_F(Offline, RawFilesBeyondTheCapAreRefused) {
  record.debugEnabled = 1;
  const fs::path big = dir / "big.bin";
  // The comma expression creates the empty file before its path is used, as resize_file needs an
  // existing file. The size is one byte over the cap, the smallest that must be refused.
  fs::resize_file((std::ofstream(big), big), kMaxDatalogBytes + 1);
  sink.pick = big;
  DatalogCopies copies(record, &sink, nullptr);
  EXPECT_FALSE(copies.OpenRawDatalog());
  ASSERT_EQ(1u, sink.fileErrors.size());
  // Cancelled: nothing, no error.
  sink.pick.reset();
  EXPECT_FALSE(copies.OpenRawDatalog());
  EXPECT_EQ(1u, sink.fileErrors.size());
}

TEST_F(Offline, AFailedDumpWriteIsReported) {
  record.debugEnabled = 1;
  fs::create_directories(dir / "Datalog");
  // A plain file occupies the path of the serial's folder, so creating that folder fails for every
  // user. Removed write permission would not stop a test run as root.
  std::ofstream(dir / "Datalog" / "P3SIM00001") << "a file where the folder goes";
  DatalogCopies copies(record, &sink, nullptr);
  const uint8_t bytes[] = {1};
  EXPECT_EQ(DatalogCopies::Save::Failed, copies.SaveRawDatalog(bytes));
  EXPECT_EQ(1u, sink.fileErrors.size());
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// A 'K' event: site-ID mode or not, its times, and `n` snapshots and
// records marked with `mark`.
logbook::EventAll KEvent(bool site, logbook::EventTime start, logbook::EventTime end, size_t n, uint8_t mark) {
  // The start time fills header bytes 24 to 29 and the end time bytes 30 to 35. Both must be in
  // place before FormatStartTime, which makes the name text from the header. Each of the `n` rows
  // adds one snapshot and one record with the same mark, so a merged event still shows where its
  // rows came from.
  logbook::EventAll e;
  e.header.bytes[0] = e.header.bytes[1] = 0xFD;
  e.header.bytes[2] = 'K';
  e.header.bytes[70] = site ? 2 : 0;
  std::copy(start.begin(), start.end(), e.header.bytes.begin() + 24);
  std::copy(end.begin(), end.end(), e.header.bytes.begin() + 30);
  e.FormatStartTime();
  for (size_t i = 0; i < n; ++i) {
    logbook::RecordInfoSnapshotK k;
    k.bytes[0] = mark;
    e.snapshotsK.push_back(k);
    e.records.push_back(mark);
  }
  return e;
}

// The three site-ID events of 2 May have 2, 3 and 1 rows, which gives one event of 6 rows in their
// original order, ending with the last one's 14:30. The two other events of that day stay separate
// although their name texts are equal, so the name alone cannot be the key; their marks 7 and 8
// tell them apart.
TEST(GroupByDay, SiteIdEventsOfADayBecomeOneAndSameMinuteEventsStay) {
  logbook::CModuleData model;
  model.events.push_back(KEvent(true, {24, 5, 2, 8, 0, 0}, {24, 5, 2, 9, 0, 0}, 2, 1));
  model.events.push_back(KEvent(false, {24, 5, 2, 10, 0, 0}, {24, 5, 2, 10, 5, 0}, 1, 7));
  model.events.push_back(KEvent(true, {24, 5, 2, 11, 0, 0}, {24, 5, 2, 12, 0, 0}, 3, 2));
  // Same start minute as the second, another second: both are kept.
  model.events.push_back(KEvent(false, {24, 5, 2, 10, 0, 30}, {24, 5, 2, 10, 9, 0}, 1, 8));
  model.events.push_back(KEvent(true, {24, 5, 2, 13, 0, 0}, {24, 5, 2, 14, 30, 0}, 1, 3));
  model.events.push_back(KEvent(true, {24, 5, 3, 8, 0, 0}, {24, 5, 3, 9, 0, 0}, 1, 4));
  GroupByDay(model);
  // Key order: the day texts come before the start-time texts.
  ASSERT_EQ(4u, model.events.size());
  const logbook::EventAll& day = model.events[0];
  EXPECT_EQ(u"2024/05/02", day.NameText());
  EXPECT_EQ(6u, day.snapshotsK.size());
  EXPECT_EQ((std::vector<uint64_t>{1, 1, 2, 2, 2, 3}), day.records);
  EXPECT_EQ((logbook::EventTime{24, 5, 2, 14, 30, 0}), day.GetEndTime());
  EXPECT_EQ(6u, day.header.u32(59));
  EXPECT_EQ(u"2024/05/03", model.events[1].NameText());
  EXPECT_EQ(u"24/05/02 10:00", model.events[2].NameText());
  EXPECT_EQ(u"24/05/02 10:00", model.events[3].NameText());
  EXPECT_EQ(7u, model.events[2].records[0]);
  EXPECT_EQ(8u, model.events[3].records[0]);
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

TEST(ModelCompare, EveryPartCountsButTheListEntryAndTheSheet) {
  // Two rows are needed because the changes below reach into the second snapshot and the second
  // record. The other lists get at least one entry for the same reason.
  logbook::EventAll base = KEvent(true, {24, 1, 1, 0, 0, 0}, {24, 1, 1, 1, 0, 0}, 2, 5);
  base.sensors.emplace_back();
  base.snapshots.emplace_back();
  base.gps.push_back({1.5f, 2.5f, 3});
  base.timeList = {60, 60};
  base.downloaded = 1;
  struct Change {
    const char* what;
    std::function<void(logbook::EventAll&)> apply;
    bool equal;
  };
  // Flipping a bit with ^= 1 changes the byte whatever it held, so these cases do not depend on
  // the default contents.
  const Change changes[] = {
      {"nothing", [](auto&) {}, true},
      {"list entry", [](auto& e) { e.listEntry[3] = 8; }, true},
      {"sheet", [](auto& e) { e.sheet.recordSheet.resize(2); }, true},
      {"downloaded", [](auto& e) { e.downloaded = 0; }, false},
      {"name", [](auto& e) { e.SetNameText(u"Tank"); }, false},
      {"header", [](auto& e) { e.header.bytes[79] ^= 1; }, false},
      {"sensor record", [](auto& e) { e.sensors[0].record[185] ^= 1; }, false},
      {"sensor derived part only", [](auto& e) { e.sensors[0].highLimit = 9; }, true},
      {"snapshot", [](auto& e) { e.snapshots[0].bytes[14] ^= 1; }, false},
      {"K snapshot", [](auto& e) { e.snapshotsK[1].bytes[21] ^= 1; }, false},
      {"record", [](auto& e) { e.records[1] ^= 1; }, false},
      {"GPS flag", [](auto& e) { e.gpsFlag = 1; }, false},
      {"GPS fix", [](auto& e) { e.gps[0].satellites = 4; }, false},
      {"interval", [](auto& e) { e.timeList.push_back(1); }, false},
  };
  for (const auto& c : changes) {
    // A fresh copy per case keeps one change from hiding or causing the result of the next.
    logbook::EventAll other = base;
    c.apply(other);
    EXPECT_EQ(c.equal, base.IsEqual(other)) << c.what;
    logbook::CModuleData a, b;
    // Both models get the same flag, so only their events can decide the comparison.
    a.hasData = b.hasData = 1;
    a.events = {base};
    b.events = {other};
    EXPECT_EQ(c.equal, a.IsEqual(b)) << c.what;
  }
  logbook::CModuleData a, b;
  a.events = {base};
  b.events = {base};
  b.hasData = 1;
  EXPECT_FALSE(a.IsEqual(b)) << "hasData";
  EXPECT_TRUE(a.ContainsSameTime(base));
  // The start is the same and the end is one second later, which must not count as the same time.
  EXPECT_FALSE(a.ContainsSameTime(KEvent(true, {24, 1, 1, 0, 0, 0}, {24, 1, 1, 1, 0, 1}, 0, 0)));
}

}  // namespace
}  // namespace dltest

namespace dltest {
namespace {

// The window's fixture parses into what its first run shows: three sensors,
// 2,000 rows a minute apart, with gaps.
TEST(WindowFixture, ParsesIntoThreeSensorsWithGaps) {
  const auto block = datalogsim::WindowFixture().at(0);
  logbook::EventAll e;
  ASSERT_EQ(0, logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &e, nullptr));
  // The gap loop indexes the sensors with i % 3, so the test must stop here if there are fewer
  // than three.
  ASSERT_EQ(3u, e.sensors.size());
  EXPECT_EQ(2000u, e.GetRowCount());
  EXPECT_EQ(6000u, e.records.size());
  size_t gaps = 0;
  // Records are stored row by row, one per sensor: record 4 is row 1, sensor 1. That is why 2,000
  // rows make 6,000 records.
  for (size_t i = 0; i < e.records.size(); ++i)
    if (e.sensors[i % 3].GetValueStatus(e.records[i]) != 0) ++gaps;
  EXPECT_GT(gaps, 50u);
  EXPECT_EQ((logbook::EventTime{24, 3, 2, 17, 20, 0}), e.GetEndTime());
}

}  // namespace
}  // namespace dltest
