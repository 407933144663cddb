#include "modkit_ui/process_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "corehelp/linkhelp_api.h"
#include "modkit_ui/lang_translate.h"

using modkit_ui::CProcessDlg;
using modkit_ui::ProcessJob;

namespace {

template <typename T>
T* control(QWidget& dlg, int id) {
  for (T* w : dlg.findChildren<T*>())
    if (w->property(modkit_ui::kControlIdProperty).toInt() == id) return w;
  return nullptr;
}

// Waits for a condition of the test's own making, never for a span of time.
bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

}  // namespace

TEST(ProcessDlg, CancelTwiceWaitsForTheJobAndGives518) {
  velmora::ManualResetEvent sawStop, release;
  CProcessDlg dlg(nullptr, [&](const ProcessJob& job) {
    // A device job tests the stop event between its commands.
    while (!job.StopRequested()) job.CancelEvent()->wait(std::chrono::milliseconds(5));
    sawStop.set();
    release.wait();
    return 0;
  });
  dlg.open();
  ASSERT_TRUE(waitFor([&] { return dlg.WorkerRunning(); }));
  QPushButton* cancel = control<QPushButton>(dlg, modkit_ui::kProcessCancelId);
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(sawStop.wait(std::chrono::seconds(10)));
  // Neither Escape, the close box nor a stray done() ends it while the job runs.
  QTest::keyClick(&dlg, Qt::Key_Escape);
  dlg.close();
  dlg.done(7);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.WorkerRunning());

  release.set();
  ASSERT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
  EXPECT_EQ(dlg.result(), modkit_ui::kResultStoppedByUser);
  EXPECT_FALSE(dlg.WorkerRunning());
}

// The job hands the dialog's cancel event to corehelp, and the device then
// reports the stop the user asked for.
TEST(ProcessDlg, CancelReachesTheDeviceThroughItsStopEvent) {
  velmora::ManualResetEvent opened;
  int openResult = -1;
  CProcessDlg dlg(nullptr, [&](const ProcessJob& job) {
    LinkhelpHandle h = Linkhelp_create();
    if (!h) return 769;
    // Whatever the empty link header opens, the event is kept for the stop test.
    openResult = Linkhelp_OpenDevice(h, job.CancelEvent(), 0, 0);
    opened.set();
    int result = 0;
    if (openResult == 769) result = 769;  // no device object: nothing would ever report the stop
    else
      while (!Linkhelp_IsStopped(h)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Linkhelp_destroy(h);
    return result;
  });
  dlg.open();
  ASSERT_TRUE(opened.wait(std::chrono::seconds(30)));
  EXPECT_TRUE(dlg.isVisible());
  QTest::mouseClick(control<QPushButton>(dlg, modkit_ui::kProcessCancelId), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
  EXPECT_EQ(dlg.result(), modkit_ui::kResultStoppedByUser);
  EXPECT_NE(openResult, 769);
}

TEST(ProcessDlg, ResultIsTheJobsReturnAndAThrowNeverPassesForSuccess) {
  struct Case {
    const char* name;
    std::function<int(const ProcessJob&)> job;
    int expect;
  } cases[] = {
      {"success", [](const ProcessJob&) { return 0; }, 0},
      {"device code", [](const ProcessJob&) { return 770; }, 770},
      {"throws", [](const ProcessJob&) -> int { throw std::runtime_error("lost"); }, modkit_ui::kResultJobFailed},
      {"throws other", [](const ProcessJob&) -> int { throw 5; }, modkit_ui::kResultJobFailed},
      {"no job", nullptr, 0},
  };
  for (auto& c : cases) {
    CProcessDlg dlg(nullptr, c.job);
    EXPECT_EQ(dlg.DoModal(), c.expect) << c.name;
    EXPECT_FALSE(dlg.WorkerRunning()) << c.name;
  }
}

TEST(ProcessDlg, StatusAndPositionArriveAsQueuedCalls) {
  velmora::ManualResetEvent reported, release;
  CProcessDlg dlg(nullptr, [&](const ProcessJob& job) {
    job.SetStatusText("Reading events");
    job.SetProgressPos(30);
    job.SetProgressPos(980);
    reported.set();
    release.wait();
    job.SetProgressPos(1000);
    return 0;
  });
  QLabel* status = control<QLabel>(dlg, modkit_ui::kProcessStatusId);
  QProgressBar* bar = control<QProgressBar>(dlg, modkit_ui::kProcessBarId);
  ASSERT_TRUE(status && bar);
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 1000);
  dlg.open();
  ASSERT_TRUE(reported.wait(std::chrono::seconds(10)));
  // Nothing reached the widgets from the worker thread itself.
  EXPECT_EQ(status->text(), "");
  EXPECT_EQ(bar->value(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(status->text(), "Reading events");
  EXPECT_EQ(bar->value(), 980);
  release.set();
  ASSERT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
  EXPECT_EQ(dlg.result(), 0);
}

TEST(ProcessDlg, JobGetsItsBlockAndTheCancelEvent) {
  modkit_ui::WorkerParams seen;
  velmora::ManualResetEvent* event = nullptr;
  CProcessDlg dlg(nullptr, [&](const ProcessJob& job) {
    seen = job.Params();
    event = job.CancelEvent();
    return 0;
  });
  dlg.SetWorkerParameter(0);
  dlg.SetInstrumentModel(5);
  dlg.SetModeDownloadSelected({3, 1, 4});
  EXPECT_EQ(dlg.DoModal(), 0);
  EXPECT_EQ(seen.mode, 3);
  EXPECT_EQ(seen.instrumentModel, 5);
  EXPECT_EQ(seen.eventIndexes, (std::vector<uint16_t>{3, 1, 4}));
  EXPECT_EQ(event, &dlg.CancelEvent());
  // A second run starts with the stop request cleared.
  dlg.SetModeRawFile(true);
  EXPECT_EQ(dlg.DoModal(), 0);
  EXPECT_EQ(seen.mode, 6);
}

TEST(ProcessDlg, DestroyedWhileTheJobReportsStopsAndJoinsIt) {
  velmora::ManualResetEvent running;
  auto dlg = std::make_unique<CProcessDlg>(nullptr, [&](const ProcessJob& job) {
    int i = 0;
    while (!job.StopRequested()) {
      job.SetStatusText("step " + std::to_string(++i));
      job.SetProgressPos(i % 1000);
      running.set();
    }
    return 0;
  });
  dlg->open();
  ASSERT_TRUE(running.wait(std::chrono::seconds(10)));
  dlg.reset();  // reports still queued for it are dropped with it
  QCoreApplication::processEvents();
}

TEST(ProcessDlg, TextsFromTheLanguageFile) {
  CProcessDlg dlg(nullptr);
  dlg.LoadTexts("/nonexistent/lang.ini", 0, "download_datalog", "Download Datalog");
  EXPECT_EQ(dlg.windowTitle(), "Download Datalog");
  EXPECT_EQ(control<QPushButton>(dlg, modkit_ui::kProcessCancelId)->text(), "&Cancel");
  EXPECT_EQ(control<QLabel>(dlg, modkit_ui::kProcessTimeLabelId)->text(), "Time elapsed:");
  EXPECT_EQ(control<QLabel>(dlg, modkit_ui::kProcessSecondsId)->text(), "0");
}

// The elapsed-time label reads on one line with its seconds beside it, in
// both languages and with a text longer than the template's room; the
// dialog widens only when the row needs it.
TEST(ProcessDlg, TheElapsedTimeLabelKeepsToOneLineBesideItsSeconds) {
  QTemporaryDir dir;
  const std::filesystem::path lang = dir.filePath("lang.ini").toStdString();
  std::ofstream(lang) << "[english_dlg_process]\r\ntime_elapsed=Time elapsed, in seconds:\r\n"
                         "[schinese_dlg_process]\r\ntime_elapsed=已用时间:\r\n";
  const struct {
    const char* name;
    std::filesystem::path file;
    int language;
    QString text;
  } cases[] = {{"English default", "/nonexistent/lang.ini", 0, "Time elapsed:"},
               {"Simplified Chinese", lang, 1, QString::fromUtf8("已用时间:")},
               {"longer than the room", lang, 0, "Time elapsed, in seconds:"}};
  // 233 dialog units of the 8-point dialog font.
  const int templateWidth = 349;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CProcessDlg dlg(nullptr);
    dlg.LoadTexts(c.file, c.language, "download_datalog", "Download Datalog");
    auto* label = control<QLabel>(dlg, modkit_ui::kProcessTimeLabelId);
    auto* seconds = control<QLabel>(dlg, modkit_ui::kProcessSecondsId);
    ASSERT_TRUE(label && seconds);
    EXPECT_EQ(label->text(), c.text);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(c.text));
    EXPECT_GT(seconds->x(), label->geometry().right());
    EXPECT_LE(seconds->geometry().right(), dlg.width());
    EXPECT_GE(dlg.width(), templateWidth);
    if (c.language == 1) EXPECT_EQ(dlg.width(), templateWidth);
  }
}
