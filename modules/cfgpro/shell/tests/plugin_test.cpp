// cfgpro.so in the module harness: start-up and its failure, the host's
// caption, the link header, the access buttons and the project round trip.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPixmap>
#include <QTreeWidget>
#include <filesystem>

#include "hostcore/module_contract.h"
#include "modhost/module_test.h"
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
    velmora::testsupport::writeFile(velmora::programFolder() / "velconfig2.tpf",
                                    std::string(bytes.begin(), bytes.end()));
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
  EXPECT_EQ(harness.SendToModule(hostcore::WM_MODULE_PRINT, 0, 1), 1u);
  // The pictures come with the plug-in.
  EXPECT_FALSE(QPixmap(":/cfgpro/png/1007.png").isNull());
  EXPECT_FALSE(QPixmap(":/cfgpro/png/1030.png").isNull());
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

}  // namespace
