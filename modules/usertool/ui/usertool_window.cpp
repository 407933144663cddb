/*
 * Builds the tool's page at fixed coordinates and takes a package from the list to the instrument.
 * The folder and file boxes hold the current choice: Fill lists the folder, Choose fills the boxes
 * from a row and decides on Go!, and Go reads the path back and checks it again. The apply runs on
 * a worker thread under a modal dialog, and the worker reaches the widgets through queued calls
 * and posted messages. stop_ and stopEvent_ are shared by both threads and are cleared before a
 * run; the worker must be joined before the dialog or the window is destroyed.
 */
#include "ui/usertool_window.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cstring>
#include <ctime>

#include "modkit/lang_text.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/queued_call.h"
#include "platform/atomic_file.h"
#include "usertool/apply.h"

namespace usertool {
namespace {

namespace fs = std::filesystem;
QString Q(const std::string& s) { return QString::fromStdString(s); }

struct TextDefault {
  const char* key;
  const char* text;
};
// Fallback texts handed to ReadLangString with the key. The lookup ignores the section, so
// "running" and "cancel" of dlg_wait share this table with the keys of main, and a key must not be
// used twice with different texts.
constexpr TextDefault kTexts[] = {
    {"modulename", "User Config"},
    {"fullname", "User Configuration Tool"},
    {"btn_select_folder", "Select Folder"},
    {"btn_go", "Go!"},
    {"btn_set", "Set"},
    {"btn_refresh", "Refresh"},
    {"btn_choose", "Choose"},
    {"btn_clear_log", "Clear Log"},
    {"group_right", "Right"},
    {"group_infomation", "Information"},
    {"static_timeout", "Timeout(ms)"},
    {"static_instrument", "Instrument"},
    {"static_comment", "Comment"},
    {"radio_basic_user", "Basic User"},
    {"radio_data_manager", "Data Manager"},
    {"radio_administrator", "Administrator"},
    {"lv_filename", "Filename"},
    {"lv_datetime", "Created Date/Time"},
    {"file_incorrect", "The user configuration file is incorrect or deleted."},
    {"file_error", "ERROR"},
    {"save_file_fail", "Failed to save the user configuration file."},
    {"wrong_time_out", "Incorrect timeout argument."},
    {"log_begin", "----- Begin -----"},
    {"log_end", "------ End ------"},
    {"log_incorrect_file", "The configuration file is incorrect or deleted."},
    {"log_cannot_open_com_port", "Failed to open COM port."},
    {"log_communication_failed", "Failed to communicate with the unit."},
    {"log_stop_by_user", "Stopped by user."},
    {"log_incorrect_instrid", "The instrument ID does not match."},
    {"log_package_place",
     "Only an Administrator can apply a package from this folder. For the other users the machine's administrator "
     "puts packages in %1 (owned by root and writable by no one else)."},
    {"select_cfg_file_path", "Please select the user configuration file's path:"},
    {"running", "Running..."},
    {"cancel", "Cancel"},
};

const char* DefaultText(const char* key) {
  for (const auto& t : kTexts)
    if (std::strcmp(t.key, key) == 0) return t.text;
  // An unknown key gives an empty text rather than null, so callers need no check.
  return "";
}

// Birth time where the file system keeps one, else the change time.
SystemTime CreatedTime(const fs::path& p) {
  struct statx sx {};
  std::time_t t = 0;
  // If statx fails, t stays 0 and the list shows the start of 1970 instead of dropping the file.
  if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_CTIME, &sx) == 0)
    t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
  std::tm tm{};
  // The fields are in UTC, not local time.
  gmtime_r(&t, &tm);
  SystemTime s;
  // tm counts years from 1900 and months from 0: a tm_year of 124 and a tm_mon of 0 become 2024
  // and 1. The weekday, with Sunday as 0, needs no shift.
  s.wYear = uint16_t(tm.tm_year + 1900);
  s.wMonth = uint16_t(tm.tm_mon + 1);
  s.wDayOfWeek = uint16_t(tm.tm_wday);
  s.wDay = uint16_t(tm.tm_mday);
  s.wHour = uint16_t(tm.tm_hour);
  s.wMinute = uint16_t(tm.tm_min);
  s.wSecond = uint16_t(tm.tm_sec);
  return s;
}

// Gives no value when the file cannot be read under the 4 MiB limit (4,194,304 bytes), so callers
// treat an unreadable file like one without a usable package.
std::optional<std::string> ReadXml(const fs::path& p) {
  auto read = velmora::readWholeFile(p, 4ull * 1024 * 1024);
  if (read.status != velmora::FileReadStatus::Ok) return std::nullopt;
  return ExtractXml(read.bytes);
}

// Null means that there is no extra line to log: a result not listed here, success included,
// leaves just the end line.
const char* ResultKey(int r) {
  switch (r) {
    case kApplyBadPackage: return "log_incorrect_file";
    case kApplyCannotOpen: return "log_cannot_open_com_port";
    case kApplyCommFailed: return "log_communication_failed";
    case kApplyStopped: return "log_stop_by_user";
    case kApplyWrongInstrument: return "log_incorrect_instrid";
    default: return nullptr;
  }
}

// The parent owns the new widget, so the raw pointers kept by the window are never deleted by
// hand. An id of 0 leaves velControlId unset, as for labels and group boxes.
template <class W>
W* Make(QWidget* parent, int x, int y, int w, int h, int id = 0) {
  auto* c = new W(parent);
  c->setGeometry(x, y, w, h);
  if (id) c->setProperty("velControlId", id);
  return c;
}

// The modal wait dialog: its text and Cancel; Cancel (or Escape, which is
// Cancel) or the worker's close message end it. It is a borderless dialog,
// not a pop-up: a click beside it must neither close it nor stop the apply.
class WaitDialog : public QDialog {
public:
  WaitDialog(QWidget* parent, const QString& running, const QString& cancel, std::function<void()> onStop)
      : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), onStop_(std::move(onStop)) {
    setModal(true);
    setObjectName("dlg_wait");
    resize(363, 80);
    auto* l = new QVBoxLayout(this);
    auto* text = new QLabel(running, this);
    text->setProperty("velControlId", ctl::kWaitText);
    auto* b = new QPushButton(cancel, this);
    b->setProperty("velControlId", ctl::kWaitCancel);
    l->addWidget(text);
    l->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this] { Stop(); });
  }
  // The callback runs before done(), so the stop is already signalled when exec() returns and Go
  // starts waiting for the worker.
  void Stop() {
    if (onStop_) onStop_();
    done(0);
  }

protected:
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType()) {
      // The worker's own close skips onStop_: an apply that ran to its end is not a stop by the
      // user.
      if (static_cast<modkit_ui::HostMessage*>(e)->message() == WM_WAIT_DIALOG_CLOSE) done(0);
      return true;
    }
    return QDialog::event(e);
  }
  // QDialog's own reject() would close the dialog without calling onStop_; the stop event would
  // stay unset and a wait in the worker would run on.
  void reject() override { Stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The radius is half the longer side, so at 363 by 80 the colour fades to white 181.5 pixels
    // from the centre, at the left and right edges.
    QRadialGradient g(rect().center(), std::max(width(), height()) / 2.0);
    g.setColorAt(0, QColor::fromRgba(0xFF7896FF));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
  }

private:
  std::function<void()> onStop_;
};

}  // namespace

std::string UsertoolModule::Text(const char* section, const char* key, size_t size) const {
  return modkit::ReadLangString(languageFile, languageIndex, section, key, DefaultText(key), size);
}

UsertoolWindow::UsertoolWindow(UsertoolModule& module, QWidget* container) : QWidget(container), m_(module) {
  setObjectName("UserCfgToolDLLMain");
  folder_ = Make<QLineEdit>(this, 10, 70, 690, 25, ctl::kFolderBox);
  file_ = Make<QLineEdit>(this, 490, 105, 210, 25, ctl::kFileBox);
  timeout_ = Make<QLineEdit>(this, 590, 135, 110, 25, ctl::kTimeoutBox);
  for (auto* e : {folder_, file_}) e->setReadOnly(true);
  timeout_->setMaxLength(5);
  // The validator lets 0 be typed; Go is what refuses it.
  timeout_->setValidator(new QIntValidator(0, 99999, timeout_));
  auto button = [this](const char* key, int id, int x, int y, int w, int h, auto handler) {
    auto* b = Make<QPushButton>(this, x, y, w, h, id);
    b->setText(T(key));
    b->setFlat(true);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };
  button("btn_select_folder", ctl::kSelectFolder, 705, 70, 120, 25, [this] { SelectFolder(); });
  go_ = button("btn_go", ctl::kGo, 705, 105, 120, 55, [this] { Go(); });
  list_ = Make<QTreeWidget>(this, 10, 105, 470, 285, ctl::kList);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHeaderLabels({T("lv_filename"), T("lv_datetime")});
  list_->setColumnWidth(0, 260);
  list_->setColumnWidth(1, 180);
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Choose(); });
  auto* timeoutLabel = Make<QLabel>(this, 490, 135, 95, 25);
  timeoutLabel->setText(T("static_timeout"));
  timeoutLabel->setAlignment(Qt::AlignCenter);
  auto* right = Make<QGroupBox>(this, 490, 165, 335, 100);
  right->setTitle(T("group_right"));
  // The radio buttons are children of the window, not of the group box. Sharing one parent is what
  // makes Qt keep them mutually exclusive.
  basic_ = Make<QRadioButton>(this, 500, 180, 200, 25);
  manager_ = Make<QRadioButton>(this, 500, 205, 200, 25);
  admin_ = Make<QRadioButton>(this, 500, 230, 200, 25);
  basic_->setText(T("radio_basic_user"));
  manager_->setText(T("radio_data_manager"));
  admin_->setText(T("radio_administrator"));
  set_ = button("btn_set", ctl::kSet, 705, 230, 110, 25, [this] { Set(); });
  // The level can only be changed through command 14103 sent to the window.
  for (QWidget* w : std::initializer_list<QWidget*>{right, basic_, manager_, admin_, set_}) w->hide();
  auto* info = Make<QGroupBox>(this, 490, 270, 335, 150);
  info->setTitle(T("group_infomation"));
  auto* il = Make<QLabel>(this, 500, 285, 200, 25);
  il->setText(T("static_instrument"));
  instrument_ = Make<QLineEdit>(this, 500, 310, 315, 25, ctl::kInstrumentBox);
  instrument_->setReadOnly(true);
  auto* cl = Make<QLabel>(this, 500, 335, 200, 25);
  cl->setText(T("static_comment"));
  comment_ = Make<QPlainTextEdit>(this, 500, 360, 315, 50, ctl::kCommentBox);
  comment_->setReadOnly(true);
  button("btn_refresh", ctl::kRefresh, 10, 395, 150, 25, [this] { Fill(); });
  button("btn_choose", ctl::kChoose, 165, 395, 150, 25, [this] { Choose(); });
  button("btn_clear_log", ctl::kClearLog, 320, 395, 160, 25, [this] {
    lines_.clear();
    log_->clear();
  });
  log_ = Make<QPlainTextEdit>(this, 10, 430, 815, 100, ctl::kLogBox);
  log_->setReadOnly(true);

  // The folder must be set before Fill, which reads it from this box. ClearBoxes then leaves Go!
  // disabled until a package is chosen.
  folder_->setText(QString::fromStdString((m_.moduleFolder / "usercfg").string() + "/"));
  Fill();
  ClearBoxes();
}

UsertoolWindow::~UsertoolWindow() { StopWorker(); }

// May be called when nothing runs or more than once. The join is needed because destroying a
// std::thread that is still joinable ends the program.
void UsertoolWindow::StopWorker() {
  stop_ = true;
  stopEvent_.set();
  if (worker_.joinable()) worker_.join();
}

QString UsertoolWindow::T(const char* key, size_t size) const { return Q(m_.Text("main", key, size)); }
// The window sits in a container and the container in the host's main window. Without either one
// this is null, and Box uses the window itself as parent.
QWidget* UsertoolWindow::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

void UsertoolWindow::Box(const char* key) {
  // Asks for 80 characters instead of the default 50, as the file_incorrect text alone has 52.
  QMessageBox::critical(HostMain() ? HostMain() : this, T("file_error"), T(key, 80));
}

// Rebuilds the list and nothing else, so Refresh keeps the chosen package and the state of Go!.
void UsertoolWindow::Fill() {
  list_->clear();
  std::error_code ec;
  const fs::path folder = folder_->text().toStdString();
  // The error_code forms do not throw: a folder that cannot be opened gives an empty list, and an
  // error on the way keeps the rows read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The comparison is case-sensitive, so a name ending in .EZCFG is not listed.
    if (it->path().extension() != ".ezcfg") continue;
    // Passing the list as parent appends the row and gives it to the list, whose clear() deletes
    // it.
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, Q(it->path().filename().string()));
    char16_t text[100] = {};
    InputModuleData_FormatDateTime(&m_.record, CreatedTime(it->path()), text, 100);
    row->setText(1, QString::fromStdU16String(text));
  }
}

void UsertoolWindow::ClearBoxes() {
  // With the time-out empty, a Go sent as a command stops at the time-out check, unless a number
  // has been typed since.
  for (auto* e : {file_, instrument_, timeout_}) e->clear();
  comment_->clear();
  for (QWidget* w : std::initializer_list<QWidget*>{go_, set_, basic_, manager_, admin_}) w->setEnabled(false);
}

fs::path UsertoolWindow::ChosenPath() const {
  return fs::path(folder_->text().toStdString()) / file_->text().toStdString();
}

void UsertoolWindow::Choose() {
  auto* row = list_->currentItem();
  if (!row) return;
  // Built from the row, not by ChosenPath, because the file box still names the previous choice.
  // The boxes change only once the package has been read and parsed, so a failure leaves the
  // earlier choice in place.
  const fs::path path = fs::path(folder_->text().toStdString()) / row->text(0).toStdString();
  auto xml = ReadXml(path);
  if (!xml) return Box("file_incorrect");
  auto info = ParseInfo(*xml);
  if (!info) return;
  file_->setText(row->text(0));
  instrument_->setText(info->instrument.empty() ? "<Unknown>" : Q(info->instrument));
  timeout_->setText(QString::number(info->timeout));
  comment_->setPlainText(Q(info->comment));
  const uint8_t right = EffectiveRight(info->right);
  admin_->setChecked(right == kLevelAdministrator);
  basic_->setChecked(right == kLevelBasic);
  // Data Manager stands for every level that is neither Administrator nor Basic.
  manager_->setChecked(right != kLevelAdministrator && right != kLevelBasic);
  const bool administrator = m_.record.accessMask == 0xFF;
  for (QWidget* w : std::initializer_list<QWidget*>{set_, basic_, manager_, admin_}) w->setEnabled(administrator);
  // Besides deciding on the button, this call may write the reason for a refusal to the log.
  go_->setEnabled(MayApplyHere(path, right));
}

fs::path UsertoolWindow::TrustedFolder() const { return m_.moduleFolder / "usercfg"; }

// The level a package asks for is believed below Administrator only where
// the machine's administrator put it; a refusal for that reason is said in
// the log, with the folder the package must be in.
bool UsertoolWindow::MayApplyHere(const fs::path& path, uint8_t right) {
  const bool trusted = TrustedPackagePath(path, TrustedFolder()).has_value();
  if (MayApply(m_.record.accessMask, right, trusted)) return true;
  // If the level alone would allow it, the folder is the reason for the refusal and the log says
  // so; a level above the user's is refused without a word. Joining an empty name gives the logged
  // folder its trailing slash.
  if (LevelAllows(m_.record.accessMask, right))
    Log(T("log_package_place", 512).arg(Q((TrustedFolder() / "").string())));
  return false;
}

void UsertoolWindow::Go() {
  // The dialog's nested event loop can bring a second Go while the first still runs. Assigning to
  // a joinable std::thread would end the program.
  if (worker_.joinable()) return;
  // A stop in the last run leaves the event set, and it would end the first wait of this one.
  stopEvent_.reset();
  // Nine digits at most, 999999999, fit an int. Empty or non-numeric text converts to 0 and is
  // refused below.
  const int timeout = timeout_->text().left(9).toInt();
  if (timeout <= 0) {
    Box("wrong_time_out");
    timeout_->setFocus();
    return;
  }
  const fs::path path = ChosenPath();
  auto xml = ReadXml(path);
  if (!xml) return Box("file_incorrect");
  // Go! may come as a command while the button is greyed, and the file may
  // have changed since it was chosen.
  // (A package without its device information is the worker's to report.)
  // A level above the user's is the worker's to refuse, as before.
  if (auto info = ParseInfo(*xml);
      info && LevelAllows(m_.record.accessMask, EffectiveRight(info->right)) &&
      !MayApplyHere(path, EffectiveRight(info->right)))
    return;
  // Logged only after the checks, so a Go refused above leaves no begin line without its end.
  Log(T("log_begin", 100));

  // The flag first: a wait the event ends is then seen as the user's stop.
  WaitDialog dialog(this, Q(m_.Text("dlg_wait", "running", 40)), Q(m_.Text("dlg_wait", "cancel", 20)), [this] {
    stop_ = true;
    stopEvent_.set();
  });
  wait_ = &dialog;
  // The previous run always leaves the flag true, so it must be cleared before the new thread
  // starts.
  stop_ = false;
  ApplyRequest request;
  // The worker gets the path, not the XML read above. The access mask and the trusted folder go
  // along so that it can judge the file it opens itself, which may have been swapped since.
  request.package = path;
  request.link = m_.record.link;
  request.dump = m_.record.dumpEnabled;
  request.accessMask = m_.record.accessMask;
  request.trustedFolder = TrustedFolder();
  QDialog* dialogPtr = &dialog;
  // The request is captured by value, while this and the dialog are raw pointers; both must
  // outlive the thread, which the join below ensures.
  worker_ = std::thread([this, request, dialogPtr] {
    ApplyHooks hooks;
    hooks.stopFlag = &stop_;
    hooks.stopEvent = &stopEvent_;
    hooks.log = [this](const std::string& line) {
      std::string text = line;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // The hook is called during the apply on the worker thread, where widgets must not be
      // touched, so the line is queued to the window. Its line ends were stripped because Log adds
      // one: "abc\r\n" arrives as "abc".
      modkit_ui::QueueCall(this, [this, text] { Log(Q(text)); });
    };
    // With the second pause, even an apply that fails at once lasts 400 ms, so the dialog does not
    // merely flash up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int r = ApplyPackage(request, hooks);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The result travels in lParam, and event() turns it back into an int for ResultKey.
    modkit_ui::PostHostMessage(this, WM_APPLY_FINISHED, 0, static_cast<quintptr>(r));
    modkit_ui::PostHostMessage(dialogPtr, WM_WAIT_DIALOG_CLOSE);
  });
  // Blocks here but keeps handling events, so the worker's log lines appear while the dialog is
  // open.
  dialog.exec();
  wait_ = nullptr;
  // The dialog is gone: the worker ends at its next item or wait.
  stop_ = true;
  // The dialog lives on this stack frame and the worker posts to it last, so returning before the
  // join would leave the worker a dangling pointer.
  if (worker_.joinable()) worker_.join();
}

void UsertoolWindow::Set() {
  const fs::path path = ChosenPath();
  // Read only to see that the package is usable before it is rewritten; the XML itself is dropped.
  if (!ReadXml(path)) return Box("file_incorrect");
  // With no button checked the level falls to Basic.
  const uint8_t level = admin_->isChecked() ? kLevelAdministrator : manager_->isChecked() ? kLevelDataManager : kLevelBasic;
  if (RewriteLevel(path, level) != 0) Box("save_file_fail");
}

void UsertoolWindow::SelectFolder() {
  const QString picked = QFileDialog::getExistingDirectory(this, T("select_cfg_file_path", 100), folder_->text());
  if (picked.isEmpty()) return;
  // Keeps the form the constructor uses: "/tmp" becomes "/tmp/", while the root "/" is not
  // doubled.
  folder_->setText(picked.endsWith('/') ? picked : picked + "/");
  Fill();
  // The old file name joined to the new folder would make ChosenPath name a different file, so the
  // choice is dropped.
  ClearBoxes();
}

void UsertoolWindow::Log(const QString& line) {
  // insertPlainText writes at the cursor, which a click in the log may have moved, so it goes to
  // the end first.
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(line + "\n");
}

// Host messages are consumed here whether or not their number is known; other events go on to
// QWidget.
bool UsertoolWindow::event(QEvent* e) {
  if (e->type() != modkit_ui::HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<modkit_ui::HostMessage*>(e);
  if (m->message() == WM_APPLY_FINISHED) {
    if (const char* key = ResultKey(static_cast<int>(m->lParam()))) Log(T(key, 100));
    Log(T("log_end", 100));
  } else if (m->message() == ctl::kSet) {
    Set();
  }
  return true;
}

void UsertoolWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The log is the one control that follows the window's height: 440 is its top at 430 plus a
  // margin of 10, so a height of 600 gives 160. Below 440 the height is held at 0.
  log_->setGeometry(10, 430, 815, std::max(0, height() - 440));
}

void UsertoolWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  QLinearGradient g(QPointF(0, 10), QPointF(width(), 10));
  // The leading 0x64 is the alpha, 100 of 255, so the banner blends with the background filled
  // before it.
  g.setColorAt(0, QColor::fromRgba(0x64B4B4FF));
  g.setColorAt(1, QColor::fromRgba(0x64FFFFFF));
  p.fillRect(QRect(1, 1, width() - 2, 60), g);
  QFont f("Arial");
  f.setPixelSize(24);
  p.setFont(f);
  // drawText takes the baseline, so adding the ascent puts the top of the text at 20 pixels
  // whatever font is substituted.
  const int base = 20 + QFontMetrics(f).ascent();
  p.setPen(QColor::fromRgba(0xFFC0C0C0));
  // The grey copy, one pixel right and down, must come first so that the black text covers it and
  // leaves a shadow.
  p.drawText(11, base + 1, T("fullname"));
  p.setPen(Qt::black);
  p.drawText(10, base, T("fullname"));
}

}  // namespace usertool
