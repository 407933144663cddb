// The download runs and the remote test against the simulator's records,
// station files and remote-test station, answered in-process: every mode,
// every fault to its result code, and what the kept set holds afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "calreport/download.h"
#include "calreport_fixture.h"
#include "scripted_link.h"
#include "test_support.h"

namespace calreport {
namespace {

using stationsim::Bytes;
using stationsim::FixtureStation;

// Counts the notifications, so a test can tell one change from several.
struct Notes : ModelNotifier {
  int changed = 0, modified = 0;
  void DataChanged() override { ++changed; }
  void ContentModified() override { ++modified; }
};

// Everything a run needs, with ScriptedLink answering in-process in place of a port. Tests put
// records or files into link, call Go, then look at kept, download, progress and the link's
// counters. The state holds pointers to members and the upload callback captures this, so a Rig
// must not be copied or moved.
struct Rig {
  Rig() {
    state.kept = &kept;
    state.download = &download;
    state.notifier = &notes;
    state.queueUpload = [this](const EventAll& r) { uploads.push_back(r.DateText()); };
    std::strcpy(state.record.serial, fixture.serial.c_str());
    std::u16string wide(fixture.serial.begin(), fixture.serial.end());
    // copy writes no terminator, so the text ends where the array already holds zeros; 15 is the
    // longest serial taken over.
    wide.copy(state.record.serialText, 15);
    state.debugFolder = dir.path();
  }
  // With stationMode set, a run reads the station's files instead of the instrument's event
  // records.
  void StationLink() {
    state.record.link.stationMode = 1;
    fixture.Install(link.files);
  }
  // Instrument records: r of the fixture's runs, each behind a header.
  void InstrumentRecords(int n, char letter = 'G', bool hostOrder = true) {
    for (int r = 0; r < n; ++r) {
      Bytes body = fixture.RecordRun(r);
      link.records.events.push_back(datalogsim::BlockOf(
          stationsim::RecordHeader(letter, {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, hostOrder, body), body));
    }
  }
  // Picks the entry point by mode, since the remote test has its own. Progress is cleared first,
  // so its last value belongs to this run.
  int Go(DownloadRequest request) {
    progress.clear();
    return (request.mode == DownloadMode::RemoteTest ? RunRemoteTest : RunCalibrationDownload)(
        request, state, link, [this](const velmora::Progress& p) { progress.push_back(p.position); });
  }
  int Go(DownloadMode mode) {
    DownloadRequest r;
    r.mode = mode;
    return Go(r);
  }
  std::vector<std::u16string> KeptDates() const {
    std::vector<std::u16string> out;
    for (const auto& r : kept.records) out.push_back(r.DateText());
    return out;
  }

  velmora::testsupport::TempDir dir;
  FixtureStation fixture;
  testing::ScriptedLink link;
  CModuleData kept, download;
  Notes notes;
  CalibrationState state;
  std::vector<std::u16string> uploads;
  std::vector<int> progress;
};

class Download : public ::testing::Test, public Rig {};

TEST_F(Download, StationListAndEvents) {
  StationLink();
  ASSERT_EQ(0, Go(DownloadMode::List));
  // The list (main file and its part) is parsed and merged; the events are
  // listed for the user to choose.
  EXPECT_EQ(KeptDates(), (std::vector<std::u16string>{u"2024/03/01 09:30:00", u"2024/03/02 09:30:00",
                                                      u"2024/03/03 09:30:00"}));
  // The three listed records come first, then the two events.
  ASSERT_EQ(download.records.size(), 5u);
  EXPECT_EQ(download.records[3].Source(), kSourceStationEvent);
  // The 'J' header was big-endian: its date is read in host order.
  EXPECT_EQ(download.records[3].DateText(), u"2024/03/04 09:30:00");
  EXPECT_EQ(download.records[4].DateText(), u"2024/03/05 09:30:00");
  // The merged records were queued for upload; the two events, still to be chosen, were not.
  EXPECT_EQ(uploads.size(), 3u);
  EXPECT_EQ(notes.changed, 1);
  EXPECT_EQ(progress.back(), 1000);
  EXPECT_EQ(link.closes, 1);
  // Record 1 is in inlet mode and announces two of its entry's three gases;
  // the sensor entry without id, sub id and name is dropped.
  EXPECT_EQ(kept.records[1].gases.size(), 2u);
  EXPECT_EQ(kept.records[0].results.size(), 4u);
  // Listing again keeps the records once.
  ASSERT_EQ(0, Go(DownloadMode::List));
  EXPECT_EQ(kept.records.size(), 3u);
}

TEST_F(Download, StationAllParsesEventDataAndSkipsMissingParts) {
  StationLink();
  // Empty content makes the simulator treat the part as missing. It held the record of 2024/03/03,
  // which is therefore absent below, while the run still succeeds.
  link.files.put(fixture.serial + "\\Bump_Cal.lst.000", {});
  ASSERT_EQ(0, Go(DownloadMode::All));
  EXPECT_EQ(KeptDates(), (std::vector<std::u16string>{u"2024/03/01 09:30:00", u"2024/03/02 09:30:00",
                                                      u"2024/03/04 09:30:00", u"2024/03/05 09:30:00"}));
  for (const auto& r : kept.records) EXPECT_EQ(r.detailsPresent, 1u) << std::string(r.DateText().begin(), r.DateText().end());
  EXPECT_EQ(kept.records[2].Source(), kSourceStationEvent);
  EXPECT_EQ(kept.records[2].results.size(), 4u);
  EXPECT_EQ(link.opens, (std::vector<bool>{false, true}));
}

// On a station one damaged event does not fail Download All: the result is 0, the record stays in
// the kept set without details, and the event before it is parsed as usual. From an instrument,
// wrong sums end a single-record download with LINK_ERR_BAD_REPLY.
TEST_F(Download, StationEventWithWrongSumsIsPassedOver) {
  StationLink();
  Bytes body = fixture.RecordRun(4);
  // The header file carries 128 bytes ahead of the record header. The last argument of
  // RecordHeader makes the sums wrong.
  Bytes hdr(128, 0);
  Bytes header = stationsim::RecordHeader('L', {{24, 3, 5, 9, 30, 0}}, true, body, true);
  hdr.insert(hdr.end(), header.begin(), header.end());
  link.files.put(fixture.serial + "\\Events\\EV0002.hdr", hdr);
  ASSERT_EQ(0, Go(DownloadMode::All));
  ASSERT_EQ(kept.records.size(), 5u);
  EXPECT_EQ(kept.records[4].detailsPresent, 0u);
  EXPECT_EQ(kept.records[3].detailsPresent, 1u);
}

TEST_F(Download, StationWithoutRecords) {
  state.record.link.stationMode = 1;
  link.files.put(fixture.serial + "\\Bump_Cal.lst", stationsim::ListFile({}));
  link.files.put(fixture.serial + "\\Event.lst", stationsim::ListFile({}));
  kept.records.push_back(EventAll());
  // Cleared so that the 1 expected below can only come from the run.
  kept.modified = 0;
  EXPECT_EQ(kResultNoRecord, Go(DownloadMode::List));
  EXPECT_TRUE(kept.records.empty()) << "the kept set follows the empty station";
  EXPECT_EQ(kept.modified, 1u);
  // With the kept set already empty, Download All ends with 0 here, where an instrument without
  // records gives kResultNoRecord.
  EXPECT_EQ(0, Go(DownloadMode::All));
}

TEST_F(Download, InstrumentListAndDetails) {
  InstrumentRecords(3, 'J', false);
  ASSERT_EQ(0, Go(DownloadMode::List));
  ASSERT_EQ(download.records.size(), 3u);
  // Unlike a station's list, an instrument's listing is not merged: it waits in download for the
  // user's choice.
  EXPECT_TRUE(kept.records.empty());
  EXPECT_EQ(download.records[2].Source(), kSourceInstrument);
  // The source keeps the record's zero-based index on the instrument.
  EXPECT_EQ(U16(download.records[2].source, source::kIndex), 2);
  // Download All starts by removing the kept records: one the instrument no
  // longer holds does not come back.
  EventAll gone;
  // Year since 2000, month, day, hour, minute, second: 2023/01/01 08:00:00, a date none of the
  // simulated records has.
  const uint8_t goneDate[6] = {23, 1, 1, 8, 0, 0};
  gone.SetRecordDate(goneDate);
  gone.detailsPresent = 1;
  kept.records.push_back(gone);
  ASSERT_EQ(0, Go(DownloadMode::All));
  ASSERT_EQ(kept.records.size(), 3u);
  const auto dates = KeptDates();
  EXPECT_EQ(std::count(dates.begin(), dates.end(), u"2023/01/01 08:00:00"), 0);
  for (const auto& r : kept.records) {
    EXPECT_EQ(r.detailsPresent, 1u);
    EXPECT_EQ(r.results.size(), 4u);
  }
  EXPECT_EQ(kept.records[1].DateText(), u"2024/03/02 09:30:00");
}

TEST_F(Download, ShortListRepliesAreBadReplies) {
  InstrumentRecords(2);
  // A one-byte count, a header one byte short.
  for (auto [code, size] : {std::pair<uint16_t, size_t>{0x2080, 1}, {0x2081, 84}}) {
    SCOPED_TRACE(code);
    link.records.faults = {};
    link.records.faults.truncateOn[code] = size;
    EXPECT_EQ(LINK_ERR_BAD_REPLY, Go(DownloadMode::List));
    EXPECT_TRUE(download.records.empty());
  }
}

// An instrument without records: listing and Download All both empty the
// kept set (it follows the instrument) and end with 521.
TEST_F(Download, InstrumentWithoutRecordsEmptiesTheKeptSet) {
  // Gives each round a record to lose and a modified flag that only the run can set.
  auto keepOne = [this] {
    kept.records.assign(1, EventAll());
    kept.records[0].detailsPresent = 1;
    kept.modified = 0;
  };
  for (DownloadMode mode : {DownloadMode::List, DownloadMode::All}) {
    SCOPED_TRACE(static_cast<int>(mode));
    keepOne();
    EXPECT_EQ(kResultNoRecord, Go(mode));
    EXPECT_TRUE(kept.records.empty());
    EXPECT_EQ(kept.modified, 1u);
  }
  // Every header invalid: nothing is listed, nothing divided by zero.
  InstrumentRecords(2);
  for (auto& r : link.records.events) r[0] = 0;
  keepOne();
  EXPECT_EQ(kResultNoRecord, Go(DownloadMode::All));
  EXPECT_TRUE(kept.records.empty());
  // The records are still invalid here, so getting the mismatch instead of kResultNoRecord shows
  // that the serial is checked before the list is judged. It stays set on the link, hence its
  // place at the end.
  link.serialResult = LINK_ERR_SN_MISMATCH;
  EXPECT_EQ(LINK_ERR_SN_MISMATCH, Go(DownloadMode::List));
}

TEST_F(Download, InstrumentFaultsToTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(testing::ScriptedLink&)> fault;
    int result;
  };
  // A wrong total is tolerated as long as it is in bounds: 1000 bytes too many or 400 too few
  // still ends with 0, while zero and an oversized total are refused. The 463-byte record is one
  // byte short of the smallest one accepted, which RecordOf464BytesIsParsed covers.
  const std::vector<Case> cases = {
      {"good", [](auto&) {}, 0},
      {"total above the cap", [](auto& l) { l.records.faults.eventLength = 0xFFFFFFF0u; }, LINK_ERR_BAD_REPLY},
      {"total zero", [](auto& l) { l.records.faults.eventLength = 0; }, LINK_ERR_BAD_REPLY},
      {"total larger than the data", [](auto& l) { l.records.faults.eventLengthLie = 1000; }, 0},
      {"total smaller than the data", [](auto& l) { l.records.faults.eventLengthLie = -400; }, 0},
      {"empty chunks without the last flag", [](auto& l) { l.records.faults.emptyChunks = true; }, LINK_ERR_BAD_REPLY},
      {"a chunk never answered", [](auto& l) { l.records.faults.silentChunk = 1; }, LINK_ERR_NO_ANSWER},
      {"invalid header in the data", [](auto& l) { l.records.events[0][2] = 'X'; }, LINK_ERR_BAD_REPLY},
      {"wrong L sums", [](auto& l) {
         auto& r = l.records.events[0];
         const Bytes body = datalogsim::BodyOf(r);
         r = datalogsim::BlockOf(stationsim::RecordHeader('L', {{24, 3, 1, 9, 30, 0}}, false, body, true), body);
       }, LINK_ERR_BAD_REPLY},
      {"right L sums, big-endian", [](auto& l) {
         auto& r = l.records.events[0];
         const Bytes body = datalogsim::BodyOf(r);
         r = datalogsim::BlockOf(stationsim::RecordHeader('L', {{24, 3, 1, 9, 30, 0}}, false, body), body);
       }, 0},
      {"463 bytes", [](auto& l) { l.records.events[0].resize(463); }, kResultRecordUnusable},
      {"date differs from the listed one", [](auto& l) {
         auto& r = l.records.events[0];
         // The listing said 2024/03/01 and the record now says 2024/04/01. Only the header is
         // overwritten; the body stays valid, so the date alone causes the failure.
         const Bytes header = stationsim::RecordHeader('G', {{24, 4, 1, 9, 30, 0}}, true);
         std::copy(header.begin(), header.end(), r.begin());
       }, LINK_ERR_BAD_REPLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link.records.events.clear();
    link.records.faults = {};
    InstrumentRecords(1);
    kept.Reset();
    // The listing runs before the fault is set, so the fault meets only the download of the record
    // itself.
    ASSERT_EQ(0, Go(DownloadMode::List));
    kept.MergeDownloaded(download);
    const EventAll before = kept.records[0];
    c.fault(link);
    DownloadRequest one;
    one.mode = DownloadMode::One;
    EXPECT_EQ(c.result, Go(one));
    // Details are marked present on success alone; after a failure the record can still be
    // downloaded again.
    EXPECT_EQ(kept.records[0].detailsPresent, c.result == 0 ? 1u : 0u);
    if (c.result) {
      EXPECT_TRUE(kept.records[0].IsSameRecord(before));
    }
  }
}

// The shortest record accepted: it yields no results, yet counts as downloaded with its details
// present.
TEST_F(Download, RecordOf464BytesIsParsed) {
  InstrumentRecords(1);
  link.records.events[0].resize(464);
  ASSERT_EQ(0, Go(DownloadMode::List));
  kept.MergeDownloaded(download);
  DownloadRequest several;
  several.mode = DownloadMode::Several;
  several.indexes = {0};
  EXPECT_EQ(0, Go(several));
  EXPECT_EQ(kept.records[0].results.size(), 0u);
  EXPECT_EQ(kept.records[0].detailsPresent, 1u);
  // No chosen records is a success that does nothing, not kResultNoRecord.
  several.indexes = {};
  EXPECT_EQ(0, Go(several));
}

TEST_F(Download, CancelMidChunk) {
  InstrumentRecords(1);
  link.records.chunkSize = 64;
  ASSERT_EQ(0, Go(DownloadMode::List));
  kept.MergeDownloaded(download);
  int chunks = 0;
  // The stop is requested just before the third chunk is asked for. That exchange still completes,
  // which makes three chunks served, and no fourth is asked for; what was read so far is dropped.
  link.beforeCommand = [&](uint16_t code) {
    if (code == 0x2089 && ++chunks == 3) link.stop.request_stop();
  };
  DownloadRequest one;
  one.mode = DownloadMode::One;
  EXPECT_EQ(kResultStopped, Go(one));
  EXPECT_EQ(link.records.chunksServed(), 3);
  EXPECT_EQ(kept.records[0].detailsPresent, 0u);
}

TEST_F(Download, DebugCopiesUnderASanitisedSerial) {
  InstrumentRecords(1);
  state.record.debugEnabled = 1;
  std::u16string evil = u"../../x";
  // The old serial is wiped because the new text is shorter and copy adds no terminator; its tail
  // would otherwise remain.
  std::fill(std::begin(state.record.serialText), std::end(state.record.serialText), u'\0');
  evil.copy(state.record.serialText, 15);
  ASSERT_EQ(0, Go(DownloadMode::All));
  const auto folder = DebugCopyFolder(state);
  // The copies must lie exactly two levels below the debug folder, so the separators and dots in
  // the serial cannot lead out of it.
  EXPECT_EQ(folder.parent_path().parent_path(), dir.path());
  EXPECT_TRUE(std::filesystem::exists(folder / "20240301_093000.rpt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "20240301_093000.hdr"));
  // A folder that cannot be made is no failure of the download.
  state.debugFolder = dir / "file";
  velmora::testsupport::writeFile(dir / "file", "x");
  std::vector<std::string> logged;
  state.log = [&](const std::string& line) { logged.push_back(line); };
  kept.Reset();
  EXPECT_EQ(0, Go(DownloadMode::All));
  EXPECT_FALSE(logged.empty());
}

// Feeds the entry parser directly, without a link. On a refused input the record must stay without
// gases and results, so the failing rows expect 0 and 0.
TEST(ParseEntries, Table) {
  FixtureStation f;
  const Bytes run = f.RecordRun(1);
  struct Case {
    const char* what;
    Bytes entries;
    int result;
    size_t gases, results;
  };
  Bytes allOnes = run;
  // Four bytes of 0xFF at the start mark the absence of a record.
  std::fill(allOnes.begin(), allOnes.begin() + 4, 0xFF);
  Bytes notFirst = run;
  notFirst[0] = 4;
  Bytes twoRecords = run;
  // The counts expected for two joined runs equal those of one, which proves that parsing stops at
  // the second run's first entry.
  twoRecords.insert(twoRecords.end(), run.begin(), run.end());
  Bytes ragged = run;
  // Cuts 484 bytes, which leaves a torn entry at the end. It is skipped and the run still
  // succeeds, with three results instead of four.
  ragged.resize(run.size() - 384 - 100);  // the slot-16 sensor entry is cut: not whole
  const std::vector<Case> cases = {
      {"whole run", run, 0, 2, 4},
      {"short", Bytes(run.begin(), run.begin() + 383), kResultRecordUnusable, 0, 0},
      {"no record", allOnes, kResultRecordUnusable, 0, 0},
      {"not a first entry", notFirst, kResultRecordUnusable, 0, 0},
      {"next record ends it", twoRecords, 0, 2, 4},
      {"a cut entry is left out", ragged, 0, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new record for each case, so counts do not carry over from the one before.
    EventAll r;
    EXPECT_EQ(ParseBumpCalEntries(c.entries, r, nullptr), c.result);
    EXPECT_EQ(r.gases.size(), c.gases);
    EXPECT_EQ(r.results.size(), c.results);
  }
}

// A station ready for a remote test, with a cradle dialog that accepts everything offered. Tests
// change answer to cancel it, or replace chooseCradles altogether. The callback captures this, so
// a RemoteRig must stay where it was built.
struct RemoteRig : Rig {
  RemoteRig() {
    StationLink();
    // A mode of the station's own: neither running nor the communication
    // mode the open puts it in.
    link.node.mode = 3;
    request.mode = DownloadMode::RemoteTest;
    request.pollWait = std::chrono::milliseconds(1000);
    request.chooseCradles = [this](const std::array<uint8_t, 10>& o, std::array<uint8_t, 10>& choice,
                                   std::stop_token) {
      offers = o;
      choice = o;
      return answer;
    };
    // The result list holds one record, dated 2024/03/03, which tests look for to see that the
    // list was merged.
    Bytes list = fixture.RecordRun(2);
    link.remote.resultListFile = stationsim::ListFile(list);
  }
  DownloadRequest request;
  std::array<uint8_t, 10> offers{};
  bool answer = true;
};

class RemoteTest : public ::testing::Test, public RemoteRig {};

TEST_F(RemoteTest, RunsAndMergesTheResultList) {
  ASSERT_EQ(0, Go(request));
  EXPECT_EQ(offers, (std::array<uint8_t, 10>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(link.remote.starts().size(), 1u);
  EXPECT_TRUE(link.remote.ended());
  EXPECT_EQ(KeptDates(), std::vector<std::u16string>{u"2024/03/03 09:30:00"});
  EXPECT_EQ(kept.records[0].Source(), kSourceStationList);
  // Settled in running mode 1 first (30 one-second waits), 8 to read the
  // result, 1 again at the end.
  EXPECT_EQ(link.modes, (std::vector<uint8_t>{1, 8, 1}));
  // Comes to at least 88 waits, the first 30 of them for settling and the rest for polling.
  EXPECT_GE(link.waits, 30 + 2 * 60 / 2 - 2);
  EXPECT_EQ(progress.back(), 1000);
}

// In running mode, or in the communication mode the open has just put it
// in, the station is offered its cradles at once: no settle waits, no
// second open.
TEST(RemoteTestModes, RunningOrCommunicationModeSkipsTheWait) {
  for (const uint8_t mode : {1, 8, 14}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // A fresh rig for each mode, so the counts of waits and opens start from zero.
    RemoteRig t;
    t.link.node.mode = mode;
    t.link.remote.testTime = std::chrono::seconds(4);
    // Starts at -1, so a dialog that was never shown cannot pass for one shown after no waits.
    int waitsAtChoice = -1;
    t.request.chooseCradles = [&](const std::array<uint8_t, 10>& o, std::array<uint8_t, 10>& choice,
                                  std::stop_token) {
      waitsAtChoice = t.link.waits;
      choice = o;
      return true;
    };
    ASSERT_EQ(0, t.Go(t.request));
    EXPECT_EQ(waitsAtChoice, 0);
    EXPECT_LE(t.link.waits, 6);
    EXPECT_EQ(t.link.opens.size(), 1u);
  }
}

// A cradle is offered when it is occupied and its instrument number is usable. The offer has ten
// places, so the last two of twelve cradles are left out.
TEST_F(RemoteTest, OffersTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> slots;  // occupied, instrument number
    bool instrumentParts;
    std::array<uint8_t, 10> offered;
    int result;
  };
  std::vector<std::pair<uint32_t, uint32_t>> twelve(12, {1, 1});
  // In the second row cradle 0 has number 0 and cradle 2 is empty, which leaves cradle 1. In the
  // third, number 3 is past the two instruments described, while number 2 is the last that fits.
  const std::vector<Case> cases = {
      {"twelve cradles: ten offered", twelve, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"instrument 0 never", {{1, 0}, {1, 2}, {0, 1}}, false, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"beyond Instrument.sys", {{1, 3}, {1, 2}}, true, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"none", {{0, 1}, {1, 0}}, false, {}, kResultNoCradle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    link.files.put("System.sys", stationsim::SystemFile(1, c.slots));
    Bytes inst = stationsim::Record("SIM0000000001", 0x05030000, "SIM-1", "Docked", 1, 23, 'A');
    inst[96] = 1;
    link.files.put("Instrument.sys", stationsim::Description({inst, inst}, c.instrumentParts ? 1 : 0));
    // Cleared because the dialog is not shown when there is nothing to offer; the previous case's
    // offer would remain.
    offers = {};
    EXPECT_EQ(c.result, Go(request));
    EXPECT_EQ(offers, c.offered);
  }
}

// Ways a remote test can end without a merged record. The started column says whether the start
// command reached the station, which is also true when its answer was short or missing. Choosing
// no cradle is not a cancel: the start is still sent and the result is 0.
TEST_F(RemoteTest, EndsTable) {
  struct Case {
    const char* what;
    std::function<void(RemoteRig&)> setup;
    int result;
    bool started;
  };
  const std::vector<Case> cases = {
      {"dialog cancelled", [](RemoteRig& t) { t.answer = false; }, kResultStopped, false},
      {"11-byte start reply", [](RemoteRig& t) { t.link.remote.faults.shortStartReply = true; }, LINK_ERR_BAD_REPLY,
       true},
      {"start not answered", [](RemoteRig& t) { t.link.remote.faults.silentStart = true; }, LINK_ERR_NO_ANSWER, true},
      {"short status", [](RemoteRig& t) { t.link.remote.faults.shortStatus = true; }, LINK_ERR_NO_ANSWER, true},
      {"mode read fails while polling", [](RemoteRig& t) { t.link.remote.faults.failModeRead = true; },
       LINK_ERR_NO_ANSWER, true},
      {"no cradle chosen", [](RemoteRig& t) {
         t.request.chooseCradles = [](auto&, auto& choice, std::stop_token) {
           choice = {};
           return true;
         };
       }, 0, true},
      {"System.sys missing", [](RemoteRig& t) { t.link.files.put("System.sys", {}); }, LINK_ERR_NO_ANSWER, false},
      {"station serial differs", [](RemoteRig& t) { t.link.serialResult = LINK_ERR_SN_MISMATCH; },
       LINK_ERR_SN_MISMATCH, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteRig t;
    c.setup(t);
    EXPECT_EQ(c.result, t.Go(t.request));
    EXPECT_EQ(!t.link.remote.starts().empty(), c.started);
    // Holds for the early exits too, even where the serial differs or System.sys is missing and no
    // test was started.
    EXPECT_EQ(t.link.modes.back(), 1) << "running mode restored";
    EXPECT_TRUE(t.kept.records.empty());
  }
}

// The user's stop shortens the waits; the tests once started run to their
// end, their result list is merged, the station is told the run is over,
// and the result is 518.
TEST_F(RemoteTest, StopLetsTheStartedTestsFinish) {
  struct Case {
    const char* what;
    int stopAtWait;  // the stop comes after this many waits
  };
  // The first 30 waits are for settling, so wait 5 falls among them and wait 40 among the polls.
  const Case cases[] = {{"during the settle waits", 5}, {"while polling", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteRig t;
    int waitsAtStop = -1;
    t.link.afterWait = [&] {
      if (t.link.waits == c.stopAtWait) {
        t.link.stop.request_stop();
        waitsAtStop = t.link.waits;
      }
    };
    EXPECT_EQ(kResultStopped, t.Go(t.request));
    // Makes sure the stop really came at the planned wait; without it the checks below would
    // describe a run of another kind.
    ASSERT_EQ(waitsAtStop, c.stopAtWait);
    EXPECT_EQ(t.link.remote.starts().size(), 1u) << "the cradle choice was still asked and sent";
    EXPECT_TRUE(t.link.remote.ended()) << "0x500A sent";
    EXPECT_EQ(t.KeptDates(), std::vector<std::u16string>{u"2024/03/03 09:30:00"});
    EXPECT_EQ(t.link.modes, (std::vector<uint8_t>{1, 8, 1}));
    // The end of the run is the last command sent, after the result list has been read.
    EXPECT_EQ(t.link.commands.back(), 0x500A);
    EXPECT_EQ(t.progress.back(), 1000);
  }
}

// The module's unload ends even endless polling within one wait.
TEST_F(RemoteTest, UnloadEndsEndlessPollingWithinOneWait) {
  link.remote.faults.neverFinish = true;
  int waitsAtAbort = 0;
  link.afterWait = [&] {
    // The Aborted check keeps waitsAtAbort at the first moment of the abort; a later wait with the
    // same poll count would move it.
    if (link.remote.statusPolls() == 100 && !link.Aborted()) {
      link.abort.request_stop();
      waitsAtAbort = link.waits;
    }
  };
  EXPECT_EQ(kResultStopped, Go(request));
  EXPECT_LE(link.waits, waitsAtAbort + 1);
  EXPECT_FALSE(link.remote.ended());
  EXPECT_EQ(link.modes.back(), 1);
  EXPECT_EQ(link.closes, 1);
}

}  // namespace
}  // namespace calreport
