// The host's save road with module libraries that keep their data through
// the kit's storage, as every real module does: the file is written once,
// holds what the road one commit per module wrote, and a save that fails
// anywhere (a module, a module that gives up half way, the disk) leaves the
// files on disk as they were.
#include <gtest/gtest.h>

#include <sys/resource.h>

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
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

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

InstrumentInfoToGet Sample() {
  InstrumentInfoToGet r;
  r.setIdValue(0x14000012u);
  std::strcpy(r.serial, "SN-SAVE-1");
  std::strcpy(r.productName, "Korrin 2");
  return r;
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
  EXPECT_EQ(streams.size(), 4u + 3u) << "GENERAL holds S1, S2, S4 and MODULE2 is absent";
  InstrumentInfoToGet back;
  StationTopology topo;
  ASSERT_TRUE(ReadProjectGeneral(saved, back, topo));
  EXPECT_STREQ(back.serial, "SN-SAVE-1");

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
