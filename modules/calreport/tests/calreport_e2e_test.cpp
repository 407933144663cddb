// The real VEL2 driven offscreen: Auto Detect finds the simulated instrument
// with calibration records on a pty, the "Reports" button opens this module,
// "Download All Data" reads the records, the first row's certificate is
// shown and kept as a screenshot. The same on the simulated docking station,
// whose button runs the remote test on its cradles.
#include <gtest/gtest.h>

#include <cstdlib>

#include "calreport_fixture.h"
#include "datalog_sim/datalog_sim.h"
#include "played_station.h"
#include "test_support.h"
#include "ui_driver/module_run.h"
#include "velsim/transport.h"

namespace {

// The module's run in VEL2 on the simulator's pty: the module's button by
// its caption, then `steps`, the certificate kept as <shot>.png.
vel2run::ModuleRunOutcome RunReports(const vel2run::ModuleRun& run, const velsim::PtyTransport& pty,
                                     const std::string& steps, const std::string& shot,
                                     const std::string& caption = "Reports", const std::string& config = "") {
  return vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; " + steps + "; shot:" + shot,
                                  .shotName = shot,
                                  .serialPort = pty.slavePath(),
                                  .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                  .fleetSavingOff = true,
                                  .configIni = config});
}

vel2run::ModuleRun Prepare(const std::string& prefix) {
  return vel2run::PrepareModuleRun(CALREPORT_E2E_WORK_DIR, prefix, VEL2_PROGRAM, CALREPORT_GENERAL_TPF,
                                   CALREPORT_PLUGIN);
}

// Three calibration records of the fixture station, one a day from 1 March
// 2024, as the instrument's events.
void InstallRecords(datalogsim::DatalogSim& records, velsim::Node& node) {
  stationsim::FixtureStation fixture;
  for (int r = 0; r < 3; ++r) {
    auto body = fixture.RecordRun(r);
    records.events.push_back(datalogsim::BlockOf(
        stationsim::RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body), body));
  }
  records.installEventsOn(node);
}

// Download All Data from the instrument holding the three records, the
// first row's certificate, then `steps`; every record was read.
vel2run::ModuleRunOutcome DownloadAll(const std::string& shot, const std::string& steps,
                                      const std::string& caption = "Reports", const std::string& config = "") {
  const vel2run::ModuleRun run = Prepare(shot);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim records;
  InstallRecords(records, *node);
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());

  auto out = RunReports(run, pty, "click:13405; idle; row:13500:0; idle; click:13410; idle" + steps, shot, caption,
                        config);
  EXPECT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report["step_2"], "click:13405") << out.why;
  EXPECT_GE(records.chunksServed(), 3);
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

// In English too every text a user meets has its room: the window with its
// record list, the progress of an event list read and the event list.
TEST(CalreportInVel2, DownloadAllFromTheInstrumentAndShowTheCertificate) {
  auto out = DownloadAll("vel2_calreport", "; fit:calreport; watch:vel2_calreport_process:1000; click:13403; "
                                           "answer:Yes; fit:eventlist:1006; click:2; idle");
  for (const char* window : {"calreport", "vel2_calreport_process", "eventlist"}) {
    EXPECT_EQ(out.result.report[std::string("cut_") + window], "") << window << out.why;
    EXPECT_NE(out.result.report[std::string("fit_") + window], "0") << window << out.why;
  }
}

// The played station with its instrument in cradle 1, on a pty.
struct StationOnPty {
  std::shared_ptr<velsim::Node> instrument = std::make_shared<velsim::Node>();
  stationsim::PlayedStation played{std::chrono::seconds(1)};
  std::shared_ptr<velsim::Node> station = [this] {
    auto s = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
    s->setCradle(1, instrument);
    played.Install(*s, *instrument);
    return s;
  }();
  velsim::PtyTransport pty{station};
};

// The station that `velsim --pty --station 1` plays: the user opens the
// module on the detected station, runs the remote test on the offered
// cradles, and the result's certificate shows.
TEST(CalreportInVel2, RemoteTestOnTheStationAndShowTheCertificate) {
  const vel2run::ModuleRun run = Prepare("calreport-station");
  ASSERT_EQ(run.error, "");
  StationOnPty station;
  ASSERT_TRUE(station.pty.ok());

  // The remote test dialog offers the occupied cradle a bump test: OK.
  auto out = RunReports(run, station.pty,
                        "read:13403; read:13406; read:13407; click:13405; click:1; idle; row:13500:0; idle; "
                        "read:13500; read:13406; read:13407; read:13403; click:13410; idle",
                        "vel2_calreport_station");
  ASSERT_EQ(out.Problems(), "") << out.why;
  // The station was asked to test its one occupied cradle (cradles 2 and 3
  // are empty), and was told the run was over once its result list had
  // been read.
  const auto starts = station.played.remote.starts();
  ASSERT_EQ(starts.size(), 1u) << out.why;
  EXPECT_EQ(starts[0], (stationsim::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(station.played.remote.ended());
  auto& r = out.result;
  // The run's result (a record of 2024/03/06) is in the list.
  EXPECT_NE(r.report["read_13500"].find("2024/03/06"), std::string::npos) << r.report["read_13500"];
  // Talking to the station controller itself: listing and downloading
  // records are not offered, before and after a record is current.
  for (const char* id : {"13403", "13406", "13407"}) EXPECT_EQ(r.report[std::string("enabled_") + id], "0") << id;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Language index 1: the module's button, its window with the certificate
// in Simplified Chinese, every text wide enough for its widget; the printed
// certificate (read by pdftotext) carries the Chinese labels.
TEST(CalreportInVel2, InSimplifiedChineseTheWindowAndThePrintedCertificateShowTheChineseTexts) {
  auto out = DownloadAll("vel2_schinese_calreport",
                         "; fit:calreport; click:13414; fit:export_opt:2; shot:vel2_schinese_calreport_export; click:2; idle;"
                         "menu:32788; print:vel2_schinese_calreport_print; idle",
                         "报告",
                         vel2run::kSimplifiedChinese);
  auto& r = out.result;
  for (const char* window : {"calreport", "export_opt"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, vel2run::LanguageFiles(VEL2_PROGRAM, "calreport")), "")
        << out.why;
  const std::string pdf = r.report["printed_vel2_schinese_calreport_print"];
  const std::string printed = vel2run::PdfText(pdf);
  // Each results table starts on the page of its first row: its title, the
  // column titles and a row under them on one page.
  const std::string info = velmora::testsupport::run({"/usr/bin/pdfinfo", pdf}).out;
  const size_t pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  const int pages = std::atoi(info.c_str() + pagesAt + 6);
  EXPECT_GE(pages, 2) << info;
  int tables = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = velmora::testsupport::run({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page),
                                                        "-l", std::to_string(page), pdf, "-"}).out;
    for (const char* title : {"新鲜空气标定结果", "量程标定结果"}) {
      const size_t at = text.find(title);
      if (at == std::string::npos) continue;
      ++tables;
      const size_t columns = text.find("已启用的传感器", at);
      ASSERT_NE(columns, std::string::npos) << title << " on page " << page << ":\n" << text;
      const size_t rowStart = text.find('\n', columns);
      const size_t rowEnd = rowStart == std::string::npos ? rowStart : text.find('\n', rowStart + 1);
      const std::string row = rowStart == std::string::npos ? "" : text.substr(rowStart + 1, rowEnd - rowStart - 1);
      EXPECT_NE(row.find_first_not_of(" \f"), std::string::npos) << title << " on page " << page << ":\n" << text;
    }
  }
  EXPECT_EQ(tables, 2) << printed;
  EXPECT_NE(printed.find("产品名称"), std::string::npos) << printed;
  EXPECT_NE(printed.find("序列号"), std::string::npos) << printed;
  // Characters a font draws with the glyph of a radical read back as drawn.
  EXPECT_NE(printed.find("新鲜空气标定结果"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Product Name"), std::string::npos) << printed;
}

// Language index 1: the progress of an event list read, the event list
// dialog and its context menu, in Simplified Chinese with every text wide
// enough for its widget, pictures of each in the artifacts folder.
TEST(CalreportInVel2, InSimplifiedChineseTheEventListAndItsProgressShowTheChineseTexts) {
  auto out = DownloadAll("vel2_schinese_calreport_list",
                         "; watch:vel2_schinese_calreport_process:1000; click:13403; answer:Yes;"
                         "fit:eventlist:1006; shot:vel2_schinese_calreport_eventlist; context:1002;"
                         "fit:eventlist_menu; shot:vel2_schinese_calreport_eventlist_menu; choose:41002; click:2; idle",
                         "报告", vel2run::kSimplifiedChinese);
  auto& r = out.result;
  for (const char* window : {"vel2_schinese_calreport_process", "eventlist", "eventlist_menu"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, vel2run::LanguageFiles(VEL2_PROGRAM, "calreport")), "")
        << out.why;
  EXPECT_EQ(vel2run::TextsNotShown(r, {{"eventlist", "事件 ID"}, {"eventlist_menu", "全部选中(A)"}}), "");
  for (const char* shot : {"vel2_schinese_calreport_process", "vel2_schinese_calreport_eventlist",
                           "vel2_schinese_calreport_eventlist_menu"})
    EXPECT_FALSE(r.report["shot_" + std::string(shot)].empty()) << shot << "\n" << out.why;
}

// Language index 1 on the station: the remote test dialog has no language
// texts and reads in English, every text wide enough for its widget; the
// station in the communication mode the open left it in is offered its
// cradles without the half-minute settle, and is asked to test cradle 1.
TEST(CalreportInVel2, InSimplifiedChineseTheRemoteTestDialogKeepsItsEnglishTexts) {
  const vel2run::ModuleRun run = Prepare("calreport-station-zh");
  ASSERT_EQ(run.error, "");
  StationOnPty station;
  ASSERT_TRUE(station.pty.ok());
  auto out = RunReports(run, station.pty, "click:13405; fit:remote:1024; click:1; idle", "vel2_schinese_calreport_station",
                        "报告", vel2run::kSimplifiedChinese);
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& r = out.result.report;
  EXPECT_EQ(r["cut_remote"], "") << out.why;
  EXPECT_NE(r["fit_remote"], "0") << out.why;
  for (const char* text : {"Remote Calibration/Bump Test", "Cradle 1", "Cradle 10"})
    EXPECT_NE((" | " + r["texts_remote"] + " | ").find(std::string(" | ") + text + " | "), std::string::npos)
        << text << " in " << r["texts_remote"];
  const auto starts = station.played.remote.starts();
  ASSERT_EQ(starts.size(), 1u) << out.why;
  EXPECT_EQ(starts[0], (stationsim::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(station.played.remote.ended());
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
