// The real VEL2 offscreen with the simulator's datalog fixture on a pty:
// the datalog module opened by its button, Download All, the event's row,
// Graph, and a screenshot of the window kept among the build's artifacts.
#include <gtest/gtest.h>

#include <fstream>

#include "datalog_sim/datalog_sim.h"
#include "spreadsheet/calc_cells.h"
#include "ui_driver/module_run.h"
#include "velsim/node.h"
#include "velsim/transport.h"
#ifdef VEL2_FLEET_PROTO_DIR
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"
#endif

namespace {

// The module opened by its caption on the simulator's datalog fixture,
// Download All and the event's row, then `steps`, the window kept as
// <shot>.png; the instrument was asked for its events and their blocks.
vel2run::ModuleRunOutcome RunLogbook(const std::string& caption, const std::string& steps, const std::string& shot,
                                     const std::string& config, std::vector<std::string> written = {}) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(VEL2_E2E_WORK_DIR, shot, VEL2_PROGRAM, LOGBOOK_E2E_GENERAL_TPF, LOGBOOK_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::WindowFixture();
  log.installOn(*node);
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());

  auto out = vel2run::RunModule(
      run, {.steps = "module:" + caption + "; idle; click:13405; idle; row:13500:0; idle; " + steps + "shot:" + shot,
            .shotName = shot,
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR,
            .configIni = config,
            .writtenArtifacts = std::move(written)});
  EXPECT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report["module_14000"], caption) << out.why;
  EXPECT_GE(log.count(0x2080), 1u);
  EXPECT_GE(log.count(0x2088), 1u);
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

// On the way: the event renamed to a text a spreadsheet would split and
// run, exported, and the export opened in LibreOffice Calc.
TEST(LogbookInVel2, DownloadAllThenTheGraphOfTheFixtureEvent) {
  auto out = RunLogbook("Datalog",
                        "click:13409; idle; fit:sheet; context:13500; choose:13416; text:1010:a,=1+1; click:1; idle; click:13512; "
                        "file:vel2_logbook_export.csv; idle; click:13410; idle; ",
                        "vel2_logbook_graph", "", {"vel2_logbook_export.csv"});
  auto& r = out.result;
  EXPECT_EQ(r.report["steps_done"], "20") << out.why;
  const std::filesystem::path exported = out.shot.parent_path() / "vel2_logbook_export.csv";
  std::ifstream in(exported, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100u) << out.why;
  // The form the settings chose: its grid heads joined by ", " or by TAB.
  const std::string commaHeads("I\0n\0d\0e\0x\0,\0 \0", 14);
  const bool comma = bytes.find(commaHeads) != std::string::npos;
  const auto calc = velmora::testsupport::OpenInCalc({{comma ? "comma" : "tab", exported.string()}});
  ASSERT_EQ(calc.exitCode, 0) << calc.output;
  std::vector<std::string> formulas;
  const auto values = calc.Values(exported.string(), formulas);
  EXPECT_EQ(formulas, std::vector<std::string>{});
  EXPECT_TRUE(values.count("a,=1+1")) << "the event's new name is one cell of text";
  // The record sheet's column heads (sensor and unit, the measurement)
  // fit their columns.
  EXPECT_NE(r.report["fit_sheet"], "") << out.why;
  EXPECT_EQ(r.report["cut_sheet"], "") << r.report["texts_sheet"];
  // No message box on the way; the only question is the one at closing.
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << out.why;
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
}

// The summary of the downloaded fixture event names the instrument as VEL2
// detected it and oxygen in %VOL, as the station's records have it.
TEST(LogbookInVel2, TheSummaryNamesTheDetectedInstrumentAndOxygenInVol) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(VEL2_E2E_WORK_DIR, "logbook-summary", VEL2_PROGRAM, LOGBOOK_E2E_GENERAL_TPF,
                                LOGBOOK_MODULE);
  ASSERT_EQ(run.error, "");
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::WindowFixture();
  log.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  auto out = vel2run::RunModule(
      run, {.steps = "module:Datalog; idle; click:13405; idle; row:13500:0; idle; click:13408; idle; read:13503; "
                     "shot:vel2_logbook_summary",
            .shotName = "vel2_logbook_summary",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  const std::string summary = r.report["read_13503"];
  EXPECT_NE(summary.find("123-456789"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("P3SIM"), std::string::npos) << summary;
  EXPECT_NE(summary.find("O2(%VOL)"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("%LEL"), std::string::npos) << summary;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

#ifdef VEL2_FLEET_PROTO_DIR
// The message as an independent reader sees it: base64 -d, then protoc's
// text form of `messageClass`; "" when either fails.
std::string DecodeSent(const std::string& messageClass, const std::string& base64) {
  velmora::testsupport::TempDir dir;
  std::ofstream(dir / "m.b64", std::ios::binary) << base64;
  auto r = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "base64 -d < '" + (dir / "m.b64").string() + "' | protoc --decode=" + messageClass + " -I '" +
           VEL2_FLEET_PROTO_DIR "' commondatabase.proto 2>/dev/null"});
  return r.exitCode == 0 ? r.out : std::string();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A user sets the fleet service's address in its dialog before choosing the
// instrument, then downloads the datalog: the modules load with the address
// and the download's event goes up to the service.
TEST(LogbookInVel2, TheFleetAddressSetInItsDialogTakesTheDownloadedEventUp) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(VEL2_E2E_WORK_DIR, "logbook-fleet-run",
                                VEL2_PROGRAM, LOGBOOK_E2E_GENERAL_TPF, LOGBOOK_MODULE);
  ASSERT_EQ(run.error, "");
  velmora::testing::FleetService service;
  // The dialog's login check: a CommonResponse with error_code 0 (08 00).
  velmora::testing::FleetService::Answer accepted;
  accepted.output = std::string("CAA=");
  service.queueSendMessage(accepted);

  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(1, 10);
  log.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  // 32793 the fleet service dialog: 1070 saving on, 1026 the address, 1 OK.
  auto out = vel2run::RunModule(
      run, {.steps = "menu:32793; click:1070; text:1026:" + service.url() +
                     "; click:1; idle; detect; module:Datalog; idle; click:13405; idle; "
                     "shot:vel2_logbook_fleet",
            .shotName = "vel2_logbook_fleet",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  EXPECT_EQ(r.report["step_5"], "detect") << out.why;
  EXPECT_GE(log.count(0x2088), 1u) << "the event's blocks were read";

  std::vector<std::string> datalogs;
  bool loginChecked = false;
  for (const auto& q : service.requests()) {
    if (q.operation != "SendMessage") continue;
    const std::string cls = q.fields.at("MessageClass");
    loginChecked = loginChecked || cls.find("CheckUserLogin") != std::string::npos;
    if (cls == "message.commondatabase.UpdateInstrumentDatalog")
      datalogs.push_back(DecodeSent(cls, q.fields.at("MessageInput")));
  }
  EXPECT_TRUE(loginChecked);
  ASSERT_EQ(datalogs.size(), 1u) << out.why;
  const std::string& sent = datalogs.front();
  ASSERT_NE(sent, "") << "protoc could not read the message";
  EXPECT_NE(sent.find("instrument_common_info {"), std::string::npos) << sent;
  EXPECT_EQ(Count(sent, "serial_number: \"\""), 0u) << sent;
  // The event's ten records, each with its time.
  EXPECT_EQ(Count(sent, "gmt_record_time"), 10u) << sent;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}
#endif

// Language index 1: the module's button, its window with the summary and
// the graph in Simplified Chinese, every text wide enough for its widget;
// the printed event (read by pdftotext) carries the Chinese summary.
TEST(LogbookInVel2, InSimplifiedChineseTheWindowAndThePrintShowTheChineseTexts) {
  auto out = RunLogbook("数据记录",
                        "click:13408; idle; fit:summary; click:13409; idle; fit:sheet; click:13410; idle; fit:graph;"
                        "click:13414; fit:export_opt:1039; shot:vel2_schinese_logbook_export; click:2; idle;"
                        "menu:32788; print:vel2_schinese_logbook_print; idle; ",
                        "vel2_schinese_logbook", vel2run::kSimplifiedChinese);
  auto& r = out.result;
  EXPECT_EQ(r.report["message_0"], "内容已更改。是否保存？") << out.why;
  for (const char* window : {"summary", "sheet", "graph", "export_opt"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, vel2run::LanguageFiles(VEL2_PROGRAM, "logbook")), "")
        << out.why;
  const std::string printed = vel2run::PdfText(r.report["printed_vel2_schinese_logbook_print"]);
  EXPECT_NE(printed.find("摘要"), std::string::npos) << printed;
  EXPECT_NE(printed.find("设备序列号:"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Unit SN:"), std::string::npos) << printed;
}

// Language index 1: the graph's context menu and its properties dialog, the
// progress of an event list read, the event list dialog and its own context
// menu, each in Simplified Chinese with every text wide enough for its
// widget, pictures of each in the artifacts folder.
TEST(LogbookInVel2, InSimplifiedChineseTheGraphMenuPropertiesAndEventListShowTheChineseTexts) {
  auto out = RunLogbook("数据记录",
                        "click:13410; idle; context:13511; fit:graph_menu; shot:vel2_schinese_logbook_graph_menu;"
                        "choose:4107; fit:graph_props:4001; shot:vel2_schinese_logbook_graph_props; click:2; idle;"
                        "watch:vel2_schinese_logbook_process:1000; click:13403; answer:Yes;"
                        "fit:eventlist:1006; shot:vel2_schinese_logbook_eventlist; context:1002; fit:eventlist_menu;"
                        "shot:vel2_schinese_logbook_eventlist_menu; choose:41002; click:2; idle; ",
                        "vel2_schinese_logbook_more", vel2run::kSimplifiedChinese);
  auto& r = out.result;
  for (const char* window : {"graph_menu", "graph_props", "vel2_schinese_logbook_process", "eventlist",
                             "eventlist_menu"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, vel2run::LanguageFiles(VEL2_PROGRAM, "logbook")), "")
        << out.why;
  // A few by hand: the menu's items, the dialog's group and label that the
  // dialog's section names by their own ids, the list's columns.
  EXPECT_EQ(vel2run::TextsNotShown(r, {{"graph_menu", "属性"},
                                      {"graph_menu", "数据点标记"},
                                      {"graph_props", "传感器选择"},
                                      {"graph_props", "传感器名称"},
                                      {"graph_props", "常规"},
                                      {"eventlist", "事件 ID"},
                                      {"eventlist_menu", "全部选中(A)"}}),
            "");
  for (const char* shot : {"vel2_schinese_logbook_graph_menu", "vel2_schinese_logbook_graph_props",
                           "vel2_schinese_logbook_process", "vel2_schinese_logbook_eventlist",
                           "vel2_schinese_logbook_eventlist_menu"})
    EXPECT_FALSE(r.report["shot_" + std::string(shot)].empty()) << shot << "\n" << out.why;
}

}  // namespace
