// The download and remote-test jobs through corehelp and the transport
// server: an instrument on a pty and a docking station on loopback TCP, both
// the simulator with the fixture's records and files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "calreport/download.h"
#include "calreport_fixture.h"
#include "corehelp/shared_files.h"
#include "datalog_sim/datalog_sim.h"
#include "piped_program.h"
#include "played_station.h"
#include "platform/folders.h"
#include "remote_test_station.h"
#include "station_files.h"
#include "test_support.h"
#include "velsim/transport.h"

namespace calreport {
namespace {

using stationsim::Bytes;
using stationsim::FixtureStation;

// Holds both ends of the link: the simulated nodes with their data, and the state a job works on.
// A test picks one transport with OnPty or OnTcp and then calls Job. Member order matters: remote
// is built from files, and the transports are declared after the nodes and data they serve, so
// they are destroyed first.
class OverPort : public ::testing::Test {
protected:
  void SetUp() override {
    // The environment is set ahead of the first call that asks for the settings path, and the
    // folder is made because ofstream does not create one.
    setenv("VELMORA_DATA_DIR", dir.path().c_str(), 1);
    std::filesystem::create_directories(corehelp::HostSettingsFile().parent_path());
    state.kept = &kept;
    state.download = &download;
    // The record and both nodes carry the same serial, so the instrument or station that answers
    // is the one the record names.
    std::strcpy(state.record.serial, fixture.serial.c_str());
    instrument->serial = Bytes(fixture.serial.begin(), fixture.serial.end());
    station->serial = instrument->serial;
    records.installEventsOn(*instrument);
    files.installOn(*station);
    remote.installOn(*station);
  }
  void OnPty() {
    pty = std::make_unique<velsim::PtyTransport>(instrument);
    ASSERT_TRUE(pty->ok());
    // COM7 is mapped to the pty's path here and chosen by serialPort 7 below; the two numbers have
    // to agree.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    auto& h = state.record.link;
    h.transport = DXB_TRANSPORT_SERIAL;
    h.serialPort = 7;
    h.baudRate = 115200;
    // Version and addresses come from the node itself, so the link settings match what it answers
    // to.
    h.version = instrument->version;
    h.address1 = instrument->address1;
    h.address2 = instrument->address2;
  }
  void OnTcp() {
    fixture.Install(files);
    tcp = std::make_unique<velsim::TcpServerTransport>(station);
    ASSERT_TRUE(tcp->ok());
    auto& h = state.record.link;
    // Replaces the whole link, so the other fields have to be set after it. The port is read from
    // the running server rather than fixed.
    h = corehelp::dxbDefault();
    h.version = 21;
    h.transport = DXB_TRANSPORT_STATION;
    h.stationMode = 1;
    corehelp::dxbSetIpAddress(h, u"127.0.0.1");
    corehelp::dxbSetTcpPort(h, tcp->port());
  }
  // Record r is dated 2024/03/(1+r) 09:30:00, so a test can tell records apart by day. The false
  // argument makes the header big-endian.
  void Records(int n) {
    for (int r = 0; r < n; ++r) {
      Bytes body = fixture.RecordRun(r);
      records.events.push_back(datalogsim::BlockOf(
          stationsim::RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body), body));
    }
  }
  // Runs the job on a worker thread, as the stop needs a second thread to come from. stopAfter
  // counts from the start of the worker, whatever the job has reached by then; get() waits for the
  // job to end and returns its result code.
  int Job(DownloadRequest request) {
    velmora::Worker<int> worker;
    worker.start(MakeCalibrationJob(std::move(request), state));
    if (stopAfter) {
      std::this_thread::sleep_for(*stopAfter);
      worker.requestStop();
    }
    return worker.get();
  }
  int Job(DownloadMode mode) {
    DownloadRequest r;
    r.mode = mode;
    return Job(r);
  }

  velmora::testsupport::TempDir dir;
  FixtureStation fixture;
  std::shared_ptr<velsim::Node> instrument = std::make_shared<velsim::Node>();
  std::shared_ptr<velsim::Node> station = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
  datalogsim::DatalogSim records;
  stationsim::StationFiles files;
  stationsim::RemoteTestStation remote{files};
  std::unique_ptr<velsim::PtyTransport> pty;
  std::unique_ptr<velsim::TcpServerTransport> tcp;
  CModuleData kept, download;
  CalibrationState state;
  std::optional<std::chrono::milliseconds> stopAfter;
};

TEST_F(OverPort, InstrumentModesOnAPty) {
  Records(3);
  OnPty();
  ASSERT_EQ(0, Job(DownloadMode::List));
  EXPECT_EQ(download.records.size(), 3u);
  ASSERT_EQ(0, Job(DownloadMode::All));
  ASSERT_EQ(kept.records.size(), 3u);
  for (const auto& r : kept.records) EXPECT_EQ(r.results.size(), 4u);
  EXPECT_EQ(kept.records[2].DateText(), u"2024/03/03 09:30:00");
  // Several records again: the first and the last.
  kept.records[0].detailsPresent = kept.records[2].detailsPresent = 0;
  DownloadRequest several;
  several.mode = DownloadMode::Several;
  several.indexes = {0, 2};
  ASSERT_EQ(0, Job(several));
  EXPECT_EQ(kept.records[0].detailsPresent + kept.records[2].detailsPresent, 2u);
  // Faults of one record, each to its code; the kept record stays.
  struct Case {
    const char* what;
    std::function<void()> fault;
    int result;
  };
  // The wrong-sums case rewrites the stored event itself, which resetting the faults does not
  // undo, so it stands last.
  const std::vector<Case> cases = {
      {"total above the cap", [&] { records.faults.eventLength = 0x7FFFFFFF; }, LINK_ERR_BAD_REPLY},
      {"empty chunks", [&] { records.faults.emptyChunks = true; }, LINK_ERR_BAD_REPLY},
      {"wrong L sums", [&] {
         auto& r = records.events[1];
         const Bytes body = datalogsim::BodyOf(r);
         r = datalogsim::BlockOf(stationsim::RecordHeader('L', {{24, 3, 2, 9, 30, 0}}, false, body, true), body);
       }, LINK_ERR_BAD_REPLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    records.faults = {};
    c.fault();
    // A copy taken before the run, since a failed download must leave the kept record as it was.
    const EventAll before = kept.records[1];
    DownloadRequest one;
    one.mode = DownloadMode::One;
    one.index = 1;
    EXPECT_EQ(c.result, Job(one));
    EXPECT_TRUE(kept.records[1].IsSameRecord(before));
  }
}

TEST_F(OverPort, CancelMidChunkOnAPty) {
  Records(1);
  records.chunkSize = 16;
  // Each chunk takes a while, as over a slow line.
  instrument->registerCommand(0x2089, [this](velsim::Node& n, const velsim::Request& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return *records.handle(n, 0x2089, r.payload);
  });
  OnPty();
  ASSERT_EQ(0, Job(DownloadMode::List));
  // Listing an instrument fills download alone; the merge gives the kept set the record that the
  // next job is to complete.
  kept.MergeDownloaded(download);
  DownloadRequest one;
  one.mode = DownloadMode::One;
  // Set after the listing, which would otherwise be stopped as well.
  stopAfter = std::chrono::milliseconds(300);
  EXPECT_EQ(kResultStopped, Job(one));
  EXPECT_GT(records.chunksServed(), 0);
  EXPECT_LT(records.chunksServed(), 2384 / 16);
  EXPECT_EQ(kept.records[0].detailsPresent, 0u);
}

TEST_F(OverPort, StationOnLoopbackTcp) {
  OnTcp();
  ASSERT_EQ(0, Job(DownloadMode::All));
  // Three records come from the station's list and two from its events, which follow them; index 3
  // is the first event.
  EXPECT_EQ(kept.records.size(), 5u);
  for (const auto& r : kept.records) EXPECT_EQ(r.detailsPresent, 1u);
  EXPECT_EQ(kept.records[3].Source(), kSourceStationEvent);
}

// Cancel while the station tests: over the real link the exchanges go on,
// the tests finish, their result list is merged and the station is told the
// run is over; the result is 518.
TEST_F(OverPort, StopDuringARemoteTestLetsItFinishOverTheLink) {
  OnTcp();
  station->mode = 1;
  remote.resultListFile = stationsim::ListFile(fixture.RecordRun(2));
  // The tests last two seconds and the stop comes after 600 ms, so it is meant to arrive with the
  // tests started and unfinished.
  remote.testTime = std::chrono::seconds(2);
  DownloadRequest request;
  request.mode = DownloadMode::RemoteTest;
  request.pollWait = std::chrono::milliseconds(400);
  request.settleWaits = 1;
  request.chooseCradles = [&](const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                              std::stop_token) {
    choice = offers;
    return true;
  };
  stopAfter = std::chrono::milliseconds(600);
  EXPECT_EQ(kResultStopped, Job(request));
  ASSERT_EQ(remote.starts().size(), 1u);
  EXPECT_TRUE(remote.ended());
  ASSERT_EQ(kept.records.size(), 1u);
  EXPECT_EQ(kept.records[0].DateText(), u"2024/03/03 09:30:00");
}

TEST_F(OverPort, RemoteTestOnLoopbackTcp) {
  OnTcp();
  station->mode = 1;
  remote.resultListFile = stationsim::ListFile(fixture.RecordRun(2));
  // Each status poll moves the station's clock ten seconds on.
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
  remote.now = [clock] { return *clock += std::chrono::seconds(10); };
  DownloadRequest request;
  request.mode = DownloadMode::RemoteTest;
  request.pollWait = std::chrono::milliseconds(1);
  request.settleWaits = 1;  // the station switched to running mode settles at once here
  std::array<uint8_t, 10> offered{};
  request.chooseCradles = [&](const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                              std::stop_token) {
    offered = offers;
    choice = {};
    // Cradle 2 alone is chosen out of the offered 0 and 2, so the start command shows that the
    // choice, not the offer, is sent and that its position is kept.
    choice[2] = 1;
    return true;
  };
  ASSERT_EQ(0, Job(request));
  EXPECT_EQ(offered, (std::array<uint8_t, 10>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(remote.starts().size(), 1u);
  EXPECT_EQ(remote.starts()[0][2], 1);
  EXPECT_TRUE(remote.ended());
  ASSERT_EQ(kept.records.size(), 1u);
  EXPECT_EQ(kept.records[0].DateText(), u"2024/03/03 09:30:00");
  EXPECT_EQ(station->mode, 1) << "running mode restored";
}

#ifdef VELSIM_PROGRAM
// The simulator program as a user starts it, `velsim --pty --station 1`:
// it plays until its standard input closes; its first line is its pty's
// path.
class VelsimProgram : public velmora::testsupport::PipedProgram {
public:
  explicit VelsimProgram(std::vector<std::string> args) : PipedProgram(VELSIM_PROGRAM, std::move(args)) {}
  const std::string& PtyPath() const { return FirstLine(); }
};

// Download All for the instrument in the cradle, and the remote test on the
// station controller, both against the real program: its station holds the
// instrument's calibration and bump-test records and runs remote tests.
TEST_F(OverPort, VelsimPlaysAStationWithRecordsAndRemoteTests) {
  // Started before the settings file is written, since the pty's path is known only from the
  // program's first line. One running program serves both cases.
  VelsimProgram velsim({"--pty", "--station", "1", "--remote-test-seconds", "1"});
  ASSERT_FALSE(velsim.PtyPath().empty());
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << velsim.PtyPath() << "\r\n";
  const stationsim::PlayedStation played;
  struct Case {
    const char* what;
    uint8_t cradle;
    DownloadMode mode;
    size_t records;
  } cases[] = {
      {"the instrument's records", 1, DownloadMode::All, played.kListRecords + played.kEventRecords},
      {"a remote test", 0, DownloadMode::RemoteTest, played.kResultRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigning empties the set in place, so the pointer in state stays good.
    kept = {};
    // Cradle 0 addresses the station itself and another number the instrument in that cradle, so
    // the expected serial changes with it.
    const std::string serial = c.cradle ? played.instrumentSerial : played.stationSerial;
    std::snprintf(state.record.serial, sizeof state.record.serial, "%s", serial.c_str());
    auto& h = state.record.link;
    // Starting again from the defaults keeps settings of the previous case out of this one.
    h = corehelp::dxbDefault();
    h.transport = DXB_TRANSPORT_SERIAL;
    h.serialPort = 7;
    h.baudRate = 115200;
    h.version = 21;
    h.stationMode = 1;
    h.cradle = c.cradle;
    DownloadRequest request;
    request.mode = c.mode;
    request.settleWaits = 1;
    request.pollWait = std::chrono::milliseconds(200);
    std::array<uint8_t, 10> offered{};
    request.chooseCradles = [&](const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                                std::stop_token) {
      offered = choice = offers;
      return true;
    };
    ASSERT_EQ(0, Job(request));
    ASSERT_EQ(kept.records.size(), c.records);
    for (const auto& r : kept.records) {
      EXPECT_EQ(r.detailsPresent, 1u);
      EXPECT_TRUE(r.HasCalibrationResults() || r.HasBumpResults());
    }
    // Only the cradle velsim put the instrument in (1) holds one.
    if (c.mode == DownloadMode::RemoteTest) EXPECT_EQ(offered, (std::array<uint8_t, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
}
#endif

}  // namespace
}  // namespace calreport
