// The plug-in as the host binds it: its exports, caption, language texts
// and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <fstream>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "calreport_fixture.h"
#include "calreport_module/module_state.h"
#include "played_station.h"
#include "calreport/lang_manager.h"
#include "datalog_sim/datalog_sim.h"
#include "velsim/node.h"
#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "test_support.h"

namespace {

// An instrument whose events are three calibration records of the fixture
// station, one a day from 1 March 2024.
std::shared_ptr<velsim::Node> InstrumentWithThreeRecords(datalogsim::DatalogSim& records) {
  auto node = std::make_shared<velsim::Node>();
  stationsim::FixtureStation fixture;
  for (int r = 0; r < 3; ++r) {
    auto body = fixture.RecordRun(r);
    records.events.push_back(datalogsim::BlockOf(
        stationsim::RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body), body));
  }
  records.installEventsOn(*node);
  return node;
}

class CalreportPlugin : public modhost::ModuleTest {
protected:
  void LoadAndShow() {
    ASSERT_TRUE(harness.Load(CALREPORT_PLUGIN)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    ASSERT_TRUE(harness.Show());
  }
  template <typename F>
  F Export(const char* name) {
    void* lib = dlopen(CALREPORT_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return nullptr;
    auto f = reinterpret_cast<F>(dlsym(lib, name));
    dlclose(lib);
    return f;
  }
  QString Text(int id) {
    if (auto* e = qobject_cast<QTextEdit*>(harness.FindControl(id))) return e->toPlainText();
    return {};
  }
};

TEST_F(CalreportPlugin, WithoutALanguageFileTheCaptionAndTextsAreEnglish) {
  LoadAndShow();
  EXPECT_EQ(harness.caption(), "Reports");
  EXPECT_TRUE(harness.hasProjectData());
  EXPECT_EQ(Text(13503).trimmed(), "No current report.");
  auto* list = qobject_cast<QTreeWidget*>(harness.FindControl(13500));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  for (int id : {13407, 13410, 13411, 13412}) {
    ASSERT_TRUE(harness.FindControl(id)) << id;
    EXPECT_FALSE(harness.FindControl(id)->isEnabled()) << id;
  }
}

TEST_F(CalreportPlugin, SetModuleParameterTakesAHeaderAndRefusesNull) {
  LoadAndShow();
  auto set = Export<SetModuleParameterFn>("SetModuleParameter");
  ASSERT_TRUE(set);
  EXPECT_EQ(set(nullptr), 0);
  // A station controller at the end of the link: the remote test road.
  DxbHeader h = harness.record().link;
  h.stationMode = 1;
  EXPECT_EQ(set(&h), 1);
  QWidget* b = harness.FindControl(13405);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->property("text").toString(), "Remote Calibration/Bump Test");
  for (int id : {13403, 13406, 13407, 13418}) EXPECT_FALSE(harness.FindControl(id)->isEnabled()) << id;
}

TEST_F(CalreportPlugin, SaveAndLoadAnEmptySetAndUnloadTwice) {
  LoadAndShow();
  EXPECT_EQ(harness.SaveData(), 0);
  harness.Unload();
  // The host keeps a freed module mapped: a second load starts afresh.
  LoadAndShow();
  EXPECT_EQ(harness.caption(), "Reports");
  harness.Unload();
}

TEST_F(CalreportPlugin, ModuleResourceIsAPng) {
  LoadAndShow();
  auto find = Export<const unsigned char* (*)(const char*, int, size_t*)>("FindModuleResource");
  ASSERT_TRUE(find);
  size_t size = 0;
  const unsigned char* png = find("PNG", 11120, &size);
  ASSERT_TRUE(png);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png) + 1, 3), "PNG");
  EXPECT_EQ(find("PNG", 4242, &size), nullptr);
}

// Download All Data from the instrument fills the list and queues every
// record for a fleet service that never answers; unloading drops the queue
// and returns.
TEST_F(CalreportPlugin, DownloadAllThenUnloadWithUploadsQueued) {
  datalogsim::DatalogSim records;
  ASSERT_TRUE(harness.UseSimulator(InstrumentWithThreeRecords(records), 7));
  static const char url[] = "http://127.0.0.1:9/fleet";
  harness.host().fleetServiceUrl = url;
  LoadAndShow();
  ASSERT_TRUE(harness.Click(13405));
  ASSERT_TRUE(harness.WaitIdle());
  auto* list = qobject_cast<QTreeWidget*>(harness.FindControl(13500));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->topLevelItemCount(), 3);
  const auto start = std::chrono::steady_clock::now();
  harness.Unload();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The docking station the simulator plays on a pty, its instrument in
// cradle 1, and the module on it: either for that instrument (a station
// link with the cradle) or for the station controller itself.
class CalreportOnStation : public CalreportPlugin {
protected:
  void Attach(bool controller) {
    instrument = std::make_shared<velsim::Node>();
    station = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
    station->setCradle(1, instrument);
    played.Install(*station, *instrument);
    ASSERT_TRUE(harness.UseSimulator(station, 7));
    auto& info = harness.instrument();
    const std::string serial = controller ? played.stationSerial : played.instrumentSerial;
    std::fill(std::begin(info.serial), std::end(info.serial), '\0');
    std::fill(std::begin(info.serialW), std::end(info.serialW), u'\0');
    std::copy(serial.begin(), serial.end(), info.serial);
    std::copy(serial.begin(), serial.end(), info.serialW);
    info.link.stationMode = 1;
    info.link.cradle = controller ? 0 : 1;
    info.link.stationPick = 0;
  }
  QTreeWidget* List() { return qobject_cast<QTreeWidget*>(harness.FindControl(13500)); }
  void UnloadDuringTheRun(bool controller);

  stationsim::PlayedStation played{std::chrono::seconds(1)};
  std::shared_ptr<velsim::Node> station, instrument;
};

// The worker merges into the kept records while the progress dialog runs;
// the window must not refill its list from them until the run is over (it
// would read records the worker is replacing). The station is held on the
// request that follows the first merge while the list is watched.
TEST_F(CalreportOnStation, DownloadAllRefillsTheListOnlyOnceTheRunIsOver) {
  Attach(false);
  struct Hold {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;
  };
  auto hold = std::make_shared<Hold>();
  station->registerCommand(0x5000, [this, hold](velsim::Node&, const velsim::Request& r) {
    const std::string name(r.payload.begin(), r.payload.end());
    if (name.find("Event.lst") != std::string::npos) {
      std::unique_lock lock(hold->m);
      hold->reached = true;
      hold->cv.wait_for(lock, std::chrono::seconds(5), [&] { return hold->released; });
    }
    auto reply = played.files.handle(0x5000, r.payload);
    return reply ? velsim::Reply::ok(*reply) : velsim::Reply::silent();
  });
  LoadAndShow();
  QTreeWidget* list = List();
  ASSERT_TRUE(list);
  std::vector<int> rowsWhileHeld;
  QString title;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* d = QApplication::activeModalWidget()) title = d->windowTitle();
    std::lock_guard lock(hold->m);
    if (!hold->reached || hold->released) return;
    rowsWhileHeld.push_back(list->topLevelItemCount());
    if (rowsWhileHeld.size() >= 20) {
      hold->released = true;
      hold->cv.notify_all();
    }
  });
  watch.start(20);
  ASSERT_TRUE(harness.Click(13405));
  ASSERT_TRUE(harness.WaitIdle());
  watch.stop();
  ASSERT_EQ(rowsWhileHeld.size(), 20u) << "the run never reached the station's event list";
  EXPECT_EQ(rowsWhileHeld, std::vector<int>(20, 0));
  EXPECT_EQ(title, "Download Datalog");
  // Three records of Bump_Cal.lst and its part, two station events.
  EXPECT_EQ(list->topLevelItemCount(), played.kListRecords + played.kEventRecords);
  EXPECT_TRUE(harness.boxes().empty());
}

// The host unloads the module from within the progress dialog (its event
// loop runs the host's): the unload stops the run and waits for it, the
// deleted window is not touched once the dialog returns, and the module
// loads again afresh.
void CalreportOnStation::UnloadDuringTheRun(bool controller) {
  Attach(controller);
  LoadAndShow();
  bool unloaded = false;
  QTimer unload;
  QObject::connect(&unload, &QTimer::timeout, [&] {
    if (!unloaded && qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      unloaded = true;
      harness.Unload();
    }
  });
  unload.start(20);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.Click(13405));
  ASSERT_TRUE(harness.WaitFor([&] { return unloaded && !QApplication::activeModalWidget(); }, 60000));
  unload.stop();
  ASSERT_TRUE(harness.WaitIdle());
  // The remote test's settle time is 30 s: the unload cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(harness.moduleWindow(), nullptr);
  EXPECT_TRUE(played.remote.starts().empty());
  EXPECT_TRUE(harness.boxes().empty());
  LoadAndShow();
  ASSERT_TRUE(List());
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  harness.Unload();
}

TEST_F(CalreportOnStation, UnloadDuringADownloadWindsDownQuietly) { UnloadDuringTheRun(false); }
TEST_F(CalreportOnStation, UnloadDuringARemoteTestWindsDownQuietly) { UnloadDuringTheRun(true); }

// Update Event Info's list is the host's dialog and outlives the module's
// window: the host unloads the module while it is open, then the user
// closes it with each of its buttons. Nothing is posted to the window that
// went, the list is not refilled, and the module loads again afresh.
TEST_F(CalreportPlugin, UnloadWhileTheEventListIsOpenThenCloseIt) {
  const struct {
    const char* name;
    int button;
  } cases[] = {{"cancel", 2}, {"automatic", 1003}, {"selection only", 1005}, {"just update", 1008}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    datalogsim::DatalogSim records;
    ASSERT_TRUE(harness.UseSimulator(InstrumentWithThreeRecords(records), 7));
    LoadAndShow();
    harness.AnswerBox(QMessageBox::Yes, "update the event information");
    bool unloaded = false;
    int listed = -1;
    QTimer unload;
    QObject::connect(&unload, &QTimer::timeout, [&] {
      QWidget* d = QApplication::activeModalWidget();
      if (unloaded || !d || d->objectName() != "CEventListDlg") return;
      unloaded = true;
      if (auto* list = d->findChild<QTreeWidget*>()) listed = list->topLevelItemCount();
      harness.Unload();
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->property("velControlId").toInt() == c.button) {
          if (auto* item = d->findChild<QTreeWidget*>()->topLevelItem(0)) item->setCheckState(0, Qt::Checked);
          b->click();
        }
    });
    unload.start(20);
    ASSERT_TRUE(harness.Click(13403));
    ASSERT_TRUE(harness.WaitFor([&] { return unloaded && !QApplication::activeModalWidget(); }, 60000));
    unload.stop();
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(harness.moduleWindow(), nullptr);
    EXPECT_EQ(harness.TakeProblems(), std::vector<std::string>{});
    LoadAndShow();
    auto* list = qobject_cast<QTreeWidget*>(harness.FindControl(13500));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    harness.Unload();
  }
}

// The language manager: one read per section and key; a key the file
// lacks gives each caller's own default.
TEST(CalreportLangManager, ReadsOnceAndNeverPinsADefault) {
  velmora::testsupport::TempDir dir;
  auto ini = dir.path() / "lang.ini";
  std::ofstream(ini) << "[english_report]\r\nresult_pass=Passed\r\n[english_main]\r\nresult_pass=Main pass\r\n";
  calreport::CLangManager m(ini, "main", 0);
  EXPECT_EQ(m.Text("report", "result_pass", "Pass"), "Passed");
  EXPECT_EQ(m.Text("report", "result_pass", "Pass"), "Passed");
  EXPECT_EQ(m.FileReads(), 1u);
  EXPECT_EQ(m.Text("main", "result_pass", "x"), "Main pass");
  EXPECT_EQ(m.FileReads(), 2u);
  // Missing: the bump certificate's "Pass?" and the calibration's "?" each
  // get their own default, whichever asked first.
  EXPECT_EQ(m.Text("report", "result_question", "Pass?"), "Pass?");
  EXPECT_EQ(m.Text("report", "result_question", "?"), "?");
  EXPECT_EQ(m.FileReads(), 3u);
  // Simplified Chinese has its own cache; other ids read as English.
  calreport::CLangManager other(dir.path() / "missing.ini", "main", 7);
  EXPECT_EQ(other.GetText("modulename", "Reports"), "Reports");
}

}  // namespace

namespace {

// A run's status texts come from the language file's "comm_thread"
// section when the run starts; without the file they are English.
TEST(CalreportRunTexts, StatusTextsComeFromTheLanguageFile) {
  const struct {
    std::filesystem::path file;
    int language;
    std::string download, parsing;
  } cases[] = {{CALREPORT_LANG_FILE, 1, "正在下载...", "正在解析..."},
               {CALREPORT_LANG_FILE, 0, "Downloading...", "Parsing..."},
               {"/nonexistent/calreport_LANG.ini", 1, "Downloading...", "Parsing..."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + " " + std::to_string(c.language));
    calreport::ModuleState state;
    state.langFile = c.file;
    state.languageIndex = c.language;
    const auto run = state.MakeCalibrationState(nullptr);
    EXPECT_EQ(run.downloadText, c.download);
    EXPECT_EQ(run.parsingText, c.parsing);
  }
}

}  // namespace
