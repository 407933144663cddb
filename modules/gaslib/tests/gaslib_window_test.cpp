// The gas library module in the kit's harness against the simulated
// instrument on a pty: the first showing downloads, edits go through the
// end of a cell edit, Set writes back, the library lives in the project
// file, and failures and Cancel leave the module's data as they were.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "modhost/on_modal_shown.h"
#include "platform/folders.h"
#include "modhost/module_test.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/node.h"

namespace {

constexpr int kViewCustom = 2000, kViewCalRef = 2001, kViewMyList = 2002, kViewLastTen = 2003;
constexpr int kGridCustom = 2004, kGridCalRef = 2005, kGridMyList = 2006, kGridLastTen = 2007;
constexpr int kGet = 2010, kSet = 2011, kSpin = 2020, kVersion = 2021;
constexpr unsigned kContentModified = 2668;

class GaslibWindowTest : public modhost::ModuleTest {
protected:
  void SetUp() override {
    gas.installOn(*node);
    const std::string sn = "PG000123456";
    node->serial = velsim::Bytes(sn.begin(), sn.end());
    std::strcpy(harness.instrument().serial, sn.c_str());
    const uint32_t id = velsim::gaslib::kGaslibId;
    for (int i = 0; i < 4; ++i) harness.instrument().id[i] = uint8_t(id >> (8 * i));
    harness.instrument().firmwareNumber = 21001;
  }
  void Load(uint8_t mask) {
    harness.host().accessMask = mask;
    ASSERT_TRUE(harness.UseSimulator(node));
    ASSERT_TRUE(harness.Load(GASLIB_MODULE)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
  }
  void ShowAndWait() {
    ASSERT_TRUE(harness.Show());
    ASSERT_TRUE(harness.WaitFor([&] { return Find(kGridCustom)->isVisible(); }));
  }
  // Any control of the window, shown or not (the grids wait behind their views).
  QWidget* Find(int id) {
    for (QWidget* w : harness.moduleWindow()->findChildren<QWidget*>())
      if (w->property("velControlId").toInt() == id) return w;
    ADD_FAILURE() << "no control " << id;
    return nullptr;
  }
  QAbstractItemModel* Model(int grid) { return qobject_cast<QTableView*>(Find(grid))->model(); }
  QString Cell(int grid, int row, int column) { return Model(grid)->index(row - 1, column - 1).data().toString(); }
  void Edit(int grid, int row, int column, const QString& text) {
    Model(grid)->setData(Model(grid)->index(row - 1, column - 1), text);
  }
  bool Editable(int grid, int row, int column) {
    return Model(grid)->flags(Model(grid)->index(row - 1, column - 1)) & Qt::ItemIsEditable;
  }

  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::gaslib::GaslibInstrument gas;
};

TEST_F(GaslibWindowTest, FirstShowingDownloadsEditsPostOnceAndSetWritesBack) {
  gas.calRefIndex = 2;
  Load(0xFF);
  EXPECT_EQ(harness.caption(), "Gas");
  EXPECT_TRUE(harness.hasProjectData());
  ShowAndWait();
  EXPECT_EQ(Cell(kGridCustom, 1, 1), "Ethanol");
  EXPECT_EQ(Cell(kGridCustom, 1, 2), "40.000");
  EXPECT_EQ(Cell(kGridCustom, 2, 6), "200");
  EXPECT_EQ(qobject_cast<QSpinBox*>(Find(kSpin))->value(), 3);
  EXPECT_TRUE(Find(kVersion)->property("text").toString().endsWith(" Rev.4"));
  EXPECT_EQ(Cell(kGridCalRef, 1, 1), "Isobutylene (C4H8)");
  EXPECT_EQ(Cell(kGridCalRef, 1, 5), "2019-06-30 14:05");
  EXPECT_EQ(Cell(kGridCalRef, 2, 5), "N/A");
  EXPECT_EQ(Cell(kGridMyList, 7, 1), "Custom Gas");
  EXPECT_EQ(Cell(kGridMyList, 7, 3), "Xylene");
  EXPECT_EQ(Cell(kGridLastTen, 3, 3), "Toluene (C7H8)");
  EXPECT_EQ(Cell(kGridLastTen, 9, 3), "Ethanol (C2H6O)");
  harness.ClearMessages();

  Edit(kGridCustom, 1, 2, "41");  // MW changed
  EXPECT_EQ(Cell(kGridCustom, 1, 2), "41.000");
  Edit(kGridCustom, 1, 2, "41.000");  // the same value again
  Edit(kGridCustom, 3, 1, QString(60, 'n'));
  EXPECT_EQ(Cell(kGridCustom, 3, 1), QString(47, 'n'));
  Edit(kGridCustom, 1, 3, "500.0001");  // refused while editing, without a box
  ASSERT_TRUE(harness.WaitIdle());
  // Posted messages may still be on their way on a loaded machine.
  harness.WaitFor([&] { return harness.Count(kContentModified) >= 2u; }, 3000);
  EXPECT_EQ(harness.Count(kContentModified), 2u);
  Edit(kGridCustom, 1, 3, "500");
  EXPECT_EQ(Cell(kGridCustom, 1, 3), "500.000");

  // My Gas List: a custom source and the item "4 - Acetone" cut to 4.
  ASSERT_TRUE(harness.Click(kViewMyList));
  Edit(kGridMyList, 1, 1, "Custom Gas");
  Edit(kGridMyList, 1, 2, "4 - Acetone");
  EXPECT_EQ(Cell(kGridMyList, 1, 2), "4");
  EXPECT_EQ(Cell(kGridMyList, 1, 3), "Acetone");

  qobject_cast<QSpinBox*>(Find(kSpin))->setValue(8);
  harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
  ASSERT_TRUE(harness.Click(kSet));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(gas.indexWrites.back(), (velsim::Bytes{0, 7}));
  ASSERT_EQ(gas.customWrites.size(), 8u);
  EXPECT_EQ(gas.customWrites[2].size(), 133u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gas.custom[2].data())), std::string(47, 'n'));
  float mw = 0, cf = 0;
  std::memcpy(&mw, gas.custom[0].data() + 80, 4);
  std::memcpy(&cf, gas.custom[0].data() + 84, 4);
  EXPECT_FLOAT_EQ(mw, 41.0f);
  EXPECT_FLOAT_EQ(cf, 500.0f);
  EXPECT_EQ(gas.myList[0], 0x8003);

  ASSERT_EQ(harness.SaveData(), 0);
  harness.Unload();
  node->faults.silence = true;  // a loaded project shows without the instrument
  Load(0xFF);
  ASSERT_EQ(harness.LoadData(), 0);
  ShowAndWait();
  EXPECT_EQ(Cell(kGridCustom, 1, 2), "41.000");
  EXPECT_EQ(Cell(kGridMyList, 1, 3), "Acetone");
  EXPECT_EQ(qobject_cast<QSpinBox*>(Find(kSpin))->value(), 8);
}

// Every library entry the simulated instrument's lists and calibration
// entries name is a row of its own table, so each shows that gas, never a
// custom gas's name or "Unknown". A reference past the table falls back as
// the name rule says: slots 0..7 name the custom gas, anything above is
// "Unknown" on a red row.
TEST_F(GaslibWindowTest, LibraryEntriesShowTheInstrumentsOwnGases) {
  Load(0xFF);
  ShowAndWait();
  const struct {
    int grid, row, column;
    const char* text;
  } cases[] = {
      {kGridCalRef, 6, 1, "Acetone (C3H6O)"},    {kGridCalRef, 7, 1, "Styrene (C8H8)"},
      {kGridCalRef, 8, 1, "Xylene,m- (C8H10)"},  {kGridLastTen, 6, 3, "Acetone (C3H6O)"},
      {kGridLastTen, 8, 3, "Xylene,m- (C8H10)"}, {kGridLastTen, 9, 3, "Ethanol (C2H6O)"},
      {kGridLastTen, 10, 3, "Phosphine (PH3)"},  {kGridLastTen, 10, 1, "QEL Gas Lib"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cell(c.grid, c.row, c.column), c.text) << c.grid << "/" << c.row;
  EXPECT_NE(Model(kGridLastTen)->index(9, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x80, 0x80));
  harness.Unload();

  gas.table.resize(5);
  Load(0xFF);
  ShowAndWait();
  EXPECT_EQ(Cell(kGridLastTen, 6, 3), "Propane");
  EXPECT_EQ(Cell(kGridLastTen, 9, 3), "Unknown");
  EXPECT_EQ(Model(kGridLastTen)->index(8, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x80, 0x80));
}

// A drop-down cell of My Gas List opens as wide as its items, although the
// index column is sized for the number alone.
TEST_F(GaslibWindowTest, MyGasListChoicesAreWideEnoughToRead) {
  Load(0xFF);
  ShowAndWait();
  ASSERT_TRUE(harness.Click(kViewMyList));
  auto* grid = qobject_cast<QTableView*>(Find(kGridMyList));
  for (int column : {0, 1}) {
    const QModelIndex cell = grid->model()->index(0, column);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    QComboBox* box = grid->findChild<QComboBox*>();
    ASSERT_TRUE(box) << column;
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    ASSERT_FALSE(items.isEmpty());
    const QString widest = *std::max_element(items.begin(), items.end(), [&](const QString& a, const QString& b) {
      return box->fontMetrics().horizontalAdvance(a) < box->fontMetrics().horizontalAdvance(b);
    });
    const int need = box->fontMetrics().horizontalAdvance(widest);
    if (column == 1) EXPECT_GT(need, grid->columnWidth(column)) << "the column alone would cut " << widest.toStdString();
    EXPECT_GE(box->width(), need) << widest.toStdString();
    EXPECT_GE(box->view()->minimumWidth(), need) << widest.toStdString();
    // Only this grid closes it (the four grids share one delegate).
    ASSERT_TRUE(QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget*, box),
                                          Q_ARG(QAbstractItemDelegate::EndEditHint,
                                                QAbstractItemDelegate::RevertModelCache)));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Set writes the custom gases slot after slot; a write the instrument
// refuses or leaves unanswered ends it with 770 ("Cannot communicate with
// the instrument."): the slots before it hold the new records, that one and
// those after keep theirs, and My Gas List is not written. A short answer
// to a write is not examined: everything is written.
// In Simplified Chinese (the shipped language file beside the program) the
// headings and the custom source show in Chinese; a row given the custom
// source as shown is written to the instrument as a custom gas.
TEST_F(GaslibWindowTest, InChineseTheCustomSourceShowsTranslatedAndIsWrittenAsCustom) {
  // The built copy of the shipped file, beside this program as beside VEL2.
  const std::filesystem::path lang = velmora::programFolder() / "gaslib_LANG.ini";
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  std::filesystem::copy_file(std::filesystem::path(bin) / "gaslib_LANG.ini", lang,
                             std::filesystem::copy_options::overwrite_existing);
  struct Removed {
    std::filesystem::path path;
    ~Removed() { std::filesystem::remove(path); }
  } removed{lang};
  harness.host().languageId = 1;
  Load(0xFF);
  ShowAndWait();
  ASSERT_TRUE(harness.Click(kViewMyList));
  EXPECT_EQ(Model(kGridMyList)->headerData(0, Qt::Horizontal).toString(), "气体表");
  EXPECT_EQ(Cell(kGridMyList, 1, 1), "QEL Gas Lib");
  EXPECT_EQ(Cell(kGridMyList, 6, 1), "自定义气体");
  EXPECT_EQ(Model(kGridMyList)->index(0, 0).data(Qt::UserRole + 1).toStringList(),
            (QStringList{"QEL Gas Lib", "自定义气体"}));
  Edit(kGridMyList, 1, 1, "自定义气体");
  Edit(kGridMyList, 1, 2, "4 - Acetone");
  EXPECT_EQ(Cell(kGridMyList, 1, 3), "Acetone");
  harness.AnswerBox(QMessageBox::Yes, "是否将全部气体配置写入仪器？");
  ASSERT_TRUE(harness.Click(kSet));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(gas.myList[0], 0x8003);
  EXPECT_EQ(gas.myList[5], 0x8000);
  EXPECT_EQ(gas.myList[1], 0x0001);
}

TEST_F(GaslibWindowTest, SetReportsAFailedCustomGasWrite) {
  struct Case {
    const char* name;
    velsim::WriteFault fault;
    const char* box;  // nullptr: none
    size_t written;   // custom gases that take the new name
    bool listWritten;
  };
  const Case cases[] = {
      {"refused", velsim::WriteFault::Refuse, "Cannot communicate with the instrument.", 3, false},
      {"unanswered", velsim::WriteFault::Silence, "Cannot communicate with the instrument.", 3, false},
      {"short answer", velsim::WriteFault::Short, nullptr, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gas = velsim::gaslib::GaslibInstrument();
    Load(0xFF);
    ShowAndWait();
    const auto before = gas.custom;
    const auto listBefore = gas.myList;
    for (int r = 1; r <= 8; ++r) Edit(kGridCustom, r, 1, "Written");
    ASSERT_TRUE(harness.Click(kViewMyList));
    Edit(kGridMyList, 1, 1, "Custom Gas");
    Edit(kGridMyList, 1, 2, "4 - Acetone");
    gas.writeFault = c.fault;
    gas.writeFaultSlot = 3;
    harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
    if (c.box) harness.AnswerBox(QMessageBox::Ok, c.box);
    ASSERT_TRUE(harness.Click(kSet));
    ASSERT_TRUE(harness.WaitIdle());
    for (size_t s = 0; s < 8; ++s) {
      if (s < c.written)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(gas.custom[s].data())), "Written") << s;
      else
        EXPECT_EQ(gas.custom[s], before[s]) << s;
    }
    EXPECT_EQ(gas.myList != listBefore, c.listWritten);
    EXPECT_TRUE(harness.TakeProblems().empty());
    harness.Unload();
  }
}

TEST_F(GaslibWindowTest, SetChecksEveryCellWithItsMessageAndSendsNothing) {
  struct Case {
    int grid, row, column;
    const char* text;
    const char* message;
  } cases[] = {
      {kGridCustom, 2, 4, "500.0001", "The value should be between 0.000 and 500.000."},
      {kGridCustom, 4, 7, "-1", "The value should be an integer between 0 and 5000000."},
      {kGridCustom, 4, 7, "12abc", "The value should be an integer between 0 and 5000000."},
      {kGridMyList, 2, 2, "9", "The value should be an integer between 1 and 8."},
  };
  Load(0xFF);
  ShowAndWait();
  for (const auto& c : cases) {
    if (c.grid == kGridMyList) {
      ASSERT_TRUE(harness.Click(kViewMyList));
      Edit(kGridMyList, c.row, 1, "Custom Gas");
    }
    Edit(c.grid, c.row, c.column, c.text);
    ASSERT_TRUE(harness.Click(c.grid == kGridMyList ? kViewCalRef : kViewLastTen));
    harness.AnswerBox(QMessageBox::Ok, c.message);
    ASSERT_TRUE(harness.Click(kSet));
    ASSERT_TRUE(harness.WaitIdle());
    EXPECT_TRUE(Find(c.grid)->isVisible()) << c.text;  // its view switched back
    const QModelIndex current = qobject_cast<QTableView*>(Find(c.grid))->currentIndex();
    EXPECT_EQ(current.row(), c.row - 1) << c.text;
    EXPECT_TRUE(gas.customWrites.empty()) << c.text;
    Edit(c.grid, c.row, c.column, c.grid == kGridMyList ? "1" : "1");  // mend it for the next case
  }
}

TEST_F(GaslibWindowTest, ADataManagerSeesEverythingReadOnly) {
  Load(0x0D);
  ShowAndWait();
  EXPECT_FALSE(Find(kSet)->isEnabled());
  EXPECT_FALSE(Find(kSpin)->isEnabled());
  EXPECT_TRUE(Find(kGet)->isEnabled());
  EXPECT_FALSE(Editable(kGridCustom, 1, 2));
  EXPECT_FALSE(Editable(kGridMyList, 1, 1));
  EXPECT_FALSE(Editable(kGridCalRef, 1, 2));
  EXPECT_EQ(Model(kGridMyList)->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF0, 0xF0, 0xF0));
}

TEST_F(GaslibWindowTest, FailedDownloadsKeepTheModuleHidden) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    const char* message;
  } cases[] = {
      {"66-byte header", [&] { gas.shortHeader = true; }, "Data received from the instrument is incorrect."},
      {"short segments", [&] { gas.shortSegments = true; }, "Cannot communicate with the instrument."},
  };
  for (const auto& c : cases) {
    gas = velsim::gaslib::GaslibInstrument();
    gas.installOn(*node);
    c.fault();
    Load(0xFF);
    harness.AnswerBox(QMessageBox::Ok, c.message);
    EXPECT_FALSE(harness.Show()) << c.what;
    EXPECT_EQ(harness.SaveData(), 0) << c.what;  // nothing to save
    ExpectNoProblems();
    harness.Unload();
  }
}

TEST_F(GaslibWindowTest, CancelDuringTheCalibrationEntriesStopsAndKeepsTheCurrentCopy) {
  Load(0xFF);
  ShowAndWait();
  gas.custom[0][0] = 'Z';
  gas.calEntryDelayMs = 600;
  gas.calEntryDelayAt = 2;
  QTimer press;
  press.setInterval(50);
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && gas.calEntryDelayMs > 0) {
      dialog->reject();
      press.stop();
    }
  });
  press.start();
  harness.AnswerBox(QMessageBox::Ok, "Stopped by user.");
  ASSERT_TRUE(harness.Click(kGet));
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(Cell(kGridCustom, 1, 1), "Ethanol");  // the current copy as it was
  gas.calEntryDelayMs = 0;
  ASSERT_TRUE(harness.Click(kGet));  // a later Get goes through
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(Cell(kGridCustom, 1, 1), "Zthanol");
}

TEST_F(GaslibWindowTest, OlderLibraryUsesTheShortTableAndItsNames) {
  harness.instrument().firmwareNumber = 15000;  // the older road
  gas.version = 3;
  gas.lastTen[0] = 0x00FF;
  gas.lastTen[1] = 221;
  Load(0xFF);
  ShowAndWait();
  EXPECT_TRUE(Find(kVersion)->property("text").toString().endsWith(" 3"));
  EXPECT_EQ(Cell(kGridLastTen, 1, 3), "Unknown");
  EXPECT_EQ(Cell(kGridLastTen, 2, 3), "Xylene,p- (C8H10)");
  EXPECT_EQ(Cell(kGridMyList, 1, 3), "Acetaldehyde (C2H4O)");
  // The choice list of a built-in row is the short table, sorted.
  const QStringList choices = Model(kGridMyList)->index(0, 1).data(Qt::UserRole + 1).toStringList();
  ASSERT_EQ(choices.size(), 222);
  EXPECT_EQ(choices[0], "1 - Acetaldehyde");
  (void)kViewCustom;
}

TEST_F(GaslibWindowTest, UnloadedWhileItsDialogRunsTheModuleWindsDownQuietly) {
  Load(0xFF);
  ShowAndWait();
  gas.calEntryDelayMs = 400;
  gas.calEntryDelayAt = 1;
  bool unloaded = false;
  QTimer unload;
  unload.setInterval(50);
  QObject::connect(&unload, &QTimer::timeout, [&] {
    if (qobject_cast<QDialog*>(QApplication::activeModalWidget()) && !unloaded) {
      unloaded = true;
      unload.stop();
      harness.Unload();
    }
  });
  unload.start();
  QPointer<QPushButton> getButton = qobject_cast<QPushButton*>(Find(kGet));
  ASSERT_TRUE(getButton);
  getButton->click();  // returns once the dialog has ended
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(unloaded);
  // Loaded again, the module starts from nothing and downloads afresh.
  gas.calEntryDelayMs = 0;
  Load(0xFF);
  ShowAndWait();
  EXPECT_EQ(Cell(kGridCustom, 1, 1), "Ethanol");
}

// Unloaded while the Set question is open: nothing is sent, and the window
// is freed once the question has returned.
TEST_F(GaslibWindowTest, UnloadedDuringTheSetQuestionSendsNothing) {
  Load(0xFF);
  ShowAndWait();
  const auto custom = gas.customWrites.size();
  const auto index = gas.indexWrites.size();
  bool dialogOpen = false;
  modhost::OnModalShown unload([](QObject* o) { return qobject_cast<QMessageBox*>(o) != nullptr; },
                               [&] {
                                 dialogOpen = QApplication::activeModalWidget() != nullptr;
                                 harness.Unload();
                               },
                               0);
  harness.AnswerBox(QMessageBox::Yes, "Do you want to set all gas configuration to the instrument?");
  QPointer<QPushButton> setButton = qobject_cast<QPushButton*>(Find(kSet));
  ASSERT_TRUE(setButton);
  setButton->click();  // returns once the question has ended
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_TRUE(unload.done());
  EXPECT_TRUE(dialogOpen);
  EXPECT_FALSE(setButton) << "the retired window is freed";
  EXPECT_EQ(gas.customWrites.size(), custom);
  EXPECT_EQ(gas.indexWrites.size(), index);
  EXPECT_TRUE(harness.TakeProblems().empty());
}

}  // namespace
