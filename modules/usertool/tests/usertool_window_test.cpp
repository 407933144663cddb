// The user-configuration tool in the kit's harness: its package list from
// the module's own usercfg folder, Choose and the level rule, and Go!
// applying a package to the simulator on a pty with the log it leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QLineEdit>
#include <fstream>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <QTreeWidget>

#include "modhost/module_test.h"
#include "qfw/qfw_writer.h"
#include "trusted_folder.h"
#include "velsim/node.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSelectFolder = 14101, kFolderBox = 14301, kFileBox = 14302, kGo = 14102, kChoose = 14105, kRefresh = 14104, kList = 14201, kTimeoutBox = 14303,
              kInstrumentBox = 14304, kLogBox = 14306;

class UsertoolWindowTest : public modhost::ModuleTest {
protected:
  void SetUp() override {
    plugins = harness.dataFolder() / "program" / "plugins";
    fs::create_directories(plugins / "usercfg");
    ::chmod(plugins.c_str(), 0755);
    ::chmod((plugins / "usercfg").c_str(), 0755);
    fs::copy_file(USERTOOL_MODULE, plugins / "usertool.so");
    node->registerCommand(0x6010, [this](velsim::Node&, const velsim::Request& r) {
      got.push_back(r.payload);
      return velsim::Reply::ok({1, 2});
    });
  }
  void Package(const std::string& name, const std::string& right, const std::string& items) {
    const std::string xml = "<content><device_info><item instrument=\"Sim\" right=\"" + right +
                            "\" time_out=\"800\"/></device_info><data_section>" + items + "</data_section></content>";
    qfw::CQfwPackageWriter w;
    w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
    ASSERT_EQ(w.Write(plugins / "usercfg" / name), 0);
    ::chmod((plugins / "usercfg" / name).c_str(), 0644);
  }
  void Load(uint8_t mask) {
    harness.host().accessMask = mask;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(plugins / "usertool.so")) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    ASSERT_TRUE(harness.Show());
  }
  QTreeWidget* List() { return qobject_cast<QTreeWidget*>(harness.FindControl(kList)); }
  void Choose(const QString& name) {
    auto found = List()->findItems(name, Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    List()->setCurrentItem(found[0]);
    ASSERT_TRUE(harness.Click(kChoose));
  }
  // Empty when the module's usercfg folder is as an installation leaves it,
  // so a Basic User may apply from it.
  std::string TrustProblem() const { return usertool_test::TrustProblem(plugins / "usercfg"); }
  bool GoEnabled() { return harness.FindControl(kGo)->isEnabled(); }
  QString LogText() { return qobject_cast<QPlainTextEdit*>(harness.FindControl(kLogBox))->toPlainText(); }

  fs::path plugins;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::vector<velsim::Bytes> got;
};

TEST_F(UsertoolWindowTest, ListsChoosesAndApplies) {
  if (std::string why = TrustProblem(); !why.empty()) GTEST_SKIP() << why;
  Package("basic.ezcfg", "01", R"(<item cmd1="60" cmd2="10" data="0A 0B"/><item cmd1="60" cmd2="10" data="0C"/>)");
  Package("manager.ezcfg", "0D", R"(<item cmd1="60" cmd2="10"/>)");
  Load(0x01);
  EXPECT_EQ(harness.caption(), "User Config");
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  EXPECT_FALSE(GoEnabled());

  Choose("manager.ezcfg");
  EXPECT_FALSE(GoEnabled());
  Choose("basic.ezcfg");
  ASSERT_TRUE(GoEnabled());
  EXPECT_EQ(qobject_cast<QLineEdit*>(harness.FindControl(kInstrumentBox))->text(), "Sim");
  EXPECT_EQ(qobject_cast<QLineEdit*>(harness.FindControl(kTimeoutBox))->text(), "800");

  ASSERT_TRUE(harness.Click(kGo));
  ASSERT_TRUE(harness.WaitFor([&] { return LogText().contains("------ End ------"); })) << LogText().toStdString();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (velsim::Bytes{0x0A, 0x0B}));
  const QString log = LogText();
  EXPECT_TRUE(log.startsWith("----- Begin -----\n>> ***")) << log.toStdString();
  EXPECT_EQ(log.count("\n<< "), 2) << log.toStdString();
}

TEST_F(UsertoolWindowTest, AFileSwappedAfterChooseIsRefusedAtGo) {
  if (std::string why = TrustProblem(); !why.empty()) GTEST_SKIP() << why;
  Package("swap.ezcfg", "01", R"(<item cmd1="60" cmd2="10"/>)");
  Load(0x01);
  Choose("swap.ezcfg");
  ASSERT_TRUE(GoEnabled());
  Package("swap.ezcfg", "FF", R"(<item cmd1="60" cmd2="10"/>)");
  ASSERT_TRUE(harness.Click(kGo));
  ASSERT_TRUE(harness.WaitFor([&] { return LogText().contains("------ End ------"); }));
  EXPECT_TRUE(LogText().contains("The configuration file is incorrect or deleted.")) << LogText().toStdString();
  EXPECT_TRUE(got.empty());
}

// A package's own level is not believed below Administrator outside the
// program's usercfg folder: a Basic package in a folder anybody may write
// is refused at Choose with the reason and the folder it must be in, and
// nothing is sent.
TEST_F(UsertoolWindowTest, APackageFromAnotherFolderIsTheAdministratorsAlone) {
  Package("basic.ezcfg", "01", R"(<item cmd1="60" cmd2="10" data="05"/>)");
  const fs::path other = harness.dataFolder() / "shared";
  fs::create_directories(other);
  fs::copy_file(plugins / "usercfg" / "basic.ezcfg", other / "basic.ezcfg");
  ::chmod(other.c_str(), 0777);
  ::chmod((other / "basic.ezcfg").c_str(), 0666);
  Load(0x01);
  auto* folder = qobject_cast<QLineEdit*>(harness.FindControl(kFolderBox));
  folder->setText(QString::fromStdString(other.string()) + "/");
  ASSERT_TRUE(harness.Click(kRefresh));
  Choose("basic.ezcfg");
  EXPECT_FALSE(GoEnabled());
  const QString expected = "Only an Administrator can apply a package from this folder. For the other users the "
                           "machine's administrator puts packages in " +
                           QString::fromStdString((fs::canonical(plugins) / "usercfg").string()) +
                           "/ (owned by root and writable by no one else).";
  EXPECT_TRUE(LogText().contains(expected) || LogText().contains(QString(expected).replace(
                                                  QString::fromStdString(fs::canonical(plugins).string()),
                                                  QString::fromStdString(plugins.string()))))
      << LogText().toStdString();
  EXPECT_TRUE(got.empty());
}

// The wait dialog stays while the apply runs: a click beside it neither
// closes it nor stops the apply; its Cancel does.
TEST_F(UsertoolWindowTest, AClickBesideTheWaitDialogDoesNothing) {
  if (std::string why = TrustProblem(); !why.empty()) GTEST_SKIP() << why;
  bool answer = false;
  // Shared with the simulator's thread, which may still answer a retry of
  // the held request after the test has ended.
  auto hold = std::make_shared<std::atomic<bool>>(true);
  node->registerCommand(0x6011, [hold](velsim::Node&, const velsim::Request&) {
    while (*hold) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return velsim::Reply::ok();
  });
  Package("slow.ezcfg", "01", R"(<item cmd1="60" cmd2="10"/><item cmd1="60" cmd2="11"/><item cmd1="60" cmd2="10"/>)");
  Load(0x01);
  Choose("slow.ezcfg");
  QWidget* dialog = nullptr;
  bool stayed = false;
  QTimer::singleShot(0, [&] {
    // Wait for the dialog and for the first item to be answered.
    QTimer* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      dialog = QApplication::activeModalWidget();
      if (!dialog || got.empty()) return;
      poll->stop();
      poll->deleteLater();
      QWidget* beside = harness.FindControl(kLogBox);
      QTest::mouseClick(beside, Qt::LeftButton, {}, QPoint(5, 5));
      QTest::mouseClick(harness.mainWindow(), Qt::LeftButton, {}, QPoint(2, 2));
      QTimer::singleShot(200, [&] {
        stayed = QApplication::activeModalWidget() == dialog && dialog->isVisible();
        answer = true;
        // The second item is still held by the instrument: Cancel ends
        // that exchange.
        if (auto* cancel = dialog->findChild<QPushButton*>()) cancel->click();
      });
    });
    poll->start(20);
  });
  ASSERT_TRUE(harness.Click(kGo));
  const bool ended = harness.WaitFor([&] { return LogText().contains("------ End ------"); });
  *hold = false;
  ASSERT_TRUE(ended) << LogText().toStdString();
  EXPECT_TRUE(answer);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(LogText().contains("Failed to communicate with the unit.")) << LogText().toStdString();
  EXPECT_FALSE(LogText().contains("Stopped by user.")) << LogText().toStdString();
  // The third item was never sent.
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(UsertoolWindowTest, AnIncorrectPackageShowsTheBox) {
  std::ofstream(plugins / "usercfg" / "broken.ezcfg") << "not a package";
  Load(0xFF);
  harness.AnswerBox(QMessageBox::Ok, "The user configuration file is incorrect or deleted.");
  Choose("broken.ezcfg");
  EXPECT_FALSE(GoEnabled());
}

// Select Folder lists the packages of the folder picked in the folder dialog
// and forgets the chosen one; a cancelled dialog changes nothing.
TEST_F(UsertoolWindowTest, SelectFolderListsTheFolderPicked) {
  Package("here.ezcfg", "01", R"(<item cmd1="60" cmd2="10"/>)");
  const fs::path other = harness.dataFolder() / "other";
  fs::create_directories(other);
  fs::copy_file(plugins / "usercfg" / "here.ezcfg", other / "there.ezcfg");
  fs::copy_file(plugins / "usercfg" / "here.ezcfg", other / "also.ezcfg");
  std::ofstream(other / "notes.txt") << "not listed";
  Load(0xFF);
  Choose("here.ezcfg");
  auto folderText = [&] { return qobject_cast<QLineEdit*>(harness.FindControl(kFolderBox))->text(); };
  const QString before = folderText();

  struct Case {
    const char* what;
    bool accept;
    QStringList listed;
  } cases[] = {
      {"cancelled", false, {"here.ezcfg"}},
      {"picked", true, {"also.ezcfg", "there.ezcfg"}},
  };
  for (const auto& c : cases) {
    bool seen = false;
    int ticks = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (seen && ++ticks > 100) dialog->reject();  // never hang on a dialog that would not close
      if (seen) return;
      seen = true;
      // The name typed into the dialog, as a user would, is what it answers.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (c.accept && name) {
        name->setText(QString::fromStdString(other.string()));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      } else {
        dialog->reject();
      }
    });
    answer.start();
    ASSERT_TRUE(harness.Click(kSelectFolder)) << c.what;
    ASSERT_TRUE(harness.WaitIdle()) << c.what;
    EXPECT_TRUE(seen) << c.what;
    QStringList names;
    for (int i = 0; i < List()->topLevelItemCount(); ++i) names << List()->topLevelItem(i)->text(0);
    names.sort();
    EXPECT_EQ(names, c.listed) << c.what;
    if (c.accept) {
      EXPECT_EQ(folderText(), QString::fromStdString(other.string()) + "/") << c.what;
      EXPECT_TRUE(qobject_cast<QLineEdit*>(harness.FindControl(kFileBox))->text().isEmpty()) << c.what;
      EXPECT_FALSE(GoEnabled()) << c.what;
    } else {
      EXPECT_EQ(folderText(), before) << c.what;
      EXPECT_TRUE(GoEnabled()) << c.what;
    }
  }
}

}  // namespace
