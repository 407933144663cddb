// cfgbasic.so in the module harness: start-up and its failure, the access
// buttons and the project file before any download.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>

#include "hostcore/module_contract.h"
#include "modhost/module_test.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "test_support.h"
#include "tpf_writer.h"
#include "velsim/first_gen_instrument.h"

namespace {

std::vector<uint8_t> Shipped(const char* name) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  const std::string text =
      velmora::testsupport::readFile(std::filesystem::path(source ? source : ".") / "data/velconfig" / name);
  return {text.begin(), text.end()};
}

class CfgbasicPlugin : public modhost::ModuleTest {
protected:
  static void SetUpTestSuite() {
    // The plug-in reads velconfig.tpf beside the running program; test
    // cases may run side by side, so the package is replaced whole.
    std::vector<uint8_t> bytes;
    std::string error;
    const auto pages = Shipped("66_disp");
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(tpftool::buildPackage({{"66_disp", pages}}, bytes, error)) << error;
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
};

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

// A family without an entry is refused with 261 and leaves nothing in the
// host's module area.
TEST_F(CfgbasicPlugin, AFailedStartLeavesNoWidget) {
  harness.instrument().setIdValue(0x09030000);
  const auto before = harness.container()->children().size();
  EXPECT_FALSE(harness.Load(CFGBASIC_PLUGIN));
  bool mentions261 = false;
  for (const auto& m : harness.loadMessages()) mentions261 = mentions261 || m.find("261") != std::string::npos;
  EXPECT_TRUE(mentions261);
  EXPECT_EQ(harness.container()->children().size(), before);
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
  harness.Unload();
}

// The Download and Upload buttons run against the instrument; a failure is
// reported, the module stays as it was.
TEST_F(CfgbasicPlugin, DownloadAndUploadButtons) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  harness.host().accessMask = 0x03;
  ASSERT_TRUE(harness.Load(CFGBASIC_PLUGIN));
  ASSERT_TRUE(harness.Show());
  EXPECT_TRUE(harness.Click(11402));
  EXPECT_TRUE(harness.Click(11403));
  harness.WaitIdle();
  // Another instrument on the line: the serial differs.
  node->serial = {0x01, 0x23, 0x45, 0x67, 0x80};
  harness.AnswerBox(QMessageBox::Ok, "serial number");
  EXPECT_TRUE(harness.Click(11402));
  harness.WaitIdle();
  harness.Unload();
}

}  // namespace
