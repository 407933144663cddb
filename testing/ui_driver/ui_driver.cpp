// Drives VEL2's window the way a user would, from inside the real program:
// the first login, Auto Detect, the simulator's row, Select, the modules'
// buttons, a screenshot, and closing the window (answering "No" to saving).
// It knows the program only through Qt: the integer id properties the host
// puts on its controls and actions, and the window's object name.
//
// Every stage has a time-out. The report is a file of key=value lines,
// written whole (through a temporary file) when the run ends either way.
// On a failure the process ends at once with exit code 3, so a stuck
// program never outlives the report that says where it stuck.
//
// Settings (the environment of VEL2):
//   VELMORA_UI_DRIVER_REPORT      report path; a path written behind the
//                                 key, "velmora_ui_driver:<path>", wins
//   VELMORA_UI_DRIVER_SCREENSHOT  PNG of the main window with the modules
//                                 (default: the report path + ".png")
//   VELMORA_UI_DRIVER_CONNECTION  the detection row to pick, by the start of
//                                 its connection column (default "COM7")
//   VELMORA_UI_DRIVER_TIMEOUT_MS  time-out of each stage (default 60000)
//   VELMORA_UI_DRIVER_STEPS       steps to take once the modules' buttons are
//                                 there, before closing, separated by ';':
//                                   module:<caption>  press that module's button
//                                   click:<id>        click the control whose
//                                                     velControlId is <id> (in
//                                                     the open dialog, else a
//                                                     module's window first)
//                                   row:<id>:<n>      make row n (from 0) of the
//                                                     list or table <id> the
//                                                     current, selected one
//                                   idle              wait until no dialog is
//                                                     open and nothing moves
//                                   shot:<name>       keep <name>.png of the open
//                                                     menu or dialog, else the
//                                                     main window
//                                   login:<user>      only as the first step: the
//                                                     first login as "basic",
//                                                     "manager" or "administrator"
//                                                     (default: the Basic User),
//                                                     with the password in
//                                                     VELMORA_UI_DRIVER_PASSWORD
//                                   page:<text>       make the page whose tree
//                                                     text is <text> the current
//                                                     one in a module's page tree
//                                                     (<text> ending in '*': the
//                                                     first that starts so)
//                                   answer:<button>   wait for a message box and
//                                                     press its button <button>
//                                                     (the text without its '&';
//                                                     "Yes", "No", "OK" and
//                                                     "Cancel" also name those
//                                                     standard buttons in any
//                                                     language)
//                                   text:<id>:<text>  type <text> into the control
//                                                     whose velControlId is <id>
//                                                     (an edit's text replaced, a
//                                                     combo's entry or a tab of
//                                                     that caption chosen), as
//                                                     a user's edit (a date
//                                                     as the control shows it
//                                                     or in ISO 8601)
//                                   save:<name>       File, Save As, to <name>.vel
//                                                     in the artifacts folder
//                                   read:<id>         report what the control
//                                                     whose velControlId is <id>
//                                                     shows as read_<id> (a
//                                                     list's or table's cells
//                                                     joined by '|', its rows by
//                                                     " / "; a tree's items
//                                                     depth first, as rows; a
//                                                     status bar's parts joined
//                                                     by '|'),
//                                                     once no dialog is open
//                                   peek:<id>         the same at once, in the
//                                                     open dialog
//                                   cell:<id>:<row>:<col>:<text>
//                                                     edit that cell of the grid
//                                                     whose velControlId is <id>
//                                                     as a user does: a double
//                                                     click opens its editor,
//                                                     <text> is typed (a drop-
//                                                     down's entry chosen) and
//                                                     Enter ends the edit; a
//                                                     check cell is clicked and
//                                                     set "on" or "off" with the
//                                                     space key; a drop-down's
//                                                     entries and the one it
//                                                     showed on opening are
//                                                     reported as
//                                                     cell_<id>_<row>_<col>_entries
//                                                     ('|' between them) and
//                                                     cell_<id>_<row>_<col>_shown
//                                   move:<id>:<row>:<up|down>
//                                                     in the ordered list whose
//                                                     velControlId is <id>: click
//                                                     row <row>, then its "up"
//                                                     or "down" button
//                                   tick:<id>:<entry> tick or untick the entry
//                                                     <entry> of the check combo
//                                                     whose velControlId is <id>:
//                                                     its list opened, the entry
//                                                     clicked, the list closed
//                                   open:<name>       only as the first step (after
//                                                     a login): File, Open of
//                                                     <name>.vel in the artifacts
//                                                     folder; the modules come
//                                                     from the project, no Auto
//                                                     Detect runs, and the steps
//                                                     begin once the modules'
//                                                     buttons are there (while
//                                                     the program asks where the
//                                                     instrument is: click:1054
//                                                     applies the location found)
//                                   file:<text>       answer the file dialog that is
//                                                     open or opens (one a command
//                                                     opened by itself): <text>
//                                                     typed as it stands, in the
//                                                     artifacts folder (no
//                                                     extension added, nothing
//                                                     removed first)
//                                   cut:<name>:<n>    cut <name>.vel in the artifacts
//                                                     folder to its first <n>
//                                                     bytes at once, as a file
//                                                     changed under the program
//                                                     (a dropped drive, another
//                                                     program) is left
//                                   print:<name>      answer the print dialog that
//                                                     is open or opens: print to
//                                                     a PDF file, <name>.pdf in
//                                                     the artifacts folder
//                                                     (reported as printed_<name>)
//                                   menu:<id>         trigger the main window's
//                                                     action whose command id is
//                                                     <id> (32793 the fleet
//                                                     service dialog), once no
//                                                     dialog is open and the
//                                                     action is enabled; fill
//                                                     what it opens with text:
//                                                     and click: steps
//                                   fit:<name>[:<id>] in the open dialog (with :<id>
//                                                     the dialog holding control
//                                                     <id>, once it is open), else
//                                                     the main window: every visible
//                                                     label, push or tool button,
//                                                     check box, radio button,
//                                                     group title,
//                                                     tab, column heading (and
//                                                     a caption a header draws
//                                                     over several columns),
//                                                     list or tree cell, item
//                                                     of a module's page tree
//                                                     (a configuration page's
//                                                     button over a table
//                                                     counts as cut)
//                                                     measured with its font
//                                                     against its widget; reports
//                                                     fit_<name> (how many),
//                                                     cut_<name> (those whose
//                                                     text does not fit, " / "
//                                                     between them) and
//                                                     texts_<name> (every text
//                                                     seen, with the window's
//                                                     title and menus, " | "
//                                                     between them)
//                                   pages:<name>      every page of the module's page
//                                                     tree in turn, as a user clicks
//                                                     through them (parents
//                                                     expanded), each measured as
//                                                     a fit: step measures the
//                                                     main window once the page is
//                                                     current; reports fit_<name>
//                                                     (how many texts in all),
//                                                     pages_<name> (how many
//                                                     pages) and cut_<name> (the
//                                                     cut texts, each after its
//                                                     page's tree text and ": ",
//                                                     " / " between them); a tree
//                                                     item is measured as its
//                                                     icon and text against its
//                                                     room in the tree
//                                   context:<id>      open the context menu of the
//                                                     control whose velControlId is
//                                                     <id>, as a right click in its
//                                                     middle does, and wait for it
//                                   choose:<id>       in the open context menu,
//                                                     click the item whose command
//                                                     (or control) id is <id> as
//                                                     a user does
//                                                     (what it opens is then the
//                                                     open dialog); a fit: step
//                                                     while the menu is open reads
//                                                     its items (submenus too) and
//                                                     counts each as measured
//                                   watch:<name>:<id> from now on, the first dialog
//                                                     holding control <id> that is
//                                                     shown is measured as a fit:
//                                                     step does and kept as
//                                                     <name>.png, as soon as its
//                                                     own loop runs: for a dialog
//                                                     that may close before the
//                                                     next step (a short
//                                                     download's progress)
//                                   await:<path>      wait until the file <path>
//                                                     is there: the report of a
//                                                     program a step started (the
//                                                     firmware programmer), which
//                                                     a user waits for before
//                                                     closing
//                                   detect            where Auto Detect runs: the
//                                                     steps before it are taken
//                                                     after the login, before any
//                                                     instrument is chosen (the
//                                                     modules read the fleet
//                                                     service's address when
//                                                     they load); without it,
//                                                     every step comes after
//                                 Any other message box fails the run; each
//                                 answered one is reported as message_<n>,
//                                 its buttons' texts as message_<n>_buttons.
//   VELMORA_UI_DRIVER_PASSWORD    the password of the login step; never written
//                                 to the report
//   VELMORA_UI_DRIVER_ARTIFACTS   folder of the steps' screenshots (default:
//                                 the report's folder)
//   VELMORA_UI_DRIVER_DIALOG_SHOTS  <prefix>: keep <prefix>_login.png and
//                                 <prefix>_detect.png of the login and the
//                                 detection dialog in the artifacts folder.
//                                 Either way both dialogs are measured as a
//                                 fit: step does (fit_login, fit_detect...)
//   VELMORA_UI_DRIVER_PROGRAM     the file name of the program to drive: a
//                                 program VEL2 starts (the firmware
//                                 programmer) inherits the environment and
//                                 loads this plug-in too, and is left alone
//                                 (default: whichever program loads it)
//   VELMORA_UI_DRIVER_FLEET_OFF   when "1", after the modules the fleet
//                                 service dialog is opened and saving to
//                                 the database switched off with OK, so the
//                                 run writes the fleet's shared settings
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QFile>
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QGenericPlugin>
#include <QKeyEvent>
#include <QLabel>
#include <QTextEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <QTabWidget>
#include <QIcon>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "modkit_ui/lang_translate.h"
#include "ui_driver/event_settle.h"

namespace {

// The host's id properties and the ids the driver looks for.
constexpr const char* kControlId = modkit_ui::kControlIdProperty;
constexpr const char* kCommandId = modkit_ui::kCommandIdProperty;
constexpr int kAutoDetectCommand = 32775;
constexpr int kFleetServiceCommand = 32793;
constexpr int kOpenCommand = 32771;
constexpr int kSaveAsCommand = 32773;
constexpr int kFleetSaveToDatabase = 1070;
constexpr int kLoginBasicUser = 1031;  // then 1032 Data Manager, 1033 Administrator
constexpr int kLoginPassword = 1010;
constexpr int kDialogOk = 1;
constexpr int kDetectSelect = 1000;
constexpr int kDetectList = 1001;
constexpr int kModuleButtonFirst = 14000;
constexpr int kModuleButtonLast = 14009;
constexpr int kConnectionColumn = 3;

int64_t clockNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Boot-time nanoseconds at which this process started. The kernel keeps a
// process's start in clock ticks since boot (/proc/self/stat, field 22),
// counted on the boot-time clock, so CLOCK_BOOTTIME minus it is the age of
// the process - to a tick (10 ms); a launcher wanting more reads the
// monotonic stamps, which it can set against its own spawn time.
int64_t processStartBootNs() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // Field 3 (state) is the first after the name; starttime is field 22.
  for (int i = 3; i < 22 && rest >> field;) ++i;
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return 0;
  long hz = sysconf(_SC_CLK_TCK);
  return hz > 0 ? int64_t(ticks) * (1000000000 / hz) : 0;
}

int idOf(const QObject* o, const char* property) {
  QVariant v = o->property(property);
  return v.isValid() ? v.toInt() : -1;
}

template <typename T>
T* findById(const QWidget* root, int id) {
  for (T* w : root->findChildren<T*>())
    if (idOf(w, kControlId) == id) return w;
  return nullptr;
}

// Clicks once the current event handler has returned: a click may open a
// modal loop, and this driver's own timer is not run again from inside it.
void clickLater(QAbstractButton* b) { QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection); }

// Clicks a control once the current event handler has returned: a button
// as such, anything else with a left press and release in its middle.
void clickControlLater(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return clickLater(b);
  QPointer<QWidget> target(w);
  QMetaObject::invokeMethod(
      w,
      [target] {
        if (!target) return;
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        const QPointF global = target->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        if (!target) return;
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
      },
      Qt::QueuedConnection);
}

// Names files by their kind alone. The file dialog's own provider sniffs
// each listed file's contents for its type, and a read of some special
// files (/proc/kmsg, a FIFO) never returns: the dialog would hang the
// program inside its modal loop, out of reach of every time-out.
class PlainIconProvider : public QAbstractFileIconProvider {
public:
  QIcon icon(IconType) const override { return {}; }
  QIcon icon(const QFileInfo&) const override { return {}; }
  QString type(const QFileInfo& info) const override {
    return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
  }
};

// Calls back for every dialog as it is shown.
class ShowWatch : public QObject {
public:
  explicit ShowWatch(std::function<void(QDialog*)> shown) : shown_(std::move(shown)) {
    QCoreApplication::instance()->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* d = qobject_cast<QDialog*>(watched)) shown_(d);
    return false;
  }

private:
  std::function<void(QDialog*)> shown_;
};

// Gives every file dialog the plain provider as it is shown, before its
// event loop handles what the folder reader found.
class FileDialogGuard : public QObject {
public:
  FileDialogGuard() { QCoreApplication::instance()->installEventFilter(this); }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Show)
      if (auto* d = qobject_cast<QFileDialog*>(watched); d && d->iconProvider() != &provider_)
        d->setIconProvider(&provider_);
    return false;
  }

private:
  PlainIconProvider provider_;
};

struct Step {
  enum class Kind {
    Module, Click, Row, Idle, Shot, Login, Page, Answer, Text, Save, Read, Peek, Menu, Detect, Cell, Move, Tick, Open,
    Print, File, Fit, Context, Choose, Watch, Cut, Pages, Await
  } kind;
  QString argument;
  int id = 0;
  int row = 0;
  QString text;  // as written, for the report
  int column = 0;  // cell: the column; move: -1 up, 1 down
};

// The login dialog's user types: 1 Basic User, 2 Data Manager, 3
// Administrator; 0 for a name it does not know.
int loginUserType(const QString& name) {
  const QString n = name.toLower();
  if (n == QLatin1String("basic")) return 1;
  if (n == QLatin1String("manager")) return 2;
  if (n == QLatin1String("administrator") || n == QLatin1String("admin")) return 3;
  return 0;
}

// A button's text as the user reads it: without the mnemonic's '&'.
QString plainButtonText(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// Parses the step list; on a bad step, `error` says which and the list is
// empty.
std::vector<Step> parseSteps(const QString& list, std::string& error) {
  std::vector<Step> steps;
  static const QRegularExpression shotName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,99}$"));
  // "<name>:<number>": a plain file name and an integer.
  auto nameAndNumber = [](const QString& arg, Step& s) {
    const qsizetype second = arg.indexOf(QLatin1Char(':'));
    bool ok = second > 0;
    if (ok) s.argument = arg.left(second);
    if (ok) s.id = arg.mid(second + 1).toInt(&ok);
    return ok && shotName.match(s.argument).hasMatch();
  };
  for (const QString& raw : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) continue;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString kind = (colon < 0 ? text : text.left(colon)).trimmed();
    const QString arg = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
    Step s{Step::Kind::Idle, arg, 0, 0, text};
    bool ok = true;
    if (kind == QLatin1String("module") && !arg.isEmpty()) {
      s.kind = Step::Kind::Module;
    } else if (kind == QLatin1String("click")) {
      s.kind = Step::Kind::Click;
      s.id = arg.toInt(&ok);
    } else if (kind == QLatin1String("row")) {
      s.kind = Step::Kind::Row;
      const QStringList parts = arg.split(QLatin1Char(':'));
      bool okRow = false;
      ok = parts.size() == 2;
      if (ok) s.id = parts[0].toInt(&ok);
      if (ok) s.row = parts[1].toInt(&okRow);
      ok = ok && okRow && s.row >= 0;
    } else if (kind == QLatin1String("idle") && colon < 0) {
      s.kind = Step::Kind::Idle;
    } else if (kind == QLatin1String("shot") && shotName.match(arg).hasMatch()) {
      // The name becomes a file name: one plain component, nothing more.
      s.kind = Step::Kind::Shot;
    } else if (kind == QLatin1String("login")) {
      // The program asks who logs in once, at its start.
      s.kind = Step::Kind::Login;
      s.id = loginUserType(arg);
      ok = s.id != 0 && steps.empty();
    } else if (kind == QLatin1String("save") && shotName.match(arg).hasMatch()) {
      s.kind = Step::Kind::Save;
    } else if (kind == QLatin1String("detect") && colon < 0) {
      s.kind = Step::Kind::Detect;
      for (const Step& before : steps) ok = ok && before.kind != Step::Kind::Detect;
    } else if (kind == QLatin1String("cell")) {
      // The text is taken as it stands after the column's colon.
      s.kind = Step::Kind::Cell;
      const QStringList parts = text.mid(colon + 1).split(QLatin1Char(':'));
      bool okRow = false, okCol = false;
      ok = parts.size() >= 4;
      if (ok) s.id = parts[0].trimmed().toInt(&ok);
      if (ok) s.row = parts[1].trimmed().toInt(&okRow);
      if (ok) s.column = parts[2].trimmed().toInt(&okCol);
      ok = ok && okRow && okCol && s.row >= 0 && s.column >= 0;
      if (ok) s.argument = parts.mid(3).join(QLatin1Char(':'));
    } else if (kind == QLatin1String("move")) {
      s.kind = Step::Kind::Move;
      const QStringList parts = arg.split(QLatin1Char(':'));
      bool okRow = false;
      ok = parts.size() == 3;
      if (ok) s.id = parts[0].trimmed().toInt(&ok);
      if (ok) s.row = parts[1].trimmed().toInt(&okRow);
      const QString way = ok ? parts[2].trimmed() : QString();
      s.column = way == QLatin1String("up") ? -1 : way == QLatin1String("down") ? 1 : 0;
      ok = ok && okRow && s.row >= 0 && s.column != 0;
    } else if (kind == QLatin1String("tick")) {
      s.kind = Step::Kind::Tick;
      const qsizetype second = arg.indexOf(QLatin1Char(':'));
      ok = second > 0;
      if (ok) s.id = arg.left(second).trimmed().toInt(&ok);
      if (ok) s.argument = arg.mid(second + 1).trimmed();
      ok = ok && !s.argument.isEmpty();
    } else if (kind == QLatin1String("open") && shotName.match(arg).hasMatch()) {
      // A project is opened instead of an instrument detected: only first.
      s.kind = Step::Kind::Open;
      ok = steps.empty() || (steps.size() == 1 && steps.front().kind == Step::Kind::Login);
    } else if (kind == QLatin1String("file") && shotName.match(arg).hasMatch()) {
      s.kind = Step::Kind::File;
    } else if (kind == QLatin1String("cut")) {
      s.kind = Step::Kind::Cut;
      ok = nameAndNumber(arg, s) && s.id >= 0;
    } else if (kind == QLatin1String("print") && shotName.match(arg).hasMatch()) {
      s.kind = Step::Kind::Print;
    } else if (kind == QLatin1String("watch")) {
      s.kind = Step::Kind::Watch;
      ok = nameAndNumber(arg, s);
    } else if (kind == QLatin1String("context") || kind == QLatin1String("choose")) {
      s.kind = kind == QLatin1String("context") ? Step::Kind::Context : Step::Kind::Choose;
      s.id = arg.toInt(&ok);
    } else if (kind == QLatin1String("fit")) {
      // fit:<name>, or fit:<name>:<id> for the dialog that holds control <id>.
      s.kind = Step::Kind::Fit;
      const qsizetype second = arg.indexOf(QLatin1Char(':'));
      s.argument = second < 0 ? arg : arg.left(second);
      if (second >= 0) s.id = arg.mid(second + 1).toInt(&ok);
      ok = ok && shotName.match(s.argument).hasMatch();
    } else if (kind == QLatin1String("pages")) {
      s.kind = Step::Kind::Pages;
      s.argument = arg;
      ok = shotName.match(s.argument).hasMatch();
    } else if (kind == QLatin1String("read") || kind == QLatin1String("peek")) {
      s.kind = kind == QLatin1String("read") ? Step::Kind::Read : Step::Kind::Peek;
      s.id = arg.toInt(&ok);
    } else if (kind == QLatin1String("menu")) {
      s.kind = Step::Kind::Menu;
      s.id = arg.toInt(&ok);
      ok = ok && s.id > 0;
    } else if (kind == QLatin1String("await") && QFileInfo(arg).isAbsolute()) {
      s.kind = Step::Kind::Await;
    } else if (kind == QLatin1String("page") && !arg.isEmpty()) {
      s.kind = Step::Kind::Page;
    } else if (kind == QLatin1String("answer") && !arg.isEmpty()) {
      s.kind = Step::Kind::Answer;
    } else if (kind == QLatin1String("text")) {
      // The text is typed as it stands after the id's colon (the step as a
      // whole has lost its outer blanks).
      s.kind = Step::Kind::Text;
      const QString rest = text.mid(colon + 1);
      const qsizetype second = rest.indexOf(QLatin1Char(':'));
      ok = second > 0;
      if (ok) s.id = rest.left(second).trimmed().toInt(&ok);
      if (ok) s.argument = rest.mid(second + 1);
    } else {
      ok = false;
    }
    if (!ok) {
      error = "bad step: " + text.toStdString();
      return {};
    }
    steps.push_back(s);
  }
  return steps;
}

class UiDriver : public QObject {
public:
  UiDriver(QString report, QString screenshot, QString connection, int stageTimeoutMs, QString steps,
           QString artifacts, bool fleetOff, QString password, QString dialogShots)
      : report_(std::move(report)), screenshot_(std::move(screenshot)), connection_(std::move(connection)),
        artifacts_(std::move(artifacts)), password_(std::move(password)), dialogShots_(std::move(dialogShots)),
        timeoutMs_(stageTimeoutMs),
        fleetOff_(fleetOff), startBootNs_(processStartBootNs()) {
    stamp("driver_created");
    fileDialogs_ = std::make_unique<FileDialogGuard>();
    steps_ = parseSteps(steps, stepsError_);
    // A login step is taken by the first login, before the modules are there.
    if (!steps_.empty() && steps_.front().kind == Step::Kind::Login) {
      loginUserType_ = steps_.front().id;
      values_["login_step"] = steps_.front().text.toStdString();
      steps_.erase(steps_.begin());
    }
    for (size_t i = 0; i < steps_.size(); ++i)
      if (steps_[i].kind == Step::Kind::Detect) detectAt_ = i;
    // An opened project brings the modules: the open step is the one early
    // step, and no instrument is detected.
    if (!steps_.empty() && steps_.front().kind == Step::Kind::Open) {
      if (detectAt_ != kNoDetectStep && stepsError_.empty()) stepsError_ = "open: and detect: exclude each other";
      detectAt_ = 1;
      fromProject_ = true;
    }
    QCoreApplication::instance()->installEventFilter(this);
    // Runs once the program's event loop does.
    QMetaObject::invokeMethod(this, [this] { begin(); }, Qt::QueuedConnection);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Hide && detectDialog_ && watched == detectDialog_.data() &&
        !values_.count("detect_dialog_hidden_mono_ns"))
      stamp("detect_dialog_hidden");
    if (e->type() == QEvent::Paint && !shown_) {
      auto* w = qobject_cast<QWidget*>(watched);
      if (w && mainWindow() && w->window() == mainWindow()) {
        shown_ = true;
        stamp("window_shown");
        QCoreApplication::instance()->removeEventFilter(this);
      }
    }
    return false;
  }

private:
  enum class Stage { Login, Detect, Row, Select, Modules, Steps, Fleet, Closing, Done };

  // Steps still to take before Auto Detect.
  bool earlySteps() const { return detectAt_ != kNoDetectStep && next_ < detectAt_; }
  bool takingSteps() const { return stage_ == Stage::Steps || (stage_ == Stage::Detect && earlySteps()); }

  void begin() {
    stamp("event_loop");
    if (!stepsError_.empty()) fail(stepsError_);
    enter(Stage::Login);
    connect(&tick_, &QTimer::timeout, this, [this] { step(); });
    tick_.start(20);
  }

  QWidget* mainWindow() {
    if (main_) return main_;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("VEL2")) return main_ = w;
    return nullptr;
  }

  // The visible modal dialog that holds a control with this id.
  template <typename T>
  T* dialogControl(int id, QDialog** dialog = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || !d->isVisible() || qobject_cast<QMessageBox*>(d)) continue;
      if (T* c = findById<T>(d, id)) {
        // A dialog owned by another is found among its owner's children:
        // the control's own window is the dialog that holds it.
        auto* own = qobject_cast<QDialog*>(c->window());
        if (dialog) *dialog = own ? own : d;
        return c;
      }
    }
    return nullptr;
  }

  QMessageBox* messageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) return m;
    return nullptr;
  }

  void enter(Stage s) {
    stage_ = s;
    stageTimer_.start();
  }

  void stamp(const char* key) {
    const int64_t mono = clockNs(CLOCK_MONOTONIC);
    values_[std::string(key) + "_mono_ns"] = std::to_string(mono);
    if (startBootNs_ > 0)
      values_[std::string(key) + "_ms"] = std::to_string((clockNs(CLOCK_BOOTTIME) - startBootNs_) / 1000000);
  }

  void step() {
    if (stage_ == Stage::Done) return;
    if (stageTimer_.elapsed() > timeoutMs_) {
      std::string where = std::string("timed out in stage ") + stageName();
      if (takingSteps() && next_ < steps_.size()) where += " at \"" + steps_[next_].text.toStdString() + "\"";
      return fail(where);
    }
    if (QMessageBox* box = messageBox()) {
      if (box == answered_) return;  // the answer is on its way
      if (takingSteps() && next_ < steps_.size() && steps_[next_].kind == Step::Kind::Answer)
        return answer(box, steps_[next_].argument);
      seenBox(box);
      if (stage_ != Stage::Closing) return fail("unexpected message: " + box->text().toStdString());
      // Closing with a project that was never saved: leave it unsaved.
      QAbstractButton* no = box->button(QMessageBox::No);
      QAbstractButton* answer = no;
      if (!answer) answer = box->escapeButton();
      if (!answer) answer = box->defaultButton();
      if (!answer) return fail("a message with no answer to give: " + box->text().toStdString());
      answered_ = box;
      clickLater(answer);
      // The report already says "ok"; it gains the question that was answered.
      writeReport();
      return;
    }
    switch (stage_) {
      case Stage::Login: return login();
      case Stage::Detect: return detect();
      case Stage::Row: return row();
      case Stage::Select: return select();
      case Stage::Modules: return modules();
      case Stage::Steps: return steps();
      case Stage::Fleet: return fleet();
      case Stage::Closing:
      case Stage::Done: return;
    }
  }

  // The Basic User needs no password; the other users type the one the
  // run was given. A wrong one brings a message box, which fails the run.
  void login() {
    QDialog* dialog = nullptr;
    auto* basic = dialogControl<QRadioButton>(kLoginBasicUser, &dialog);
    if (!basic) return;
    auto* ok = findById<QAbstractButton>(dialog, kDialogOk);
    if (!ok) return fail("the login dialog has no OK button");
    if (loginUserType_ <= 1) {
      basic->setChecked(true);
    } else {
      auto* user = findById<QRadioButton>(dialog, kLoginBasicUser + loginUserType_ - 1);
      auto* password = findById<QLineEdit>(dialog, kLoginPassword);
      if (!user || !password) return fail("the login dialog has no such user or no password field");
      // Clicked, so the dialog places its password field as for a user.
      user->click();
      password->setText(password_);
    }
    values_["login_user_type"] = std::to_string(loginUserType_ <= 1 ? 1 : loginUserType_);
    if (!seeDialog(dialog, "login")) return;
    clickLater(ok);
    loginDialog_ = dialog;
    enter(Stage::Detect);
  }

  void detect() {
    if (loginDialog_ && loginDialog_->isVisible()) return;
    QWidget* main = mainWindow();
    if (!main) return;
    if (!loggedIn_) {
      // Once the login has let go of the program.
      if (QApplication::activeModalWidget()) return;
      loggedIn_ = true;
      stamp("login_accepted");
    }
    if (earlySteps()) {
      if (!settle_) settle_ = std::make_unique<uidriver::EventSettle>();
      return steps();
    }
    // An opened project asks where its instrument is (a modal dialog) as
    // soon as its modules are there, which may be before this tick: the
    // modules stage waits for them whatever dialog is open.
    if (fromProject_) {
      stamp("project_opened");
      enter(Stage::Modules);
      return;
    }
    if (QApplication::activeModalWidget()) return;
    if (detectAt_ != kNoDetectStep && next_ == detectAt_) {
      values_["step_" + std::to_string(next_)] = steps_[next_].text.toStdString();
      ++next_;
    }
    for (QAction* a : main->findChildren<QAction*>()) {
      if (idOf(a, kCommandId) != kAutoDetectCommand) continue;
      if (!a->isEnabled()) return;
      QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
      stamp("detect_started");
      enter(Stage::Row);
      return;
    }
    fail("no Auto Detect action");
  }

  void row() {
    QDialog* dialog = nullptr;
    auto* list = dialogControl<QTreeWidget>(kDetectList, &dialog);
    if (!list) return;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      if (!item->text(kConnectionColumn).startsWith(connection_)) continue;
      stamp("row_seen");
      values_["row_instrument"] = item->text(0).toStdString();
      values_["row_connection"] = item->text(kConnectionColumn).toStdString();
      list->clearSelection();
      item->setSelected(true);
      if (!seeDialog(dialog, "detect")) return;
      detectDialog_ = dialog;
      enter(Stage::Select);
      return;
    }
  }

  void select() {
    if (!detectDialog_) return fail("the detection dialog went away before Select");
    auto* button = findById<QAbstractButton>(detectDialog_, kDetectSelect);
    if (!button) return fail("the detection dialog has no Select button");
    if (!button->isEnabled()) return;
    stamp("select_clicked");
    // Hidden when it accepts; gone once its detection pass has stopped.
    detectDialog_->installEventFilter(this);
    connect(detectDialog_, &QObject::destroyed, this, [this] { stamp("detect_dialog_closed"); });
    clickLater(button);
    enter(Stage::Modules);
  }

  void modules() {
    QWidget* main = mainWindow();
    // An opened project asks where its instrument is once its modules are
    // there: the steps answer that dialog.
    if (!main || (QApplication::activeModalWidget() && !fromProject_)) return;
    std::map<int, QAbstractButton*> buttons;
    for (QAbstractButton* b : main->findChildren<QAbstractButton*>()) {
      int id = idOf(b, kControlId);
      if (id >= kModuleButtonFirst && id <= kModuleButtonLast && b->isVisible()) buttons[id] = b;
    }
    if (buttons.empty()) return;
    stamp("modules_loaded");
    std::string captions;
    for (auto& [id, b] : buttons) {
      values_["module_" + std::to_string(id)] = b->text().toStdString();
      values_["module_image_" + std::to_string(id)] = b->property("velHasImage").toBool() ? "1" : "0";
      if (!captions.empty()) captions += ',';
      captions += b->text().toStdString();
    }
    values_["module_captions"] = captions;
    values_["window_title"] = main->windowTitle().toStdString();
    if (!screenshot_.isEmpty()) {
      values_["screenshot"] = screenshot_.toStdString();
      if (!main->grab().save(screenshot_, "PNG")) return fail("could not save the screenshot");
    }
    if (next_ < steps_.size()) {
      settle_ = std::make_unique<uidriver::EventSettle>();
      enter(Stage::Steps);
      return;
    }
    afterSteps();
  }

  void afterSteps() {
    QWidget* main = mainWindow();
    if (!main) return fail("the main window went away");
    if (fleetOff_) {
      for (QAction* a : main->findChildren<QAction*>()) {
        if (idOf(a, kCommandId) != kFleetServiceCommand) continue;
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
        return enter(Stage::Fleet);
      }
      return fail("no fleet service action");
    }
    close(main);
  }

  // Saving to the database switched off: the dialog writes that to the
  // fleet's shared settings without asking the service.
  void fleet() {
    QDialog* dialog = nullptr;
    if (!fleetOkClicked_) {
      auto* save = dialogControl<QCheckBox>(kFleetSaveToDatabase, &dialog);
      if (!save) return;
      auto* ok = findById<QAbstractButton>(dialog, kDialogOk);
      if (!ok) return fail("the fleet service dialog has no OK button");
      save->setChecked(false);
      fleetDialog_ = dialog;
      fleetOkClicked_ = true;
      clickLater(ok);
      return;
    }
    // The dialog lives on the program's stack: gone once it has closed.
    if (fleetDialog_ && fleetDialog_->isVisible()) return;
    QWidget* main = mainWindow();
    if (!main || QApplication::activeModalWidget()) return;
    stamp("fleet_saving_off");
    close(main);
  }

  void close(QWidget* main) {
    stamp("closing");
    values_["result"] = "ok";
    if (!writeReport()) return fail("could not write the report");
    enter(Stage::Closing);
    QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
  }

  // One step a tick: each waits for what it needs until the stage's time-out.
  void steps() {
    if (next_ >= steps_.size()) {
      values_["steps_done"] = std::to_string(next_);
      return afterSteps();
    }
    const Step& s = steps_[next_];
    QWidget* main = mainWindow();
    if (!main) return fail("the main window went away");
    switch (s.kind) {
      case Step::Kind::Module: {
        if (QApplication::activeModalWidget()) return;
        for (QAbstractButton* b : main->findChildren<QAbstractButton*>()) {
          int id = idOf(b, kControlId);
          if (id < kModuleButtonFirst || id > kModuleButtonLast || !b->isVisible() || !b->isEnabled()) continue;
          if (b->text() != s.argument) continue;
          clickLater(b);
          return stepDone();
        }
        return;
      }
      case Step::Kind::Click: {
        QWidget* w = controlById(s.id);
        if (!w || !w->isEnabled()) return;
        clickControlLater(w);
        return stepDone();
      }
      case Step::Kind::Row: {
        // Waits until the list holds the row (a download may still fill it).
        auto* view = qobject_cast<QAbstractItemView*>(controlById(s.id));
        if (!view || !view->isEnabled() || !view->model() || view->model()->rowCount() <= s.row) return;
        QPointer<QAbstractItemView> target(view);
        const int row = s.row;
        QMetaObject::invokeMethod(
            view,
            [target, row] {
              if (target) target->setCurrentIndex(target->model()->index(row, 0));
            },
            Qt::QueuedConnection);
        return stepDone();
      }
      case Step::Kind::Idle:
        if (!settle_->settled()) return;
        return stepDone();
      case Step::Kind::Await:
        if (!QFileInfo::exists(s.argument)) return;
        return stepDone();
      case Step::Kind::Answer:
        return;  // taken when the box is there
      case Step::Kind::Login:
        return fail("login: only as the first step");
      case Step::Kind::Page:
        return selectPage(s.argument);
      case Step::Kind::Save:
        return saveProject(s.argument);
      case Step::Kind::Read:
      case Step::Kind::Peek: {
        if (s.kind == Step::Kind::Read && QApplication::activeModalWidget()) return;
        QWidget* w = controlById(s.id);
        if (!w) return;
        values_["read_" + std::to_string(s.id)] = shownText(w).toStdString();
        // Whether the user could use it, as enabled_<id> 1 or 0.
        values_["enabled_" + std::to_string(s.id)] = w->isEnabled() ? "1" : "0";
        return stepDone();
      }
      case Step::Kind::Menu:
        return triggerCommand(s.id);
      case Step::Kind::Detect:
        return fail("detect: taken before the modules only");
      case Step::Kind::Open:
        return openProject(s.argument);
      case Step::Kind::Cell:
        return editCell(s);
      case Step::Kind::Move:
        return moveRow(s);
      case Step::Kind::Tick:
        return tickEntry(s);
      case Step::Kind::Cut: {
        const QString path = QDir(artifactsFolder()).filePath(s.argument + QStringLiteral(".vel"));
        if (!QFileInfo::exists(path) || !QFile::resize(path, s.id))
          return fail("cannot cut " + path.toStdString() + " to " + std::to_string(s.id) + " bytes");
        return stepDone();
      }
      case Step::Kind::Print:
        return answerPrint(s.argument);
      case Step::Kind::File:
        return answerFileDialog(s.argument);
      case Step::Kind::Text: {
        QWidget* w = controlById(s.id);
        if (!w || !w->isEnabled()) return;
        const std::string error = typeInto(w, s.argument);
        if (!error.empty()) return fail(error);
        return stepDone();
      }
      case Step::Kind::Watch:
        watchFor(s.argument, s.id);
        return stepDone();
      case Step::Kind::Pages:
        return walkPages(s.argument.toStdString());
      case Step::Kind::Context:
        return openContextMenu(s.id);
      case Step::Kind::Choose:
        return chooseMenuItem(s.id);
      case Step::Kind::Fit: {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !s.id) {
          measureMenu(menu, s.argument.toStdString());
          return stepDone();
        }
        QWidget* target = QApplication::activeModalWidget();
        if (s.id) {
          QDialog* dialog = nullptr;
          if (!dialogControl<QWidget>(s.id, &dialog)) return;  // waits for it to open
          target = dialog;
        }
        if (!target) target = main;
        measureTexts(target, s.argument.toStdString());
        return stepDone();
      }
      case Step::Kind::Shot: {
        QWidget* target = QApplication::activePopupWidget();
        if (!target) target = QApplication::activeModalWidget();
        if (!target) target = main;
        const QString folder = artifactsFolder();
        if (!QDir().mkpath(folder)) return fail("cannot make the artifacts folder " + folder.toStdString());
        QString path = QDir(folder).filePath(s.argument + QStringLiteral(".png"));
        if (!target->grab().save(path, "PNG")) return fail("could not save " + path.toStdString());
        values_["shot_" + s.argument.toStdString()] = path.toStdString();
        return stepDone();
      }
    }
  }

  void watchFor(const QString& name, int id) {
    watched_[id] = name;
    if (showWatch_) return;
    showWatch_ = std::make_unique<ShowWatch>([this](QDialog* dialog) {
      for (auto it = watched_.begin(); it != watched_.end(); ++it) {
        if (!findById<QWidget>(dialog, it->first)) continue;
        const QString name = it->second;
        watched_.erase(it);
        // Once the dialog's own loop runs: shown, laid out and painted.
        QPointer<QDialog> target(dialog);
        QMetaObject::invokeMethod(
            dialog,
            [this, target, name] {
              if (!target || !target->isVisible()) return;
              measureTexts(target, name.toStdString());
              const QString folder = artifactsFolder();
              const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
              if (QDir().mkpath(folder) && target->grab().save(path, "PNG"))
                values_["shot_" + name.toStdString()] = path.toStdString();
            },
            Qt::QueuedConnection);
        return;
      }
    });
  }

  // A right click in the middle of the control: the context menu event a
  // scroll area's list gets on its viewport. Done once the menu is open.
  void openContextMenu(int id) {
    if (phase_ == 0) {
      QWidget* w = controlById(id);
      if (!w || !w->isEnabled()) return;
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
      QPointer<QWidget> target(w);
      // Sent once this handler has returned: a menu's exec() is a loop of its own.
      QMetaObject::invokeMethod(
          w,
          [target] {
            if (!target) return;
            const QPoint at(target->width() / 2, target->height() / 2);
            QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &e);
          },
          Qt::QueuedConnection);
      phase_ = 1;
      return;
    }
    if (qobject_cast<QMenu*>(QApplication::activePopupWidget())) stepDone();
  }

  // A press and release on the item in the open menu, as a user's click.
  void chooseMenuItem(int id) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      // A menu of a dialog may name its items by control id.
      if (idOf(a, kCommandId) != id && idOf(a, kControlId) != id) continue;
      if (!a->isEnabled()) return fail("the menu item " + std::to_string(id) + " is disabled");
      QPointer<QMenu> target(menu);
      const QPoint at = menu->actionGeometry(a).center();
      QMetaObject::invokeMethod(
          menu,
          [target, at] {
            if (!target) return;
            const QPointF global = target->mapToGlobal(QPointF(at));
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            if (!target) return;
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QCoreApplication::sendEvent(target, &release);
          },
          Qt::QueuedConnection);
      return stepDone();
    }
    fail("the open menu has no item " + std::to_string(id));
  }

  // A menu is as wide as its texts: its items are read, each counted as
  // measured, none cut.
  void measureMenu(QMenu* menu, const std::string& name) {
    QStringList texts;
    int measured = 0;
    std::function<void(const QList<QAction*>&)> read = [&](const QList<QAction*>& actions) {
      for (QAction* a : actions) {
        if (a->isSeparator()) continue;
        const QString t = plainButtonText(a->text()).simplified();
        if (!t.isEmpty()) {
          texts << t;
          ++measured;
        }
        if (a->menu()) read(a->menu()->actions());
      }
    };
    read(menu->actions());
    values_["fit_" + name] = std::to_string(measured);
    values_["cut_" + name] = "";
    values_["texts_" + name] = texts.join(QStringLiteral(" | ")).toStdString();
  }

  // A message box as the user saw it: its text and its buttons' texts.
  void seenBox(QMessageBox* box) {
    messages_.push_back(box->text().toStdString());
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    messageButtons_.push_back(buttons.join(QStringLiteral(" | ")).toStdString());
  }

  // Presses the box's button whose text reads `button`; the box's text is
  // reported.
  void answer(QMessageBox* box, const QString& button) {
    seenBox(box);
    // A standard button by its English name in any language ("Yes" is "是(Y)"
    // in Chinese), any button by the text it shows.
    static const std::map<QString, QMessageBox::StandardButton> standard = {
        {QStringLiteral("yes"), QMessageBox::Yes}, {QStringLiteral("no"), QMessageBox::No},
        {QStringLiteral("ok"), QMessageBox::Ok}, {QStringLiteral("cancel"), QMessageBox::Cancel}};
    const auto named = standard.find(button.toLower());
    for (QAbstractButton* b : box->buttons()) {
      const bool byRole = named != standard.end() && box->standardButton(b) == named->second;
      if (!byRole && plainButtonText(b->text()).compare(button, Qt::CaseInsensitive) != 0) continue;
      answered_ = box;
      clickLater(b);
      return stepDone();
    }
    fail("the message box \"" + box->text().toStdString() + "\" has no button " + button.toStdString());
  }

  // The item made current with its parents expanded, as a click does;
  // selected once this handler has returned: the module may open a dialog
  // on a page change.
  static void openTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    QPointer<QTreeWidget> target(tree);
    QMetaObject::invokeMethod(
        tree,
        [target, item] {
          if (!target) return;
          target->setCurrentItem(item);
          target->scrollToItem(item);
        },
        Qt::QueuedConnection);
  }

  // The module's page tree: the first visible one in the module's client.
  QTreeWidget* moduleTree() {
    QWidget* main = mainWindow();
    QWidget* client = main ? main->findChild<QWidget*>(QStringLiteral("Module_Client")) : nullptr;
    if (!client) return nullptr;
    for (QTreeWidget* t : client->findChildren<QTreeWidget*>())
      if (t->isVisible() && t->isEnabled()) return t;
    return nullptr;
  }

  // One page per call: even phases select page k (once this handler has
  // returned, as a click does), odd ones measure it once it is current.
  void walkPages(const std::string& name) {
    if (QApplication::activeModalWidget()) return;
    QTreeWidget* tree = moduleTree();
    if (!tree) return;
    std::vector<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) items.push_back(*it);
    const size_t k = static_cast<size_t>(phase_ / 2);
    if (phase_ == 0) {
      walkMeasured_ = 0;
      walkCut_.clear();
    }
    if (k >= items.size()) {
      values_["fit_" + name] = std::to_string(walkMeasured_);
      values_["pages_" + name] = std::to_string(items.size());
      values_["cut_" + name] = walkCut_.join(QStringLiteral(" / ")).toStdString();
      return stepDone();
    }
    QTreeWidgetItem* item = items[k];
    if (phase_ % 2 == 0) {
      openTreeItem(tree, item);
      ++phase_;
      return;
    }
    if (tree->currentItem() != item) return;
    measureTexts(mainWindow(), "walked_page");
    walkMeasured_ += std::stoi(values_["fit_walked_page"]);
    const QString cut = QString::fromStdString(values_["cut_walked_page"]);
    if (!cut.isEmpty())
      for (const QString& one : cut.split(QStringLiteral(" / "))) walkCut_ << item->text(0) + QStringLiteral(": ") + one;
    for (const char* key : {"fit_walked_page", "cut_walked_page", "texts_walked_page"}) values_.erase(key);
    ++phase_;
  }

  // The page with the tree text in the first page tree that has one: the
  // module's windows before any other. Waits while the tree is disabled or
  // a dialog is open, and until the page is there (a download adds pages).
  void selectPage(const QString& text) {
    if (QApplication::activeModalWidget()) return;
    QWidget* main = mainWindow();
    std::vector<QTreeWidget*> trees;
    if (QWidget* client = main ? main->findChild<QWidget*>(QStringLiteral("Module_Client")) : nullptr)
      for (QTreeWidget* t : client->findChildren<QTreeWidget*>()) trees.push_back(t);
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QTreeWidget* t : top->findChildren<QTreeWidget*>()) trees.push_back(t);
    for (QTreeWidget* tree : trees) {
      if (!tree->isVisible() || !tree->isEnabled()) continue;
      QTreeWidgetItemIterator it(tree);
      for (; *it; ++it) {
        const QString shown = (*it)->text(0);
        if (text.endsWith(QLatin1Char('*')) ? !shown.startsWith(text.chopped(1)) : shown != text) continue;
        openTreeItem(tree, *it);
        return stepDone();
      }
    }
  }

  // The main window's action with the command id, as a user picks it from
  // the menu: only when no dialog is open and the action is enabled (a
  // disabled one is waited for until the stage's time-out). An id no action
  // carries fails at once: the step list is wrong, not the program slow.
  void triggerCommand(int id) {
    QWidget* main = mainWindow();
    QAction* found = nullptr;
    for (QAction* a : main->findChildren<QAction*>())
      if (idOf(a, kCommandId) == id) {
        found = a;
        if (a->isEnabled()) break;
      }
    if (!found) return fail("no action with command id " + std::to_string(id));
    if (QApplication::activeModalWidget() || !found->isEnabled()) return;
    QMetaObject::invokeMethod(found, &QAction::trigger, Qt::QueuedConnection);
    stepDone();
  }

  // Save As from the main window's command, the file dialog answered with
  // the path; the save itself runs after the dialog, so an "idle" step
  // should follow.
  void saveProject(const QString& name) { fileCommand(kSaveAsCommand, name, "saved_"); }

  // File, Open of a project written by an earlier run's save step.
  void openProject(const QString& name) { fileCommand(kOpenCommand, name, "opened_"); }

  // A file command of the main window whose file dialog is answered with
  // <name>.vel in the artifacts folder, typed as a user would.
  void fileCommand(int command, const QString& name, const char* reportKey) {
    QWidget* main = mainWindow();
    const bool saving = command == kSaveAsCommand;
    const QString folder = artifactsFolder();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".vel"));
    if (!fileAsked_) {
      if (QApplication::activeModalWidget()) return;
      for (QAction* a : main->findChildren<QAction*>()) {
        if (idOf(a, kCommandId) != command) continue;
        if (!a->isEnabled()) return;
        if (!QDir().mkpath(folder)) return fail("cannot make the artifacts folder " + folder.toStdString());
        if (saving)
          QFile::remove(path);
        else if (!QFileInfo::exists(path))
          return fail("no project " + path.toStdString() + " to open");
        fileAsked_ = true;
        QMetaObject::invokeMethod(a, &QAction::trigger, Qt::QueuedConnection);
        return;
      }
      return fail("no action with command id " + std::to_string(command));
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      // The name typed as a user would: a chosen path alone is overwritten
      // by the dialog's suggestion once it has read the new folder.
      dialog->setDirectory(folder);
      if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        typeFileName(dialog, edit, QFileInfo(path).fileName());
      else
        dialog->selectFile(path);
      QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
      fileAsked_ = false;
      values_[reportKey + name.toStdString()] = path.toStdString();
      return stepDone();
    }
  }

  // A name typed into a file dialog's name field as a user types it: the
  // files the dialog had selected in its lists are no longer chosen (the
  // dialog lets go of them only while its field has the focus, which an
  // offscreen window need not give).
  static void typeFileName(QFileDialog* dialog, QLineEdit* edit, const QString& name) {
    edit->setText(name);
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
      if (view->selectionModel()) view->selectionModel()->clearSelection();
  }
  // True when the dialog would take the typed name and nothing else.
  static bool typedNameAlone(QFileDialog* dialog) {
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
      if (view->selectionModel() && view->selectionModel()->hasSelection()) return false;
    return true;
  }

  // The file dialog that is open, answered with the name typed as it stands.
  // The dialog puts its suggestion into the name field once it has read the
  // folder, so the name is typed again until it has stood for a few ticks.
  void answerFileDialog(const QString& typed) {
    const QString folder = artifactsFolder();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      if (!QDir().mkpath(folder)) return fail("cannot make the artifacts folder " + folder.toStdString());
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) return fail("the file dialog has no name field");
      if (phase_ == 0) dialog->setDirectory(folder);
      if (edit->text() != typed || !typedNameAlone(dialog)) {
        typeFileName(dialog, edit, typed);
        phase_ = 1;
        return;
      }
      if (++phase_ < 5) return;
      QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
      values_["filed_" + typed.toStdString()] = QDir(folder).filePath(typed).toStdString();
      return stepDone();
    }
  }

  QString artifactsFolder() const { return artifacts_.isEmpty() ? QFileInfo(report_).absolutePath() : artifacts_; }

  // A left press and release (and, for a double click, a second press as
  // the double click and its release) in the middle of an item of a view.
  static void clickItem(QAbstractItemView* view, const QModelIndex& at, bool twice) {
    view->scrollTo(at);
    QWidget* port = view->viewport();
    const QPointF local = QRectF(view->visualRect(at)).center();
    const QPointF global = port->mapToGlobal(local);
    auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
      QMouseEvent e(type, local, global, Qt::LeftButton, held, Qt::NoModifier);
      QCoreApplication::sendEvent(port, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (!twice) return;
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }

  // A grid cell edited through the editor the grid itself opens on a
  // double click, ended with Enter, so the grid reports the end of the
  // edit as it does for a user. Waits until the grid holds the row.
  void editCell(const Step& s) {
    if (QApplication::activeModalWidget()) return;
    QWidget* control = controlById(s.id);
    auto* view = qobject_cast<QAbstractItemView*>(control);
    // A list made of several widgets: its rows' view.
    if (!view && control) view = control->findChild<QAbstractItemView*>();
    if (!view || !view->isEnabled() || !view->model()) return;
    const QAbstractItemModel* m = view->model();
    if (m->rowCount(view->rootIndex()) <= s.row) return;
    if (m->columnCount(view->rootIndex()) <= s.column)
      return fail("the grid " + std::to_string(s.id) + " has no column " + std::to_string(s.column));
    const QModelIndex at = m->index(s.row, s.column, view->rootIndex());
    if (phase_ == 0 && (m->flags(at) & Qt::ItemIsUserCheckable) && m->data(at, Qt::CheckStateRole).isValid()) {
      // A check cell has no editor: it is made current and toggled with
      // the space key, when it does not show the state asked for already.
      const bool on = s.argument.trimmed() == QLatin1String("on");
      if (!on && s.argument.trimmed() != QLatin1String("off")) return fail("a check cell takes on or off");
      QPointer<QAbstractItemView> target(view);
      QMetaObject::invokeMethod(
          view,
          [target, at, on] {
            if (!target) return;
            clickItem(target, at, false);
            if ((target->model()->data(at, Qt::CheckStateRole).toInt() == Qt::Checked) == on) return;
            QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(target, &space);
          },
          Qt::QueuedConnection);
      phase_ = 2;
      return;
    }
    if (phase_ == 0) {
      QPointer<QAbstractItemView> target(view);
      QMetaObject::invokeMethod(
          view, [target, at] { if (target) clickItem(target, at, true); }, Qt::QueuedConnection);
      phase_ = 1;
      return;
    }
    if (phase_ == 1) {
      QWidget* editor = view->indexWidget(at);
      if (!editor) return;  // the double click is on its way
      if (auto* c = qobject_cast<QComboBox*>(editor)) {
        // What the drop-down offered and showed when it opened.
        QStringList entries;
        for (int i = 0; i < c->count(); ++i) entries << c->itemText(i);
        const std::string key =
            "cell_" + std::to_string(s.id) + "_" + std::to_string(s.row) + "_" + std::to_string(s.column);
        values_[key + "_entries"] = entries.join(QLatin1Char('|')).toStdString();
        values_[key + "_shown"] = c->currentText().toStdString();
      }
      const std::string error = typeInto(editor, s.argument);
      if (!error.empty()) return fail("cell " + std::to_string(s.row) + "," + std::to_string(s.column) + ": " + error);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(editor, &enter);
      phase_ = 2;
      return;
    }
    // Done once the grid has closed the editor.
    if (view->indexWidget(at)) return;
    stepDone();
  }

  // A row of an ordered list moved by its own button: the row clicked,
  // then "up" or "down" once the list has enabled it.
  void moveRow(const Step& s) {
    if (QApplication::activeModalWidget()) return;
    QWidget* list = controlById(s.id);
    if (!list || !list->isEnabled()) return;
    auto* view = qobject_cast<QAbstractItemView*>(list);
    if (!view) view = list->findChild<QAbstractItemView*>();
    if (!view || !view->model() || view->model()->rowCount(view->rootIndex()) <= s.row) return;
    const QString name = s.column < 0 ? QStringLiteral("up") : QStringLiteral("down");
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : list->findChildren<QAbstractButton*>())
      if (b->objectName() == name && b->isVisible()) button = b;
    if (!button) return fail("the list " + std::to_string(s.id) + " has no " + name.toStdString() + " button");
    if (phase_ == 0) {
      QPointer<QAbstractItemView> target(view);
      const QModelIndex at = view->model()->index(s.row, 0, view->rootIndex());
      QMetaObject::invokeMethod(
          view, [target, at] { if (target) clickItem(target, at, false); }, Qt::QueuedConnection);
      phase_ = 1;
      return;
    }
    if (view->currentIndex().row() != s.row || !button->isEnabled()) return;
    clickLater(button);
    stepDone();
  }

  // An entry of a check combo ticked as a user does: the list opened, the
  // entry clicked (the list stays open while the user ticks), the list
  // closed.
  void tickEntry(const Step& s) {
    if (QApplication::activeModalWidget()) return;
    auto* combo = qobject_cast<QComboBox*>(controlById(s.id));
    if (!combo || !combo->isEnabled()) return;
    const int index = combo->findText(s.argument);
    if (index < 0) return;  // the page may still fill it
    QAbstractItemView* list = combo->view();
    if (phase_ == 0) {
      QMetaObject::invokeMethod(combo, &QComboBox::showPopup, Qt::QueuedConnection);
      phase_ = 1;
      return;
    }
    if (phase_ == 1) {
      if (!list->isVisible()) return;
      const QModelIndex at = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
      QPointer<QAbstractItemView> target(list);
      QMetaObject::invokeMethod(
          list, [target, at] { if (target) clickItem(target, at, false); }, Qt::QueuedConnection);
      phase_ = 2;
      return;
    }
    if (phase_ == 2) {
      QMetaObject::invokeMethod(combo, &QComboBox::hidePopup, Qt::QueuedConnection);
      phase_ = 3;
      return;
    }
    if (list->isVisible()) return;
    stepDone();
  }

  // The print dialog answered as a user prints to a file: the PDF entry of
  // its printer list, the file's name typed, then its Print button.
  void answerPrint(const QString& name) {
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QPrintDialog")) dialog = qobject_cast<QDialog*>(w);
    if (!dialog) return;
    const QString folder = artifactsFolder();
    if (!QDir().mkpath(folder)) return fail("cannot make the artifacts folder " + folder.toStdString());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".pdf"));
    QFile::remove(path);
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    if (!printers || !file) return fail("the print dialog has no printer list or no file name");
    int pdf = -1;
    QStringList entries;
    for (int i = 0; i < printers->count(); ++i) {
      entries << printers->itemText(i);
      if (printers->itemText(i).contains(QLatin1String("PDF"), Qt::CaseInsensitive)) pdf = i;
    }
    if (pdf < 0) return fail("the print dialog offers no PDF file: " + entries.join(QLatin1Char(',')).toStdString());
    printers->setCurrentIndex(pdf);
    Q_EMIT printers->activated(pdf);
    file->setText(path);
    QAbstractButton* print = nullptr;
    for (auto* box : dialog->findChildren<QDialogButtonBox*>())
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) print = b;
    if (!print) return fail("the print dialog has no button that prints");
    clickLater(print);
    values_["printed_" + name.toStdString()] = path.toStdString();
    stepDone();
  }

  // Types as a user would, so the control reports an edit: an edit's text
  // replaced key by key, a combo's entry chosen and activated, a date set.
  // Empty when done, else why it cannot be.
  std::string typeInto(QWidget* w, const QString& text) {
    if (auto* t = qobject_cast<QTabWidget*>(w)) {
      // A tab is chosen by its caption, as a click on it does.
      for (int i = 0; i < t->count(); ++i)
        if (t->tabText(i) == text) {
          t->setCurrentIndex(i);
          return {};
        }
      return "the tabs have no \"" + text.toStdString() + "\"";
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      const int index = c->findText(text);
      if (index < 0) {
        QStringList some;
        for (int i = 0; i < c->count() && i < 12; ++i) some << c->itemText(i);
        return "the combo box has no entry \"" + text.toStdString() + "\" (it has \"" +
               some.join(QStringLiteral("\", \"")).toStdString() + (c->count() > 12 ? "\"...)" : "\")");
      }
      c->setCurrentIndex(index);
      Q_EMIT c->activated(index);
      return {};
    }
    if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
      // As the control shows it, or in ISO 8601 (the display format is the
      // instrument's own).
      QDateTime at = QDateTime::fromString(text, d->displayFormat());
      if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
      if (!at.isValid()) return "\"" + text.toStdString() + "\" is not a date in " + d->displayFormat().toStdString();
      d->setDateTime(at);
      return {};
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      if (p->isReadOnly()) return "the text control is read-only";
      p->setPlainText(text);
      return {};
    }
    auto* e = qobject_cast<QLineEdit*>(w);
    // A spin box and other composites edit through their line edit.
    if (!e) e = w->findChild<QLineEdit*>();
    if (!e) return "the control takes no text";
    if (e->isReadOnly()) return "the edit is read-only";
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
    if (text.isEmpty()) {
      QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
      QCoreApplication::sendEvent(e, &del);
    }
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(e, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(e, &release);
    }
    return {};
  }

  // The login and detection dialogs pass before any step: measured as they
  // are answered, and kept as pictures when the run asks for them.
  bool seeDialog(QWidget* dialog, const char* name) {
    measureTexts(dialog, name);
    if (dialogShots_.isEmpty()) return true;
    const QString folder = artifactsFolder();
    const QString path =
        QDir(folder).filePath(dialogShots_ + QLatin1Char('_') + QLatin1String(name) + QStringLiteral(".png"));
    if (!QDir().mkpath(folder) || !dialog->grab().save(path, "PNG")) {
      fail("could not save " + path.toStdString());
      return false;
    }
    values_[std::string("shot_") + name] = path.toStdString();
    return true;
  }

  // A configuration module's page tree, whose items are measured with the
  // pages they open.
  static constexpr int kPageTreeId = 10042;

  // The cells of a list or tree, those of expanded rows: each text with its
  // picture, check box and margins as the view's delegate lays it out,
  // against the room its cell has (less the indentation of its level).
  template <typename Check>
  void measureCells(QTreeView* tree, Check& check) {
    QAbstractItemModel* model = tree->model();
    if (!model) return;
    const int small = tree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, tree);
    int rows = 0;
    std::function<void(const QModelIndex&)> cells = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent) && rows < 500; ++r, ++rows) {
        for (int c = 0; c < model->columnCount(parent); ++c) {
          if (tree->isColumnHidden(c)) continue;
          const QModelIndex index = model->index(r, c, parent);
          const QString t = index.data(Qt::DisplayRole).toString();
          const QRect cell = tree->visualRect(index);
          if (t.isEmpty() || cell.width() <= 0) continue;
          QStyleOptionViewItem option;
          option.initFrom(tree);
          option.font = tree->font();
          option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(small, small);
          check(tree, t, tree->itemDelegateForIndex(index)->sizeHint(option, index).width(), cell.width());
        }
        const QModelIndex first = model->index(r, 0, parent);
        if (tree->isExpanded(first)) cells(first);
      }
    };
    cells(QModelIndex());
  }

  // Every visible text of a window as a user reads it, and those its widget
  // shows cut: a text wider than the room its widget gives it.
  void measureTexts(QWidget* root, const std::string& name) {
    QStringList texts, cut;
    int measured = 0;
    auto seen = [&texts](const QString& t) {
      QString one = t.simplified();
      if (!one.isEmpty()) texts << one;
    };
    auto check = [&](QWidget* w, const QString& text, int needed, int room) {
      ++measured;
      if (needed > room)
        cut << QStringLiteral("%1 \"%2\" needs %3 has %4")
                   .arg(QString::fromLatin1(w->metaObject()->className()), text.simplified())
                   .arg(needed)
                   .arg(room);
    };
    auto widest = [](const QFontMetrics& fm, const QString& text) {
      int w = 0;
      for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
      return w;
    };
    seen(root->windowTitle());
    for (QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->window() != root) continue;
      const QFontMetrics fm(w->font());
      if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) continue;
        const QString t = l->buddy() ? plainButtonText(l->text()) : l->text();
        seen(t);
        // A wrapping label wraps instead of cutting: it needs the height.
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        if (l->wordWrap())
          check(w, t, l->heightForWidth(l->contentsRect().width()), l->contentsRect().height());
        else
          check(w, t, widest(fm, t), room.width());
      } else if (auto* b = qobject_cast<QCheckBox*>(w)) {
        seen(plainButtonText(b->text()));
        if (!b->text().isEmpty()) check(w, plainButtonText(b->text()), b->sizeHint().width(), b->width());
      } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
        seen(plainButtonText(r->text()));
        if (!r->text().isEmpty()) check(w, plainButtonText(r->text()), r->sizeHint().width(), r->width());
      } else if (auto* pb = qobject_cast<QAbstractButton*>(w)) {
        const QString t = plainButtonText(pb->text());
        // A module's button shows the module's own name, looked at in the
        // module's run; a tool button showing its icon alone shows no text.
        const int id = idOf(pb, kControlId);
        auto* tb = qobject_cast<QToolButton*>(pb);
        const bool iconOnly = tb && tb->toolButtonStyle() == Qt::ToolButtonIconOnly && !tb->icon().isNull();
        if (id < kModuleButtonFirst || id > kModuleButtonLast) {
          if (!iconOnly) seen(t);
          seen(pb->toolTip());
        }
        // A button of another kind paints itself (a picture, its text as a
        // tip): only the standard buttons are measured.
        if (t.isEmpty() || iconOnly || (!qobject_cast<QPushButton*>(pb) && !tb)) continue;
        // The frame's own margin on each side, and the icon beside the text.
        const int frame = pb->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pb);
        const int icon = pb->icon().isNull() ? 0 : pb->iconSize().width() + 4;
        if (tb && tb->toolButtonStyle() == Qt::ToolButtonTextUnderIcon)
          check(w, t, widest(fm, t), pb->width() - 2 * frame);
        else
          check(w, t, widest(fm, t) + icon, pb->width() - 2 * frame);
        // On a configuration page a button lying over a table beside it
        // hides the rows it covers (and is read as a cell's text).
        QWidget* page = pb->parentWidget();
        if (page && QByteArray(page->metaObject()->className()).startsWith("config_controls_qt::"))
          for (auto* table : page->findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly))
            if (table->isVisible() && table->geometry().intersects(pb->geometry()))
              cut << QStringLiteral("%1 \"%2\" lies over a table").arg(QString::fromLatin1(pb->metaObject()->className()), t);
      } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        const QString t = plainButtonText(g->title());
        seen(t);
        if (!t.isEmpty()) check(w, t, fm.horizontalAdvance(t) + 8, g->width());
      } else if (auto* tv = qobject_cast<QTreeView*>(w); tv && tv->model() && idOf(tv, kControlId) == 10042) {
        // A module's page tree, each item shown (its parents expanded): its
        // icon and text against the room its row gives it, scrolled or not.
        const int margin = tv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tv) + 1;
        std::function<void(const QModelIndex&)> items = [&](const QModelIndex& parent) {
          QAbstractItemModel* m = tv->model();
          for (int r = 0; r < m->rowCount(parent); ++r) {
            const QModelIndex i = m->index(r, 0, parent);
            const QString t = i.data(Qt::DisplayRole).toString();
            seen(t);
            const bool icon = !i.data(Qt::DecorationRole).value<QIcon>().isNull();
            if (!t.isEmpty() && !tv->isRowHidden(r, parent))
              check(w, t, fm.horizontalAdvance(t) + 2 * margin + (icon ? tv->iconSize().width() + margin : 0),
                    tv->visualRect(i).width());
            if (tv->isExpanded(i)) items(i);
          }
        };
        items(tv->rootIndex());
      } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
        if (h->orientation() != Qt::Horizontal || !h->model()) continue;
        // A configuration page's table (the configuration modules' own grid).
        const bool inModule = h->parentWidget() && QByteArray(h->parentWidget()->metaObject()->className())
                                                       .startsWith("config_controls_qt::");
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        const QFontMetrics hfm(h->font());
        for (int i = 0; i < h->count(); ++i) {
          if (h->isSectionHidden(i) || h->sectionSize(i) <= 0) continue;
          const QString t = h->model()->headerData(i, Qt::Horizontal).toString();
          seen(t);
          // A configuration page's table whose last heading runs past its edge is
          // a little too narrow for its columns: that heading is cut there.
          // (A wide table's headings scrolled out of view are not shown.)
          int room = h->sectionSize(i);
          const int start = h->sectionViewportPosition(i);
          if (inModule && h->visualIndex(i) == h->count() - 1 && start < h->width())
            room = std::min(room, h->width() - std::max(0, start));
          if (!t.isEmpty()) check(w, t, widest(hfm, t) + 2 * margin, room);
        }
        // A header that draws a caption once over a run of sections (its
        // "velGroupRole" names the header role that gives it) is measured
        // against the run.
        const QVariant groupRole = h->property("velGroupRole");
        for (int i = 0; groupRole.isValid() && i < h->count();) {
          const QString g = h->model()->headerData(i, Qt::Horizontal, groupRole.toInt()).toString();
          int end = i + 1, span = h->isSectionHidden(i) ? 0 : h->sectionSize(i);
          while (!g.isEmpty() && end < h->count() && h->model()->headerData(end, Qt::Horizontal, groupRole.toInt()).toString() == g)
            span += h->isSectionHidden(end) ? 0 : h->sectionSize(end++);
          if (!g.isEmpty() && span > 0) {
            seen(g);
            check(w, g, widest(hfm, g) + 2 * margin, span);
          }
          i = end;
        }
      } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
          const QString t = plainButtonText(tabs->tabText(i));
          seen(t);
          check(w, t, fm.horizontalAdvance(t), tabs->tabRect(i).width());
        }
      } else if (auto* tree = qobject_cast<QTreeView*>(w); tree && idOf(tree, kControlId) != kPageTreeId) {
        measureCells(tree, check);
      }
    }
    // The menus are read, not measured: a menu is as wide as its texts.
    std::function<void(const QList<QAction*>&)> menus = [&](const QList<QAction*>& actions) {
      for (QAction* a : actions) {
        seen(plainButtonText(a->text()));
        if (a->menu()) menus(a->menu()->actions());
      }
    };
    if (auto* bar = root->findChild<QMenuBar*>()) menus(bar->actions());
    values_["fit_" + name] = std::to_string(measured);
    values_["cut_" + name] = cut.join(QStringLiteral(" / ")).toStdString();
    values_["texts_" + name] = texts.join(QStringLiteral(" | ")).toStdString();
  }

  void stepDone() {
    values_["step_" + std::to_string(next_)] = steps_[next_].text.toStdString();
    ++next_;
    phase_ = 0;
    settle_->restart();
    // Early steps go on in the detection stage, the others in their own.
    enter(stage_ == Stage::Detect ? Stage::Detect : Stage::Steps);
  }

  // The visible control with the id: in the open modal dialog first, then
  // in the main window, then in any other window.
  // What a control shows a user: its text, a list's or table's cells.
  static QString shownText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    // A status bar: its parts in order, joined by '|'.
    if (auto* bar = qobject_cast<QStatusBar*>(w)) {
      QStringList parts;
      for (QLabel* l : bar->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) parts << l->text();
      return parts.join(QLatin1Char('|'));
    }
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
      QStringList items;
      for (QTreeWidgetItemIterator it(t); *it; ++it) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c) cells << (*it)->text(c);
        items << cells.join(QLatin1Char('|'));
      }
      return items.join(QStringLiteral(" / "));
    }
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
      QStringList rows;
      const QAbstractItemModel* m = v->model();
      for (int r = 0; r < m->rowCount(v->rootIndex()); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(v->rootIndex()); ++c)
          cells << m->index(r, c, v->rootIndex()).data().toString();
        rows << cells.join(QLatin1Char('|'));
      }
      return rows.join(QStringLiteral(" / "));
    }
    // A list made of several widgets: what its rows show.
    if (auto* v = w->findChild<QAbstractItemView*>(); v && !w->property("text").isValid()) return shownText(v);
    return w->property("text").toString();
  }

  QWidget* controlById(int id) {
    auto inside = [id](QWidget* root) -> QWidget* {
      if (!root || !root->isVisible()) return nullptr;
      for (QWidget* w : root->findChildren<QWidget*>())
        if (idOf(w, kControlId) == id && w->isVisible()) return w;
      return nullptr;
    };
    if (QWidget* w = inside(QApplication::activeModalWidget())) return w;
    // The modules' windows before the host's own controls: a module's ids
    // may also name one of the main window's (its toolbar is 1100).
    if (QWidget* main = mainWindow())
      if (QWidget* w = inside(main->findChild<QWidget*>(QStringLiteral("Module_Client")))) return w;
    if (QWidget* w = inside(mainWindow())) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (QWidget* w = inside(top)) return w;
    return nullptr;
  }

  const char* stageName() const {
    switch (stage_) {
      case Stage::Login: return "login";
      case Stage::Detect: return "auto detect";
      case Stage::Row: return "detection row";
      case Stage::Select: return "select";
      case Stage::Modules: return "modules";
      case Stage::Steps: return "steps";
      case Stage::Fleet: return "fleet service";
      case Stage::Closing: return "closing";
      case Stage::Done: return "done";
    }
    return "?";
  }

  bool writeReport() {
    for (size_t i = 0; i < messages_.size(); ++i) {
      values_["message_" + std::to_string(i)] = messages_[i];
      values_["message_" + std::to_string(i) + "_buttons"] = messageButtons_[i];
    }
    std::string text;
    for (auto& [k, v] : values_) {
      std::string line = v;
      for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
      text += k + "=" + line + "\n";
    }
    QSaveFile f(report_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text.data(), qint64(text.size()));
    return f.commit();
  }

  [[noreturn]] void fail(const std::string& why) {
    stage_ = Stage::Done;
    values_["result"] = "fail";
    values_["error"] = why;
    // What the program showed when it failed, for the one who reads why.
    QWidget* shown = QApplication::activeModalWidget();
    if (!shown) shown = main_;
    const QString picture = report_ + QStringLiteral(".fail.png");
    if (shown && shown->grab().save(picture, "PNG")) values_["fail_screenshot"] = picture.toStdString();
    writeReport();
    std::fprintf(stderr, "velmora_ui_driver: %s\n", why.c_str());
    std::fflush(stderr);
    // The program is stuck or lost; the report says where.
    std::_Exit(3);
  }

  QString report_, screenshot_, connection_, artifacts_, password_, dialogShots_;
  int loginUserType_ = 1;
  std::vector<Step> steps_;
  std::string stepsError_;
  size_t next_ = 0;
  static constexpr size_t kNoDetectStep = size_t(-1);
  size_t detectAt_ = kNoDetectStep;
  std::unique_ptr<uidriver::EventSettle> settle_;
  std::unique_ptr<FileDialogGuard> fileDialogs_;
  std::unique_ptr<ShowWatch> showWatch_;
  std::map<int, QString> watched_;  // control id -> the name its dialog is measured under
  int timeoutMs_;
  bool fleetOff_;
  int64_t startBootNs_;
  std::map<std::string, std::string> values_;
  std::vector<std::string> messages_;
  std::vector<std::string> messageButtons_;  // each box's buttons as shown, " | " between them
  QTimer tick_;
  QElapsedTimer stageTimer_;
  Stage stage_ = Stage::Login;
  QPointer<QWidget> main_;
  QPointer<QDialog> loginDialog_, detectDialog_, fleetDialog_;
  QPointer<QMessageBox> answered_;
  bool shown_ = false;
  bool loggedIn_ = false;
  bool fleetOkClicked_ = false;
  bool fileAsked_ = false;
  bool fromProject_ = false;
  // Where a step of several stages stands: 0 before its first.
  int phase_ = 0;
  // What a pages: step has measured so far.
  int walkMeasured_ = 0;
  QStringList walkCut_;
};

QString envOr(const char* name, const QString& fallback) {
  QString v = qEnvironmentVariable(name);
  return v.isEmpty() ? fallback : v;
}

}  // namespace

class VelmoraUiDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ui_driver.json")
public:
  QObject* create(const QString& key, const QString& parameter) override {
    if (key.compare(QLatin1String("velmora_ui_driver"), Qt::CaseInsensitive) != 0) return nullptr;
    const QString program = qEnvironmentVariable("VELMORA_UI_DRIVER_PROGRAM");
    if (!program.isEmpty() && QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName() != program)
      return nullptr;
    QString report = parameter.isEmpty() ? qEnvironmentVariable("VELMORA_UI_DRIVER_REPORT") : parameter;
    if (report.isEmpty()) {
      std::fprintf(stderr, "velmora_ui_driver: no report path; set VELMORA_UI_DRIVER_REPORT\n");
      return nullptr;
    }
    bool ok = false;
    int timeout = qEnvironmentVariableIntValue("VELMORA_UI_DRIVER_TIMEOUT_MS", &ok);
    // The application deletes what its generic plug-ins made when it goes.
    return new UiDriver(report, envOr("VELMORA_UI_DRIVER_SCREENSHOT", report + ".png"),
                        envOr("VELMORA_UI_DRIVER_CONNECTION", "COM7"), ok && timeout > 0 ? timeout : 60000,
                        qEnvironmentVariable("VELMORA_UI_DRIVER_STEPS"),
                        qEnvironmentVariable("VELMORA_UI_DRIVER_ARTIFACTS"),
                        qEnvironmentVariable("VELMORA_UI_DRIVER_FLEET_OFF") == QLatin1String("1"),
                        qEnvironmentVariable("VELMORA_UI_DRIVER_PASSWORD"),
                        qEnvironmentVariable("VELMORA_UI_DRIVER_DIALOG_SHOTS"));
  }
};

#include "ui_driver.moc"
