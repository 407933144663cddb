// The datalog plug-in bound through the host's own loader in the module
// harness, with the simulator on a pty where the instrument is asked.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPrinter>
#include <QTreeWidget>

#include <fstream>
#include <iterator>
#include <regex>

#include <unistd.h>

#include <atomic>
#include <memory>

#include "chart_vel2.h"
#include "dialogs.h"
#include "fixture_events.h"
#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "modkit/stream_pair.h"
#include "modkit_ui/bmp_button.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_layout.h"
#include "test_support.h"
#include "module_state.h"
#include "record_grid.h"
#include "vel_dll_main.h"
#include "nodrel/nodrel.h"
#include "velsim/node.h"
#include "datalog_sim/datalog_sim.h"
#include "datalog_sim/station_datalog.h"
#include "station_files.h"

namespace {

using logbook_ui::CVelDllMain;
using logbook_ui::ModuleState;

class LogbookModule : public modhost::ModuleTest {
protected:
  void Load() {
    ASSERT_TRUE(harness.Load(LOGBOOK_MODULE)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    void* lib = dlopen(LOGBOOK_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto fn = reinterpret_cast<void* (*)()>(dlsym(lib, "LogbookModuleState"));
    dlclose(lib);
    ASSERT_NE(fn, nullptr);
    state = static_cast<ModuleState*>(fn());
    logbook_ui::UseModuleInstance(state);
    window = state->window;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(harness.Show());
  }
  // A project file holding events with records, loaded as the host does.
  void LoadEvents(size_t count) {
    logbook::CModuleData model;
    for (size_t i = 0; i < count; ++i) {
      logbook::EventAll e = logbook_test::SheetEvent(5 + i, 1);
      // Start and end times tell them apart; a record a minute.
      const uint8_t start[6] = {24, 1, static_cast<uint8_t>(1 + i), 8, 0, 0};
      const uint8_t end[6] = {24, 1, static_cast<uint8_t>(1 + i), 9, 0, 0};
      std::copy(start, start + 6, e.header.bytes.begin() + 24);
      std::copy(end, end + 6, e.header.bytes.begin() + 30);
      e.header.setU16(36, 60);
      e.sensors[0].record[0] = 2;
      e.records.clear();
      for (size_t r = 0; r < e.GetRecordCount(); ++r) e.records.push_back(100 + 37 * i + 5 * (r % 3));
      e.FormatStartTime();
      model.events.push_back(e);
    }
    model.hasData = 1;
    ASSERT_EQ(harness.SaveData(), 0);
    modkit::StreamPairSave save;
    save.modelImage = [&](std::vector<uint8_t>& image) { return model.SaveModelStream(image); };
    save.timeImage = [&](std::vector<uint8_t>& image) { return model.SaveTimeStream(image); };
    ASSERT_EQ(modkit::SaveStreamPair(harness.projectPath(), &harness.record(), modkit::kDatalogStreams, true, save), 0);
    ASSERT_EQ(harness.LoadData(), 0);
    // The window refills when the message LoadData posted arrives.
    ASSERT_TRUE(harness.WaitFor([&] { return List()->topLevelItemCount() == static_cast<int>(count); }));
    ASSERT_TRUE(harness.WaitIdle());
  }
  QTreeWidget* List() const { return window->EventList(); }
  QString Row(int r, int c) const { return List()->topLevelItem(r)->text(c); }

  ModuleState* state = nullptr;
  CVelDllMain* window = nullptr;
};

TEST_F(LogbookModule, ExportsAnswerAsTheContractSays) {
  Load();
  EXPECT_EQ(harness.caption(), "Datalog");
  EXPECT_TRUE(harness.hasProjectData());
  EXPECT_TRUE(harness.moduleWindow()->isVisible());
  EXPECT_EQ(harness.moduleWindow()->parentWidget(), harness.container());
  // Nothing kept yet: saving writes nothing and succeeds.
  EXPECT_EQ(harness.SaveData(), 0);
  // Print query before any row had the focus.
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 1), 0u);
  DxbHeader h = harness.record().link;
  h.serialPort = 9;
  EXPECT_EQ(harness.SetModuleParameter(h), 1);
  EXPECT_EQ(state->record.link.serialPort, 9);
  // Sixteen buttons with their ids, the summary view first.
  for (int id : {13401, 13402, 13421, 13404, 13403, 13405, 13406, 13407, 13408, 13409, 13410, 13419, 13512, 13414,
                 13417, 13418})
    EXPECT_NE(window->Button(id), nullptr) << id;
  EXPECT_TRUE(window->Button(13408)->Frame());
  EXPECT_EQ(window->ActiveView(), CVelDllMain::kViewSummary);
}

TEST_F(LogbookModule, ProjectEventsFillTheListAndReverseKeepsEachCaptionsNumber) {
  Load();
  LoadEvents(3);
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  EXPECT_EQ(Row(0, 0), "001");
  EXPECT_EQ(Row(2, 0), "003");
  EXPECT_EQ(window->CurrentRow(), -1);
  window->OnCommand(CVelDllMain::kReverse);
  EXPECT_EQ(Row(0, 0), "003");
  window->SelectRow(0);
  EXPECT_EQ(window->GetCurrentEventIndex(), 2);
  EXPECT_TRUE(window->Caption().startsWith("Current Event 003 ")) << window->Caption().toStdString();
  // The host may now print.
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 1), 1u);
  window->OnCommand(CVelDllMain::kOrder);
  EXPECT_EQ(Row(0, 0), "001");
  EXPECT_EQ(window->GetCurrentEventIndex(), 2);  // the focus follows its event
  // Saved and loaded again: the same events.
  ASSERT_EQ(harness.SaveData(), 0);
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(List()->topLevelItemCount(), 3);
}

TEST_F(LogbookModule, RenameKeepsFourteenCharactersAndTellsTheHost) {
  Load();
  LoadEvents(2);
  window->SelectRow(1);
  harness.ClearMessages();
  std::u16string name = u"ABCDEFGHIJKLMNOPQRST";
  harness.SendToModule(modkit::WM_MODULE_RENAME_EVENT, 0, reinterpret_cast<quintptr>(&name));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(state->model.events[1].NameText(), u"ABCDEFGHIJKLMN");
  EXPECT_EQ(Row(1, 1), "ABCDEFGHIJKLMN");
  EXPECT_EQ(harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED), 1u);
}

TEST_F(LogbookModule, FilterTwiceOnTheGraphOpensTheDialogThenRemovesTheFilter) {
  Load();
  LoadEvents(1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  ASSERT_TRUE(window->CanFilter());
  ASSERT_TRUE(window->Button(CVelDllMain::kFilter)->isEnabled());
  // The dialog is answered with OK as soon as it shows.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<logbook_ui::CTimeFilter*>(w)) d->accept();
  });
  window->OnCommand(CVelDllMain::kFilter);
  EXPECT_TRUE(window->Graph()->FilterActive());
  EXPECT_TRUE(window->Button(CVelDllMain::kFilter)->Frame());
  EXPECT_EQ(state->model.events[0].sheet.gridFilter.fourth, 0);
  window->OnCommand(CVelDllMain::kFilter);  // no dialog this time
  EXPECT_FALSE(window->Graph()->FilterActive());
  EXPECT_EQ(state->model.events[0].sheet.gridFilter.fourth, 1);
  EXPECT_GT(window->Graph()->graphCount(), 0);
}

TEST_F(LogbookModule, EraseDatalogSuccessFailureAndAnotherInstrument) {
  auto node = std::make_shared<velsim::Node>();
  std::atomic<int> erased{0};
  std::atomic<bool> refuse{false};
  node->registerCommand(0x2288, [&](velsim::Node&, const velsim::Request& r) {
    if (refuse) return velsim::Reply::refuse(NODREL_REFUSED);
    if (r.payload.size() == 1 && r.payload[0] == 0xFF) ++erased;
    return velsim::Reply::ok();
  });
  harness.host().accessMask = 0xFF;
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  Load();
  ASSERT_TRUE(window->Button(CVelDllMain::kErase)->isEnabled());
  // Success: no message.
  harness.AnswerBox(QMessageBox::Yes, "Do you want to delete all datalog?");
  ASSERT_TRUE(harness.Click(CVelDllMain::kErase));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(erased.load(), 1);
  EXPECT_TRUE(window->isEnabled());
  // Refused: the exchange's own failure, as an error.
  refuse = true;
  harness.AnswerBox(QMessageBox::Yes, "Do you want to delete all datalog?");
  harness.AnswerBox(QMessageBox::Ok, "Cannot communicate with the instrument.");
  ASSERT_TRUE(harness.Click(CVelDllMain::kErase));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(harness.boxes().size(), 3u);
  EXPECT_EQ(harness.boxes()[2].icon, QMessageBox::Critical);
  // "No" erases nothing.
  refuse = false;
  harness.AnswerBox(QMessageBox::No, "Do you want to delete all datalog?");
  ASSERT_TRUE(harness.Click(CVelDllMain::kErase));
  EXPECT_EQ(erased.load(), 1);
  // Another instrument's serial number stops before the command.
  std::snprintf(state->record.serial, sizeof state->record.serial, "%s", "999-000000");
  harness.AnswerBox(QMessageBox::Yes, "Do you want to delete all datalog?");
  harness.AnswerBox(QMessageBox::Ok, "SN is incorrect.");
  ASSERT_TRUE(harness.Click(CVelDllMain::kErase));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(erased.load(), 1);
}

TEST_F(LogbookModule, CreationFollowsRightsStationDriveAndDebugSwitch) {
  struct Case {
    uint8_t mask;
    uint8_t stationMode;
    uint8_t transport;
    uint8_t debug;
    bool erase;
    bool deleteItem;
    bool dump;
    bool parse;
  } cases[] = {
      {0x01, 0, DXB_TRANSPORT_SERIAL, 0, false, false, false, false},
      {0x0D, 0, DXB_TRANSPORT_SERIAL, 0, true, false, false, false},
      {0xFF, 0, DXB_TRANSPORT_SERIAL, 1, true, false, true, true},
      {0xFF, 1, DXB_TRANSPORT_STATION, 0, false, true, false, false},
      {0xFF, 1, DXB_TRANSPORT_DRIVE, 1, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mask) << " station " << int(c.stationMode) << " transport "
                                    << int(c.transport) << " debug " << int(c.debug));
    harness.host().accessMask = c.mask;
    harness.host().debugEnabled = c.debug;
    harness.instrument().link.stationMode = c.stationMode;
    harness.instrument().link.transport = c.transport;
    Load();
    EXPECT_EQ(window->Button(CVelDllMain::kErase)->isEnabled(), c.erase);
    EXPECT_EQ(window->MenuAction(CVelDllMain::kDeleteSelected) != nullptr, c.deleteItem);
    EXPECT_EQ(window->MenuAction(CVelDllMain::kDumpAll) != nullptr, c.dump);
    EXPECT_EQ(window->MenuAction(CVelDllMain::kParseRaw) != nullptr, c.parse);
    EXPECT_EQ(window->PopupMenu()->defaultAction(), window->MenuAction(CVelDllMain::kRename));
    harness.Unload();
  }
}

TEST_F(LogbookModule, AFumigationInstrumentHasNoTwaStelButtonAndTheRestMovesLeft) {
  Load();
  const int plainX = window->Button(CVelDllMain::kExportSelected)->x();
  EXPECT_TRUE(window->Button(CVelDllMain::kTwaStel)->isVisible());
  harness.Unload();
  // Model code 20 with option bit 6: a fumigation instrument.
  harness.instrument().id[3] = 20;
  harness.instrument().optionBit6 = 1;
  Load();
  EXPECT_FALSE(window->Button(CVelDllMain::kTwaStel)->isVisible());
  EXPECT_EQ(window->Button(CVelDllMain::kExportSelected)->x(), plainX - 40);
  const int graphRight = window->Button(CVelDllMain::kGraph)->x() + 40;
  EXPECT_EQ(window->SeparatorXs()[4], graphRight + 15);
  EXPECT_EQ(window->Button(CVelDllMain::kExportSelected)->x(), graphRight + 25);
}

TEST_F(LogbookModule, DownloadAllFillsRowsAndIconsThroughTheProgressDialog) {
  Load();
  state->hooks.downloadJob = [this](const modkit_ui::ProcessJob& job) {
    EXPECT_EQ(job.Params().mode, 1);
    // Stands in for the download: two events, the second without records.
    logbook::CModuleData fresh;
    fresh.events.push_back(logbook_test::SheetEvent(10, 2));
    fresh.events.push_back(logbook_test::SheetEvent(0, 2));
    fresh.events[1].header.bytes[24] = 30;
    fresh.events[1].downloaded = 0;
    fresh.hasData = 1;
    // As the download does: the worker fills the model, the window reads it after the run.
    state->model = std::move(fresh);
    return 0;
  };
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  EXPECT_FALSE(List()->topLevelItem(0)->icon(0).isNull());
  // A failing job's code is shown under its caption.
  state->hooks.downloadJob = [](const modkit_ui::ProcessJob&) { return 521; };
  harness.AnswerBox(QMessageBox::Ok, "No datalog record.");
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_FALSE(harness.boxes().empty());
  EXPECT_EQ(harness.boxes().back().icon, QMessageBox::Information);
}

TEST_F(LogbookModule, UnloadingMidDownloadStopsTheWorkerFirst) {
  Load();
  std::atomic<bool> started{false}, sawCancel{false}, ended{false};
  state->hooks.downloadJob = [&](const modkit_ui::ProcessJob& job) {
    started = true;
    for (int i = 0; i < 2000 && !job.StopRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sawCancel = job.StopRequested();
    ended = true;
    return 518;
  };
  // The module goes while its download dialog runs.
  QTimer::singleShot(0, [&] {
    QTimer* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (!started) return;
      poll->stop();
      poll->deleteLater();
      harness.Unload();
    });
    poll->start(10);
  });
  modkit_ui::SendHostMessage(window, logbook_ui::kWmCommand, CVelDllMain::kDownloadAll);
  EXPECT_TRUE(sawCancel.load());
  EXPECT_TRUE(ended.load());
  ASSERT_TRUE(harness.WaitIdle());
}

TEST_F(LogbookModule, DownloadAllFromTheSimulatorShowsItsEventsInEveryView) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(3, 12);
  log.installOn(*node);
  InputModuleExtra entry{};
  entry.datalogRev = 'F';
  harness.SetSupportedEntry(entry);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  Load();
  EXPECT_TRUE(window->HasEventList());
  harness.ClearMessages();
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(state->model.events[static_cast<size_t>(r)].downloaded, 1) << r;
  EXPECT_GE(harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED), 1u);
  window->SelectRow(1);
  EXPECT_EQ(window->GetCurrentEventIndex(), 1);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  EXPECT_EQ(window->RecordGrid()->model()->rowCount(), 12 + 3);  // records, then peak, valley, average
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  EXPECT_EQ(window->Graph()->graphCount(), 1);
  EXPECT_EQ(window->Graph()->graph(0)->dataCount(), 12);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSummary));
  EXPECT_FALSE(window->SummaryView()->toPlainText().isEmpty());
  // Saved into the project and read back: the same events.
  ASSERT_EQ(harness.SaveData(), 0);
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(List()->topLevelItemCount(), 3);
}

int PdfPages(const std::string& pdf) {
  std::smatch m;
  std::string info = velmora::testsupport::run({"/usr/bin/pdfinfo", pdf}).out;
  if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

TEST_F(LogbookModule, PrintReportPutsEachEventsSectionsOnTheirOwnPages) {
  Load();
  LoadEvents(3);
  // Rows 0 and 2 selected while the graph shows the event of row 1.
  window->SelectRow(1);
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  window->SelectRow(0);
  window->SelectRow(2, true);
  ASSERT_EQ(window->SelectedEventIndexes(), (std::vector<uint16_t>{0, 2}));
  ASSERT_EQ(window->BuildPrintReport(), 2);
  const modkit::ReportDocument& doc = window->PrintReport()->Report();
  // Each graph section holds its own event's picture: two different ones.
  std::vector<std::string> pictures;
  for (const auto& block : doc.Blocks())
    if (const auto* p = std::get_if<modkit::ReportParagraph>(&block))
      for (const auto& run : p->runs)
        if (run.picture) pictures.push_back(run.picture->png);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_NE(pictures[0], pictures[1]);
  // Page 1 title and summary; sheet, graph, TWA/STEL each on a page; the
  // second event's title follows on that page; its four sections again.
  modkit_ui::ReportPaginator paginator(doc);
  QPrinter printer(QPrinter::HighResolution);
  const std::string pdf = (harness.dataFolder() / "datalog.pdf").string();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  ASSERT_TRUE(paginator.Paginate(&printer));
  size_t breaks = 0;
  for (const auto& block : doc.Blocks()) breaks += std::holds_alternative<modkit::ReportPageBreak>(block);
  EXPECT_EQ(breaks, 7u);
  std::string starts;
  QString plain = paginator.TextDocument()->toPlainText();
  for (int p : paginator.PageStarts()) starts += std::to_string(p) + ": " + plain.mid(p, 40).toStdString() + "\n";
  EXPECT_EQ(paginator.PageCount(), 8) << starts;
  ASSERT_TRUE(paginator.Print(&printer));
  EXPECT_EQ(PdfPages(pdf), 8);
}

TEST_F(LogbookModule, ExportWritesTheSelectedEventsWholeOrNotAtAll) {
  Load();
  LoadEvents(3);
  window->SelectRow(0);
  window->SelectRow(2, true);
  const auto folder = harness.dataFolder() / "export";
  std::filesystem::create_directories(folder);
  const auto file = folder / "VEL_EXPORT_20240131.csv";
  ASSERT_EQ(window->ExportSelectedEvents(file), 0);
  // An independent reader: two blocks, each with its byte-order mark, the
  // name of its own event, and rows joined by ", ".
  auto r = velmora::testsupport::python(
      "import sys\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "print(b.count(b'\\xff\\xfe'), b[:2] == b'\\xff\\xfe')\n"
      "t = b.decode('utf-16-le').replace('\\ufeff', '')\n"
      "blocks = t.split('=' * 60)\n"
      "print(len(blocks) - 1)\n"
      "print(all('\\r\\n' in x for x in blocks[1:]))\n",
      {file.string()});
  EXPECT_EQ(r.out, "2 True\n2\nTrue\n") << r.exitCode;
  // A folder that cannot be written: failure, the old file kept.
  const std::string before = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(window->ExportSelectedEvents(file), 0xFFFD);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  // A path that is a folder is refused; the host's wait ends with the box.
  EXPECT_EQ(window->ExportSelectedEvents(folder), 0xFFFD);
  harness.AnswerBox(QMessageBox::Ok, "Failed to save the file.");
  harness.ClearMessages();
  harness.SendToModule(modkit::WM_MODULE_EXPORT);
  EXPECT_EQ(harness.Count(modcontract::WM_HOST_END_WAITING), 1u);
  // Nothing selected: nothing written.
  window->EventList()->clearSelection();
  EXPECT_EQ(window->ExportSelectedEvents(folder / "none.txt"), 0xFFFD);
  EXPECT_FALSE(std::filesystem::exists(folder / "none.txt"));
}

TEST_F(LogbookModule, DeletingStationEventsDropsOnlyTheRemovedRows) {
  const std::string serial = "P3SIM00001";
  auto node = std::make_shared<velsim::Node>();
  node->serial = velsim::Bytes(serial.begin(), serial.end());
  auto blocks = datalogsim::PlainEvents(3);
  std::vector<datalogsim::StationEventSpec> specs = {
      {blocks[0], 3, "EV0000"}, {blocks[1], 3, "EV0001"}, {blocks[2], 3, "EV0002"}};
  stationsim::StationFiles files;
  for (auto& [name, bytes] : datalogsim::StationDatalogFiles(serial, specs)) files.put(name, bytes);
  files.installOn(*node);
  // The station refuses to remove the first event's data file.
  node->registerCommand(0x5006, [&files](velsim::Node&, const velsim::Request& r) {
    std::string name(r.payload.begin() + 3, r.payload.end());
    if (name.find("EV0000.dat") != std::string::npos) return velsim::Reply::refuse(0);
    files.handle(0x5006, r.payload);
    return velsim::Reply::ok();
  });
  std::snprintf(harness.instrument().serial, sizeof harness.instrument().serial, "%s", serial.c_str());
  harness.instrument().link.stationMode = 1;
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  Load();
  ASSERT_NE(window->MenuAction(CVelDllMain::kDeleteSelected), nullptr);
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  const std::u16string third = state->model.events[2].NameText();
  window->SelectRow(0);
  window->SelectRow(1, true);
  ASSERT_TRUE(window->MenuAction(CVelDllMain::kDeleteSelected)->isEnabled());
  harness.AnswerBox(QMessageBox::Yes, "Are you sure to delete these events stored in Ombrel 2 Controller?");
  harness.AnswerBox(QMessageBox::Ok, "Cannot communicate with the instrument.");
  window->OnCommand(CVelDllMain::kDeleteSelected);
  ASSERT_TRUE(harness.WaitIdle());
  // The second event went; the first stayed because the station kept it.
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  window->SelectRow(1);
  ASSERT_NE(window->CurrentEvent(), nullptr);
  EXPECT_EQ(window->CurrentEvent()->NameText(), third);
  EXPECT_FALSE(files.get(serial + "\\DATALOG\\EV0001.hdr"));
}

}  // namespace
