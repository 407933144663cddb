// The custom-gas table: the grid's checks, the records, the storage read
// back by python3-olefile, and the device road on a simulator on a pty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "corehelp/shared_files.h"
#include "lumidgas/lumid_table.h"
#include "platform/compound_file.h"
#include "test_support.h"
#include "velsim/lumid_instrument.h"
#include "velsim/transport.h"

namespace lumidgas {
namespace {

namespace fs = std::filesystem;
using velmora::testsupport::python;

// 1.05 and 1.15 have no exact binary form, so they show whether a typed number survives storing
// and showing. 5.00 and 5.01 lie on either side of the upper limit.
TEST(CfCells, RangeAndSinglePrecisionStore) {
  struct Case {
    const char* text;
    bool valid;
    uint16_t stored;
    const char* shown;
  } cases[] = {
      {"1.05", true, 105, "1.05"}, {"1.15", true, 115, "1.15"}, {"5.00", true, 500, "5.00"},
      {"0", true, 0, "0.00"},      {"5.01", false, 0, ""},      {"-0.01", false, 0, ""},
      {"abc", false, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckCf(c.text).has_value(), c.valid) << c.text;
    // A refused text is never stored, so the last two fields of those cases are only fillers.
    if (!c.valid) continue;
    EXPECT_EQ(CfFromText(c.text), c.stored) << c.text;
    EXPECT_EQ(CfText(CfFromText(c.text)), c.shown) << c.text;
  }
}

TEST(Records, NamesStayInTheirFieldAndEditsCompareByCell) {
  Table t{};
  SetName(t, 0, "A name of twenty chr");
  // The cut falls after 16 characters, which leaves room for the closing zero.
  EXPECT_EQ(NameOf(t, 0), "A name of twenty");
  // A full field without its zero reads as 17 characters, never beyond.
  std::memset(t.data() + kGasSize, 'x', kNameField);
  // Both CF bytes are non-zero on purpose: a name read that ran past its field would pick them up.
  SetCf(t, 1, 0x0102);
  EXPECT_EQ(NameOf(t, 1), std::string(17, 'x'));
  EXPECT_EQ(CfOf(t, 1), 0x0102);
  Table u = t;
  SetCf(u, 1, 7);
  // Row 2 is slot 1, where only the CF differs: the name cell compares equal, the CF cell does
  // not, and kind 0 sees the difference through the whole table.
  EXPECT_TRUE(IsSameEdit(t, u, 1, 2, 1));
  EXPECT_FALSE(IsSameEdit(t, u, 1, 2, 2));
  EXPECT_FALSE(IsSameEdit(t, u, 0, 0, 0));
  auto image = Pack(t);
  ASSERT_EQ(image.size(), 194u);
  EXPECT_EQ(image[0], 190);
  EXPECT_EQ(Unpack(image), t);
  // One byte short, 193, is already refused.
  image.pop_back();
  EXPECT_FALSE(Unpack(image));
}

TEST(Storage, WrittenAtTheRootAndCheckedOnLoad) {
  velmora::testsupport::TempDir dir;
  const fs::path project = dir.path() / "p.vel";
  {
    // Saving goes into an existing project, so a compound file with one storage is made first. The
    // block ends its handle before SaveTable opens the same file.
    auto f = velmora::CompoundFile::create(project);
    ASSERT_TRUE(f && f->root().createStorage("GENERAL") && f->commit());
  }
  Table t{};
  SetName(t, 3, "Toluene");
  SetCf(t, 3, 123);
  ASSERT_EQ(SaveTable(project, t, false), 0);  // no data: nothing written
  auto r = python("import olefile,sys\nprint(olefile.OleFileIO(sys.argv[1]).exists('LUMID_GAS'))", {project.string()});
  EXPECT_EQ(r.out, "False\n");
  ASSERT_EQ(SaveTable(project, t, true), 0);
  // Reads the file with an independent library: S1 begins with its length as a little-endian
  // 32-bit number, and S2 is 17 bytes, a 1 followed by the 16-byte MD5 of the data that length
  // covers.
  r = python(
      "import olefile,sys,hashlib,struct\nf=olefile.OleFileIO(sys.argv[1])\n"
      "s1=f.openstream('LUMID_GAS/S1').read();s2=f.openstream('LUMID_GAS/S2').read()\n"
      "n=struct.unpack('<I',s1[:4])[0]\nprint(len(s2),s2[0],s2[1:]==hashlib.md5(s1[4:4+n]).digest())",
      {project.string()});
  EXPECT_EQ(r.out, "17 1 True\n");
  Table back{};
  ASSERT_EQ(LoadTable(project, back), 0);
  EXPECT_EQ(back, t);
  // S2 of version 2: refused, the table as it was.
  {
    auto f = velmora::CompoundFile::open(project);
    auto st = f->root().openStorage("LUMID_GAS");
    auto s2 = *st->readStream("S2");
    // The digest still matches, so the refusal comes from the version byte alone.
    s2[0] = 2;
    ASSERT_TRUE(st->writeStream("S2", s2));
    ASSERT_TRUE(f->commit());
  }
  Table keep{};
  SetName(keep, 0, "kept");
  EXPECT_EQ(LoadTable(project, keep), 0xFFFD);
  EXPECT_EQ(NameOf(keep, 0), "kept");
}

// Runs the real device code against a simulated instrument behind a pseudo terminal. The pty is
// declared after the node and the instrument, so it is destroyed before them.
class Road : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before the settings file is first asked for, so the port entry written below goes to the
    // temporary directory.
    setenv("VELMORA_DATA_DIR", dir.path().c_str(), 1);
    fs::create_directories(corehelp::HostSettingsFile().parent_path());
    lumid.installOn(*node);
    const std::string sn = "LG000123456";
    node->serial = velsim::Bytes(sn.begin(), sn.end());
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    // The slave path is known only once the pty exists. The entry ties COM7 to it, and serialPort
    // 7 in the header has to match.
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
    header.version = node->version;
    header.address1 = node->address1;
    header.address2 = node->address2;
    hooks.stopFlag = &stop;
  }
  velmora::testsupport::TempDir dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::lumid::LumidInstrument lumid;
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};
  std::atomic<bool> stop{false};
  RunHooks hooks;
  const char* serial = "LG000123456";
};

TEST_F(Road, DownloadsInSegmentsAndUploadsWholeRecords) {
  // Fills all 17 name bytes of the last slot, so the name must come through the segments whole and
  // end at the field.
  std::memset(lumid.slots[9].data(), 'N', kNameField);  // no zero in the field
  std::vector<std::string> steps;
  hooks.status = [&steps](const char* key) { steps.push_back(key); };
  Table t{};
  ASSERT_EQ(DownloadTable(header, serial, 0, t, hooks), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"download", "parsing"}));
  EXPECT_EQ(NameOf(t, 0), "Isobutylene");
  EXPECT_EQ(CfOf(t, 4), 140);
  EXPECT_EQ(NameOf(t, 9), std::string(17, 'N'));

  SetName(t, 2, "Custom");
  SetCf(t, 2, 250);
  steps.clear();
  ASSERT_EQ(UploadTable(header, serial, 0, t, hooks), 0);
  EXPECT_EQ(steps, std::vector<std::string>{"upload"});
  // Slot 2 covers bytes 38 to 56 of the table; the simulator must hold exactly these 19.
  velsim::Bytes expected(t.begin() + 2 * kGasSize, t.begin() + 3 * kGasSize);
  EXPECT_EQ(lumid.slots[2], expected);
  // The link opens, but the serial number differs, so the run ends with a non-zero code before any
  // gas is read.
  EXPECT_EQ(DownloadTable(header, "OTHER", 0, t, hooks) != 0, true);
}

// A missing last flag alone does no harm, since 19 gathered bytes also end a read; at one byte a
// segment that takes 19 of the 32 allowed. The cases that do fail must leave the table untouched.
TEST_F(Road, FaultsFailWithoutAdopting) {
  Table t{};
  SetName(t, 0, "before");
  struct Case {
    const char* name;
    std::function<void()> fault;
    int result;
  } cases[] = {
      {"short segments", [&] { lumid.shortSegment = true; }, kResultGasFailed},
      {"last flag never comes, long segments end by the count", [&] { lumid.neverLast = true; }, 0},
      {"last flag never comes, empty segments", [&] { lumid.neverLast = true; lumid.segmentBytes = 1; }, 0},
      {"stopped", [&] { stop = true; }, kResultStopped},
  };
  for (const auto& c : cases) {
    // A new instrument clears the fault of the case before, and the stop flag is reset for the
    // same reason.
    lumid = velsim::lumid::LumidInstrument();
    lumid.installOn(*node);
    stop = false;
    c.fault();
    Table work = t;
    EXPECT_EQ(DownloadTable(header, serial, 0, work, hooks), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(work, t) << c.name;
    }
  }
}

}  // namespace
}  // namespace lumidgas
