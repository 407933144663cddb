// cfgpro.so in the module harness: start-up and its failure, the host's
// caption, the link header, the access buttons and the project round trip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QPixmap>
#include <QTreeWidget>
#include <filesystem>

#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "velsim/config_instrument.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "test_support.h"
#include "tpf_writer.h"

namespace {

// The shipped page description of the harness's instrument (family 5).
std::string ShippedPages() {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  return velmora::testsupport::readFile(std::filesystem::path(source ? source : ".") / "data/velconfig2/5_disp");
}

class CfgproPlugin : public modhost::ModuleTest {
protected:
  static void SetUpTestSuite() {
    // The plug-in reads velconfig2.tpf beside the running program.
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string pages = ShippedPages();
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(tpftool::buildPackage({{"5_disp", std::vector<uint8_t>(pages.begin(), pages.end())}}, bytes, error))
        << error;
    // Every test case runs in a process of its own, possibly side by side:
    // the package is replaced whole, never seen half written.
    ASSERT_TRUE(velmora::writeFileAtomically(velmora::programFolder() / "velconfig2.tpf", bytes));
  }
  // The window stays hidden until a download succeeded, so its controls
  // are looked up directly.
  QWidget* Control(int id) const {
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      if (w->property("velControlId").toInt() == id) return w;
    return nullptr;
  }
  QTreeWidget* Tree() const { return harness.moduleWindow()->findChild<QTreeWidget*>(); }
};

TEST_F(CfgproPlugin, StartsWithTheTreeOfItsPageDescription) {
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  EXPECT_EQ(harness.caption(), "Setup");
  EXPECT_TRUE(harness.hasProjectData());
  ASSERT_NE(harness.moduleWindow(), nullptr);
  EXPECT_EQ(harness.moduleWindow()->parentWidget(), harness.container());
  QTreeWidget* tree = Tree();
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QStringList texts;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) texts << (*it)->text(0);
  EXPECT_TRUE(texts.contains("Instrument"));
  EXPECT_TRUE(texts.contains("Sensor 1"));
  EXPECT_TRUE(texts.contains("Sensor 16"));
  EXPECT_FALSE(texts.contains("Sensor 17"));
  EXPECT_TRUE(texts.contains("Bottle 2"));
  EXPECT_FALSE(texts.contains("Wireless"));  // the harness instrument carries no radio
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 1), 1u);
  // The pictures come with the plug-in.
  EXPECT_FALSE(QPixmap(":/config_controls_qt/png/1007.png").isNull());
  EXPECT_FALSE(QPixmap(":/config_controls_qt/png/1030.png").isNull());
  harness.Unload();
}

TEST_F(CfgproPlugin, AFailedStartLeavesNoWidget) {
  harness.instrument().setIdValue(0x09030000);  // a family without a page description
  const int before = static_cast<int>(harness.container()->children().size());
  EXPECT_FALSE(harness.Load(CFGPRO_PLUGIN));
  bool mentions261 = false;
  for (const auto& m : harness.loadMessages()) mentions261 = mentions261 || m.find("261") != std::string::npos;
  EXPECT_TRUE(mentions261);
  EXPECT_EQ(static_cast<int>(harness.container()->children().size()), before);
}

TEST_F(CfgproPlugin, AccessMaskDecidesTheDeviceButtons) {
  harness.host().accessMask = 0x01;
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  QWidget* download = Control(11402);
  QWidget* upload = Control(11403);
  QWidget* all = Control(11405);
  ASSERT_TRUE(download && upload && all);
  EXPECT_TRUE(download->isEnabledTo(harness.moduleWindow()));
  EXPECT_FALSE(upload->isEnabledTo(harness.moduleWindow()));
  EXPECT_FALSE(all->isEnabledTo(harness.moduleWindow()));
  harness.Unload();
}

TEST_F(CfgproPlugin, NothingToStoreBeforeTheFirstDownload) {
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  // Nothing was read yet: the save writes nothing and succeeds, and such a
  // file holds no configuration to load.
  EXPECT_EQ(harness.SaveData(), 0);
  EXPECT_EQ(harness.LoadData(), 0xFFFD);
  harness.Unload();
}

TEST_F(CfgproPlugin, AFailedFirstDownloadKeepsTheModuleHidden) {
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  harness.AnswerBox(QMessageBox::Ok, "Cannot communicate");
  EXPECT_FALSE(harness.Show());
  EXPECT_FALSE(harness.moduleWindow()->isVisible());
  // The next press tries again.
  harness.AnswerBox(QMessageBox::Ok, "Cannot communicate");
  EXPECT_FALSE(harness.Show());
  harness.Unload();
}

// The first show expands the tree and selects the summary root; a later
// show leaves the tree as the user left it.
TEST_F(CfgproPlugin, OnlyTheFirstShowExpandsTheTree) {
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  QWidget* window = harness.moduleWindow();
  window->show();
  QTreeWidget* tree = Tree();
  ASSERT_TRUE(harness.WaitFor([&] { return tree->currentItem() != nullptr; }));
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(tree->currentItem(), root);
  EXPECT_TRUE(root->isExpanded());
  // The root shows the summary: of get, set and export only export.
  EXPECT_FALSE(Control(11400)->isEnabledTo(window));
  EXPECT_FALSE(Control(11401)->isEnabledTo(window));
  EXPECT_TRUE(Control(11407)->isEnabledTo(window));
  tree->setCurrentItem(root->child(0));
  EXPECT_FALSE(Control(11407)->isEnabledTo(window));
  root->setExpanded(false);
  window->hide();
  window->show();
  harness.WaitIdle();
  EXPECT_FALSE(root->isExpanded());
  EXPECT_EQ(tree->currentItem(), root->child(0));
  window->hide();
  harness.Unload();
}

// The summary prints through the host's printer: here a PDF file, read
// back by an independent tool.
TEST_F(CfgproPlugin, PrintsTheSummaryOnTheHostPrinter) {
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  // The print dialog is answered with its own settings.
  QTimer accept;
  QObject::connect(&accept, &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
  });
  accept.start(20);
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 1, 0), 0u);
  accept.stop();
  ASSERT_TRUE(std::filesystem::exists(harness.printerOutput()));
  const std::string text = velmora::testsupport::run(
      {"/usr/bin/pdftotext", "-layout", harness.printerOutput().string(), "-"}).out;
  EXPECT_NE(text.find("Simulated instrument (123-456789)"), std::string::npos) << text;
  std::string bare = text;
  std::erase(bare, ' ');
  EXPECT_NE(bare.find("1/"), std::string::npos) << text;  // the page footer
  harness.Unload();
}

// The first show downloads everything from the instrument under the
// progress dialog; a later show does not ask again.
TEST_F(CfgproPlugin, TheFirstShowDownloadsFromTheInstrument) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  EXPECT_TRUE(harness.Show());
  EXPECT_GT(sim.calls[0x4040], 0) << "the sensor list is read first";
  // One page per simulated sensor, titled name(unit).
  QTreeWidgetItem* branch = nullptr;
  for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
    if ((*it)->text(0) == "Sensors") branch = *it;
  ASSERT_NE(branch, nullptr);
  ASSERT_EQ(branch->childCount(), 3);
  EXPECT_TRUE(branch->child(2)->text(0).startsWith("Sensor 2(")) << branch->child(2)->text(0).toStdString();
  const int listReads = sim.calls[0x4040];
  harness.moduleWindow()->hide();
  EXPECT_TRUE(harness.Show());
  EXPECT_EQ(sim.calls[0x4040], listReads);
  // Now there is a configuration to keep.
  EXPECT_EQ(harness.SaveData(), 0);
  sim.Populate(2);
  EXPECT_EQ(harness.LoadData(), 0);
  EXPECT_EQ(branch->childCount(), 3) << "the project's sensors, not the instrument's";
  harness.Unload();
}

// Stopped while the instrument keeps silent: the user is told, the module
// stays hidden.
TEST_F(CfgproPlugin, ACancelledFirstDownloadSaysSo) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.faults[0x4040] = {velsim::cfgpro::CommandFault::Kind::Silence, 1};
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d && d->inherits("modkit_ui::CProcessDlg")) {
      for (auto* b : d->findChildren<QPushButton*>())
        if (b->property("velControlId").toInt() == 2) b->click();
      cancel.stop();
    }
  });
  cancel.start(100);
  harness.AnswerBox(QMessageBox::Ok, "Stopped by user.");
  EXPECT_FALSE(harness.Show());
  EXPECT_FALSE(harness.moduleWindow()->isVisible());
  harness.Unload();
}

// The device buttons run their transfers against the instrument; an upload
// asks first.
TEST_F(CfgproPlugin, DeviceButtonsRunTheirTransfers) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  const int reads = sim.calls[0x4040];
  ASSERT_TRUE(harness.Click(11402));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_GT(sim.calls[0x4040], reads);
  for (int command : {11403, 11405}) {
    SCOPED_TRACE(command);
    const int before = sim.calls[0x4040];
    harness.AnswerBox(QMessageBox::No, "upload all");
    ASSERT_TRUE(harness.Click(command));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_EQ(sim.calls[0x4040], before) << "declined: the instrument is not asked";
    harness.AnswerBox(QMessageBox::Yes, "upload all");
    ASSERT_TRUE(harness.Click(command));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_GT(sim.calls[0x4040], before) << "the upload compares the sensor list";
  }
  harness.Unload();
}

// The host unloads the module while its download waits on a silent
// instrument: the transfer stops and the unload returns promptly.
TEST_F(CfgproPlugin, UnloadDuringADownloadReturnsPromptly) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.faults[0x4040] = {velsim::cfgpro::CommandFault::Kind::Silence, 1};
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  std::chrono::steady_clock::duration took{};
  QTimer unload;
  QObject::connect(&unload, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d || !d->inherits("modkit_ui::CProcessDlg")) return;
    unload.stop();
    const auto start = std::chrono::steady_clock::now();
    harness.Unload();
    took = std::chrono::steady_clock::now() - start;
  });
  unload.start(100);
  harness.Show();
  EXPECT_GT(took.count(), 0) << "the unload ran while the dialog was up";
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
