// The custom-gas module in the kit's harness against the simulated
// gas-search instrument on a pty: the first showing downloads the table,
// edits go through the end of a cell edit, Set writes it back, and the
// table lives in the project file.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "corehelp/shared_files.h"
#include "modhost/module_test.h"
#include "modhost/on_modal_shown.h"
#include "velsim/lumid_instrument.h"
#include "velsim/node.h"

namespace {

namespace fs = std::filesystem;

constexpr int kGrid = 2004, kGet = 2010, kSet = 2011;

constexpr unsigned kContentModified = 2668;

class LumidWindowTest : public modhost::ModuleTest {
protected:
  void SetUp() override {
    lumid.installOn(*node);
    const std::string sn = "LG000123456";
    node->serial = velsim::Bytes(sn.begin(), sn.end());
    std::strcpy(harness.instrument().serial, sn.c_str());
    const uint32_t id = velsim::lumid::kLumidId;
    for (int i = 0; i < 4; ++i) harness.instrument().id[i] = uint8_t(id >> (8 * i));
  }
  void Load(uint8_t mask) {
    harness.host().accessMask = mask;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(LUMIDGAS_MODULE)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  }
  QAbstractItemModel* Model() { return qobject_cast<QTableView*>(harness.FindControl(kGrid))->model(); }
  QString Cell(int row, int column) { return Model()->index(row, column).data().toString(); }

  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::lumid::LumidInstrument lumid;
};

TEST_F(LumidWindowTest, FirstShowingDownloadsAndAnAdministratorEditsAndSets) {
  Load(0xFF);
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
  EXPECT_EQ(Cell(0, 0), "Isobutylene");
  EXPECT_EQ(Cell(4, 1), "1.40");

  Model()->setData(Model()->index(2, 1), "1.05");
  EXPECT_EQ(Cell(2, 1), "1.05");
  EXPECT_TRUE(harness.WaitFor([&] { return harness.Count(kContentModified) == 1; }, 3000));
  Model()->setData(Model()->index(2, 0), "A name of twenty chr");
  EXPECT_EQ(Cell(2, 0), "A name of twenty");

  harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
  ASSERT_TRUE(harness.Click(kSet));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(std::string(lumid.slots[2].begin(), lumid.slots[2].begin() + 16), "A name of twenty");
  // Typed 1.05 reaches the instrument as 105, not one hundredth less.
  EXPECT_EQ(lumid.slots[2][17] << 8 | lumid.slots[2][18], 105);

  ASSERT_EQ(harness.SaveData(), 0);
  harness.Unload();
  Load(0xFF);
  ASSERT_EQ(harness.LoadData(), 0);
  ASSERT_TRUE(harness.Show());  // loaded: no download
  ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
  EXPECT_EQ(Cell(2, 1), "1.05");
}

// A name typed into its cell's editor stops at the sixteen characters the
// instrument keeps.
TEST_F(LumidWindowTest, TheNameEditorTakesNoMoreThanTheFieldHolds) {
  Load(0xFF);
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
  auto* grid = qobject_cast<QTableView*>(harness.FindControl(kGrid));
  grid->show();
  const QModelIndex at = Model()->index(3, 0);
  grid->setCurrentIndex(at);
  grid->edit(at);
  auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(at));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  editor->insert("Isopropyl alcohol");  // as typed over the old name
  EXPECT_EQ(editor->text(), "Isopropyl alcoho");
  QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(at);
  Q_EMIT delegate->commitData(editor);
  Q_EMIT delegate->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
  EXPECT_EQ(Cell(3, 0), "Isopropyl alcoho");
  harness.Unload();
}

// The progress dialog is titled by the mode it runs in.
TEST_F(LumidWindowTest, TheProgressDialogHasItsCaption) {
  QStringList titles;
  modhost::OnModalShown seen([](QObject* o) { return qobject_cast<QDialog*>(o) && !qobject_cast<QMessageBox*>(o); },
                             [&] {
                               if (auto* d = QApplication::activeModalWidget()) titles << d->windowTitle();
                             },
                             0);
  Load(0xFF);
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.WaitIdle());
  ASSERT_EQ(titles.size(), 1);
  EXPECT_EQ(titles[0], "Download Configuration");
}

// Set writes slot after slot; a write the instrument refuses or leaves
// unanswered ends it with 770 ("Cannot communicate with the instrument."):
// the slots before it hold the new values, that one and those after keep
// theirs. A short answer to a write is not examined: every slot is written.
TEST_F(LumidWindowTest, SetReportsAFailedWrite) {
  struct Case {
    const char* name;
    velsim::WriteFault fault;
    const char* box;  // nullptr: none
    size_t written;   // slots that take the new CF
  };
  const Case cases[] = {
      {"refused", velsim::WriteFault::Refuse, "Cannot communicate with the instrument.", 3},
      {"unanswered", velsim::WriteFault::Silence, "Cannot communicate with the instrument.", 3},
      {"short answer", velsim::WriteFault::Short, nullptr, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumid = velsim::lumid::LumidInstrument();
    Load(0xFF);
    ASSERT_TRUE(harness.Show());
    ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
    const auto before = lumid.slots;
    for (int r = 0; r < 10; ++r) Model()->setData(Model()->index(r, 1), "4.44");
    lumid.writeFault = c.fault;
    lumid.writeFaultSlot = 3;
    harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
    if (c.box) harness.AnswerBox(QMessageBox::Ok, c.box);
    ASSERT_TRUE(harness.Click(kSet));
    ASSERT_TRUE(harness.WaitIdle());
    for (size_t s = 0; s < 10; ++s) {
      const int cf = lumid.slots[s][17] << 8 | lumid.slots[s][18];
      if (s < c.written) EXPECT_EQ(cf, 444) << s;
      else EXPECT_EQ(lumid.slots[s], before[s]) << s;
    }
    EXPECT_TRUE(harness.TakeProblems().empty());
    harness.Unload();
  }
}

TEST_F(LumidWindowTest, ARangeErrorShowsTheFilledText) {
  Load(0xFF);
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
  Model()->setData(Model()->index(0, 1), "5.01");
  harness.AnswerBox(QMessageBox::Ok, "The value should be between 0.00 and 5.00.");
  ASSERT_TRUE(harness.Click(kSet));
  EXPECT_EQ(lumid.slots[0][18], 100);  // nothing sent
}

TEST_F(LumidWindowTest, ADataManagerSeesTheTableReadOnly) {
  Load(0x0D);
  ASSERT_TRUE(harness.Show());
  ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
  EXPECT_FALSE(harness.FindControl(kSet)->isEnabled());
  EXPECT_FALSE(Model()->flags(Model()->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(LumidWindowTest, AFailedDownloadKeepsTheModuleHidden) {
  lumid.shortSegment = true;
  Load(0xFF);
  harness.AnswerBox(QMessageBox::Ok, "Cannot communicate with the instrument.");
  EXPECT_FALSE(harness.Show());
  ASSERT_EQ(harness.SaveData(), 0);  // nothing to save
}

// The instrument's port number now names a device that is gone: the box
// keeps the module's own text and says on the next line which device and
// why.
TEST_F(LumidWindowTest, APortThatDoesNotOpenIsNamedInTheBox) {
  Load(0xFF);
  const std::string missing = (harness.dataFolder() / "ttyGone0").string();
  std::ofstream(corehelp::HostSettingsFile(), std::ios::binary | std::ios::trunc)
      << "[serial_ports]\r\nCOM7=" << missing << "\r\n";
  harness.AnswerBox(QMessageBox::Ok,
                    QString::fromStdString("Cannot communicate with the instrument.\nCOM7 - " + missing + ": no such device"));
  EXPECT_FALSE(harness.Show());
  EXPECT_TRUE(node->seen().empty()) << "nothing reached the instrument";
}

// The host may unload the module while one of the window's dialogs runs the
// event loop under a button's handler; the window and the data its job reads
// must outlive that, and nothing more is shown or sent.
TEST_F(LumidWindowTest, UnloadedWhileItsDialogRunsTheModuleWindsDownQuietly) {
  struct Case {
    const char* name;
    int button;
    bool question;  // the Set question, else the transfer's progress dialog
  };
  const Case cases[] = {
      {"during a download", kGet, false},
      {"during the Set question", kSet, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node->faults.baud = 0;
    Load(0xFF);
    ASSERT_TRUE(harness.Show());
    ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
    const auto before = lumid.slots;
    Model()->setData(Model()->index(1, 1), "2.50");
    // Slow enough that the transfer is still under way at the unload.
    node->faults.baud = c.question ? 0 : 4800;
    bool dialogOpen = false;
    modhost::OnModalShown unload(
        [&](QObject* o) {
          return c.question ? qobject_cast<QMessageBox*>(o) != nullptr
                            : qobject_cast<QDialog*>(o) != nullptr && !qobject_cast<QMessageBox*>(o);
        },
        [&] {
          dialogOpen = QApplication::activeModalWidget() != nullptr;
          harness.Unload();
        },
        c.question ? 0 : 50);
    if (c.question) harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
    QPointer<QPushButton> button = qobject_cast<QPushButton*>(harness.FindControl(c.button));
    ASSERT_TRUE(button);
    button->click();  // returns once its dialog has ended
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_TRUE(unload.done());
    EXPECT_TRUE(dialogOpen);
    EXPECT_FALSE(button) << "the retired window is freed";
    if (c.question) EXPECT_EQ(lumid.slots, before) << "nothing is sent after the unload";
    EXPECT_TRUE(harness.TakeProblems().empty());

    // Loaded again, the module starts from nothing and downloads afresh.
    node->faults.baud = 0;
    Load(0xFF);
    ASSERT_TRUE(harness.Show());
    ASSERT_TRUE(harness.WaitFor([&] { return harness.FindControl(kGrid) != nullptr; }));
    EXPECT_EQ(Cell(0, 0), "Isobutylene");
    harness.Unload();
  }
}

}  // namespace
