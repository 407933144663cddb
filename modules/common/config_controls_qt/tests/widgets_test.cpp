// The widgets' own behaviour: input filters, grid keys and notifications,
// the glance list's rules, the check combo's list, pictures and tips.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>

#include "config_controls_qt/check_combo.h"
#include "config_controls_qt/controls.h"
#include "config_controls_qt/glance_list.h"
#include "config_controls_qt/grid_ctrl.h"
#include "config_controls_qt/module_frame.h"

using namespace config_controls_qt;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;

namespace {

// The style word is the only thing that varies. The rest keeps its default, so a difference in
// behaviour comes from the style bits or from what a test sets afterwards.
CtrlDesc EditDesc(uint32_t style) {
  CtrlDesc d;
  d.kind = CtrlKind::Edit;
  d.id = 100;
  d.style = style;
  return d;
}

TEST(VelEdit, StyleBitsAndTheLetterFilterShapeWhatIsTyped) {
  struct Case {
    const char* name;
    uint32_t style;
    bool rejectLetters;
    const char* typed;
    const char* expected;
  } cases[] = {
      {"plain", 0, false, "ab12", "ab12"},
      {"number", config_controls::kEsNumber, false, "a1b2", "12"},
      {"uppercase", config_controls::kEsUppercase, false, "ab1", "AB1"},
      {"letters rejected", 0, true, "1a.5e", "1.5"},
      {"read-only", config_controls::kEsReadOnly, false, "ab", ""},
  };
  for (const auto& c : cases) {
    QWidget parent;
    VelEdit edit(EditDesc(c.style), &parent);
    edit.SetRejectLetters(c.rejectLetters);
    // Typed as key events, because the filters act on input. In the letters case "1a.5e" loses a
    // and e one by one, while the digits and the point pass.
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text().toStdString(), c.expected) << c.name;
    EXPECT_EQ(edit.RawStyle(), c.style) << c.name;
  }
  QWidget parent;
  // A second bit is set beside the password bit to show that RawStyle hands back the whole word,
  // not just the bits the edit acts on.
  VelEdit secret(EditDesc(kEsPassword | 0x80), &parent);
  EXPECT_EQ(secret.echoMode(), QLineEdit::Password);
  EXPECT_EQ(secret.RawStyle(), kEsPassword | 0x80u);
}

TEST(VelEdit, ADisabledDescriptionStaysDisabled) {
  QWidget parent;
  CtrlDesc d = EditDesc(0);
  d.enable = 0;
  VelEdit edit(d, &parent);
  // The description's enable of 0 outranks a later EnableItem(true). With enable 1, the same call
  // switches the field off and on freely.
  edit.EnableItem(true);
  EXPECT_FALSE(edit.isEnabled());
  d.enable = 1;
  VelEdit other(d, &parent);
  other.EnableItem(false);
  EXPECT_FALSE(other.isEnabled());
  other.EnableItem(true);
  EXPECT_TRUE(other.isEnabled());
}

TEST(DateTimePicture, RecordPicturesBecomeQtFormats) {
  // Only the tt mark is rewritten, to Qt's AP. The other pictures, quoted text included, must come
  // through unchanged.
  struct Case {
    const char* picture;
    const char* qt;
  } cases[] = {
      {"dd/MM/yyyy", "dd/MM/yyyy"}, {"HH:mm:ss", "HH:mm:ss"}, {"h:mm tt", "h:mm AP"},
      {"d-MMM-yy", "d-MMM-yy"},     {"'day' d", "'day' d"},  {"yyyy.MM.dd HH:mm", "yyyy.MM.dd HH:mm"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateTimePictureToQt(c.picture).toStdString(), c.qt) << c.picture;
}

TEST(Fonts, PageFontsResolveToTheInstalledFamilies) {
  EXPECT_EQ(ResolveFontFamily("Arial"), "Liberation Sans");
  EXPECT_EQ(ResolveFontFamily("Courier New"), "Liberation Mono");
  // A family with no replacement comes back under its own name.
  EXPECT_EQ(ResolveFontFamily("DejaVu Sans"), "DejaVu Sans");
}

// Starts each test with a fresh grid of two columns and two rows, each text naming its column and
// row: "b1" is column B, row 1.
class GridTest : public ::testing::Test {
protected:
  void SetUp() override {
    grid.InsertColumn("A", 50);
    grid.InsertColumn("B", 50);
    grid.AddRow({"a0", "b0"});
    grid.AddRow({"a1", "b1"});
  }
  // Must stay declared before the grid. Members are destroyed in reverse order, so the grid goes
  // first and leaves its parent's child list; the other way round, the parent would try to delete
  // a child that was never allocated on its own.
  QWidget parent;
  ConfigGridCtrl grid{77, &parent};
};

TEST_F(GridTest, ResetGivesTheEmptyTableLook) {
  // A cell outside the table reads as empty text and refuses a write with 0, while a write to an
  // existing cell answers 1.
  EXPECT_EQ(grid.GetCellText(5, 0), "");
  EXPECT_EQ(grid.SetCellText(5, 0, "x"), 0);
  EXPECT_EQ(grid.SetCellText(1, 1, "x"), 1);
  grid.ResetGrid();
  EXPECT_EQ(grid.rowCount(), 0);
  EXPECT_EQ(grid.columnCount(), 0);
  // The parent is never shown here, so isVisible would be false in any case. isVisibleTo asks
  // whether the header would appear along with the grid.
  EXPECT_TRUE(grid.horizontalHeader()->isVisibleTo(&grid));
  EXPECT_EQ(grid.verticalHeader()->width(), 30);
}

TEST_F(GridTest, ClipboardKeysCopyPasteAndSelectAll) {
  grid.setCurrentCell(0, 0);
  QTest::keyClick(&grid, Qt::Key_A);  // without Ctrl: the grid's own handling, an edit
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 1);
  QLineEdit* typing = grid.findChild<QLineEdit*>();
  ASSERT_NE(typing, nullptr);
  // Escape drops the edit that the plain A opened. The cell must still hold "a0", or the copied
  // text checked below would be wrong.
  QTest::keyClick(typing, Qt::Key_Escape);
  EXPECT_EQ(grid.GetCellText(0, 0), "a0");
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 4);
  QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
  // Tabs stand between cells and a line feed follows every row, the last one included.
  EXPECT_EQ(QApplication::clipboard()->text(), "a0\tb0\na1\tb1\n");
  grid.SetCellEditable(1, 1, false);
  QApplication::clipboard()->setText("x\ty\nz\tw");
  grid.clearSelection();
  // The paste starts at the current cell, so the two by two block covers the whole table: x and y
  // go to row 0, z to row 1, and w is dropped at the locked cell without stopping the rest.
  grid.setCurrentCell(0, 0);
  QTest::keyClick(&grid, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(grid.GetCellText(0, 0), "x");
  EXPECT_EQ(grid.GetCellText(0, 1), "y");
  EXPECT_EQ(grid.GetCellText(1, 0), "z");
  EXPECT_EQ(grid.GetCellText(1, 1), "b1");  // not editable
}

TEST_F(GridTest, EndingAnEditNotifiesOnceWithRowAndColumn) {
  parent.show();
  QSignalSpy spy(&grid, &ConfigGridCtrl::endInplaceEdit);
  grid.setCurrentCell(1, 1);
  grid.editItem(grid.item(1, 1));
  QWidget* editor = grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "9");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(spy.count(), 0);  // queued: after the edit is over
  ASSERT_TRUE(spy.wait(1000));
  // wait returns at the first signal. The extra time lets a second one arrive, so that the count
  // of 1 really means once.
  QTest::qWait(20);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 77);
  EXPECT_EQ(spy.at(0).at(1).toInt(), 1);
  EXPECT_EQ(spy.at(0).at(2).toInt(), 1);
  EXPECT_EQ(spy.at(0).at(3).toInt(), kEditCommitted);
  EXPECT_EQ(grid.GetCellText(1, 1), "9");  // the editor opens with its text selected
}

class GlanceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The names come first, since the rows take their texts from this list. Each row's data is the
    // index of its name, which later tests use to follow a name from row to row.
    list.SetNames({"Oxygen", "Methane", "Carbon monoxide"});
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.AddItem(list.Names()[i], i), i);
  }
  QWidget parent;
  GlanceListBox list{88, &parent};
};

TEST_F(GlanceTest, AFourthRowIsRefused) {
  EXPECT_EQ(list.AddItem("Hydrogen", 3), -1);
  EXPECT_EQ(list.GetCount(), 3);
  list.CreateNewItem();  // every name is in use
  EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(GlanceTest, ARenameSwapsTheTwoRowsNames) {
  QSignalSpy spy(&list, &GlanceListBox::endInplaceEdit);
  // Plays the two steps of a rename by hand: the new text is put in the cell, then the inner grid
  // reports a committed edit. Row 0 held Oxygen with data 0 and takes Carbon monoxide with data 2,
  // so row 2 gets Oxygen and 0 in return.
  list.SetItemText(0, "Carbon monoxide");
  Q_EMIT list.Grid()->endInplaceEdit(1, 0, 0, kEditCommitted);
  EXPECT_EQ(list.GetItemText(0), "Carbon monoxide");
  EXPECT_EQ(list.GetItemData(0), 2);
  EXPECT_EQ(list.GetItemText(2), "Oxygen");
  EXPECT_EQ(list.GetItemData(2), 0);
  EXPECT_EQ(list.GetItemText(1), "Methane");
  ASSERT_EQ(spy.count(), 1);
  // The inner grid's signal carried id 1. The owner gets the list's own id instead.
  EXPECT_EQ(spy.at(0).at(0).toInt(), 88);
  // An edit that was not taken changes nothing.
  list.SetItemText(1, "Oxygen");
  // Result 0 means the edit was not taken, so the data of row 1 stays 1 even though its text was
  // already changed above.
  Q_EMIT list.Grid()->endInplaceEdit(1, 1, 0, 0);
  EXPECT_EQ(list.GetItemData(1), 1);
}

TEST_F(GlanceTest, AMovedRowTakesTheCheckItsNameHadWhenRemoved) {
  list.SetItemCheck(1, true);
  list.RemoveItem(1);  // Methane, checked
  EXPECT_EQ(list.GetCount(), 2);
  // Methane is the only name of the three not in use, so the new row must get it. It is appended
  // as row 2 and starts without its old check.
  list.CreateNewItem();  // Methane again, unchecked
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetItemText(2), "Methane");
  EXPECT_FALSE(list.IsItemChecked(2));
  QSignalSpy spy(&list, &GlanceListBox::endInplaceEdit);
  // Moves row 2 up by one, to row 1. The remembered check comes back with this move, not when the
  // row was created.
  list.MoveItem(2, -1);
  EXPECT_EQ(list.GetItemText(1), "Methane");
  EXPECT_TRUE(list.IsItemChecked(1));
  // The owner hears of the move, with no cell: it reads the whole list.
  QTest::qWait(20);
  bool moved = false;
  // Looks through all the signals instead of expecting a fixed number, because only the one with
  // row -1 and kRowsMoved matters here.
  for (const auto& args : spy) moved = moved || (args.at(1).toInt() == -1 && args.at(3).toInt() == kRowsMoved);
  EXPECT_TRUE(moved);
}

// A tick the user toggles ends its edit like a typed cell: the owner hears
// of it with row and column; a check set by the program is not an edit.
TEST_F(GlanceTest, AUserTickIsAnEditAndAProgramTickIsNot) {
  parent.show();
  QSignalSpy spy(&list, &GlanceListBox::endInplaceEdit);
  list.SetItemCheck(0, true);
  // Notifications can be queued, so a count taken at once would be 0 even if the program's tick
  // did raise one.
  QTest::qWait(20);
  EXPECT_EQ(spy.count(), 0);
  ConfigGridCtrl* grid = list.Grid();
  // Column 1 holds the check and column 0 the name, so Space here toggles the tick of row 2.
  grid->setCurrentCell(2, 1);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_TRUE(list.IsItemChecked(2));
  ASSERT_TRUE(spy.wait(1000));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 88);
  EXPECT_EQ(spy.at(0).at(1).toInt(), 2);
  EXPECT_EQ(spy.at(0).at(2).toInt(), 1);
  EXPECT_EQ(spy.at(0).at(3).toInt(), kEditCommitted);
  EXPECT_EQ(list.GetItemText(2), "Carbon monoxide") << "a tick renames nothing";
  // With the mouse, on the check itself.
  QStyleOptionViewItem option;
  option.initFrom(grid->viewport());
  option.rect = grid->visualItemRect(grid->item(0, 1));
  option.features = QStyleOptionViewItem::HasCheckIndicator;
  // Asks the style where it draws the check box inside the cell, so that the click lands on it
  // whatever the style's margins are.
  const QRect check = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, check.center());
  EXPECT_FALSE(list.IsItemChecked(0));
  // Waits for a further signal. The spy still holds the one from the key press, which is why the
  // last entry is read.
  ASSERT_TRUE(spy.wait(1000));
  EXPECT_EQ(spy.last().at(1).toInt(), 0);
}

TEST_F(GlanceTest, ButtonsFollowTheEditingFlag) {
  EXPECT_EQ(list.ButtonCount(), 4);
  list.EnableButtons(false);
  EXPECT_EQ(list.ButtonCount(), 0);
  // The buttons must be gone as children, not merely hidden, since findChildren would also find
  // hidden ones.
  EXPECT_EQ(list.findChildren<QToolButton*>().size(), 0);
  list.SelectItem(1);
  // A double click on a name would normally open its editor. With editing off, no line edit may
  // appear.
  QTest::mouseDClick(list.Grid()->viewport(), Qt::LeftButton, {},
                     list.Grid()->visualItemRect(list.Grid()->item(1, 0)).center());
  EXPECT_EQ(list.Grid()->findChild<QLineEdit*>(), nullptr);
  list.EnableButtons(true);
  // Called twice on purpose: the second call must not add another four buttons.
  list.EnableButtons(true);
  EXPECT_EQ(list.findChildren<QToolButton*>().size(), 4);
  // The middle of three rows can go both ways, so both arrow buttons must be enabled after the
  // refresh.
  list.SelectItem(1);
  list.RefreshItems();
  EXPECT_TRUE(list.UpButton()->isEnabled());
  EXPECT_TRUE(list.DownButton()->isEnabled());
}

TEST(CheckComboBox, SpaceTogglesAndAnnouncesEachTime) {
  QWidget parent;
  CheckComboBox combo(&parent);
  combo.addItems({"1", "3", "11"});
  EXPECT_EQ(combo.JoinedText(), "");
  QSignalSpy spy(&combo, &CheckComboBox::selChange);
  // Makes row 1 current, the entry "3". The Space key acts on the view's current entry, so this
  // has to come before the key press.
  combo.view()->setCurrentIndex(combo.model()->index(1, 0));
  QTest::keyClick(combo.view(), Qt::Key_Space);
  EXPECT_EQ(combo.JoinedText(), "3");
  QTest::keyClick(combo.view(), Qt::Key_Space);
  EXPECT_EQ(combo.JoinedText(), "");
  EXPECT_EQ(spy.count(), 2);
  combo.SetAllChecks(true);
  EXPECT_EQ(combo.JoinedText(), "1; 3; 11");
  // Index 5 is outside the three entries and must leave every check as it is.
  combo.ToggleItem(5);  // below the last entry
  EXPECT_EQ(combo.JoinedText(), "1; 3; 11");
}

TEST(VelStatic, TheImageIsClippedNeverScaled) {
  QWidget parent;
  CtrlDesc d;
  d.kind = CtrlKind::Static;
  VelStatic pic(d, &parent);
  QPixmap big(50, 50);
  big.fill(Qt::red);
  pic.SetImage(big);
  // Smaller than the 50 by 50 picture, so part of it has to be cut off.
  pic.resize(30, 20);
  QImage shot = pic.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(30, 20));
  // The background shows at 2, 2 and the picture by 4, 4, so it starts slightly inside the left
  // top corner. It then runs to the last pixel at 29, 19, with no such margin on the far sides.
  EXPECT_EQ(QColor(shot.pixel(2, 2)), pic.palette().color(QPalette::Base));
  EXPECT_EQ(QColor(shot.pixel(4, 4)), QColor(Qt::red));
  EXPECT_EQ(QColor(shot.pixel(29, 19)), QColor(Qt::red));
}

TEST(VelFlatButton, TheTipAppearsAfterTheMouseRests) {
  QWidget parent;
  parent.resize(300, 200);
  VelFlatButton button(1010, "Read", 0, 0, "Read the configuration", &parent);
  button.setGeometry(60, 100, 100, 40);
  parent.show();
  EXPECT_EQ(button.property("velControlId").toInt(), 1010);
  // The event is made by hand, so the real pointer need not move. The position 65, 105 is the
  // button's corner 60, 100 plus the local point 5, 5.
  QEnterEvent enter(QPointF(5, 5), QPointF(65, 105), QPointF(65, 105));
  QApplication::sendEvent(&button, &enter);
  EXPECT_FALSE(button.BalloonShown());
  // The 150 ms on top leave the hover timer room to fire on a slow machine.
  QTest::qWait(VelFlatButton::kHoverMs + 150);
  EXPECT_TRUE(button.BalloonShown());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.BalloonShown());
}

}  // namespace

// The pages' mask and template as the cell editor types them: literal
// template characters stand, typed positions take what the mask allows.
TEST(ConfigGridCtrl, MasksBecomeInputMasks) {
  // A template character other than "_" is escaped and stands as it is: the 0 of "S0____" would
  // otherwise be Qt's mark for a digit. Each "_" takes the mark for its mask letter: A gives n, D
  // gives 0, C gives a and * gives x. Typing "12ab" fills the open places after S0, which makes
  // "S012ab".
  struct Case {
    const char* mask;
    const char* templ;
    const char* qt;
    const char* typed;
    const char* result;
  } cases[] = {
      {"AAAAAA", "S0____", "\\S\\0nnnn", "12ab", "S012ab"},
      {"DDDD", "____", "0000", "1a2b", "12"},
      {"CC", "__", "aa", "a1b", "ab"},
      {"**", "__", "xx", "!?", "!?"},
      {"", "", "", "free", "free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const QString qt = ConfigGridCtrl::InputMaskFrom(QString::fromLatin1(c.mask), QString::fromLatin1(c.templ));
    EXPECT_EQ(qt.toStdString(), c.qt);
    QLineEdit edit;
    edit.setInputMask(qt);
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit.text().trimmed().toStdString(), c.result);
  }
}

namespace {

// The rows holding ink (a dark pixel) of the header's model line, in the
// columns of its first characters.
std::vector<int> InkRows(const QImage& image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 5; x < 60; ++x)
      if (qGray(image.pixel(x, y)) < 96) {
        rows.push_back(y);
        break;
      }
  return rows;
}

}  // namespace

// The model line in Chinese is drawn in a fallback face taller than the
// monospaced one its line was measured for: the header shows every row of
// its characters, as the face draws them with nothing in the way.
TEST(ModuleHeader, AChineseModelLineKeepsTheTopOfItsCharacters) {
  ModuleHeader h;
  h.modelLine = QStringLiteral("型号:SIM-1");
  QImage header(400, 100, QImage::Format_RGB32);
  header.fill(Qt::white);
  {
    // The painter lives in its own block so that it has finished with the image before the pixels
    // are read.
    QPainter p(&header);
    PaintModuleHeader(p, 400, h);
  }
  QImage alone(400, 100, QImage::Format_RGB32);
  alone.fill(Qt::white);
  {
    QPainter p(&alone);
    QFont mono(ResolveFontFamily(QStringLiteral("Courier New")));
    mono.setPixelSize(14);
    p.setFont(mono);
    // TextDontClip lets glyphs taller than the 16 pixel line spill over it, which makes this
    // picture the measure for the header's.
    p.drawText(QRect(5, 47, 214, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, h.modelLine);
  }
  const std::vector<int> drawn = InkRows(alone);
  // If no glyph left any ink, two empty lists would compare equal and the test would prove
  // nothing.
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(InkRows(header), drawn);
}
