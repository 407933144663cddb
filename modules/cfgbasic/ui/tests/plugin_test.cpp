// cfgbasic.so in the module harness: start-up and its failure, the access
// buttons, the project file before any download, the commands of the
// window, its messages, printing and the summary export.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QScrollBar>
#include <QTextEdit>
#include <QAbstractSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <filesystem>

#include "modcontract/module_contract.h"
#include "modhost/module_test.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "test_support.h"
#include "tpf_writer.h"
#include "velsim/first_gen_instrument.h"
#ifdef CFGBASIC_WITH_SOAP
#include "soapfixtures/soap_fixtures.h"
#endif

namespace {

std::vector<uint8_t> Shipped(const char* name) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  const std::string text =
      velmora::testsupport::readFile(std::filesystem::path(source ? source : ".") / "data/velconfig" / name);
  return {text.begin(), text.end()};
}

// Family 72 as these tests see it: one page with a read and a write of an
// item the simulator stores, a limit edit, and a page without commands.
constexpr char kTestPages[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<content>
  <sub id="1000" name="Limits" icon="0" comment="Limits of the test.">
    <get id="1001" cmd="20F0" ctrls="1001"/>
    <set id="1002" cmd="22F0" ctrls="1001" pwmask="2"/>
    <edit id="1001" name="Limit" left="20" top="10" right="120" bottom="32" min="1" max="50"/>
  </sub>
  <sub id="2000" name="Other" icon="2" comment="Nothing to read."/>
  <sub id="3000" name="Calibration time" icon="0" comment="A field without a page rule.">
    <get id="3090" cmd="205D" ctrls="3001"/>
    <set id="3091" cmd="2252" ctrls="3001"/>
    <edit id="3001" name="0" left="20" top="10" right="120" bottom="32"/>
  </sub>
  <sub id="4000" name="Whole hours" icon="0" comment="An integer rule without bounds, and lengths.">
    <get id="4090" cmd="205D" ctrls="4001"/>
    <set id="4091" cmd="2252" ctrls="4001"/>
    <edit id="4001" name="0" left="20" top="10" right="120" bottom="32" isint="1" len="5"/>
    <spinedit id="4002" name="0" left="20" top="40" right="120" bottom="62" len="3" min="0" max="999"/>
    <edit id="4003" name="0" left="20" top="70" right="120" bottom="92" len="8"/>
  </sub>
</content>
)";

class CfgbasicPlugin : public modhost::ModuleTest {
protected:
  static void SetUpTestSuite() {
    // The plug-in reads velconfig.tpf beside the running program; test
    // cases may run side by side, so the package is replaced whole.
    std::vector<uint8_t> bytes;
    std::string error;
    const auto pages = Shipped("66_disp");
    ASSERT_FALSE(pages.empty());
    const std::vector<uint8_t> test(kTestPages, kTestPages + sizeof kTestPages - 1);
    // Family 10's entry has no "content": as good as no description.
    const std::string noContent = "<?xml version=\"1.0\"?>\n<pages><sub id=\"1000\" name=\"Lost\"/></pages>\n";
    ASSERT_TRUE(tpftool::buildPackage(
        {{"66_disp", pages}, {"72_disp", test}, {"10_disp", std::vector<uint8_t>(noContent.begin(), noContent.end())}},
        bytes, error))
        << error;
    ASSERT_TRUE(velmora::writeFileAtomically(velmora::programFolder() / "velconfig.tpf", bytes));
  }
  void SetUp() override {
    modhost::ModuleTest::SetUp();
    harness.instrument().setIdValue(0x42000000);
    // As the supported-instrument table has it: its datalog page is of
    // revision "E".
    InputModuleExtra extra{};
    extra.id = 0x42000000;
    extra.datalogRev = 'E';
    extra.supported = 1;
    harness.SetSupportedEntry(extra);
  }
  QWidget* Control(int id) const {
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      if (w->property("velControlId").toInt() == id) return w;
    return nullptr;
  }
  QTreeWidget* Tree() const { return harness.moduleWindow()->findChild<QTreeWidget*>(); }
  QTreeWidgetItem* Page(const QString& title) const {
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
      if ((*it)->text(0) == title) return *it;
    return nullptr;
  }
  // The window as the host shows it after a first download; the tree is
  // expanded and its root chosen once the window has been shown.
  void ShowWindow() {
    harness.moduleWindow()->show();
    ASSERT_TRUE(harness.WaitFor([&] { return Tree()->currentItem() != nullptr; }));
  }
  // The family-72 page with its read and write, on the simulated instrument.
  void LoadTestPages(velsim::firstgen::FirstGenInstrument& sim, const std::shared_ptr<velsim::Node>& node) {
    sim.AddItem(0x20F0, 0x22F0, 2);
    ASSERT_TRUE(harness.UseSimulator(node, 7));
    harness.instrument().setIdValue(0x48000000);
    harness.host().accessMask = 0x03;
    ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
    ShowWindow();
  }
};

size_t CountOf(const std::vector<uint16_t>& seen, uint16_t code) {
  return static_cast<size_t>(std::count(seen.begin(), seen.end(), code));
}

TEST_F(CfgbasicPlugin, StartsWithTheTreeOfItsPageDescription) {
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  EXPECT_TRUE(harness.hasProjectData());
  ASSERT_NE(harness.moduleWindow(), nullptr);
  EXPECT_EQ(harness.moduleWindow()->parentWidget(), harness.container());
  auto* tree = harness.moduleWindow()->findChild<QTreeWidget*>();
  ASSERT_NE(tree, nullptr);
  QStringList texts;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) texts << (*it)->text(0);
  EXPECT_TRUE(texts.contains("Sensors")) << texts.join(",").toStdString();
  EXPECT_TRUE(texts.contains("Identity"));
  harness.Unload();
}

// A family without an entry, or whose entry has no "content", is refused
// with 261 and leaves nothing in the host's module area.
TEST_F(CfgbasicPlugin, AFailedStartLeavesNoWidget) {
  for (const uint32_t id : {0x09030000u, 0x0A000000u}) {
    SCOPED_TRACE(id);
    harness.instrument().setIdValue(id);
    const auto before = harness.container()->children().size();
    EXPECT_FALSE(harness.Load(CFGBASIC_PLUGIN));
    bool mentions261 = false;
    for (const auto& m : harness.loadMessages()) mentions261 = mentions261 || m.find("261") != std::string::npos;
    EXPECT_TRUE(mentions261);
    EXPECT_EQ(harness.container()->children().size(), before);
  }
}

TEST_F(CfgbasicPlugin, AccessMaskDecidesTheDeviceButtons) {
  const std::tuple<uint8_t, bool, bool> cases[] = {{0x00, false, false}, {0x01, true, false}, {0x03, true, true}};
  for (const auto& [mask, download, upload] : cases) {
    harness.host().accessMask = mask;
    ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
    QWidget* w = harness.moduleWindow();
    ASSERT_TRUE(Control(11402) && Control(11403) && Control(11405));
    EXPECT_EQ(Control(11402)->isEnabledTo(w), download) << int(mask);
    EXPECT_EQ(Control(11403)->isEnabledTo(w), upload) << int(mask);
    EXPECT_EQ(Control(11405)->isEnabledTo(w), upload) << int(mask);
    harness.Unload();
  }
}

TEST_F(CfgbasicPlugin, NothingToStoreBeforeTheFirstDownload) {
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  // Nothing was read yet: the save writes nothing and succeeds, such a
  // file holds no configuration to load.
  EXPECT_EQ(harness.SaveData(), 0);
  EXPECT_EQ(harness.LoadData(), 0xFFFD);
  harness.Unload();
}

// No instrument answers: the first download fails, the reason is shown and
// the module stays hidden; the next showing tries again.
TEST_F(CfgbasicPlugin, AFailedFirstDownloadKeepsTheModuleHidden) {
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  for (int i = 0; i < 2; ++i) {
    harness.AnswerBox(QMessageBox::Ok, "Cannot");
    EXPECT_FALSE(harness.Show());
    EXPECT_FALSE(harness.moduleWindow()->isVisible());
  }
  harness.Unload();
}

// The simulated multi-gas instrument answers: the first showing reads its
// sensor list, names the sensors on their labels and opens the module; the
// second showing needs no instrument.
TEST_F(CfgbasicPlugin, TheFirstShowingReadsTheSensors) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  ASSERT_TRUE(harness.Show());
  ASSERT_NE(Control(1001), nullptr);
  const std::string label = Control(1001)->property("text").toString().toStdString();
  EXPECT_NE(label, "Sensor 1");
  EXPECT_NE(label.find('('), std::string::npos) << label;
  EXPECT_TRUE(harness.Show());
  // The summary names the instrument's serial number under its page, and
  // opens at its first line, here and when the project is opened again.
  auto summaryAtTop = [this] {
    auto* summary = qobject_cast<QTextEdit*>(Control(13503));
    EXPECT_NE(summary, nullptr);
    if (!summary) return;
    harness.WaitIdle();
    EXPECT_NE(summary->toPlainText().indexOf("Serial number\n\tSN0042\n"), -1) << summary->toPlainText().toStdString();
    EXPECT_EQ(summary->textCursor().position(), 0);
    EXPECT_EQ(summary->verticalScrollBar()->value(), 0);
  };
  summaryAtTop();
  ASSERT_EQ(harness.SaveData(), 0);
  harness.Unload();
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.Show());
  summaryAtTop();
  harness.Unload();
}

// The Download button reads again; another instrument on the line is
// named, and the module stays as it was.
TEST_F(CfgbasicPlugin, DownloadButtonChecksTheInstrument) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  harness.host().accessMask = 0x03;
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  ASSERT_TRUE(harness.Show());
  EXPECT_TRUE(harness.Click(11402));
  harness.WaitIdle();
  node->serial = {0x01, 0x23, 0x45, 0x67, 0x80};
  harness.AnswerBox(QMessageBox::Ok, "SN is incorrect. Please redetect the instrument.");
  EXPECT_TRUE(harness.Click(11402));
  harness.WaitIdle();
  EXPECT_TRUE(harness.boxes().back().icon == QMessageBox::Critical);
  harness.Unload();
}

// Upload and Config all ask first; Config all checks the model instead of
// the serial number.
TEST_F(CfgbasicPlugin, UploadAndConfigAllAskAndCheckTheInstrument) {
  struct Case {
    const char* what;
    int command;
    QMessageBox::StandardButton answer;
    std::vector<uint8_t> serial;
    uint32_t id;
    const char* box;  // the result box, none when empty
  };
  const std::vector<uint8_t> same = {0x01, 0x23, 0x45, 0x67, 0x89}, other = {0x01, 0x23, 0x45, 0x67, 0x80};
  const Case cases[] = {
      {"upload, no", 11403, QMessageBox::No, same, 0x42000000, ""},
      {"upload", 11403, QMessageBox::Yes, same, 0x42000000, ""},
      {"upload, other serial", 11403, QMessageBox::Yes, other, 0x42000000, "SN is incorrect"},
      {"config all, other serial", 11405, QMessageBox::Yes, other, 0x42000000, ""},
      {"config all, other model", 11405, QMessageBox::Yes, other, 0x48000000,
       "Instrument ID is incorrect. Cannot continue."},
      {"config all, no", 11405, QMessageBox::No, other, 0x48000000, ""},
  };
  for (const Case& c : cases) {
    auto node = std::make_shared<velsim::Node>();
    velsim::firstgen::FirstGenInstrument sim(node, 0x42);
    ASSERT_TRUE(harness.UseSimulator(node, 7));
    harness.host().accessMask = 0x03;
    ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
    ASSERT_TRUE(harness.Show());
    node->serial = c.serial;
    node->id = c.id;
    const size_t before = node->seen().size();
    harness.AnswerBox(c.answer, "Do you want to upload all configuration to the instrument?");
    if (*c.box) harness.AnswerBox(QMessageBox::Ok, c.box);
    EXPECT_TRUE(harness.Click(c.command)) << c.what;
    harness.WaitIdle();
    if (c.answer == QMessageBox::No) EXPECT_EQ(node->seen().size(), before) << c.what;
    else EXPECT_GT(node->seen().size(), before) << c.what;
    EXPECT_TRUE(harness.TakeProblems().empty()) << c.what;
    harness.Unload();
  }
}

// The root of the tree is the summary: it alone can be exported; a page
// with a read and a write enables Get and Set by the access mask.
TEST_F(CfgbasicPlugin, TheRootIsTheSummaryAndPagesEnableGetAndSet) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  QWidget* window = harness.moduleWindow();
  QTreeWidgetItem* root = Tree()->topLevelItem(0);
  ASSERT_EQ(Tree()->topLevelItemCount(), 1);
  EXPECT_EQ(Tree()->currentItem(), root);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(root->text(0), "Simulated instrument");
  QWidget* summary = Control(13503);
  ASSERT_NE(summary, nullptr);
  EXPECT_TRUE(summary->isVisibleTo(window));
  struct Case {
    const char* page;  // nullptr: the root
    bool get, set, exportable, summaryShown;
  };
  const Case cases[] = {{"Limits", true, true, false, false},
                        {"Other", false, false, false, false},
                        {nullptr, false, false, true, true}};
  for (const Case& c : cases) {
    Tree()->setCurrentItem(c.page ? Page(c.page) : root);
    const std::string what = c.page ? c.page : "root";
    EXPECT_EQ(Control(11400)->isEnabledTo(window), c.get) << what;
    EXPECT_EQ(Control(11401)->isEnabledTo(window), c.set) << what;
    EXPECT_EQ(Control(11407)->isEnabledTo(window), c.exportable) << what;
    EXPECT_EQ(summary->isVisibleTo(window), c.summaryShown) << what;
  }
  // Shown again later: the tree stays as the user left it.
  Tree()->setCurrentItem(Page("Other"));
  root->setExpanded(false);
  window->hide();
  window->show();
  harness.WaitIdle();
  EXPECT_FALSE(root->isExpanded());
  EXPECT_EQ(Tree()->currentItem(), Page("Other"));
  window->hide();
  harness.Unload();
}

// Get and Set run on the transfer thread; every road result is shown.
TEST_F(CfgbasicPlugin, GetAndSetShowTheirResults) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  Tree()->setCurrentItem(Page("Limits"));
  // The module has no reader of this test item: its reply is refused.
  harness.AnswerBox(QMessageBox::Ok, "Data received from the instrument is incorrect.");
  EXPECT_TRUE(harness.Click(11400));
  harness.WaitIdle();
  const size_t reads = CountOf(node->seen(), 0x20F0);
  EXPECT_GE(reads, 1u);
  EXPECT_TRUE(harness.moduleWindow()->isEnabled());
  // A value the module cannot take from the page is never sent.
  EXPECT_TRUE(harness.Click(11401));
  harness.WaitIdle();
  EXPECT_EQ(CountOf(node->seen(), 0x22F0), 0u);
  node->serial = {0x01, 0x23, 0x45, 0x67, 0x80};
  harness.AnswerBox(QMessageBox::Ok, "SN is incorrect");
  EXPECT_TRUE(harness.Click(11400));
  harness.WaitIdle();
  EXPECT_EQ(CountOf(node->seen(), 0x20F0), reads);
  harness.moduleWindow()->hide();
  harness.Unload();
}

// Unloaded while a Get waits on a silent instrument: the transfer is
// stopped and joined, and nothing of the module is touched afterwards.
TEST_F(CfgbasicPlugin, UnloadStopsARunningTransfer) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  Tree()->setCurrentItem(Page("Limits"));
  sim.silentAt = 0x20F0;
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(300, [this] { harness.Unload(); });
  EXPECT_TRUE(harness.Click(11400));
  EXPECT_EQ(harness.moduleWindow(), nullptr);
  harness.WaitIdle();
  EXPECT_LT(clock.elapsed(), 20000);
}

// The item tables' messages: a range text for the control, with its page
// chosen and the control focused; "Must select one item." for a page.
TEST_F(CfgbasicPlugin, RangeAndSelectMessages) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  harness.AnswerBox(QMessageBox::Ok, "The value should be between 1.000 and 50.000.");
  harness.SendToModule(2625, 1001);
  EXPECT_EQ(Tree()->currentItem(), Page("Limits"));
  EXPECT_EQ(Control(1001)->window()->focusWidget(), Control(1001));
  Tree()->setCurrentItem(Tree()->topLevelItem(0));
  harness.AnswerBox(QMessageBox::Ok, "Must select one item.");
  harness.SendToModule(2626, 1000);
  EXPECT_EQ(Tree()->currentItem(), Page("Limits"));
  harness.moduleWindow()->hide();
  harness.Unload();
}

// A value its field cannot hold is refused on Set with the field's bounds,
// whether the page gave no rule or one without bounds; the field's page is
// chosen and the instrument keeps its value. A value that fits is written.
TEST_F(CfgbasicPlugin, SetRefusesAValueItsFieldCannotHold) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  const velsim::Bytes kept = sim.Value(0x205D);
  struct Case {
    const char* page;
    int control;
    const char* typed;
  };
  const Case cases[] = {
      {"Calibration time", 3001, "70000"},
      {"Calibration time", 3001, "-1"},
      {"Whole hours", 4001, "99999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Tree()->setCurrentItem(Page(c.page));
    qobject_cast<QLineEdit*>(Control(c.control))->setText(c.typed);
    const size_t boxes = harness.boxes().size();
    harness.AnswerBox(QMessageBox::Ok, "The value should be between 0 and 65535.");
    EXPECT_TRUE(harness.Click(11401));
    ASSERT_TRUE(harness.WaitFor([&] { return harness.boxes().size() > boxes; }));
    harness.WaitIdle();
    EXPECT_EQ(Tree()->currentItem(), Page(c.page));
    EXPECT_EQ(Control(c.control)->window()->focusWidget(), Control(c.control));
    EXPECT_EQ(CountOf(node->seen(), 0x2252), 0u);
    EXPECT_EQ(sim.Value(0x205D), kept);
  }
  // Sent unchanged as typed once it fits.
  Tree()->setCurrentItem(Page("Calibration time"));
  qobject_cast<QLineEdit*>(Control(3001))->setText("1234");
  EXPECT_TRUE(harness.Click(11401));
  harness.WaitIdle();
  EXPECT_EQ(sim.Value(0x205D), (velsim::Bytes{0x04, 0xD2}));
  harness.moduleWindow()->hide();
  harness.Unload();
}

// "len" limits what can be typed into an edit and a spin edit; an edit with
// numeric limits drops letters as they are typed.
TEST_F(CfgbasicPlugin, PageRulesLimitTyping) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  Tree()->setCurrentItem(Page("Whole hours"));
  struct Case {
    int control;
    const char* keys;
    const char* shown;
  };
  const Case cases[] = {
      {4001, "1234567", "12345"},
      {4003, "abcdefghij", "abcdefgh"},
      {1001, "1x2", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    if (c.control == 1001) Tree()->setCurrentItem(Page("Limits"));
    auto* edit = qobject_cast<QLineEdit*>(Control(c.control));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    edit->setFocus();
    QTest::keyClicks(edit, c.keys);
    EXPECT_EQ(edit->text(), c.shown);
  }
  auto* spin = qobject_cast<QAbstractSpinBox*>(Control(4002));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->findChild<QLineEdit*>()->maxLength(), 3);
  harness.moduleWindow()->hide();
  harness.Unload();
}

// The host asks whether the module prints, then prints: the summary comes
// out on the host's printer, read back from the PDF by pdftotext.
TEST_F(CfgbasicPlugin, PrintsTheSummaryOnTheHostPrinter) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 5), 5u);
  QTimer accept;
  QObject::connect(&accept, &QTimer::timeout, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
  });
  accept.start(20);
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 1, 0), 0u);
  // The preview opens and is closed by the user.
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 0), 0u);
  accept.stop();
  ASSERT_TRUE(std::filesystem::exists(harness.printerOutput()));
  const std::string text = velmora::testsupport::run(
      {"/usr/bin/pdftotext", "-layout", harness.printerOutput().string(), "-"}).out;
  EXPECT_NE(text.find("Simulated instrument (123-456789)"), std::string::npos) << text;
  // The test item of "Limits" has nothing to say: no heading stands for it.
  EXPECT_NE(text.find("Calibration time"), std::string::npos) << text;
  EXPECT_EQ(text.find("Limits"), std::string::npos) << text;
  harness.moduleWindow()->hide();
  harness.Unload();
}

// Export: the save dialog proposes CFGSUM_<serial>_<date>; the file holds
// the summary; a file that cannot be written is reported.
TEST_F(CfgbasicPlugin, ExportsTheSummary) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x48);
  LoadTestPages(sim, node);
  struct Case {
    std::filesystem::path target;
    bool written;
  };
  // A folder in the way of the chosen name: the file cannot be made.
  std::filesystem::create_directory(harness.dataFolder() / "taken.txt");
  const Case cases[] = {{harness.dataFolder() / "summary.txt", true}, {harness.dataFolder() / "taken.txt", false}};
  for (const Case& c : cases) {
    QString proposed;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QFileDialog* d = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "velExportDialog") d = qobject_cast<QFileDialog*>(w);
      if (!d) return;
      if (proposed.isEmpty()) proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
      // Typed as a user would: the folder, then the name in the name field.
      d->setDirectory(QString::fromStdString(c.target.parent_path().string()));
      if (auto* name = d->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(QString::fromStdString(c.target.filename().string()));
      if (d->selectedFiles().value(0) != QString::fromStdString(c.target.string())) return;
      static_cast<QDialog*>(d)->done(QDialog::Accepted);
    });
    answer.start(20);
    if (!c.written) harness.AnswerBox(QMessageBox::Ok, "Failed to export configue summary.");
    EXPECT_TRUE(harness.Click(11407));
    answer.stop();
    EXPECT_EQ(proposed, QDate::currentDate().toString("'CFGSUM_123-456789_'yyyyMMdd'.txt'"));
    EXPECT_EQ(std::filesystem::is_regular_file(c.target), c.written);
  }
  const std::string text = velmora::testsupport::readFile(cases[0].target);
  EXPECT_EQ(text.rfind("Simulated instrument (123-456789)\n  Calibration time\n", 0), 0u) << text;
  harness.moduleWindow()->hide();
  harness.Unload();
}

#ifdef CFGBASIC_WITH_SOAP
// Every configuration read or written is queued for the fleet service;
// within the hold only the newest is kept, and the unload sends it at once.
TEST_F(CfgbasicPlugin, TheFleetQueueSendsTheNewestAtUnload) {
  velmora::testing::FleetService service;
  const std::string url = service.url();
  harness.host().fleetServiceUrl = url.c_str();
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  harness.host().accessMask = 0x03;
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  ASSERT_TRUE(harness.Show());
  EXPECT_TRUE(harness.Click(11402));
  harness.WaitIdle();
  auto sent = [&] {
    size_t n = 0;
    for (const auto& r : service.requests()) n += r.operation == "SendMessage";
    return n;
  };
  EXPECT_EQ(sent(), 0u);  // held
  harness.moduleWindow()->hide();
  harness.Unload();
  EXPECT_EQ(sent(), 1u);
  harness.host().fleetServiceUrl = nullptr;
}
#endif

}  // namespace
