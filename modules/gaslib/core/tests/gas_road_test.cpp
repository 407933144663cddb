// The gas library's project storage, read back by python3-olefile, and its
// device road on the simulated instrument on a pty.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "corehelp/shared_files.h"
#include "gaslib/gas_grids.h"
#include "gaslib/gas_road.h"
#include "gaslib/gas_storage.h"
#include "platform/compound_file.h"
#include "platform/manual_reset_event.h"
#include "test_support.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/transport.h"

namespace gaslib {
namespace {

namespace fs = std::filesystem;
using velmora::testsupport::python;

// A version 4 record with a few recognisable values. The name goes into the extended entry first
// and MirrorExtendedEntries then brings the plain one in line. dataPresent must be 1, or
// SaveModuleData would succeed without writing.
CModuleData Filled() {
  CModuleData d;
  d.dataPresent = 1;
  d.libraryVersion = 4;
  d.calRefIndex = 5;
  SetFieldText(d.customGasEx[2], 0, kNameField, "Toluene");
  d.MirrorExtendedEntries();
  d.header.bytes[32] = 4;
  d.gasTable.assign(BuiltInFullTable(1).begin(), BuiltInFullTable(1).begin() + 3);
  d.myGasList[1] = 0x8002;
  return d;
}

// Gives SaveModuleData an existing compound file to open, with a storage that is not the gas
// library's own.
fs::path NewProject(const fs::path& dir) {
  const fs::path project = dir / "p.vel";
  auto f = velmora::CompoundFile::create(project);
  EXPECT_TRUE(f && f->root().createStorage("GENERAL") && f->commit());
  return project;
}

TEST(GasStorage, FourStreamsAtTheRootReadByAnIndependentReader) {
  velmora::testsupport::TempDir dir;
  const fs::path project = NewProject(dir.path());
  CModuleData d = Filled();
  d.dataPresent = 0;
  // Success alone does not show whether anything was written, so the independent reader checks
  // that the storage is absent.
  ASSERT_TRUE(SaveModuleData(project, d));  // no data: nothing written
  auto r = python("import olefile,sys\nprint(olefile.OleFileIO(sys.argv[1]).exists('GAS'))", {project.string()});
  EXPECT_EQ(r.out, "False\n");

  d.dataPresent = 1;
  ASSERT_TRUE(SaveModuleData(project, d));
  r = python(
      "import olefile,sys,hashlib,struct\nf=olefile.OleFileIO(sys.argv[1])\n"
      "s1=f.openstream('GAS/S1').read();s2=f.openstream('GAS/S2').read()\n"
      "s3=f.openstream('GAS/S3').read();g=f.openstream('GAS/GAS').read()\n"
      "n=struct.unpack('<I',s1[:4])[0];rows=struct.unpack('<I',g[:4])[0]\n"
      "print(len(s2),s2[0],s2[1:]==hashlib.md5(s1[4:4+n]).digest(),len(s1)==4+n,len(s3),s3[32],rows,len(g),"
      "g[4:16].rstrip(b'\\0').decode())",
      {project.string()});
  // In order: S2 has 17 bytes, a version byte of 1 and then the MD5 of the S1 payload; S1 is
  // exactly its 4-byte count plus that payload; S3 has 64 bytes with the revision 4 at offset 32;
  // GAS counts 3 rows in 4 + 3 * 128 = 388 bytes. The name fills the 12 bytes from 4 to 15.
  EXPECT_EQ(r.out, "17 1 True True 64 4 3 388 Acetaldehyde\n");

  CModuleData back;
  ASSERT_TRUE(LoadModuleData(project, back));
  EXPECT_EQ(back.dataPresent, 1);
  EXPECT_TRUE(back.IsSameAs(d));
  // Header and table take no part in IsSameAs, so they are compared on their own.
  EXPECT_EQ(back.header, d.header);
  EXPECT_EQ(back.gasTable, d.gasTable);
  EXPECT_EQ(back.customGasEx, d.customGasEx);
}

TEST(GasStorage, AFailedLoadChangesNothingAndTheOptionalStreamsMayBeMissing) {
  velmora::testsupport::TempDir dir;
  const fs::path project = NewProject(dir.path());
  ASSERT_TRUE(SaveModuleData(project, Filled()));
  // Saves a whole record again before each change, so the damage of one case never carries into
  // the next.
  auto edit = [&](const std::function<void(velmora::StorageRef&)>& change) {
    ASSERT_TRUE(SaveModuleData(project, Filled()));
    auto f = velmora::CompoundFile::open(project);
    auto st = f->root().openStorage("GAS");
    change(*st);
    ASSERT_TRUE(f->commit());
  };
  // Reads a stream, lets the case change the bytes and writes them back into the same storage. The
  // commit is left to edit.
  auto put = [](velmora::StorageRef& st, const char* name, std::function<void(std::vector<uint8_t>&)> f) {
    auto s = *st.readStream(name);
    f(s);
    ASSERT_TRUE(st.writeStream(name, s));
  };
  // Each change breaks one rule. Setting byte 2 of S1 to 0x7F raises its count by more than 8
  // million, and 0xFF in byte 3 of GAS asks for over 4 billion rows, which must be refused before
  // the table is resized. The short streams lack a single byte each, 16 of 17 and 63 of 64.
  struct Case {
    const char* what;
    std::function<void(velmora::StorageRef&)> change;
  } cases[] = {
      {"S2 of version 2", [&](velmora::StorageRef& st) { put(st, "S2", [](auto& s) { s[0] = 2; }); }},
      {"S2 short", [&](velmora::StorageRef& st) { put(st, "S2", [](auto& s) { s.resize(16); }); }},
      {"digest differs", [&](velmora::StorageRef& st) { put(st, "S2", [](auto& s) { s[5] ^= 1; }); }},
      {"S1 counts more than it holds", [&](velmora::StorageRef& st) { put(st, "S1", [](auto& s) { s[2] = 0x7F; }); }},
      {"GAS counts more rows than it holds",
       [&](velmora::StorageRef& st) { put(st, "GAS", [](auto& s) { s[3] = 0xFF; }); }},
      {"S3 short", [&](velmora::StorageRef& st) { put(st, "S3", [](auto& s) { s.resize(63); }); }},
  };
  for (const auto& c : cases) {
    edit(c.change);
    CModuleData keep;
    // These marks differ from the stored record, whose index is 5 and whose table has 3 rows. In
    // the S1 and S2 cases the loader has already read S3 and GAS when it fails, so the marks show
    // that it worked on a copy.
    keep.header.bytes[0] = 0x5A;
    keep.gasTable.resize(1);
    keep.calRefIndex = 2;
    EXPECT_FALSE(LoadModuleData(project, keep)) << c.what;
    EXPECT_EQ(keep.header.bytes[0], 0x5A) << c.what;
    EXPECT_EQ(keep.gasTable.size(), 1u) << c.what;
    EXPECT_EQ(keep.calRefIndex, 2) << c.what;
    EXPECT_EQ(keep.dataPresent, 0) << c.what;
  }

  // Without S3 and GAS: header and table keep their contents.
  {
    ASSERT_TRUE(SaveModuleData(project, Filled()));
    auto f = velmora::CompoundFile::open(project);
    auto st = f->root().openStorage("GAS");
    ASSERT_TRUE(st->remove("S3") && st->remove("GAS"));
    ASSERT_TRUE(f->commit());
  }
  CModuleData keep;
  keep.header.bytes[0] = 0x5A;
  keep.gasTable.resize(1);
  ASSERT_TRUE(LoadModuleData(project, keep));
  EXPECT_EQ(keep.header.bytes[0], 0x5A);
  EXPECT_EQ(keep.gasTable.size(), 1u);
  // The index comes from the packed record in S1, which shows that the load itself did take place.
  EXPECT_EQ(keep.calRefIndex, 5);
  // A file without the storage is refused.
  CModuleData none;
  EXPECT_FALSE(LoadModuleData(NewProject(dir.path() / ".."), none));
}

// Runs the download and upload code against a simulated instrument behind a pseudo terminal. The
// settings file maps COM7 to the terminal's path and the record asks for port 7, so the calls take
// the ordinary serial way. Tests change the instrument's fields to choose its answers and read its
// logs of writes afterwards.
class GasRoad : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before HostSettingsFile is first asked for its path.
    setenv("VELMORA_DATA_DIR", dir.path().c_str(), 1);
    fs::create_directories(corehelp::HostSettingsFile().parent_path());
    gas.installOn(*node);
    const std::string sn = "PG000123456";
    node->serial = velsim::Bytes(sn.begin(), sn.end());
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    // The temporary stream closes at the end of the statement, so the mapping is on disk before a
    // run looks for it.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    record.link.transport = DXB_TRANSPORT_SERIAL;
    record.link.serialPort = 7;
    record.link.baudRate = 115200;
    record.link.version = node->version;
    record.link.address1 = node->address1;
    record.link.address2 = node->address2;
    // Must equal the node's serial number. A different one ends the run with 516.
    std::strcpy(record.serial, sn.c_str());
    ThirdGeneration(true);
    hooks.stopFlag = &stop;
  }
  // Only the id selects the road; the firmware number is the same for both.
  void ThirdGeneration(bool on) {
    record.id = on ? velsim::gaslib::kGaslibId : 0x4C000000;
    record.firmwareNumber = 21001;
  }
  // Overwrites incoming with current first. A value meant to survive a download must therefore be
  // put into current, not into the record passed in.
  int Download(CModuleData& incoming) {
    incoming = current;
    return DownloadLibrary(record, current, incoming, hooks);
  }
  // Members are destroyed in reverse order, so the terminal goes before the instrument and the
  // node it talks to, and the folder goes last.
  velmora::testsupport::TempDir dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::gaslib::GaslibInstrument gas;
  std::unique_ptr<velsim::PtyTransport> pty;
  InputModuleData record{};
  CModuleData current;
  std::atomic<bool> stop{false};
  RunHooks hooks;
};

TEST_F(GasRoad, ThirdGenerationDownloadAndUpload) {
  gas.calRefIndex = 0;
  gas.customGasBytes = 60;  // a short custom gas: only 60 bytes change
  gas.recordSegmentBytes = 60;
  CModuleData in;
  // The filler makes untouched bytes visible: the instrument sends 60 bytes per gas, so bytes 0 to
  // 59 change and byte 60 stays 0xEE in both layouts.
  for (auto& e : current.customGasEx) e.fill(0xEE);
  for (auto& e : current.customGas) e.fill(0xEE);
  ASSERT_EQ(Download(in), 0);
  EXPECT_EQ(in.libraryVersion, 4);
  EXPECT_EQ(in.header.RevisionWord(), 4);
  ASSERT_EQ(in.gasTable.size(), 10u);
  EXPECT_EQ(FieldText(in.gasTable[1], 0, 48), "Benzene");
  EXPECT_EQ(in.calRefIndex, 1);  // instrument index 0
  EXPECT_EQ(FieldText(in.customGasEx[0], 0, 48), "Ethanol");
  EXPECT_EQ(in.customGasEx[0][59], gas.custom[0][59]);
  EXPECT_EQ(in.customGasEx[0][60], 0xEE);  // beyond the 60 bytes: unchanged
  EXPECT_EQ(in.customGas[0][60], 0xEE);
  EXPECT_EQ(CalTimeText(in.calReference[0]), "2019-06-30 14:05");
  EXPECT_EQ(in.myGasList[6], 0x8001);
  EXPECT_EQ(in.lastTenGasList[9], 9);
  EXPECT_EQ(current.customGasEx[0][0], 0xEE);  // the current copy is only read

  // The same header again: the table is not read, the current one carries over.
  current = in;
  // Shortened to 2 rows so that a carried-over table can be told from a fresh read, which would
  // give 10.
  current.gasTable.resize(2);
  const size_t reads = gas.tableReads;
  ASSERT_EQ(Download(in), 0);
  EXPECT_EQ(gas.tableReads, reads);
  EXPECT_EQ(in.gasTable.size(), 2u);

  // Upload: index 8 goes as 7, each custom gas as one 133-byte segment.
  in.calRefIndex = 8;
  SetFieldText(in.customGasEx[3], 0, kNameField, "Mine");
  // The name was set in the extended entry only, so the plain one has to be brought in line before
  // the upload.
  in.MirrorExtendedEntries();
  in.myGasList[0] = 0x8007;
  gas.customWrites.clear();
  ASSERT_EQ(UploadLibrary(record, in, hooks), 0);
  ASSERT_EQ(gas.indexWrites.size(), 1u);
  // The index travels as two bytes here, high byte first. The older road sends a single byte.
  EXPECT_EQ(gas.indexWrites[0], (velsim::Bytes{0, 7}));
  ASSERT_EQ(gas.customWrites.size(), 8u);
  const velsim::Bytes& w = gas.customWrites[3];
  // A write is 4 leading bytes, the 128-byte extended entry and one closing zero. The first byte
  // is the slot, counted from 0.
  ASSERT_EQ(w.size(), 133u);
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[1], 1);
  EXPECT_EQ(w[2] | w[3], 0);
  EXPECT_TRUE(std::equal(in.customGasEx[3].begin(), in.customGasEx[3].end(), w.begin() + 4));
  EXPECT_EQ(w[132], 0);
  EXPECT_EQ(gas.myList[0], 0x8007);
}

// With the other id the header is not read and the plain layout is used. The index is still
// shifted by one each way: 6 on the instrument, 7 in the record and 6 again in the upload.
TEST_F(GasRoad, OlderRoadTakesTheTwoByteVersionAndWritesTheShortRecord) {
  ThirdGeneration(false);
  gas.version = 3;
  gas.calRefIndex = 6;
  CModuleData in;
  in.header.bytes[0] = 0x77;
  // Download copies current over in, so the mark has to be in current to be seen afterwards.
  current.header = in.header;
  ASSERT_EQ(Download(in), 0);
  EXPECT_EQ(in.libraryVersion, 3);
  EXPECT_EQ(in.header.bytes[0], 0x77);  // not touched
  EXPECT_EQ(in.calRefIndex, 7);
  gas.customWrites.clear();
  ASSERT_EQ(UploadLibrary(record, in, hooks), 0);
  EXPECT_EQ(gas.indexWrites.back(), (velsim::Bytes{6}));
  ASSERT_EQ(gas.customWrites.size(), 8u);
  EXPECT_TRUE(std::equal(in.customGas[1].begin(), in.customGas[1].end(), gas.customWrites[1].begin() + 4));
  // The 104-byte plain entry starts at 4, so the first byte after it is at 108.
  EXPECT_EQ(gas.customWrites[1][4 + 104], 0);  // zero beyond the 104-byte record
}

// A fault in the gas table is made good with the 227 built-in rows and the run succeeds. Other
// faults end it with a code: 517 for the header, 770 for the custom gases, 518 for a stop and 516
// for the serial number.
TEST_F(GasRoad, TheTableFallsBackAndOtherFaultsFail) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    int result;
    size_t tableRows;  // on success
  } cases[] = {
      {"silent table: built-in table 1 for lamp type 4", [&] { gas.silentTable = true; }, 0, 227},
      {"table without a last flag: built-in table",
       [&] { gas.neverLast = true; gas.recordSegmentBytes = 1000; }, 0, 227},
      {"66-byte header", [&] { gas.shortHeader = true; }, 517, 0},
      {"short custom-gas segments", [&] { gas.shortSegments = true; }, 770, 0},
      {"empty segments never flagged last", [&] { gas.emptySegments = true; gas.neverLast = true; }, 770, 0},
      {"stopped", [&] { stop = true; }, 518, 0},
  };
  for (const auto& c : cases) {
    // A fresh instrument clears the faults of the case before and has to be installed on the node
    // again. The faults refer to the member itself, so they act on the new one.
    gas = velsim::gaslib::GaslibInstrument();
    gas.installOn(*node);
    stop = false;
    c.fault();
    // An empty record has a header unlike the instrument's. With an equal one the table would be
    // carried over and its faults never met.
    current = CModuleData();
    CModuleData in;
    EXPECT_EQ(Download(in), c.result) << c.what;
    if (c.result == 0) {
      ASSERT_EQ(in.gasTable.size(), c.tableRows) << c.what;
      // 1.95 at this offset is the mark of built-in table 1; table 2 has 4.1 there.
      EXPECT_FLOAT_EQ(GetF32(in.gasTable[0], 104), 1.95f) << c.what;
    }
  }
  // The wrong serial number is the link's code, passed on.
  std::strcpy(record.serial, "OTHER");
  CModuleData in;
  // The last case left the stop flag set, so 516 instead of 518 also shows that the serial number
  // is settled before the flag counts.
  EXPECT_EQ(Download(in), 516);
}

TEST_F(GasRoad, CancelDuringTheCalibrationEntriesEndsWith518) {
  velmora::ManualResetEvent cancel;
  hooks.cancelEvent = &cancel;
  hooks.progress = [&](int p) {
    // If this progress value were never reported, nothing would cancel the run and the check for
    // 518 would fail.
    if (p == 437) cancel.set();  // after the first calibration entry
  };
  // Leaves the event as the only way to stop, and shows that a run accepts a null flag.
  hooks.stopFlag = nullptr;
  CModuleData in;
  const int r = Download(in);
  EXPECT_EQ(r, 518);
}

// The device layer opens a serial port whose mapped path is missing without
// a complaint (a documented part of its contract); the run still fails, at
// its first command, and never reports success.
TEST_F(GasRoad, AMappedPortThatDoesNotExistFailsAtTheFirstCommand) {
  // Opening the file anew truncates it, so the mapping to the working terminal from SetUp is gone.
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << (dir.path() / "no-such-tty").string()
                                              << "\r\n";
  CModuleData in;
  EXPECT_EQ(Download(in), 770);
  EXPECT_EQ(UploadLibrary(record, current, hooks), 770);
}

}  // namespace
}  // namespace gaslib
