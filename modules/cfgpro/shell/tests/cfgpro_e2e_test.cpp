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

TEST(CfgproInVel2, DownloadsEditsUploadsAndSaves) {
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = {CFGPRO_MODULE};
  // What the module reads beside the program (the page package comes with
  // the program folder).
  contents.besideProgram = {"cfgpro_LANG.ini", "Additional/05030000.tpf"};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(CFGPRO_E2E_WORK_DIR, "run", contents);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.sensors[2].calInterval = 91;  // not a first value: it must come from the instrument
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
      "page:Instrument; idle; text:10002:8; click:11401; idle;"
      "page:Sensor 1(*; idle; text:30103:45; click:11403; answer:Yes; idle;"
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

}  // namespace
