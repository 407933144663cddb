/*
 * Shows the ten custom gases in a two-column grid and moves the whole table to and from the
 * instrument. The tables live in the LumidModule that the window refers to: `current` is what the
 * grid is filled from and what an upload sends, while `incoming` receives grid texts first, so
 * that a change can be detected. Cell edits and Set pass through validation before either table is
 * touched. Get and Set transfer under a progress dialog whose job works on copies. The host may
 * unload the module while a dialog runs, so the code asks lifetime_.Retired() before it goes on
 * afterwards.
 */
#include "ui/lumid_window.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <cstring>
#include <map>

#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/link_error_box.h"
#include "modkit_ui/process_dlg.h"
#include "platform/text.h"

namespace lumidgas {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct TextDefault {
  const char* key;
  const char* text;
};
constexpr TextDefault kTexts[] = {
    {"modulename", "Gas"},
    {"gas_setup", "Gas Setup"},
    {"custom_gas_list", "Custom Gas List"},
    {"btn_get", "Get"},
    {"btn_set", "Set"},
    {"prompt_to_set", "Do you want to set all gas configuration to the instrument?"},
    {"range_err_1", "The value should be between %.2f and %.2f."},
    {"col_gas_name", "Gas Name"},
    {"col_cf", "CF"},
    {"download", "Downloading..."},
    {"parsing", "Parsing..."},
    {"upload", "Uploading..."},
};

// Falls back from this module's texts to the link error texts and then to an empty string, so the
// result is never null. The section plays no part, so a key needs the same default in every
// section.
const char* DefaultText(const char* key) {
  for (const auto& t : kTexts)
    if (std::strcmp(t.key, key) == 0) return t.text;
  const char* box = modkit_ui::LinkErrorDefaultText(key);
  return box ? box : "";
}

// A gas name's editor takes no more characters than the instrument's name
// field holds, so nothing typed is cut off later without a word.
class NameDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // This limits typing only; a longer text set through the model is cut in ValidateGasGrid.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) line->setMaxLength(int(kMaxName));
    return editor;
  }
};

}  // namespace

std::string LumidModule::Text(const char* section, const char* key, size_t size) const {
  return modkit::ReadLangString(languageFile, languageIndex, section, key, DefaultText(key), size);
}

LumidWindow::LumidWindow(LumidModule& module, QWidget* container) : QWidget(container), m_(module) {
  setObjectName("CVelDllMain");
  view_ = new QRadioButton(T("custom_gas_list", 32), this);
  view_->setGeometry(10, 35, 150, 25);
  view_->setProperty("velControlId", ctl::kView);
  get_ = new QPushButton(T("btn_get", 32), this);
  get_->setGeometry(200, 35, 80, 25);
  get_->setProperty("velControlId", ctl::kGet);
  set_ = new QPushButton(T("btn_set", 32), this);
  set_->setGeometry(285, 35, 80, 25);
  set_->setProperty("velControlId", ctl::kSet);
  // Administrator() tests bit 0x02, so a mask of 0x0D (binary 1101) leaves Set disabled and the
  // cells read-only.
  set_->setEnabled(Administrator());
  model_ = new QStandardItemModel(10, 2, this);
  grid_ = new QTableView(this);
  grid_->setProperty("velControlId", ctl::kGrid);
  grid_->setModel(model_);
  grid_->setItemDelegateForColumn(0, new NameDelegate(grid_));
  grid_->setGeometry(10, 94, 620, 360);
  // The grid stays hidden until the view button is checked, which showEvent or a failed validation
  // does.
  grid_->hide();
  connect(view_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) grid_->show();
  });
  connect(get_, &QPushButton::clicked, this, [this] { OnGet(); });
  connect(set_, &QPushButton::clicked, this, [this] { OnSet(); });
  // The end of a cell edit.
  connect(model_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
    // Model items count from 0, the edit methods from 1: item (2, 1) becomes ApplyEdit(3, 2), the
    // CF of the third gas.
    if (!filling_) ApplyEdit(item->row() + 1, item->column() + 1);
  });
  RefreshGasGrid();
}

QString LumidWindow::T(const char* key, size_t size) const { return Q(m_.Text("main", key, size)); }
// The host's window is the container's parent; it is null when there is none, and dialogs then use
// this window as their parent.
QWidget* LumidWindow::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

void LumidWindow::RefreshGasGrid() {
  // Filling the model raises itemChanged too; the flag keeps those signals from being taken for
  // user edits.
  filling_ = true;
  // clear() drops the headers and the dimensions as well, so both are set again below.
  model_->clear();
  model_->setRowCount(10);
  model_->setColumnCount(2);
  model_->setHorizontalHeaderLabels({T("col_gas_name", 64), T("col_cf", 64)});
  for (int r = 0; r < 10; ++r) {
    model_->setHeaderData(r, Qt::Vertical, QString::number(r + 1));
    // Names are kept in the ANSI code page and converted for display; ReadGasGridInto converts
    // them back.
    auto* name = new QStandardItem(Q(velmora::fromAnsi(NameOf(m_.current, size_t(r)))));
    auto* cf = new QStandardItem(Q(CfText(CfOf(m_.current, size_t(r)))));
    for (auto* item : {name, cf}) {
      if (!Administrator()) {
        item->setEditable(false);
        item->setBackground(QColor(0xF0, 0xF0, 0xF0));
      }
    }
    model_->setItem(r, 0, name);
    model_->setItem(r, 1, cf);
  }
  grid_->resizeColumnsToContents();
  filling_ = false;
}

// Kind 1 checks the CF of the given row, counted from 1; any other kind checks all ten. It stops
// at the first bad CF and rewrites good ones with two decimals, so 1.5 shows as 1.50.
bool LumidWindow::ValidateGasGrid(int kind, int row, bool messages) {
  filling_ = true;
  bool ok = true;
  for (int r = 1; r <= 10 && ok; ++r) {
    auto* name = model_->item(r - 1, 0);
    // This comes before the row test, so overlong names are cut in other rows too.
    if (name->text().size() > int(kMaxName)) name->setText(name->text().left(int(kMaxName)));
    if (kind == 1 && r != row) continue;
    auto* cf = model_->item(r - 1, 1);
    auto v = CheckCf(cf->text().toStdString());
    if (!v) {
      // Checking the button shows the grid, so the rejected cell can be seen.
      if (!view_->isChecked()) view_->setChecked(true);
      if (messages) {
        const std::string text = modkit::FormatLangText(m_.Text("main", "range_err_1"), DefaultText("range_err_1"), 0.0, 5.0);
        QMessageBox::critical(HostMain() ? HostMain() : this, T("msgbox_error", 20), Q(text));
        grid_->setCurrentIndex(cf->index());
      }
      ok = false;
      break;
    }
    cf->setText(QString::asprintf("%.2f", *v));
  }
  filling_ = false;
  return ok;
}

// Kind 1 copies a single cell, column 1 being the name and 2 the CF; any other kind copies the
// whole grid and ignores row and column. The CF texts should have passed ValidateGasGrid first.
void LumidWindow::ReadGasGridInto(Table& t, int kind, int row, int column) {
  for (int r = 1; r <= 10; ++r) {
    if (kind == 1 && r != row) continue;
    const size_t slot = size_t(r - 1);
    if (kind != 1 || column == 1) SetName(t, slot, velmora::toAnsi(model_->item(r - 1, 0)->text().toStdString()));
    if (kind != 1 || column == 2) SetCf(t, slot, CfFromText(model_->item(r - 1, 1)->text().toStdString()));
  }
}

// The edit goes into `incoming` first and is compared with `current` before that is updated; in
// the other order no change would ever be found. A rejected CF leaves both tables alone without a
// box, and the typed text stays in the cell until Set reports it.
void LumidWindow::ApplyEdit(int row, int column) {
  if (!ValidateGasGrid(1, row, false)) return;
  ReadGasGridInto(m_.incoming, 1, row, column);
  if (!IsSameEdit(m_.current, m_.incoming, 1, row, column))
    modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
  ReadGasGridInto(m_.current, 1, row, column);
}

int LumidWindow::RunDialog(bool upload) {
  modkit_ui::CProcessDlg dialog(HostMain() ? HostMain() : this);
  dialog.LoadTexts(m_.languageFile, m_.languageIndex, upload ? "upload_config" : "download_config",
                  upload ? "Upload Configuration" : "Download Configuration");
  // The job reads this copy, not m_, which belongs to the UI thread.
  const LumidModule snapshot = m_;
  Table incoming = m_.current;
  // The status texts are read here, on the window's thread.
  std::map<std::string, std::string> statusTexts;
  for (const char* key : {"download", "parsing", "upload"}) statusTexts[key] = m_.Text("comm_thread", key, 128);
  std::string openProblem;
  // `incoming` and `openProblem` are captured by reference, so this frame must last until the job
  // has ended.
  dialog.SetJob([&, snapshot, statusTexts](const modkit_ui::ProcessJob& job) {
    std::atomic<bool> stop{false};
    RunHooks hooks;
    hooks.stopFlag = &stop;
    hooks.cancelEvent = job.CancelEvent();
    // Each step's report is also where a stop is taken up before the next gas.
    hooks.progress = [&job, &stop](int p) {
      job.SetProgressPos(p);
      if (job.StopRequested()) stop = true;
    };
    hooks.status = [&job, &statusTexts](const char* key) {
      if (auto it = statusTexts.find(key); it != statusTexts.end()) job.SetStatusText(it->second);
    };
    hooks.openProblem = &openProblem;
    const DxbHeader& h = snapshot.record.link;
    return upload ? UploadTable(h, snapshot.record.serial, snapshot.record.dumpEnabled, snapshot.current, hooks)
                  : DownloadTable(h, snapshot.record.serial, snapshot.record.dumpEnabled, incoming, hooks);
  });
  const int r = lifetime_.RunModal([&] { return dialog.DoModal(); });
  // After an unload nothing may be written back to the module; callers check Retired() themselves
  // before using the code.
  if (lifetime_.Retired()) return r;
  openProblem_ = openProblem;
  // The copy is adopted here, on the UI thread, and only after a whole run.
  if (r == 0 && !upload) {
    m_.incoming = incoming;
    m_.current = incoming;
    RefreshGasGrid();
  }
  // A completed upload counts as well as a download; a nonzero code leaves the flag as it was.
  if (r == 0) m_.dataPresent = true;
  return r;
}

// Uses the port problem stored by the last RunDialog, so it belongs right after that run.
void LumidWindow::ShowLinkErrorMessage(int code) {
  modkit_ui::ShowLinkErrorBox(HostMain() ? HostMain() : this, code, [this](const char* key, size_t size) { return m_.Text("main", key, size); },
                              openProblem_);
}

void LumidWindow::OnGet() {
  const int r = RunDialog(false);
  // The error box runs an event loop too, so it also goes through RunModal in case the unload
  // comes then.
  if (r != 0 && !lifetime_.Retired()) lifetime_.RunModal([&] { ShowLinkErrorMessage(r); return 0; });
}

void LumidWindow::OnSet() {
  if (!ValidateGasGrid(0, 0, true)) return;
  ReadGasGridInto(m_.incoming, 0, 0, 0);
  if (m_.incoming != m_.current) modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
  // The grid is stored before the question is asked, so answering No keeps the edits in the module
  // and only skips the upload.
  ReadGasGridInto(m_.current, 0, 0, 0);
  const auto answer = lifetime_.RunModal([&] {
    return QMessageBox::question(HostMain() ? HostMain() : this, T("msgbox_prompt", 20), T("prompt_to_set", 64),
                                 QMessageBox::Yes | QMessageBox::No);
  });
  // Unloaded while the question was open: nothing is sent.
  if (answer != QMessageBox::Yes || lifetime_.Retired()) return;
  const int r = RunDialog(true);
  if (r != 0 && !lifetime_.Retired()) lifetime_.RunModal([&] { ShowLinkErrorMessage(r); return 0; });
}

void LumidWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Deferred to the event loop, after the show event has been handled; with `this` as context the
  // call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] {
    if (!view_->isChecked()) view_->setChecked(true);
  });
}

void LumidWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Leaves 10 pixels at the sides and bottom and starts below the line at 64: a 640 by 480 window
  // gives a grid of 620 by 400. The lower bound of 0 covers windows smaller than the margins.
  grid_->setGeometry(10, 70, std::max(0, width() - 20), std::max(0, height() - 80));
}

void LumidWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  p.fillRect(QRect(10, 64, width() - 10, 1), QColor(0xC0, 0xC0, 0xC0));
  QFont f("Arial");
  f.setPixelSize(24);
  p.setFont(f);
  // drawText places the baseline, so the ascent is added to put the top of the title at 5.
  const int base = 5 + QFontMetrics(f).ascent();
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  // The grey copy, one pixel right and down, must be drawn before the black one to look like its
  // shadow.
  p.drawText(9, base + 1, T("gas_setup", 32));
  p.setPen(Qt::black);
  p.drawText(8, base, T("gas_setup", 32));
}

}  // namespace lumidgas
