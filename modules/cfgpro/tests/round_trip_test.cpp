// A whole download and upload of every plain item through the real reply
// and payload tables, against the simulated instrument on a pty. The pages'
// controls are stood in for (showing and reading them is tested with the
// item tables), so what is checked is what reaches the instrument: an
// unedited upload gives back what was read, an edited one sends the bytes
// the item's payload row makes of the edited value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/command_manager.h"
#include "cfgpro/comm_threads.h"
#include "cfgpro/link_channel.h"
#include "cfgpro/operations.h"
#include "cfgpro_fixtures.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "modkit/sensor_tables.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using namespace cfgpro;
using velsim::Bytes;
using velsim::cfgpro::ConfigInstrument;

namespace {

int ShowNothing(CfgproContext&, CModuleData*, const std::vector<int>*, int, int) { return 1; }
int ControlsValid(CfgproContext&, const std::vector<int>*, CModuleData*, int, int, int) { return 1; }

// Tables 2 and 4 as the module has them; 3 and 5 accept everything.
ItemTables RealWireTables() {
  ItemTables t = ModuleItemTables();
  ItemTable<ControlsItemHandler> show;
  ItemTable<ValidateItemHandler> valid;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (t.reply.Has(static_cast<uint16_t>(code))) show.Add(static_cast<uint16_t>(code), ShowNothing);
    if (t.payload.Has(static_cast<uint16_t>(code))) valid.Add(static_cast<uint16_t>(code), ControlsValid);
  }
  t.controls = show;
  t.validate = valid;
  return t;
}

class NoWait : public Waiter {
public:
  bool Wait(std::chrono::milliseconds) override { return true; }
};

// Get commands of the instrument page (their replies are table 4's) and the
// set commands that write them back, with the revision a page description
// puts in the high half where the payload's layout depends on it. The
// instrument gives no revision for 0x2099, 0x209D and 0x4098; a get without
// payload and without revision would be a revision query, so their pages
// name the revision to speak.
const int kInstrumentGets[] = {
    0x2025, 0x203C, 0x203D, 0x203F, 0x2040, 0x2041, 0x2042, 0x2043, 0x2044, 0x2046, 0x2047, 0x2048, 0x2049,
    0x2050, 0x2052, 0x2054, 0x2055, 0x2056, 0x2057, 0x2058, 0x205A, 0x205C, 0x205D, 0x205E, 0x205F, 0x2062,
    0x2063, 0x2064, 0x2068, 0x206E, 0x2071, 0x2074, 0x2075, 0x2076, 0x2077, 0x2079, 0x2091, 0x2092, 0x2095,
    0x2097, 0x2098, 1 << 16 | 0x2099, 1 << 16 | 0x209D, 0x20A2, 0x20A3, 0x20A8, 0x2030, 0x2033, 0x2034, 0x2035, 0x2036, 0x2037,
    0x2038, 0x2039, 0x203E, 0x206A, 0x404A, 0x4077, 0x4080, 0x4081, 0x4082, 0x4087, 0x4089, 0x4091, 0x4092,
    0x4093, 0x4094, 0x4095, 0x4097, 1 << 16 | 0x4098, 0x501A, 0x501C, 0x603A, 0x603C, 0x6054, 0x6056, 0x605A, 0x605C,
    0x6066, 0x606C, 0x606E, 0x6078, 0x607A, 0x60D1, 0x60D2, 0x60D3, 0x7461, 0x7463, 0x7465, 0x7467,
    0x2700, 0x2708, 0x270A, 0x270C, 0x270E, 0x2718};
const int kInstrumentSets[] = {
    2 << 16 | 0x223C, 0x2240, 0x2242, 0x2244, 0x2245, 0x2246, 0x4277, 0x2248, 2 << 16 | 0x224A, 0x224D, 0x224E,
    0x2251, 0x2254, 0x2263, 2 << 16 | 0x2264, 0x2268, 0x2270, 0x2271, 0x2272, 0x2273, 0x2275, 0x2276, 0x2277,
    0x228B, 0x2291, 0x2292, 0x2295, 0x2297, 0x2299, 0x229D, 0x22A7, 0x22A8, 0x424A, 0x4083, 3 << 16 | 0x4280,
    0x4281, 0x4287, 0x4289, 0x4291, 0x4292, 0x4293, 0x4294, 0x4295, 0x4298, 0x4097, 0x501B, 0x501D, 0x603B,
    0x6055, 0x605D, 0x6067, 0x606D, 0x606F, 0x6079, 0x607B, 0x62D2, 0x62D3, 0x7460, 0x7462, 0x7464, 0x7468,
    0x2701, 0x2709, 0x270B, 0x270D, 0x270F, 0x2710, 0x2712, 0x2719};
const int kSensorGets[] = {0x2623, 0x2624, 0x2626, 0x4043, 0x4046, 0x4054, 0x4055,
                           0x4057, 0x405A, 0x405B, 0x405C, 0x407F};
const int kSensorSets[] = {0x2643, 0x2644, 0x2646, 0x4243, 0x4246, 0x4254, 0x425A, 0x425B, 0x405D, 0x427F};

// The instrument's state that the pages can change.
struct Snapshot {
  std::map<uint16_t, Bytes> items;
  std::vector<velsim::cfgpro::SimSensor> sensors;
  std::vector<uint8_t> modulePower;
  Bytes glance, sysOptions;
  std::array<std::u16string, 10> wifi;
  uint8_t item4197;
  bool radioOn;
};
bool SameSensor(const velsim::cfgpro::SimSensor& a, const velsim::cfgpro::SimSensor& b) {
  return a.socket == b.socket && a.idHigh == b.idHigh && a.idLow == b.idLow && a.serial == b.serial &&
         a.unit == b.unit && a.enabled == b.enabled && a.extra == b.extra && a.crossCal == b.crossCal &&
         a.bumpInterval == b.bumpInterval && a.calInterval == b.calInterval && a.bumpTolerance == b.bumpTolerance &&
         a.userCalType == b.userCalType && a.calIgt == b.calIgt && a.measIgt == b.measIgt && a.calGas == b.calGas &&
         a.measGas == b.measGas && a.limits == b.limits && a.year == b.year && a.month == b.month;
}

class RoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("cfgpro-roundtrip").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    sim.Populate(3);
    node->revisions[0x2706] = node->revisions[0x2707] = 2;  // modules named by position
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    ctx.record.link.transport = DXB_TRANSPORT_SERIAL;
    ctx.record.link.serialPort = 7;
    ctx.record.link.baudRate = 115200;
    ctx.record.link.version = node->version;
    ctx.record.link.address1 = node->address1;
    ctx.record.link.address2 = node->address2;
    {
      CDeviceLink probe;
      probe.SetDxbHeader(ctx.record.link);
      ASSERT_EQ(0, probe.OpenDevice(nullptr, 0, 1));
      ASSERT_EQ(0, Linkhelp_GetSerialNumber(probe.handle, ctx.record.serial, sizeof ctx.record.serial));
      probe.CloseDevice();
    }
    // What detection read of the sub-modules: the radio, then Wi-Fi.
    modules[0].kind = 1;
    modules[1].kind = 11;
    ctx.record.subModules = modules.data();
    ctx.record.subModuleCount = 2;
    ctx.pages.sensorBranchItem = 1;
    ctx.pages.gasBranchItem = 2;

    auto list = [](const auto& codes) { return std::vector<int>(std::begin(codes), std::end(codes)); };
    Page(1000, list(kInstrumentGets), list(kInstrumentSets), {});
    for (uint8_t k = 0; k < 3; ++k) Page(200 + 100 * k, list(kSensorGets), list(kSensorSets), {k});
    // Each module's power by its kind.
    for (uint8_t kind : {uint8_t(1), uint8_t(11)}) Page(2000 + 100 * kind, {2 << 16 | 0x2706}, {2 << 16 | 0x2707}, {kind});
    params.cancel = &cancel;
    params.waiter = &waiter;
    params.ui.bridge = &bridge;
    params.ui.waiter = &waiter;
    params.ui.ask = [](RoadQuestion) { return kAnswerYes; };
  }
  void TearDown() override {
    pty.reset();
    fs::remove_all(dir);
  }
  // Pages from `pageId` on, each with at most a page's worth of entries.
  void Page(int pageId, std::vector<int> gets, std::vector<int> sets, std::vector<uint8_t> extra) {
    for (size_t at = 0; at < std::max(gets.size(), sets.size()); at += kMaxPageCommands, pageId += 100) {
      config_controls::CtrlDesc d;
      d.kind = config_controls::CtrlKind::Edit;
      d.id = pageId + 1;
      ctx.pages.controls.RegisterControl(view.Create(d), d.id, nullptr, 5);
      const std::string ctrl = std::to_string(d.id);
      for (size_t i = at; i < gets.size() && i < at + kMaxPageCommands; ++i)
        ctx.pages.commands.AddGetCommand(d.id, gets[i], ctrl, extra, 0, 0);
      for (size_t i = at; i < sets.size() && i < at + kMaxPageCommands; ++i)
        ctx.pages.commands.AddSetCommand(d.id, sets[i], ctrl, extra, 0, 0);
    }
  }
  int Download() {
    params.precommands = true;
    CDeviceLink l;
    const int rc = DownloadThread(ctx, l, params);
    if (rc) {
      // Where it stopped: the last requests the instrument saw.
      const auto seen = node->seen();
      std::string last;
      for (size_t i = seen.size() > 4 ? seen.size() - 4 : 0; i < seen.size(); ++i) {
        char code[8];
        std::snprintf(code, sizeof code, " %04X", seen[i]);
        last += code;
      }
      ADD_FAILURE() << "download ended with " << rc << " after" << last;
    }
    return rc;
  }
  int Upload(bool other = false) {
    params.otherInstrument = other;
    sim.writes.clear();
    CDeviceLink l;
    return UploadThread(ctx, l, params);
  }
  Snapshot Take() {
    Snapshot s{sim.items, sim.sensors, {}, sim.glanceSequence, node->sysOptions, sim.wifiMessages, sim.item4197,
               sim.radioOn};
    for (const auto& m : sim.modules) s.modulePower.push_back(m.power);
    return s;
  }
  // The payload the instrument last received with a set command.
  Bytes Sent(uint16_t code) {
    const auto& w = sim.writes[code];
    return w.empty() ? Bytes{} : w.back();
  }

  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  ConfigInstrument sim{node};
  std::unique_ptr<velsim::PtyTransport> pty;
  std::array<SubModuleInfo, 2> modules{};
  config_controls::FakeControlView view;
  ItemTables tables = RealWireTables();
  CfgproContext ctx{test::MakeInstrument(ConfigInstrument::kFamilyId), view, tables};
  velmora::ManualResetEvent cancel;
  NoWait waiter;
  DirectUiBridge bridge;
  CommParams params;
};

TEST_F(RoundTrip, UneditedUploadWritesBackWhatWasRead) {
  ASSERT_EQ(0, Download());
  ASSERT_EQ(3u, ctx.work.Sensors.size());
  // Spot checks that the reads landed where the writes take them from.
  EXPECT_EQ(600u, ctx.work.Get(area::LogInterval));
  EXPECT_EQ(25u, ctx.work.Get(area::DutyCycleWord));
  EXPECT_EQ(110u, ctx.work.Sensors[1].Get(sensor::Limit(0)));
  EXPECT_EQ(2u, ctx.work.Sensors[1].Get(sensor::MeasGasIndex));

  const Snapshot before = Take();
  ASSERT_EQ(0, Upload());
  for (int word : kInstrumentSets) EXPECT_FALSE(sim.writes[static_cast<uint16_t>(word)].empty()) << std::hex << word;
  for (int word : kSensorSets) EXPECT_EQ(3u, sim.writes[static_cast<uint16_t>(word)].size()) << std::hex << word;
  EXPECT_EQ(2u, sim.writes[0x2707].size());

  const Snapshot after = Take();
  for (const auto& [get, value] : before.items) EXPECT_EQ(value, after.items.at(get)) << std::hex << get;
  ASSERT_EQ(before.sensors.size(), after.sensors.size());
  for (size_t i = 0; i < before.sensors.size(); ++i) EXPECT_TRUE(SameSensor(before.sensors[i], after.sensors[i])) << i;
  EXPECT_EQ(before.modulePower, after.modulePower);
  EXPECT_EQ(before.radioOn, after.radioOn);
  EXPECT_EQ(before.glance, after.glance);
  EXPECT_EQ(before.sysOptions, after.sysOptions);
  EXPECT_EQ(before.wifi, after.wifi);
  EXPECT_EQ(before.item4197, after.item4197);
}

struct Edit {
  const char* what;
  std::function<void(CModuleData&)> change;
  uint16_t setCode;
  const char* payload;  // hex, as the instrument must receive it
};

TEST_F(RoundTrip, EditedValuesArriveAsTheirPayloadRowsSay) {
  ASSERT_EQ(0, Download());
  const Edit edits[] = {
      {"clock",
       [](CModuleData& d) {
         SystemTime t{};
         t.wYear = 2024, t.wMonth = 3, t.wDay = 7, t.wHour = 14, t.wMinute = 5, t.wSecond = 9;
         d.area.SetTime(area::ClockInfo.offset, t);
       },
       0x2242, "18 03 07 0E 05 09"},
      {"log interval, revision 2", [](CModuleData& d) { d.Set(area::LogInterval, 900); }, 0x2264, "03 84 01"},
      {"sensor order",
       [](CModuleData& d) {
         d.Set(area::SensorOrderCount, 2);
         d.Set(Field{area::SensorOrder.offset, 2}, 0x0102);
         d.Set(Field{area::SensorOrder.offset + 2, 2}, 0x0304);
       },
       0x4295, "02 01 02 03 04"},
      {"site and user",
       [](CModuleData& d) {
         d.area.SetWide16(area::SiteId, u"NORTH");
         d.area.SetWide16(area::UserId, u"BOB");
       },
       0x224D, "4E 4F 52 54 48 00 00 00 2C 42 4F 42 00 00 00 00 00"},
      {"pump duty 50 % of 1000", [](CModuleData& d) { d.Set(area::DutyCycleWord, 50); }, 0x224A,
       "03 F4 01 00 00 E8 03 00 00"},
      {"bump interval", [](CModuleData& d) { d.Sensors[2].Set(sensor::BumpInterval, 0x1234); }, 0x2643, "02 12 34"},
      {"gases", [](CModuleData& d) { d.Sensors[0].Set(sensor::CalGasIndex, 0x0101); }, 0x425A, "00 01 01 00 01"},
      // the simulator's sensitivity byte is 1 (High), one the page offers
      {"worker down, revision 3", [](CModuleData& d) { d.Set(area::WorkerDownExtra1, 0x22); }, 0x4280,
       "01 22 03 04 05 06 01 08 09"},
      {"radio power by module position", [](CModuleData& d) { d.Set(area::RadioPowerStatus, 1); }, 0x2707, "01 01"},
      {"limits in the mask's order",
       [](CModuleData& d) {
         StruSensor& s = d.Sensors[1];
         s.Set(sensor::Limit(0), 50);
         s.Set(sensor::Limit(1), 100);
         s.Set(sensor::Limit(7), 99);  // cf: read, never written
       },
       0x4243, "01 00 07 00 32 00 64 00 14"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.change(ctx.work);
    ASSERT_EQ(0, Upload());
    const Bytes want = test::Hex(e.payload);
    const auto& all = sim.writes[e.setCode];
    EXPECT_NE(all.end(), std::find(all.begin(), all.end(), want));
  }
  // And the instrument keeps what it was sent.
  EXPECT_EQ(test::Hex("18 03 07 0E 05 09"), sim.items[0x2052]);
  EXPECT_EQ(test::Hex("02 01 02 03 04"), sim.items[0x4095]);
  EXPECT_EQ(50u, sim.SensorAt(1)->limits[0]);
  EXPECT_EQ(150u, sim.SensorAt(1)->limits[7]);
  EXPECT_EQ(0x1234, sim.SensorAt(2)->bumpInterval);
}

// Configure-all: the configuration read from one instrument goes to another
// of the model, in that one's own command revisions, without its clock and
// sensor serials.
TEST_F(RoundTrip, ConfigureAllWritesAnotherInstrumentOfTheModel) {
  ASSERT_EQ(0, Download());
  ASSERT_EQ(0, Upload()) << "the first instrument's revisions are known now";
  auto otherNode = std::make_shared<velsim::Node>();
  otherNode->serial = {0x09, 0x87, 0x65, 0x43, 0x21};
  ConfigInstrument other(otherNode);
  other.Populate(3);
  for (auto& s : other.sensors) s.serial = "T" + s.serial;
  // Its firmware speaks the log interval in the older, two-byte layout.
  otherNode->revisions[0x2064] = otherNode->revisions[0x2264] = 1;
  otherNode->revisions[0x2706] = otherNode->revisions[0x2707] = 2;
  velsim::PtyTransport otherPty(otherNode);
  ASSERT_TRUE(otherPty.ok());
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << otherPty.slavePath() << "\r\n";

  ctx.work.Set(area::LogInterval, 900);
  ctx.work.Set(area::SensorOrderCount, 1);
  other.writes.clear();
  sim.writes.clear();
  params.otherInstrument = true;
  CDeviceLink l;
  ASSERT_EQ(0, UploadThread(ctx, l, params));
  EXPECT_TRUE(other.writes[0x2242].empty()) << "its clock is its own";
  EXPECT_TRUE(other.writes[0x4246].empty()) << "so are its sensors' serials";
  EXPECT_EQ("TSNA10001F6", other.SensorAt(1)->serial);
  EXPECT_EQ(test::Hex("03 84 01"), other.items[0x2064]) << "the page's layout, sent in its revision";
  EXPECT_EQ(test::Hex("01 10 02"), other.items[0x4095]);
  EXPECT_EQ(sim.items[0x7461], other.items[0x7461]);
  EXPECT_TRUE(sim.writes.empty()) << "the first instrument is left alone";

  // Another model is refused before anything is written.
  otherNode->id = 0x05040000;
  other.writes.clear();
  CDeviceLink l2;
  EXPECT_EQ(528, UploadThread(ctx, l2, params));
  EXPECT_TRUE(other.writes.empty());
}

class RecordingWait : public Waiter {
public:
  bool Wait(std::chrono::milliseconds ms) override {
    waits.push_back(static_cast<int>(ms.count()));
    return true;
  }
  std::vector<int> waits;
};

// The commands that change which sensor sits in a socket and whether it is
// on, through the module's own handlers, change the simulated instrument.
TEST_F(RoundTrip, SensorSpecialsChangeTheInstrument) {
  ASSERT_EQ(0, Download());
  CModuleData& w = ctx.work;
  for (const StruSensor& s : w.Sensors)
    w.InstalledSensors[s.Socket()] = {s.Socket(), s.IdHigh(), s.IdLow(), s.NameA, s.SerialA};
  w.InstalledSensors[1].id = 0x10;
  w.InstalledSensors[1].subId = 0x05;       // another sensor type in socket 1
  w.InstalledSensors[2].serial = "NEWSERIAL01";  // another sensor of the type in socket 2
  w.Sensors[0].Set(sensor::Enabled, 0);
  node->revisions[0x424A] = 2;

  CDeviceLink link;
  link.SetDxbHeader(ctx.record.link);
  ASSERT_EQ(0, link.OpenDevice(nullptr, 0, 1));
  LinkChannel ch(link, ctx.revisions);
  RecordingWait waits;
  RoadUi ui = params.ui;
  ui.waiter = &waits;
  std::vector<RoadQuestion> asked;
  ui.ask = [&asked](RoadQuestion q) {
    asked.push_back(q);
    return kAnswerYes;
  };
  ASSERT_EQ(0, RunSpecialCommand(ctx, 2u << 16 | 0x4246, w, ch, 0, &ui));
  EXPECT_EQ(std::vector<RoadQuestion>{RoadQuestion::ConfirmSensorRestart}, asked);
  EXPECT_EQ(0x05, sim.SensorAt(1)->idLow);
  EXPECT_EQ(std::vector<int>{3000}, waits.waits) << "after the new type only";
  EXPECT_EQ("NEWSERIAL01", sim.SensorAt(2)->serial);
  ASSERT_EQ(1u, sim.writes[0x4246].size());
  EXPECT_EQ(13u, sim.writes[0x4246][0].size()) << "twelve serial bytes in revision 2";

  ASSERT_EQ(0, RunSpecialCommand(ctx, 2u << 16 | 0x424A, w, ch, 0, &ui));
  EXPECT_FALSE(sim.SensorAt(0)->enabled);
  EXPECT_TRUE(sim.SensorAt(2)->enabled);
  EXPECT_EQ(3u, sim.writes[0x424A].size()) << "one socket at a time";

  // What each socket may take: its own sensor, or the list set for it.
  sim.supported[5] = {{0x90, 0x09}, {0x90, 0x0B}};
  ASSERT_EQ(0, RunSpecialCommand(ctx, 0x413B, w, ch, 0, &ui));
  EXPECT_EQ(16, w.MaxSensor);
  EXPECT_EQ(1u, w.SupportedSensors.count(1u << 16 | 0x1005)) << "the new type in socket 1";
  EXPECT_EQ(1u, w.SupportedSensors.count(5u << 16 | 0x900B));
  EXPECT_EQ(5u, w.SupportedSensors.size());
  link.CloseDevice();
}

// A gas picked from the built-in toxic-gas list brings its unit code into
// the bottle; the shipped unit table names each of them as the gas's unit
// and among the gas units the bottle's Unit cell offers.
TEST(SimulatedInstrumentTables, TheBuiltInGasesUnitsHaveGasUnitNames) {
  std::ifstream in(fs::path(VELMORA_DATA_GENERAL) / "unitcode", std::ios::binary);
  modkit::UnitTable::Builder ub;
  ASSERT_TRUE(ub.AddXml(std::string(std::istreambuf_iterator<char>(in), {})));
  const modkit::UnitTable units = std::move(ub).Build();
  const std::vector<std::string> gasUnits = units.FillUnitNameList(1);
  const std::map<std::string, std::string> notPpm = {
      {"O2", "%VOL"}, {"Nitrogen", "%VOL"}, {"Hexane,n-", "%VOL"}, {"Methane", "%LEL"}};
  for (uint32_t k = 0; k < kToxicGasCount; ++k) {
    uint8_t rec[kToxicGasSize] = {};
    ASSERT_TRUE(GetBuiltInGasName(k, rec));
    const std::string name(reinterpret_cast<const char*>(rec + 16), strnlen(reinterpret_cast<const char*>(rec + 16), 48));
    SCOPED_TRACE(name);
    const auto it = notPpm.find(name);
    const std::string expected = it == notPpm.end() ? "ppm" : it->second;
    EXPECT_EQ(units.GetUnitName(rec[68]), expected) << int(rec[68]);
    EXPECT_NE(std::find(gasUnits.begin(), gasUnits.end(), expected), gasUnits.end());
  }
}

// What the simulator plays, the suite's tables name: its sensors and their
// units, and its modules' radio types with the kinds that bring their pages.
TEST(SimulatedInstrumentTables, SensorsUnitsAndModulesHaveEntries) {
  auto read = [](const char* name) {
    std::ifstream in(fs::path(VELMORA_DATA_GENERAL) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  modkit::SensorTable::Builder sb;
  ASSERT_TRUE(sb.AddXml(read("sensor")));
  const modkit::SensorTable sensors = std::move(sb).Build();
  modkit::UnitTable::Builder ub;
  ASSERT_TRUE(ub.AddXml(read("unitcode")));
  const modkit::UnitTable units = std::move(ub).Build();

  ConfigInstrument sim(std::make_shared<velsim::Node>());
  sim.Populate(16);
  for (const auto& s : sim.sensors) {
    SCOPED_TRACE(s.socket);
    const modkit::SensorPara* p = sensors.Find(s.idHigh, s.idLow);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(s.idLow, p->SubID) << "its own entry, not a stand-in";
    EXPECT_NE("N/A", units.GetUnitName(s.unit));
  }
  EXPECT_TRUE(sensors.IsOxygenSensor(0x10, 3));
  EXPECT_EQ("ppm", units.GetUnitName(sim.SensorAt(0)->unit));
  EXPECT_EQ("%VOL", units.GetUnitName(sim.SensorAt(2)->unit));
  EXPECT_EQ("%LEL", units.GetUnitName(sim.SensorAt(3)->unit));
  for (const auto& b : sim.bottles)
    for (const Bytes& g : b.gases) EXPECT_EQ("ppm", units.GetUnitName(g[4])) << "a bottle gas";
  const std::string lookup = read("instr_lookup");
  for (const char* entry : {R"(<radio_type id="18" name="Sim radio" type="1"/>)",
                            R"(<radio_type id="19" name="Sim Wi-Fi" type="11"/>)"})
    EXPECT_NE(std::string::npos, lookup.find(entry)) << entry;
  ASSERT_EQ(2u, sim.modules.size());
  EXPECT_EQ(18u, sim.modules[0].typeId);
  EXPECT_EQ(19u, sim.modules[1].typeId);
}

// The sensors' enable flags and limit mask are part of the list an upload
// compares, so they go by a page write that starts with the enable mask.
TEST_F(RoundTrip, PageWriteStartingWithTheEnableMask) {
  ASSERT_EQ(0, Download());
  Page(5000, {}, {0x424A, 0x4243}, {1});
  ctx.pages.controls.ShowPage(5000, 0);
  ASSERT_EQ(5000, ctx.pages.controls.GetCurrentPageId());
  StruSensor& s = ctx.work.Sensors[1];
  s.Set(sensor::Enabled, 0);
  s.Set(sensor::LimitMask, 0x0183);
  s.Set(sensor::Limit(0), 50);
  s.Set(sensor::Limit(1), 100);
  s.LowLowLimit = 7;
  sim.writes.clear();
  sim.calls.clear();
  CDeviceLink l;
  ASSERT_EQ(0, WritePageToInstrument(ctx, l, params.ui));
  EXPECT_EQ(test::Hex("05"), Sent(0x424A)) << "sockets 0 and 2 enabled";
  EXPECT_EQ(test::Hex("01 01 03 00 32 00 64 00 07"), Sent(0x4243)) << "low-low sent, cf never";
  EXPECT_FALSE(sim.SensorAt(1)->enabled);
  EXPECT_EQ(7u, sim.SensorAt(1)->limits[8]);
  EXPECT_EQ(0u, sim.calls.count(0x4040)) << "no list check before the write";
}

}  // namespace
