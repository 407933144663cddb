/*
 * Loads small fake plugin libraries through the module host and checks which of their functions
 * are called, in what order, and what reaches the user interface. Two records are compared: the
 * log file named by FAKE_PLUGIN_LOG, which holds one line per plugin call, and the event list kept
 * in memory by RecordingUi. A test loads modules, drives the host, then reads the log. Reading
 * also deletes it, so each comparison sees just the calls made since the last read.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "hostcore/module_host.h"
#include "platform/folders.h"

using namespace hostcore;

namespace {

class RecordingUi : public ModuleHostUi {
public:
  void CreateButton(int slot, void*) override { events.push_back("button+" + std::to_string(slot)); }
  void DestroyButton(int slot) override { events.push_back("button-" + std::to_string(slot)); }
  void SetButtonCaption(int slot, const std::u16string& c) override {
    // Each UTF-16 unit is narrowed to one char, which keeps the text intact for ASCII captions
    // such as "fake_a" but not beyond that.
    events.push_back("caption" + std::to_string(slot) + "=" + std::string(c.begin(), c.end()));
  }
  void ShowModuleWindow(QWidget*, bool show) override { events.push_back(show ? "show" : "hide"); }
  std::vector<std::string> events;
};

class ModuleHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("modhost");
    log_ = dir_ / "calls.log";
    // The variable has to be in place before a test body loads the first library, or the calls
    // would not land in this test's log.
    setenv("FAKE_PLUGIN_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FAKE_PLUGIN_LOG");
    std::filesystem::remove_all(dir_);
  }
  // Returns the logged lines and removes the file, so a second call without plugin activity in
  // between gives an empty list. A log that was never written also reads as empty.
  std::vector<std::string> Calls() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove(log_);
    return lines;
  }
  // By default a failing module stops the load and the module is available online only. Setting
  // cont to 1 makes the host skip the failing module and go on.
  static ModuleLookupEntry E(const char* name, uint8_t cont = 0, uint8_t online = 1, uint8_t offline = 0) {
    return {name, cont, online, offline};
  }
  InputModuleData Record() {
    InputModuleData r;
    // 0x14 and 0x0D are the "id=20,mask=13" that the expected InitModule lines show in decimal.
    r.id = 0x14;
    r.accessMask = 0x0D;
    return r;
  }
  std::filesystem::path dir_, log_;
  RecordingUi ui_;
  // Declared after ui_ because it keeps a pointer to it: members are destroyed in reverse order,
  // so the host goes first.
  ModuleHost host_{FAKE_PLUGIN_DIR, &ui_};
};

using V = std::vector<std::string>;

TEST_F(ModuleHostTest, LoadsBindsAndUnloadsInOrder) {
  ASSERT_TRUE(host_.LoadModules({E("fake_a.so"), E("fake_nodata.so")}, Record()));
  EXPECT_TRUE(host_.modulesLoaded());
  EXPECT_EQ(Calls(), (V{"fake_a:InitModule:id=20,mask=13", "fake_a:GetModuleInfo",
                        "fake_nodata:InitModule:id=20,mask=13", "fake_nodata:GetModuleInfo"}));
  EXPECT_EQ(ui_.events, (V{"button+0", "caption0=fake_a", "button+1", "caption1=fake_nodata"}));
  EXPECT_TRUE(host_.HasProjectData());
  EXPECT_EQ(host_.slots()[0].hasProjectData, 1u);
  EXPECT_EQ(host_.slots()[1].hasProjectData, 0u);

  // Only fake_a has project data, so save and load reach it alone, while SetModuleParameter goes
  // to both modules.
  EXPECT_TRUE(host_.SaveModules(u"/tmp/p.vel"));
  host_.LoadModulesData(u"/tmp/p.vel");
  DxbHeader h;
  h.serialPort = 7;
  host_.SetModuleParameterAll(h);
  EXPECT_TRUE(host_.ShowModule(0));
  EXPECT_FALSE(host_.ShowModule(1));  // AboutToShow 0 keeps it hidden
  EXPECT_EQ(Calls(), (V{"fake_a:SaveData", "fake_a:LoadData", "fake_a:SetModuleParameter:port=7",
                        "fake_nodata:SetModuleParameter:port=7", "fake_a:AboutToShow", "fake_nodata:AboutToShow"}));
  host_.UnloadAllModules();
  EXPECT_FALSE(host_.modulesLoaded());
  EXPECT_EQ(Calls(), (V{"fake_a:UninitModule", "fake_nodata:UninitModule"}));
}

TEST_F(ModuleHostTest, FailuresStopOrSkip) {
  // A module whose InitModule or GetModuleInfo fails still gets UninitModule, and so does one that
  // lacks only its last export. On a stop the modules loaded earlier are released too, in load
  // order, which leaves no slot filled.
  struct Case {
    const char* what;
    std::vector<ModuleLookupEntry> entries;
    bool ok;
    V calls;
    size_t loaded;
  } cases[] = {
      {"init fails, stop", {E("fake_a.so"), E("fake_initfail.so")}, false,
       {"fake_a:InitModule:id=20,mask=13", "fake_a:GetModuleInfo", "fake_initfail:InitModule:id=20,mask=13",
        "fake_a:UninitModule", "fake_initfail:UninitModule"}, 0},
      {"init fails, skip", {E("fake_initfail.so", 1), E("fake_b.so")}, true,
       {"fake_initfail:InitModule:id=20,mask=13", "fake_initfail:UninitModule", "fake_b:InitModule:id=20,mask=13",
        "fake_b:GetModuleInfo"}, 1},
      {"info fails, stop", {E("fake_infofail.so")}, false,
       {"fake_infofail:InitModule:id=20,mask=13", "fake_infofail:GetModuleInfo", "fake_infofail:UninitModule"}, 0},
      {"missing last export, skip", {E("fake_nosetparam.so", 1), E("fake_a.so")}, true,
       {"fake_nosetparam:UninitModule", "fake_a:InitModule:id=20,mask=13", "fake_a:GetModuleInfo"}, 1},
      {"missing first export, stop", {E("fake_noinit.so")}, false, {}, 0},
      {"missing library, skip", {E("nothere.so", 1), E("fake_a.so")}, true,
       {"fake_a:InitModule:id=20,mask=13", "fake_a:GetModuleInfo"}, 1},
      {"missing library, stop", {E("fake_a.so"), E("nothere.so")}, false,
       {"fake_a:InitModule:id=20,mask=13", "fake_a:GetModuleInfo", "fake_a:UninitModule"}, 0},
      {"path in name", {E("../fake_a.so")}, false, {}, 0},
  };
  for (const auto& c : cases) {
    bool ok = host_.LoadModules(c.entries, Record());
    EXPECT_EQ(ok, c.ok) << c.what;
    size_t loaded = 0;
    // Counted before the unload below, since that clears the slots. The comparison adds 1 for a
    // filled slot and 0 for an empty one.
    for (auto& s : host_.slots()) loaded += s.module != nullptr;
    EXPECT_EQ(loaded, c.loaded) << c.what;
    host_.UnloadAllModules();
    auto calls = Calls();
    // Unloading what remained adds its UninitModule calls at the end.
    calls.resize(std::min(calls.size(), c.calls.size() + 0));
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

TEST_F(ModuleHostTest, FailingSaveFailsTheSave) {
  ASSERT_TRUE(host_.LoadModules({E("fake_savefail.so"), E("fake_a.so")}, Record()));
  Calls();
  EXPECT_FALSE(host_.SaveModules(u"/tmp/p.vel"));
  // The failure of the first module does not keep the second from saving, yet the result as a
  // whole is false.
  EXPECT_EQ(Calls(), (V{"fake_savefail:SaveData", "fake_a:SaveData"}));
}

TEST_F(ModuleHostTest, StationAvailability) {
  // fake_a is online only and fake_b offline only. Slots are filled without gaps, so outside the
  // cradle fake_b lands in slot 0 although it is the second entry. Each load replaces the previous
  // set without an explicit unload, and StationPlacement::None applies no filter.
  std::vector<ModuleLookupEntry> entries = {E("fake_a.so", 0, 1, 0), E("fake_b.so", 0, 0, 1)};
  ASSERT_TRUE(host_.LoadModules(entries, Record(), StationPlacement::InCradle));
  EXPECT_EQ(host_.slots()[0].fileName, "fake_a.so");
  EXPECT_EQ(host_.slots()[1].module, nullptr);
  ASSERT_TRUE(host_.LoadModules(entries, Record(), StationPlacement::NotInCradle));
  EXPECT_EQ(host_.slots()[0].fileName, "fake_b.so");
  EXPECT_EQ(host_.slots()[1].module, nullptr);
  ASSERT_TRUE(host_.LoadModules(entries, Record(), StationPlacement::None));
  EXPECT_EQ(host_.slots()[1].fileName, "fake_b.so");
}

}  // namespace
