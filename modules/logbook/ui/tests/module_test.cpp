// The datalog plug-in bound through the host's own loader in the module
// harness, with the simulator on a pty where the instrument is asked.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QProgressBar>
#include <QPointer>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTreeWidget>
#include <QColorDialog>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <regex>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "chart_vel2.h"
#include "dialogs.h"
#include "fixture_events.h"
#include "logbook/lang_texts.h"
#include "logbook/parse_event.h"
#include "logbook/value_decode.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "sheet_fixtures.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "modhost/on_modal_shown.h"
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
    LoadModel(model);
  }
  // The model stored in the project file and loaded as the host does.
  void LoadModel(logbook::CModuleData model) {
    const size_t count = model.events.size();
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
  // One event of that layout, loaded from the project and shown as a graph.
  void ShowGraphOf(const datalogsim::FEventSpec& spec) {
    const auto block = datalogsim::BuildFEvent(spec);
    logbook::CModuleData model;
    model.events.resize(1);
    ASSERT_EQ(logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &model.events[0], nullptr), 0);
    model.events[0].downloaded = 1;
    Load();
    LoadModel(model);
    window->SelectRow(0);
    ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  }
  // The simulator's datalog on a pty, as an instrument whose datalog goes
  // event by event, and the module loaded on it.
  void LoadOnSimulator(datalogsim::DatalogSim& log, const std::shared_ptr<velsim::Node>& node) {
    log.installOn(*node);
    InputModuleExtra entry{};
    entry.datalogRev = 'F';
    harness.SetSupportedEntry(entry);
    ASSERT_TRUE(harness.UseSimulator(node, 7));
    Load();
  }
  // Calls `answer` once with the first visible file dialog that `matches`.
  static void OnFileDialog(std::function<void(QFileDialog*)> answer, QString objectName = {}) {
    QTimer::singleShot(0, [answer, objectName] {
      QTimer* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [answer, objectName, poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* d = qobject_cast<QFileDialog*>(w);
          if (!d || !d->isVisible() || (!objectName.isEmpty() && d->objectName() != objectName)) continue;
          poll->stop();
          poll->deleteLater();
          answer(d);
          return;
        }
      });
      poll->start(10);
    });
  }
  // Once `ready` holds (tested every 10 ms from the event loop, so also
  // while a modal dialog runs): the module is unloaded, then `after` runs.
  void UnloadWhen(std::function<bool()> ready, std::function<void()> after = {}) {
    QTimer::singleShot(0, [this, ready, after] {
      QTimer* poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [this, ready, after, poll] {
        if (!ready()) return;
        poll->stop();
        poll->deleteLater();
        harness.Unload();
        if (after) after();
      });
      poll->start(10);
    });
  }
  // The print report of the selected events as laid out on pages, in
  // plain text. The report is built here by this program's copy of the
  // window code, whose text dictionary the plug-in's load did not fill.
  QString PrintedText(const std::string& pdfName, int events) {
    logbook::LoadLangTexts(state->langFile, state->language, &state->record);
    EXPECT_EQ(window->BuildPrintReport(), events);
    modkit_ui::ReportPaginator paginator(window->PrintReport()->Report());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((harness.dataFolder() / pdfName).string()));
    EXPECT_TRUE(paginator.Paginate(&printer));
    return paginator.TextDocument()->toPlainText();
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
  std::atomic<bool> refuse{false}, silent{false};
  node->registerCommand(0x2288, [&](velsim::Node&, const velsim::Request& r) {
    if (refuse) return velsim::Reply::refuse(NODREL_REFUSED);
    if (silent) return velsim::Reply::silent();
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
  // A failed erase is an unknown error under the information caption,
  // numbered by how the exchange ended: the refusal's reply code 0x7100,
  // or 0 when nothing came back.
  struct Failure {
    bool refused;
    const char* text;
  } failures[] = {{true, "Unknown Error(28928)."}, {false, "Unknown Error(0)."}};
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.text);
    refuse = f.refused;
    silent = !f.refused;
    const size_t before = harness.boxes().size();
    harness.AnswerBox(QMessageBox::Yes, "Do you want to delete all datalog?");
    harness.AnswerBox(QMessageBox::Ok, f.text);
    ASSERT_TRUE(harness.Click(CVelDllMain::kErase));
    ASSERT_TRUE(harness.WaitIdle());
    ASSERT_EQ(harness.boxes().size(), before + 2);
    EXPECT_EQ(harness.boxes().back().icon, QMessageBox::Information);
    EXPECT_EQ(harness.boxes().back().text, QString(f.text));
    EXPECT_EQ(harness.boxes().back().title, "INFORMATION");
  }
  EXPECT_EQ(erased.load(), 1);
  // "No" erases nothing.
  refuse = false;
  silent = false;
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
  UnloadWhen([&] { return started.load(); });
  modkit_ui::SendHostMessage(window, logbook_ui::kWmCommand, CVelDllMain::kDownloadAll);
  EXPECT_TRUE(sawCancel.load());
  EXPECT_TRUE(ended.load());
  ASSERT_TRUE(harness.WaitIdle());
}

// The instrument goes silent in the middle of an event's data while the
// module is unloaded: the real download is stopped and waited for before
// the module lets go of its uploader, tables and window (run under
// AddressSanitizer, a worker left running would read them freed).
TEST_F(LogbookModule, UnloadWhileTheInstrumentIsSilentWaitsForTheDownload) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(2, 400);
  log.chunkSize = 64;
  log.faults.silentChunk = 3;
  std::atomic<bool> silentAsked{false}, unloaded{false}, askedAfterUnload{false};
  log.onRequest = [&](uint16_t code, size_t count) {
    if (unloaded) askedAfterUnload = true;
    if (code == 0x2089 && count == 3) silentAsked = true;
  };
  LoadOnSimulator(log, node);
  QPointer<modkit_ui::CProcessDlg> dialog;
  bool workerEndedFirst = false;
  UnloadWhen(
      [&] {
        dialog = state->process;
        return silentAsked.load();
      },
      [&] {
        workerEndedFirst = dialog && !dialog->WorkerRunning();
        unloaded = true;
      });
  modkit_ui::SendHostMessage(window, logbook_ui::kWmCommand, CVelDllMain::kDownloadAll);
  ASSERT_TRUE(harness.WaitFor([&] { return unloaded.load(); }));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(workerEndedFirst);
  // The instrument heard nothing more once the module had gone.
  node->settle();
  EXPECT_FALSE(askedAfterUnload.load());
  EXPECT_GE(log.chunksServed(), 3);
  // A new load starts afresh.
  Load();
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

// A download stuck in an exchange that no stop can cut short (it ends by
// its own time-out, longer than any wait one might pick): unloading waits
// for it, and everything the run reaches is still there when it wakes.
TEST_F(LogbookModule, UnloadWaitsForADownloadThatCannotBeCutShort) {
  Load();
  std::atomic<bool> started{false}, tablesThere{false}, ended{false};
  state->hooks.downloadJob = [&](const modkit_ui::ProcessJob& job) {
    started = true;
    while (!job.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The stuck exchange: 12 s, past the 10 s unloading used to wait.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    tablesThere = state->sensors && state->units && state->uploader && state->window;
    ended = true;
    return 518;
  };
  bool endedFirst = false;
  UnloadWhen([&] { return started.load(); }, [&] { endedFirst = ended; });
  modkit_ui::SendHostMessage(window, logbook_ui::kWmCommand, CVelDllMain::kDownloadAll);
  ASSERT_TRUE(harness.WaitFor([&] { return ended.load(); }, 30000));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(endedFirst);
  EXPECT_TRUE(tablesThere);
}

// Why an event cannot be shown comes from the table builders, in the
// grids and in the print report alike.
TEST_F(LogbookModule, EventsThatCannotBeShownSayWhyAsTheirBuildersDo) {
  Load();
  logbook::CModuleData model;
  model.events.push_back(logbook_test::SheetEvent(5, 1));
  model.events.push_back(logbook_test::SheetEvent(0, 1));
  model.events[1].header.bytes[24] = 30;  // another start time
  LoadModel(model);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kTwaStel));
  EXPECT_EQ(window->TwaStelGrid()->Sheet()->Message(), "No enabled sensor supports TWA/STEL.");
  window->SelectRow(1);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  EXPECT_EQ(window->RecordGrid()->Sheet()->Message(), "0 record.");
  // The downloaded event without records, printed with every section.
  ASSERT_EQ(window->SelectedEventIndexes(), (std::vector<uint16_t>{1}));
  ASSERT_EQ(state->model.events[1].downloaded, 1);
  const QString plain = PrintedText("empty.pdf", 1);
  EXPECT_TRUE(plain.contains("0 record.")) << plain.toStdString();
  EXPECT_TRUE(plain.contains("No enabled sensor supports TWA/STEL.")) << plain.toStdString();
  EXPECT_FALSE(plain.contains("Data has not been downloaded.")) << plain.toStdString();
}

// A name typed without an extension in the export's save dialog takes
// the extension of the type the user chose there.
TEST_F(LogbookModule, ExportTakesTheExtensionOfTheChosenType) {
  Load();
  LoadEvents(1);
  window->SelectRow(0);
  struct Case {
    int filter;
    const char* typed;
    const char* written;
  } cases[] = {{1, "dl_export", "dl_export.csv"}, {0, "dl_plain", "dl_plain.txt"}, {1, "dl_named.txt", "dl_named.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto folder = harness.dataFolder();
    OnFileDialog(
        [&](QFileDialog* d) {
          d->setDirectory(QString::fromStdString(folder.string()));
          // The type picked in the dialog's list, as a user picks it.
          auto* types = d->findChild<QComboBox*>("fileTypeCombo");
          ASSERT_NE(types, nullptr);
          types->setCurrentIndex(c.filter);
          Q_EMIT types->activated(c.filter);
          Q_EMIT types->textActivated(types->itemText(c.filter));
          auto* name = d->findChild<QLineEdit*>("fileNameEdit");
          ASSERT_NE(name, nullptr);
          name->setText(c.typed);
          QMetaObject::invokeMethod(d, &QDialog::accept, Qt::QueuedConnection);
        },
        "logbook_export_dialog");
    window->OnCommand(CVelDllMain::kExportSelected);
    EXPECT_TRUE(harness.WaitFor([&] { return std::filesystem::exists(folder / c.written); }));
    for (const char* other : {"dl_export.txt", "dl_plain.csv", "dl_named.txt.csv"})
      EXPECT_FALSE(std::filesystem::exists(folder / other)) << other;
  }
}

// The window's simulator describes one instrument: its event carries the
// serial number the instrument answers with, and oxygen reads in %VOL in
// every view, as the station's records have it.
TEST_F(LogbookModule, TheSimulatedInstrumentReadsAsOneInstrument) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::WindowFixture();
  LoadOnSimulator(log, node);
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSummary));
  const QString summary = window->SummaryView()->toPlainText();
  EXPECT_TRUE(summary.contains("123-456789")) << summary.toStdString();
  EXPECT_FALSE(summary.contains("P3SIM")) << summary.toStdString();
  EXPECT_TRUE(summary.contains("O2(%VOL)")) << summary.toStdString();
  EXPECT_FALSE(summary.contains("%LEL")) << summary.toStdString();
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  QStringList captions;
  for (int c = 0; c < window->RecordGrid()->Sheet()->columnCount(); ++c)
    captions << window->RecordGrid()->Sheet()->ColumnGroup(c);
  EXPECT_TRUE(captions.contains("O2(%VOL)")) << captions.join("|").toStdString();
}

// A column whose values are states offers its filter with every state
// checked: the entry's selected texts are the stored range's texts (the
// "---" of invalid values is offered, not selected).
TEST_F(LogbookModule, AStateColumnsFilterStartsWithEveryStateSelected) {
  Load();
  LoadEvents(1);
  auto build = state->hooks.buildSheet;
  state->hooks.buildSheet = [build](logbook::EventAll& e, const logbook::SensorContext& ctx) {
    build(e, ctx);
    // The states the sheet builder keeps for a worker-down column.
    ASSERT_FALSE(e.sheet.valueFilters.empty());
    e.sheet.valueFilters[0].values = {u"Normal", u"Warning", u"Alarm"};
    e.sheet.valueFilters[0].hasInvalid = 1;
  };
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  const auto& filters = window->RecordGrid()->Sheet()->Filters();
  const int leading = window->RecordGrid()->Sheet()->Table().leading;
  ASSERT_TRUE(filters.count(leading));
  const logbook::EventFilter& f = filters.at(leading);
  EXPECT_EQ(f.fourth, 1);
  EXPECT_EQ(f.selected, (std::list<std::u16string>{u"Normal", u"Warning", u"Alarm"}));
  ASSERT_EQ(f.ranges.size(), 1u);
  EXPECT_EQ(f.ranges[0].values, (std::vector<std::u16string>{u"Normal", u"Warning", u"Alarm", u"---"}));
}

// Fit Page and Fit Height give the values the same room as the graph's
// first drawing: the lowest value (0) and the highest stay inside the pane.
TEST_F(LogbookModule, FitPageKeepsTheLowestAndHighestValuesInside) {
  datalogsim::FEventSpec spec;
  spec.records = 120;  // values 0 to 399 and back
  ShowGraphOf(spec);
  auto* chart = window->Graph();
  ASSERT_EQ(chart->graphCount(), 1);
  const QCPRange shown = chart->Panes().front()->axis(QCPAxis::atLeft)->range();
  for (int command : {logbook_ui::CChartToolVEL2::kZoomIn, logbook_ui::CChartToolVEL2::kFitPage,
                      logbook_ui::CChartToolVEL2::kFitHeight}) {
    SCOPED_TRACE(command);
    window->GraphTool()->OnCommand(command);
    const QCPRange y = chart->Panes().front()->axis(QCPAxis::atLeft)->range();
    EXPECT_LT(y.lower, 0.0);
    EXPECT_GT(y.upper, 399.0);
    EXPECT_DOUBLE_EQ(y.lower, shown.lower);
    EXPECT_DOUBLE_EQ(y.upper, shown.upper);
  }
}

// A memory dump whose raw file cannot be written is told once: the file's
// own error with its path, and no unknown error after it.
TEST_F(LogbookModule, ADumpThatCannotBeSavedIsToldOnce) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.memory = datalogsim::MemoryWithEvents(0x400, datalogsim::PlainEvents(1, 12), 0x40, -1);
  harness.host().debugEnabled = 1;
  harness.host().accessMask = 0xFF;
  LoadOnSimulator(log, node);
  // Where the raw files go is a plain file: no folder can be made there.
  std::ofstream(harness.dataFolder() / "Datalog") << "not a folder";
  ASSERT_NE(window->MenuAction(CVelDllMain::kDumpAll), nullptr);
  harness.AnswerBox(QMessageBox::Ok, ".bin");
  window->OnCommand(CVelDllMain::kDumpAll);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(log.count(0x4030), 0x400u / 128);
  ASSERT_EQ(harness.boxes().size(), 1u);
  EXPECT_EQ(harness.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(harness.boxes()[0].text.contains("Datalog/")) << harness.boxes()[0].text.toStdString();
}

// On a slow line the progress bar moves with the event's bytes as they
// arrive, and the run ends at 1000.
TEST_F(LogbookModule, TheProgressBarMovesWithTheBytesOfASlowDownload) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(1, 600);
  log.chunkSize = 64;
  const int chunks = static_cast<int>((log.events[0].size() - 80 + 63) / 64);
  velsim::Faults slow;
  slow.baud = 38400;
  node->setFaults(slow);
  LoadOnSimulator(log, node);
  int barAtAThird = -1, lastBar = -1;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!state->process) return;
    auto* bar = state->process->findChild<QProgressBar*>();
    if (!bar) return;
    lastBar = bar->value();
    if (barAtAThird < 0 && log.chunksServed() >= chunks / 3 + 1) barAtAThird = bar->value();
  });
  poll.start(5);
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  poll.stop();
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  // A third of the data is a third of the event's share of the bar (830
  // from 80), less what is still on its way to the dialog.
  EXPECT_GE(barAtAThird, 80 + 830 / 5) << chunks;
  EXPECT_EQ(lastBar, 1000);
}

// The time filter set on the graph narrows the record sheet and its
// printed table to the same records (bounds included); the printed table's
// closing peak, valley and average rows are those of the records it lists,
// and clearing the filter shows them all.
TEST_F(LogbookModule, TheTimeFilterNarrowsTheGraphTheSheetAndThePrintedSheetAlike) {
  Load();
  LoadEvents(1);  // five records, 08:01 to 08:05 on 1 January 2024
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  ASSERT_EQ(window->RecordGrid()->model()->rowCount(), 5 + 3);
  QStringList index;  // the records' first cells, unfiltered
  for (int r = 0; r < 5; ++r) index << window->RecordGrid()->model()->index(r, 0).data().toString();
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<logbook_ui::CTimeFilter*>(w)) {
        for (auto* edit : d->findChildren<QDateTimeEdit*>()) {
          const bool from = edit->property("velControlId").toInt() == 1022;
          edit->setDateTime(QDateTime(QDate(2024, 1, 1), QTime(8, from ? 2 : 4, 0), Qt::UTC));
        }
        d->accept();
      }
  });
  window->OnCommand(CVelDllMain::kFilter);
  ASSERT_TRUE(window->Graph()->FilterActive());
  EXPECT_EQ(window->Graph()->graph(0)->dataCount(), 3);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  auto* grid = window->RecordGrid();
  ASSERT_EQ(grid->model()->rowCount(), 3 + 3);
  EXPECT_EQ(grid->model()->index(0, 0).data().toString(), index[1]);
  EXPECT_EQ(grid->model()->index(2, 0).data().toString(), index[3]);
  // The printed sheet: the same three records, and under them the peak,
  // valley and average of those three (the whole event's differ).
  QStringList firstCells;
  std::map<QString, QStringList> closing;
  const QString printed = PrintedText("filtered.pdf", 1);
  // The event's heading as the print lays it out: the label and the name
  // with nothing between (the window's caption adds the number).
  const QString name = window->Caption().section(' ', 3, -1);
  ASSERT_FALSE(name.isEmpty()) << window->Caption().toStdString();
  EXPECT_TRUE(printed.contains("Current Event" + name)) << printed.left(300).toStdString();
  for (const QString& line : printed.split('\n')) {
    const QString first = line.section('\t', 0, 0).trimmed();
    if (!first.isEmpty() && line.contains('\t')) firstCells << first;
    if (first == "Peak" || first == "Valley" || first == "Average") {
      for (const QString& cell : line.split('\t').mid(1))
        if (!cell.trimmed().isEmpty()) closing[first] << cell.trimmed();
    }
  }
  // Records 2 to 4 read 105, 110 and 100; the event's five add 100 and
  // 105. The summary describes the whole event (average 104), the sheet's
  // closing rows the three records above them (105).
  EXPECT_EQ(closing["Peak"], (QStringList{"110", "110"}));
  EXPECT_EQ(closing["Valley"], (QStringList{"100", "100"}));
  EXPECT_EQ(closing["Average"], (QStringList{"104", "105"}));
  EXPECT_TRUE(firstCells.contains(index[1]) && firstCells.contains(index[2]) && firstCells.contains(index[3]))
      << firstCells.join("|").toStdString();
  EXPECT_FALSE(firstCells.contains(index[0]) || firstCells.contains(index[4])) << firstCells.join("|").toStdString();
  // Cleared on the graph: every record again.
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  window->OnCommand(CVelDllMain::kFilter);
  ASSERT_FALSE(window->Graph()->FilterActive());
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  EXPECT_EQ(grid->model()->rowCount(), 5 + 3);
}

// 2,000 one-minute CO and H2S ppm records: the sensors whose STEL and TWA
// alarms are enabled on a gas monitor get their TWA/STEL columns; without
// those alarms the builder says no sensor supports it.
TEST_F(LogbookModule, ToxicSensorsWithStelAndTwaAlarmsGetTwaStelColumns) {
  struct Case {
    uint8_t limitMask;
    uint8_t gasMonitor;
    int columns;  // 0: the message alone
  } cases[] = {{0x66, 1, 2 + 4}, {0x06, 1, 0}, {0x66, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.limitMask) << " gas monitor " << int(c.gasMonitor));
    auto node = std::make_shared<velsim::Node>();
    datalogsim::DatalogSim log;
    datalogsim::FEventSpec spec;
    spec.records = 2000;
    spec.sensors = {datalogsim::SensorSpec{1, 0, "CO", 0, 0x08, c.limitMask, 35, 200},
                    datalogsim::SensorSpec{2, 0, "H2S", 0, 0x08, c.limitMask, 10, 15}};
    log.events = {datalogsim::BuildFEvent(spec)};
    log.installOn(*node);
    InputModuleExtra entry{};
    entry.datalogRev = 'F';
    entry.gasMonitor = c.gasMonitor;
    harness.SetSupportedEntry(entry);
    ASSERT_TRUE(harness.UseSimulator(node, 7));
    Load();
    ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
    ASSERT_TRUE(harness.WaitIdle());
    window->SelectRow(0);
    ASSERT_TRUE(harness.Click(CVelDllMain::kTwaStel));
    auto* sheet = window->TwaStelGrid()->Sheet();
    if (c.columns == 0) {
      EXPECT_EQ(sheet->Message(), "No enabled sensor supports TWA/STEL.");
    } else {
      EXPECT_EQ(sheet->columnCount(), c.columns);
      QStringList groups;
      for (int col = 0; col < sheet->columnCount(); ++col) groups << sheet->ColumnGroup(col);
      EXPECT_TRUE(groups.contains("CO(ppm)") && groups.contains("H2S(ppm)")) << groups.join("|").toStdString();
      EXPECT_EQ(window->TwaStelGrid()->model()->rowCount(), 2000);
    }
    harness.Unload();
  }
}

// Parse Raw Datalog asks for the file with the raw-file filter.
TEST_F(LogbookModule, ParseRawDatalogAsksForARawDataFile) {
  harness.host().debugEnabled = 1;
  harness.host().accessMask = 0xFF;
  Load();
  QStringList filters;
  bool asked = false;
  OnFileDialog([&](QFileDialog* d) {
    filters = d->nameFilters();
    asked = true;
    d->reject();
  });
  ASSERT_NE(window->MenuAction(CVelDllMain::kParseRaw), nullptr);
  window->OnCommand(CVelDllMain::kParseRaw);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(asked);
  EXPECT_EQ(filters, QStringList{"Raw Data File(*.bin)"});
  // Nothing chosen: nothing parsed, nothing to say.
  EXPECT_TRUE(harness.boxes().empty());
}

TEST_F(LogbookModule, DownloadAllFromTheSimulatorShowsItsEventsInEveryView) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(3, 12);
  LoadOnSimulator(log, node);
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

// The sensors a user's instrument logs: a toxic gas, oxygen (its alarms
// fall below the low limit) and gamma logged in µrem/h, shown in µSv/h.
std::vector<datalogsim::SensorSpec> TableSensors() {
  return {datalogsim::SensorSpec{1, 1, "CO", 0, 0x08, 0x06, 35, 200},
          datalogsim::SensorSpec{4, 1, "O2", 1, 0x08, 0x06, 195, 235},
          datalogsim::SensorSpec{6, 1, "Gamma", 0x0A, 0x08, 0x06, 350, 390}};
}

std::vector<std::u16string> ColumnTexts(const logbook::EventAll& e) {
  std::vector<std::u16string> out;
  for (const auto& column : e.sheet.recordSheet)
    for (size_t r = 0; r < column.size(); ++r) out.push_back(column[r].text);
  return out;
}

TEST_F(LogbookModule, UnitsAndGammaFormatsComeFromTheTablesOnDownloadReloadAndExport) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  datalogsim::FEventSpec spec;
  spec.records = 12;
  spec.sensors = TableSensors();
  log.events = {datalogsim::BuildFEvent(spec)};
  log.installOn(*node);
  InputModuleExtra entry{};
  entry.datalogRev = 'F';
  harness.SetSupportedEntry(entry);
  harness.host().useSvUnit = 1;
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  Load();
  // The context the window and the exports build with holds the unit table.
  const logbook::SensorContext ctx = state->Context();
  ASSERT_NE(ctx.unitTable, nullptr);
  ASSERT_NE(ctx.sensorTable, nullptr);
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  logbook::EventAll* e = &state->model.events[0];
  EXPECT_EQ(e->sensors[0].FormatNameWithUnit(e->header, ctx), u"CO(ppm)");
  EXPECT_EQ(e->sensors[1].FormatNameWithUnit(e->header, ctx), u"O2(%VOL)");
  EXPECT_EQ(e->sensors[2].FormatNameWithUnit(e->header, ctx), u"Gamma(\u03bcSv/h)");
  // A gamma value downloaded reads as it does once reloaded from the project.
  const std::u16string downloadedFormat = e->sensors[2].valueFormat;
  EXPECT_EQ(downloadedFormat, u"%.2f");
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  QStringList captions;
  for (int c = 0; c < window->RecordGrid()->Sheet()->columnCount(); ++c)
    captions << window->RecordGrid()->Sheet()->ColumnGroup(c);
  EXPECT_TRUE(captions.contains("CO(ppm)")) << captions.join("|").toStdString();
  EXPECT_TRUE(captions.contains(QString::fromUtf8("Gamma(\u03bcSv/h)"))) << captions.join("|").toStdString();
  const auto downloadedCells = ColumnTexts(*e);
  // The Date/Time column is wide enough for its text.
  {
    auto* grid = window->RecordGrid();
    const QString when = grid->model()->index(0, 1).data().toString();
    EXPECT_GT(when.size(), 10);
    EXPECT_GE(grid->columnWidth(1), QFontMetrics(grid->font()).horizontalAdvance(when)) << when.toStdString();
  }
  ASSERT_TRUE(harness.Click(CVelDllMain::kSummary));
  EXPECT_TRUE(window->SummaryView()->toPlainText().contains("CO(ppm)"));
  EXPECT_FALSE(window->SummaryView()->toPlainText().contains("(N/A)"));
  ASSERT_EQ(harness.SaveData(), 0);
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  e = &state->model.events[0];
  EXPECT_EQ(e->sensors[2].valueFormat, downloadedFormat);
  // Shown again once the window has taken the reloaded model.
  EXPECT_TRUE(harness.WaitFor([&] {
    window->SelectRow(0);
    harness.Click(CVelDllMain::kSheet);
    return !ColumnTexts(state->model.events[0]).empty();
  }));
  EXPECT_EQ(ColumnTexts(state->model.events[0]), downloadedCells);
  // The real window's export, read by an independent reader.
  const auto file = harness.dataFolder() / "units.txt";
  ASSERT_EQ(window->ExportSelectedEvents(file), 0);
  auto r = velmora::testsupport::python(
      "import sys\n"
      "t = open(sys.argv[1], 'rb').read().decode('utf-16-le')\n"
      "print('CO(ppm)' in t, 'O2(%VOL)' in t, 'Gamma(\\u03bcSv/h)' in t, '(N/A)' in t)\n",
      {file.string()});
  EXPECT_EQ(r.out, "True True True False\n") << r.exitCode;
}

// The blocks `name { ... }` of protoc's text form at any depth, each with
// its braces matched; `extended_reading {` is not a `reading {`.
std::vector<std::string> TextBlocks(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  const std::regex head("(^|\\n) *" + name + " \\{");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
    size_t at = static_cast<size_t>(it->position() + it->length());
    int depth = 1;
    size_t end = at;
    for (; end < text.size() && depth; ++end) depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// The fields of one level of a block (nested blocks left out); a field
// protoc leaves out (a zero) is absent.
std::map<std::string, std::string> TextFields(const std::string& block) {
  std::map<std::string, std::string> out;
  int depth = 0;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (line.find('{') != std::string::npos) ++depth;
    if (line.find('}') != std::string::npos) --depth;
    std::smatch m;
    if (depth != 0 || !std::regex_match(line, m, std::regex(" *([a-z_A-Z0-9]+): (.*)"))) continue;
    // protoc writes the bytes of a string beyond ASCII as octal escapes.
    std::string value;
    const std::string raw = m[2];
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 3 < raw.size() && std::isdigit(static_cast<unsigned char>(raw[i + 1]))) {
        value += static_cast<char>(std::stoi(raw.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        value += raw[i];
      }
    }
    out[m[1]] = value;
  }
  return out;
}

TEST_F(LogbookModule, FleetUploadSendsTheNamesNumbersAndAlarmsTheModuleShows) {
  velmora::testing::FleetService service;
  const std::string url = service.url();
  harness.host().fleetServiceUrl = url.c_str();
  harness.host().useSvUnit = 1;
  // Instruments of the older layouts, read by the module's own parser, and
  // an 'F' event whose gamma sensor logs its dose too.
  logbook::CModuleData model;
  struct Fixture {
    const char* file;
    uint8_t id, sub, unit;  // the first sensor becomes this one
  };
  for (Fixture f : {Fixture{"c_ring.hex", 1, 1, 0}, Fixture{"e_plain.hex", 4, 1, 1}, Fixture{"k_plain.hex", 6, 1, 0x0A}}) {
    const auto block = logbook::fixtures::LoadHex(std::string(LOGBOOK_PARSE_DATA) + "/" + f.file);
    logbook::EventAll e;
    ASSERT_EQ(logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &e, nullptr), 0) << f.file;
    e.sensors[0].record[12] = f.unit;
    e.sensors[0].record[13] = f.id;
    e.sensors[0].record[14] = f.sub;
    model.events.push_back(std::move(e));
  }
  datalogsim::FEventSpec spec;
  spec.start = {24, 6, 1, 9, 0, 0};
  spec.records = 8;
  spec.sensors = {TableSensors()[1], datalogsim::SensorSpec{6, 1, "Gamma", 0x0A, 0x88, 0x06, 350, 390}};
  const auto fBlock = datalogsim::BuildFEvent(spec);
  logbook::EventAll f;
  ASSERT_EQ(logbook::ParseEvent(fBlock.data(), static_cast<uint32_t>(fBlock.size()), &f, nullptr), 0);
  model.events.push_back(std::move(f));
  Load();
  LoadModel(model);
  const int rows = List()->topLevelItemCount();
  ASSERT_EQ(rows, 4);
  // What the window shows of each event: its record sheet.
  for (int r = 0; r < rows; ++r) {
    window->SelectRow(r);
    ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  }
  window->SelectRow(0);
  for (int r = 1; r < rows; ++r) window->SelectRow(r, true);
  ASSERT_EQ(window->ExportSelectedEvents(harness.dataFolder() / "fleet.txt"), 0);
  ASSERT_TRUE(harness.WaitFor([&] { return state->uploader->Pending() == 0 && !state->uploader->Running(); }));

  std::map<std::string, std::string> bySerial;  // the UpdateInstrumentDatalog of each instrument
  for (const auto& request : service.requests()) {
    if (request.operation != "SendMessage" ||
        request.fields.at("MessageClass") != "message.commondatabase.UpdateInstrumentDatalog")
      continue;
    const std::string text = velmora::testing::DecodeFleetMessage(request.fields.at("MessageClass"),
                                                                  request.fields.at("MessageInput"), LOGBOOK_PROTO_DIR);
    const auto common = TextBlocks(text, "instrument_common_info");
    ASSERT_FALSE(common.empty()) << text;
    bySerial[TextFields(common[0])["serial_number"]] = text;
  }
  ASSERT_EQ(bySerial.size(), 4u);
  const logbook::SensorContext ctx = state->Context();
  for (const auto& e : state->model.events) {
    const std::string serial = "\"" + velmora::utf16ToUtf8(e.FormatUnitSerial()) + "\"";
    SCOPED_TRACE(serial + " '" + std::string(1, static_cast<char>(e.header.bytes[2])) + "'");
    ASSERT_TRUE(bySerial.count(serial));
    const std::string& text = bySerial[serial];
    // Names and units as the tables give them.
    const auto configs = TextBlocks(text, "config_info");
    ASSERT_EQ(configs.size(), e.sensors.size());
    for (size_t si = 0; si < e.sensors.size(); ++si) {
      auto fields = TextFields(TextBlocks(configs[si], "common_info").at(0));
      EXPECT_EQ(fields["sensor_name"], "\"" + velmora::utf16ToUtf8(e.sensors[si].FormatName(e.header, ctx)) + "\"");
      EXPECT_EQ(fields["unit_name"], "\"" + ctx.unitTable->GetUnitName(e.sensors[si].unitCode()) + "\"");
      EXPECT_NE(fields["sensor_name"], "\"Unknown\"");
    }
    // Each record's readings are the numbers and alarms of the sheet shown.
    ASSERT_FALSE(e.IsSiteIdMode());
    ASSERT_FALSE(e.gpsFlag);
    const auto records = TextBlocks(text, "sensor_event_record");
    ASSERT_EQ(records.size(), e.GetRowCount());
    const auto& sheet = e.sheet.recordSheet;
    for (size_t r = 0; r < records.size(); ++r) {
      const auto readings = TextBlocks(records[r], "reading");
      ASSERT_EQ(readings.size(), e.sensors.size());
      size_t column = 2;  // after the row number and the time
      bool alarmed = false;
      for (size_t si = 0; si < e.sensors.size(); ++si) {
        auto fields = TextFields(readings[si]);
        for (auto [k, v] : TextFields(TextBlocks(readings[si], "extended_reading").at(0))) fields[k] = v;
        std::vector<double> sent, shown;
        for (const char* kind : {"reading_min", "reading_average", "reading_max", "reading_real", "reading_dose"})
          if (fields.count(kind)) sent.push_back(std::stod(fields[kind]));
        const auto& first = sheet.at(column).at(r);
        // A cell without a number ("---") goes up as 0.
        for (int n = 0; n < e.sensors[si].measureColumnCount; ++n) {
          const auto& cell = sheet.at(column + static_cast<size_t>(n)).at(r);
          shown.push_back(static_cast<float>(cell.value ? *cell.value : 0));
        }
        column += e.sensors[si].measureColumnCount;
        std::sort(sent.begin(), sent.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(sent.size(), shown.size()) << "record " << r << " sensor " << si << "\n" << readings[si];
        for (size_t k = 0; k < std::min(sent.size(), shown.size()); ++k)
          EXPECT_NEAR(sent[k], shown[k], 1e-4 * std::max(1.0, std::abs(shown[k]))) << "record " << r << " sensor " << si;
        const uint32_t alarm = first.alarmCode == logbook::kAlarmInvalid ? 0 : first.alarmCode;
        EXPECT_EQ(fields.count("alarm_type") ? std::stoul(fields["alarm_type"]) : 0ul, alarm)
            << "record " << r << " sensor " << si;
        alarmed = alarmed || alarm;
      }
      auto recordFields = TextFields(records[r]);
      EXPECT_EQ(recordFields.count("alarm_status") ? recordFields["alarm_status"] : "0", alarmed ? "4" : "0");
    }
  }
  // The oxygen readings of the 'E' instrument lie between its limits: no alarm.
  for (const auto& [serial, text] : bySerial) {
    if (text.find("sensor_name: \"O2\"") == std::string::npos || text.find("reading_dose") != std::string::npos) continue;
    EXPECT_EQ(text.find("alarm_type: 68"), std::string::npos) << serial;
  }
}

TEST_F(LogbookModule, InitModuleGivenItsOwnRecordKeepsIt) {
  std::snprintf(harness.instrument().serial, sizeof harness.instrument().serial, "%s", "P3SIM00042");
  Load();
  const InputModuleData before = state->record;
  void* lib = dlopen(LOGBOOK_MODULE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<int (*)(const InputModuleData*, QWidget**)>(dlsym(lib, "InitModule"));
  dlclose(lib);
  ASSERT_NE(init, nullptr);
  QWidget* second = nullptr;
  ASSERT_EQ(init(&state->record, &second), 0);
  EXPECT_STREQ(state->record.serial, "P3SIM00042");
  EXPECT_EQ(state->record.id, before.id);
  EXPECT_EQ(std::memcmp(&state->record.link, &before.link, sizeof before.link), 0);
  EXPECT_NE(second, nullptr);
}

// A language file beside the program, gone again when the test ends.
struct LanguageFile {
  explicit LanguageFile(const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~LanguageFile() { std::filesystem::remove(path); }
  const std::filesystem::path path = velmora::programFolder() / "logbook_LANG.ini";
};

TEST_F(LogbookModule, ProgressGraphMenuAndPropertiesTakeTheLanguageFilesTexts) {
  LanguageFile lang(
      "[english_comm_thread]\r\ndownload=Lade Daten\r\nparsing=Lese Daten\r\n"
      "[english_dlg_process]\r\ndownload_datalog=Datalog holen\r\n"
      "[english_MENU]\r\nIDR_4097=Punkte\r\nIDR_POPUP_4103=Einpassen\r\n"
      "[english_DLG_432]\r\nIDD432_Title=Allgemein\r\nIDD432_4007=Alle aus\r\n"
      "IDD432_4009=Sensorwahl\r\nIDD432_4010=Sensorname\r\n");
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::PlainEvents(1, 12);
  // The list is answered once the window has shown the status text.
  std::atomic<bool> statusSeen{false};
  log.onRequest = [&](uint16_t code, size_t) {
    for (int i = 0; code == 0x2080 && i < 400 && !statusSeen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  LoadOnSimulator(log, node);
  QString caption;
  QStringList statuses;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The plug-in's own copy of the dialog class: known by its name.
    for (QWidget* d : QApplication::topLevelWidgets())
      if (d->inherits("modkit_ui::CProcessDlg") && d->isVisible()) {
        caption = d->windowTitle();
        for (QLabel* l : d->findChildren<QLabel*>())
          if (!l->text().isEmpty() && !statuses.contains(l->text())) statuses << l->text();
        statusSeen = statuses.contains("Lade Daten");
      }
  });
  poll.start(5);
  ASSERT_TRUE(harness.Click(CVelDllMain::kDownloadAll));
  ASSERT_TRUE(harness.WaitIdle());
  poll.stop();
  EXPECT_EQ(caption, "Datalog holen");
  EXPECT_TRUE(statuses.contains("Lade Daten")) << statuses.join("|").toStdString();
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  std::unique_ptr<QMenu> menu(window->Graph()->BuildContextMenu());
  QStringList items;
  for (QAction* a : menu->actions()) items << a->text();
  EXPECT_TRUE(items.contains("Punkte")) << items.join("|").toStdString();
  EXPECT_TRUE(items.contains("Einpassen")) << items.join("|").toStdString();
  EXPECT_TRUE(items.contains("Properties")) << "a text the file does not hold stays";
  // Properties: the trace switched on there; the Tooltip button follows.
  ASSERT_FALSE(window->Graph()->TraceShown());
  modhost::OnModalShown traceOn([](QObject* o) { return o->inherits("logbook_ui::CPropertyChart"); },
                                [] {
                                  for (QWidget* w : QApplication::topLevelWidgets()) {
                                    if (!w->inherits("logbook_ui::CPropertyChart")) continue;
                                    for (QCheckBox* b : w->findChildren<QCheckBox*>())
                                      if (b->property("velControlId").toInt() == 4005) b->setChecked(true);
                                    static_cast<QDialog*>(w)->accept();
                                  }
                                },
                                0);
  window->Graph()->OnGraphCommand(logbook_ui::CChartVEL2::kProperties);
  ASSERT_TRUE(traceOn.done());
  EXPECT_TRUE(window->Graph()->TraceShown());
  EXPECT_TRUE(window->GraphTool()->Button(logbook_ui::CChartToolVEL2::kTooltip)->Frame());
  logbook_ui::CPropertyChart properties(window->Graph(), window);
  EXPECT_EQ(properties.windowTitle(), "Allgemein");
  QStringList buttons;
  for (QPushButton* b : properties.findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_TRUE(buttons.contains("Alle aus")) << buttons.join("|").toStdString();
  // The group and its label, each by its own key.
  QStringList statics;
  for (QGroupBox* g : properties.findChildren<QGroupBox*>()) statics << g->title();
  for (QLabel* l : properties.findChildren<QLabel*>()) statics << l->text();
  EXPECT_TRUE(statics.contains("Sensorwahl")) << statics.join("|").toStdString();
  EXPECT_TRUE(statics.contains("Sensorname")) << statics.join("|").toStdString();
}

TEST_F(LogbookModule, GraphSeriesNamesFollowTheSplitAndDoseRules) {
  harness.host().useSvUnit = 1;
  datalogsim::FEventSpec spec;
  spec.records = 6;
  spec.sensors = {TableSensors()[0], datalogsim::SensorSpec{6, 1, "Gamma", 0x0A, 0x88, 0x06, 350, 390}};
  ASSERT_NO_FATAL_FAILURE(ShowGraphOf(spec));
  auto names = [&] {
    QStringList out;
    for (int i = 0; i < window->Graph()->graphCount(); ++i) out << window->Graph()->graph(i)->name();
    return out.join("|").toStdString();
  };
  // The dose is no rate: its series loses the first "/h".
  EXPECT_EQ(names(), "CO(ppm)(Real)|Gamma(\u03bcSv/h)(Real)|Gamma(\u03bcSv)(Dose)");
  // Split by sensor, the panes carry the units.
  window->Graph()->OnGraphCommand(logbook_ui::CChartVEL2::kSplit);
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_TRUE(window->Graph()->Split());
  EXPECT_EQ(names(), "CO(Real)|Gamma(Real)|Gamma(Dose)");
}

// The record grid of the real window sorts by a clicked caption, marks the
// order in the column's filter button and keeps peak, valley and average
// last; its filter buttons name their column.
TEST_F(LogbookModule, RecordGridSortsByAClickedCaptionAndTipsItsFilterButtons) {
  Load();
  LoadEvents(1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  auto* grid = window->RecordGrid();
  auto* sheet = grid->Sheet();
  const int rows = sheet->rowCount();
  ASSERT_EQ(rows, 5 + 3);
  const int column = sheet->Leading();  // the first measurement
  ASSERT_LT(column, sheet->columnCount());
  auto texts = [&](int c) {
    QStringList out;
    for (int r = 0; r < sheet->rowCount(); ++r) out << sheet->index(r, c).data().toString();
    return out;
  };
  const QStringList unsorted = texts(column);
  const QStringList tail = unsorted.mid(rows - 3);
  auto values = [&] {
    std::vector<double> v;
    for (const QString& t : texts(column).mid(0, rows - 3)) v.push_back(t.toDouble());
    return v;
  };
  ASSERT_EQ(values().size(), 5u);
  ASSERT_FALSE(std::is_sorted(values().begin(), values().end()));
  auto* header = grid->Header();
  const QPoint caption(header->sectionViewportPosition(column) + 4, header->height() - 6);
  auto image = [&](int c) {
    return logbook::views::HeaderImageIndex(sheet->Filters(), c, sheet->SortOf(c), true);
  };
  EXPECT_EQ(image(column), 0);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
  {
    auto v = values();
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << texts(column).join("|").toStdString();
  }
  EXPECT_EQ(texts(column).mid(rows - 3), tail) << "peak, valley and average stay last";
  EXPECT_EQ(image(column), 1);
  // The record numbers moved with their values.
  EXPECT_NE(texts(0).mid(0, rows - 3), QStringList({"1", "2", "3", "4", "5"}));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, caption);
  {
    auto v = values();
    EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << texts(column).join("|").toStdString();
  }
  EXPECT_EQ(image(column), 2);
  EXPECT_EQ(image(sheet->Table().timeColumn), 0) << "only the sorted column is marked";
  // A click on the filter button opens its menu and does not sort.
  const QRect button = header->ButtonRectOf(column);
  ASSERT_FALSE(button.isEmpty());
  bool menuSeen = false;
  QTimer::singleShot(0, [&] {
    if (QMenu* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menuSeen = true;
      m->close();
    }
  });
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, button.center());
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(image(column), 2);
  // The tip over the button names the column by its whole head.
  EXPECT_TRUE(sheet->ColumnHeadText(column).startsWith(sheet->ColumnGroup(column) + ' '));
  QHelpEvent help(QEvent::ToolTip, button.center(), header->viewport()->mapToGlobal(button.center()));
  QApplication::sendEvent(header->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), "Filter by " + sheet->ColumnHeadText(column));
  EXPECT_TRUE(header->ButtonRectOf(0).isEmpty()) << "the index column has no filter button";
  // Another event's sheet starts in record order again.
  LoadEvents(1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kSheet));
  EXPECT_EQ(texts(column), unsorted);
  EXPECT_EQ(header->sortIndicatorSection(), -1);
}

// The mode buttons and the graph's Point Marks and Scatter Graph commands
// turn markers and lines on and off as one state.
TEST_F(LogbookModule, PointMarksAndScatterSwitchTheToolStripsModes) {
  Load();
  LoadEvents(1);
  window->SelectRow(0);
  ASSERT_TRUE(harness.Click(CVelDllMain::kGraph));
  auto* chart = window->Graph();
  auto* tool = window->GraphTool();
  ASSERT_GT(chart->graphCount(), 0);
  using Tool = logbook_ui::CChartToolVEL2;
  using Chart = logbook_ui::CChartVEL2;
  auto mode = [&] {
    std::string out;
    for (int id : {Tool::kPointAndLine, Tool::kPointOnly, Tool::kLineOnly}) out += tool->Button(id)->Frame() ? '1' : '0';
    const QCPGraph* g = chart->graph(0);
    out += g->scatterStyle().shape() != QCPScatterStyle::ssNone ? " marks" : " -";
    out += g->lineStyle() != QCPGraph::lsNone ? " line" : " -";
    return out;
  };
  EXPECT_EQ(mode(), "100 marks line");
  struct Step {
    int command;  // a tool button or a graph menu command
    const char* after;
  } const steps[] = {
      {Tool::kLineOnly, "001 - line"},         {Chart::kPointMarks, "100 marks line"},
      {Chart::kPointMarks, "001 - line"},
      {Tool::kPointOnly, "010 marks -"},       {Chart::kScatter, "100 marks line"},
      {Chart::kScatter, "010 marks -"},        {Chart::kPointMarks, "000 - -"},
      {Chart::kScatter, "001 - line"},         {Tool::kPointAndLine, "100 marks line"},
  };
  for (const Step& s : steps) {
    if (s.command >= Chart::kPointMarks) chart->OnGraphCommand(s.command);
    else tool->OnCommand(s.command);
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_EQ(mode(), s.after) << s.command;
  }
  // The menu's checks follow: Scatter Graph is checked with no lines.
  tool->OnCommand(Tool::kPointOnly);
  std::unique_ptr<QMenu> menu(chart->BuildContextMenu());
  for (QAction* a : menu->actions()) {
    const int id = a->property("velCommandId").toInt();
    if (id == Chart::kScatter || id == Chart::kPointMarks) EXPECT_TRUE(a->isChecked()) << id;
  }
}

// The properties dialog on the window's graph: Hide All leaves the chosen
// series alone, a colour change reaches the graph and the settings file.
TEST_F(LogbookModule, PropertiesHideAllAndAColourChangeWrittenToTheSettings) {
  datalogsim::FEventSpec spec;
  spec.records = 6;
  spec.sensors = TableSensors();
  spec.sensors.push_back(datalogsim::SensorSpec{2, 1, "H2S", 0, 0x08, 0x06, 10, 15});
  ASSERT_NO_FATAL_FAILURE(ShowGraphOf(spec));
  auto* chart = window->Graph();
  ASSERT_GE(chart->graphCount(), 4);
  const std::filesystem::path settings = chart->SettingsFile();
  ASSERT_FALSE(settings.empty());
  auto visible = [&] {
    std::string out;
    for (int i = 0; i < chart->graphCount(); ++i) out += chart->graph(i)->visible() ? '1' : '0';
    return out;
  };
  const QColor chosen(12, 34, 56);
  modhost::OnModalShown pick([](QObject* o) { return o->inherits("QColorDialog"); },
                             [&] {
                               for (QWidget* w : QApplication::topLevelWidgets())
                                 if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) {
                                   d->setCurrentColor(chosen);
                                   d->accept();
                                 }
                             },
                             0);
  modhost::OnModalShown run([](QObject* o) { return o->inherits("logbook_ui::CPropertyChart"); },
                            [&] {
                              for (QWidget* w : QApplication::topLevelWidgets()) {
                                // The plug-in's own copy of the class: known by its name.
                                if (!w->inherits("logbook_ui::CPropertyChart") || !w->isVisible()) continue;
                                auto* d = static_cast<logbook_ui::CPropertyChart*>(w);
                                d->Series()->setCurrentIndex(2);
                                d->OnHideAll();
                                d->Series()->setCurrentIndex(3);
                                d->OnColor();
                                d->reject();  // Cancel keeps what the buttons did
                              }
                            },
                            0);
  chart->OnGraphCommand(logbook_ui::CChartVEL2::kProperties);
  ASSERT_TRUE(run.done());
  ASSERT_TRUE(pick.done());
  std::string expected(static_cast<size_t>(chart->graphCount()), '0');
  expected[2] = '1';
  EXPECT_EQ(visible(), expected);
  EXPECT_EQ(chart->graph(3)->pen().color(), chosen);
  const uint32_t colorref = 12u | 34u << 8 | 56u << 16;
  EXPECT_EQ(chart->SeriesColor(3), colorref);
  std::ifstream in(settings);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Color_4=" + std::to_string(colorref)), std::string::npos) << text;
  // Rebuilt, the graph takes the colour from its table and shows all again.
  window->Graph()->OnGraphCommand(logbook_ui::CChartVEL2::kSplit);
  window->Graph()->OnGraphCommand(logbook_ui::CChartVEL2::kSplit);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(visible(), std::string(static_cast<size_t>(chart->graphCount()), '1'));
  EXPECT_EQ(chart->graph(3)->pen().color(), chosen);
  // Split by sensor, Hide All is not offered.
  window->Graph()->OnGraphCommand(logbook_ui::CChartVEL2::kSplit);
  ASSERT_TRUE(harness.WaitIdle());
  logbook_ui::CPropertyChart split(chart, window);
  for (QPushButton* b : split.findChildren<QPushButton*>())
    if (b->property("velControlId").toInt() == 4007) EXPECT_FALSE(b->isEnabled());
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

TEST_F(LogbookModule, PrintingLaysTheReportOutForThePrintersPage) {
  struct Paper {
    QPageSize::PageSizeId id;
    const char* name;  // as pdfinfo names it
    double widthPt;
  };
  for (Paper paper : {Paper{QPageSize::A4, "A4", 595.28}, Paper{QPageSize::Letter, "letter", 612}}) {
    SCOPED_TRACE(paper.name);
    Load();
    LoadEvents(2);
    const std::string pdf = (harness.dataFolder() / (std::string(paper.name) + ".pdf")).string();
    harness.printer()->setPageSize(QPageSize(paper.id));
    harness.printer()->setOutputFileName(QString::fromStdString(pdf));
    window->SelectRow(0);
    window->SelectRow(1, true);
    // The user prints the selected events and confirms the print dialog.
    modhost::OnModalShown accept([](QObject* o) { return qobject_cast<QPrintDialog*>(o) != nullptr; },
                                 [] {
                                   for (QWidget* w : QApplication::topLevelWidgets())
                                     if (auto* d = qobject_cast<QPrintDialog*>(w)) d->accept();
                                 },
                                 0);
    window->PrintEvents(true);
    ASSERT_TRUE(accept.done());
    const std::string info = velmora::testsupport::run({"/usr/bin/pdfinfo", pdf}).out;
    EXPECT_NE(info.find(std::string("(") + paper.name + ")"), std::string::npos) << info;
    EXPECT_GT(PdfPages(pdf), 1);
    // Nothing runs past the right margin (half an inch) of its page: no
    // word, and no ink on the pages drawn at 72 dpi (the graphs are
    // pictures as wide as the text).
    auto r = velmora::testsupport::python(
        "import glob, os, re, subprocess, sys\n"
        "t = subprocess.run(['pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, text=True).stdout\n"
        "width = float(re.findall(r'<page width=\"([0-9.]+)\"', t)[0])\n"
        "right = max(float(x) for x in re.findall(r'xMax=\"([0-9.]+)\"', t))\n"
        "words = len(re.findall(r'<word ', t))\n"
        "out = os.path.join(os.path.dirname(sys.argv[1]), 'ink')\n"
        "subprocess.run(['pdftoppm', '-r', '72', '-gray', sys.argv[1], out], check=True)\n"
        "for name in glob.glob(out + '*.pgm'):\n"
        "  data = open(name, 'rb').read()\n"
        "  m = re.match(rb'P5\\s+(\\d+)\\s+(\\d+)\\s+255\\s', data)\n"
        "  w, h = int(m.group(1)), int(m.group(2))\n"
        "  px = data[m.end():]\n"
        "  for y in range(h):\n"
        "    row = px[y * w:(y + 1) * w]\n"
        "    ink = [x for x in range(w) if row[x] < 160]\n"
        "    if ink: right = max(right, ink[-1] + 1)\n"
        "  os.remove(name)\n"
        "print(width, words > 50, right <= width - 36 + 1, right)\n",
        {pdf});
    std::istringstream fields(r.out);
    double width = 0, right = 0;
    std::string enough, inside;
    fields >> width >> enough >> inside >> right;
    EXPECT_NEAR(width, paper.widthPt, 0.5) << r.out;
    EXPECT_EQ(enough, "True") << r.out;
    EXPECT_EQ(inside, "True") << r.out;
    harness.Unload();
  }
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
