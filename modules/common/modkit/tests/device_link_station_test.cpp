// The station model over CDeviceLink, through corehelp and the transport
// server to the simulator's station on a pty: each description file loaded
// from the station with each file command's revision asked once, and the
// transfer traces in the communication dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corehelp/shared_files.h"
#include "modkit/device_link_station.h"
#include "platform/folders.h"
#include "station/ombrel2.h"
#include "station_cases.h"
#include "station_files.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using stationsim::Bytes;
using stationsim::DescriptionCase;
using stationsim::DescriptionKind;

namespace {

// The -1 stays if no loader ran, so it cannot pass for the success code 0.
struct Loaded {
  int rc = -1;
  size_t count = 0;
  std::vector<uint8_t> marks;
};

// Runs one loader of the model and reduces the structure to what the cases compare. The records
// lie back to back in one buffer, so record i starts at i * recordSize, and its first byte becomes
// the mark.
template <class Structure>
Loaded LoadInto(int (station::COmbrel2::*load)(const std::string&, Structure&), station::COmbrel2& model,
                const std::string& name) {
  Structure s;
  Loaded out;
  out.rc = (model.*load)(name, s);
  out.count = s.count();
  for (size_t i = 0; i < s.count(); ++i) out.marks.push_back(s.records[i * s.recordSize]);
  return out;
}

// The loaders differ in the structure they fill; LoadInto deduces that type from the member
// pointer.
Loaded Load(station::COmbrel2& model, const DescriptionCase& c) {
  using M = station::COmbrel2;
  switch (c.kind) {
    case DescriptionKind::System: return LoadInto(&M::LoadSystemFile, model, c.name);
    case DescriptionKind::Controller: return LoadInto(&M::LoadControllerFile, model, c.name);
    case DescriptionKind::Cradle: return LoadInto(&M::LoadCradleFile, model, c.name);
    case DescriptionKind::Instrument: return LoadInto(&M::LoadInstrumentFile, model, c.name);
  }
  return {};
}

// Everything the links of this run wrote to their communication dumps.
std::string DumpText(const fs::path& dir) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The length is tested first, because size() - 9 would wrap around for a shorter name.
    if (name.size() < 9 || name.compare(name.size() - 9, 9, "_dump.txt") != 0) continue;
    // Binary mode keeps the CR LF line ends that the tests search for.
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Sets up a simulated station behind a pty, with its own data folder for each test. The folder is
// chosen before the settings file is written, and the pty exists before its path is entered there.
// The links themselves are opened by the tests.
class StationOverPty : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("station-pty").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    // A case without a file is not put on the station, so its load meets a missing name.
    for (const auto& c : stationsim::DescriptionCases())
      if (c.file) files.put(c.name, *c.file);
    files.installOn(*node);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    // Maps COM7 to the pty; the number has to match header.serialPort below. The stream is a
    // temporary that closes at the end of the statement, so the settings are on disk before a link
    // opens.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    header = corehelp::dxbDefault();
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
  }
  void TearDown() override {
    // The transport goes first, while the folder still exists.
    pty.reset();
    fs::remove_all(dir);
  }

  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
  stationsim::StationFiles files;
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};
};

TEST_F(StationOverPty, EachDescriptionFileAsTheModelReadsIt) {
  CDeviceLink link;
  link.SetDxbHeader(header);
  ASSERT_EQ(0, link.OpenDevice(nullptr, 0, 1));
  modkit::DeviceLinkStation view(link);
  // One link and one model serve all the cases, which is what lets the revision checks at the end
  // speak for the whole run.
  station::COmbrel2 model(&view);
  ASSERT_EQ(21, model.header().version);
  for (const auto& c : stationsim::DescriptionCases()) {
    SCOPED_TRACE(c.what);
    Loaded got = Load(model, c);
    EXPECT_EQ(c.linkResult, got.rc);
    EXPECT_EQ(c.count, got.count);
    EXPECT_EQ(c.marks, got.marks);
  }
  // Each file command's revision was asked once for the whole run.
  EXPECT_EQ(1u, link.revisions.count(station::CMD_FILE_OPEN));
  EXPECT_EQ(1u, link.revisions.count(station::CMD_FILE_READ));
}

// Does the same transfers with the dump on and then off, in the same folder. The counts afterwards
// fit one round only, so they also show that the second link added nothing.
TEST_F(StationOverPty, TransferTracesGoToTheDumpWhileItIsOn) {
  Bytes data(2100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5);
  for (uint8_t dump : {1, 0}) {
    // Put again in each round, because the rewrite of the round before changed the station's copy.
    files.put("Global\\Data.bin", data);
    // One wrong echo makes the write reopen the file and send the chunk again, which the "ReOpen
    // File!" line and the repeated 1500 in the dump show.
    files.faults.wrongWriteEchoes = 1;
    CDeviceLink link;
    link.SetDxbHeader(header);
    ASSERT_EQ(0, link.OpenDevice(nullptr, dump, 1));
    modkit::DeviceLinkStation view(link);
    station::COmbrel2 model(&view);
    model.setPauses(0, 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(0, model.ReadFile("Global\\Data.bin", out));
    EXPECT_EQ(data, out);
    ASSERT_EQ(0, model.WriteFile(data.data(), 1500, "Global\\New.bin", 0, 200));
    Bytes changed = data;
    // Changes a single byte near the end, from 0x0A to 0xF5, since 2050 * 5 is 10250 and its low
    // byte is 10.
    changed[2050] ^= 0xFF;
    ASSERT_EQ(0, model.RewriteFile(changed.data(), static_cast<uint32_t>(changed.size()), "Global\\Data.bin", 0));
    // Closed within the round, before the dump files are read.
    link.CloseDevice();
  }
  const std::string dump = DumpText(dir);
  // Written once, by the link whose dump was on; each line stamped and
  // ended as the transport's own lines are.
  // The rewrite reads the station's copy first.
  EXPECT_EQ(2u, Occurrences(dump, "]Time(Read Global\\Data.bin) = ")) << dump;
  EXPECT_EQ(1u, Occurrences(dump, "]Global\\New.bin\r\n"));
  EXPECT_EQ(2u, Occurrences(dump, "]dwDataLen = 1500\r\n")) << "the chunk after the reopen";
  // 476 is 1500 less 1024, the rest after the first chunk.
  EXPECT_EQ(1u, Occurrences(dump, "]dwDataLen = 476\r\n"));
  EXPECT_EQ(1u, Occurrences(dump, "]ReOpen File!\r\n"));
  EXPECT_EQ(1u, Occurrences(dump, "]Time(Write Global\\New.bin) = "));
  EXPECT_EQ(1u, Occurrences(dump, "]ReWrite File!\r\n"));
  EXPECT_EQ(1u, Occurrences(dump, "]Time(ReWrite Global\\Data.bin) = "));
  EXPECT_NE(std::string::npos, dump.find(" >> ")) << "the transport's byte lines share the file";
}

}  // namespace
