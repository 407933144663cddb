// The station road over loopback TCP: a docking station's Event.lst with its parts and flags,
// events with and without their data files, the delete, and the station
// seen as a drive with names that try to leave its folder.
#include "datalog_sim/station_datalog.h"
#include "download_fixture.h"
#include "station_files.h"

namespace dltest {
namespace {

using datalogsim::StationEventSpec;

class StationRoad : public PtyRun {
protected:
  StationRoad() { node = std::make_shared<velsim::Node>(velsim::Node::Kind::Station); }
  void Prepare() override {
    auto blocks = datalogsim::PlainEvents(5);
    specs = {
        {blocks[0], 3, "EV0000"},
        {blocks[1], 3, "EV0001"},
        {blocks[2], 1, "EV0002"},           // header file only
        {blocks[3], 3 | 4, "EV0003"},       // deleted before
        {blocks[4], 3 | 0x10, "EV0004"},    // hidden
    };
    for (auto& [name, bytes] : datalogsim::StationDatalogFiles(kSerial, specs, 2)) files.put(name, bytes);
    files.installOn(*node);
  }
  // The station controller on a loopback TCP port, as the host reaches one
  // on the network.
  void SetUp() override {
    PtyRun::SetUp();
    tcp = std::make_unique<velsim::TcpServerTransport>(node);
    ASSERT_TRUE(tcp->ok());
    // The instrument docked in it is the Pellum3 whose datalog it holds.
    record.id = 0x05030000;
    record.link.transport = DXB_TRANSPORT_STATION;
    record.link.stationMode = 1;
    corehelp::dxbSetIpAddress(record.link, u"127.0.0.1");
    corehelp::dxbSetTcpPort(record.link, tcp->port());
  }
  void TearDown() override {
    tcp.reset();
    PtyRun::TearDown();
  }
  std::unique_ptr<velsim::TcpServerTransport> tcp;
  std::vector<StationEventSpec> specs;
  stationsim::StationFiles files;
};

TEST_F(StationRoad, ListTakesTheEntriesItsFlagsAllow) {
  ASSERT_EQ(0, Run(kModeUpdateList));
  ASSERT_EQ(3u, download.events.size());
  EXPECT_EQ(0u, Sent(0x2020));
  for (const auto& e : download.events) EXPECT_EQ(8, e.listEntry[3]);
  EXPECT_EQ(u"24/03/01 10:00", download.events[2].NameText());
  // Downloading all: the two with data files parse, the header-only one
  // stays as listed.
  ASSERT_EQ(0, Run(kModeDownloadAll));
  ASSERT_EQ(3u, kept.events.size());
  EXPECT_EQ(1, kept.events[0].downloaded);
  EXPECT_EQ(1, kept.events[1].downloaded);
  if (kFullParser) {
    EXPECT_EQ(10u, kept.events[1].records.size());
  }
}

TEST_F(StationRoad, DeleteTriesEveryEventAndMarksOnlyTheRemoved) {
  ASSERT_EQ(0, Run(kModeDownloadAll));
  ASSERT_TRUE(kept.events[0].downloaded && kept.events[1].downloaded);
  // The station refuses to remove the first event's data file.
  node->registerCommand(0x5006, [this](velsim::Node&, const velsim::Request& r) {
    std::string name(r.payload.begin() + 3, r.payload.end());
    if (name.find("EV0000.dat") != std::string::npos) return velsim::Reply::refuse(0);
    files.handle(0x5006, r.payload);
    return velsim::Reply::ok();
  });
  kept.events[2].downloaded = 0;
  const int before = sink.modified;
  EXPECT_EQ(770, Run(kModeDeleteEvents, {0, 1, 2}));
  EXPECT_EQ(0, kept.events[0].listEntry[0] & 4);
  EXPECT_EQ(4, kept.events[1].listEntry[0] & 4);
  EXPECT_EQ(0, kept.events[2].listEntry[0] & 4) << "never downloaded: left alone";
  EXPECT_FALSE(files.get(kSerial + "\\DATALOG\\EV0001.hdr"));
  EXPECT_TRUE(files.get(kSerial + "\\DATALOG\\EV0002.hdr"));
  EXPECT_EQ(before + 1, sink.modified);
}

TEST_F(StationRoad, DriveFolderKeepsEveryNameInside) {
  // The same datalog on a drive, with one entry whose folder climbs out.
  auto blocks = datalogsim::PlainEvents(2);
  std::vector<StationEventSpec> drive = {{blocks[0], 3, "EV0000"}, {blocks[1], 3, "EV0001", "..\\..\\outside"}};
  const fs::path root = dir / "drive";
  datalogsim::WriteStationFolder(root, datalogsim::StationDatalogFiles(kSerial, drive));
  // What a station writer would have put outside: it must not be read.
  datalogsim::WriteStationFolder(dir, {{"outside\\EV0001.hdr", datalogsim::Bytes(300, 0xFD)}});
  record.link.transport = DXB_TRANSPORT_DRIVE;
  corehelp::dxbSetDrivePath(record.link, root.string());
  const int rc = Run(kModeUpdateList);
  EXPECT_EQ(770, rc) << "the climbing entry's header is looked for inside the drive, and is not there";
  EXPECT_EQ(0u, Sent(0x5000)) << "a drive is read as files";
  fs::remove_all(root);
  drive[1].folder = "DATALOG";
  datalogsim::WriteStationFolder(root, datalogsim::StationDatalogFiles(kSerial, drive));
  ASSERT_EQ(0, Run(kModeDownloadAll));
  ASSERT_EQ(2u, kept.events.size());
  EXPECT_EQ(1, kept.events[1].downloaded);
}

}  // namespace
}  // namespace dltest
