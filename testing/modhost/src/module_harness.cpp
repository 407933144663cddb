/*
 * Surrounds one plug-in with a working host and drives it on the GUI thread. Load builds a record
 * and gives it to a ModuleHost; after that the exports are reached through the first slot that
 * holds a module. What the module sends to its container or the main window ends in OnHostMessage,
 * which logs it and runs a nested event loop for a wait, while an application-wide event filter
 * brings message boxes to OnBox. Both only note trouble in problems_, so a test hears of it when
 * it calls TakeProblems. Answers must be scripted before the action that opens the box.
 */
#include "modhost/module_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "modcontract/module_contract.h"
#include "hostcore/project_file.h"
#include "hostcore/project_save.h"
#include "modkit_ui/host_message.h"
#include "platform/folders.h"
#include "ui_driver/event_settle.h"
#include "velsim/node.h"
#include "velsim/transport.h"

namespace modhost {

namespace fs = std::filesystem;
using modkit_ui::HostMessage;

namespace {

constexpr const char* kControlIdProperty = "velControlId";

// A steady clock, so setting the system time does not stretch or cut a wait. Only differences
// between two readings mean anything.
qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Utf8(const QString& s) { return s.toStdString(); }

// Clears the whole field and copies at most N - 1 characters, so the text is zero-terminated and
// no old bytes stay behind it. A field of 4 given "SIM-1" holds "SIM".
template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// The module's windows are children of the container; this checks a window
// handed over as a number before it is used as one.
bool IsLiveWidget(const void* p) {
  if (!p) return false;
  // Only addresses are compared and p is not followed, so a number that names a deleted window, or
  // no window at all, simply finds no match.
  for (QWidget* w : QApplication::allWidgets())
    if (w == p) return true;
  return false;
}

// What Escape would press: the box's own escape button, else its one
// rejecting button, else its "no" button, else its only button.
QAbstractButton* EscapeAnswer(QMessageBox* box) {
  if (QAbstractButton* b = box->escapeButton()) return b;
  const auto buttons = box->buttons();
  // The roles are the outer loop, so a rejecting button wins over a "no" button even when the "no"
  // button comes first in the list.
  for (QMessageBox::ButtonRole role : {QMessageBox::RejectRole, QMessageBox::NoRole})
    for (QAbstractButton* b : buttons)
      if (box->buttonRole(b) == role) return b;
  // With several buttons and none of these roles there is no answer to choose; OnBox then calls
  // reject() on the box.
  return buttons.size() == 1 ? buttons.first() : nullptr;
}

std::u16string PathText(const fs::path& p) { return QString::fromStdString(p.string()).toStdU16String(); }

}  // namespace

// ---------------------------------------------------------------------------
// The host's main window as modules see it: found as the parent of their
// container, by its object name, or through its print set-up property.
class FakeHostWindow : public QWidget {
public:
  FakeHostWindow(ModuleHarness* harness, const fs::path& printOutput) : harness_(harness) {
    setObjectName("VEL2");
    setWindowTitle("VEL2");
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString(printOutput.string()));
    printer_.setPageSize(QPageSize(QPageSize::Letter));
    // The property carries the bare address of a member, so it is good only as long as this window
    // lives.
    setProperty("velPrintSetup", QVariant::fromValue(static_cast<void*>(&printer_)));
    // Has to exist before the first resize event, because resizeEvent sets its geometry.
    container_ = new Container(this);
    resize(1024, 700);
  }

  QWidget* container() const { return container_; }
  QPrinter* printer() { return &printer_; }

protected:
  bool event(QEvent* e) override {
    if (e->type() == HostMessage::eventType()) {
      auto* m = static_cast<HostMessage*>(e);
      // The answer is 0 for every message and is set before the handling, which for
      // WM_HOST_RUN_WAITING does not return until the wait is over.
      m->setResult(0);
      harness_->OnHostMessage(m->message(), m->wParam(), m->lParam());
      return true;
    }
    return QWidget::event(e);
  }
  void resizeEvent(QResizeEvent*) override {
    // Only the container is resized here. The module window learns the size from WM_SIZE, width in
    // the low 16 bits and height in the next 16; before a module is loaded there is no window to
    // tell.
    container_->setGeometry(rect());
    // The host passes its size on to every module window.
    if (QWidget* w = harness_->moduleWindow())
      modkit_ui::SendHostMessage(w, modcontract::WM_SIZE, modcontract::SIZE_RESTORED,
                              quintptr(width() & 0xFFFF) | (quintptr(height() & 0xFFFF) << 16));
  }

private:
  // The module area: what a module sends its host goes to the main window.
  class Container : public QWidget {
  public:
    explicit Container(FakeHostWindow* main) : QWidget(main), main_(main) { setObjectName("Module_Client"); }

  protected:
    bool event(QEvent* e) override {
      // The same event object is passed on, so the result the main window sets in it is the one
      // the module's send gets back.
      if (e->type() == HostMessage::eventType()) return QCoreApplication::sendEvent(main_, e);
      return QWidget::event(e);
    }

  private:
    FakeHostWindow* main_;
  };

  ModuleHarness* harness_;
  QPrinter printer_{QPrinter::HighResolution};
  // Owned by this window through Qt's parent link, as is the module window that InitModule puts
  // below it.
  QWidget* container_;
};

// The module host's view of the windows: no buttons of its own, the module
// window filling the container.
class HarnessUi : public hostcore::ModuleHostUi {
public:
  HarnessUi(FakeHostWindow* main, QString* caption) : main_(main), caption_(caption) {}
  // The slot number is dropped because the harness loads one module at a time; the text lands in
  // the harness's caption_.
  void SetButtonCaption(int, const std::u16string& caption) override { *caption_ = QString::fromStdU16String(caption); }
  void ShowModuleWindow(QWidget* window, bool show) override {
    if (!window) return;
    if (show) {
      // Sized before it is shown, so the module's first paint already has the container's full
      // area.
      window->setGeometry(main_->container()->rect());
      window->show();
      window->raise();
    } else {
      window->hide();
    }
  }
  // isHidden() tells whether the window itself was hidden, so it still counts as visible here
  // while a parent is not on the screen.
  bool IsModuleWindowVisible(QWidget* window) override { return window && !window->isHidden(); }
  void ModuleShown(int) override { main_->container()->show(); }

private:
  FakeHostWindow* main_;
  QString* caption_;
};

// Sees every message box as it is shown, wherever it comes from.
class BoxWatcher : public QObject {
public:
  explicit BoxWatcher(ModuleHarness* harness) : harness_(harness) {
    // A filter on the application object sees the events of all objects on the GUI thread, so
    // boxes made by the module or by the kit are caught without their help.
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~BoxWatcher() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* box = qobject_cast<QMessageBox*>(o)) harness_->OnBox(box);
    // The event goes on to the box, which shows as usual and is answered later from its own loop.
    return false;
  }

private:
  ModuleHarness* harness_;
};

// ---------------------------------------------------------------------------

ModuleHarness::ModuleHarness() : startMs_(NowMs()) {
  // When no fresh folder can be made, a fixed one under the system's temporary folder is used
  // instead.
  dataFolder_ = velmora::makeTempFolder("modhost").value_or(fs::temp_directory_path() / "modhost");
  if (const char* old = std::getenv("VELMORA_DATA_DIR")) {
    hadDataDir_ = true;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    oldDataDir_ = old;
  }
  setenv("VELMORA_DATA_DIR", dataFolder_.c_str(), 1);

  main_ = std::make_unique<FakeHostWindow>(this, printerOutput());
  ui_ = std::make_unique<HarnessUi>(main_.get(), &caption_);
  boxWatcher_ = std::make_unique<BoxWatcher>(this);
  settle_ = std::make_unique<uidriver::EventSettle>();
  hostLink_ = std::make_unique<CDeviceLink>();
  main_->show();

  recordHost_.hostWindow = main_->container();
  recordHost_.accessMask = 0xFF;
  recordHost_.dumpEnabled = 0;
  recordHost_.hostLink = hostLink_.get();

  // The simulator's own identity, so that a module that checks the serial
  // number or id against a simulated instrument finds them equal.
  hostcore::InstrumentInfoToGet& r = instrument_;
  r.setIdValue(0x05030000);
  r.firmwareNumber = 12301;
  SetText(r.serial, "123-456789");
  SetText(r.productName, "Simulated instrument");
  SetText(r.modelName, "SIM-1");
  const char16_t fw[] = u"V1.23A";
  std::memcpy(r.firmwareText, fw, sizeof fw);
  r.link = corehelp::dxbDefault();
  r.link.version = 21;
  r.link.baudRate = 19200;
  r.link.transport = DXB_TRANSPORT_SERIAL;
  hostcore::InstrumentInfoToWide(r);
}

ModuleHarness::~ModuleHarness() {
  // The module's window is a child of the container: the module goes first.
  modules_.reset();
  hostLink_.reset();
  simPty_.reset();
  settle_.reset();
  boxWatcher_.reset();
  // ui_ still holds this window's address afterwards, but its caller, the ModuleHost, is already
  // gone.
  main_.reset();
  // A variable that was not set before is removed again and not left empty, so the next harness or
  // test finds the environment as it was.
  if (hadDataDir_) setenv("VELMORA_DATA_DIR", oldDataDir_.c_str(), 1);
  else unsetenv("VELMORA_DATA_DIR");
  std::error_code ec;
  // The error_code form is used so that a file that cannot be removed does not throw out of the
  // destructor.
  fs::remove_all(dataFolder_, ec);
}

QWidget* ModuleHarness::mainWindow() const { return main_.get(); }
QWidget* ModuleHarness::container() const { return main_->container(); }
QPrinter* ModuleHarness::printer() const { return main_->printer(); }
qint64 ModuleHarness::Elapsed() const { return NowMs() - startMs_; }

void ModuleHarness::SetSupportedEntry(const InputModuleExtra& entry) {
  entry_ = std::make_unique<InputModuleExtra>(entry);
  // Gives the same entry for whatever id is asked. entry_ is read at the time of the call, so a
  // second SetSupportedEntry needs no new function.
  recordHost_.findInstrument = [this](uint32_t) { return entry_.get(); };
}

bool ModuleHarness::UseSimulator(std::shared_ptr<velsim::Node> node, int comPort) {
  // The old pty goes before the node it serves is replaced.
  simPty_.reset();
  simNode_ = std::move(node);
  simPty_ = std::make_unique<velsim::PtyTransport>(simNode_);
  if (!simPty_->ok()) return false;
  std::ofstream cfg(corehelp::HostSettingsFile(), std::ios::binary | std::ios::trunc);
  cfg << "[serial_ports]\r\nCOM" << comPort << "=" << simPty_->slavePath() << "\r\n";
  // Closing flushes the text, so a write that fails only at that point still shows in the check
  // below.
  cfg.close();
  if (!cfg) return false;
  DxbHeader& h = instrument_.link;
  h.serialPort = comPort;
  h.version = simNode_->version;
  h.address1 = simNode_->address1;
  h.address2 = simNode_->address2;
  h.transport = DXB_TRANSPORT_SERIAL;
  // record_ itself keeps the header it was built with until the next Load; only the running module
  // is told.
  if (moduleWindow()) SetModuleParameter(h);
  return true;
}

void ModuleHarness::RebuildRecord() {
  recordHost_.hostWindow = main_->container();
  // The record is built here, on Load only. Changes made later through instrument() or host() do
  // not reach a module already loaded.
  record_ = hostcore::BuildModuleDataLive(recordHost_, instrument_);
}

bool ModuleHarness::Load(const fs::path& library) {
  Unload();
  // A new loader for each Load, so loadMessages() speaks of this attempt alone. It stays in place
  // when loading fails, and the messages can still be read.
  modules_ = std::make_unique<hostcore::ModuleHost>(library.parent_path(), ui_.get());
  RebuildRecord();
  hostcore::ModuleLookupEntry entry;
  // The loader has the folder and the entry only the file name: "/a/b/libx.so" is split into
  // "/a/b" and "libx.so".
  entry.dllName = library.filename().string();
  return modules_->LoadModules({entry}, record_);
}

void ModuleHarness::Unload() {
  if (modules_) modules_->UnloadAllModules();
  caption_.clear();
}

const std::vector<std::string>& ModuleHarness::loadMessages() const {
  // Static, because the function returns a reference and needs an empty list that outlives the
  // call.
  static const std::vector<std::string> none;
  return modules_ ? modules_->messages() : none;
}

QWidget* ModuleHarness::moduleWindow() const {
  if (!modules_) return nullptr;
  for (const auto& s : modules_->slots())
    if (s.module) return s.moduleWindow;
  return nullptr;
}

bool ModuleHarness::hasProjectData() const {
  if (!modules_) return false;
  for (const auto& s : modules_->slots())
    if (s.module) return s.hasProjectData != 0;
  return false;
}

bool ModuleHarness::Show() {
  if (!modules_) return false;
  for (int i = 0; i < static_cast<int>(hostcore::kMaxModules); ++i)
    if (modules_->slots()[i].module) return modules_->ShowModule(i);
  return false;
}

int ModuleHarness::SaveData() { return SaveData(projectPath()); }
int ModuleHarness::LoadData() { return LoadData(projectPath()); }

int ModuleHarness::SaveData(const fs::path& path) {
  if (!modules_) return -1;
  // The host's own save road into a new file: "GENERAL", then the module's
  // SaveData, the file held in memory until both are done and written once.
  int rc = -1;
  // Tells the two ways of failing apart: still false when SaveProject gave up before it reached
  // the module, true once the module's SaveData was called, whatever it returned.
  bool asked = false;
  auto saveModule = [&](const std::u16string& p) {
    for (const auto& s : modules_->slots())
      if (s.module && s.SaveData) {
        asked = true;
        rc = s.SaveData(p.c_str());
        // False makes the whole save fail. The module's own code is kept in rc, so a 0xFFFD from
        // it comes back to the test as 65533 and is not noted as a problem.
        return rc == 0;
      }
    return false;
  };
  const bool saved =
      hostcore::SaveProject(path, hostcore::ProjectPaths{}, saveModule, instrument_, hostcore::StationTopology{});
  if (!asked) {
    problems_.push_back("the host's storage could not be written to " + path.string());
    return -1;
  }
  // The module succeeded but the final write did not, so rc must not be returned as it is: its 0
  // would read as a saved file.
  if (rc == 0 && !saved) {
    problems_.push_back("the project file could not be written to " + path.string());
    return -1;
  }
  return rc;
}

int ModuleHarness::LoadData(const fs::path& path) {
  if (!modules_) return -1;
  for (const auto& s : modules_->slots())
    if (s.module && s.LoadData) return s.LoadData(PathText(path).c_str());
  return -1;
}

int ModuleHarness::SetModuleParameter(const DxbHeader& header) {
  if (!modules_) return -1;
  for (const auto& s : modules_->slots())
    if (s.module && s.SetModuleParameter) {
      // The module gets the address of a copy that ends with this call, so it has to take over
      // what it wants to keep.
      DxbHeader copy = header;
      return s.SetModuleParameter(&copy);
    }
  return -1;
}

quintptr ModuleHarness::SendToModule(unsigned message, quintptr wParam, quintptr lParam) {
  return modkit_ui::SendHostMessage(moduleWindow(), message, wParam, lParam);
}

QWidget* ModuleHarness::FindControl(int id) const {
  // Looks at the descendants of root, not at root itself, and gives nothing for a window that is
  // not on the screen.
  auto inside = [id](QWidget* root) -> QWidget* {
    if (!root || !root->isVisible()) return nullptr;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      QVariant v = w->property(kControlIdProperty);
      // The isValid() test matters for id 0: a widget without the property would otherwise convert
      // to 0 and match.
      if (v.isValid() && v.toInt() == id && w->isVisible()) return w;
    }
    return nullptr;
  };
  if (QWidget* w = inside(QApplication::activeModalWidget())) return w;
  if (QWidget* w = inside(moduleWindow())) return w;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (QWidget* w = inside(top)) return w;
  return nullptr;
}

bool ModuleHarness::Click(int id) {
  QWidget* w = FindControl(id);
  if (!w || !w->isEnabled()) return false;
  settle_->restart();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // Returns only when the handler has. A handler that opens a message box or starts a wait keeps
    // this call inside its nested loop until that ends.
    b->click();
  } else {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    // The press alone may delete the widget, for instance by closing its dialog; the release is
    // then left out.
    QPointer<QWidget> target(w);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    if (target) {
      QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &release);
    }
  }
  // A click may do its work right away, on this thread, and queue what
  // follows (a message, a box): the quiet spell starts once it returns, or
  // a slow click would pass for settled before its queue was looked at.
  settle_->restart();
  return true;
}

bool ModuleHarness::WaitFor(const std::function<bool()>& done, int limitMs) {
  // Tested once before any loop, so a condition already met returns without letting events run.
  if (done()) return true;
  const qint64 until = NowMs() + limitMs;
  QEventLoop loop;
  QTimer tick;
  bool ok = false;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    // The condition comes before the deadline, so one that turns true by the last tick still
    // counts. A nested loop opened meanwhile holds back the return, even past the limit, until it
    // ends.
    if (done()) {
      ok = true;
      loop.quit();
    } else if (NowMs() > until) {
      loop.quit();
    }
  });
  tick.start(10);
  loop.exec();
  return ok;
}

bool ModuleHarness::WaitIdle(int limitMs) {
  // An open wait is checked as well, since the 500 ms before its message is posted could pass for
  // quiet.
  return WaitFor([this] { return waits_.empty() && settle_->settled(); }, limitMs);
}

size_t ModuleHarness::Count(unsigned message) const {
  size_t n = 0;
  for (const auto& m : messages_) n += m.message == message;
  return n;
}

void ModuleHarness::AnswerBox(QMessageBox::StandardButton button, const QString& textContains) {
  answers_.push_back({button, textContains});
}

std::vector<std::string> ModuleHarness::TakeProblems() {
  // Answers not yet used turn into problems here and are dropped, so calling this halfway through
  // a test also throws away answers meant for later boxes.
  for (const auto& a : answers_)
    problems_.push_back("a scripted message-box answer was never used (button " + std::to_string(int(a.button)) +
                        (a.textContains.isEmpty() ? "" : ", text \"" + Utf8(a.textContains) + "\"") + ")");
  answers_.clear();
  std::vector<std::string> out;
  out.swap(problems_);
  return out;
}

void ModuleHarness::OnHostMessage(unsigned message, quintptr wParam, quintptr lParam) {
  // Logged before it is handled: messages that arrive during a nested wait then stand after the
  // WM_HOST_RUN_WAITING that opened it.
  messages_.push_back({message, wParam, lParam, Elapsed()});
  switch (message) {
    case modcontract::WM_HOST_RUN_WAITING:
      RunWaiting(reinterpret_cast<QObject*>(wParam), static_cast<unsigned>(lParam));
      break;
    case modcontract::WM_HOST_END_WAITING:
      // Ends the innermost wait. With no wait open the message is only logged.
      if (!waits_.empty()) *waits_.back() = true;
      break;
    default: break;
  }
}

// As the host's wait dialog: modal until the work is done, the work started
// by the message posted back after the delay.
void ModuleHarness::RunWaiting(QObject* target, unsigned message) {
  // Must come before the QPointer below, which reads the object it is given.
  if (!IsLiveWidget(target)) {
    problems_.push_back("WM_HOST_RUN_WAITING names no window (wParam " +
                        std::to_string(reinterpret_cast<quintptr>(target)) + ")");
    return;
  }
  // The host keeps one wait at a time: a new one ends the one that is open.
  for (auto& w : waits_) *w = true;
  // Shared between waits_ and this call, so that OnHostMessage or a newer wait can set it from
  // inside the nested loop.
  auto ended = std::make_shared<bool>(false);
  waits_.push_back(ended);
  // The window may be deleted during the delay; the pointer then turns null and nothing is posted
  // to it.
  QPointer<QObject> to(target);
  const qint64 until = NowMs() + kWaitLimitMs;
  QEventLoop loop;
  QTimer post, tick;
  post.setSingleShot(true);
  post.setTimerType(Qt::PreciseTimer);
  QObject::connect(&post, &QTimer::timeout, &loop, [&] {
    if (to) modkit_ui::PostHostMessage(to, message, 0, 0);
    else problems_.push_back("the window waited for went away before message " + std::to_string(message));
  });
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    // The flag is looked at every 10 ms, so a wait ends up to a tick after WM_HOST_END_WAITING.
    // The 30000 ms limit includes the 500 ms delay.
    if (*ended || NowMs() > until) loop.quit();
  });
  post.start(kRunWaitingDelayMs);
  tick.start(10);
  loop.exec();
  if (!*ended) problems_.push_back("the wait for message " + std::to_string(message) + " was never ended");
  // A wait opened inside this one returns first and takes its own entry along, so the last entry
  // here is this wait's.
  waits_.pop_back();
}

void ModuleHarness::OnBox(QMessageBox* box) {
  // A box hidden and shown again is answered once. The pointers turn null when a box dies, so a
  // new box at the same address is not mistaken for it.
  for (const auto& seen : handledBoxes_)
    if (seen == box) return;
  handledBoxes_.push_back(box);
  SeenBox seen{box->windowTitle(), box->text(), box->icon()};
  QAbstractButton* answer = nullptr;
  // Only the front answer is considered. If its text does not fit, it stays for a later box: an
  // answer waiting for "clear" is still there after a box that says "Save?".
  if (!answers_.empty() && (answers_.front().textContains.isEmpty() || box->text().contains(answers_.front().textContains))) {
    answer = box->button(answers_.front().button);
    // The answer is used up even so, and the box is then closed the Escape way with expected left
    // false.
    if (!answer)
      problems_.push_back("the message box \"" + Utf8(box->text()) + "\" has no button " +
                          std::to_string(int(answers_.front().button)));
    answers_.pop_front();
    seen.expected = answer != nullptr;
  } else {
    problems_.push_back("unexpected message box: \"" + Utf8(box->text()) + "\"");
  }
  boxes_.push_back(seen);
  // An index and not a reference, because boxes_ may grow and move its elements before the queued
  // call runs.
  const size_t index = boxes_.size() - 1;
  QPointer<QAbstractButton> scripted(answer);
  QPointer<QMessageBox> target(box);
  // Once the box's own loop runs, when it also knows its escape button. An
  // unexpected box is closed the way Escape would close it, so the test goes
  // on to its end and reports it instead of hanging on it.
  QMetaObject::invokeMethod(
      box,
      [this, index, scripted, target] {
        if (!target) return;
        QAbstractButton* press = scripted;
        // Reached for unexpected boxes, for a scripted button the box lacks, and for one that was
        // deleted in the meantime.
        if (!press) press = EscapeAnswer(target);
        if (index < boxes_.size())
          boxes_[index].answer = press ? target->standardButton(press) : QMessageBox::NoButton;
        // The answer is recorded above, before the click, as the click closes the box and may run
        // the module's handlers at once.
        if (press) press->click();
        else target->reject();
      },
      Qt::QueuedConnection);
}

}  // namespace modhost
