/*
 * Builds the logbook's dialogs: time and value filters, the event list shown before a download,
 * the export and print options, and the chart properties. The filters load the first range of the
 * caller's EventFilter and write it back in accept(). The event list dialog merges a freshly read
 * list into the current one, fills the module's selection and then tells the windows by posted
 * messages. The export options copy public flags into check boxes in exec() and back in accept().
 * The chart dialog applies colour and visibility to the live chart at once, but its three check
 * boxes only on OK.
 */
#include "dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "chart_vel2.h"
#include "logbook/event_time.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "module_state.h"

namespace logbook_ui {

namespace {

// An OLE date counts days from 1899-12-30, with the time of day as the fraction, so 1.5 becomes
// 1899-12-31 12:00:00. A number that cannot be split into parts falls back to day zero.
QDateTime FromOle(double ole) {
  auto p = logbook::PartsFromOleDate(ole);
  if (!p) return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return QDateTime(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second), Qt::UTC);
}

// Takes the clock reading apart field by field, whatever the time spec, and drops milliseconds.
// 1900-01-01 06:00:00 gives 2.25. Parts that form no OLE date give 0, the same day zero that
// FromOle falls back to.
double ToOle(const QDateTime& t) {
  logbook::DateTimeParts p{t.date().year(), t.date().month(), t.date().day(),
                           t.time().hour(), t.time().minute(), t.time().second()};
  return logbook::OleDateFromParts(p).value_or(0);
}

// The number is kept as a dynamic property because Qt widgets have no control id of their own. The
// caller still has to place the button in a layout and connect it.
QPushButton* Button(QWidget* parent, const QString& text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setProperty("velControlId", id);
  return b;
}

}  // namespace

// --- CTimeFilter ---------------------------------------------------------------

CTimeFilter::CTimeFilter(logbook::EventFilter* filter, QWidget* parent) : QDialog(parent), filter_(filter) {
  setWindowTitle("Set Filter");
  auto* layout = new QGridLayout(this);
  from_ = new QDateTimeEdit(this);
  to_ = new QDateTimeEdit(this);
  from_->setProperty("velControlId", 1022);
  to_->setProperty("velControlId", 1023);
  // Both edits work in UTC like the values from FromOle, so the clock reading is shown unshifted
  // and no hour is missing or doubled by daylight saving.
  for (QDateTimeEdit* e : {from_, to_}) {
    e->setDisplayFormat("yyyy/MM/dd HH:mm:ss");
    e->setTimeSpec(Qt::UTC);
  }
  layout->addWidget(new QLabel("From", this), 0, 0);
  layout->addWidget(from_, 0, 1);
  layout->addWidget(new QLabel("To", this), 1, 0);
  layout->addWidget(to_, 1, 1);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setProperty("velControlId", 1);
  box->button(QDialogButtonBox::Cancel)->setProperty("velControlId", 2);
  // accept() is virtual, so connecting the base class's member still runs the override below,
  // which stores the values before the dialog closes.
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box, 2, 0, 1, 2);
  // Without a filter or a range the edits keep Qt's default, and accept() then closes without
  // writing anything.
  if (filter_ && !filter_->ranges.empty()) {
    from_->setDateTime(FromOle(filter_->ranges[0].from.value_or(0)));
    to_->setDateTime(FromOle(filter_->ranges[0].to.value_or(0)));
  }
}

// Writes both bounds of the first range; further ranges stay as they are. Cancel goes through
// reject() and leaves the filter untouched.
void CTimeFilter::accept() {
  if (filter_ && !filter_->ranges.empty()) {
    filter_->ranges[0].from = ToOle(from_->dateTime());
    filter_->ranges[0].to = ToOle(to_->dateTime());
    filter_->fourth = 0;
  }
  QDialog::accept();
}

// --- CValueFilter --------------------------------------------------------------

CValueFilter::CValueFilter(logbook::EventFilter* filter, QWidget* parent) : QDialog(parent), filter_(filter) {
  setWindowTitle("Set Filter");
  auto* layout = new QGridLayout(this);
  lower_ = new QLineEdit(this);
  upper_ = new QLineEdit(this);
  lower_->setProperty("velControlId", 1041);
  upper_->setProperty("velControlId", 1042);
  for (QLineEdit* e : {lower_, upper_}) {
    auto* v = new QDoubleValidator(e);
    // The C locale fixes the decimal point as '.', matching both how the bounds are printed below
    // and how accept() parses them. With the system's locale, a comma could pass here and fail
    // there.
    v->setLocale(QLocale::c());
    e->setValidator(v);
  }
  list_ = new QListWidget(this);
  list_->setProperty("velControlId", 1046);
  layout->addWidget(new QLabel("Between", this), 0, 0);
  layout->addWidget(lower_, 0, 1);
  layout->addWidget(new QLabel("End", this), 1, 0);
  layout->addWidget(upper_, 1, 1);
  layout->addWidget(list_, 2, 0, 1, 2);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setProperty("velControlId", 1);
  box->button(QDialogButtonBox::Cancel)->setProperty("velControlId", 2);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box, 3, 0, 1, 2);
  if (filter_ && !filter_->ranges.empty()) {
    const auto& r = filter_->ranges[0];
    // Fifteen significant digits show 0.1 as 0.1, where seventeen would show 0.10000000000000001.
    // An absent bound leaves its edit empty, and EnableEdits() keeps that edit disabled.
    if (r.from) lower_->setText(QString::number(*r.from, 'g', 15));
    if (r.to) upper_->setText(QString::number(*r.to, 'g', 15));
    for (const auto& text : r.values) {
      auto* item = new QListWidgetItem(QString::fromStdU16String(text), list_);
      // A linear search per text, made while the selected list is still the caller's; the ticks
      // must be derived from it before anything rebuilds it.
      bool checked = std::find(filter_->selected.begin(), filter_->selected.end(), text) != filter_->selected.end();
      item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    list_->setEnabled(!r.values.empty());
    if (list_->count()) list_->setCurrentRow(0);
  }
  EnableEdits();
  // Connected only after the list is filled, because setCheckState() on an item in the list emits
  // itemChanged. Connected earlier, with A and B selected, ticking A would rebuild the selection
  // as just A, and B would then come up unticked.
  connect(list_, &QListWidget::itemChanged, this, [this] { OnListChanged(); });
}

// Rebuilds the selection from the ticks instead of patching it, so it follows the list's order,
// holds no text that the list lacks, and is empty when nothing is ticked.
void CValueFilter::OnListChanged() {
  if (!filter_) return;
  filter_->selected.clear();
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->checkState() == Qt::Checked) filter_->selected.push_back(list_->item(i)->text().toStdU16String());
  EnableEdits();
}

// Ticked texts and a numeric range exclude each other in the dialog: one tick disables both edits,
// and removing the last one enables them again. A bound can be edited only if the range already
// has it.
void CValueFilter::EnableEdits() {
  const bool texts = filter_ && !filter_->selected.empty();
  const bool hasRange = filter_ && !filter_->ranges.empty();
  lower_->setEnabled(hasRange && filter_->ranges[0].from && !texts);
  upper_->setEnabled(hasRange && filter_->ranges[0].to && !texts);
}

// With no range to edit this is a plain OK. Otherwise both numbers are parsed before either is
// stored, so a bad entry leaves both bounds as they were and the dialog open.
void CValueFilter::accept() {
  if (!filter_ || filter_->ranges.empty()) return QDialog::accept();
  auto& r = filter_->ranges[0];
  bool okLower = true, okUpper = true;
  // The validator alone is not enough, since it lets unfinished input such as an empty text or a
  // lone minus sign stand in the edit. An absent bound is not parsed, and its flag stays true.
  double lower = r.from ? QLocale::c().toDouble(lower_->text(), &okLower) : 0;
  double upper = r.to ? QLocale::c().toDouble(upper_->text(), &okUpper) : 0;
  if (!okLower || !okUpper) {
    QMessageBox::warning(this, windowTitle(), "Please enter a number.");
    return;
  }
  // An absent bound stays absent; the 0 put in for it above must not become a real limit.
  if (r.from) r.from = lower;
  if (r.to) r.to = upper;
  filter_->fourth = 0;
  // Reads the ticks once more, so the selection matches the list even if no tick was changed while
  // the dialog was open.
  OnListChanged();
  QDialog::accept();
}

// --- CEventListDlg -------------------------------------------------------------

CEventListDlg::CEventListDlg(logbook::CModuleData& current, logbook::CModuleData& fresh, QWidget* mainWindow,
                             QWidget* host, const std::filesystem::path& langFile, int language)
    : QDialog(host), current_(current), fresh_(fresh), main_(mainWindow), host_(host) {
  // Kept by the list's context menu beyond this constructor: its own copies.
  auto text = [langFile, language](const char* key, const char* def) {
    return Q(modkit::ReadLangString(langFile, language, "dlg_eventlist", key, def, 30));
  };
  setWindowTitle(text("title", "Event List"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setProperty("velControlId", kList);
  list_->setColumnCount(2);
  list_->setHeaderLabels({text("list_title_event_id", "Event ID"), text("list_title_datetime", "Date")});
  list_->header()->setSectionsClickable(false);
  list_->setColumnWidth(0, 70);
  list_->setColumnWidth(1, 150);
  list_->setRootIsDecorated(false);
  // Highlighted rows and ticked rows are two separate things here: the menu's Check and Uncheck
  // act on the highlighted rows, while Selection Only downloads the ticked ones.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (size_t i = 0; i < fresh_.events.size(); ++i) {
    logbook::EventAll& e = fresh_.events[i];
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, Q(logbook::views::EventNumberText(i)));
    item->setText(1, Q(logbook::FormatEventStartText(e.GetStartTime())));
    // The fresh list's own index, whatever order the rows take.
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    // An item shows a check box only once it has a check state, so it is set even though the box
    // starts empty.
    item->setCheckState(0, Qt::Unchecked);
  }
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this, text](QPoint at) {
    QMenu menu(this);
    auto add = [&](const QString& t, int id, auto fn) {
      QAction* a = menu.addAction(t);
      a->setProperty("velCommandId", id);
      connect(a, &QAction::triggered, this, fn);
    };
    add(text("check", "&Check"), kCheck, [this] { OnCheckSelected(true); });
    add(text("uncheck", "&Uncheck"), kUncheck, [this] { OnCheckSelected(false); });
    menu.addSeparator();
    add(text("check_all", "Check &All"), kCheckAll, [this] { OnCheckAll(true); });
    add(text("uncheck_all", "U&ncheck All"), kUncheckAll, [this] { OnCheckAll(false); });
    // A scroll area reports the menu position in its viewport's coordinates, so the viewport has
    // to map it; the list itself would be off by its header. exec() blocks until the menu closes,
    // which lets the menu live on the stack.
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  auto* automatic = Button(this, text("automatic", "&Automatic"), kAutomatic);
  automatic->setDefault(true);
  auto* selection = Button(this, text("selection_only", "&Selection Only"), kSelectionOnly);
  auto* all = Button(this, text("download_all", "&Download All"), kDownloadAll);
  auto* just = Button(this, text("just_update", "&Just Update"), kJustUpdate);
  auto* cancel = Button(this, text("cancel", "&Cancel"), kCancel);
  for (QPushButton* b : {automatic, selection, all, just, cancel}) row->addWidget(b);
  layout->addLayout(row);
  connect(automatic, &QPushButton::clicked, this, &CEventListDlg::OnAutomatic);
  connect(selection, &QPushButton::clicked, this, &CEventListDlg::OnSelectionOnly);
  connect(all, &QPushButton::clicked, this, &CEventListDlg::OnDownloadAll);
  connect(just, &QPushButton::clicked, this, &CEventListDlg::OnJustUpdate);
  // Cancel leaves the current list and the module's selection alone, because both are touched only
  // by the handlers of the other buttons.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(320, 360);
}

// An index outside the list yields a null item and is ignored.
void CEventListDlg::SetChecked(int item, bool on) {
  if (auto* i = list_->topLevelItem(item)) i->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void CEventListDlg::OnCheckSelected(bool on) {
  for (QTreeWidgetItem* i : list_->selectedItems()) i->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void CEventListDlg::OnCheckAll(bool on) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) SetChecked(i, on);
}

// The comparison has to come first: once the events are merged, the difference to the fresh list
// can no longer be told, and the host would not learn that its content changed.
void CEventListDlg::Merge() {
  if (!current_.IsSameEventList(fresh_)) modkit_ui::PostHostMessage(host_, modkit::WM_HOST_CONTENT_MODIFIED);
  current_.MergeEvents(fresh_);
}

// Merges first, because the downloaded flags are read from the merged list and the indices count
// in it. Flags 1, 0, 0 select events 1 and 2. If everything is already downloaded, the merged list
// is kept and no download is started.
void CEventListDlg::OnAutomatic() {
  Merge();
  auto& sel = Module().selection;
  sel.clear();
  for (size_t i = 0; i < current_.events.size(); ++i)
    if (current_.events[i].downloaded == 0) sel.push_back(static_cast<uint16_t>(i));
  if (!sel.empty()) modkit_ui::PostHostMessage(main_, modkit::WM_MODULE_RUN_DOWNLOAD);
  accept();
}

// Collects the ticked rows by their index in the fresh list, whereas OnAutomatic() counts in the
// merged list. Both fill the same selection, so the merge has to leave the events numbered as in
// the fresh list. The indices are stored in 16 bits. With nothing ticked, the lists are still
// merged but no download starts.
void CEventListDlg::OnSelectionOnly() {
  auto& sel = Module().selection;
  sel.clear();
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) sel.push_back(static_cast<uint16_t>(item->data(0, Qt::UserRole).toULongLong()));
  }
  // Rows may stand in any order, so ticked rows holding 4, 0 and 2 are put back to 0, 2, 4.
  std::sort(sel.begin(), sel.end());
  Merge();
  // The selection must be complete before the message is posted, since the message itself carries
  // no indices.
  if (!sel.empty()) modkit_ui::PostHostMessage(main_, modkit::WM_MODULE_RUN_DOWNLOAD);
  accept();
}

// Neither merges nor fills the selection; the main window gets a command instead and does the
// rest.
void CEventListDlg::OnDownloadAll() {
  modkit_ui::PostHostMessage(main_, kWmCommand, 13405);
  accept();
}

// Takes over the fresh list without downloading: the module's selection stays as it was, and the
// main window is told that the data changed.
void CEventListDlg::OnJustUpdate() {
  Merge();
  modkit_ui::PostHostMessage(main_, modkit::WM_MODULE_DATA_CHANGED);
  accept();
}

// --- CExportOption -------------------------------------------------------------

namespace {
// One check box: its control id, the key of its text in the language file and the default text.
struct OptionBox {
  int id;
  const char* key;
  const char* text;
};
// The order here is the order on screen within each group, which is why 1034 stands before 1033.
// Every id that exec() and accept() ask for has to be in this table.
constexpr OptionBox kOptionBoxes[] = {
    {1034, "opt_tab", "Use '&TAB' instead of comma to separate"}, {1033, "opt_twastel", "TWA/STEL"},
    {1035, "opt_print_summary", "Summary"}, {1036, "opt_print_sheet", "Sheet"}, {1037, "opt_print_graph", "Graph"},
    {1038, "opt_print_twa_stel", "TWA/STEL"}};
}  // namespace

CExportOption::CExportOption(QWidget* parent, bool fumigation, const std::filesystem::path& langFile, int language)
    : QDialog(parent), fumigation_(fumigation) {
  // Capturing by reference is enough here, as the texts are read only while the constructor runs.
  auto text = [&](const char* key, const char* def) {
    return Q(modkit::ReadLangString(langFile, language, "dlg_export_opt", key, def, 128));
  };
  setWindowTitle(text("title", "Export Option"));
  auto* layout = new QVBoxLayout(this);
  auto* exportBox = new QGroupBox(text("opt_export", "Export Options"), this);
  exportBox->setProperty("velControlId", 1039);
  auto* printBox = new QGroupBox(text("opt_print", "Print Options"), this);
  printBox->setProperty("velControlId", 1040);
  auto* el = new QVBoxLayout(exportBox);
  auto* pl = new QVBoxLayout(printBox);
  for (const OptionBox& b : kOptionBoxes) {
    // The id picks the group: 1033 and 1034 go under export, 1035 to 1038 under print. A new
    // export option with a higher id would land in the print group unless this test and the one
    // below change.
    auto* box = new QCheckBox(text(b.key, b.text), b.id <= 1034 ? exportBox : printBox);
    box->setProperty("velControlId", b.id);
    (b.id <= 1034 ? el : pl)->addWidget(box);
  }
  layout->addWidget(exportBox);
  layout->addWidget(printBox);
  auto* row = new QHBoxLayout;
  auto* ok = Button(this, text("ok", "&OK"), 1);
  ok->setDefault(true);
  auto* cancel = Button(this, text("cancel", "&Cancel"), 2);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Fumigation instruments never export the TWA/STEL table.
  if (fumigation_) Box(1033)->hide();
}

// Searches all descendants, so boxes inside the two groups are found. An unknown id gives null,
// and the callers here use the result unchecked.
QCheckBox* CExportOption::Box(int id) const {
  for (auto* b : findChildren<QCheckBox*>())
    if (b->property("velControlId").toInt() == id) return b;
  return nullptr;
}

// The caller sets the flags before this call and reads them after it. Loading the boxes on each
// run also discards ticks left from a cancelled one. Opening the dialog with show() or open()
// would skip this step.
int CExportOption::exec() {
  Box(1033)->setChecked(m_bExportTwaStel);
  Box(1034)->setChecked(m_bUseTab);
  Box(1035)->setChecked(m_bPrintSummary);
  Box(1036)->setChecked(m_bPrintSheet);
  Box(1037)->setChecked(m_bPrintGraph);
  Box(1038)->setChecked(m_bPrintTwaStel);
  return QDialog::exec();
}

void CExportOption::accept() {
  // A hidden box keeps the value it was given.
  m_bExportTwaStel = Box(1033)->isChecked();
  m_bUseTab = Box(1034)->isChecked();
  m_bPrintSummary = Box(1035)->isChecked();
  m_bPrintSheet = Box(1036)->isChecked();
  m_bPrintGraph = Box(1037)->isChecked();
  m_bPrintTwaStel = Box(1038)->isChecked();
  QDialog::accept();
}

// --- CPropertyChart ------------------------------------------------------------

CPropertyChart::CPropertyChart(CChartVEL2* chart, QWidget* parent) : QDialog(parent), chart_(chart) {
  setWindowTitle("General");
  auto* layout = new QGridLayout(this);
  auto* group = new QGroupBox("Sensor Selection", this);
  group->setProperty("velControlId", kSensorGroupId);
  auto* gl = new QGridLayout(group);
  combo_ = new QComboBox(group);
  combo_->setProperty("velControlId", 4001);
  // Entries are added in graph order, so a combo index is also the graph's index and the handlers
  // below use it directly. The combo must not be sorted, nor the chart's graphs rebuilt, while the
  // dialog is open.
  for (int i = 0; i < chart_->graphCount(); ++i) {
    QPixmap swatch(20, 14);
    swatch.fill(chart_->graph(i)->pen().color());
    combo_->addItem(QIcon(swatch), chart_->graph(i)->name(), i);
  }
  auto* color = Button(group, "Color", 4000);
  hide_ = Button(group, "Hide", 4002);
  show_ = Button(group, "Show", 4008);
  auto* hideAll = Button(group, "Hide All", 4007);
  auto* showAll = Button(group, "Show All", 4003);
  hideAll->setEnabled(!chart_->Split());
  auto* sensorName = new QLabel("Sensor Name", group);
  sensorName->setProperty("velControlId", kSensorNameLabelId);
  gl->addWidget(sensorName, 0, 0);
  gl->addWidget(combo_, 0, 1, 1, 3);
  gl->addWidget(color, 1, 0);
  gl->addWidget(hide_, 1, 1);
  // Hide and Show share one grid cell; UpdateButtons() keeps exactly one of them visible.
  gl->addWidget(show_, 1, 1);
  gl->addWidget(hideAll, 1, 2);
  gl->addWidget(showAll, 1, 3);
  layout->addWidget(group, 0, 0, 1, 2);
  grid_ = new QCheckBox("Show Grid", this);
  grid_->setProperty("velControlId", 4006);
  marks_ = new QCheckBox("Point Marks", this);
  marks_->setProperty("velControlId", 4004);
  trace_ = new QCheckBox("Trace Mouse Coordinates", this);
  trace_->setProperty("velControlId", 4005);
  grid_->setChecked(chart_->GridShown());
  marks_->setChecked(chart_->MarkersShown());
  trace_->setChecked(chart_->TraceShown());
  layout->addWidget(grid_, 1, 0);
  layout->addWidget(marks_, 2, 0);
  layout->addWidget(trace_, 3, 0);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setProperty("velControlId", 1);
  box->button(QDialogButtonBox::Cancel)->setProperty("velControlId", 2);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(box, 4, 0, 1, 2);
  connect(combo_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { UpdateButtons(); });
  connect(color, &QPushButton::clicked, this, &CPropertyChart::OnColor);
  connect(hide_, &QPushButton::clicked, this, &CPropertyChart::OnToggle);
  connect(show_, &QPushButton::clicked, this, &CPropertyChart::OnToggle);
  connect(hideAll, &QPushButton::clicked, this, &CPropertyChart::OnHideAll);
  connect(showAll, &QPushButton::clicked, this, &CPropertyChart::OnShowAll);
  modkit_ui::TranslateDialog(this, kDialogId, Module().langFile, Module().language, true);
  // The first addItem() already made entry 0 current, before the signal was connected, so the
  // buttons need this one direct call.
  UpdateButtons();
}

// A chart without graphs has index -1; the test stops before graph() is asked, and Show is
// displayed.
void CPropertyChart::UpdateButtons() {
  int i = combo_->currentIndex();
  bool visible = i >= 0 && chart_->graph(i)->visible();
  hide_->setVisible(visible);
  show_->setVisible(!visible);
}

void CPropertyChart::OnColor() {
  int i = combo_->currentIndex();
  if (i < 0) return;
  QColor c = QColorDialog::getColor(chart_->graph(i)->pen().color(), this);
  // A cancelled colour picker returns an invalid colour.
  if (!c.isValid()) return;
  // Changes a copy of the pen, so width and line style survive the new colour.
  QPen pen = chart_->graph(i)->pen();
  pen.setColor(c);
  chart_->graph(i)->setPen(pen);
  QPixmap swatch(20, 14);
  swatch.fill(c);
  combo_->setItemIcon(i, QIcon(swatch));
  // Packs the colour as 0x00BBGGRR, red in the lowest byte: red 255, green 128, blue 0 gives
  // 0x000080FF. The slot is the graph's index, so graph 0 is saved as Color_1.
  chart_->SetSlotColor(static_cast<size_t>(i), static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16));
  chart_->replot();
}

// Serves both Hide and Show. It simply inverts the state, which fits the label because only the
// matching button is visible.
void CPropertyChart::OnToggle() {
  int i = combo_->currentIndex();
  if (i < 0) return;
  chart_->graph(i)->setVisible(!chart_->graph(i)->visible());
  UpdateButtons();
  chart_->replot();
}

// The graph chosen in the combo stays: with three graphs and entry 1 chosen, 0 and 2 are hidden
// and 1 is shown, even if it was hidden before.
void CPropertyChart::OnHideAll() {
  int sel = combo_->currentIndex();
  if (sel < 0) return;
  for (int i = 0; i < chart_->graphCount(); ++i) chart_->graph(i)->setVisible(i == sel);
  UpdateButtons();
  chart_->replot();
}

void CPropertyChart::OnShowAll() {
  for (int i = 0; i < chart_->graphCount(); ++i) chart_->graph(i)->setVisible(true);
  UpdateButtons();
  chart_->replot();
}

// Applies the three check boxes together and redraws afterwards. The chart's own line setting is
// passed back unchanged, because the setter takes markers and lines as a pair and this dialog
// offers only the markers.
void CPropertyChart::accept() {
  chart_->SetTraceShown(trace_->isChecked());
  chart_->SetGridShown(grid_->isChecked());
  chart_->SetMarkersAndLines(marks_->isChecked(), chart_->LinesShown());
  chart_->replot();
  QDialog::accept();
}

}  // namespace logbook_ui
