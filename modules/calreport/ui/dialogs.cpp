/*
 * Builds the remote test, event list and report option dialogs in code, placing controls in dialog
 * units and tagging most of them with a numeric id property. The remote test and option dialogs
 * show values the caller owns or sets and write them back only on accept, so a cancel leaves those
 * values alone. The event list works on the shared ModuleState instead: its constructor merges the
 * downloaded records into the kept ones, then a button may fill the selection and post messages to
 * the host or module window. Its member flags carry a date list change from any merge to the
 * closing step, which reports it once.
 */
#include "dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

#include "calreport_module/module_state.h"
#include "list_items.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"

namespace calreport::ui {

namespace {
using modkit_ui::kControlIdProperty;

// Dialog units of the templates' "System" font, as pixels.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// Auto-default is turned off because Qt turns it on for buttons in a dialog, and a focused button
// would then take Enter. With it off, Enter goes to the one button the caller marks with
// setDefault(true). The parent owns the button.
QPushButton* Button(QDialog* parent, const QString& text, int id, QRect rect) {
  auto* b = new QPushButton(text, parent);
  b->setProperty(kControlIdProperty, id);
  b->setGeometry(rect);
  b->setAutoDefault(false);
  return b;
}

// A button whose text is wider than its place in the template grows to the
// right, and the dialog with it, so no button's text is cut.
void FitButtons(QDialog* dialog) {
  // Must run after the last button is made, since it measures the dialog's present children. The
  // margin is 7 * 3 / 2 = 10 pixels. QRect::right() is x + width - 1, hence the + 1. In the event
  // list a button at x 225 and 78 wide ends at 303, and 303 + 10 = 313 is the dialog's own width,
  // so it grows only when a text does not fit.
  const int margin = Dlu(0, 0, 7, 0).width();
  int right = dialog->width();
  for (auto* b : dialog->findChildren<QPushButton*>()) {
    if (b->sizeHint().width() > b->width()) b->resize(b->sizeHint().width(), b->height());
    right = std::max(right, b->geometry().right() + 1 + margin);
  }
  dialog->setFixedWidth(right);
}

QString Text(const std::filesystem::path& file, int language, const char* section, const char* key,
             const char* defaultText, size_t size) {
  return QString::fromStdString(modkit::ReadLangString(file, language, section, key, defaultText, size));
}
}  // namespace

// --- remote test ---

CRemoteTestDlg::CRemoteTestDlg(QWidget* owner, std::vector<uint8_t>& choices) : QDialog(owner), choices_(choices) {
  setWindowTitle("Remote Calibration/Bump Test");
  setObjectName("CRemoteTestDlg");
  setFixedSize(Dlu(0, 0, 209, 169).size());
  auto* ok = Button(this, "&OK", 1, Dlu(152, 7, 50, 14));
  ok->setDefault(true);
  auto* cancel = Button(this, "&Cancel", 2, Dlu(152, 24, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* group = new QGroupBox(this);
  group->setGeometry(Dlu(7, 4, 138, 158));
  // Ids and combos_ count from 0 while the labels count from 1: "Cradle 1" is combos_[0] with id
  // kFirstCombo.
  for (int n = 0; n < 10; ++n) {
    auto* label = new QLabel(QString("Cradle %1").arg(n + 1), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(Dlu(14, 13 + 15 * n, 44, 12));
    auto* combo = new QComboBox(this);
    combo->setProperty(kControlIdProperty, kFirstCombo + n);
    combo->setGeometry(Dlu(64, 12 + 15 * n, 72, 12));
    combos_[n] = combo;
  }
  // The vector's length is the caller's, so both this loop and accept() stop at its end or at ten,
  // whichever comes first.
  for (size_t i = 0; i < choices_.size() && i < 10; ++i) {
    QComboBox* c = combos_[i];
    c->setEnabled(choices_[i] != 0);
    c->addItems({"N/A", "Bump Test", "Calibraton"});
    // The stored byte doubles as the item index: 1, "may be tested", preselects the bump test. A
    // byte of 3 or more, such as 0xFF, gives -1, a combo with nothing selected.
    c->setCurrentIndex(choices_[i] < 3 ? choices_[i] : -1);
  }
}

// Writes into the caller's vector before the base class closes the dialog. A disabled combo still
// has index 0, so its cradle stays 0.
void CRemoteTestDlg::accept() {
  for (size_t i = 0; i < choices_.size() && i < 10; ++i) {
    int sel = combos_[i]->currentIndex();
    // Index -1 has no place in an unsigned byte's item range, so it is stored as 0xFF, which the
    // constructor turns back into -1.
    choices_[i] = sel < 0 ? 0xFF : static_cast<uint8_t>(sel);
  }
  QDialog::accept();
}

// --- event list ---

CEventListDlg::CEventListDlg(ModuleState& state, QWidget* hostMain, QWidget* moduleWindow)
    : QDialog(hostMain), state_(state), hostMain_(hostMain), module_(moduleWindow) {
  setObjectName("CEventListDlg");
  setFixedSize(Dlu(0, 0, 209, 175).size());
  const auto& lf = state.langFile;
  const int lang = state.languageIndex;
  auto t = [&](const char* key, const char* def) { return Text(lf, lang, "dlg_eventlist", key, def, 30); };
  setWindowTitle(t("title", "Event List"));
  list_ = new QTreeWidget(this);
  list_->setProperty(kControlIdProperty, kListId);
  list_->setGeometry(Dlu(7, 7, 136, 161));
  list_->setColumnCount(2);
  list_->setHeaderLabels({t("list_title_event_id", "Event ID"), t("list_title_datetime", "Date")});
  list_->setColumnWidth(0, 70);
  list_->setColumnWidth(1, 150);
  list_->setRootIsDecorated(false);
  // Highlighting rows and ticking them are separate: the highlight only tells the menu's Check and
  // Uncheck which rows to act on, the ticks decide what is downloaded.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* automatic = Button(this, t("automatic", "&Automatic"), kAutomaticId, Dlu(150, 7, 52, 14));
  automatic->setDefault(true);
  auto* selection = Button(this, t("selection_only", "&Selection Only"), kSelectionId, Dlu(150, 26, 52, 14));
  auto* all = Button(this, t("download_all", "&Download All"), kDownloadAllId, Dlu(150, 45, 52, 14));
  auto* update = Button(this, t("just_update", "&Just Update"), kJustUpdateId, Dlu(150, 64, 52, 14));
  auto* cancel = Button(this, t("cancel", "&Cancel"), kCancelId, Dlu(150, 154, 52, 14));
  connect(automatic, &QPushButton::clicked, this, [this] { Automatic(); });
  connect(all, &QPushButton::clicked, this, [this] { Automatic(); });
  connect(selection, &QPushButton::clicked, this, [this] { SelectionOnly(); });
  connect(update, &QPushButton::clicked, this, [this] { JustUpdate(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FitButtons(this);

  // The merge of the listed records stays even when the dialog is cancelled.
  Merge();
  for (size_t i = 0; i < state_.kept.records.size(); ++i) {
    auto& r = state_.kept.records[i];
    // Comes before the row is built, because the date column reads DateText() again after this
    // call. It changes the kept record itself, not just the row.
    if (r.DateText().empty()) r.SetRecordDate(nullptr);
    auto* item = new RecordItem(static_cast<int>(i));
    // The number shown is the index plus one, padded to three digits: index 0 gives "001", index
    // 999 gives "1000". The index itself travels in the RecordItem.
    item->setText(0, QString::asprintf("%03d", static_cast<int>(i) + 1));
    item->setText(1, QString::fromStdU16String(r.DateText()));
    // Setting a state is what makes Qt draw a check box in the row.
    item->setCheckState(0, Qt::Unchecked);
    list_->addTopLevelItem(item);
  }
  // Sorting is switched on after the rows are in, so the tree does not re-sort at each insertion.
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);

  menu_ = new QMenu(this);
  struct Entry {
    int id;
    const char* key;
    const char* def;
    bool checked, all;
  };
  // An entry with a null key becomes a separator. The last two fields are the arguments SetChecks
  // gets.
  const Entry entries[] = {{kMenuCheck, "check", "&Check", true, false},
                           {kMenuUncheck, "uncheck", "&Uncheck", false, false},
                           {0, nullptr, nullptr, false, false},
                           {kMenuCheckAll, "check_all", "Check &All", true, true},
                           {kMenuUncheckAll, "uncheck_all", "U&ncheck All", false, true}};
  for (const auto& e : entries) {
    if (!e.key) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(t(e.key, e.def));
    a->setProperty(kControlIdProperty, e.id);
    // The entry is captured by value, since the array is gone once the constructor returns and the
    // menu lives on.
    connect(a, &QAction::triggered, this, [this, e] { SetChecks(e.checked, e.all); });
  }
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { menu_->popup(list_->viewport()->mapToGlobal(p)); });
}

void CEventListDlg::SetChecks(bool checked, bool all) {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    auto* item = list_->topLevelItem(i);
    if (all || item->isSelected()) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }
}

void CEventListDlg::Merge() {
  // The comparison has to come before the merge, which changes the kept list it looks at. The flag
  // is only ever raised, so a later merge that finds equal lists does not hide an earlier change.
  if (!state_.kept.IsSameDateList(state_.download)) dateListChanged_ = true;
  state_.kept.MergeDownloaded(state_.download);
}

// Common end of the download buttons; the caller has merged and filled state_.selection first.
// With an empty selection no download is posted, but the dialog still closes as accepted.
void CEventListDlg::RunDownload() {
  if (dateListChanged_ && !modifiedPosted_) {
    modkit_ui::PostHostMessage(hostMain_, modkit::WM_HOST_CONTENT_MODIFIED);
    modifiedPosted_ = true;
  }
  // The message carries the address of a new heap copy, so later changes to state_.selection do
  // not reach it. This function does not free that copy.
  if (!state_.selection.empty() && module_)
    modkit_ui::PostHostMessage(module_, modkit::WM_MODULE_RUN_DOWNLOAD, 0,
                               reinterpret_cast<quintptr>(new std::vector<uint16_t>(state_.selection)));
  QDialog::accept();
}

// Picks the records that still lack details. The merge goes first so that the indexes refer to the
// merged list: if only record 1 of three has details, the selection is {0, 2}.
void CEventListDlg::Automatic() {
  Merge();
  state_.selection.clear();
  for (size_t i = 0; i < state_.kept.records.size(); ++i)
    if (!state_.kept.records[i].detailsPresent) state_.selection.push_back(static_cast<uint16_t>(i));
  RunDownload();
}

void CEventListDlg::SelectionOnly() {
  // The rows may be sorted: each row's data is its record index.
  state_.selection.clear();
  std::vector<uint16_t> chosen;
  // Indexes are gathered in display order: with records 0 and 2 ticked and the list sorted
  // downwards, the selection is {2, 0}.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    auto* item = list_->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) state_.selection.push_back(static_cast<uint16_t>(RecordItem::Index(item)));
  }
  Merge();
  RunDownload();
}

// Keeps the merged list without asking for details: the module window is told that its data
// changed, and state_.selection is left as it was.
void CEventListDlg::JustUpdate() {
  Merge();
  if (dateListChanged_ && !modifiedPosted_) {
    modkit_ui::PostHostMessage(hostMain_, modkit::WM_HOST_CONTENT_MODIFIED);
    modifiedPosted_ = true;
  }
  modkit_ui::PostHostMessage(module_, modkit::WM_MODULE_DATA_CHANGED);
  QDialog::accept();
}

// Escape and the window's close button end here too, as Qt routes both through reject().
void CEventListDlg::reject() {
  // The opening merge changed the kept records: the project is modified
  // even though nothing else happens.
  if (dateListChanged_ && !modifiedPosted_) {
    modkit_ui::PostHostMessage(hostMain_, modkit::WM_HOST_CONTENT_MODIFIED);
    modifiedPosted_ = true;
  }
  QDialog::reject();
}

// --- print options ---

CExportOption::CExportOption(QWidget* owner, const std::filesystem::path& lf, int lang) : QDialog(owner) {
  setObjectName("CExportOption");
  setFixedSize(Dlu(0, 0, 170, 81).size());
  auto t = [&](const char* key, const char* def) { return Text(lf, lang, "dlg_export_opt", key, def, 128); };
  setWindowTitle(t("title", "Export Option"));
  auto* group = new QGroupBox(this);
  group->setGeometry(Dlu(7, 4, 156, 52));
  struct Box {
    int id;
    const char* key;
    const char* def;
    int y;
  };
  // The last three boxes share one row; only the violation report is visible there, because the
  // loop hides the other two.
  const Box boxes[] = {{kCalibrationId, "cali_report", "Calibration Certificate", 13},
                       {kBumpId, "bump_report", "Bump Test Certificate", 26},
                       {kViolationId, "violation_report", "Violation Report", 39},
                       {kTwaStelId, "opt_twastel", "&Export TWA/STEL", 39},
                       {kTabId, "opt_tab", "Use '&TAB' instead of comma to separate", 39}};
  for (const auto& b : boxes) {
    auto* c = new QCheckBox(t(b.key, b.def), this);
    c->setProperty(kControlIdProperty, b.id);
    c->setGeometry(Dlu(14, b.y, 140, 10));
    if (b.id == kTwaStelId || b.id == kTabId) c->hide();
  }
  auto* ok = Button(this, t("ok", "&OK"), 1, Dlu(56, 61, 50, 14));
  ok->setDefault(true);
  auto* cancel = Button(this, t("cancel", "&Cancel"), 2, Dlu(113, 61, 50, 14));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FitButtons(this);
}

// Finds a box by its id property, or gives null. The callers use the result unchecked, which holds
// because the constructor makes a box for each id they pass.
QCheckBox* CExportOption::Box(int id) const {
  for (auto* c : findChildren<QCheckBox*>())
    if (c->property(kControlIdProperty).toInt() == id) return c;
  return nullptr;
}

// The public flags are copied to the boxes at each call, so set them beforehand. The result is
// exec()'s accepted or rejected code; after a cancel the flags are unchanged and the next call
// shows them again.
int CExportOption::DoModal() {
  Box(kCalibrationId)->setChecked(calibration);
  Box(kBumpId)->setChecked(bump);
  Box(kViolationId)->setChecked(violation);
  return exec();
}

void CExportOption::accept() {
  calibration = Box(kCalibrationId)->isChecked();
  bump = Box(kBumpId)->isChecked();
  violation = Box(kViolationId)->isChecked();
  QDialog::accept();
}

}  // namespace calreport::ui
