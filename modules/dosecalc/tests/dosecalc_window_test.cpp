// The equivalent-dose module in the kit's harness, against the simulated
// gamma instrument on a pty: the buttons, the list, the questions, the
// clipboard and the history in the project file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTreeWidget>

#include "modhost/module_test.h"
#include "velsim/gamma_instrument.h"
#include "velsim/node.h"

namespace {

namespace fs = std::filesystem;

// The harness finds widgets by these numbers, which DoseWindow attaches to its buttons and list as
// a property.
constexpr int kGet = 15101, kClearDose = 15102, kClearList = 15103, kCopy = 15104, kShutDown = 15105;
constexpr int kList = 15201;
constexpr unsigned kContentModified = 2668;

// Loading is left to each test, so the simulated instrument and the host's rights and unit can be
// set up before the window exists.
class DoseModuleTest : public modhost::ModuleTest {
protected:
  void SetUp() override {
    gamma.installOn(*node);
    const uint32_t id = velsim::gamma::kGammaId;
    // The identifier goes in lowest byte first.
    for (int i = 0; i < 4; ++i) harness.instrument().id[i] = uint8_t(id >> (8 * i));
  }
  // Mask and unit must be set before the module loads: the window reads them while it is being
  // built, to enable its buttons and choose the dose caption.
  void Load(uint8_t mask = 0xFF, uint8_t sv = 0) {
    harness.host().accessMask = mask;
    harness.host().useSvUnit = sv;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(DOSECALC_MODULE)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    ASSERT_TRUE(harness.Show());
  }
  QTreeWidget* List() { return qobject_cast<QTreeWidget*>(harness.FindControl(kList)); }
  // The row must exist, so tests check the row count before asking for a cell.
  QString Cell(int row, int column) { return List()->topLevelItem(row)->text(column); }

  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
};

TEST_F(DoseModuleTest, GetAddsARowInMicroRoentgen) {
  Load();
  EXPECT_EQ(harness.caption(), "Equivalent Dose");
  EXPECT_TRUE(harness.hasProjectData());
  ASSERT_TRUE(harness.Click(kGet));
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 1), "300");
  EXPECT_EQ(List()->headerItem()->text(1), "Dose(uR)");
  // The change notice is posted, not sent directly, so the queue has to run before it can be
  // counted.
  harness.WaitIdle();
  EXPECT_EQ(harness.Count(kContentModified), 1u);
}

// The same reading of 300 as in the plain-unit test, shown as 3.00 under the other caption.
TEST_F(DoseModuleTest, GetInSievertShowsTwoDecimals) {
  Load(0xFF, 1);
  ASSERT_TRUE(harness.Click(kGet));
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(0, 1), "3.00");
  EXPECT_EQ(List()->headerItem()->text(1), "Dose(uSv)");
}

TEST_F(DoseModuleTest, AShortReplyShowsTheFailureAndAddsNothing) {
  gamma.cutDoseReplyTo = 3;
  Load();
  // The answer is lined up before the click, because the message box holds up the click handler
  // until it is closed.
  harness.AnswerBox(QMessageBox::Ok, "Failed to get dose value from device.");
  ASSERT_TRUE(harness.Click(kGet));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  ASSERT_EQ(harness.boxes().size(), 1u);
  EXPECT_EQ(harness.boxes()[0].title, "ERROR");
  harness.WaitIdle();
  // A failed reading must not mark the project as changed.
  EXPECT_EQ(harness.Count(kContentModified), 0u);
}

TEST_F(DoseModuleTest, AdministratorOnlyActionsAreGreyedForOthers) {
  // The two actions need the full mask 0xFF; 0x0D has some bits clear, so they are greyed while
  // Get stays usable.
  Load(0x0D);
  auto* clear = qobject_cast<QPushButton*>(harness.FindControl(kClearDose));
  auto* shut = qobject_cast<QPushButton*>(harness.FindControl(kShutDown));
  ASSERT_TRUE(clear && shut);
  EXPECT_FALSE(clear->isEnabled());
  EXPECT_FALSE(shut->isEnabled());
  EXPECT_TRUE(harness.FindControl(kGet)->isEnabled());
}

TEST_F(DoseModuleTest, ClearDoseAsksAndAddsAZeroRow) {
  Load();
  // Answering No comes first, to show that the instrument is left alone without consent.
  harness.AnswerBox(QMessageBox::No, "Are you sure to clear the accumulated dose?");
  ASSERT_TRUE(harness.Click(kClearDose));
  EXPECT_EQ(gamma.clears, 0);
  harness.AnswerBox(QMessageBox::Yes, "Are you sure to clear the accumulated dose?");
  ASSERT_TRUE(harness.Click(kClearDose));
  EXPECT_EQ(gamma.clears, 1);
  ASSERT_EQ(List()->topLevelItemCount(), 1);
  // The clear itself is logged as a reading of zero, so the list shows when it happened.
  EXPECT_EQ(Cell(0, 1), "0");
}

TEST_F(DoseModuleTest, ClearListAsksOnlyWhenThereAreRows) {
  Load();
  // Empty: no question (an unexpected box would be a problem).
  ASSERT_TRUE(harness.Click(kClearList));
  // One row is enough to make the same button ask.
  ASSERT_TRUE(harness.Click(kGet));
  harness.AnswerBox(QMessageBox::Yes, "Are you sure to clear the history list?");
  ASSERT_TRUE(harness.Click(kClearList));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(DoseModuleTest, CopiesTheWholeListToTheClipboard) {
  Load();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(harness.Click(kGet));
  ASSERT_TRUE(harness.Click(kCopy));
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(text.contains("Date/Time\tDose(uR)\r\n")) << text.toStdString();
  // Each row ends in a tab, its dose and a line break, so three matches mean that all three rows
  // were copied.
  EXPECT_EQ(text.count("\t300\r\n"), 3) << text.toStdString();
}

TEST_F(DoseModuleTest, ShutDownShowsDoneAndSilencesTheInstrument) {
  Load();
  harness.AnswerBox(QMessageBox::Yes, "Are you sure to shutdown the device?");
  ASSERT_TRUE(harness.Click(kShutDown));
  EXPECT_TRUE(gamma.shutDown);
  // With the instrument off, the next Get has to end in the failure box and add no row.
  harness.AnswerBox(QMessageBox::Ok, "Failed to get dose value from device.");
  ASSERT_TRUE(harness.Click(kGet));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
}

TEST_F(DoseModuleTest, HundredAndOneReadingsSurviveTheProjectFile) {
  Load();
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(harness.Click(kGet));
  ASSERT_EQ(harness.SaveData(), 0);
  // The list now holds 102 rows, so getting 101 back shows that the rows came from the file and
  // were not just left over.
  ASSERT_TRUE(harness.Click(kGet));
  ASSERT_EQ(harness.LoadData(), 0);
  // The rows follow a posted message and may appear after LoadData has returned, hence the wait.
  ASSERT_TRUE(harness.WaitFor([&] { return List()->topLevelItemCount() == 101; }));

  // A fresh module: nothing to save until a load; then all 101 go back.
  harness.Unload();
  Load();
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.WaitFor([&] { return List()->topLevelItemCount() == 101; }));
  // Saved straight after a load with no change in between; this works because loading marks the
  // history as touched.
  ASSERT_EQ(harness.SaveData(), 0);
  harness.Unload();
  Load();
  ASSERT_EQ(harness.LoadData(), 0);
  // The second file round is read back by yet another module instance, so rows lost in the save
  // above would be noticed here.
  ASSERT_TRUE(harness.WaitFor([&] { return List()->topLevelItemCount() == 101; }));
}

TEST_F(DoseModuleTest, AnEmptyListSavesAndLoads) {
  Load();
  ASSERT_TRUE(harness.Click(kGet));
  harness.AnswerBox(QMessageBox::Yes, "Are you sure to clear the history list?");
  ASSERT_TRUE(harness.Click(kClearList));
  ASSERT_EQ(harness.SaveData(), 0);
  // Puts a row back after the save, so the count of 0 can only come from loading the stored empty
  // list.
  ASSERT_TRUE(harness.Click(kGet));
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.WaitFor([&] { return List()->topLevelItemCount() == 0; }));
}

}  // namespace
