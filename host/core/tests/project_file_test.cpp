#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "corehelp/md5.h"
#include "hostcore/module_host.h"
#include "hostcore/project_file.h"
#include "hostcore/project_save.h"
#include "hostcore/station_topology.h"
#include "platform/atomic_file.h"
#include "platform/compound_file.h"
#include "platform/folders.h"
#include "platform/text.h"

using namespace hostcore;
namespace fs = std::filesystem;

namespace {

std::string RunCommand(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

InstrumentInfoToGet Sample() {
  InstrumentInfoToGet r;
  r.setIdValue(0x14000000u | 0x00000012u);
  r.firmwareNumber = 12305;
  std::strcpy(r.serial, "SN-1234567890AB");
  std::strcpy(r.productName, "Korrin 2");
  std::strcpy(r.modelName, "K2");
  std::strcpy(r.specialInfo, "LEL");
  r.optionBit0 = 1;
  r.optionBit6 = 1;
  std::strcpy(r.subBoardFirmware, "V1.02A");
  r.link.version = 3;
  r.link.serialPort = 4;
  r.link.baudRate = 38400;
  r.link.address1 = 5;
  r.link.address2 = 1;
  r.link.transport = DXB_TRANSPORT_SERIAL;
  r.optionWord = 0x43;
  r.subModuleCount = 2;
  r.subModules[0].id = 17;
  std::strcpy(r.subModules[0].serial, "RM-1");
  r.subModules[1].id = 300;
  return r;
}

StationTopology SampleTopology() {
  StationTopology t;
  t.system = StationPart{};
  t.system->recordSize = kSlotMapRecordSize;
  t.system->header[32] = 1;
  t.system->records.assign(kSlotMapRecordSize, 0);
  t.system->records[4] = 1;
  for (auto* p : {&t.controllers, &t.cradles, &t.instruments}) {
    *p = StationPart{};
    (*p)->records.assign(kStationRecordSize, 0);
    std::memcpy((*p)->records.data(), "SER", 3);
    std::memcpy((*p)->records.data() + 36, "Prod", 4);
    (*p)->setHeaderU32(32, 1);
  }
  t.subModules = std::vector<SubModuleBlock>(10, FreshSubModuleBlock());
  (*t.subModules)[0][32] = 7;
  return t;
}

class ProjectFileTest : public ::testing::Test {
protected:
  void SetUp() override { dir_ = *velmora::makeTempFolder("project"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ProjectFileTest, OlefileReadsWhatWeWrite) {
  auto path = dir_ / "p.vel";
  ASSERT_TRUE(WriteProjectGeneral(path, Sample(), SampleTopology()));
  std::string script = dir_ / "check.py";
  std::ofstream(script) << R"(import sys, olefile, hashlib, struct
ole = olefile.OleFileIO(sys.argv[1])
names = sorted('/'.join(e) for e in ole.listdir())
print(names)
s1 = ole.openstream('GENERAL/S1').read()
s2 = ole.openstream('GENERAL/S2').read()
n = struct.unpack('<I', s1[:4])[0]
print(n == len(s1) - 4, len(s2), s2[0], s2[1:] == hashlib.md5(s1[4:]).digest())
s4 = ole.openstream('GENERAL/S4').read()
print(struct.unpack('<I', s4[:4])[0])
)";
  std::string out = RunCommand("/usr/bin/python3 " + script + " " + path.string());
  EXPECT_NE(out.find("['GENERAL/MODULE2', 'GENERAL/S1', 'GENERAL/S2', 'GENERAL/S4', 'GENERAL/TOPOLOGY']"),
            std::string::npos) << out;
  EXPECT_NE(out.find("True 17 1 True"), std::string::npos) << out;
  EXPECT_NE(out.find("\n146\n"), std::string::npos) << out;
}

TEST_F(ProjectFileTest, RoundTrip) {
  auto path = dir_ / "p.vel";
  auto in = Sample();
  ASSERT_TRUE(WriteProjectGeneral(path, in, SampleTopology()));
  InstrumentInfoToGet out;
  StationTopology topo;
  ASSERT_TRUE(ReadProjectGeneral(path, out, topo));
  EXPECT_EQ(out.idValue(), in.idValue());
  EXPECT_EQ(out.firmwareNumber, 12305);
  EXPECT_STREQ(out.serial, in.serial);
  EXPECT_STREQ(out.productName, "Korrin 2");
  EXPECT_STREQ(out.specialInfo, "LEL");
  EXPECT_STREQ(out.subBoardFirmware, "V1.02A");
  EXPECT_EQ(out.optionBit0, 1);
  EXPECT_EQ(out.optionBit6, 1);
  EXPECT_EQ(out.optionWord, 0x43u);
  EXPECT_EQ(out.link.baudRate, 38400);
  EXPECT_EQ(out.link.serialPort, 4);
  EXPECT_EQ(out.link.version, 3);
  EXPECT_EQ(out.subModuleCount, 2);
  EXPECT_EQ(out.subModules[1].id, 300u);
  EXPECT_STREQ(out.subModules[0].serial, "RM-1");
  ASSERT_TRUE(topo.present());
  EXPECT_EQ(topo.cradles->count(), 1u);
  EXPECT_EQ((*topo.subModules)[0][32], 7);
  EXPECT_EQ(topo.cradleIndex(1), 1u);
}

TEST_F(ProjectFileTest, LiveInstrumentWithoutSubModulesHasNeitherOptionalStream) {
  auto path = dir_ / "p.vel";
  auto r = Sample();
  r.subModuleCount = 0;
  ASSERT_TRUE(WriteProjectGeneral(path, r, StationTopology{}));
  auto f = velmora::CompoundFile::open(path);
  auto g = f->root().openStorage("GENERAL");
  EXPECT_FALSE(g->kindOf("TOPOLOGY"));
  EXPECT_FALSE(g->kindOf("MODULE2"));
}

// Rewrites one stream of GENERAL with the given bytes.
void Patch(const std::filesystem::path& path, const char* stream, const std::vector<uint8_t>* bytes) {
  auto f = velmora::CompoundFile::open(path);
  auto g = f->root().openStorage("GENERAL");
  if (bytes) g->writeStream(stream, *bytes);
  else g->remove(stream);
  ASSERT_TRUE(f->commit());
}

std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& p) {
  std::vector<uint8_t> out(4);
  uint32_t n = static_cast<uint32_t>(p.size());
  std::memcpy(out.data(), &n, 4);
  out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(ProjectFileTest, DamagedOrOldFiles) {
  auto path = dir_ / "p.vel";
  ASSERT_TRUE(WriteProjectGeneral(path, Sample(), StationTopology{}));
  auto f = velmora::CompoundFile::open(path);
  auto s1 = *f->root().openStorage("GENERAL")->readStream("S1");
  auto s2 = *f->root().openStorage("GENERAL")->readStream("S2");
  f.reset();

  InstrumentInfoToGet out, untouched;
  StationTopology topo;
  std::strcpy(untouched.serial, "KEEP");
  {
    auto bad = s2;
    bad[0] = 2;
    Patch(path, "S2", &bad);
    out = untouched;
    EXPECT_FALSE(ReadProjectGeneral(path, out, topo));
    EXPECT_STREQ(out.serial, "KEEP");
    Patch(path, "S2", &s2);
  }
  {
    auto bad = s1;
    bad[10] ^= 1;
    Patch(path, "S1", &bad);
    EXPECT_FALSE(ReadProjectGeneral(path, out, topo));
    Patch(path, "S1", &s1);
  }
  {
    auto bad = s1;
    bad[0] = 0xFF;  // a length beyond the stream
    Patch(path, "S1", &bad);
    EXPECT_FALSE(ReadProjectGeneral(path, out, topo));
    Patch(path, "S1", &s1);
  }
  std::ofstream(dir_ / "plain.vel") << "not a compound file";
  EXPECT_FALSE(ReadProjectGeneral(dir_ / "plain.vel", out, topo));
  EXPECT_FALSE(ReadProjectGeneral(dir_ / "missing.vel", out, topo));
}

TEST_F(ProjectFileTest, ShortRecordsAndOlderLayout) {
  auto path = dir_ / "p.vel";
  ASSERT_TRUE(WriteProjectGeneral(path, Sample(), StationTopology{}));
  // An S1 of 226 bytes: option bytes 1,0,0,0 but for byte 226 (absent here).
  auto rec = BuildS1Record(Sample());
  rec.resize(226);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(CompressByteArray(rec, packed));
  uint8_t d[16];
  CalMD5(packed.data(), static_cast<int>(packed.size()), d, 16);
  std::vector<uint8_t> s2(17, 0);
  s2[0] = 0;
  std::memcpy(&s2[1], d, 16);
  auto s1 = Prefixed(packed);
  Patch(path, "S1", &s1);
  Patch(path, "S2", &s2);
  Patch(path, "S4", nullptr);
  // An older sub-module list of 26-byte entries.
  std::vector<uint8_t> old(1 + 26 * 2, 0);
  old[0] = 2;
  old[1 + 2] = 9;  // id of the first entry
  ASSERT_TRUE(CompressByteArray(old, packed));
  auto mod = Prefixed(packed);
  Patch(path, "MODULE2", nullptr);
  Patch(path, "MODULE", &mod);

  InstrumentInfoToGet out;
  StationTopology topo;
  ASSERT_TRUE(ReadProjectGeneral(path, out, topo));
  EXPECT_EQ(out.optionBit0, 1);
  EXPECT_EQ(out.optionBit6, 0);
  EXPECT_EQ(out.specialInfo[0], 0);
  EXPECT_EQ(std::string(out.serial), std::string(Sample().serial, 12));
  EXPECT_EQ(out.idValue(), 0x14000000u);  // only byte 3 without S4
  ASSERT_EQ(out.subModuleCount, 2);
  EXPECT_EQ(out.subModules[0].id, 9u);
  EXPECT_EQ(out.subModules[0].hasSerial, 1);
  EXPECT_EQ(out.subModules[1].hasSerial, 1);

  std::vector<uint8_t> s4(14, 0);
  s4[0] = 0x12;
  auto s4p = Prefixed(s4);
  Patch(path, "S4", &s4p);
  ASSERT_TRUE(ReadProjectGeneral(path, out, topo));
  EXPECT_EQ(out.link.address1, 5);
  EXPECT_EQ(out.link.address2, 1);
  EXPECT_EQ(out.id[0], 0x12);
}

// S2 holds a version byte of 0 or 1 and the 16-byte digest (more bytes are
// not read), and S1 must unpack to at least 226 bytes: each rule one below,
// at and one above its boundary.
TEST_F(ProjectFileTest, StreamPairAroundItsLengthAndVersionRules) {
  struct Case {
    const char* name;
    size_t s1Record;  // bytes of the identity record S1 packs
    size_t s2Size;
    uint8_t version;
    bool reads;
  } cases[] = {
      {"S2 of 16 bytes", 326, 16, 1, false},       {"S2 of 17 bytes", 326, 17, 1, true},
      {"S2 of 18 bytes", 326, 18, 1, true},        {"version 0", 326, 17, 0, true},
      {"version 2", 326, 17, 2, false},            {"version 0x81", 326, 17, 0x81, false},
      {"a record of 225 bytes", 225, 17, 1, false}, {"a record of 226 bytes", 226, 17, 1, true},
      {"a record of 227 bytes", 227, 17, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir_ / "pair.vel";
    std::filesystem::remove(path);
    ASSERT_TRUE(WriteProjectGeneral(path, Sample(), StationTopology{}));
    auto rec = BuildS1Record(Sample());
    rec.resize(c.s1Record);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(CompressByteArray(rec, packed));
    std::vector<uint8_t> s2(c.s2Size, 0xEE);
    s2[0] = c.version;
    uint8_t d[16];
    CalMD5(packed.data(), static_cast<int>(packed.size()), d, 16);
    std::memcpy(&s2[1], d, std::min<size_t>(16, c.s2Size - 1));
    auto s1 = Prefixed(packed);
    Patch(path, "S1", &s1);
    Patch(path, "S2", &s2);
    InstrumentInfoToGet out;
    std::strcpy(out.serial, "KEEP");
    StationTopology topo;
    EXPECT_EQ(ReadProjectGeneral(path, out, topo), c.reads);
    if (c.reads) {
      EXPECT_EQ(std::string(out.serial, 12), std::string(Sample().serial, 12));
      EXPECT_EQ(out.optionBit6, c.s1Record > 229 ? 1 : 0);
    } else {
      EXPECT_STREQ(out.serial, "KEEP");
    }
  }
}

// The stored station topology, laid out by hand: a part's header is 128
// bytes and 4 ignored ones; records are taken only when all of them are
// there; the ten sub-module blocks (42240 bytes) only when all are there.
TEST(StoredTopology, EveryLengthRuleAroundItsBoundary) {
  auto header = [](std::vector<uint8_t>& out, uint32_t count, bool oneByteCount) {
    const size_t at = out.size();
    out.resize(at + 132, 0);
    if (oneByteCount) {
      out[at + 32] = static_cast<uint8_t>(count);
    } else {
      for (int k = 0; k < 4; ++k) out[at + 32 + k] = static_cast<uint8_t>(count >> (8 * k));
    }
    out[at + 128] = 0xEE;  // the ignored bytes are never read as data
  };
  auto records = [](std::vector<uint8_t>& out, size_t n, size_t size, uint8_t mark) {
    for (size_t i = 0; i < n; ++i) {
      const size_t at = out.size();
      out.resize(at + size, 0);
      out[at] = static_cast<uint8_t>(mark + i);
    }
  };
  {
    std::vector<uint8_t> b;
    header(b, 0, true);
    StationTopology t;
    EXPECT_FALSE(ParseTopology(b.data(), 131, t)) << "131 bytes";
    ASSERT_TRUE(ParseTopology(b.data(), 132, t)) << "132 bytes";
    ASSERT_TRUE(t.system);
    EXPECT_EQ(t.system->count(), 0u);
    EXPECT_FALSE(t.controllers);
  }
  // one slot-map record: one byte short of it, it whole, a byte more
  for (const int extra : {-1, 0, 1}) {
    std::vector<uint8_t> b;
    header(b, 1, true);
    records(b, 1, 84, 0x41);
    b.resize(static_cast<size_t>(static_cast<int>(b.size()) + extra), 0);
    StationTopology t;
    ASSERT_TRUE(ParseTopology(b.data(), b.size(), t)) << extra;
    EXPECT_EQ(t.system->count(), extra < 0 ? 0u : 1u) << extra;
    if (extra >= 0) EXPECT_EQ(t.system->record(0)[0], 0x41);
  }
  // slot-map records that are not all there: the controller part follows the
  // system header directly
  {
    std::vector<uint8_t> b;
    header(b, 2, true);
    header(b, 0, false);
    b[132 + 5] = 0x5C;
    StationTopology t;
    ASSERT_TRUE(ParseTopology(b.data(), b.size(), t));
    EXPECT_EQ(t.system->count(), 0u);
    ASSERT_TRUE(t.controllers);
    EXPECT_EQ(t.controllers->header[5], 0x5C);
  }
  // the controller part: its header one byte short and whole; then one
  // record one byte short, whole and a byte more
  for (const int extra : {-1, 0}) {
    std::vector<uint8_t> b;
    header(b, 0, true);
    header(b, 0, false);
    b.resize(static_cast<size_t>(static_cast<int>(b.size()) + extra));
    StationTopology t;
    ASSERT_TRUE(ParseTopology(b.data(), b.size(), t));
    EXPECT_EQ(t.controllers.has_value(), extra == 0) << extra;
  }
  for (const int extra : {-1, 0, 1}) {
    std::vector<uint8_t> b;
    header(b, 0, true);
    header(b, 1, false);
    records(b, 1, 128, 0x61);
    b.resize(static_cast<size_t>(static_cast<int>(b.size()) + extra), 0);
    StationTopology t;
    ASSERT_TRUE(ParseTopology(b.data(), b.size(), t));
    ASSERT_TRUE(t.controllers);
    EXPECT_EQ(t.controllers->count(), extra < 0 ? 0u : 1u) << extra;
    if (extra >= 0) EXPECT_EQ(t.controllers->record(0)[0], 0x61);
  }
  // the sub-module blocks: one byte short of all ten, all ten, a byte more
  for (const int extra : {-1, 0, 1}) {
    std::vector<uint8_t> b;
    header(b, 0, true);
    for (int part = 0; part < 3; ++part) header(b, 0, false);
    const size_t blocks = b.size();
    b.resize(static_cast<size_t>(static_cast<int>(blocks + 42240) + extra), 0x33);
    StationTopology t;
    ASSERT_TRUE(ParseTopology(b.data(), b.size(), t));
    ASSERT_TRUE(t.subModules);
    ASSERT_EQ(t.subModules->size(), 10u);
    // fresh blocks start 0 0 0 0 1 0 0 0; stored ones hold what the file holds
    const SubModuleBlock& first = (*t.subModules)[0];
    EXPECT_EQ(first[0], extra < 0 ? 0 : 0x33) << extra;
    EXPECT_EQ(first[4], extra < 0 ? 1 : 0x33) << extra;
    EXPECT_EQ((*t.subModules)[9][4223], extra < 0 ? 0 : 0x33) << extra;
  }
}

// The stored sub-module list gives (length - 1) / entry size entries, at most
// 32, whatever its count byte says: around each whole entry and the cap, for
// both layouts. Entry k carries flags0 = k + 1 and its serial's first byte,
// so an entry read at the wrong offset shows.
TEST_F(ProjectFileTest, SubModuleListsAroundTheirLengthRuleAndCap) {
  struct Case {
    const char* name;
    const char* stream;
    size_t entrySize, bytes;
    int expect;
  };
  const Case cases[] = {
      {"two entries less a byte", "MODULE2", 55, 1 + 2 * 55 - 1, 1},
      {"two entries", "MODULE2", 55, 1 + 2 * 55, 2},
      {"two entries and a byte", "MODULE2", 55, 1 + 2 * 55 + 1, 2},
      {"32 entries", "MODULE2", 55, 1 + 32 * 55, 32},
      {"33 entries", "MODULE2", 55, 1 + 33 * 55, 32},
      {"older layout, two entries less a byte", "MODULE", 26, 1 + 2 * 26 - 1, 1},
      {"older layout, 33 entries", "MODULE", 26, 1 + 33 * 26, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir_ / "list.vel";
    std::filesystem::remove(path);
    ASSERT_TRUE(WriteProjectGeneral(path, Sample(), StationTopology{}));
    std::vector<uint8_t> list(c.bytes, 0);
    list[0] = 2;  // the count byte is not what is read
    for (size_t k = 0; 1 + (k + 1) * c.entrySize <= c.bytes; ++k) {
      list[1 + k * c.entrySize] = static_cast<uint8_t>(k + 1);
      list[1 + k * c.entrySize + 6] = static_cast<uint8_t>('a' + k % 26);
    }
    std::vector<uint8_t> packed;
    ASSERT_TRUE(CompressByteArray(list, packed));
    auto stream = Prefixed(packed);
    Patch(path, "MODULE2", nullptr);
    Patch(path, c.stream, &stream);
    InstrumentInfoToGet out;
    StationTopology topo;
    ASSERT_TRUE(ReadProjectGeneral(path, out, topo));
    ASSERT_EQ(c.expect, out.subModuleCount);
    for (int k = 0; k < c.expect; ++k) {
      EXPECT_EQ(k + 1, out.subModules[k].flags0) << k;
      EXPECT_EQ('a' + k % 26, out.subModules[k].serial[0]) << k;
    }
  }
}

TEST_F(ProjectFileTest, SaveAsReplacesAnotherProjectAndInPlaceKeepsModuleStorages) {
  auto other = dir_ / "other.vel";
  {
    auto f = velmora::CompoundFile::create(other);
    f->root().createStorage("FOREIGN_MODULE")->writeStream("DATA", std::vector<uint8_t>{1, 2, 3});
    ASSERT_TRUE(f->commit());
  }
  ModuleHost modules(dir_);
  ProjectPaths paths;  // a live project without a temp file
  ASSERT_TRUE(SaveProject(other, paths, modules, Sample(), StationTopology{}));
  auto f = velmora::CompoundFile::open(other);
  EXPECT_FALSE(f->root().kindOf("FOREIGN_MODULE"));
  EXPECT_TRUE(f->root().kindOf("GENERAL"));
  // Saving onto the project's own file keeps what modules wrote there.
  f->root().createStorage("MY_MODULE");
  ASSERT_TRUE(f->commit());
  f.reset();
  paths.current = other;
  ASSERT_TRUE(SaveProject(other, paths, modules, Sample(), StationTopology{}));
  EXPECT_TRUE(velmora::CompoundFile::open(other)->root().kindOf("MY_MODULE"));
  // The temporary project moves to a new path.
  paths.current.clear();
  paths.temp = dir_ / "temp.vel";
  ASSERT_TRUE(WriteProjectGeneral(paths.temp, Sample(), StationTopology{}));
  ASSERT_TRUE(SaveProject(dir_ / "saved.vel", paths, modules, Sample(), StationTopology{}));
  EXPECT_FALSE(std::filesystem::exists(paths.temp));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "saved.vel"));
}

// The working project lies in the run's own folder, 0700, named for the
// run's process, under $XDG_RUNTIME_DIR (when it is this user's) or the
// temporary folder.
TEST(TempProjectPath, LiesInThePrivateWorkingFolderOfTheRun) {
  const fs::path p = NewTempProjectPath();
  const fs::path folder = WorkingFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(p.parent_path(), folder);
  EXPECT_EQ(folder.filename().string().rfind("velmora-" + std::to_string(::getpid()) + "-", 0), 0u) << folder;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  const bool underRun = run && *run && folder.parent_path() == fs::path(run);
  EXPECT_TRUE(underRun || folder.parent_path() == velmora::tempFolder()) << folder;
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(WorkingFolder(), folder) << "one folder for the run";
}

// A killed run's working folder goes at the next start once its process is
// gone; a live run's, another user's, a link and any other name stay.
TEST(TempProjectPath, StaleWorkingFoldersOfGoneRunsAreRemoved) {
  const fs::path root = velmora::tempFolder();
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  const std::string tag = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"velmora-" + dead + "-a" + tag.substr(0, 1) + "bcde", true},
      {"velmora-" + alive + "-abcde" + tag.substr(0, 1), false},
      {"velmora-" + dead + "-abcdefg", false},   // not a name of ours
      {"velmora-x" + dead + "-abcdef", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(root / c.name);
    fs::create_directories(root / c.name);
    std::ofstream(root / c.name / "0123.vel") << "working project";
  }
  const fs::path link = root / ("velmora-" + dead + "-l1nk" + tag.substr(0, 2));
  fs::remove_all(link);
  fs::create_directory_symlink(root / cases[1].name, link);
  fs::path theirs;
  if (::geteuid() == 0) {
    theirs = root / ("velmora-" + dead + "-th" + tag.substr(0, 1) + "irs");
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  EXPECT_GE(RemoveStaleWorkingFolders(), 1);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(root / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(link));
  if (!theirs.empty()) EXPECT_TRUE(fs::exists(theirs));
  for (const auto& c : cases) fs::remove_all(root / c.name);
  fs::remove(link);
  if (!theirs.empty()) fs::remove_all(theirs);
}

TEST(TempProjectPath, Form) {
  auto p = NewTempProjectPath();
  std::string name = p.filename().string();
  EXPECT_EQ(name.size(), 36u + 4u);
  EXPECT_EQ(name.substr(36), ".vel");
  EXPECT_EQ(name[8], '-');
  EXPECT_NE(NewTempProjectPath(), p);
}

// The host's save road with module libraries that keep their data through
// the kit's storage, as every real module does: the file is written once,
// holds what the road of one commit per module wrote, and a save that fails
// anywhere (a module, a module that gives up half way, the disk) leaves the
// files on disk as they were.
std::vector<uint8_t> Bytes(const fs::path& p) {
  auto r = velmora::readWholeFile(p, 1u << 30);
  return r.status == velmora::FileReadStatus::Ok ? r.bytes : std::vector<uint8_t>{};
}

std::string Md5Hex(const std::vector<uint8_t>& d) {
  uint8_t digest[16];
  CalMD5(d.data(), static_cast<int>(d.size()), digest, 16);
  char hex[33];
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// What the storing fake modules write (see fakeplugin/fake_module.cpp).
std::vector<uint8_t> FakeStream(const std::string& name, size_t n, uint8_t salt) {
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 + salt + name[i % 6]);
  return d;
}

class ProjectSaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("projsave");
    log_ = dir_ / "calls.log";
    setenv("FAKE_PLUGIN_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    modules_.UnloadAllModules();
    unsetenv("FAKE_PLUGIN_LOG");
    fs::remove_all(dir_);
  }
  void Load(std::vector<std::string> names) {
    std::vector<ModuleLookupEntry> entries;
    for (auto& n : names) entries.push_back({n + ".so", 0, 1, 0});
    InputModuleData r{};
    r.id = 0x14;
    ASSERT_TRUE(modules_.LoadModules(entries, r));
  }
  std::vector<std::string> Calls() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
      if (l.find(":SaveData") != std::string::npos) lines.push_back(l);
    fs::remove(log_);
    return lines;
  }
  // Every stream of the file as an independent reader sees it: path -> MD5.
  std::map<std::string, std::string> Streams(const fs::path& file) {
    const fs::path script = dir_ / "streams.py";
    std::ofstream(script) << R"(import sys, hashlib, olefile
ole = olefile.OleFileIO(sys.argv[1])
for e in ole.listdir(streams=True, storages=False):
    print('/'.join(e), hashlib.md5(ole.openstream(e).read()).hexdigest())
)";
    std::map<std::string, std::string> out;
    std::istringstream lines(RunCommand("/usr/bin/python3 " + script.string() + " " + file.string() + " 2>&1"));
    for (std::string path, md5; lines >> path >> md5;) out[path] = md5;
    return out;
  }
  fs::path dir_, log_;
  ModuleHost modules_{FAKE_PLUGIN_DIR};
};

using V = std::vector<std::string>;

TEST_F(ProjectSaveTest, WritesTheFileOnceWithEveryModulesStreams) {
  Load({"fake_store_a", "fake_nodata", "fake_store_b"});
  Calls();
  const fs::path saved = dir_ / "saved.vel";
  ASSERT_TRUE(SaveProject(saved, ProjectPaths{}, modules_, Sample(), StationTopology{}));
  // Nothing reached the disk before every module had saved.
  EXPECT_EQ(Calls(), (V{"fake_store_a:SaveData:not on disk", "fake_store_b:SaveData:not on disk"}));

  auto streams = Streams(saved);
  for (const std::string m : {"fake_store_a", "fake_store_b"}) {
    auto small = FakeStream(m, 100, 1);
    std::vector<uint8_t> prefixed = {100, 0, 0, 0};
    prefixed.insert(prefixed.end(), small.begin(), small.end());
    EXPECT_EQ(streams[m + "/SMALL"], Md5Hex(prefixed)) << m;
    EXPECT_EQ(streams[m + "/LARGE"], Md5Hex(FakeStream(m, m == "fake_store_a" ? 10000 : 70000, 2))) << m;
  }
  EXPECT_EQ(streams.count("GENERAL/S1"), 1u);
  EXPECT_EQ(streams.size(), 4u + 4u) << "GENERAL holds S1, S2, S4 and MODULE2";
  InstrumentInfoToGet back;
  StationTopology topo;
  ASSERT_TRUE(ReadProjectGeneral(saved, back, topo));
  EXPECT_STREQ(back.serial, Sample().serial);

  // The same bytes as the road that had the host and then each module
  // write the file in turn.
  const fs::path stepwise = dir_ / "stepwise.vel";
  ASSERT_TRUE(WriteProjectGeneral(stepwise, Sample(), StationTopology{}, true));
  ASSERT_TRUE(modules_.SaveModules(velmora::utf8ToUtf16(stepwise.string())));
  EXPECT_EQ(Bytes(saved), Bytes(stepwise));
}

TEST_F(ProjectSaveTest, TheTemporaryProjectMovesWithWhatItHolds) {
  Load({"fake_store_a"});
  ProjectPaths paths;
  paths.temp = dir_ / "temp.vel";
  {
    auto f = velmora::CompoundFile::create(paths.temp);
    f->root().createStorage("FROM_DETECTION")->writeStream("X", std::vector<uint8_t>{1, 2, 3});
    ASSERT_TRUE(f->commit());
  }
  const fs::path saved = dir_ / "saved.vel";
  ASSERT_TRUE(SaveProject(saved, paths, modules_, Sample(), StationTopology{}));
  EXPECT_FALSE(fs::exists(paths.temp));
  auto streams = Streams(saved);
  EXPECT_EQ(streams.count("FROM_DETECTION/X"), 1u);
  EXPECT_EQ(streams.count("fake_store_a/LARGE"), 1u);
  EXPECT_EQ(streams.count("GENERAL/S1"), 1u);
}

// Save As of an opened project starts from that project's file: the
// storages of station instruments whose modules are not loaded go along,
// and a temporary project left from an earlier live session plays no part
// (it stays where it is).
TEST_F(ProjectSaveTest, SaveAsOfAnOpenedProjectKeepsEveryStorageOfIt) {
  Load({"fake_store_a"});
  const fs::path opened = dir_ / "opened.vel";
  {
    auto f = velmora::CompoundFile::create(opened);
    f->root().createStorage("INSTRUMENT_2")->writeStream("DATA", std::vector<uint8_t>{4, 5, 6, 7});
    f->root().createStorage("INSTRUMENT_3")->createStorage("LOG")->writeStream("A", std::vector<uint8_t>{9});
    ASSERT_TRUE(f->commit());
  }
  ASSERT_TRUE(WriteProjectGeneral(opened, Sample(), SampleTopology(), false));
  const fs::path stale = dir_ / "stale-temp.vel";
  {
    auto f = velmora::CompoundFile::create(stale);
    f->root().createStorage("FROM_OLD_DETECTION")->writeStream("X", std::vector<uint8_t>{1});
    ASSERT_TRUE(f->commit());
  }
  struct Case {
    const char* name;
    fs::path temp;
  } cases[] = {{"without a temporary project", {}}, {"beside a stale temporary project", stale}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = dir_ / "copy.vel";
    fs::remove(copy);
    ASSERT_TRUE(SaveProject(copy, ProjectPaths{opened, c.temp}, modules_, Sample(), SampleTopology()));
    auto streams = Streams(copy);
    std::vector<uint8_t> four = {4, 5, 6, 7}, nine = {9};
    EXPECT_EQ(streams["INSTRUMENT_2/DATA"], Md5Hex(four));
    EXPECT_EQ(streams["INSTRUMENT_3/LOG/A"], Md5Hex(nine));
    EXPECT_EQ(streams.count("fake_store_a/LARGE"), 1u);
    EXPECT_EQ(streams.count("GENERAL/TOPOLOGY"), 1u);
    EXPECT_EQ(streams.count("FROM_OLD_DETECTION/X"), 0u);
    // The opened project is not touched by saving elsewhere.
    EXPECT_EQ(Streams(opened).count("fake_store_a/LARGE"), 0u);
  }
  EXPECT_TRUE(fs::exists(stale));
}

// Save As of an opened project whose file can no longer be read (gone, cut
// short, emptied, replaced): what is loaded is saved, with the note that
// the file's other storages could not be carried over. A stale temporary
// project still plays no part.
TEST_F(ProjectSaveTest, SaveAsOfAnOpenedProjectWhoseFileCannotBeReadSavesWhatIsLoaded) {
  Load({"fake_store_a"});
  const fs::path opened = dir_ / "opened.vel", stale = dir_ / "stale-temp.vel";
  auto writeOpened = [&] {
    std::error_code ec;
    fs::remove_all(opened, ec);
    auto f = velmora::CompoundFile::create(opened);
    f->root().createStorage("INSTRUMENT_2")->writeStream("DATA", std::vector<uint8_t>(5000, 4));
    ASSERT_TRUE(f->commit());
    ASSERT_TRUE(WriteProjectGeneral(opened, Sample(), SampleTopology(), false));
  };
  {
    auto f = velmora::CompoundFile::create(stale);
    f->root().createStorage("FROM_OLD_DETECTION")->writeStream("X", std::vector<uint8_t>{1});
    ASSERT_TRUE(f->commit());
  }
  auto cutTo = [&](size_t n) {
    auto bytes = Bytes(opened);
    bytes.resize(n);
    std::ofstream(opened, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    static_cast<std::streamsize>(bytes.size()));
  };
  // Save onto the spoilt file itself: a file that is no compound file any
  // more (cut short or emptied) holds nothing to keep and gets what is
  // loaded, with the same note; one that cannot be read at all is left.
  enum InPlace { kGone, kSavedAlone, kRefused };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    InPlace inPlace;
  } cases[] = {
      {"removed", [&] { fs::remove(opened); }, kGone},
      {"cut after its header", [&] { cutTo(512); }, kSavedAlone},
      {"cut half way", [&] { cutTo(Bytes(opened).size() / 2); }, kSavedAlone},
      {"emptied", [&] { cutTo(0); }, kSavedAlone},
      {"replaced by a folder", [&] { fs::remove(opened); fs::create_directory(opened); }, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeOpened();
    c.spoil();
    const fs::path copy = dir_ / "copy.vel";
    fs::remove(copy);
    bool lost = false;
    ASSERT_TRUE(SaveProject(copy, ProjectPaths{opened, stale}, modules_, Sample(), SampleTopology(), &lost));
    EXPECT_TRUE(lost);
    auto streams = Streams(copy);
    EXPECT_EQ(streams.count("fake_store_a/LARGE"), 1u);
    EXPECT_EQ(streams.count("GENERAL/S1"), 1u);
    EXPECT_EQ(streams.count("GENERAL/TOPOLOGY"), 1u);
    EXPECT_EQ(streams.count("INSTRUMENT_2/DATA"), 0u);
    EXPECT_EQ(streams.count("FROM_OLD_DETECTION/X"), 0u);
    InstrumentInfoToGet back;
    StationTopology topo;
    ASSERT_TRUE(ReadProjectGeneral(copy, back, topo));
    EXPECT_STREQ(back.serial, Sample().serial);
    EXPECT_TRUE(fs::exists(stale));
    if (c.inPlace == kSavedAlone) {
      lost = false;
      ASSERT_TRUE(SaveProject(opened, ProjectPaths{opened, {}}, modules_, Sample(), SampleTopology(), &lost));
      EXPECT_TRUE(lost);
      EXPECT_EQ(Streams(opened).count("fake_store_a/LARGE"), 1u);
    } else if (c.inPlace == kRefused) {
      EXPECT_FALSE(SaveProject(opened, ProjectPaths{opened, {}}, modules_, Sample(), SampleTopology(), &lost));
      EXPECT_TRUE(fs::is_directory(opened));
    }
  }
  // A readable file carries everything over and says nothing.
  writeOpened();
  bool lost = true;
  ASSERT_TRUE(SaveProject(dir_ / "whole.vel", ProjectPaths{opened, {}}, modules_, Sample(), SampleTopology(), &lost));
  EXPECT_FALSE(lost);
  EXPECT_EQ(Streams(dir_ / "whole.vel").count("INSTRUMENT_2/DATA"), 1u);
}

// A save that fails leaves the project file and the temporary project as
// they were, byte for byte, and leaves nothing else in the folder.
TEST_F(ProjectSaveTest, AFailedSaveLeavesThePreviousFilesWhole) {
  struct Case {
    const char* what;
    std::vector<std::string> modules;
    bool fromTemp;  // saving the temporary project to a new path
  };
  const Case cases[] = {
      {"a module fails half way", {"fake_store_a", "fake_store_fails", "fake_store_b"}, false},
      {"a module fails half way, from the temporary project", {"fake_store_a", "fake_store_fails"}, true},
      {"a module changes the file and does not commit", {"fake_store_uncommitted", "fake_store_b"}, false},
      {"a module reports failure", {"fake_store_a", "fake_savefail"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modules_.UnloadAllModules();
    for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    // The previous save, with other data.
    const fs::path saved = dir_ / "saved.vel", temp = dir_ / "temp.vel";
    Load({"fake_store_a"});
    ASSERT_TRUE(SaveProject(saved, ProjectPaths{}, modules_, Sample(), StationTopology{}));
    ASSERT_TRUE(WriteProjectGeneral(temp, Sample(), StationTopology{}, true));
    const auto before = Bytes(saved), tempBefore = Bytes(temp);
    modules_.UnloadAllModules();
    Load(c.modules);

    ProjectPaths paths{saved, c.fromTemp ? temp : fs::path()};
    const fs::path target = c.fromTemp ? dir_ / "new.vel" : saved;
    EXPECT_FALSE(SaveProject(target, paths, modules_, Sample(), StationTopology{}));
    EXPECT_EQ(Bytes(saved), before);
    EXPECT_EQ(Bytes(temp), tempBefore);
    EXPECT_FALSE(fs::exists(dir_ / "new.vel"));
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir_)) files += e.path().extension() != ".log" ? 1 : 0;
    EXPECT_EQ(files, 2u);
  }
}

// The disk runs full while the file is written: a file-size limit makes the
// write fail part way, as a full disk does.
TEST_F(ProjectSaveTest, AWriteErrorLeavesThePreviousFileWhole) {
  Load({"fake_store_a"});
  const fs::path saved = dir_ / "saved.vel";
  ASSERT_TRUE(SaveProject(saved, ProjectPaths{}, modules_, Sample(), StationTopology{}));
  const auto before = Bytes(saved);
  modules_.UnloadAllModules();
  Load({"fake_store_a", "fake_store_b"});

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = before.size() + 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = SaveProject(saved, ProjectPaths{saved, {}}, modules_, Sample(), StationTopology{});
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  EXPECT_FALSE(ok);
  EXPECT_EQ(Bytes(saved), before);
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().extension() != ".log" ? 1 : 0;
  EXPECT_EQ(files, 1u);
  // With room again the same save goes through.
  ASSERT_TRUE(SaveProject(saved, ProjectPaths{saved, {}}, modules_, Sample(), StationTopology{}));
  EXPECT_EQ(Streams(saved).count("fake_store_b/LARGE"), 1u);
}

}  // namespace
