// The real VEL2 with the configuration module: a program folder holding the
// shipped packages, cfgpro.so, its page descriptions and language file;
// Auto Detect finds the simulated configurable instrument on a pty mapped
// as COM7, the "Setup" button opens the module, whose first show downloads
// everything; as administrator the pages' edits reach the instrument, and
// the saved project holds them, as olefile and protoc read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "hostcore/password_file.h"
#include "modkit/compress.h"
#include "test_support.h"
#include "ui_driver/login_file.h"
#include "ui_driver/module_run.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

// A program folder with VEL2, cfgpro.so and what the module reads beside
// the program (the page package comes with the program folder).
vel2run::ModuleRun PrepareRun(const char* name) {
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = {CFGPRO_MODULE};
  contents.besideProgram = {"cfgpro_LANG.ini", "Additional/05030000.tpf"};
  return vel2run::PrepareModuleRun(CFGPRO_E2E_WORK_DIR, name, contents);
}

TEST(CfgproInVel2, DownloadsEditsUploadsAndSaves) {
  const vel2run::ModuleRun run = PrepareRun("run");
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.sensors[2].calInterval = 91;  // not a first value: it must come from the instrument
  sim.radioDelay = 0;  // the radio comes on at once for the wireless page's write
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  const std::string password = "Adm1n-e2e";
  ASSERT_EQ(vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, password), "");

  // As administrator: the summary, a sensor page; the contrast written
  // with the instrument page's Set, a sensor's bump interval with a whole
  // Upload; the project saved.
  const std::string steps =
      "login:administrator; module:Setup; idle; idle; shot:vel2_cfgpro_summary;"
      "page:Sensor 1(*; idle; shot:vel2_cfgpro_sensor;"
      "page:LCD contrast; idle; text:1202:8; click:11401; idle;"
      "page:Sensor 1(*; idle; text:30123:45; click:11403; answer:Yes; idle;"
      "save:vel2_cfgpro_project; idle";
  auto out = vel2run::RunModule(run, {.steps = steps,
                                      .shotName = "vel2_cfgpro_sensor",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .password = password});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << out.why;
  EXPECT_NE(r.report["module_captions"].find("Setup"), std::string::npos) << out.why;
  // Every loaded module's button shows its picture.
  int buttons = 0;
  for (const auto& [key, value] : r.report)
    if (key.rfind("module_image_", 0) == 0) {
      ++buttons;
      EXPECT_EQ(value, "1") << key;
    }
  EXPECT_GT(buttons, 0) << out.why;
  EXPECT_EQ(r.report["login_user_type"], "3") << out.why;
  EXPECT_GT(sim.calls[0x4040], 0) << "the first show read the sensor list";
  // The download asked nothing; the upload's one question was answered.
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  EXPECT_EQ(sim.items[0x2057], velsim::Bytes{8}) << "Set wrote the page's contrast";
  EXPECT_EQ(sim.sensors[1].bumpInterval, 45) << "Upload wrote the edited interval";
  EXPECT_EQ(sim.sensors[0].bumpInterval, 30) << "and the others as they were read";
  ASSERT_FALSE(sim.writes[0x2644].empty()) << "the upload wrote the calibration intervals";
  EXPECT_EQ(sim.writes[0x2644].back(), (velsim::Bytes{2, 0, 91})) << "the last sensor's, as the page showed it";
  EXPECT_EQ(r.report.count("shot_vel2_cfgpro_summary"), 1u) << out.why;

  const fs::path project = r.report["saved_vel2_cfgpro_project"];
  ASSERT_FALSE(project.empty()) << out.why;
  const auto listed = velmora::testsupport::python(
      "import olefile,sys\nf=olefile.OleFileIO(sys.argv[1])\n"
      "for e in f.listdir(): print('/'.join(e))\n",
      {project.string()});
  ASSERT_EQ(listed.exitCode, 0) << listed.out;
  std::string s1Path;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);)
    if (line.size() >= 9 && line.compare(line.size() - 9, 9, "CONFIG/S1") == 0) s1Path = line;
  ASSERT_NE(s1Path, "") << listed.out;
  // S1: the packed message after its 32-bit length; protoc reads it unpacked.
  const auto s1 = velmora::testsupport::python(
      "import olefile,sys\nsys.stdout.buffer.write(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2]).read())",
      {project.string(), s1Path});
  ASSERT_EQ(s1.exitCode, 0);
  ASSERT_GT(s1.out.size(), 4u);
  std::vector<uint8_t> message;
  ASSERT_TRUE(DecompressByteArray(std::vector<uint8_t>(s1.out.begin() + 4, s1.out.end()), message, 64u << 20));
  const fs::path raw = run.work / "config.bin";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(message.data()),
                                             static_cast<std::streamsize>(message.size()));
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR " qelinstrument.proto < " +
           raw.string()});
  ASSERT_EQ(decoded.exitCode, 0) << decoded.out;
  EXPECT_NE(decoded.out.find("lcd_contrast: 8"), std::string::npos) << decoded.out.substr(0, 3000);
  EXPECT_NE(decoded.out.find("bump_interval: 45"), std::string::npos) << decoded.out.substr(0, 3000);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// One value edited in each kind of control of the shipped pages, then one
// upload: the instrument keeps every edited item as its payload says, and
// every other item as it was read.
TEST(CfgproInVel2, AnEditInEachKindOfControlReachesTheInstrument) {
  const vel2run::ModuleRun run = PrepareRun("kinds");
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.radioDelay = 0;
  const auto before = sim.items;
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const std::string password = "Adm1n-e2e";
  ASSERT_EQ(vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, password), "");

  // The edits, by kind: the control's id on its page, what the user does,
  // and the bytes the instrument then keeps under the item's get code.
  struct Edit {
    const char* kind;
    const char* page;
    const char* step;
    uint16_t get;
    velsim::Bytes kept;
  };
  const Edit edits[] = {
      {"spin edit", "LCD contrast", "text:1202:8", 0x2057, {8}},
      {"combo", "Lamp", "text:5202:11.7 eV", 0x606E, {2}},
      {"radio group", "Temperature unit", "click:1503", 0x2049, {1}},
      {"check box", "Logged data", "click:2302", 0x2043, {3}},
      {"date and time", "Date and time", "click:1403; idle; text:1402:2026-03-04T05:06:00", 0x2052,
       {26, 3, 4, 5, 6, 0}},
  };
  std::string steps = "login:administrator; module:Setup; idle; idle;";
  for (const Edit& e : edits) steps += std::string("page:") + e.page + "; idle; " + e.step + "; idle;";
  // An edit: the second sensor's bump interval.
  steps += "page:Sensor 1(*; idle; text:30123:45; idle; click:11403; answer:Yes; idle; shot:vel2_cfgpro_kinds";
  auto out = vel2run::RunModule(run, {.steps = steps,
                                      .shotName = "vel2_cfgpro_kinds",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .password = password});
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report.count("shot_vel2_cfgpro_kinds"), 1u) << out.why;
  auto expected = before;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.kind);
    EXPECT_EQ(sim.items[e.get], e.kept);
    expected[e.get] = e.kept;
  }
  EXPECT_EQ(sim.sensors[1].bumpInterval, 45) << "edit";
  // The contrast is written under both its codes.
  expected[0x4077] = {8};
  // Written as the pages hold them: the logged-sensor marks of the three
  // sensors there are.
  expected[0x203C] = {0, 3};
  for (const auto& [get, bytes] : before) {
    SCOPED_TRACE(testing::Message() << std::hex << get);
    EXPECT_EQ(sim.items[get], expected[get]);
  }
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The simulated instrument with three sensors on a pty, its radio on at
// once.
struct SimulatedInstrument {
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim{node};
  velsim::PtyTransport pty{node};
  explicit SimulatedInstrument(int sensors = 3) {
    sim.Populate(sensors);
    sim.radioDelay = 0;
  }
};

// A run as administrator (the steps begin with "login:administrator").
vel2run::ModuleRunOutcome RunAsAdministrator(const vel2run::ModuleRun& run, SimulatedInstrument& instrument,
                                             const std::string& steps, const char* shot,
                                             const std::string& configIni = "") {
  const std::string password = "Adm1n-e2e";
  vel2run::ModuleRunOutcome out;
  out.result.error = vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, password);
  if (!out.result.error.empty() || !instrument.pty.ok()) return out;
  return vel2run::RunModule(run, {.steps = steps,
                                  .shotName = shot,
                                  .serialPort = instrument.pty.slavePath(),
                                  .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                  .password = password,
                                  .configIni = configIni});
}

std::string DecodedConfig(const fs::path& project, const fs::path& work);

// After an upload the instrument keeps every plain item as `expected` says,
// but for what an unedited upload writes itself: the logged-sensor marks as
// the pages hold them (one per sensor of the three) and the clock, set from
// the PC's.
void ExpectUploadKept(velsim::cfgpro::ConfigInstrument& sim, std::map<uint16_t, velsim::Bytes> expected) {
  expected[0x203C] = {0, 3};
  expected.erase(0x2052);
  for (const auto& [get, bytes] : expected) {
    SCOPED_TRACE(testing::Message() << std::hex << get);
    EXPECT_EQ(sim.items[get], bytes);
  }
}

// Grid cells edited through their own editors (a drop-down and a typed
// number), a glance-list entry moved by its button and another unticked,
// then one upload: the instrument keeps each edit, and every other item as
// an unedited upload leaves it.
TEST(CfgproInVel2, GridAndGlanceListEditsReachTheInstrument) {
  const vel2run::ModuleRun run = PrepareRun("lists");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  auto& sim = instrument.sim;
  const auto itemsBefore = sim.items;
  const auto myGasesBefore = sim.myGasList;
  const auto bottlesBefore = sim.bottles;

  // My gases: the first row's gas chosen from the cell's drop-down; the
  // first bottle: its gas's concentration typed into the cell; the glance
  // list: its first entry moved down, its last one unticked.
  const std::string steps =
      "login:administrator; module:Setup; idle; idle;"
      "page:My gases; idle; cell:55301:0:1:207 - Gas 206; idle; read:55301;"
      "page:Bottle 1; idle; cell:51001:0:1:75; idle; read:51001;"
      "page:Glance; idle; read:6002; move:6002:0:down; idle; cell:6002:2:1:off; idle; read:6002;"
      "save:vel2_cfgpro_lists; idle; click:11403; answer:Yes; idle; shot:vel2_cfgpro_lists";
  auto out = RunAsAdministrator(run, instrument, steps, "vel2_cfgpro_lists");
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& report = out.result.report;
  // What the window showed after each edit.
  EXPECT_EQ(report["read_55301"].substr(0, 21), "PID106 7R|207|Gas 206") << out.why;
  EXPECT_EQ(report["read_51001"].substr(0, 5), "CO|75") << out.why;
  EXPECT_EQ(report["read_6002"], "Peak| / Battery| / Average|") << out.why;  // the ticks show no text
  // The upload's question, and the save question at closing.
  EXPECT_EQ(report.count("message_2"), 0u) << out.why;
  // Saved before the upload, the project holds every edit: the glance
  // order of the ticked entries, the chosen gas (the kind's third) and the
  // concentration.
  const fs::path project = report["saved_vel2_cfgpro_lists"];
  ASSERT_FALSE(project.empty()) << out.why;
  const std::string saved = DecodedConfig(project, run.work);
  EXPECT_NE(saved.find("glance_sequence: 0\n  glance_sequence: 2\n"), std::string::npos) << saved.substr(0, 4000);
  EXPECT_EQ(saved.find("glance_sequence: 1\n"), std::string::npos);
  EXPECT_NE(saved.find("my_gas_list {\n    table_index: 2\n    igt_type: 0\n  }\n  my_gas_list {\n    table_index: 0"),
            std::string::npos)
      << saved.substr(0, 4000);

  // The instrument: list kind 0, its third gas; the concentration, high
  // byte first; the glance order of the ticked entries, with its end mark.
  auto myGases = myGasesBefore;
  myGases[0] = {0, 0, 2};
  EXPECT_EQ(sim.myGasList, myGases);
  // The two bottles differed in their concentration alone; uploaded, the
  // edited one differs from the unedited one in the edited byte alone.
  ASSERT_EQ(sim.bottles.size(), 2u);
  ASSERT_EQ(sim.bottles[0].gases.size(), 1u);
  ASSERT_EQ(sim.bottles[1].gases.size(), 1u);
  velsim::Bytes edited = sim.bottles[0].gases[0];
  ASSERT_GT(edited.size(), 3u);
  EXPECT_EQ(edited[3], 75);
  edited[3] = bottlesBefore[1].gases[0][3];
  EXPECT_EQ(edited, sim.bottles[1].gases[0]);
  EXPECT_EQ(sim.bottles[0].lot, bottlesBefore[0].lot);
  EXPECT_EQ(sim.glanceSequence, (velsim::Bytes{0, 2, 0xFF}));
  // Every plain item as an upload leaves it (see the test above).
  ExpectUploadKept(sim, itemsBefore);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The bottle page shows its gas's unit and offers the gas units of the
// unit table; a unit chosen there and Set reaches the instrument, which
// keeps the rest of the bottle. No column heading of the bottle page or of
// the other grid pages is cut.
TEST(CfgproInVel2, TheBottleUnitShowsAndSetsAndNoGridHeadingIsCut) {
  const vel2run::ModuleRun run = PrepareRun("bottle");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  auto& sim = instrument.sim;
  const auto bottlesBefore = sim.bottles;
  struct GridPage {
    const char* page;
    const char* fit;
  };
  const GridPage pages[] = {{"Sensors", "sockets"},        {"Calibration references", "calref"},
                            {"Gas library", "customgas"},  {"My gases", "mygas"},
                            {"Last gases", "lastgas"},     {"Messages", "messages"},
                            {"Remote messages", "remote"}};
  std::string steps =
      "login:administrator; module:Setup; idle; idle;"
      "page:Bottle 1; idle; fit:bottle; read:51001; shot:vel2_cfgpro_bottle;"
      "cell:51001:0:2:%VOL; idle; read:51001; click:11401; idle;";
  for (const GridPage& p : pages) steps += std::string("page:") + p.page + "; idle; fit:" + p.fit + ";";
  steps += "shot:vel2_cfgpro_grid_pages";
  auto out = RunAsAdministrator(run, instrument, steps, "vel2_cfgpro_grid_pages");
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& report = out.result.report;
  // The gas as the instrument holds it: carbon monoxide, 50 ppm, purged
  // for 20 seconds; the unit's drop-down showed ppm among the gas units.
  EXPECT_EQ(report["cut_bottle"], "") << out.why;
  EXPECT_NE(report["fit_bottle"], "0") << out.why;
  for (const char* title : {"Gas Name", "Concentration", "Unit", "Purge Time(Sec.)", "Soak Time(Sec.)"})
    EXPECT_NE(report["texts_bottle"].find(title), std::string::npos) << title;
  EXPECT_EQ(report["cell_51001_0_2_shown"], "ppm") << out.why;
  EXPECT_EQ(report["cell_51001_0_2_entries"], "ppm|%VOL|ppb|%LEL") << out.why;
  EXPECT_EQ(report["read_51001"].substr(0, 15), "CO|50|%VOL|20|0") << out.why;
  for (const GridPage& p : pages) {
    SCOPED_TRACE(p.page);
    EXPECT_NE(report[std::string("fit_") + p.fit], "0") << out.why;
    EXPECT_EQ(report[std::string("cut_") + p.fit], "") << out.why;
  }
  // The instrument keeps the chosen unit (code 1) and the rest of the
  // bottle; the other bottle is as it was.
  ASSERT_EQ(sim.bottles.size(), 2u);
  ASSERT_EQ(sim.bottles[0].gases.size(), 1u);
  velsim::Bytes expected = bottlesBefore[0].gases[0];
  ASSERT_GT(expected.size(), 4u);
  EXPECT_EQ(expected[4], 0) << "the simulator's bottle is in ppm";
  expected[4] = 1;
  EXPECT_EQ(sim.bottles[0].gases[0], expected);
  EXPECT_EQ(sim.bottles[0].lot, bottlesBefore[0].lot);
  EXPECT_EQ(sim.bottles[1].gases, bottlesBefore[1].gases);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// A gas picked from the bottle's gas-name list brings the unit the
// instruments give it: oxygen in %VOL (code 1), methane in %LEL (code
// 0x27), hydrogen sulfide in ppm (code 0); the Unit cell names it and Set
// writes it.
TEST(CfgproInVel2, APickedBottleGasShowsAndSetsItsUnit) {
  const vel2run::ModuleRun run = PrepareRun("bottle_pick");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  auto& sim = instrument.sim;
  ASSERT_FALSE(sim.bottles.empty());
  velsim::Bytes gas = sim.bottles[0].gases.at(0);
  ASSERT_GT(gas.size(), 4u);
  velsim::Bytes inVol = gas;
  inVol[4] = 1;  // the third starts in %VOL, so the ppm pick changes it
  sim.bottles[0].gases = {gas, gas, inVol};
  const std::string steps =
      "login:administrator; module:Setup; idle; idle;"
      "page:Bottle 1; idle; cell:51001:0:0:O2; idle; cell:51001:1:0:Methane; idle;"
      "cell:51001:2:0:H2S; idle; read:51001; shot:vel2_cfgpro_bottle_pick; click:11401; idle";
  auto out = RunAsAdministrator(run, instrument, steps, "vel2_cfgpro_bottle_pick");
  ASSERT_EQ(out.Problems(), "") << out.why;
  std::vector<std::vector<std::string>> rows;
  std::string shown = out.result.report["read_51001"];
  for (size_t at = 0; at <= shown.size();) {
    const size_t end = std::min(shown.find(" / ", at), shown.size());
    std::vector<std::string> cells;
    std::stringstream row(shown.substr(at, end - at));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    rows.push_back(cells);
    at = end + 3;
  }
  struct Pick {
    const char* gas;
    const char* unit;
    uint8_t code;
  };
  const Pick picks[] = {{"O2", "%VOL", 1}, {"Methane", "%LEL", 0x27}, {"H2S", "ppm", 0}};
  ASSERT_EQ(rows.size(), std::size(picks)) << shown;
  ASSERT_EQ(sim.bottles[0].gases.size(), std::size(picks));
  for (size_t k = 0; k < std::size(picks); ++k) {
    SCOPED_TRACE(picks[k].gas);
    ASSERT_GE(rows[k].size(), 3u) << shown;
    EXPECT_EQ(rows[k][0], picks[k].gas);
    EXPECT_EQ(rows[k][2], picks[k].unit);
    ASSERT_GT(sim.bottles[0].gases[k].size(), 10u);
    EXPECT_EQ(sim.bottles[0].gases[k][4], picks[k].code);
    EXPECT_EQ(std::string(sim.bottles[0].gases[k].begin() + 10, sim.bottles[0].gases[k].begin() + 10 +
                                                               std::string(picks[k].gas).size()),
              picks[k].gas);
  }
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Every stream of a saved project by its path: its size and a digest, as
// olefile reads them.
std::string ProjectStreams(const fs::path& project) {
  const auto listed = velmora::testsupport::python(
      "import hashlib,olefile,sys\nf=olefile.OleFileIO(sys.argv[1])\n"
      "for e in sorted(f.listdir()):\n"
      "  b=f.openstream(e).read()\n"
      "  print('/'.join(e), len(b), hashlib.sha256(b).hexdigest())\n",
      {project.string()});
  return listed.exitCode == 0 ? listed.out : "olefile failed: " + listed.out;
}

// The configuration message of a saved project, as protoc prints it: the
// CONFIG stream unpacked behind its 32-bit length.
std::string DecodedConfig(const fs::path& project, const fs::path& work) {
  const auto s1 = velmora::testsupport::python(
      "import olefile,sys\nf=olefile.OleFileIO(sys.argv[1])\n"
      "p=[e for e in f.listdir() if '/'.join(e).endswith('CONFIG/S1')][0]\n"
      "sys.stdout.buffer.write(f.openstream(p).read())",
      {project.string()});
  if (s1.exitCode != 0 || s1.out.size() <= 4) return "no CONFIG/S1: " + s1.out;
  std::vector<uint8_t> message;
  if (!DecompressByteArray(std::vector<uint8_t>(s1.out.begin() + 4, s1.out.end()), message, 64u << 20))
    return "CONFIG/S1 does not unpack";
  const fs::path raw = work / (project.stem().string() + ".config.bin");
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(message.data()),
                                             static_cast<std::streamsize>(message.size()));
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR " qelinstrument.proto < " +
           raw.string()});
  return decoded.exitCode == 0 ? decoded.out : "protoc failed: " + decoded.out;
}

// What the simulated instrument keeps, item by item, as one comparable text.
std::string Kept(const velsim::cfgpro::ConfigInstrument& sim) {
  std::ostringstream out;
  auto bytes = [&](const velsim::Bytes& b) {
    for (uint8_t v : b) out << ' ' << int(v);
    out << '\n';
  };
  for (const auto& [code, b] : sim.items) {
    if (code == 0x2052) continue;  // the clock, set from the PC's
    out << std::hex << code << std::dec << ':';
    bytes(b);
  }
  for (const auto& s : sim.sensors) {
    out << "sensor " << int(s.socket) << ' ' << s.bumpInterval << ' ' << s.calInterval << " limits";
    for (const auto& [bit, v] : s.limits) out << ' ' << bit << '=' << v;
    out << '\n';
  }
  for (const auto& b : sim.bottles) {
    out << "bottle lot";
    bytes(b.lot);
    for (const auto& g : b.gases) bytes(g);
  }
  for (const auto& g : sim.myGasList) bytes({g.begin(), g.end()});
  out << "glance";
  bytes(sim.glanceSequence);
  return out.str();
}

// Downloaded, uploaded unedited and saved; then the saved project opened
// in a fresh VEL2, saved again and uploaded: the second save holds what the
// first did, stream by stream, and the instrument receives the same bytes
// as from the first upload and keeps what it had.
TEST(CfgproInVel2, AReopenedProjectUploadsWhatTheDownloadDid) {
  const vel2run::ModuleRun first = PrepareRun("saved");
  ASSERT_EQ(first.error, "");
  SimulatedInstrument instrument;
  auto& sim = instrument.sim;
  auto out = RunAsAdministrator(first, instrument,
                                "login:administrator; module:Setup; idle; idle; click:11403; answer:Yes; idle;"
                                "save:vel2_cfgpro_saved; idle; shot:vel2_cfgpro_saved",
                                "vel2_cfgpro_saved");
  ASSERT_EQ(out.Problems(), "") << out.why;
  const fs::path saved = out.result.report["saved_vel2_cfgpro_saved"];
  ASSERT_FALSE(saved.empty()) << out.why;
  const fs::path savedCopy = first.work / "first.vel";
  fs::copy_file(saved, savedCopy, fs::copy_options::overwrite_existing);
  const auto firstWrites = sim.writes;
  ASSERT_FALSE(firstWrites.empty());
  const std::string keptAfterFirst = Kept(sim);
  sim.writes.clear();

  const vel2run::ModuleRun second = PrepareRun("reopened");
  ASSERT_EQ(second.error, "");
  out = RunAsAdministrator(second, instrument,
                           "login:administrator; open:vel2_cfgpro_saved; click:1054; idle; module:Setup; idle; idle;"
                           "save:vel2_cfgpro_resaved; idle; click:11403; answer:Yes; idle; shot:vel2_cfgpro_reopened",
                           "vel2_cfgpro_reopened");
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report.count("message_1"), 0u) << out.why;
  // Byte for byte, command by command.
  for (const auto& [code, payloads] : firstWrites) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    if (code == 0x2242) continue;  // the clock, set from the PC's
    // The radio's settings are kept as they are read, too.
    if (code >= 0x2707 && code <= 0x2719 && (code % 2 == 0 || code == 0x2717)) continue;
    EXPECT_EQ(sim.writes[code], payloads);
  }
  for (const auto& [code, payloads] : sim.writes)
    EXPECT_TRUE(payloads.empty() || firstWrites.count(code)) << std::hex << code << " was written only from the reopened project";
  EXPECT_EQ(Kept(sim), keptAfterFirst);

  const fs::path resaved = out.result.report["saved_vel2_cfgpro_resaved"];
  ASSERT_FALSE(resaved.empty()) << out.why;
  // Byte for byte where no time of the save is kept: the configuration
  // streams carry it (the configuration and its sensors' limits stamped
  // when packed).
  auto timeless = [](const std::string& text, std::initializer_list<const char*> left) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      bool keep = true;
      for (const char* l : left) keep = keep && line.find(l) == std::string::npos;
      if (keep) out += line + "\n";
    }
    return out;
  };
  EXPECT_EQ(timeless(ProjectStreams(resaved), {"CONFIG/S"}), timeless(ProjectStreams(savedCopy), {"CONFIG/S"}));
  const std::string again = DecodedConfig(resaved, second.work), before = DecodedConfig(savedCopy, first.work);
  EXPECT_EQ(timeless(again, {"gmt_config_time", "gmt_last_update_time"}),
            timeless(before, {"gmt_config_time", "gmt_last_update_time"}));
  // The radio type the instrument's radio configuration reported.
  EXPECT_NE(before.find("  radio_type: 2"), std::string::npos);
  if (!HasFailure()) {
    vel2run::RemoveModuleRun(first);
    vel2run::RemoveModuleRun(second);
  }
}

using vel2run::MessagesInOrder;

// The instrument as `velsim --config-instrument` serves it (four sensors,
// the fourth its LEL sensor): read fresh, uploaded with nothing changed,
// it is told nothing new and nobody is asked or warned. The logged-sensor
// map is written as the pages hold it, a mark for each sensor there is.
TEST(CfgproInVel2, AFreshReadUploadsUnchangedWithoutAWord) {
  const vel2run::ModuleRun run = PrepareRun("unchanged");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument(4);
  auto& sim = instrument.sim;
  const auto withoutLogMap = [](std::string kept) { return kept.substr(kept.find("\n203d") + 1); };
  const std::string keptBefore = withoutLogMap(Kept(sim));
  std::vector<std::string> sensorsBefore;
  for (const auto& s : sim.sensors)
    sensorsBefore.push_back(std::to_string(s.idHigh) + "/" + std::to_string(s.idLow) + " " + s.serial);
  auto out = RunAsAdministrator(run, instrument,
                                "login:administrator; module:Setup; idle; idle; click:11403; answer:Yes; idle;"
                                "shot:vel2_cfgpro_unchanged",
                                "vel2_cfgpro_unchanged");
  ASSERT_EQ(out.Problems(), "") << out.why;
  // The upload's question, and the host's save question as it closes.
  for (const std::string& text : MessagesInOrder(out.result.report))
    EXPECT_TRUE(text.find("upload all configuration") != std::string::npos ||
                text.find("Do you want to save?") != std::string::npos)
        << text;
  EXPECT_FALSE(sim.writes[0x223C].empty()) << "the upload wrote";
  EXPECT_TRUE(sim.writes[0x2230].empty()) << "no sensor kind was changed";
  EXPECT_TRUE(sim.writes[0x4246].empty()) << "no sensor serial was written";
  EXPECT_EQ(withoutLogMap(Kept(sim)), keptBefore);
  std::vector<std::string> sensorsAfter;
  for (const auto& s : sim.sensors)
    sensorsAfter.push_back(std::to_string(s.idHigh) + "/" + std::to_string(s.idLow) + " " + s.serial);
  EXPECT_EQ(sensorsAfter, sensorsBefore);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// A socket's serial changed on the Sensors page: the upload asks to restart
// the instrument; on Yes it writes the serial, the instrument restarts and
// answers the rest of the upload, which ends without a complaint. The
// serial is typed into the cell's editable part: its "S0" stays in front.
TEST(CfgproInVel2, ASensorSerialUploadRestartsTheInstrument) {
  const vel2run::ModuleRun run = PrepareRun("restart");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument(4);
  auto& sim = instrument.sim;
  auto out = RunAsAdministrator(run, instrument,
                                "login:administrator; module:Setup; idle; idle; page:Sensors; idle;"
                                "cell:20001:0:2:TNB20000F6; idle; click:11403; answer:Yes; answer:Yes; idle;"
                                "shot:vel2_cfgpro_restart",
                                "vel2_cfgpro_restart");
  ASSERT_EQ(out.Problems(), "") << out.why;
  const std::vector<std::string> messages = MessagesInOrder(out.result.report);
  ASSERT_GE(messages.size(), 2u) << out.why;
  EXPECT_NE(messages[0].find("upload all configuration"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("restart instrument"), std::string::npos) << messages[1];
  for (size_t k = 2; k < messages.size(); ++k)
    EXPECT_NE(messages[k].find("Do you want to save?"), std::string::npos) << messages[k];
  EXPECT_EQ(sim.sensors[0].serial, "TNB20000F6");
  EXPECT_EQ(instrument.node->mode, 1) << "restarted into the running mode";
  EXPECT_GT(sim.restarts, 0);
  EXPECT_FALSE(sim.writes[0x4251].empty()) << "the serial's date written";
  EXPECT_FALSE(sim.writes[0x2644].empty()) << "the sensor pages after the restart were written";
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The words of a text, blanks of every kind between them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// File, Print of the summary, printed to a PDF file from the print dialog:
// the PDF (read by pdftotext) holds the summary the window shows, word by
// word in its order, and the summary holds the heading of every page the
// shown pages print.
TEST(CfgproInVel2, TheSummaryPrintsToPdf) {
  const vel2run::ModuleRun run = PrepareRun("print");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  ASSERT_TRUE(instrument.pty.ok());
  auto out = vel2run::RunModule(run, {.steps = "module:Setup; idle; idle; read:13503; read:10042;"
                                               "menu:32788; print:vel2_cfgpro_summary; idle; shot:vel2_cfgpro_print",
                                      .shotName = "vel2_cfgpro_print",
                                      .serialPort = instrument.pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  ASSERT_EQ(out.Problems(), "") << out.why;
  const std::string summary = out.result.report["read_13503"];
  const fs::path pdf = out.result.report["printed_vel2_cfgpro_summary"];
  ASSERT_FALSE(pdf.empty()) << out.why;
  ASSERT_TRUE(fs::exists(pdf)) << out.why;
  const auto text = velmora::testsupport::run({"/usr/bin/pdftotext", pdf.string(), "-"});
  ASSERT_EQ(text.exitCode, 0) << text.out;

  // Every word of the summary, in order; the page footers between them.
  const auto printed = Words(text.out), shown = Words(summary);
  ASSERT_GT(shown.size(), 100u) << summary;
  size_t at = 0;
  for (const std::string& w : shown) {
    // Letters the installed fonts lack print blank.
    if (std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
    const size_t was = at;
    while (at < printed.size() && printed[at] != w) ++at;
    ASSERT_LT(at, printed.size()) << "\"" << w << "\" after word " << was << " is not printed:\n" << text.out;
    ++at;
  }

  // The pages with a print entry, by their tree text: each has its heading
  // with its lines under it (a tab after the heading's line), but for the
  // pages whose items have nothing to say on this instrument, which have
  // no heading over nothing: no service port, no Wi-Fi messages, no remote
  // messages.
  const std::set<std::string> silent = {"Service port", "Messages", "Remote messages"};
  const auto pages = velmora::testsupport::python(
      "import sys,xml.etree.ElementTree as ET\n"
      "t=open(sys.argv[1],encoding='utf-8-sig').read()\n"
      "for s in ET.fromstring(t).iter('sub'):\n"
      "  if s.find('print') is not None and '%' not in s.get('name'): print(s.get('name'))\n",
      {std::string(CFGPRO_PAGES)});
  ASSERT_EQ(pages.exitCode, 0) << pages.out;
  const std::string tree = " / " + out.result.report["read_10042"] + " / ";
  std::istringstream names(pages.out);
  int checked = 0;
  for (std::string name; std::getline(names, name);) {
    if (tree.find(" / " + name + " / ") == std::string::npos) continue;  // not shown for this instrument
    ++checked;
    if (silent.count(name))
      EXPECT_EQ(summary.find("  " + name + " "), std::string::npos) << name << " is headed:\n" << summary;
    else
      EXPECT_NE(summary.find("  " + name + " \t"), std::string::npos) << name << " has no heading and lines:\n" << summary;
  }
  EXPECT_GT(checked, 30);
  // The datalog's start and full-memory choice and the logged sensors (the
  // instrument's 16-bit map: sockets 0, 1, 5 and 8, of which it has the
  // first two), as the instrument holds them.
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"Datalog", "Start:", "Periodic", "Memory", "full:", "Stop", "Log", "interval"},
        std::vector<std::string>{"Sensors", "logged", "Sensor", "0(ppm),", "Sensor", "1(ppm);", "Multiple"}})
    EXPECT_NE(std::search(shown.begin(), shown.end(), lines.begin(), lines.end()), shown.end())
        << lines.front() << " " << lines[1] << " is not listed whole:\n" << summary;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The host detects the instrument's radio and Wi-Fi module: the link combo
// lists the Wi-Fi module, which is not chosen yet (the stored link names
// the radio), and the Wi-Fi branch is there. The module chosen and a
// channel ticked in the Wi-Fi page's check combo, one upload stores both.
TEST(CfgproInVel2, TheLinkModuleAndAWifiChannelReachTheInstrument) {
  const vel2run::ModuleRun run = PrepareRun("link");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  auto& sim = instrument.sim;
  sim.items[0x2092] = {1};  // the radio's position: no link module
  const auto itemsBefore = sim.items;
  const std::string steps =
      "login:administrator; module:Setup; idle; idle; read:10042;"
      "page:Link and server; idle; text:60202:WiFi; idle; read:60202;"
      "page:Wi-Fi; idle; tick:65010:3; idle;"
      "click:11403; answer:Yes; idle; shot:vel2_cfgpro_link";
  auto out = RunAsAdministrator(run, instrument, steps, "vel2_cfgpro_link");
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& report = out.result.report;
  const std::string tree = " / " + report["read_10042"] + " / ";
  EXPECT_NE(tree.find(" / Wi-Fi / "), std::string::npos) << tree;
  EXPECT_NE(tree.find(" / Link and server / "), std::string::npos) << tree;
  EXPECT_EQ(report["read_60202"], "WiFi") << out.why;
  EXPECT_EQ(report.count("message_2"), 0u) << out.why;

  // The link: the Wi-Fi module's position; the Wi-Fi settings: channel 3
  // added to the mask (high byte first at 19), the rest as read.
  auto expected = itemsBefore;
  expected[0x2092] = {2};
  ASSERT_EQ(expected[0x7461].size(), 153u);
  ASSERT_EQ(expected[0x7461][20], 0xBB) << "channels 1, 2, 4, 5, 6, 8 and 9";
  expected[0x7461][20] = 0xBF;
  ExpectUploadKept(sim, expected);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The instrument as `velsim --config-instrument` serves it, clicked through
// page by page as a user does, once in English and once in Simplified
// Chinese: on no page is a text cut (the tree's page names, the glance
// tables' headings, the labels) nor a button laid over a table (the remote
// messages' Clear); the second sensor's page is captioned by its sensor.
// The first sensor's low-low limit (given here, with the limits in revision
// 4) shows and takes what is typed; the second sensor's low-low field,
// which its mask does not allow, shows "N/A" and takes no typing. The two
// pages' Set write the same bytes in both languages. In English the custom
// LEL gas, edited and Set, reaches the instrument.
TEST(CfgproInVel2, EveryPageShowsItsTextsWholeAndASensorPageSetsTheSameInBothLanguages) {
  struct Language {
    const char* name;
    const char* config;
    const char* caption;
    const char* more;  // steps of this language alone
  };
  const Language languages[] = {
      {"english", "", "Setup", "page:LEL gas; idle; text:1902:Propane; text:1904:1.25; click:11401; idle;"},
      {"schinese", vel2run::kSimplifiedChinese, "设置", ""},
  };
  std::map<std::string, std::vector<velsim::Bytes>> limitWrites;
  for (const Language& l : languages) {
    SCOPED_TRACE(l.name);
    const std::string name = std::string("walk_") + l.name;
    const vel2run::ModuleRun run = PrepareRun(name.c_str());
    ASSERT_EQ(run.error, "");
    auto node = std::make_shared<velsim::Node>();
    velsim::cfgpro::ConfigInstrument sim(node);
    sim.Populate(4);
    velsim::PtyTransport pty(node);
    ASSERT_TRUE(pty.ok());
    ASSERT_EQ(sim.sensors.at(1).limitMask & 0x100, 0u) << "the second sensor has no low-low limit";
    // The first has one, 0.03 in its units, as an instrument that speaks
    // the limits in revision 4 (with the low-low limit) gives it.
    sim.sensors.at(0).limitMask |= 0x100;
    sim.sensors.at(0).limits[8] = 30;
    node->revisions[0x4043] = 4;
    node->revisions[0x4243] = 4;
    const auto limitsBefore = sim.sensors.at(1).limits;
    const std::string password = "Adm1n-e2e";
    ASSERT_EQ(vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, password), "");
    const std::string shot = "vel2_cfgpro_" + name;
    auto out = vel2run::RunModule(
        run, {.steps = std::string("login:administrator; module:") + l.caption + "; idle; idle; pages:walk;" + l.more +
                       "page:Sensor 0(*; idle; read:30021; text:30021:0.05; click:11401; idle;"
                       "page:Sensor 1(*; idle; read:30101; read:30121; click:11401; idle; shot:" + shot,
              .shotName = shot,
              .serialPort = pty.slavePath(),
              .qtPluginPath = VEL2_QT_PLUGIN_DIR,
              .password = password,
              .configIni = l.config});
    ASSERT_EQ(out.Problems(), "") << out.why;
    auto& report = out.result.report;
    EXPECT_GT(std::stoi("0" + report["pages_walk"]), 60) << out.why;
    EXPECT_GT(std::stoi("0" + report["fit_walk"]), 500) << out.why;
    EXPECT_EQ(report["cut_walk"], "") << out.why;
    // The page's caption names its own sensor, as the first page's does.
    EXPECT_EQ(report["read_30101"], "Sensor 1(ppm)") << out.why;
    EXPECT_EQ(report["read_30121"], "N/A") << out.why;
    EXPECT_EQ(report["enabled_30121"], "0") << out.why;
    EXPECT_EQ(report.count("message_1"), 0u) << "Set asked or refused nothing: " << out.why;
    // The first sensor's low-low limit shown, typed over and written.
    EXPECT_EQ(report["read_30021"], "0.03") << out.why;
    EXPECT_EQ(sim.sensors.at(0).limits[8], 50u);
    ASSERT_EQ(sim.writes[0x4243].size(), 2u) << "each page's Set wrote its limits";
    EXPECT_EQ(sim.writes[0x4243][0].at(0), sim.sensors[0].socket);
    EXPECT_EQ(sim.writes[0x4243][1].at(0), sim.sensors[1].socket);
    EXPECT_EQ(sim.sensors.at(1).limits, limitsBefore);
    limitWrites[l.name] = sim.writes[0x4243];
    if (std::string(l.name) == "english") {
      // Indices and response factor as read, the factor in hundredths, the
      // name as typed, unterminated.
      velsim::Bytes lel{1, 2, 0, 3, 0, 125};
      for (char c : std::string("Propane")) lel.push_back(static_cast<uint8_t>(c));
      EXPECT_EQ(sim.items[0x2062], lel);
    }
    if (!HasFailure()) vel2run::RemoveModuleRun(run);
  }
  EXPECT_EQ(limitWrites["schinese"], limitWrites["english"]);
}

// Whether pdftotext's text holds the line, character for character: the
// printed file names the characters that were drawn.
bool PrintedHolds(const std::string& printed, const std::string& line) {
  return printed.find(line) != std::string::npos;
}

// Language index 1: the module's button and window, after the first
// download, in Simplified Chinese, every text wide enough for its widget: the
// summary, the page tree, an instrument page, a sensor page and a grid page,
// whose texts come from the language file's page section; the printed
// summary (read by pdftotext) carries the Chinese texts.
TEST(CfgproInVel2, InSimplifiedChineseTheWindowAndItsSummaryShowTheChineseTexts) {
  const vel2run::ModuleRun run = PrepareRun("schinese");
  ASSERT_EQ(run.error, "");
  SimulatedInstrument instrument;
  ASSERT_TRUE(instrument.pty.ok());
  auto out = vel2run::RunModule(run, {.steps = "module:设置; idle; idle; fit:cfgpro; read:13503; read:10042;"
                                               "page:方向; idle; fit:cfgpro_display; shot:vel2_schinese_cfgpro_display;"
                                               "page:Sensor 1(*; idle; fit:cfgpro_sensor; shot:vel2_schinese_cfgpro_sensor;"
                                               "page:气瓶 1; idle; fit:cfgpro_grid; shot:vel2_schinese_cfgpro_grid;"
                                               "menu:32788; print:vel2_schinese_cfgpro_summary; idle;"
                                               "shot:vel2_schinese_cfgpro",
                                      .shotName = "vel2_schinese_cfgpro",
                                      .serialPort = instrument.pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = vel2run::kSimplifiedChinese});
  ASSERT_EQ(out.Problems(), "") << out.why;
  const auto files = vel2run::LanguageFiles(VEL2_PROGRAM, "cfgpro");
  // The simulated instrument names its sensors "Sensor 0" to "Sensor 2":
  // names it reports stay as they are wherever a page shows them.
  std::vector<std::pair<std::string, std::string>> pages;
  for (auto& pair : vel2run::PageTextPairs(CFGPRO_PAGES, files[0], 5))
    if (pair.first.rfind("Sensor ", 0) != 0 || pair.first.size() > 8) pages.push_back(pair);
  ASSERT_FALSE(pages.empty());
  for (const char* window : {"cfgpro", "cfgpro_display", "cfgpro_sensor", "cfgpro_grid"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, window, files, pages), "") << out.why;
  EXPECT_EQ(vel2run::TextsNotShown(out.result, {{"cfgpro_display", "方向"},
                                                {"cfgpro_display", "正常"},
                                                {"cfgpro_display", "翻转"},
                                                {"cfgpro_sensor", "标定间隔(天)"},
                                                {"cfgpro_sensor", "低报警"},
                                                {"cfgpro_grid", "批号"},
                                                {"cfgpro_grid", "气体名称"}}),
            "");
  // The tree: page names in Chinese, the sensors' pages named by the sensors.
  const std::string tree = " / " + out.result.report["read_10042"] + " / ";
  for (const char* name : {" / 仪器 / ", " / 方向 / ", " / 报警 / ", " / 传感器 / ", " / 气瓶 1 / "})
    EXPECT_NE(tree.find(name), std::string::npos) << name << " in " << tree;
  for (const char* name : {" / Instrument / ", " / Orientation / ", " / Alarms / ", " / Bottle 1 / "})
    EXPECT_EQ(tree.find(name), std::string::npos) << name << " in " << tree;
  const fs::path pdf = out.result.report["printed_vel2_schinese_cfgpro_summary"];
  ASSERT_TRUE(!pdf.empty() && fs::exists(pdf)) << out.why;
  const std::string printed = vel2run::PdfText(pdf);
  // The module's own words ("No" and "On" of the language file) and the
  // pages' captions print in Chinese.
  for (const char* line : {"已开启: 否", "脱网报警: 开", "上次标定: ", "批号: L", "气体名称: CO", "区域: EUROPE"})
    EXPECT_TRUE(PrintedHolds(printed, line)) << line << " in\n" << printed;
  for (const char* line : {"Switched on: No", "Off-network alarm", "Last calibration", "Lot: "})
    EXPECT_EQ(printed.find(line), std::string::npos) << line << " in\n" << printed;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
