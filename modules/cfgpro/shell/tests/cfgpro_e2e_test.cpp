// The real VEL2 with the configuration module: a program folder holding the
// shipped packages, cfgpro.so, its page descriptions and language file;
// Auto Detect finds the simulated configurable instrument on a pty mapped
// as COM7, the "Setup" button opens the module, whose first show downloads
// everything; as administrator the pages' edits reach the instrument, and
// the saved project holds them, as olefile and protoc read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
      "page:Display; idle; text:1202:8; click:11401; idle;"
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
      {"spin edit", "Display", "text:1202:8", 0x2057, {8}},
      {"combo", "Lamp", "text:5202:11.7 eV", 0x606E, {2}},
      {"radio group", "Units", "click:1503", 0x2049, {1}},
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

}  // namespace
