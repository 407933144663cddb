/*
 * Shows a gas library record in four grids and a spin box, takes edits back into it and moves it
 * to and from the instrument. The module holds two copies: current, which fills the grids, and
 * incoming, which edits reach first so that they can be compared with current. A cell edit passes
 * from itemChanged through ApplyEdit, ValidateEdits and ReadGridsInto; Get and Set run their
 * transfer in RunDialog on private copies. While code itself writes cells, filling_ must be true,
 * or the writes would be taken for user edits.
 */
#include "ui/gas_window.h"

#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <cstring>

#include "gaslib/gas_road.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/link_error_box.h"
#include "modkit_ui/process_dlg.h"
#include "ui/gas_grid_model.h"

namespace gaslib {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct TextDefault {
  const char* key;
  const char* text;
};
// The fallback texts by key. Placeholders are part of the contract with ValidateEdits: %.3f takes
// a double and %d an int, so a changed placeholder needs its argument changed too.
constexpr TextDefault kTexts[] = {
    {"modulename", "Gas"},
    {"gas_setup", "Gas Setup"},
    {"gas_lib_ver", "Gas Lib Ver: "},
    {"cal_ref_index", "Cal Ref Index: "},
    {"custom_gas_list", "Custom Gas List"},
    {"calibration_reference", "Calibration Reference"},
    {"my_gas_list", "My Gas List"},
    {"last_ten_gas_list", "Last Ten Gas List"},
    {"btn_get", "Get"},
    {"btn_set", "Set"},
    {"prompt_to_set", "Do you want to set all gas configuration to the instrument?"},
    {"range_err_1", "The value should be between %.3f and %.3f."},
    {"range_err_2", "The value should be an integer between %d and %d."},
    {"range_err_3", "The value should be more than %.3f."},
    {"col_gas_name", "Gas Name"},
    {"col_mw", "MW"},
    {"col_cf_98", "CF 9.8"},
    {"col_cf_106", "CF 10.6"},
    {"col_cf_117", "CF 11.7"},
    {"col_last_cal_date", "Last Cal Date"},
    {"col_high_alarm", "High Alarm"},
    {"col_low_alarm", "Low Alarm"},
    {"col_twa_alarm", "TWA Alarm"},
    {"col_stel_alarm", "STEL Alarm"},
    {"col_span", "Span"},
    {"col_span2", "Span2"},
    {"col_gas_table", "Gas Table"},
    {"col_gas_index", "Gas Index"},
    {"unknown_gas", "Unknown"},
    {"source_custom_gas", "Custom Gas"},
    {"download", "Downloading..."},
    {"parsing", "Parsing..."},
    {"upload", "Uploading..."},
};

// Looks in the table above, then among the link error texts, and ends with an empty string. The
// result is never null, so callers can pass it on unchecked.
const char* DefaultText(const char* key) {
  for (const auto& t : kTexts)
    if (std::strcmp(t.key, key) == 0) return t.text;
  const char* box = modkit_ui::LinkErrorDefaultText(key);
  return box ? box : "";
}

// The grids' column headings by their text keys, columns 1 onward.
const std::vector<const char*> kCustomHeaders = {
    "col_gas_name",   "col_mw",         "col_cf_98",      "col_cf_106", "col_cf_117", "col_high_alarm",
    "col_low_alarm",  "col_twa_alarm",  "col_stel_alarm", "col_span",   "col_span2"};
const std::vector<const char*> kCalHeaders = {
    "col_gas_name",   "col_cf_98",      "col_cf_106",     "col_cf_117", "col_last_cal_date", "col_high_alarm",
    "col_low_alarm",  "col_twa_alarm",  "col_stel_alarm", "col_span",   "col_span2"};
const std::vector<const char*> kListHeaders = {"col_gas_table", "col_gas_index", "col_gas_name"};

const QColor kLightGrey(0xF0, 0xF0, 0xF0);
// The bytes of 0x8080FF run blue, green, red; QColor takes red first, hence 0xFF, 0x80, 0x80.
const QColor kLightRed(0xFF, 0x80, 0x80);  // the system's 0x8080FF

QStringList ToList(const std::vector<std::string>& items) {
  QStringList out;
  for (const auto& s : items) out << Q(s);
  return out;
}

void NumberRows(QStandardItemModel* m, int rows) {
  for (int r = 0; r < rows; ++r) m->setHeaderData(r, Qt::Vertical, QString::number(r + 1));
}

}  // namespace

std::string GasModule::Text(const char* section, const char* key, size_t size) const {
  return modkit::ReadLangString(languageFile, languageIndex, section, key, DefaultText(key), size);
}

GasWindow::GasWindow(GasModule& module, QWidget* container) : QWidget(container), m_(module) {
  setObjectName("CVelDllMain");
  setAutoFillBackground(false);
  delegate_ = new GasCellDelegate(this);

  // The rows stand in screen order, each button starting where the one before it ends. The Grid
  // value, not the position here, is the index into views_, grids_ and models_.
  struct View {
    Grid grid;
    int id;
    const char* key;
    int left, right;
  } views[] = {{kCustom, ctl::kViewCustom, "custom_gas_list", 10, 160},
               {kMyGasList, ctl::kViewMyGasList, "my_gas_list", 160, 310},
               {kLastTen, ctl::kViewLastTen, "last_ten_gas_list", 310, 470},
               {kCalReference, ctl::kViewCalReference, "calibration_reference", 470, 630}};
  for (const View& v : views) {
    auto* b = new QPushButton(T(v.key, 32), this);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setGeometry(v.left, 70, v.right - v.left, 25);
    b->setProperty("velControlId", v.id);
    const Grid g = v.grid;
    // The buttons exclude one another, so choosing a view toggles another one off. That signal is
    // ignored, because ShowGrid hides the other grids itself. No button may be checked before the
    // grids below exist, since ShowGrid uses all four.
    connect(b, &QPushButton::toggled, this, [this, g](bool on) {
      if (on) ShowGrid(g);
    });
    views_[g] = b;
  }
  get_ = new QPushButton(T("btn_get", 32), this);
  get_->setGeometry(660, 70, 80, 25);
  get_->setProperty("velControlId", ctl::kGet);
  set_ = new QPushButton(T("btn_set", 32), this);
  set_->setGeometry(745, 70, 80, 25);
  set_->setProperty("velControlId", ctl::kSet);
  set_->setEnabled(Administrator());
  connect(get_, &QPushButton::clicked, this, [this] { OnGet(); });
  connect(set_, &QPushButton::clicked, this, [this] { OnSet(); });

  // Both arrays must follow the order of the Grid values, because g also indexes grids_ and
  // models_. My Gas List keeps a white base: RefreshMyGasName colours its cells one by one.
  const int ids[4] = {ctl::kGridCustom, ctl::kGridCalReference, ctl::kGridMyGasList, ctl::kGridLastTen};
  const QColor backgrounds[4] = {Administrator() ? QColor(Qt::white) : kLightGrey, kLightGrey, QColor(Qt::white),
                                 kLightGrey};
  for (int g = 0; g < 4; ++g) {
    grids_[size_t(g)] = MakeGrid(this, ids[g], models_[size_t(g)], delegate_);
    QPalette p = grids_[size_t(g)]->palette();
    p.setColor(QPalette::Base, backgrounds[g]);
    grids_[size_t(g)]->setPalette(p);
  }
  // The end of a cell edit.
  connect(models_[kCustom], &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    // Items count from 0, while the edit functions count rows and columns from 1.
    if (!filling_) ApplyEdit(2, item->row() + 1, item->column() + 1);
  });
  connect(models_[kMyGasList], &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    // A change counts as a user edit only while this view is the chosen one.
    if (!filling_ && views_[kMyGasList]->isChecked()) OnMyGasListEdited(item->row() + 1, item->column() + 1);
  });

  versionLabel_ = new QLabel(T("gas_lib_ver", 32), this);
  versionLabel_->setGeometry(10, 38, 190, 26);
  versionLabel_->setProperty("velControlId", ctl::kVersionLabel);
  calRefLabel_ = new QLabel(T("cal_ref_index", 32), this);
  calRefLabel_->setGeometry(210, 38, 90, 26);
  calRefLabel_->setProperty("velControlId", ctl::kCalRefLabel);
  calRefIndex_ = new QSpinBox(this);
  calRefIndex_->setRange(1, 8);
  calRefIndex_->setGeometry(310, 36, 70, 24);
  calRefIndex_->setEnabled(Administrator());
  calRefIndex_->setProperty("velControlId", ctl::kCalRefIndex);
  connect(calRefIndex_, &QSpinBox::valueChanged, this, [this](int) {
    // A value set while the window is still hidden is not treated as an edit either.
    if (!filling_ && isVisible()) ApplyEdit(1, -1, -1);
  });

  // The controls are hidden, not left out: RefreshAll still fills them and CollectTexts still
  // reads them, so the rest of the class needs no special case.
  if (Fumigation()) {
    views_[kCalReference]->hide();
    views_[kMyGasList]->hide();
    views_[kLastTen]->hide();
    calRefLabel_->hide();
    calRefIndex_->hide();
  }
  RefreshAll();
}

QString GasWindow::T(const char* key, size_t size) const { return Q(m_.Text("main", key, size)); }

QStringList GasWindow::Headings(const std::vector<const char*>& keys) const {
  QStringList out;
  for (const char* key : keys) out << T(key, 64);
  return out;
}

// The library's own name stays as it is; the custom source is shown in the
// user's language and read back as the record knows it.
QString GasWindow::SourceShown(GasRef ref) const {
  // For example 0x8003 has the custom bit and shows the translated source, while 0x0003 shows the
  // built-in library's name.
  return ref & kCustomBit ? T("source_custom_gas", 32) : QString(kBuiltInSource);
}

bool GasWindow::ShowsCustomSource(const QStandardItem* item) const {
  // Uses the same key and size as SourceShown, so the text compared is the very text that was put
  // into the cell.
  return item && item->text() == T("source_custom_gas", 32);
}

QString GasWindow::NameText(const NameResult& name) const {
  // A reference the library does not hold is named in the user's language.
  return name.marked ? T("unknown_gas", 32) : Q(name.text);
}
// The direct parent is the container given to the constructor and the host's window is the one
// above it. If either is missing the result is null, and BoxOwner falls back to this window.
QWidget* GasWindow::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }
QWidget* GasWindow::BoxOwner() const { return HostMain() ? HostMain() : const_cast<GasWindow*>(this); }

void GasWindow::ShowGrid(Grid g) {
  for (int i = 0; i < 4; ++i) grids_[size_t(i)]->setVisible(i == g);
}

void GasWindow::RefreshVersionLabel() {
  const CModuleData& d = m_.current;
  // A header with a lamp type brings its own revision text, such as one ending in "Rev.4"; without
  // it the plain library number is shown, such as "3".
  const std::string version =
      d.header.GetLampType() != 0 ? d.header.FormatRevision() : std::to_string(d.libraryVersion);
  versionLabel_->setText(T("gas_lib_ver", 32) + " " + Q(version));
  // setValue emits valueChanged when the number differs, and the guard keeps that from coming back
  // as an edit. The box holds 1 to 8, so a number outside is shown as the nearest limit.
  filling_ = true;
  calRefIndex_->setValue(d.calRefIndex);
  filling_ = false;
}

void GasWindow::RefreshAll() {
  RefreshVersionLabel();
  FillCustomGasGrid();
  FillCalReferenceGrid();
  FillMyGasListGrid();
  FillLastTenGrid();
}

void GasWindow::FillCustomGasGrid() {
  filling_ = true;
  QStandardItemModel* m = models_[kCustom];
  // clear() drops the headings and the row and column counts along with the items, so all of them
  // are set again on every fill.
  m->clear();
  m->setRowCount(int(kCustomSlots));
  m->setColumnCount(11);
  m->setHorizontalHeaderLabels(Headings(kCustomHeaders));
  NumberRows(m, int(kCustomSlots));
  for (size_t s = 0; s < kCustomSlots; ++s)
    for (int c = 1; c <= 11; ++c) m->setItem(int(s), c - 1, MakeCell(Q(CustomCellText(m_.current, s, c)), Administrator()));
  QTableView* grid = grids_[kCustom];
  // Hidden columns are a state of the view and survive a refill of the model. They are all shown
  // first, in case the block below does not apply this time.
  for (int c = 0; c < 11; ++c) grid->setColumnHidden(c, false);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->resizeColumnsToContents();
  // The header index 3 counts from 0 and the list below from 1. Column 4, CF 10.6, becomes the
  // single CF column; columns 3, 5, 8, 9 and 11 (CF 9.8, CF 11.7, TWA, STEL and Span2) disappear.
  // Their items stay in the model and are still collected and checked.
  if (Fumigation() && m_.record.firmwareNumber < 21500) {
    m->setHeaderData(3, Qt::Horizontal, "   CF   ");
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int gridColumn : {3, 5, 8, 9, 11}) grid->setColumnHidden(gridColumn - 1, true);
  }
  filling_ = false;
}

void GasWindow::FillCalReferenceGrid() {
  filling_ = true;
  QStandardItemModel* m = models_[kCalReference];
  m->clear();
  m->setRowCount(int(kCalEntries));
  m->setColumnCount(11);
  m->setHorizontalHeaderLabels(Headings(kCalHeaders));
  NumberRows(m, int(kCalEntries));
  for (size_t e = 0; e < kCalEntries; ++e) {
    const GasCalEntry& entry = m_.current.calReference[e];
    // The reference is stored low byte first: bytes 0x03, 0x80 give 0x8003. Its custom bit also
    // tells NameRule which of the two name sources to use.
    const GasRef ref = GasRef(entry[4] | (entry[5] << 8));
    const NameResult name = NameRule(m_.current, ref, !(ref & kCustomBit));
    m->setItem(int(e), 0, MakeCell(NameText(name), false));
    // The three CF values are floats at offsets 12, 16 and 20 of the entry.
    for (int k = 0; k < 3; ++k)
      m->setItem(int(e), 1 + k, MakeCell(QString::asprintf("%.3f", double(GetF32(entry, 12 + 4 * size_t(k)))), false));
    m->setItem(int(e), 4, MakeCell(Q(CalTimeText(entry)), false));
    // Six integers follow at offsets 24 to 44, in the order of the last six headings, High Alarm
    // to Span2.
    for (int k = 0; k < 6; ++k)
      m->setItem(int(e), 5 + k, MakeCell(QString::number(GetI32(entry, 24 + 4 * size_t(k))), false));
  }
  grids_[kCalReference]->resizeColumnsToContents();
  filling_ = false;
}

// Takes a row counted from 1. Storing a different list makes the index item emit itemChanged, so
// during a fill filling_ must already be true; OnMyGasListEdited relies on that signal instead.
void GasWindow::SetMyIndexChoices(int row, bool custom) {
  QStandardItem* index = models_[kMyGasList]->item(row - 1, 1);
  if (!index) return;
  index->setData(ToList(custom ? CustomChoices(m_.current) : BuiltInChoices(m_.current)), kChoicesRole);
}

void GasWindow::FillMyGasListGrid() {
  filling_ = true;
  QStandardItemModel* m = models_[kMyGasList];
  m->clear();
  m->setRowCount(int(kListEntries));
  m->setColumnCount(3);
  m->setHorizontalHeaderLabels(Headings(kListHeaders));
  NumberRows(m, int(kListEntries));
  const QStringList sources = {kBuiltInSource, SourceShown(kCustomBit)};
  for (size_t e = 0; e < kListEntries; ++e) {
    const GasRef ref = m_.current.myGasList[e];
    auto* source = MakeCell(SourceShown(ref), Administrator());
    source->setData(sources, kChoicesRole);
    m->setItem(int(e), 0, source);
    m->setItem(int(e), 1, MakeCell(Q(IndexText(ref)), Administrator()));
    // The name item has to exist before RefreshMyGasName runs, which writes to it without a check.
    m->setItem(int(e), 2, MakeCell({}, false));
    SetMyIndexChoices(int(e) + 1, (ref & kCustomBit) != 0);
    RefreshMyGasName(int(e) + 1, false);
  }
  grids_[kMyGasList]->resizeColumnsToContents();
  filling_ = false;
}

void GasWindow::FillLastTenGrid() {
  filling_ = true;
  QStandardItemModel* m = models_[kLastTen];
  m->clear();
  m->setRowCount(int(kListEntries));
  m->setColumnCount(3);
  m->setHorizontalHeaderLabels(Headings(kListHeaders));
  NumberRows(m, int(kListEntries));
  for (size_t e = 0; e < kListEntries; ++e) {
    const GasRef ref = m_.current.lastTenGasList[e];
    m->setItem(int(e), 0, MakeCell(SourceShown(ref), false));
    m->setItem(int(e), 1, MakeCell(Q(IndexText(ref)), false));
    m->setItem(int(e), 2, MakeCell({}, false));
    RefreshLastTenName(int(e) + 1);
  }
  grids_[kLastTen]->resizeColumnsToContents();
  filling_ = false;
}

void GasWindow::RefreshLastTenName(int row) {
  if (row < 1 || row > int(kListEntries)) return;
  // The former value is put back at the end, not false: the fill loop calls this with the guard
  // already on and still needs it for the rows that follow.
  const bool was = filling_;
  filling_ = true;
  QStandardItemModel* m = models_[kLastTen];
  const GasRef ref = m_.current.lastTenGasList[size_t(row - 1)];
  const NameResult name = NameRule(m_.current, ref, m->item(row - 1, 0)->text() == kBuiltInSource);
  m->item(row - 1, 2)->setText(NameText(name));
  // An empty QVariant removes the red of an earlier fill, so the grid's own base colour shows
  // again.
  for (int c = 0; c < 3; ++c) m->item(row - 1, c)->setData(name.marked ? QVariant(kLightRed) : QVariant(), Qt::BackgroundRole);
  filling_ = was;
}

void GasWindow::RefreshMyGasName(int row, bool fromCell) {
  if (row < 1 || row > int(kListEntries)) return;
  const bool was = filling_;
  filling_ = true;
  QStandardItemModel* m = models_[kMyGasList];
  // Both ways give a bare index counted from 0: the cell's "4" becomes 3, and 0x8003 from the
  // record loses its custom bit and also becomes 3. Whether it means a library or a custom gas is
  // then read from the source cell, which may be newer than the record.
  const GasRef ref = fromCell ? GasRef(m->item(row - 1, 1)->text().toInt() - 1)
                              : GasRef(m_.current.myGasList[size_t(row - 1)] & 0x7FFF);
  const NameResult name = NameRule(m_.current, ref, m->item(row - 1, 0)->text() == kBuiltInSource);
  m->item(row - 1, 2)->setText(NameText(name));
  for (int c = 0; c < 3; ++c) {
    QVariant bg;
    // Red for an unknown gas wins over grey. An editable cell with a known gas gets no colour of
    // its own and shows the white base.
    if (name.marked) bg = kLightRed;
    else if (c == 2 || !Administrator()) bg = kLightGrey;
    m->item(row - 1, c)->setData(bg, Qt::BackgroundRole);
  }
  filling_ = was;
}

// Takes a plain-text snapshot of everything editable, so that checking and reading need no
// widgets. Custom columns keep their numbers from 1, as in the failure reports. The translated
// custom source is turned back into kCustomSource, which makes the result independent of the
// language; a row without its items is marked as absent.
GridTexts GasWindow::CollectTexts() const {
  GridTexts g;
  g.calRefIndex = calRefIndex_->text().toStdString();
  for (size_t s = 0; s < kCustomSlots; ++s)
    for (int c = 1; c <= 11; ++c) {
      QStandardItem* item = models_[kCustom]->item(int(s), c - 1);
      g.custom[s][size_t(c)] = item ? item->text().toStdString() : std::string();
    }
  for (size_t e = 0; e < kListEntries; ++e) {
    QStandardItem* source = models_[kMyGasList]->item(int(e), 0);
    QStandardItem* index = models_[kMyGasList]->item(int(e), 1);
    g.myListRow[e] = source && index;
    if (g.myListRow[e])
      g.myList[e] = {ShowsCustomSource(source) ? std::string(kCustomSource) : source->text().toStdString(),
                     index->text().toStdString()};
  }
  return g;
}

void GasWindow::PutBackTexts(const GridTexts& g) {
  const bool was = filling_;
  filling_ = true;
  for (size_t s = 0; s < kCustomSlots; ++s)
    for (int c = 1; c <= 11; ++c) {
      QStandardItem* item = models_[kCustom]->item(int(s), c - 1);
      const QString text = Q(g.custom[s][size_t(c)]);
      // Writes just the texts that differ, which spares needless change signals.
      if (item && item->text() != text) item->setText(text);
    }
  filling_ = was;
}

// Checks the grids' texts and leads the user to the first failure reported. The callers here pass
// kind 0 for the whole record, 1 for the calibration index, 2 for one custom cell and 3 for one My
// Gas List row, with -1 for a row or column that does not apply.
bool GasWindow::ValidateEdits(int kind, int row, int column) {
  GridTexts g = CollectTexts();
  const auto failure = gaslib::ValidateEdits(g, m_.current, kind, row, column);
  // The check can rewrite the custom texts in g, for example "41" to "41.000", and they go back
  // into the cells even when it fails.
  PutBackTexts(g);
  if (!failure) {
    grids_[kCustom]->resizeColumnsToContents();
    return true;
  }
  const std::string text = modkit::FormatLangText(m_.Text("main", failure->key.c_str()),
                                                  DefaultText(failure->key.c_str()), failure->low, failure->high);
  const std::string shown = failure->key == "range_err_2"
                                ? modkit::FormatLangText(m_.Text("main", "range_err_2"), DefaultText("range_err_2"),
                                                         int(failure->low), int(failure->high))
                                : text;
  QTableView* grid = nullptr;
  QModelIndex at;
  switch (failure->grid) {
    case EditFailure::kCalRefIndex: break;
    case EditFailure::kCustom:
      // The view is switched before the box opens, so the grid at fault is visible behind it; the
      // cell is selected once the box has closed. Failure rows count from 1, so row 2 becomes
      // model row 1.
      if (!views_[kCustom]->isChecked()) views_[kCustom]->click();
      grid = grids_[kCustom];
      at = models_[kCustom]->index(failure->row - 1, failure->column - 1);
      break;
    case EditFailure::kMyList:
      if (!views_[kMyGasList]->isChecked()) views_[kMyGasList]->click();
      grid = grids_[kMyGasList];
      at = models_[kMyGasList]->index(failure->row - 1, 0);
      break;
  }
  if (showMessages_) QMessageBox::critical(BoxOwner(), T("msgbox_error", 20), Q(shown));
  if (failure->grid == EditFailure::kCalRefIndex) {
    calRefIndex_->setFocus();
  } else if (grid) {
    grid->setCurrentIndex(at);
    if (failure->grid == EditFailure::kMyList) grid->selectRow(at.row());
    else grid->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
  }
  return false;
}

void GasWindow::ReadGridsInto(CModuleData& record, int kind, int row, int column) {
  gaslib::ReadGridsInto(CollectTexts(), record, kind, row, column);
}

// Takes one finished edit into the record, without a box. A refused text stays in its cell while
// the record keeps the old value, and a later Set reports it.
void GasWindow::ApplyEdit(int kind, int row, int column) {
  showMessages_ = false;
  const bool ok = ValidateEdits(kind, row, column);
  showMessages_ = true;
  if (!ok) return;
  // The order matters: incoming takes the edit, is compared with the untouched current, and only
  // then does current follow. Reading into current first would make the two equal and the host
  // would never hear of a change. Typing "41.000" over 41.000 posts nothing.
  ReadGridsInto(m_.incoming, kind, row, column);
  if (!m_.incoming.IsSameEdit(m_.current, kind, row, column))
    modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
  ReadGridsInto(m_.current, kind, row, column);
}

void GasWindow::OnMyGasListEdited(int row, int column) {
  QStandardItemModel* m = models_[kMyGasList];
  if (row < 1 || row > int(kListEntries)) return;
  if (column == 1) {
    // filling_ is off here, so a changed choice list emits itemChanged for the index cell and this
    // method runs again for column 2. That inner call renames the row under its new source.
    SetMyIndexChoices(row, ShowsCustomSource(m->item(row - 1, 0)));
  } else if (column == 2) {
    QStandardItem* index = m->item(row - 1, 1);
    const QString number = Q(CutChoiceToNumber(index->text().toStdString()));
    // Cutting "4 - Acetone" to "4" is itself a change of the item; without the guard it would
    // enter this method once more.
    filling_ = true;
    if (index->text() != number) index->setText(number);
    filling_ = false;
    RefreshMyGasName(row, true);
  } else {
    return;
  }
  grids_[kMyGasList]->resizeColumnsToContents();
  grids_[kMyGasList]->viewport()->update();
  // The source and index together make one reference, so the whole row is applied, whichever of
  // the two cells changed.
  ApplyEdit(3, row, -1);
}

int GasWindow::RunDialog(bool upload) {
  // Everything the worker reads or fills is its own; the dialog joins the
  // worker before it returns.
  const InputModuleData record = m_.record;
  const CModuleData current = m_.current;
  // The download fills this local copy, so a failed or cancelled run leaves both of the module's
  // copies untouched.
  CModuleData incoming = m_.incoming;
  const std::string statusTexts[3] = {m_.Text("comm_thread", "download", 128), m_.Text("comm_thread", "parsing", 128),
                                      m_.Text("comm_thread", "upload", 128)};
  modkit_ui::CProcessDlg dialog(BoxOwner());
  dialog.LoadTexts(m_.languageFile, m_.languageIndex, upload ? "upload_config" : "download_config",
                   upload ? "Upload Configuration" : "Download Configuration");
  std::string openProblem;
  dialog.SetJob([&](const modkit_ui::ProcessJob& job) {
    std::atomic<bool> stop{false};
    RunHooks hooks;
    hooks.stopFlag = &stop;
    hooks.cancelEvent = job.CancelEvent();
    // The stop flag is raised from the progress calls, so a stop request reaches it at the next
    // report of progress; the cancel event is handed over separately above.
    hooks.progress = [&job, &stop](int p) {
      job.SetProgressPos(p);
      if (job.StopRequested()) stop = true;
    };
    hooks.status = [&job, &statusTexts](std::string_view key) {
      job.SetStatusText(statusTexts[key == "download" ? 0 : key == "parsing" ? 1 : 2]);
    };
    hooks.openProblem = &openProblem;
    return upload ? UploadLibrary(record, current, hooks) : DownloadLibrary(record, current, incoming, hooks);
  });
  const int r = lifetime_.RunModal([&] { return dialog.DoModal(); });
  // The module was unloaded while the dialog ran: the result is dropped, and neither the record
  // nor the grids are touched.
  if (lifetime_.Retired()) return r;
  openProblem_ = openProblem;
  if (r != 0) return r;
  // Adopted here, on the UI thread, and only after a whole run.
  if (!upload) {
    // Compared before the copy below, after which no difference would be left to report.
    if (!m_.current.IsSameAs(incoming)) modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
    m_.incoming = incoming;
    m_.current.CopyFrom(incoming);
    // Set after CopyFrom, so the flag holds whatever the copied record carried. It lets
    // AboutToShow skip the first download from now on.
    m_.current.dataPresent = 1;
    RefreshAll();
  } else {
    m_.current.dataPresent = 1;
    // Rows with a custom source, and their choice lists, show names from the custom gases, which
    // may have been renamed since the last fill.
    FillMyGasListGrid();
  }
  return 0;
}

void GasWindow::ShowLinkErrorMessage(int code) {
  modkit_ui::ShowLinkErrorBox(BoxOwner(), code, [this](const char* key, size_t size) { return m_.Text("main", key, size); },
                              openProblem_);
}

void GasWindow::OnGet() {
  const int r = RunDialog(false);
  // A retired window shows no error box. The box runs under RunModal like the transfer, so an
  // unload while it is open is noticed too.
  if (r != 0 && !lifetime_.Retired()) lifetime_.RunModal([&] { ShowLinkErrorMessage(r); return 0; });
}

void GasWindow::OnSet() {
  // Kind 0 checks everything with messages on, so texts refused silently during editing are
  // reported here, before anything is sent.
  if (!ValidateEdits(0, -1, -1)) return;
  ReadGridsInto(m_.incoming, 0, -1, -1);
  if (!m_.incoming.IsSameEdit(m_.current, 0, -1, -1))
    modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
  // The edits are in current before the question is asked. Answering No stops the upload but does
  // not take them back.
  ReadGridsInto(m_.current, 0, -1, -1);
  const auto answer = lifetime_.RunModal([&] {
    return QMessageBox::question(BoxOwner(), T("msgbox_prompt", 20), T("prompt_to_set", 64),
                                 QMessageBox::Yes | QMessageBox::No);
  });
  // Unloaded while the question was open: nothing is sent.
  if (answer != QMessageBox::Yes || lifetime_.Retired()) return;
  const int r = RunDialog(true);
  if (r != 0 && !lifetime_.Retired()) lifetime_.RunModal([&] { ShowLinkErrorMessage(r); return 0; });
}

void GasWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The default view once the window is up, unless one is chosen already.
  QTimer::singleShot(0, this, [this] {
    for (QPushButton* v : views_)
      if (v->isChecked()) return;
    views_[kCustom]->click();
  });
}

void GasWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Replaces the fixed size from MakeGrid: a window of 840 by 600 gives grids of 820 by 490. A
  // window smaller than the margins gives 0, not a negative size.
  for (QTableView* g : grids_) g->setGeometry(10, 100, std::max(0, width() - 20), std::max(0, height() - 110));
}

void GasWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  const QRectF line(10, 64, std::max(0, width() - 20), 1);
  QLinearGradient gradient(line.topLeft(), line.topRight());
  gradient.setColorAt(0, QColor(0x64, 0x64, 0xFF));
  gradient.setColorAt(0.8, QColor(0xE0, 0xE0, 0xFF));  // 80 % of the way to white
  gradient.setColorAt(1, Qt::white);
  p.fillRect(line, gradient);
  QFont f("Arial");
  f.setPixelSize(24);
  p.setFont(f);
  // drawText places the baseline, so the ascent is added to put the top of the title 5 pixels
  // down.
  const int base = 5 + QFontMetrics(f).ascent();
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  p.drawText(9, base + 1, T("gas_setup", 32));
  // The black title goes over the grey one, which was drawn a pixel right and down and so remains
  // as a shadow.
  p.setPen(Qt::black);
  p.drawText(8, base, T("gas_setup", 32));
}

}  // namespace gaslib
