// Station upload: packages signed by a throwaway key, sent over a real
// device link on loopback TCP to the simulator's docking station, whose
// files the tests then read back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "corehelp/shared_files.h"
#include "fwload/station_upload.h"
#include "platform/folders.h"
#include "qfw_fixture.h"
#include "station_files.h"
#include "velsim/node.h"
#include "velsim/transport.h"

using namespace qfwtest;
using stationsim::Bytes;

namespace {

// Reads a little-endian word: the bytes 00 00 03 05 give 0x05030000. The top byte is widened
// first, because a shift by 24 in int could run into the sign bit. Nothing checks the bounds, so
// the buffer must reach at + 4.
uint32_t U32(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); }
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Stops at the first zero byte, so the field must end with one inside the buffer.
std::string TextAt(const Bytes& b, size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); }

// An empty station list: header only, 128-byte records.
Bytes EmptyList() {
  Bytes h(128, 0);
  // Offset 40 holds the record size and offset 32 the record count, which stays 0 here.
  Put32(h, 40, 128);
  return h;
}

// SetUp builds the whole path: key and image data in ws, the sending side in link and params, and
// a simulated station whose content lies in files. A test changes params, the station's files or
// their faults, calls Run, and then reads the files and their log.
class StationUpload : public ::testing::Test {
public:  // the failure table arranges the fixture through a reference
  void SetUp() override {
    data = velmora::makeTempFolder("fwload-upload").value();
    setenv("VELMORA_DATA_DIR", data.c_str(), 1);
    keys.certificate = ws.cert("A");
    hex.resize(3000);
    // Since 13 is odd, the pattern runs through all 256 byte values before it repeats, so a lost
    // or shifted byte shows in the comparison.
    for (size_t i = 0; i < hex.size(); ++i) hex[i] = static_cast<uint8_t>(i * 13);
    writeBytes(ws / "hex", hex);
    Ini("ini_v201", "Main", "V2.01");
    Ini("ini_boot", "Boot", "V1.05");
    files.put("Global\\Operation.lst", EmptyList());
    files.put("Global\\Firmware.lst", EmptyList());
    files.installOn(*node);
    tcp = std::make_unique<velsim::TcpServerTransport>(node);
    ASSERT_TRUE(tcp->ok());
    link.header = corehelp::dxbDefault();
    link.header.version = 21;
    link.header.transport = DXB_TRANSPORT_STATION;
    link.header.stationMode = 1;
    corehelp::dxbSetIpAddress(link.header, u"127.0.0.1");
    // The port comes from the running server transport, so tcp has to be created before the link
    // is filled in.
    corehelp::dxbSetTcpPort(link.header, tcp->port());
    link.chunkPauseMicros = 0;
    link.reopenPauseMillis = 0;
    params.keys = keys;
    // A slot with an empty path, so that a test can assign parts[0].
    params.parts.push_back(Part(""));
  }
  void TearDown() override {
    tcp.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }

  void Ini(const std::string& file, const std::string& project, const std::string& version) {
    writeText(ws / file, "[Target]\r\nProject=" + project + "\r\nInstrID=0x05030000\r\nFwVer=" + version + "\r\n");
  }
  // The counter gives each package a new file name, so a test can pack in a loop without
  // overwriting. The key A belongs to the certificate that SetUp puts into keys. EXPECT is used
  // because ASSERT needs a void function.
  fs::path Pack(const std::string& entries) {
    fs::path out = ws / ("p" + std::to_string(++packs) + ".qfw");
    EXPECT_EQ(ws.pack(out, "--sign " + quote(ws.key("A")) + " " + entries), 0);
    return out;
  }
  std::string E(const std::string& name, const std::string& file) { return " -c " + name + "=" + quote(ws / file); }
  fs::path OneImage(const std::string& ini = "ini_v201") { return Pack(E("IniFile", ini) + E("HexFile", "hex")); }

  // The default V2.00 is just below the V2.01 of OneImage, so an upload is a plain upgrade unless
  // a test says otherwise. The instrument id is the one Ini writes.
  static fwload::UploadPart Part(const fs::path& package, const char* current = "V2.00") {
    fwload::UploadPart p;
    p.packagePath = package;
    p.instrumentId = 0x05030000;
    p.currentVersion = fwload::ParseVersionText(current);
    return p;
  }

  int Run() {
    fwload::UploadReport report;
    report.progress = [this](int pos) {
      std::lock_guard lk(mutex);
      positions.push_back(pos);
    };
    report.stopped = [this] { return stop; };
    return fwload::UploadToStation(params, link, report);
  }

  // The names of the files in the station's folder besides the two lists.
  std::vector<std::string> Written() {
    // The outer loop runs over the extensions, so the result is grouped as .bin, .map, .opr, .scp
    // and not in the order of writing. ALostNoticeAnswerLeavesAListedOperationInPlace relies on
    // the .bin file coming first.
    std::vector<std::string> out;
    for (const char* ext : {".bin", ".map", ".opr", ".scp"})
      for (const auto& e : files.log())
        if (e.rfind("5000:open Global\\", 0) == 0 && e.find(ext) != std::string::npos && e.back() == 'w') {
          // Cuts the first 10 characters and the last 2: "5000:open Global\abc.bin w" becomes
          // "Global\abc.bin".
          std::string name = e.substr(10, e.size() - 12);
          if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    return out;
  }
  bool OnStation(const std::string& name) { return files.get(name).has_value(); }

  fs::path data;
  Workspace ws;
  qfw::QfwKeys keys;
  Bytes hex;
  int packs = 0;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
  stationsim::StationFiles files;
  std::unique_ptr<velsim::TcpServerTransport> tcp;
  fwload::UploadLink link;
  fwload::UploadParams params;
  std::mutex mutex;
  std::vector<int> positions;
  bool stop = false;
};

TEST_F(StationUpload, OneImageGoesToGlobalAndIntoBothLists) {
  params.parts[0] = Part(OneImage());
  params.flags = fwload::kUploadOneSerial;
  params.serial = "SN42";
  params.readBack = true;
  ASSERT_EQ(0, Run());

  Bytes fw = *files.get("Global\\Firmware.lst");
  // One 128-byte header and one 128-byte record. Position 136 is byte 8 of the record, where V2.01
  // stands as 2 and 1; position 140 is byte 12, where the name shared by the image's files begins.
  ASSERT_EQ(fw.size(), 256u);
  EXPECT_EQ(U32(fw, 32), 1u);
  EXPECT_EQ(U32(fw, 40), 128u);
  EXPECT_EQ(U32(fw, 128), 0u);
  EXPECT_EQ(U32(fw, 132), 0x05030000u);
  EXPECT_EQ(fw[136], 2);
  EXPECT_EQ(fw[137], 1);
  const std::string guid = TextAt(fw, 140);
  ASSERT_EQ(guid.size(), 36u);

  Bytes bin = *files.get("Global\\" + guid + ".bin");
  ASSERT_EQ(bin.size(), 128 + hex.size());
  EXPECT_EQ(U32(bin, 32), hex.size());
  EXPECT_TRUE(std::equal(hex.begin(), hex.end(), bin.begin() + 128));
  Bytes map = *files.get("Global\\" + guid + ".map");
  ASSERT_EQ(map.size(), 1268u);
  EXPECT_EQ(TextAt(map, 128), "Main");
  Bytes opr = *files.get("Global\\" + guid + ".opr");
  ASSERT_EQ(opr.size(), 256u);
  EXPECT_EQ(U32(opr, 128), 1u);
  EXPECT_EQ(U32(opr, 132), fwload::kUploadOneSerial);
  EXPECT_EQ(TextAt(opr, 136), "SN42");

  Bytes ops = *files.get("Global\\Operation.lst");
  ASSERT_EQ(ops.size(), 256u);
  EXPECT_EQ(U32(ops, 32), 1u);
  EXPECT_EQ(U32(ops, 128), 1u);  // the unit itself
  // The operation file and its list entry carry the same eight bytes, at 152 in one and at 132 in
  // the other.
  EXPECT_TRUE(std::equal(opr.begin() + 152, opr.begin() + 160, ops.begin() + 132));
  EXPECT_EQ(TextAt(ops, 140), guid);
  // The end notice comes last, when the files and both lists are already written.
  EXPECT_EQ(files.log().back(), "5019:end");
  EXPECT_EQ(positions.back(), 1000);
}

TEST_F(StationUpload, TwoImagesGoThroughAScript) {
  // The plain entries are QFW1 and those with _1 are QFW2, so the sequence puts V1.05 before
  // V2.01. The current version V1.00 is below both, so neither is refused as older.
  writeText(ws / "ext", "[Package]\r\nUpgradeSequence=QFW2,QFW1\r\n");
  params.parts[0] = Part(Pack(E("IniFile", "ini_v201") + E("HexFile", "hex") + E("IniFile_1", "ini_boot") +
                              E("HexFile_1", "hex") + E("ExtendIniFile", "ext")),
                         "V1.00");
  ASSERT_EQ(0, Run());
  Bytes fw = *files.get("Global\\Firmware.lst");
  ASSERT_EQ(U32(fw, 32), 2u);
  // In the order of the sequence: the second image first.
  EXPECT_EQ(fw[136] * 100 + fw[137], 105);
  EXPECT_EQ(fw[264] * 100 + fw[265], 201);
  Bytes ops = *files.get("Global\\Operation.lst");
  ASSERT_EQ(U32(ops, 32), 1u);
  // A script operation is marked 0x10001 where a single image has 1, and its name field leads to
  // the .scp file.
  EXPECT_EQ(U32(ops, 128), 0x10001u);
  Bytes scp = *files.get("Global\\" + TextAt(ops, 140) + ".scp");
  ASSERT_EQ(scp.size(), 128u + 2 * 128);
  EXPECT_EQ(U32(scp, 4), 1u);
  EXPECT_EQ(U32(scp, 32), 2u);
  EXPECT_EQ(TextAt(scp, 128 + 12), TextAt(fw, 140));
  EXPECT_EQ(TextAt(scp, 256 + 12), TextAt(fw, 268));
  for (const auto& name : Written()) EXPECT_TRUE(OnStation(name)) << name;
  EXPECT_EQ(Written().size(), 7u);
}

// The version rules, each from a station prepared for it.
TEST_F(StationUpload, VersionRules) {
  // An operation for all serial numbers of this instrument already waits on
  // the station with V2.01, and one with V3.00 for another instrument.
  auto stationOperation = [&](const std::string& guid, const char* version, uint32_t id) {
    // Run has to find these fields to judge a waiting operation: the instrument id at 164 and the
    // version at 316 of the map file, and the flags at 132 of the operation file.
    Bytes map(1268, 0);
    map[7] = 1;
    map[160] = 1;
    Put32(map, 164, id);
    auto v = fwload::ParseVersionText(version);
    std::memcpy(map.data() + 316, v.data(), 4);
    files.put("Global\\" + guid + ".map", map);
    Bytes opr(256, 0);
    Put32(opr, 32, 1);
    Put32(opr, 128, 1);
    Put32(opr, 132, fwload::kUploadAllSerials);
    files.put("Global\\" + guid + ".opr", opr);
  };
  // Here 2054 is the refusal. An older package is refused even when forced, but passes with the
  // debug switch. The same version for one serial is the reverse: forced passes, debug does not.
  // Against a waiting operation, V2.01 loses to V2.02 even when forced, needs force against V2.01,
  // and passes against V2.00.
  struct Case {
    const char* name;
    const char* current;
    const char* package;
    uint32_t flags;
    const char* waiting;  // the version an operation for all waits with; null: none
    bool debug;           // the record's debug switch
    int result;
  } cases[] = {
      {"older package", "V3.00", "V2.01", fwload::kUploadAllSerials, nullptr, false, 2054},
      {"older package forced", "V3.00", "V2.01", fwload::kUploadAllSerials | fwload::kUploadForced, nullptr, false, 2054},
      {"older package, debug switch", "V3.00", "V2.01", fwload::kUploadAllSerials, nullptr, true, 0},
      {"older by a letter, debug switch", "V2.01B", "V2.01A", fwload::kUploadAllSerials, nullptr, true, 0},
      {"older by a letter", "V2.01B", "V2.01A", fwload::kUploadAllSerials, nullptr, false, 2054},
      {"newer package", "V1.00", "V2.01", fwload::kUploadAllSerials, nullptr, false, 0},
      {"same version one serial", "V2.01", "V2.01", fwload::kUploadOneSerial, nullptr, false, 2054},
      {"same version one serial, debug switch", "V2.01", "V2.01", fwload::kUploadOneSerial, nullptr, true, 2054},
      {"same version one serial forced", "V2.01", "V2.01", fwload::kUploadOneSerial | fwload::kUploadForced, nullptr, false, 0},
      {"newer waiting", "V1.00", "V2.01", fwload::kUploadAllSerials | fwload::kUploadForced, "V2.02", false, 2054},
      {"same waiting", "V1.00", "V2.01", fwload::kUploadAllSerials, "V2.01", false, 2054},
      {"same waiting forced", "V1.00", "V2.01", fwload::kUploadAllSerials | fwload::kUploadForced, "V2.01", false, 0},
      {"older waiting", "V1.00", "V2.01", fwload::kUploadAllSerials, "V2.00", false, 0},
  };
  Ini("ini_v300", "Main", "V3.00");
  fwload::StationRecord unit{};
  std::memcpy(unit.data(), "SN42", 4);
  params.lists.controllers.push_back(unit);
  params.serial = "SN42";
  // Its V3.00 is above the package version, so if its instrument id were ignored, cases such as
  // "older waiting" would be refused instead of giving 0.
  stationOperation("other-instrument", "V3.00", 0x07030000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ini("ini_case", "Main", c.package);
    params.parts[0] = Part(OneImage("ini_case"), c.current);
    params.flags = c.flags;
    params.debug = c.debug;
    Bytes ops = EmptyList();
    if (c.waiting) {
      stationOperation("waiting", c.waiting, 0x05030000);
      Put32(ops, 32, 2);
      Bytes entry(128, 0);
      std::memcpy(entry.data() + 12, "waiting", 7);
      ops.insert(ops.end(), entry.begin(), entry.end());
      // The 16 characters cover the 7 of the first name, so nothing of it remains in the reused
      // entry.
      std::memcpy(entry.data() + 12, "other-instrument", 16);
      ops.insert(ops.end(), entry.begin(), entry.end());
    }
    // An accepted upload adds to both lists, so they are put back before each run; otherwise the
    // count checked below would grow.
    files.put("Global\\Operation.lst", ops);
    files.put("Global\\Firmware.lst", EmptyList());
    EXPECT_EQ(c.result, Run());
    EXPECT_EQ(U32(*files.get("Global\\Firmware.lst"), 32), c.result ? 0u : 1u);
  }
}

// Failures leave the station as it was: no image files, lists unchanged.
TEST_F(StationUpload, FailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    // Runs after the common reset in the loop, so it has the last word on files, faults and
    // params.
    std::function<void(StationUpload&)> arrange;
    int result;
  } cases[] = {
      {"no Firmware.lst", [](StationUpload& t) { t.files.put("Global\\Firmware.lst", {}); }, 517},
      {"count beyond any list",
       [](StationUpload& t) {
         Bytes h = EmptyList();
         // The header claims 0x7FFFFFFF records though the file ends after 128 bytes; the upload
         // has to end with 517 instead of following the count.
         Put32(h, 32, 0x7FFFFFFF);
         t.files.put("Global\\Firmware.lst", h);
       },
       517},
      {"operation file write fails", [](StationUpload& t) { t.files.faults.badWriteEchoTo = ".opr"; }, 517},
      {"second list write fails", [](StationUpload& t) { t.files.faults.badWriteEchoTo = "Operation.lst"; }, 517},
      {"read-back never matches",
       [](StationUpload& t) {
         t.params.readBack = true;
         t.files.faults.corruptWritesTo = ".bin";
         // With -1 the damage does not stop, so sending again cannot help; with 1, as in
         // ReadBackSendsAgainWhatArrivedWrong, a later try arrives intact.
         t.files.faults.corruptWrites = -1;
       },
       517},
      {"stopped", [](StationUpload& t) { t.stop = true; }, 518},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.put("Global\\Operation.lst", EmptyList());
    files.put("Global\\Firmware.lst", EmptyList());
    files.faults = {};
    // Written reads this log, so names from an earlier case would otherwise be checked again.
    files.clearLog();
    params = {};
    params.keys = keys;
    params.parts.push_back(Part(OneImage()));
    stop = false;
    c.arrange(*this);
    // Taken after arrange, because some cases replace this file themselves.
    const Bytes fwBefore = *files.get("Global\\Firmware.lst");
    EXPECT_EQ(c.result, Run());
    for (const auto& name : Written()) EXPECT_FALSE(OnStation(name)) << name;
    // Records sent after the header may stay behind it; the header that
    // counts them is back as it was.
    const Bytes fwAfter = *files.get("Global\\Firmware.lst");
    ASSERT_GE(fwAfter.size(), fwBefore.size());
    EXPECT_TRUE(std::equal(fwBefore.begin(), fwBefore.end(), fwAfter.begin()));
    EXPECT_EQ(U32(*files.get("Global\\Operation.lst"), 32), 0u);
  }
}

TEST_F(StationUpload, ReadBackSendsAgainWhatArrivedWrong) {
  params.parts[0] = Part(OneImage());
  params.readBack = true;
  files.faults.corruptWritesTo = ".bin";
  files.faults.corruptWrites = 1;
  ASSERT_EQ(0, Run());
  Bytes fw = *files.get("Global\\Firmware.lst");
  Bytes bin = *files.get("Global\\" + TextAt(fw, 140) + ".bin");
  EXPECT_TRUE(std::equal(hex.begin(), hex.end(), bin.begin() + 128));
}

// The notice's answer is lost: the station's operation list, read back,
// tells whether the upload stands.
TEST_F(StationUpload, ALostNoticeAnswerLeavesAListedOperationInPlace) {
  params.parts[0] = Part(OneImage());
  files.faults.silentEnd = true;
  EXPECT_EQ(0, Run());
  ASSERT_EQ(Written().size(), 3u);
  for (const auto& name : Written()) EXPECT_TRUE(OnStation(name)) << name;
  const Bytes ops = *files.get("Global\\Operation.lst");
  ASSERT_EQ(U32(ops, 32), 1u);
  ASSERT_GE(ops.size(), 256u);
  // The first name is the .bin file, and substr(7) drops its folder; the rest must be the listed
  // name plus the extension.
  EXPECT_EQ(TextAt(ops, 128 + 12) + ".bin", Written()[0].substr(7));
  EXPECT_EQ(U32(*files.get("Global\\Firmware.lst"), 32), 1u);
  // The list was read back after the unanswered notice, and nothing removed.
  const auto log = files.log();
  const auto end = std::find(log.begin(), log.end(), "5019:end");
  ASSERT_NE(end, log.end());
  EXPECT_NE(std::find(end, log.end(), "5000:open Global\\Operation.lst r"), log.end());
  for (const auto& e : log) EXPECT_EQ(e.find(":remove"), std::string::npos) << e;
}

TEST_F(StationUpload, AStationSilentAfterTheNoticeKeepsEverything) {
  params.parts[0] = Part(OneImage());
  files.faults.silentAfterEnd = true;
  // Here the station cannot be asked afterwards either. Run reports an error but removes nothing,
  // since the operation may stand in the list and would lose its files.
  EXPECT_NE(0, Run());
  ASSERT_EQ(Written().size(), 3u);
  for (const auto& name : Written()) EXPECT_TRUE(OnStation(name)) << name;
  EXPECT_EQ(U32(*files.get("Global\\Operation.lst"), 32), 1u);
}

TEST_F(StationUpload, ALostNoticeAnswerWithTheOperationNotListedUndoes) {
  params.parts[0] = Part(OneImage());
  files.faults.silentEnd = true;
  // The list's records arrive damaged, so the station does not list ours.
  files.faults.corruptWritesTo = "Operation.lst";
  // The damage hits the list on every write, so reading it back finds no entry of ours. The files
  // can then be removed, and Firmware.lst returns to a count of 0.
  files.faults.corruptWrites = -1;
  EXPECT_NE(0, Run());
  for (const auto& name : Written()) EXPECT_FALSE(OnStation(name)) << name;
  EXPECT_EQ(U32(*files.get("Global\\Firmware.lst"), 32), 0u);
}

TEST_F(StationUpload, UnreadablePackageStopsBeforeTheStation) {
  params.parts[0] = Part(ws / "absent.qfw");
  EXPECT_EQ(2049, Run());
  EXPECT_TRUE(files.log().empty());
}

TEST(NumberAfterSwitch, Cases) {
  // The number ends at the comma, so 12,3 gives 12. A switch without a number and a missing switch
  // both give -1, and a value attached as in -s4 is read too.
  EXPECT_EQ(fwload::NumberAfterSwitch(" -h 1 -t 12,3", "-t"), 12);
  EXPECT_EQ(fwload::NumberAfterSwitch("-t", "-t"), -1);
  EXPECT_EQ(fwload::NumberAfterSwitch("-h 1", "-t"), -1);
  EXPECT_EQ(fwload::NumberAfterSwitch("-s4", "-s"), 4);
}

}  // namespace
