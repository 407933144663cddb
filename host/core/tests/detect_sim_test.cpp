// The detection and device-location passes through the real corehelp and
// transport server against the simulator: instruments and a relay box on
// ptys mapped to COM ports, a docking station with cradles on loopback TCP,
// and a station's files on a fake mount root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "corehelp/shared_files.h"
#include "detect_fixture.h"
#include "fake_packages.h"
#include "hostcore/detection.h"
#include "hostcore/detection_host_core.h"
#include "hostcore/identity_reader.h"
#include "modkit/device_link_station.h"
#include "corehelp/dxb_header.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "test_support.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

using namespace hostcore;
using namespace detecttest;
using velsim::Node;
namespace fs = std::filesystem;

namespace {

linkhelp::DevicePara SerialEntry(uint8_t port) {
  linkhelp::DevicePara p;
  p.DeviceType = linkhelp::DT_SERIAL;
  p.bySerialPort = port;
  return p;
}

linkhelp::DevicePara DiskEntry(const fs::path& root) {
  linkhelp::DevicePara p;
  p.DeviceType = linkhelp::DT_DISK;
  p.strDisplayName = velmora::utf8ToUtf16(root.string());  // as the transport server lists a mount
  return p;
}

// Sub-modules as an instrument reports them: a count, then one 30-byte
// reply per item in the revision-2 form.
// Entry k answers with flags0 = k; the entries asked for go to *asked.
void AddSubModules(Node& n, uint8_t count, std::shared_ptr<std::vector<int>> asked = nullptr) {
  n.revisions[CMD_GET_SUB_MODULES] = 2;
  n.registerCommand(CMD_GET_SUB_MODULES, [count, asked](Node&, const velsim::Request& r) {
    if (r.payload.size() != 1) return velsim::Reply::refuse();
    if (r.payload[0] == 0) return velsim::Reply::ok({count}, 2);
    if (asked) asked->push_back(r.payload[0]);
    Bytes b(30, 0);
    b[0] = 3;  // n
    b[1] = r.payload[0];
    b[7] = 5;  // big-endian id 5 at n + 1
    b[8] = 'S';
    return velsim::Reply::ok(b, 2);
  });
}

class SimDetect : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("detect-sim").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    packages.Put("/nonexistent-program-folder/general.tpf", "instr_lookup",
                 "<content><radio_type id=\"5\" type=\"3\" name=\"LoRa\"/></content>");
    tables.LoadSupportedInstruments();
    tables.Entry(2).gasMonitor = 2;  // the relay box's family
    tables.Entry(2).icon = 4;
    env.relayWait = std::chrono::milliseconds(100);
    env.locationPause = std::chrono::milliseconds(20);
    env.enumerateLinks = [this](CDeviceLink&) { return links; };
    config.dumpEnabled = 0;
  }
  void TearDown() override {
    pass.reset();
    ptys.clear();
    fs::remove_all(dir);
  }
  // Puts a node on a pty mapped to COM `port`.
  void OnPty(uint8_t port, std::shared_ptr<Node> node) {
    auto pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    mapped[port] = pty->slavePath();
    ptys.push_back(std::move(pty));
    WriteConfig();
    links.push_back(SerialEntry(port));
  }
  void WriteConfig() {
    std::ofstream out(corehelp::HostSettingsFile());
    out << "[serial_ports]\r\n";
    for (auto& [n, path] : mapped) out << "COM" << int(n) << "=" << path << "\r\n";
  }
  // The next pass looks for the instrument of a project file (model of id
  // 0x05030000) made on a serial port with the given rate and protocol version.
  void LocateFileInstrument(int32_t port, int32_t baud, uint8_t version) {
    InstrumentInfoToGet file;
    file.setIdValue(0x05030000);
    file.link = corehelp::dxbDefault();
    file.link.transport = DXB_TRANSPORT_SERIAL;
    file.link.serialPort = port;
    file.link.baudRate = baud;
    file.link.version = version;
    config.mode = DetectionMode::Location;
    config.configuredLink = file.link;
    host.SetOpenedFromFileModelCode(GetModelCode(file.idValue()));
  }
  // Runs one pass to its end; fails instead of hanging.
  void RunPass() {
    if (!pass) pass = std::make_unique<DetectionPass>(host, sink, stop, env);
    ASSERT_TRUE(pass->Start(config));
    auto done = std::async(std::launch::async, [this] { pass->Join(); });
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(120))) << "the pass never ended";
  }

  fs::path dir;
  FakePackages packages;
  SupportedInstruments tables{"/nonexistent-program-folder", packages.Reader()};
  DetectedListHost host{&tables};
  RecordingSink sink;
  velmora::ManualResetEvent stop;
  DetectionEnvironment env;
  DetectionConfig config;
  std::vector<linkhelp::DevicePara> links;
  std::map<uint8_t, std::string> mapped;
  std::vector<std::unique_ptr<velsim::PtyTransport>> ptys;
  std::unique_ptr<DetectionPass> pass;
};

// The sub-module list holds 32 entries: a count one below, at and one over
// the cap reads that many (the last 32), each entry from its own reply, and
// the instrument is never asked for an entry past the cap.
TEST_F(SimDetect, SubModuleCountsAroundTheCap) {
  for (const auto& [count, expect] : std::initializer_list<std::pair<uint8_t, int>>{{31, 31}, {32, 32}, {33, 32}}) {
    SCOPED_TRACE(int(count));
    auto inst = std::make_shared<Node>();
    auto asked = std::make_shared<std::vector<int>>();
    AddSubModules(*inst, count, asked);
    ptys.clear();
    links.clear();
    mapped.clear();
    OnPty(7, inst);
    RunPass();
    auto rows = sink.Rows();
    ASSERT_FALSE(rows.empty());
    const InstrumentInfoToGet& r = rows.back().record.info;
    EXPECT_EQ(expect, r.subModuleCount);
    std::vector<int> want;
    for (int k = 1; k <= expect; ++k) want.push_back(k);
    EXPECT_EQ(want, *asked);
    for (int k = 0; k < expect; ++k) EXPECT_EQ(k + 1, r.subModules[k].flags0) << "entry " << k;
    if (expect < 32) EXPECT_EQ(SubModuleInfo{}.id, r.subModules[expect].id);
  }
}

TEST_F(SimDetect, InstrumentOnAPty) {
  auto inst = std::make_shared<Node>();
  AddSubModules(*inst, 40);
  OnPty(7, inst);
  RunPass();
  ASSERT_EQ(std::vector<bool>{true}, sink.Finished());
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(u"COM7", rows[0].connection);
  EXPECT_EQ(u"19200", rows[0].baud);
  EXPECT_EQ(u"123-456789", rows[0].serial);
  // Option bit 6: the kind-0 special text follows the product name.
  EXPECT_EQ(u"Simulated instrument (SIM)", rows[0].name);
  EXPECT_TRUE(rows[0].selected);
  const InstrumentInfoToGet& r = rows[0].record.info;
  EXPECT_EQ(0x05030000u, r.idValue());
  EXPECT_EQ(12301, r.firmwareNumber);
  EXPECT_EQ(0, r.link.stationPick);
  EXPECT_EQ(21, r.link.version);
  EXPECT_EQ(32, r.subModuleCount) << "a count of 40 reads 32 entries";
  EXPECT_EQ(5u, r.subModules[31].id);
  EXPECT_EQ(3, r.subModules[0].kind);
  EXPECT_STREQ("LoRa", r.subModules[0].name);
  EXPECT_EQ(1u, host.LocalDatabaseQueue().size());
  EXPECT_TRUE(host.FleetQueue().empty());
  auto chosen = FindDetectedByConnection(host, rows[0].connection);
  ASSERT_TRUE(chosen);
  EXPECT_STREQ("123-456789", chosen->info.serial);

  // A special text that cannot be read drops option bit 6 and the variant.
  inst->registerCommand(0x6028, [](Node&, const velsim::Request&) { return velsim::Reply::refuse(); });
  RunPass();
  rows = sink.Rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ(u"Simulated instrument", rows[1].name);
  EXPECT_EQ(0, rows[1].record.info.optionBit6);
  EXPECT_EQ(1u, host.Snapshot().size()) << "each pass starts from an empty list";
}

// The configuration instrument lists a radio and a Wi-Fi module, each reply
// in the revision it speaks (the next module is asked for in the last
// reply's revision): both reach the record, typed and named from the
// shipped radio table.
TEST_F(SimDetect, TheConfigurationInstrumentsModulesReachTheRecord) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  std::string lookup = velmora::testsupport::readFile(fs::path(source ? source : ".") / "data/general/instr_lookup");
  ASSERT_FALSE(lookup.empty());
  if (lookup.rfind("\xEF\xBB\xBF", 0) == 0) lookup.erase(0, 3);
  packages.Put("/nonexistent-program-folder/general.tpf", "instr_lookup", lookup);
  tables.LoadSupportedInstruments();
  auto node = std::make_shared<Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  OnPty(7, node);
  RunPass();
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  const InstrumentInfoToGet& r = rows[0].record.info;
  ASSERT_EQ(2, r.subModuleCount);
  struct Expected {
    uint32_t id;
    uint8_t kind;
    const char* name;
    const char* serial;
  };
  const Expected expected[] = {{18, 1, "Sim radio", "RM0001"}, {19, 11, "Sim Wi-Fi", "WF0001"}};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(expected[k].id, r.subModules[k].id);
    EXPECT_EQ(expected[k].kind, r.subModules[k].kind);
    EXPECT_STREQ(expected[k].name, r.subModules[k].name);
    EXPECT_EQ(std::string(expected[k].serial), std::string(r.subModules[k].serial, strnlen(r.subModules[k].serial, 20)));
    EXPECT_EQ(1, r.subModules[k].hasSerial);
  }
}

// A port that does not open is told with its device and why, and the
// instrument on the next port is still found.
TEST_F(SimDetect, APortThatDoesNotOpenIsToldWithItsDevice) {
  auto inst = std::make_shared<Node>();
  OnPty(7, inst);
  mapped[9] = (dir / "unplugged").string();
  WriteConfig();
  links.push_back(SerialEntry(9));
  RunPass();
  ASSERT_EQ(std::vector<bool>{true}, sink.Finished());
  ASSERT_EQ(1u, sink.Rows().size());
  EXPECT_EQ(u"COM7", sink.Rows()[0].connection);
  EXPECT_EQ(sink.Problems(), std::vector<std::string>{"COM9 - " + (dir / "unplugged").string() + ": no such device"});
}

// An instrument and a station that do not echo their version (as right
// after a version switch) are found with the version they listed.
TEST_F(SimDetect, NoVersionEchoStillFindsThem) {
  auto inst = std::make_shared<Node>();
  inst->faults.silentEcho = true;
  OnPty(7, inst);
  auto station = std::make_shared<Node>(Node::Kind::Station);
  station->sysOptions = {0, 0, 0, 0};
  station->faults.silentEcho = true;
  stationsim::StationFiles files;
  StationSet().PutInto(files);
  files.installOn(*station);
  velsim::TcpServerTransport tcp(station);
  ASSERT_TRUE(tcp.ok());
  for (char c : "127.0.0.1:" + std::to_string(tcp.port())) config.clientAddress.push_back(static_cast<char16_t>(c));
  RunPass();
  EXPECT_EQ(std::vector<bool>{true}, sink.Finished());
  auto list = host.Snapshot();
  ASSERT_EQ(2u, list.size());
  for (const DetectedInstrument& e : list) {
    SCOPED_TRACE(e.info.link.transport);
    EXPECT_EQ(21, e.info.link.version);
    EXPECT_EQ(5, e.info.link.address1);
    EXPECT_EQ(1, e.info.link.address2);
  }
  auto rows = sink.Rows();
  ASSERT_EQ(2u, rows.size());
  EXPECT_NE(rows.end(), std::find_if(rows.begin(), rows.end(), [](const DetectionRow& r) {
              return r.connection == u"COM7" && r.serial == u"123-456789";
            }));
}

TEST_F(SimDetect, RelayStationFoldsTheInstrumentBehindIt) {
  auto inst = std::make_shared<Node>();
  auto relay = std::make_shared<Node>(Node::Kind::Relay);
  relay->serial = {0x09, 0x87, 0x65, 0x43, 0x21};
  relay->productName = "Relay box";
  relay->sysOptions = {0, 0, 0, 0};
  relay->setDownstream(inst);
  OnPty(7, relay);
  RunPass();
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(u"Relay box", rows[0].name);
  EXPECT_EQ(4, rows[0].icon);
  auto list = host.Snapshot();
  ASSERT_EQ(1u, list.size()) << "listed once";
  ASSERT_TRUE(list[0].topology.present());
  EXPECT_STREQ("123-456789", reinterpret_cast<const char*>(list[0].topology.instruments->record(0)));
  EXPECT_EQ(1u, host.FleetQueue().size());
  EXPECT_FALSE(relay->switchedThrough()) << "the relay is switched back";

  // Nothing answers behind the relay: the station is listed as itself.
  inst->faults.silence = true;
  RunPass();
  list = host.Snapshot();
  ASSERT_EQ(1u, list.size());
  EXPECT_FALSE(list[0].topology.present());
}

TEST_F(SimDetect, ManualDetectionProbesTheConfiguredPortOnly) {
  auto a = std::make_shared<Node>();
  auto b = std::make_shared<Node>();
  b->serial = {0x02, 0x22, 0x22, 0x22, 0x22};
  OnPty(7, a);
  OnPty(8, b);
  config.mode = DetectionMode::Manual;
  config.configuredLink.transport = DXB_TRANSPORT_SERIAL;
  config.configuredLink.serialPort = 8;
  config.configuredLink.baudRate = 115200;
  struct Case {
    bool autoBaud;
    std::u16string baud;
  } cases[] = {{false, u"115200"}, {true, u"19200"}};
  for (const auto& c : cases) {
    config.autoBaudRate = c.autoBaud;
    RunPass();
    EXPECT_EQ(1u, pass->ProbesStarted());
    auto rows = sink.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(u"COM8", rows.back().connection);
    EXPECT_EQ(c.baud, rows.back().baud);
    EXPECT_EQ(u"222-222222", rows.back().serial);
  }
}

TEST_F(SimDetect, StationWithCradlesOverLoopbackTcp) {
  auto station = std::make_shared<Node>(Node::Kind::Station);
  station->productName = "Dock station";
  station->firmware = "1.24A";
  station->sysOptions = {0, 0, 0, 0};
  station->setCradle(1, std::make_shared<Node>());
  stationsim::StationFiles files;
  StationSet().PutInto(files);
  files.installOn(*station);
  velsim::TcpServerTransport tcp(station);
  ASSERT_TRUE(tcp.ok());
  // Configured and reported by the station link alike: probed once.
  config.clientAddress = u"127.0.0.1:";
  for (char c : std::to_string(tcp.port())) config.clientAddress.push_back(static_cast<char16_t>(c));
  host.stationClients = [&] {
    linkhelp::TCPCLIENT c;
    std::u16string ip = u"127.0.0.1";
    std::copy(ip.begin(), ip.end(), c.strIp);
    c.dwTcpPort = tcp.port();
    return std::vector<linkhelp::TCPCLIENT>{c};
  };
  RunPass();
  EXPECT_EQ(1u, pass->ProbesStarted());
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(u"Dock station", rows[0].name);
  EXPECT_EQ(u"N/A", rows[0].baud);
  auto list = host.Snapshot();
  ASSERT_EQ(1u, list.size());
  const DetectedInstrument& e = list[0];
  EXPECT_EQ(1, e.info.link.stationMode);
  EXPECT_EQ(0, e.info.link.stationPick);
  ASSERT_TRUE(e.topology.present());
  EXPECT_TRUE(e.topology.hasControllerRecords());
  EXPECT_EQ(2u, e.topology.cradles->count());
  EXPECT_EQ(2u, e.topology.instruments->count());
  const SubModuleBlock& b = (*e.topology.subModules)[0];
  EXPECT_EQ(2, b[32]);
  EXPECT_STREQ("INST-1", reinterpret_cast<const char*>(b.data() + 33));
  EXPECT_EQ(1u, host.FleetQueue().size()) << "a station read over its own link goes to the fleet";
  EXPECT_EQ(1u, host.LocalDatabaseQueue().size());
  EXPECT_EQ(1, station->mode) << "a controller from 1.24 is returned to running mode";
}

TEST_F(SimDetect, StationOnAFakeMountRoot) {
  fs::path media = dir / "media";
  StationSet().WriteInto(media / "STICK" / kStationDriveFolder);
  fs::create_directories(media / "EMPTY");
  StationSet().WriteInto(dir / "elsewhere/DISK" / kStationDriveFolder);
  links = {DiskEntry(media / "STICK/"), DiskEntry(media / "EMPTY/"), DiskEntry(dir / "elsewhere/DISK/")};
  env.driveSearchRoots = {media};
  RunPass();
  EXPECT_EQ(1u, pass->ProbesStarted());
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(u"Dock station", rows[0].name);
  std::string folder = (media / "STICK/").string() + kStationDriveFolder;
  EXPECT_EQ(std::u16string(folder.begin(), folder.end()), rows[0].connection);
  const InstrumentInfoToGet& r = rows[0].record.info;
  EXPECT_STREQ("CTRL-001", r.serial);
  EXPECT_EQ(1, r.link.stationPick);
  EXPECT_EQ(12401, r.firmwareNumber);
  ASSERT_TRUE(rows[0].record.topology.present());
  EXPECT_EQ(2, (*rows[0].record.topology.subModules)[0][32]);
  EXPECT_TRUE(host.FleetQueue().empty()) << "a station read from a drive is not sent to the fleet";
}

// A mount path with letters beyond ASCII: the row shows them as they are,
// and Select finds the station by the row's text.
TEST_F(SimDetect, StationOnAMountPathWithUmlautsCanBeSelected) {
  fs::path media = dir / "media";
  const std::string name = "Stick \xC3\x84\xC3\x96\xC3\x9C\xC3\x9F";  // "Stick ÄÖÜß" in UTF-8
  StationSet().WriteInto(media / name / kStationDriveFolder);
  links = {DiskEntry(media / name / "")};
  env.driveSearchRoots = {media};
  RunPass();
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(u"Dock station", rows[0].name);
  const std::u16string shown = velmora::utf8ToUtf16((media / name).string()) + u"/QEL/Ombrel2";
  EXPECT_EQ(shown, rows[0].connection);
  auto chosen = FindDetectedByConnection(host, rows[0].connection);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_STREQ("CTRL-001", chosen->info.serial);
  // The header holds the path in the ANSI code page (windows-1252 here).
  const std::string ansi = corehelp::dxbDrivePath(chosen->info.link);
  const std::string tail = "/Stick \xC4\xD6\xDC\xDF/QEL/Ombrel2";
  ASSERT_GT(ansi.size(), tail.size());
  EXPECT_EQ(ansi.substr(ansi.size() - tail.size()), tail);
}

TEST_F(SimDetect, CancelMidPassJoinsEveryProbe) {
  for (uint8_t port : {3, 4, 5, 6}) {
    auto silent = std::make_shared<Node>();
    silent->faults.silence = true;
    OnPty(port, silent);
  }
  auto mute = std::make_shared<Node>(Node::Kind::Station);
  mute->faults.silence = true;
  velsim::TcpServerTransport tcp(mute);
  ASSERT_TRUE(tcp.ok());
  for (char c : "127.0.0.1:" + std::to_string(tcp.port())) config.clientAddress.push_back(static_cast<char16_t>(c));
  pass = std::make_unique<DetectionPass>(host, sink, stop, env);
  ASSERT_TRUE(pass->Start(config));
  // Cancel once every probe is under way (each takes seconds to give up).
  for (int i = 0; i < 3000 && pass->ProbesStarted() < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(pass->Running());
  pass->Cancel();
  auto done = std::async(std::launch::async, [this] { pass->Join(); });
  ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(60)));
  EXPECT_FALSE(pass->Running());
  EXPECT_EQ(5u, pass->ProbesStarted());
  EXPECT_EQ(std::vector<bool>{false}, sink.Finished());
  EXPECT_TRUE(sink.Rows().empty());
  EXPECT_TRUE(stop.isSet());
}

TEST_F(SimDetect, AtMost256Probes) {
  // Every port maps to a device that does not exist: each probe ends at once.
  for (int n = 1; n <= 255; ++n) mapped[static_cast<uint8_t>(n)] = (dir / ("none" + std::to_string(n))).string();
  WriteConfig();
  for (int i = 0; i < 300; ++i) links.push_back(SerialEntry(static_cast<uint8_t>(1 + i % 255)));
  config.clientAddress = u"127.0.0.1:1";
  RunPass();
  EXPECT_EQ(kMaxProbes, pass->ProbesStarted());
  EXPECT_EQ(std::vector<bool>{false}, sink.Finished());
}

TEST_F(SimDetect, LocationPassAfterOpeningAFile) {
  auto same = std::make_shared<Node>();
  auto other = std::make_shared<Node>();
  other->id = 0x05040000;
  other->serial = {0x03, 0x33, 0x33, 0x33, 0x33};
  OnPty(7, same);
  OnPty(8, other);
  // The file was made with the instrument on COM3.
  LocateFileInstrument(3, 9600, 0);
  RunPass();
  EXPECT_EQ(std::vector<bool>{true}, sink.Finished());
  auto rows = sink.Rows();
  ASSERT_EQ(1u, rows.size()) << "only instruments of the file's model are listed";
  EXPECT_EQ(u"COM7", rows[0].connection);
  EXPECT_EQ(u"19200", rows[0].baud) << "the file's baud is not kept";
  auto applied = FindDetectedBySerial(host, rows[0].serial);
  ASSERT_TRUE(applied);
  EXPECT_EQ(7, applied->info.link.serialPort);

  // Nothing of the file's model answers: the pass says so after its pause.
  same->faults.silence = true;
  RunPass();
  EXPECT_EQ((std::vector<bool>{true, false}), sink.Finished());
}

// A project file keeps the protocol version of its instrument. The location
// probe finds the protocol itself as the automatic one does, so it talks to
// the port exactly as an automatic probe: a version from the file would have
// every open at every rate enter communication mode first, which on a silent
// port costs many seconds a rate and keeps the dialog detecting.
TEST_F(SimDetect, LocationProbeTalksToThePortAsAnAutomaticOne) {
  velsim::Faults f;
  f.silentModeRead = true;  // the mode reads of communication mode go unanswered
  auto first = std::make_shared<Node>(), second = std::make_shared<Node>();
  first->setFaults(f);
  second->setFaults(f);
  OnPty(7, first);
  RunPass();
  ASSERT_EQ(1u, sink.Rows().size());
  const std::vector<uint16_t> automatic = first->seen();
  OnPty(8, second);
  links = {SerialEntry(8)};

  LocateFileInstrument(8, 19200, 21);
  RunPass();
  ASSERT_EQ(2u, sink.Rows().size());
  EXPECT_EQ(automatic, second->seen());
}

TEST_F(SimDetect, StationModelOverPtyAndTcp) {
  auto station = std::make_shared<Node>(Node::Kind::Station);
  stationsim::StationFiles files;
  StationSet().PutInto(files);
  Bytes odd(1518);
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<uint8_t>(i * 13);
  files.put("Odd.bin", odd);
  files.installOn(*station);
  velsim::PtyTransport pty(station);
  ASSERT_TRUE(pty.ok());
  mapped[7] = pty.slavePath();
  WriteConfig();
  velsim::TcpServerTransport tcp(station);
  ASSERT_TRUE(tcp.ok());

  DxbHeader serial = corehelp::dxbDefault();
  serial.transport = DXB_TRANSPORT_SERIAL;
  serial.serialPort = 7;
  serial.baudRate = 115200;
  DxbHeader overTcp{};
  overTcp.transport = DXB_TRANSPORT_STATION;
  overTcp.stationMode = 1;
  corehelp::dxbSetIpAddress(overTcp, u"127.0.0.1");
  corehelp::dxbSetTcpPort(overTcp, tcp.port());
  for (const DxbHeader& h : {serial, overTcp}) {
    SCOPED_TRACE(h.transport);
    CDeviceLink link;
    link.SetDxbHeader(h);
    ASSERT_EQ(0, Linkhelp_OpenDevice(link.handle, nullptr, 0, 1));
    modkit::DeviceLinkStation view(link);
    station::COmbrel2 model(&view);
    EXPECT_EQ(21, model.header().version);
    ASSERT_EQ(0, ReadStationFiles(model));
    EXPECT_EQ(1u, model.controller().count());
    EXPECT_EQ(2u, model.instrument().count());
    std::vector<uint8_t> out;
    files.clearLog();
    EXPECT_EQ(0, model.ReadFile("Odd.bin", out));
    EXPECT_EQ(odd, out);
    // 1518 bytes: 1024, then 493 rather than 494 (the station cannot send
    // a chunk whose length ends in 0x1EE), then 1.
    auto log = files.log();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "5003:read 1024+493"));
    EXPECT_EQ(station::STATION_ERR_BAD_DATA, model.ReadFile("Missing.sys", out));
    // Each file command's revision is asked once per link object.
    EXPECT_EQ(1u, link.revisions.count(station::CMD_FILE_READ));
  }
}

// The adapter over the host core compiles against the calls it needs.
struct FakeCore {
  using Lock = std::unique_lock<std::mutex>;
  std::mutex m;
  std::vector<DetectedInstrument> list;
  int openedFromFile = 0;
  InstrumentInfoToGet current;
  int autoBaudRate = 1;
  uint16_t tcpPort = 9801;
  std::string clientAddress = "10.0.0.1:1";
  uint8_t dumpEnabled = 0;
  SupportedInstruments* tables;
  Lock LockCore() { return Lock(m); }
  const std::vector<DetectedInstrument>& DetectedInstruments(const Lock&) const { return list; }
  DetectedInstrument TakeDetectedInstrument(const Lock&, size_t i) {
    DetectedInstrument e = list.at(i);
    list.erase(list.begin() + static_cast<long>(i));
    return e;
  }
  void AddDetectedInstrument(const Lock&, const DetectedInstrument& e) { list.push_back(e); }
  void ClearDetectedList(const Lock&) { list.clear(); }
  void QueueStationFleetInfo(const Lock&, DetectedInstrument&) {}
  void QueueForLocalDatabase(const Lock&, const DetectedInstrument&) {}
  SupportedInstruments& instruments() { return *tables; }
  CDeviceLink* hostLink() { return nullptr; }
};

TEST_F(SimDetect, CoreAdapterRunsAPass) {
  FakeCore core;
  core.tables = &tables;
  core.openedFromFile = 1;
  core.current.setIdValue(0x05040000);
  CoreDetectionHost<FakeCore> adapter(core);
  EXPECT_EQ(GetModelCode(0x05040000), adapter.OpenedFromFileModelCode());
  OnPty(7, std::make_shared<Node>());
  DetectionConfig c = MakeDetectionConfig(core, DetectionMode::Automatic);
  EXPECT_TRUE(c.autoBaudRate);
  EXPECT_EQ(9801, c.tcpPort);
  EXPECT_EQ(u"10.0.0.1:1", c.clientAddress);
  c.clientAddress.clear();
  DetectionPass p(adapter, sink, stop, env);
  ASSERT_TRUE(p.Start(c));
  p.Join();
  EXPECT_EQ(1u, core.list.size());
  EXPECT_TRUE(sink.Rows().empty()) << "another model than the opened file's";
}

}  // namespace
