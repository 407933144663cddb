/*
 * Builds the programmer's window, lets the user pick a package, a port and a relay path, and runs
 * the upgrade on a worker thread. Command-line switches decide which fields are locked, and the
 * config file supplies the starting values. A choice in one relay list refills the lists after it,
 * level by level. Start copies the fields into RunOptions and hands them to an UpgradeRun, which
 * reports through RunSink; widgets are touched in the dialog's thread alone. finishRun then merges
 * the results, shows the result box and unlocks the fields, and the settings are written when the
 * dialog is destroyed.
 */
#include "main_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>

#include <cstdio>

#include "flashtool/result_text.h"
#include "linkhelp/serial_port_map.h"

namespace flashtool::ui {

namespace {

const char* kTitle = "QEL Flashtool";
// Dynamic property holding the numeric id, so a widget or the About action can be recognised
// without its C++ member.
const char* kControlId = "velControlId";
// The port row ends at 40 dialog units; the device line below it is ours.
constexpr int kPortRowBottom = 40;
// In dialog units. add() shifts the lower rows by it and build() adds it to both window heights,
// so the two stay in step.
constexpr int kDeviceLineHeight = 10;
constexpr int kPortDeviceId = 1039;

// Empty or non-numeric text gives 0 and "12ab" gives 12. Cutting to maxChars first keeps the
// number well within the range of int.
int leadingInt(const QString& text, int maxChars) {
  std::string s = text.left(maxChars).toStdString();
  return std::atoi(s.c_str());
}

// The number leads in at least two digits, as in "07  East", because itemNumber reads the relay's
// key back from the item text.
QString relayItem(int number, const std::string& name) {
  return QString::asprintf("%02d  %s", number, name.c_str());
}

// Reverse of relayItem: "07  East" gives 7. For blank text or text without a leading number, ok is
// false and the result is -1.
int itemNumber(const QString& text, bool* ok) {
  int n = -1;
  std::string s = text.toStdString();
  *ok = std::sscanf(s.c_str(), "%02d  ", &n) == 1;
  return n;
}

}  // namespace

// What the run reports, handed to the dialog's thread. The question and the
// ISP failure box wait for the user, as the run needs their answer or must
// not run ahead of the box.
class RunSink : public RoadSink {
public:
  // Keeps a plain pointer, so the dialog must outlive the run; its destructor joins the worker
  // first.
  explicit RunSink(CMainDlg* d) : dlg_(d) {}
  // Goes through appendLog, which drops the text when details are hidden; LogAlways writes to the
  // log widget regardless.
  void Log(std::string_view t) override { post([s = q(t)](CMainDlg* d) { d->appendLog(s); }); }
  void LogAlways(std::string_view t) override { post([s = q(t)](CMainDlg* d) { d->log_->appendPlainText(s); }); }
  void SetLogText(std::string_view t) override { post([s = q(t)](CMainDlg* d) { d->log_->setPlainText(s); }); }
  void ClearLog() override { post([](CMainDlg* d) { d->log_->clear(); }); }
  void SetProgress(int p) override { post([p](CMainDlg* d) { d->progress_->setValue(p); }); }
  // Changing the index fires currentIndexChanged, so onEntrySelected refreshes the information
  // fields too. An index past the end of the list is ignored.
  void SelectEntry(int k) override {
    post([k](CMainDlg* d) {
      if (k < d->entries_->count()) d->entries_->setCurrentIndex(k);
    });
  }
  bool AskProceedWithoutInfo() override {
    bool yes = false;
    // The blocking call is what makes capturing yes by reference valid: this frame stays alive
    // until the user has answered. Called from the dialog's own thread it would deadlock.
    QMetaObject::invokeMethod(
        dlg_,
        [&yes, d = dlg_] {
          yes = d->env_.prompts->Ask(d, "PROMPT", "Failed to get device information, do you still want to proceed?",
                                     PromptIcon::Question, PromptButtons::YesNo, PromptAnswer::Yes) == PromptAnswer::Yes;
        },
        Qt::BlockingQueuedConnection);
    return yes;
  }
  void IspFailed(IspFailStage stage) override {
    QMetaObject::invokeMethod(dlg_, [stage, d = dlg_] { d->ispFailedBox(stage); }, Qt::BlockingQueuedConnection);
  }
  void PackageShown(std::string_view path, bool showPath) override {
    post([p = q(path), showPath](CMainDlg* d) {
      if (showPath) d->path_->setText(p);
    });
  }

private:
  // Makes an owned copy. The view may point at a buffer that is gone by the time a queued call
  // runs.
  static QString q(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<int>(t.size())); }
  // Returns at once; the calls run in the dialog's event loop in the order they were posted.
  // Captures must be held by value, since the caller's frame may be gone by then.
  template <typename F>
  void post(F f) {
    QMetaObject::invokeMethod(dlg_, [f = std::move(f), d = dlg_] { f(d); }, Qt::QueuedConnection);
  }
  CMainDlg* dlg_;
};

// The order matters: build() creates the widgets that readSettings() fills, and applyLocks() needs
// the settings and knowledge of whether relay.bin gave any relays.
CMainDlg::CMainDlg(const Switches& switches, DialogEnvironment env, QWidget* parent)
    : QDialog(parent), sw_(switches), env_(std::move(env)) {
  if (!env_.prompts) env_.prompts = &DefaultPrompts();
  sink_ = std::make_unique<RunSink>(this);
  setWindowTitle(kTitle);
  build();
  readSettings();
  applyLocks();
  connect(&timer_, &QTimer::timeout, this, &CMainDlg::onTimer);
}

// The worker is joined before anything else, as its run uses run_ and sink_ and posts to this
// dialog.
CMainDlg::~CMainDlg() {
  worker_.stopAndJoin();
  WriteSettings();
}

// Gives null for an id that add() has not registered.
QWidget* CMainDlg::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// Positions are in dialog units: a quarter of the average character width (widened by 1.15)
// across, an eighth of the font height down. With a font 16 pixels high, y = 60 becomes 70 and
// lands at pixel 140, while y = 25 is not shifted and lands at 50. Id 0 means the widget is not
// registered. Calling it again with an existing widget just moves it.
QWidget* CMainDlg::add(QWidget* w, int id, int x, int y, int width, int height) {
  const QFontMetrics fm(font());
  const double hx = fm.averageCharWidth() * 1.15 / 4.0, hy = fm.height() / 8.0;
  // Everything below the port row makes room for the line that names the
  // port's device.
  if (y > kPortRowBottom) y += kDeviceLineHeight;
  w->setGeometry(int(x * hx), int(y * hy), int(width * hx), int(height * hy));
  if (id > 0) {
    w->setProperty(kControlId, id);
    controls_[id] = w;
  }
  return w;
}

void CMainDlg::build() {
  // Captions in front of a field are right-aligned; passing false keeps the label's default left
  // alignment.
  auto label = [&](const char* text, int id, int x, int y, int w, int h, bool right = true) {
    auto* l = new QLabel(text, this);
    if (right) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    add(l, id, x, y, w, h);
    return l;
  };
  label("QFW File", 0, 5, 5, 45, 15);
  path_ = static_cast<QLineEdit*>(add(new QLineEdit(this), 1000, 55, 5, 310, 15));
  path_->setReadOnly(true);
  open_ = static_cast<QPushButton*>(add(new QPushButton("&Open...", this), 1002, 370, 5, 50, 15));
  open_->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  label("COM Port", 0, 5, 25, 45, 15);
  com_ = static_cast<QLineEdit*>(add(new QLineEdit(this), 1001, 55, 25, 35, 15));
  // The box holds the number; the line under the row names the device
  // behind it, as the host's lists do ("COM7 - /dev/ttyUSB0").
  portDevice_ = static_cast<QLabel*>(add(new QLabel(this), kPortDeviceId, 55, kPortRowBottom, 310, kDeviceLineHeight));
  // Connected before readSettings() sets the number, so the stored port is resolved as well.
  // textChanged also fires for changes made by the program.
  connect(com_, &QLineEdit::textChanged, this, [this](const QString& t) {
    const int n = leadingInt(t, 4);
    const PortResolver resolve = env_.resolver ? env_.resolver : SystemPortResolver();
    // Outside 1..255 the resolver is not asked and the line stays blank, as for "300". Within the
    // range, a number without a device gets the text of the open problem instead.
    const auto path = n >= 1 && n <= 255 ? resolve(n) : std::nullopt;
    QString shown;
    if (n >= 1 && n <= 255)
      shown = QString::fromStdString(path ? linkhelp::SerialPortLabel(static_cast<uint32_t>(n), *path)
                                          : linkhelp::SerialOpenProblem(static_cast<uint32_t>(n), std::nullopt, 0));
    portDevice_->setText(shown);
    com_->setToolTip(shown);
  });
  label("Host ID", 0, 100, 25, 45, 15);
  host_ = static_cast<QLineEdit*>(add(new QLineEdit(this), 1016, 148, 25, 33, 15));
  label("Unit ID", 0, 190, 25, 45, 15);
  unit_ = static_cast<QLineEdit*>(add(new QLineEdit(this), 1017, 239, 25, 33, 15));
  label("Relay ID", 0, 283, 25, 45, 15);
  relayId_ = static_cast<QLineEdit*>(add(new QLineEdit(this), 1019, 332, 25, 33, 15));
  start_ = static_cast<QPushButton*>(add(new QPushButton("&Start", this), 1005, 370, 25, 50, 15));
  start_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  useRelay_ = static_cast<QCheckBox*>(add(new QCheckBox("Use relay", this), 1011, 5, 44, 45, 15));
  // The ids do not rise from left to right. lists_[0] to lists_[3] are relay levels 1 to 4, and
  // the level handlers rely on that order.
  const int listIds[4] = {1018, 1013, 1014, 1021}, listX[4] = {55, 148, 241, 334};
  for (int i = 0; i < 4; ++i) lists_[i] = static_cast<QComboBox*>(add(new QComboBox(this), listIds[i], listX[i], 45, 84, 14));
  infoGroup_ = static_cast<QGroupBox*>(add(new QGroupBox("QFW Information", this), 1009, 5, 60, 415, 58));
  // Sibling widgets are stacked in order of creation, so the box goes to the bottom to keep from
  // covering what lies inside it.
  infoGroup_->lower();
  const char* names[4] = {"Product Name", "Product Vendor", "Firmware Version", "Created Date Time"};
  const char* details[4] = {"Platform", "App Baudrate", "BL Baudrate", "Writing MTU"};
  // Four rows 11 units apart, at y = 70, 81, 92 and 103. values_[0..3] form the left column and
  // values_[4..7] the detail column on the right.
  for (int i = 0; i < 4; ++i) {
    label(names[i], 1023 + i, 11, 70 + 11 * i, 70, 11, false)->setStyleSheet("color: rgb(85,0,85); font-weight: bold;");
    detailLabels_[i] = label(details[i], 1027 + i, 216, 70 + 11 * i, 70, 11, false);
    detailLabels_[i]->setStyleSheet("color: rgb(85,0,85); font-weight: bold;");
    values_[i] = label("", 1031 + i, 85, 70 + 11 * i, 125, 11, false);
    values_[4 + i] = label("", 1035 + i, 291, 70 + 11 * i, 110, 11, false);
    values_[i]->setStyleSheet("color: blue; font-weight: bold;");
    values_[4 + i]->setStyleSheet("color: blue; font-weight: bold;");
  }
  entries_ = static_cast<QComboBox*>(add(new QComboBox(this), 1041, 85, 68, 125, 13));
  // The list lies over values_[0], which keeps its empty text; the chosen entry's project name is
  // shown here instead.
  entries_->raise();
  progressGroup_ = static_cast<QGroupBox*>(add(new QGroupBox("Progress", this), 1015, 5, 119, 415, 126));
  progressGroup_->lower();
  progress_ = static_cast<QProgressBar*>(add(new QProgressBar(this), 1004, 11, 129, 300, 10));
  // SetProgress passes its value on unscaled, so a run reports in thousandths.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  label("Time Elapsed", 0, 323, 129, 50, 9, false);
  elapsed_ = label("0s", 1010, 377, 129, 37, 11, false);
  log_ = static_cast<QPlainTextEdit*>(add(new QPlainTextEdit(this), 1003, 11, 145, 403, 95));
  log_->setReadOnly(true);
  status_ = label(kTitle, 1020, 5, 246, 415, 10);
  const QFontMetrics fm(font());
  // The same scale as in add(); a change to one must be made to the other, or the window no longer
  // fits its contents.
  const double hx = fm.averageCharWidth() * 1.15 / 4.0, hy = fm.height() / 8.0;
  if (sw_.showDetails) {
    resize(int(427 * hx), int((257 + kDeviceLineHeight) * hy));
  } else {
    // Without the log the progress group takes half the height of the
    // information group, and the status line sits below it.
    log_->hide();
    // Hidden but not removed: onEntrySelected goes on filling these labels.
    for (auto* l : detailLabels_) l->hide();
    for (int i = 4; i < 8; ++i) values_[i]->hide();
    add(progressGroup_, 1015, 5, 120, 415, 29);
    add(status_, 1020, 5, 151, 415, 10);
    resize(int(427 * hx), int((165 + kDeviceLineHeight) * hy));
  }
  connect(open_, &QPushButton::clicked, this, &CMainDlg::onOpen);
  connect(start_, &QPushButton::clicked, this, [this] { Start(); });
  connect(useRelay_, &QCheckBox::clicked, this, &CMainDlg::onUseRelay);
  // activated fires for a user's choice and not for changes made by code, so refilling a list does
  // not start the level handlers; the code calls them itself.
  connect(lists_[0], qOverload<int>(&QComboBox::activated), this, &CMainDlg::onLevel1);
  connect(lists_[1], qOverload<int>(&QComboBox::activated), this, &CMainDlg::onLevel2);
  connect(lists_[2], qOverload<int>(&QComboBox::activated), this, &CMainDlg::onLevel3);
  connect(lists_[3], qOverload<int>(&QComboBox::activated), this, &CMainDlg::onLevel4);
  // currentIndexChanged, unlike activated, also fires when the run selects an entry. Code that
  // refills this list therefore has to block its signals.
  connect(entries_, qOverload<int>(&QComboBox::currentIndexChanged), this, &CMainDlg::onEntrySelected);
}

// A missing or empty relay.bin leaves relayFileLoaded_ false, which keeps the relay box, the lists
// and the relay id locked.
void CMainDlg::readSettings() {
  ReadConfig(env_.configIni, sw_, settings_);
  com_->setText(QString::number(settings_.comPort));
  host_->setText(QString::number(settings_.hostId));
  unit_->setText(QString::number(settings_.unitId));
  relayId_->setText(QString::number(settings_.relayId));
  relays_ = ReadRelayFile(env_.programFolder / "relay.bin");
  relayFileLoaded_ = !relays_.empty();
  if (relayFileLoaded_) fillLevel1();
}

void CMainDlg::applyLocks() {
  com_->setEnabled(sw_.comPortFree);
  host_->setEnabled(sw_.hostIdFree);
  unit_->setEnabled(sw_.unitIdFree);
  relayId_->setEnabled(sw_.relayIdFree && relayFileLoaded_);
  const bool listsFree = sw_.targetsFree && relayFileLoaded_;
  for (auto* l : lists_) l->setEnabled(listsFree);
  useRelay_->setEnabled(sw_.targetsFree && sw_.deviceNumberFree && relayFileLoaded_);
  // Ticked when the config asked for a relay or the command line fixed a path, provided the device
  // number is free and relays were loaded. setChecked does not emit clicked, hence the direct call
  // of onUseRelay() below.
  useRelay_->setChecked(((settings_.useRelay && !relays_.empty()) || !sw_.targetsFree) && sw_.deviceNumberFree &&
                        relayFileLoaded_);
  onUseRelay();
}

// The stored target counts from 1: target 3 selects index 2. A target outside the list leaves
// nothing selected, and onLevel1() then fills the lower lists to match.
void CMainDlg::fillLevel1() {
  QSignalBlocker b(lists_[0]);
  lists_[0]->clear();
  for (auto& [k, r] : relays_) lists_[0]->addItem(relayItem(k, r.name));
  int t1 = settings_.targets.count(1) ? settings_.targets.at(1) : 0;
  lists_[0]->setCurrentIndex(t1 >= 1 && t1 <= lists_[0]->count() ? t1 - 1 : -1);
  onLevel1();
}

namespace {

// Falls back to a shared empty record, so callers can look through units and subRelays without
// testing for a missing key.
const RelayRecord& relayAt(const RelayMap& relays, int key) {
  static const RelayRecord none;
  auto it = relays.find(key);
  return it == relays.end() ? none : it->second;
}

// Takes a position counting from 1; 0, -1 or a number past the end clears the selection.
void selectLevel(QComboBox* c, int n) {
  QSignalBlocker b(c);
  c->setCurrentIndex(n >= 1 && n <= c->count() ? n - 1 : -1);
}

}  // namespace

// Stores the choice and refills level 2, then passes control down the chain through onLevel2() and
// onLevel3(). With nothing selected, the target stored earlier is kept.
void CMainDlg::onLevel1() {
  auto& t = settings_.targets;
  if (lists_[0]->currentIndex() >= 0) {
    t[1] = lists_[0]->currentIndex() + 1;
    // After a name match the list holds just two relays, so position and key differ. With "14  A"
    // first, position 1 has to become key 14, which is read from the text.
    if (relayNameMatched_) {
      bool ok = false;
      int n = itemNumber(lists_[0]->currentText(), &ok);
      if (ok) t[1] = n;
    }
  }
  const RelayRecord& r = relayAt(relays_, t.count(1) ? t[1] : 0);
  {
    QSignalBlocker b(lists_[1]);
    lists_[1]->clear();
    int t2 = t.count(2) ? t[2] : 0;
    // Under a relay of type 2 the second level offers the other relays of type 1, so t[2] is a
    // relay key here. In the other branch it is a position among the units.
    if (r.relayType == 2) {
      int select = -1;
      for (auto& [k, other] : relays_) {
        if (k == t[1] || other.relayType != 1) continue;
        // count() before addItem is the index the new item will get.
        if (k == t2) select = lists_[1]->count();
        lists_[1]->addItem(relayItem(k, other.name));
      }
      // The blank item lets the user choose no second relay; onLevel2() turns it into -1.
      lists_[1]->addItem("");
      lists_[1]->setCurrentIndex(select);
    } else {
      for (auto& u : r.units) lists_[1]->addItem(QString::fromStdString(u.name));
      selectLevel(lists_[1], t2);
    }
  }
  onLevel2();
}

void CMainDlg::onLevel2() {
  auto& t = settings_.targets;
  const RelayRecord& r = relayAt(relays_, t.count(1) ? t[1] : 0);
  QSignalBlocker b(lists_[2]);
  lists_[2]->clear();
  const int t3 = t.count(3) ? t[3] : 0;
  if (r.relayType != 2) {
    if (lists_[1]->currentIndex() >= 0) t[2] = lists_[1]->currentIndex() + 1;
    int t2 = t.count(2) ? t[2] : 0;
    // When subRelays is not empty it is indexed by port, so it must hold a record for each port up
    // to portCount. The check on t2 also stops 0 and -1 from being used as an index.
    if (!r.subRelays.empty() && t2 >= 1 && t2 <= r.portCount) {
      for (auto& u : r.subRelays[size_t(t2 - 1)].units) lists_[2]->addItem(QString::fromStdString(u.name));
      selectLevel(lists_[2], t3);
    }
  } else {
    bool ok = false;
    int n = itemNumber(lists_[1]->currentText(), &ok);
    // Blank text has no number and gives -1, which leaves the third list empty.
    t[2] = ok ? n : -1;
    if (t[2] > 0) {
      for (auto& u : relayAt(relays_, t[2]).units) lists_[2]->addItem(QString::fromStdString(u.name));
      selectLevel(lists_[2], t3);
    }
  }
  onLevel3();
}

void CMainDlg::onLevel3() {
  auto& t = settings_.targets;
  const RelayRecord& r = relayAt(relays_, t.count(1) ? t[1] : 0);
  if (lists_[2]->currentIndex() >= 0) t[3] = lists_[2]->currentIndex() + 1;
  {
    QSignalBlocker b(lists_[3]);
    lists_[3]->clear();
    const int t2 = t.count(2) ? t[2] : 0, t3 = t.count(3) ? t[3] : 0;
    // Level 4 exists only below nested sub-relays: t2 = 2 and t3 = 1 show the units of
    // r.subRelays[1].subRelays[0].
    if (r.relayType != 2 && !r.subRelays.empty() && t2 >= 1 && t2 <= r.portCount) {
      const RelayRecord& child = r.subRelays[size_t(t2 - 1)];
      if (!child.subRelays.empty() && t3 >= 1 && t3 <= child.portCount) {
        for (auto& u : child.subRelays[size_t(t3 - 1)].units) lists_[3]->addItem(QString::fromStdString(u.name));
        selectLevel(lists_[3], t.count(4) ? t[4] : 0);
      }
    }
  }
  // The refill may have emptied or filled these lists, so their state is set anew, but not while
  // the path is locked or the relay is switched off.
  if (sw_.targetsFree && useRelay_->isChecked()) {
    lists_[2]->setEnabled(lists_[2]->count() > 0);
    lists_[3]->setEnabled(lists_[3]->count() > 0);
  }
  if (lists_[3]->currentIndex() >= 0) t[4] = lists_[3]->currentIndex() + 1;
}

void CMainDlg::onLevel4() {
  if (sw_.targetsFree && useRelay_->isChecked()) lists_[3]->setEnabled(lists_[3]->count() > 0);
  if (lists_[3]->currentIndex() >= 0) settings_.targets[4] = lists_[3]->currentIndex() + 1;
}

// Unticking disables the lists and the relay id whatever the switches say. Ticking frees just what
// the command line left free, and of the lower lists those that have items.
void CMainDlg::onUseRelay() {
  if (useRelay_->isChecked()) {
    if (sw_.targetsFree) {
      lists_[0]->setEnabled(true);
      for (int i = 1; i < 4; ++i) lists_[i]->setEnabled(lists_[i]->count() > 0);
    }
    if (sw_.relayIdFree) relayId_->setEnabled(true);
  } else {
    for (auto* l : lists_) l->setEnabled(false);
    relayId_->setEnabled(false);
  }
}

// Rebuilds the path from what the lists show, so targets left over from earlier choices do not
// reach the run. A list with items but no selection gives -1; an empty list gives no entry.
void CMainDlg::takePathAtStart() {
  auto& t = settings_.targets;
  t.clear();
  for (int l = 0; l < 4; ++l) {
    if (lists_[l]->currentIndex() >= 0)
      t[l + 1] = lists_[l]->currentIndex() + 1;
    else if (lists_[l]->count() > 0)
      t[l + 1] = -1;
  }
  bool ok = false;
  int n = itemNumber(lists_[1]->currentText(), &ok);
  // Numbered items at level 2 stand for keys: with "03  A" and "05  B" and the second chosen, the
  // loop stored 2 and this makes it 5. Blank text gives -1 even if the list is empty.
  if (ok || lists_[1]->currentText().isEmpty()) t[2] = ok ? n : -1;
}

// With more than ten relays loaded, the first entry's relay name narrows level 1 to the matching
// relay and relay 10. Without a match all relays are listed.
void CMainDlg::applyPackageRelayName() {
  if (package_.firmwares.empty() || relays_.size() <= 10) return;
  QString remembered[4];
  // Taken before the lists are cleared. Positions change with the refill, so the choices are found
  // again by their text.
  for (int i = 0; i < 4; ++i) remembered[i] = lists_[i]->currentText();
  const std::string& name = package_.firmwares.begin()->second.m_relayName;
  int k = FindRelayByName(relays_, name);
  {
    QSignalBlocker b(lists_[0]);
    lists_[0]->clear();
    if (k) {
      lists_[0]->addItem(relayItem(k, relays_.at(k).name));
      lists_[0]->addItem(relayItem(10, relayAt(relays_, 10).name));
      relayNameMatched_ = true;
    } else {
      for (auto& [n, r] : relays_) lists_[0]->addItem(relayItem(n, r.name));
    }
  }
  // Selects the first item that begins with the text. Empty text is excluded because every item
  // would match it.
  auto selectStarting = [](QComboBox* c, const QString& text) {
    QSignalBlocker b(c);
    int found = -1;
    for (int i = 0; i < c->count() && !text.isEmpty(); ++i)
      if (c->itemText(i).startsWith(text)) {
        found = i;
        break;
      }
    c->setCurrentIndex(found);
  };
  selectStarting(lists_[0], remembered[0]);
  onLevel1();
  // onLevel1() selected by stored numbers, so the remembered texts are applied once more, now that
  // all four lists have been refilled.
  for (int i = 0; i < 4; ++i) selectStarting(lists_[i], remembered[i]);
}

// Used for opening the package and again in Start(), so the dialog and the run work with the same
// keys.
qfw::QfwOpenOptions CMainDlg::packageOptions() const {
  qfw::QfwOpenOptions o;
  o.keys = qfw::QfwKeys::ForDeployment(CertificatePath(settings_, env_.programFolder));
  return o;
}

// If no package comes back, the previous one stays in place. If one comes back with an error, its
// entries are still listed, but the path line is cleared when showPath is set, the box is shown
// and the result is false.
bool CMainDlg::OpenPackage(const QString& path, bool showPath) {
  OpenedPackage opened;
  std::string why;
  auto result = flashtool::OpenPackage(path.toStdString(), packageOptions(), opened, &why);
  // The box's own text first, then why, so the user knows what to mend.
  const QString invalid =
      QString::fromStdString("This package file is invalid." + (why.empty() ? std::string() : "\n\n" + why));
  if (result != OpenResult::Ok && !opened.package) {
    env_.prompts->Ask(this, "ERROR", invalid, PromptIcon::Error, PromptButtons::Ok, PromptAnswer::Ok);
    return false;
  }
  packagePath_ = path;
  package_ = std::move(opened);
  if (showPath) path_->setText(result == OpenResult::Ok ? path : QString());
  {
    // Clearing and adding would otherwise fire onEntrySelected for half-filled states; it is
    // called once below instead.
    QSignalBlocker b(entries_);
    entries_->clear();
    for (auto& [k, fw] : package_.firmwares) entries_->addItem(QString::fromStdString(fw.m_project));
    entries_->setCurrentIndex(entries_->count() ? 0 : -1);
  }
  if (showPath) onEntrySelected(entries_->currentIndex());
  applyPackageRelayName();
  if (result != OpenResult::Ok) {
    env_.prompts->Ask(this, "ERROR", invalid, PromptIcon::Error, PromptButtons::Ok, PromptAnswer::Ok);
    return false;
  }
  return true;
}

// The list index doubles as the key in firmwares, so the keys must run from 0 in list order. Index
// -1, from an empty list, changes nothing.
void CMainDlg::onEntrySelected(int index) {
  auto it = package_.firmwares.find(index);
  if (index < 0 || it == package_.firmwares.end()) return;
  const CFirmware& f = it->second;
  values_[1]->setText(QString::fromStdString(f.m_fwVendor));
  values_[2]->setText(QString::fromStdString(f.m_fwVersion));
  values_[3]->setText(QString::fromStdString(f.m_packageTime));
  values_[4]->setText(QString::fromStdString(f.m_platform));
  values_[5]->setText(QString::number(f.m_appBaud));
  values_[6]->setText(QString::number(f.m_blBaud));
  values_[7]->setText(QString::number(f.m_mtu));
}

void CMainDlg::onOpen() {
  // Remembers the last chosen path while the program runs, so the next file dialog starts there.
  static QString last;
  QString path = QFileDialog::getOpenFileName(this, QString(), last, "QFW Files (*.QFW *.qfw)");
  if (path.isEmpty()) return;
  last = path;
  OpenPackage(path, true);
}

void CMainDlg::disableControls() {
  // Each id here must have been registered in build(), as control() gives null for any other.
  for (int id : {1001, 1011, 1013, 1014, 1016, 1017, 1019, 1018, 1021, 1041, 1002, 1005}) control(id)->setEnabled(false);
}

void CMainDlg::enableControls() {
  open_->setEnabled(true);
  start_->setEnabled(true);
  com_->setEnabled(sw_.comPortFree);
  useRelay_->setEnabled(sw_.targetsFree && sw_.deviceNumberFree && relayFileLoaded_);
  host_->setEnabled(sw_.hostIdFree);
  unit_->setEnabled(sw_.unitIdFree);
  // The lists and the relay id depend on the tick as well as on the switches, so they are left to
  // this call.
  onUseRelay();
  entries_->setEnabled(true);
}

// Adds no line break of its own, so the text must bring it. Moving the cursor to the end also
// keeps the newest text in view.
void CMainDlg::appendLog(const QString& text) {
  if (!sw_.showDetails) return;
  QTextCursor c = log_->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  log_->setTextCursor(c);
}

// Returns true once the worker is running, not when the upgrade is done; runFinished tells that.
// It refuses while a run is active or when the user does not confirm.
bool CMainDlg::Start() {
  if (running_) return false;
  if (env_.prompts->Ask(this, "PROMPT",
                        "Please backup your data before you upgrade.\r\n\r\nIf you want to exit to backup your data, "
                        "click \"Cancel\".\r\nIf you want to start updating now, click \"OK\".",
                        PromptIcon::Information, PromptButtons::OkCancel, PromptAnswer::Cancel) != PromptAnswer::Ok)
    return false;
  disableControls();
  settings_.useRelay = useRelay_->isChecked();
  settings_.comPort = leadingInt(com_->text(), 4);
  settings_.hostId = static_cast<uint16_t>(leadingInt(host_->text(), 5));
  settings_.unitId = static_cast<uint16_t>(leadingInt(unit_->text(), 5));
  settings_.relayId = static_cast<uint16_t>(leadingInt(relayId_->text(), 5));
  takePathAtStart();
  startTime_ = QDateTime::currentSecsSinceEpoch();
  timer_.start(1000);

  RunOptions o;
  // A port marked invalid on the command line goes in as 0, unless the field is free and the user
  // could correct it.
  o.comPort = sw_.comPortInvalid && !sw_.comPortFree ? 0 : settings_.comPort;
  o.hostId = settings_.hostId;
  o.unitId = settings_.unitId;
  o.relayId = settings_.relayId;
  o.deviceNumber = sw_.deviceNumber;
  o.useRelay = settings_.useRelay;
  o.targets = settings_.targets;
  o.showDetails = sw_.showDetails;
  o.keepInfoAreas = sw_.keepInfoAreas;
  o.relays = relays_;
  o.bootFolder = env_.programFolder / "boot";
  o.packageOptions = packageOptions();
  o.package = package_;
  o.resolver = env_.resolver;
  o.sleeper = env_.sleeper;
  run_ = std::make_unique<UpgradeRun>(std::move(o), *sink_);
  // Without a package the run is not asked at all; its code goes through the same error path as a
  // failed check.
  const int check = packagePath_.isEmpty() ? kResultNoPackage : run_->Check();
  if (check != 0) {
    timer_.stop();
    run_.reset();
    env_.prompts->Ask(this, "ERROR", QString::fromStdString(ResultCodeText(check, package_.firmwares)),
                      PromptIcon::Error, PromptButtons::Ok, PromptAnswer::Ok);
    enableControls();
    return false;
  }
  progress_->setValue(0);
  elapsed_->setText("0 s");
  log_->clear();
  running_ = true;
  // The raw pointer stays valid because run_ is not reset until finishRun(), which is posted after
  // the run's last use.
  UpgradeRun* run = run_.get();
  const bool started = worker_.start([this, run](std::stop_token, const velmora::Worker<int>::ProgressFn&) {
    int code = run->Run();
    run->Finish(code);
    auto entries = run->Firmwares();
    const bool stayed = run->StayedInBootLoader();
    // Results travel as copies into the dialog's thread, where package_ may be changed.
    QMetaObject::invokeMethod(this, [this, code, entries, stayed] { finishRun(code, entries, stayed); },
                              Qt::QueuedConnection);
    return code;
  });
  if (!started) {
    running_ = false;
    timer_.stop();
    env_.prompts->Ask(this, "ERROR", QString::fromStdString(ResultCodeText(kResultThread, package_.firmwares)),
                      PromptIcon::Error, PromptButtons::Ok, PromptAnswer::Ok);
    enableControls();
    return false;
  }
  return true;
}

void CMainDlg::finishRun(int code, const std::map<int, CFirmware>& entries, bool stayed) {
  timer_.stop();
  worker_.get();
  // The run worked on its own options, so only the result code and success flag are copied back
  // into the entries shown here.
  for (auto& [k, e] : entries) {
    auto it = package_.firmwares.find(k);
    if (it == package_.firmwares.end()) continue;
    it->second.m_resultCode = e.m_resultCode;
    it->second.m_succeeded = e.m_succeeded;
  }
  // Must be read before run_ is reset, as the text comes from the run.
  const std::string portProblem = run_ ? run_->PortProblem() : std::string();
  run_.reset();
  running_ = false;
  lastCode_ = code;
  ResultBox box = BuildResultBox(code, package_.firmwares, stayed);
  // A port that did not open: which device, and what the user can do.
  if (code == kResultComPort && !portProblem.empty()) box.text += "\r\n" + portProblem + ".";
  if (box.show)
    env_.prompts->Ask(this, QString::fromStdString(box.caption), QString::fromStdString(box.text),
                      box.error ? PromptIcon::Error : PromptIcon::Information, PromptButtons::Ok, PromptAnswer::Ok);
  enableControls();
  // Comes last, when running_ is false and the controls are free again, so a listener may start
  // the next run.
  emit runFinished(code);
}

// Runs in the dialog's thread while the run waits in RunSink::IspFailed. Stages other than the two
// named get the text about a missing connection.
void CMainDlg::ispFailedBox(IspFailStage stage) {
  QString text;
  PromptIcon icon = PromptIcon::Information;
  switch (stage) {
    case IspFailStage::Erasing:
      icon = PromptIcon::Warning;
      text = "Loading firmware failed.\r\n\r\n======================================================\r\n"
             "Firmware in this instrument is corrupt. \r\nYou MUST load the firmware to the instrument before you can "
             "use with it.\r\n======================================================\r\n\r\n"
             "Please follow bellow steps to load the firmware:\r\n";
      break;
    case IspFailStage::Synchronised:
      text = "Loading firmware failed.\r\n\r\n--------------------------------------------------------\r\n"
             "Firmware in this instrument remains as it was.\r\n"
             "--------------------------------------------------------\r\n\r\n"
             "Please follow bellow steps to upgrade the firmware:\r\n";
      break;
    default:
      text = "Loading firmware failed.\r\nUnable to communicate with the instrument.\r\nThis probably means the "
             "instrument is not connected.\r\nor it is not being reset to start bootloader.\r\n\r\nPlease try again.";
      break;
  }
  env_.prompts->Ask(this, kTitle, text, icon, PromptButtons::Ok, PromptAnswer::Ok);
}

void CMainDlg::onTimer() {
  // Computed from the clock instead of counting ticks, so late timer events do not add up to an
  // error.
  elapsed_->setText(QString("%1 s").arg(QDateTime::currentSecsSinceEpoch() - startTime_));
}

void CMainDlg::WriteSettings() {
  // An empty path means there is no config file, and nothing is written.
  if (!env_.configIni.empty()) WriteConfig(env_.configIni, settings_);
}

void CMainDlg::closeEvent(QCloseEvent* e) {
  // The run uses the port and reports here until it has ended.
  if (running_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// Escape reaches a dialog through reject() and not closeEvent(), so the guard against leaving
// during a run is needed here too.
void CMainDlg::reject() {
  if (running_) return;
  QDialog::reject();
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* about = menu.addAction("&About QEL Flashtool");
  about->setProperty(kControlId, 16);
  // exec gives null when the menu is dismissed, so no box appears then.
  if (menu.exec(e->globalPos()) == about)
    env_.prompts->Ask(this, "About QEL Flashtool", "QEL Flashtool\nVersion 2.1.1", PromptIcon::Information,
                      PromptButtons::Ok, PromptAnswer::Ok);
}

}  // namespace flashtool::ui
