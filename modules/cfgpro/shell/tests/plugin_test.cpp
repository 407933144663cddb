// cfgpro.so in the module harness: start-up and its failure, the host's
// caption, the link header, the access buttons and the project round trip.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "modkit/compress.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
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

// A variant of the simulated instrument with pages of its own (the page
// description of the exact id goes before the family's): the user's gas
// grid, the link module, one alarm limit of the first sensor, and the sensor branch whose
// sensor list read brings the gas lists.
constexpr uint32_t kGridInstrumentId = 0x05030001;
constexpr int kMyGasPage = 10000, kMyGasGrid = 10001, kLimitPage = 20000, kLimitEdit = 20001, kLinkPage = 70000,
              kLinkCombo = 70001, kShownLimitPage = 20100, kShownLimitEdit = 20101;
constexpr const char* kGridPages = R"(<?xml version="1.0" encoding="UTF-8"?>
<content>
  <sub id="10000" name="My gases" icon="6">
    <gridctrl id="10001" name="My gases" left="20" top="10" right="600" bottom="300"/>
    <get id="10000" cmd="4079" ctrls="10001"/>
    <set id="10000" cmd="4279" ctrls="10001"/>
  </sub>
  <sub id="40000" name="Sensors" icon="5" sensor="1">
    <sub id="41000" name="Sensor %d" icon="2" repeat="16,100">
      <text id="41001" name="Sensor" left="20" top="10" right="400" bottom="32"/>
    </sub>
  </sub>
  <sub id="70000" name="Link" icon="8">
    <combo id="70001" name="Link module" left="240" top="10" right="360" bottom="32"/>
    <get id="70000" cmd="2092" ctrls="70001"/>
    <set id="70000" cmd="2292" ctrls="70001"/>
  </sub>
  <sub id="20000" name="Limits" icon="2">
    <edit id="20001" name="low_alarm" left="20" top="10" right="200" bottom="32" min="0" max="100000"/>
    <set id="20000" cmd="2223" ctrls="20001"/>
  </sub>
  <sub id="20100" name="Limits shown" icon="2">
    <edit id="20101" name="low_alarm" left="20" top="10" right="200" bottom="32" min="0" max="100000"/>
    <set id="20100" cmd="2223"/>
  </sub>
</content>
)";

// protoc's text of the configuration message a saved project holds, read
// with olefile; the times of the save left out. Empty when unreadable.
std::string SavedConfiguration(const std::filesystem::path& project) {
  const auto s1 = velmora::testsupport::python(
      "import olefile,sys\nsys.stdout.buffer.write(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2]).read())",
      {project.string(), "CONFIG/S1"});
  if (s1.exitCode != 0 || s1.out.size() <= 4) return {};
  std::vector<uint8_t> message;
  if (!DecompressByteArray(std::vector<uint8_t>(s1.out.begin() + 4, s1.out.end()), message, 64u << 20)) return {};
  velmora::testsupport::TempDir dir;
  velmora::testsupport::writeFile(dir / "config.bin", std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR " qelinstrument.proto < " +
           (dir / "config.bin").string()});
  if (decoded.exitCode != 0) return {};
  std::string out;
  std::istringstream lines(decoded.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("gmt_config_time") == std::string::npos && line.find("gmt_last_update_time") == std::string::npos)
      out += line + "\n";
  return out;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The before-the-dash part of a gas choice ("131 - Gas" -> "131").
QString ChoiceNumber(const QString& choice) { return choice.section(" - ", 0, 0); }

class CfgproPlugin : public modhost::ModuleTest {
protected:
  static void SetUpTestSuite() {
    // The plug-in reads velconfig2.tpf beside the running program.
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string pages = ShippedPages();
    ASSERT_FALSE(pages.empty());
    const std::string grid = kGridPages;
    const char* sourceDir = std::getenv("VELMORA_SOURCE_DIR");
    const std::string korrin = velmora::testsupport::readFile(
        std::filesystem::path(sourceDir ? sourceDir : ".") / "data/velconfig2/3_disp");
    ASSERT_FALSE(korrin.empty());
    ASSERT_TRUE(tpftool::buildPackage({{"5_disp", std::vector<uint8_t>(pages.begin(), pages.end())},
                                       {"3_disp", std::vector<uint8_t>(korrin.begin(), korrin.end())},
                                       {"05030001_disp", std::vector<uint8_t>(grid.begin(), grid.end())}},
                                      bytes, error))
        << error;
    // Every test case runs in a process of its own, possibly side by side:
    // the package is replaced whole, never seen half written.
    ASSERT_TRUE(velmora::writeFileAtomically(velmora::programFolder() / "velconfig2.tpf", bytes));
    // The sensor and unit names come from general.tpf beside the program.
    const char* source = std::getenv("VELMORA_SOURCE_DIR");
    const auto general = std::filesystem::path(source ? source : ".") / "data/general";
    std::vector<tpftool::InputEntry> files;
    for (const char* name : {"sensor", "unitcode", "instr_lookup"}) {
      const std::string text = velmora::testsupport::readFile(general / name);
      ASSERT_FALSE(text.empty()) << name;
      files.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    }
    bytes.clear();
    ASSERT_TRUE(tpftool::buildPackage(files, bytes, error)) << error;
    ASSERT_TRUE(velmora::writeFileAtomically(velmora::programFolder() / "general.tpf", bytes));
  }
  // The window stays hidden until a download succeeded, so its controls
  // are looked up directly.
  QWidget* Control(int id) const {
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      if (w->property("velControlId").toInt() == id) return w;
    return nullptr;
  }
  QTreeWidget* Tree() const { return harness.moduleWindow()->findChild<QTreeWidget*>(); }
  // Makes the page current as a click in the tree does (once the first
  // show has expanded the tree and selected its root).
  bool SelectPage(int pageId) {
    if (!harness.WaitIdle()) return false;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toInt() == pageId) {
        Tree()->setCurrentItem(*it);
        return harness.WaitIdle();
      }
    return false;
  }
  // What a user does to a grid cell with a drop-down: opens its editor,
  // picks the choice and leaves the cell with Enter.
  bool ChooseInCell(QTableWidget* grid, int row, int col, const std::function<int(QComboBox*)>& pick) {
    QTableWidgetItem* item = grid->item(row, col);
    if (!item) return false;
    grid->setCurrentCell(row, col);
    grid->editItem(item);
    auto* combo = grid->viewport()->findChild<QComboBox*>();
    if (!combo) return false;
    combo->setCurrentIndex(pick(combo));
    QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(grid->model()->index(row, col));
    Q_EMIT delegate->commitData(combo);
    Q_EMIT delegate->closeEditor(combo, QAbstractItemDelegate::SubmitModelCache);
    return harness.WaitIdle();
  }
  // The upload button, its question answered Yes.
  bool UploadAll() {
    harness.AnswerBox(QMessageBox::Yes, "upload all");
    return harness.Click(11403) && harness.WaitIdle();
  }
  // The simulated instrument's radio and Wi-Fi module, as the host's
  // detection records them.
  void FitSimulatorModules() {
    auto& r = harness.instrument();
    r.subModuleCount = 2;
    const struct {
      uint32_t id;
      uint8_t kind;
      const char* name;
    } modules[] = {{18, 1, "Sim radio"}, {19, 11, "Sim Wi-Fi"}};
    for (size_t k = 0; k < 2; ++k) {
      r.subModules[k] = SubModuleInfo{};
      r.subModules[k].id = modules[k].id;
      r.subModules[k].kind = modules[k].kind;
      r.subModules[k].hasSerial = 1;
      std::strncpy(r.subModules[k].name, modules[k].name, sizeof r.subModules[k].name - 1);
    }
  }
  // One sensor, the radio on at once, the modules fitted and a stored link
  // that names the radio's position, which is no link module.
  void NoLinkModuleChosen(velsim::cfgpro::ConfigInstrument& sim) {
    sim.Populate(1);
    sim.radioDelay = 0;
    sim.items[0x2092] = {1};
    FitSimulatorModules();
  }
  // The combo's first entry chosen as a user does, seen by the host as an edit.
  bool ChooseFirst(QComboBox* combo) {
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    return harness.WaitFor([&] { return harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED) > 0; });
  }
  // The plug-in against `node`, loaded and shown (its first download done).
  bool LoadAndShow(const std::shared_ptr<velsim::Node>& node) {
    return harness.UseSimulator(node) && harness.Load(CFGPRO_PLUGIN) && harness.Show();
  }
  // The report's text for the simulated instrument with one sensor and its
  // modules, shown; empty when it does not show.
  std::string SimulatorSummary(velsim::cfgpro::ConfigInstrument& sim, const std::shared_ptr<velsim::Node>& node) {
    sim.Populate(1);
    sim.radioDelay = 0;
    FitSimulatorModules();
    if (!LoadAndShow(node)) return {};
    auto* report = qobject_cast<QTextEdit*>(Control(13503));
    return report ? report->toPlainText().toStdString() + "\n" : std::string();
  }
  // The harness instrument with the grid pages, against `sim`, shown.
  bool LoadGridPages(const std::shared_ptr<velsim::Node>& node) {
    harness.instrument().setIdValue(kGridInstrumentId);
    return harness.UseSimulator(node) && harness.Load(CFGPRO_PLUGIN) && harness.Show();
  }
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

// The Korrin 2, which the instrument table gives the module, starts with
// its own pages.
TEST_F(CfgproPlugin, TheKorrin2StartsWithItsPages) {
  harness.instrument().setIdValue(0x03000000);
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  QStringList texts;
  for (QTreeWidgetItemIterator it(Tree()); *it; ++it) texts << (*it)->text(0);
  EXPECT_TRUE(texts.contains("Instrument"));
  EXPECT_TRUE(texts.contains("Sensor 1"));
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

// An upload without an edit writes the logged-sensor marks as the pages
// hold them: the check box of each sensor the instrument has.
TEST_F(CfgproPlugin, AnUnchangedUploadKeepsTheLoggedSensors) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.radioDelay = 0;
  ASSERT_EQ(sim.items[0x203C], (velsim::Bytes{0x01, 0x23}));
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  harness.AnswerBox(QMessageBox::Yes, "upload all");
  ASSERT_TRUE(harness.Click(11403));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_FALSE(sim.writes[0x223C].empty()) << "the map is written";
  EXPECT_EQ(sim.items[0x203C], (velsim::Bytes{0, 3})) << "sensors 0 and 1 of the instrument's 0x0123";
  harness.Unload();
}

// The pages' widgets are made when a page is first needed, not at the
// start: an upload right after the first show, with no page shown, writes
// to the instrument exactly what it writes once every page has been shown.
TEST_F(CfgproPlugin, AnUploadBeforeAnyPageIsShownWritesWhatTheShownPagesWrite) {
  auto pageWidgets = [this] {
    int n = 0;
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      n += w->property("velControlId").isValid() && w->parentWidget() &&
           w->parentWidget()->inherits("config_controls_qt::VelControlClient");
    return n;
  };
  auto upload = [&](bool showEveryPage, std::map<uint16_t, std::vector<velsim::Bytes>>& writes) {
    auto node = std::make_shared<velsim::Node>();
    velsim::cfgpro::ConfigInstrument sim(node);
    sim.Populate(3);
    sim.radioDelay = 0;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
    const int atStart = pageWidgets();
    ASSERT_TRUE(harness.Show());
    if (showEveryPage) {
      std::vector<int> pages;
      for (QTreeWidgetItemIterator it(Tree()); *it; ++it) pages.push_back((*it)->data(0, Qt::UserRole).toInt());
      for (int page : pages) ASSERT_TRUE(SelectPage(page)) << page;
      ASSERT_TRUE(SelectPage(0));
      EXPECT_GT(pageWidgets(), 2 * atStart) << "most pages are built when first shown";
    }
    sim.writes.clear();
    harness.AnswerBox(QMessageBox::Yes, "upload all");
    ASSERT_TRUE(harness.Click(11403));
    ASSERT_TRUE(harness.WaitIdle());
    writes = sim.writes;
    // The instrument's clock is set to the computer's at the upload.
    EXPECT_EQ(writes.erase(0x2242), 1u);
    harness.Unload();
  };
  std::map<uint16_t, std::vector<velsim::Bytes>> unshown, shown;
  upload(false, unshown);
  upload(true, shown);
  EXPECT_GT(unshown.size(), 10u) << "the pages' items are written";
  EXPECT_EQ(unshown, shown);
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

// An edit of the user's gas grid reaches the working record when the cell
// is left: the project saved then holds it, and a page write of the
// reopened project puts it into the instrument.
TEST_F(CfgproPlugin, AGridEditReachesTheProjectWhenTheCellIsLeft) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  sim.myGasList[0] = {0, 0, 0};  // list kind 0, its first gas
  ASSERT_TRUE(LoadGridPages(node));
  ASSERT_TRUE(SelectPage(kMyGasPage));
  auto* grid = qobject_cast<QTableWidget*>(Control(kMyGasGrid));
  ASSERT_NE(grid, nullptr);
  ASSERT_GT(grid->rowCount(), 0);
  const QString nameBefore = grid->item(0, 2)->text();
  QString chosen;
  harness.ClearMessages();
  ASSERT_TRUE(ChooseInCell(grid, 0, 1, [&](QComboBox* c) {
    chosen = c->itemText(1);  // the kind's second gas
    return 1;
  }));
  EXPECT_EQ(grid->item(0, 1)->text(), ChoiceNumber(chosen)) << "the cell keeps the gas number";
  EXPECT_NE(grid->item(0, 2)->text(), nameBefore) << "the name column follows the choice";
  EXPECT_GT(harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED), 0u) << "the host hears of the change";
  EXPECT_TRUE(sim.writes[0x4279].empty()) << "only a write goes to the instrument";
  ASSERT_EQ(harness.SaveData(), 0);

  // Reopened by a fresh module on the same instrument, then written.
  harness.Unload();
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(SelectPage(kMyGasPage));
  grid = qobject_cast<QTableWidget*>(Control(kMyGasGrid));
  EXPECT_EQ(grid->item(0, 1)->text(), ChoiceNumber(chosen));
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(sim.writes[0x4279].size(), 10u);
  EXPECT_EQ(sim.myGasList[0], (std::array<uint8_t, 3>{0, 0, 1})) << "kind 0, its second gas";
  harness.Unload();
}

// A page write that finds a cell changed without an edit of its own (the
// write came first) still reads the grid.
TEST_F(CfgproPlugin, APageWriteReadsTheUserGasGrid) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  ASSERT_TRUE(LoadGridPages(node));
  ASSERT_TRUE(SelectPage(kMyGasPage));
  auto* grid = qobject_cast<QTableWidget*>(Control(kMyGasGrid));
  ASSERT_NE(grid, nullptr);
  const QStringList choices = grid->item(0, 1)->data(Qt::UserRole + 1).toStringList();
  ASSERT_GT(choices.size(), 2);
  grid->item(0, 1)->setText(ChoiceNumber(choices[2]));
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(sim.myGasList[0], (std::array<uint8_t, 3>{0, 0, 2}));
  harness.Unload();
}

// A value finer than the sensor's resolution: the page write tells the user
// the step and writes nothing.
TEST_F(CfgproPlugin, AValueFinerThanTheResolutionIsRefusedWithItsStep) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  ASSERT_TRUE(LoadGridPages(node));
  ASSERT_TRUE(SelectPage(kLimitPage));
  auto* edit = qobject_cast<QLineEdit*>(Control(kLimitEdit));
  ASSERT_NE(edit, nullptr);
  edit->setText("1.234567");
  harness.AnswerBox(QMessageBox::Ok, "should be a multiple of");
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(sim.writes[0x2223].empty());
  ASSERT_FALSE(harness.boxes().empty());
  EXPECT_EQ(harness.boxes().back().title, "ERROR");
  harness.Unload();
}

// Firmware other than the one the configuration was read from: the upload
// asks; No ends it before anything is written, Yes writes.
TEST_F(CfgproPlugin, AnUploadToOtherFirmwareAsksFirst) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  node->firmware = "1.24A";
  auto written = [&] {
    for (const auto& [code, payloads] : sim.writes)
      if (!payloads.empty()) return true;
    return false;
  };
  struct Case {
    QMessageBox::StandardButton answer;
    bool written;
  } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == QMessageBox::Yes ? "yes" : "no");
    sim.writes.clear();
    harness.AnswerBox(QMessageBox::Yes, "upload all");
    harness.AnswerBox(c.answer, "Firmware version does not match");
    ASSERT_TRUE(harness.Click(11403));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_EQ(written(), c.written);
    EXPECT_EQ(harness.boxes().back().icon, QMessageBox::Question);
  }
  harness.Unload();
}

// Downloaded, saved, reopened by a fresh module and saved again: the second
// project holds the same configuration as the first, bottles, custom gases,
// gas lists, calibration references, sensors and the radio's settings (its
// modules fitted, so the wireless pages show) included.
TEST_F(CfgproPlugin, AReopenedProjectKeepsTheWholeConfiguration) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.radioDelay = 0;
  ASSERT_EQ(sim.bottles.size(), 2u);
  FitSimulatorModules();
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  const auto first = harness.dataFolder() / "first.vel";
  ASSERT_EQ(harness.SaveData(first), 0);
  const std::string saved = SavedConfiguration(first);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(Occurrences(saved, "gas_bottle {"), 2u) << saved.substr(0, 4000);
  EXPECT_EQ(Occurrences(saved, "custom_gas_list {"), 8u);
  EXPECT_EQ(Occurrences(saved, "my_gas_list {"), 10u);
  EXPECT_EQ(Occurrences(saved, "sensor_config_info {"), 3u);
  EXPECT_NE(saved.find("gas_lot_number"), std::string::npos);
  // The radio type the instrument's radio configuration reports.
  const size_t wireless = saved.find("wireless_setting {");
  ASSERT_NE(wireless, std::string::npos) << saved.substr(0, 4000);
  EXPECT_NE(saved.find("  radio_type: 2", wireless), std::string::npos) << saved.substr(wireless, 600);

  harness.Unload();
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_EQ(harness.LoadData(first), 0);
  const auto second = harness.dataFolder() / "second.vel";
  ASSERT_EQ(harness.SaveData(second), 0);
  EXPECT_EQ(SavedConfiguration(second), saved);
  // The reopened tree has both bottles.
  QStringList texts;
  for (QTreeWidgetItemIterator it(Tree()); *it; ++it) texts << (*it)->text(0);
  EXPECT_TRUE(texts.contains("Bottle 2"));
  harness.Unload();
}

// With a fleet service set, the downloaded configuration goes to it; the
// unload waits for a send under way, which the service holds back a while.
TEST_F(CfgproPlugin, TheConfigurationReachesTheFleetServiceByTheUnload) {
  velmora::testing::FleetService service;
  const std::string url = service.url();
  velmora::testing::FleetService::Answer slow;
  slow.delay = std::chrono::milliseconds(1500);
  service.queueSendMessage(slow);
  harness.host().fleetServiceUrl = url.c_str();
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  sim.sensors[0].serial = "1234567890";
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  EXPECT_EQ(service.count("SendMessage"), 0u) << "the upload waits for a quiet while";
  const auto start = std::chrono::steady_clock::now();
  harness.Unload();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400)) << "the unload waited for the send";
  EXPECT_LT(took, std::chrono::seconds(40)) << "within the link's time-outs";
  ASSERT_EQ(service.count("SendMessage"), 1u);
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage") continue;
    EXPECT_EQ(r.fields.at("MessageClass"), "message.commondatabase.UpdateInstrumentConfigInfo");
    const std::string text = velmora::testing::DecodeConfigMessage(r.fields.at("MessageInput"), CFGPRO_PROTO_DIR);
    EXPECT_NE(text.find("model_name:"), std::string::npos) << text.substr(0, 2000);
    EXPECT_EQ(Occurrences(text, "sensor_config_info {"), 2u);
    EXPECT_NE(text.find("product_id: 84082688"), std::string::npos) << "both model bytes set: the id as it is";
    // The simulated model is one whose sensors carry "S0".
    EXPECT_NE(text.find("sensor_sn: \"S01234567890\""), std::string::npos) << "a ten-character serial has its prefix";
  }
}

}  // namespace

namespace {

// Everything the simulator keeps that an upload may write, as comparable
// bytes by name.
std::map<std::string, velsim::Bytes> Stored(const velsim::cfgpro::ConfigInstrument& sim) {
  std::map<std::string, velsim::Bytes> out;
  char name[32];
  for (const auto& [code, value] : sim.items) {
    std::snprintf(name, sizeof name, "item %04X", code);
    out[name] = value;
  }
  for (const auto& s : sim.sensors) {
    const std::string at = "socket " + std::to_string(s.socket) + " ";
    out[at + "id"] = {s.idHigh, s.idLow};
    out[at + "serial"] = velsim::Bytes(s.serial.begin(), s.serial.end());
    out[at + "gas choice"] = {uint8_t(s.calGas >> 8), uint8_t(s.calGas), uint8_t(s.measGas >> 8), uint8_t(s.measGas),
                              s.calIgt, s.measIgt};
    out[at + "serial date"] = {s.year, s.month};
    out[at + "settings"] = {uint8_t(s.bumpInterval >> 8), uint8_t(s.bumpInterval), uint8_t(s.calInterval >> 8),
                            uint8_t(s.calInterval), s.bumpTolerance, s.userCalType, s.enabled, s.unit};
    out[at + "extra"] = s.extra;
    out[at + "cross"] = s.crossCal;
    for (const auto& [bit, v] : s.limits)
      out[at + "limit " + std::to_string(bit)] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  }
  for (size_t k = 0; k < sim.customGas.size(); ++k) out["custom gas " + std::to_string(k)] = sim.customGas[k];
  for (size_t k = 0; k < sim.myGasList.size(); ++k)
    out["my gas " + std::to_string(k)] = velsim::Bytes(sim.myGasList[k].begin(), sim.myGasList[k].end());
  for (size_t b = 0; b < sim.bottles.size(); ++b) {
    const std::string at = "bottle " + std::to_string(b) + " ";
    out[at + "lot"] = sim.bottles[b].lot;
    out[at + "group"] = {sim.bottles[b].group, sim.bottles[b].configurable};
    for (size_t g = 0; g < sim.bottles[b].gases.size(); ++g) out[at + "gas " + std::to_string(g)] = sim.bottles[b].gases[g];
  }
  out["glance sequence"] = sim.glanceSequence;
  for (size_t k = 0; k < sim.wifiMessages.size(); ++k)
    for (char16_t c : sim.wifiMessages[k]) out["wifi message " + std::to_string(k)].push_back(uint8_t(c));
  return out;
}

std::string Hex(const velsim::Bytes& b) {
  std::string t;
  char x[4];
  for (uint8_t v : b) std::snprintf(x, sizeof x, "%02X ", v), t += x;
  return t;
}

// The instrument keeps `expected`, item by item, but for what an upload
// writes on purpose even unchanged: the clock from the PC's (the page's
// check box is on), and the logged-sensor map as the pages hold it, one
// mark per sensor the instrument has.
void ExpectKept(const std::map<std::string, velsim::Bytes>& expected, const velsim::cfgpro::ConfigInstrument& sim) {
  const auto after = Stored(sim);
  const std::set<std::string> rewritten = {"item 2052", "item 203C"};
  for (const auto& [name, value] : expected) {
    if (rewritten.count(name)) continue;
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(Hex(after.at(name)), Hex(value)) << name;
  }
  EXPECT_EQ(after.size(), expected.size()) << "no sensor came or went";
}

}  // namespace

// Downloaded from the simulator, uploaded without an edit: every page's
// read-back is accepted without a word, and the instrument keeps exactly
// what it held (its modules fitted, so the wireless and Wi-Fi pages write
// too).
TEST_F(CfgproPlugin, AnUnchangedUploadStoresWhatWasRead) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  sim.radioDelay = 0;
  FitSimulatorModules();
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  const auto before = Stored(sim);
  sim.writes.clear();
  ASSERT_TRUE(UploadAll());
  for (const auto& box : harness.boxes()) EXPECT_TRUE(box.expected) << box.text.toStdString();
  EXPECT_FALSE(sim.writes[0x223C].empty()) << "the upload wrote";
  ExpectKept(before, sim);
  harness.Unload();
}

// A page whose only set entry lists no control is shown read-only with Set
// off; a page whose set entry lists its edit can be written.
TEST_F(CfgproPlugin, APageWithoutAWrittenControlIsReadOnly) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  ASSERT_TRUE(LoadGridPages(node));
  QWidget* window = harness.moduleWindow();
  window->show();
  ASSERT_TRUE(SelectPage(kShownLimitPage));
  ASSERT_NE(Control(kShownLimitEdit), nullptr);
  EXPECT_FALSE(Control(kShownLimitEdit)->isEnabledTo(window));
  EXPECT_FALSE(Control(11401)->isEnabledTo(window)) << "Set";
  ASSERT_TRUE(SelectPage(kLimitPage));
  EXPECT_TRUE(Control(kLimitEdit)->isEnabledTo(window));
  EXPECT_TRUE(Control(11401)->isEnabledTo(window));
  harness.Unload();
}

// A stored link that names none of the instrument's link modules: the
// page's write asks for a choice on the link's page and writes nothing;
// once the user has chosen, the write stores the choice.
TEST_F(CfgproPlugin, AWriteWithNoLinkModuleChosenSaysSoOnItsPage) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  NoLinkModuleChosen(sim);
  ASSERT_TRUE(LoadGridPages(node));
  harness.moduleWindow()->show();  // as the host shows it
  sim.writes.clear();
  ASSERT_TRUE(SelectPage(kLinkPage));
  auto* link = qobject_cast<QComboBox*>(Control(kLinkCombo));
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->count(), 1) << "the Wi-Fi module";
  EXPECT_EQ(link->currentIndex(), -1);
  harness.AnswerBox(QMessageBox::Ok, "Must select one item.");
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(sim.writes[0x2292].empty());
  ASSERT_NE(Tree()->currentItem(), nullptr);
  EXPECT_EQ(Tree()->currentItem()->data(0, Qt::UserRole).toInt(), kLinkPage) << "the link's page is shown";

  harness.ClearMessages();
  ASSERT_TRUE(ChooseFirst(link));
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(sim.items[0x2092], (velsim::Bytes{2}));
  harness.Unload();
}

// The shipped link page with the modules the host found: its combo lists
// the Wi-Fi module; chosen there, the upload stores it and then asks each
// link module for its power.
TEST_F(CfgproPlugin, TheShippedLinkPageListsTheFittedModules) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  NoLinkModuleChosen(sim);
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  harness.moduleWindow()->show();  // as the host shows it
  ASSERT_TRUE(SelectPage(60200));
  auto* link = qobject_cast<QComboBox*>(Control(60202));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isEnabled());
  ASSERT_EQ(link->count(), 1);
  EXPECT_EQ(link->itemText(0), "WiFi");
  EXPECT_EQ(link->currentIndex(), -1);
  ASSERT_TRUE(ChooseFirst(link));
  sim.writes.clear();
  const int powerReads = sim.calls[0x2706];
  ASSERT_TRUE(UploadAll());
  for (const auto& box : harness.boxes()) EXPECT_TRUE(box.expected) << box.text.toStdString();
  EXPECT_EQ(sim.items[0x2092], (velsim::Bytes{2}));
  EXPECT_EQ(sim.writes[0x2292], (std::vector<velsim::Bytes>{{2}}));
  EXPECT_GT(sim.calls[0x2706], powerReads) << "the link module's power read back";
  harness.Unload();
}

// A download rebuilds the summary from what it read, also when nothing
// tells the host of a change (with the modules fitted the server settings,
// read after the alarm mode, clear the mark of a changed configuration).
TEST_F(CfgproPlugin, ADownloadRebuildsTheSummary) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(1);
  sim.radioDelay = 0;
  FitSimulatorModules();
  ASSERT_TRUE(LoadAndShow(node));
  harness.moduleWindow()->show();
  auto* report = qobject_cast<QTextEdit*>(Control(13503));
  ASSERT_NE(report, nullptr);
  const auto Summary = [&] { return report->toPlainText().toStdString() + "\n"; };
  EXPECT_NE(Summary().find("  LCD contrast\n\t5\n"), std::string::npos) << Summary();
  sim.items[0x2057] = {7};
  sim.items[0x4077] = {7};  // the same contrast under its newer code
  ASSERT_TRUE(harness.Click(11402));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_NE(Summary().find("  LCD contrast\n\t7\n"), std::string::npos) << Summary();
  harness.Unload();
}

// Shipped pages as a real instrument's read: the socket grid fills its page
// with nothing drawn over its rows (the serial edit that lends the cells its
// rule stays hidden), the first sensor's serial is on the Status page, a
// read-only option cannot be changed, the worker-down page offers the
// sensitivity the instrument holds, and each sensor's page shows its own
// settings.
TEST_F(CfgproPlugin, TheShippedPagesReadLikeTheInstrument) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  ASSERT_TRUE(LoadAndShow(node));
  QWidget* window = harness.moduleWindow();
  window->show();
  ASSERT_TRUE(SelectPage(20000));
  ASSERT_NE(Control(20001), nullptr);
  EXPECT_TRUE(Control(20001)->isVisible());
  ASSERT_NE(Control(20002), nullptr);
  EXPECT_FALSE(Control(20002)->isVisible());
  ASSERT_TRUE(SelectPage(1800));
  auto* first = qobject_cast<QLineEdit*>(Control(1804));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->text().toStdString(), "S0" + sim.sensors[0].serial) << "with the model's prefix";
  // A read-only option cannot be changed on its writable page.
  ASSERT_TRUE(SelectPage(8800));
  ASSERT_NE(Control(8802), nullptr);
  EXPECT_FALSE(Control(8802)->isEnabledTo(window));
  EXPECT_FALSE(Control(8803)->isEnabledTo(window));
  // The worker-down sensitivity the instrument holds is one of the page's.
  ASSERT_TRUE(SelectPage(3300));
  auto* high = qobject_cast<QAbstractButton*>(Control(3310));
  ASSERT_NE(high, nullptr);
  EXPECT_TRUE(high->isChecked());
  // A sensor's page shows its settings, with no table drawn over them; a
  // sensor with a cf limit has its calibration references on a page of
  // their own.
  for (int k : {0, 1}) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(SelectPage(30000 + 100 * k));
    auto* span = qobject_cast<QLineEdit*>(Control(30003 + 100 * k));
    ASSERT_NE(span, nullptr);
    EXPECT_TRUE(span->isVisible());
    EXPECT_FALSE(span->text().isEmpty());
    for (QTableWidget* grid : window->findChildren<QTableWidget*>())
      if (grid->isVisible() && grid->parentWidget() == span->parentWidget())
        EXPECT_FALSE(grid->geometry().intersects(span->geometry())) << "a table covers the sensor's limits";
  }
  ASSERT_TRUE(SelectPage(46100)) << "the second sensor (with a cf limit) has its references page";
  auto* refs = qobject_cast<QTableWidget*>(Control(46103));
  ASSERT_NE(refs, nullptr);
  EXPECT_TRUE(refs->isVisible());
  EXPECT_EQ(refs->rowCount(), 8);
  harness.Unload();
}

// Items the shipped pages showed without writing, each set from its page
// through the real controls: the instrument keeps what the page holds.
TEST_F(CfgproPlugin, TheShippedPagesWriteTheSettingsTheyUsedOnlyToShow) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  ASSERT_TRUE(LoadAndShow(node));
  harness.moduleWindow()->show();
  const auto click = [&](int id) {
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    if (b) b->click();
    return b != nullptr;
  };
  const auto type = [&](int id, const char* text) {
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    if (e) e->setText(text);
    return e != nullptr;
  };
  const auto checks = [&](std::initializer_list<std::pair<int, bool>> boxes) {
    for (auto [id, on] : boxes) {
      auto* b = qobject_cast<QAbstractButton*>(Control(id));
      if (!b) return false;
      b->setChecked(on);
    }
    return true;
  };
  struct Case {
    const char* what;
    int page;
    std::function<bool()> edit;
    std::function<void()> stored;
  } cases[] = {
      {"LEL unit", 7100, [&] { return click(7102); }, [&] { EXPECT_EQ(sim.items[0x2042], (velsim::Bytes{0})); }},
      {"calibration time", 7700, [&] { return type(7702, "7"); },
       [&] { EXPECT_EQ(sim.items[0x205D], (velsim::Bytes{0, 7})); }},
      {"pump run time", 7900,
       [&] {
         auto* spin = qobject_cast<QSpinBox*>(Control(7902));
         if (spin) spin->setValue(9);
         return spin != nullptr;
       },
       [&] { EXPECT_EQ(sim.items[0x206E], (velsim::Bytes{9, 2})) << "the wait time as read"; }},
      {"radiation alarm signals", 3600, [&] { return checks({{3601, true}, {3602, false}, {3603, true}}); },
       [&] { EXPECT_EQ(sim.items[0x605A], (velsim::Bytes{2})) << "light alone switched off"; }},
      {"gamma coefficient", 8400, [&] { return type(8402, "12.39"); },
       [&] { EXPECT_EQ(sim.items[0x603C], (velsim::Bytes{0, 123})) << "tenths"; }},
      {"menu access", 9100,
       [&] {
         return checks({{9101, true}, {9102, false}, {9103, false}, {9104, false}, {9105, false}, {9106, false},
                        {9107, true}});
       },
       [&] { EXPECT_EQ(sim.items[0x6056], (velsim::Bytes{0, 65})) << "the first and the seventh menu"; }},
      {"system option", 3700, [&] { return click(3708); },
       [&] { EXPECT_EQ(node->sysOptions, (velsim::Bytes{1, 0, 0, 0x41})) << "bit 24 set, the others kept"; }},
      {"switched-on sensors", 15000, [&] { return checks({{15019, false}}); },
       [&] {
         EXPECT_FALSE(sim.sensors[0].enabled);
         EXPECT_TRUE(sim.sensors[1].enabled);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SelectPage(c.page));
    ASSERT_TRUE(c.edit());
    ASSERT_TRUE(harness.Click(11401));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_TRUE(harness.boxes().empty()) << harness.boxes()[0].text.toStdString();
    c.stored();
  }
  harness.Unload();
}

// The network pages print as they read: each address as an address under
// its caption, every password masked.
TEST_F(CfgproPlugin, TheSummaryNamesTheNetworkValuesAndMasksPasswords) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  const std::string summary = SimulatorSummary(sim, node);
  ASSERT_FALSE(summary.empty());
  for (const char* line : {"\tStatic addresses\n\tAddress: 192.168.1.50\n\tGateway: 192.168.1.1\n\tNet mask: 255.255.255.0\n",
                           "\tKey: ******\n", "\tSSID: SimAP\n", "\tRemote address: 192.168.1.10\n\tRemote port: 80\n",
                           "\tAPN password: ******\n\tAPN: apn.sim\n\tAPN user: user\n"})
    EXPECT_NE(summary.find(line), std::string::npos) << line << "\nis not in\n" << summary;
  for (const char* secret : {"secretkey1", ": pass\n"}) EXPECT_EQ(summary.find(secret), std::string::npos) << secret;
  harness.Unload();
}

// The summary of the simulated instrument as the report shows it: per page
// heading its item lines.
std::map<std::string, std::vector<std::string>> SummaryBlocks(const std::string& summary) {
  std::map<std::string, std::vector<std::string>> blocks;
  std::vector<std::string>* block = nullptr;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  ", 0) == 0)
      block = &blocks[line.substr(2)];
    else if (block && line.rfind("\t", 0) == 0)
      block->push_back(line.substr(1));
  }
  return blocks;
}

// Values the summary used to print bare under a heading of several
// settings: each is now the first line under a heading that names it, or
// carries its caption.
TEST_F(CfgproPlugin, EverySummaryLineOfTheShippedPagesSaysWhatItIs) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  const std::string summary = SimulatorSummary(sim, node);
  ASSERT_FALSE(summary.empty());
  const auto blocks = SummaryBlocks(summary);
  const struct {
    const char* heading;
    const char* line;  // the first line under it, or any line with ": "
  } expected[] = {
      {"LCD contrast", "5"},
      {"Orientation", "Flipped"},
      {"Temperature (\u00b0C)", "22"},
      {"Last run time", "300"},
      {"Calibration time", "5"},
      {"Pump time", "1"},
      {"Language", "Deutsch"},
      {"Start-up", "Fast"},
      {"Zero at start", "On"},
      {"Confidence beep", "On"},
      {"Averaging", "Peak"},
      {"Alarms", "Alarm type: Automatic reset"},
      {"Alarms", "Alarm signals: On"},
      {"Print report", "Yes"},
      {"Gamma coefficient", "0.1"},
      {"Extended feature 1", "On"},
      {"Options", "Mode: Mode 1"},
      {"Tube type", "Tube"},
      {"STEL sampling", "Continuous"},
      {"Running mode", "Hygiene"},
      {"Toggle display", "On"},
      {"Tutorial", "On"},
      {"Log interval", "600"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.heading);
    auto it = blocks.find(e.heading);
    ASSERT_NE(it, blocks.end()) << "no heading\n" << summary;
    ASSERT_FALSE(it->second.empty()) << summary;
    const bool labelled = std::string(e.line).find(": ") != std::string::npos;
    if (labelled)
      EXPECT_NE(std::find(it->second.begin(), it->second.end(), e.line), it->second.end()) << summary;
    else
      EXPECT_EQ(it->second.front(), e.line) << summary;
  }
  // The Status page and its temperature in the view, with their units.
  harness.moduleWindow()->show();
  ASSERT_TRUE(SelectPage(1800));
  auto* battery = qobject_cast<QLineEdit*>(Control(1802));
  ASSERT_NE(battery, nullptr);
  EXPECT_EQ(battery->text().toStdString(), "3.7 V");
  ASSERT_TRUE(SelectPage(7500));
  auto* temperature = qobject_cast<QLineEdit*>(Control(7502));
  ASSERT_NE(temperature, nullptr);
  EXPECT_TRUE(temperature->isVisible());
  EXPECT_EQ(temperature->text().toStdString(), "22");
  ASSERT_NE(Control(7501), nullptr);
  EXPECT_EQ(Control(7501)->property("text").toString().toStdString(), "Temperature (\u00b0C)");
  harness.Unload();
}

// With no link module chosen, an edit of another control of the page asks
// nothing; the write says once that a module must be chosen.
TEST_F(CfgproPlugin, NoLinkModuleChosenIsSaidOnlyWhenWriting) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  NoLinkModuleChosen(sim);
  ASSERT_TRUE(LoadAndShow(node));
  harness.moduleWindow()->show();
  ASSERT_TRUE(SelectPage(60200));
  auto* port = qobject_cast<QLineEdit*>(Control(60206));
  ASSERT_NE(port, nullptr);
  port->setFocus();
  port->selectAll();
  QTest::keyClicks(port, "8080");
  QTest::keyClick(port, Qt::Key_Return);
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(harness.boxes().empty()) << harness.boxes()[0].text.toStdString();
  sim.writes.clear();
  harness.AnswerBox(QMessageBox::Ok, "Must select one item.");
  ASSERT_TRUE(harness.Click(11401));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(harness.boxes().size(), 1u);
  EXPECT_TRUE(sim.writes[0x2292].empty());
  harness.Unload();
}

// A gas chosen on a sensor's page survives save and reopen: the reopened
// project's upload stores it.
TEST_F(CfgproPlugin, AChosenGasSurvivesSaveReopenAndUpload) {
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  sim.radioDelay = 0;
  ASSERT_EQ(sim.sensors[1].calGas, 1);
  ASSERT_TRUE(harness.UseSimulator(node));
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  harness.moduleWindow()->show();  // as the host shows it
  // The second sensor's page: its controls are those of the first plus 100.
  ASSERT_TRUE(SelectPage(30100));
  auto* cal = qobject_cast<QComboBox*>(Control(30144));
  ASSERT_NE(cal, nullptr);
  ASSERT_EQ(cal->count(), 3 + 8) << "the kind's three gases and the eight custom gases";
  EXPECT_EQ(cal->currentIndex(), 1) << "the instrument's choice";
  // Chosen as a user does: the selection, then the combo's activation.
  harness.ClearMessages();
  cal->setCurrentIndex(2);
  Q_EMIT cal->activated(2);
  ASSERT_TRUE(harness.WaitFor([&] { return harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED) > 0; }))
      << "the host hears of the change";
  const auto project = harness.dataFolder() / "gas.vel";
  ASSERT_EQ(harness.SaveData(project), 0);

  harness.Unload();
  ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
  ASSERT_TRUE(harness.Show());
  ASSERT_EQ(harness.LoadData(project), 0);
  ASSERT_TRUE(UploadAll());
  EXPECT_EQ(sim.sensors[1].calGas, 2) << "the third gas of the list";
  EXPECT_EQ(sim.sensors[1].measGas, 2) << "unchanged";
  EXPECT_EQ(sim.sensors[0].calGas, 0);
  harness.Unload();
}

// The summary of the simulator's configuration as the window shows it: the
// datalog's start and full-memory choice and the logged sensors (the
// instrument's 16-bit map), the man-down and pump settings with their
// captions, as the instrument holds them, and no heading without a line
// under it.
TEST_F(CfgproPlugin, TheSummaryListsTheSettingsTheInstrumentHolds) {
  struct Case {
    velsim::Bytes logStart, loggedSensors;
    std::vector<const char*> shown;
  } cases[] = {
      {{2, 1},
       {0x01, 0x23},
       {"  Datalog\n\tStart: Periodic\n\tMemory full: Stop\n  Log interval\n",
        "  Sensors logged\n\tSensor 0(ppm), Sensor 1(ppm); \n",
        "  Worker down\n\tWorker down: On\n\tWindow (s): 6\n\tWarning time (s): 9\n\tSensitivity: High\n",
        "  Pump and lamp\n\tPump speed: High\n"}},
      {{0, 0},
       {0x00, 0x04},
       {"  Datalog\n\tStart: Automatic\n\tMemory full: Overwrite\n", "  Sensors logged\n\tSensor 2(%VOL); \n"}},
      {{4, 0}, {0x00, 0x04}, {"\tStart: Snapshot\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.front());
    auto node = std::make_shared<velsim::Node>();
    velsim::cfgpro::ConfigInstrument sim(node);
    sim.Populate(3);
    sim.items[0x2063] = c.logStart;
    sim.items[0x203C] = c.loggedSensors;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
    ASSERT_TRUE(harness.Show());
    auto* report = qobject_cast<QTextEdit*>(Control(13503));
    ASSERT_NE(report, nullptr);
    const std::string summary = report->toPlainText().toStdString() + "\n";
    for (const char* shown : c.shown) EXPECT_NE(summary.find(shown), std::string::npos) << shown << "\nis not in\n" << summary;
    std::istringstream lines(summary);
    std::string line, heading;
    bool listed = true;
    while (std::getline(lines, line)) {
      if (line.rfind("  ", 0) == 0) {
        EXPECT_TRUE(listed) << "\"" << heading << "\" has no line";
        heading = line;
        listed = false;
      } else if (line.rfind("\t", 0) == 0) {
        listed = true;
      }
    }
    EXPECT_TRUE(listed) << "\"" << heading << "\" has no line";
    EXPECT_EQ(summary.find("  My gases"), std::string::npos) << "the gas lists have nothing to print";
    harness.Unload();
  }
}

namespace {

// A grid or list edit as a user makes it, and what it must change.
struct GridEdit {
  int page;
  // Makes the edit on the shown page through the control's own editor.
  std::function<bool()> edit;
  // What the instrument must keep afterwards, from what it kept before.
  std::function<void(std::map<std::string, velsim::Bytes>&)> expect;
  // A line the summary shows once the edit has ended (empty: none).
  std::string summaryLine;
  // The upload asks before it writes a socket's sensor and restarts the
  // instrument: answered Yes.
  bool asksRestart = false;
};

}  // namespace

class CfgproGridEdits : public CfgproPlugin {
protected:
  // Types `text` into the cell's own line editor, over what it held (after
  // the fixed prefix of a masked cell), and leaves the cell with Enter.
  bool TypeInCell(QTableWidget* grid, int row, int col, const QString& text) {
    QTableWidgetItem* item = grid ? grid->item(row, col) : nullptr;
    if (!item || !(item->flags() & Qt::ItemIsEditable)) return false;
    grid->setCurrentCell(row, col);
    grid->editItem(item);
    auto* edit = grid->viewport()->findChild<QLineEdit*>();
    if (!edit) return false;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // A masked cell keeps its fixed prefix: the typing goes after it.
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    return harness.WaitIdle();
  }
  std::string Summary() {
    auto* report = qobject_cast<QTextEdit*>(Control(13503));
    return report ? report->toPlainText().toStdString() + "\n" : std::string();
  }
  // Downloads the simulator's configuration, makes the edit and checks that
  // it reached the working record when it ended: the host hears of a
  // change, the summary shows it, and the project saved at once (no page
  // written) holds it. An upload then stores exactly the expected bytes;
  // the saved project, reopened by a fresh module and uploaded to an
  // instrument as it was, stores the same.
  void Run(const GridEdit& c) {
    std::map<std::string, velsim::Bytes> expected;
    const auto project = harness.dataFolder() / "grid.vel";
    for (int session = 0; session < 2; ++session) {
      SCOPED_TRACE(session == 0 ? "edited" : "reopened");
      auto node = std::make_shared<velsim::Node>();
      velsim::cfgpro::ConfigInstrument sim(node);
      sim.Populate(3);
      sim.radioDelay = 0;
      ASSERT_TRUE(harness.UseSimulator(node));
      ASSERT_TRUE(harness.Load(CFGPRO_PLUGIN));
      ASSERT_TRUE(harness.Show());
      harness.moduleWindow()->show();  // as the host shows it
      if (session == 0) {
        expected = Stored(sim);
        c.expect(expected);
        ASSERT_TRUE(SelectPage(c.page));
        harness.ClearMessages();
        sim.writes.clear();
        ASSERT_TRUE(c.edit());
        ASSERT_TRUE(harness.WaitIdle());
        EXPECT_GT(harness.Count(modcontract::WM_HOST_CONTENT_MODIFIED), 0u) << "the host hears of the change";
        for (const auto& [code, payloads] : sim.writes) EXPECT_TRUE(payloads.empty()) << std::hex << code;
        if (!c.summaryLine.empty()) EXPECT_NE(Summary().find(c.summaryLine), std::string::npos) << Summary();
        ASSERT_EQ(harness.SaveData(project), 0);
      } else {
        ASSERT_EQ(harness.LoadData(project), 0);
      }
      harness.AnswerBox(QMessageBox::Yes, "upload all");
      if (c.asksRestart) harness.AnswerBox(QMessageBox::Yes, "restart instrument");
      ASSERT_TRUE(harness.Click(11403) && harness.WaitIdle());
      for (const auto& box : harness.boxes()) EXPECT_TRUE(box.expected) << box.text.toStdString();
      ExpectKept(expected, sim);
      harness.Unload();
    }
  }
  QTableWidget* Grid(int id) { return qobject_cast<QTableWidget*>(Control(id)); }
};

// The custom-gas grid: a gas's name and one of its correction factors
// typed into their cells.
TEST_F(CfgproGridEdits, ACustomGasEditReachesTheInstrumentAndTheProject) {
  Run({55000,
       [&] {
         QTableWidget* grid = Grid(55001);
         return grid && grid->rowCount() == 8 && grid->columnCount() == 16 && grid->item(0, 0)->text() == "Custom 0" &&
                TypeInCell(grid, 0, 0, "Mine") && TypeInCell(grid, 0, 5, "1.5") && grid->item(0, 0)->text() == "Mine";
       },
       [](auto& kept) {
         velsim::Bytes& rec = kept["custom gas 0"];
         std::fill(rec.begin(), rec.begin() + 48, 0);
         std::copy_n("Mine", 4, rec.begin());
         const float cf = 1.5f;
         std::memcpy(rec.data() + 88, &cf, 4);  // the 10.6 eV factor, as the instrument keeps floats
       },
       {}});
}

// A bottle's gas: its concentration typed into the grid's cell.
TEST_F(CfgproGridEdits, ABottleEditReachesTheInstrumentAndTheProject) {
  Run({51000,
       [&] {
         QTableWidget* grid = Grid(51001);
         return grid && grid->rowCount() >= 1 && grid->item(0, 1)->text() == "50" && TypeInCell(grid, 0, 1, "75");
       },
       [](auto& kept) { kept["bottle 0 gas 0"][3] = 75; },
       "\t\tGas Name: CO\n\t\t\tConcentration: 75 "});
}

// The installed-sensor grid: the first socket's serial typed into its
// masked cell, after the model's prefix.
TEST_F(CfgproGridEdits, AnInstalledSensorEditReachesTheInstrumentAndTheProject) {
  Run({20000,
       [&] {
         QTableWidget* grid = Grid(20001);
         return grid && grid->rowCount() >= 3 && grid->item(0, 2)->text() == "S0SNA10000F6" &&
                TypeInCell(grid, 0, 2, "SNB20000F6") && grid->item(0, 2)->text() == "S0SNB20000F6";
       },
       [](auto& kept) {
         const std::string serial = "SNB20000F6";
         kept["socket 0 serial"] = velsim::Bytes(serial.begin(), serial.end());
       },
       {},
       true});
}

// The glance list: its first entry moved down with the list's own button.
TEST_F(CfgproGridEdits, AGlanceListMoveReachesTheInstrumentAndTheProject) {
  Run({6000,
       [&] {
         QWidget* list = Control(6002);
         auto* rows = list ? list->findChild<QTableWidget*>() : nullptr;
         auto* down = list ? list->findChild<QToolButton*>("down") : nullptr;
         if (!rows || !down || rows->rowCount() != 3 || rows->item(0, 0)->text() != "Battery") return false;
         // The entry clicked, then the button the choice enables.
         QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0, 0)).center());
         if (!harness.WaitIdle() || !down->isEnabled()) return false;
         QTest::mouseClick(down, Qt::LeftButton);
         return harness.WaitIdle() && rows->item(1, 0)->text() == "Battery";
       },
       [](auto& kept) { kept["glance sequence"] = {0, 2, 1, 0xFF}; },
       "  Glance\n\tPeak\n\tBattery\n\tAverage\n"});
}
