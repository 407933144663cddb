/*
 * Runs the host's main window: menus, toolbar, status bar, station trees, module buttons and the
 * area that holds the module windows. User actions arrive as ids in command(); longer work goes
 * through showWait(), which hands a host message to the wait dialog, and handleHostMessage() then
 * runs the matching step. A file opened by the user and an instrument reported as ready both pass
 * through onInstrumentReady() to onLoadModules(), which shows the record, rebuilds the trees and
 * loads the modules. ctx_ holds the shared state, while currentPath_, savePath_ and modified_
 * describe the project. Calls from other threads go through checkChannel_, whose receiver
 * destroyWindow() clears under its lock.
 */
#include "hostui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <dlfcn.h>

#include <cstring>
#include <random>
#include <tuple>

#include "corehelp/input_parameters.h"
#include "corehelp/linkhelp_api.h"
#include "corehelp/vel2register.h"
#include "hostcore/project_file.h"
#include "hostcore/project_save.h"
#include "hostui/about_dialog.h"
#include "hostui/detection_dialog.h"
#include "hostui/fleet_dialog.h"
#include "hostui/frame_art.h"
#include "modkit/lang_text.h"
#include "modkit_ui/file_folder.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "modkit_ui/queued_call.h"
#include "hostui/login_dialogs.h"
#include "hostui/module_button.h"
#include "hostui/prompter.h"
#include "hostui/port_label.h"
#include "hostui/proxy_dialog.h"
#include "hostui/setup_dialog.h"
#include "hostui/setup_services.h"
#include "hostui/wait_dialog.h"
#include "platform/text.h"

namespace hostui {

namespace fs = std::filesystem;
using namespace hostcore;

// ---------------------------------------------------------------------------
// The module area: parent of every module window; paints the start pane while
// no module window covers it.
class ModuleClient : public QWidget {
public:
  ModuleClient(MainWindow* main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName("Module_Client");
    setAttribute(Qt::WA_OpaquePaintEvent);  // painted whole through a back buffer
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPixmap& tile = StartPaneTile();
    // The tile has to cover the whole rectangle: with WA_OpaquePaintEvent set, Qt erases nothing
    // beforehand, so an uncovered pixel would keep old contents.
    p.drawTiledPixmap(rect(), tile);
    QFont f = font();
    p.setFont(f);
    p.setPen(Qt::black);
    // At a height of 600, band is 200: the hint takes y 200 to 240 and the tip the 100 pixels
    // below it.
    int band = height() / 3;
    // The hint to detect or open is drawn only while no modules are loaded; the tip line is drawn
    // either way.
    if (!main_->context().modules().modulesLoaded())
      p.drawText(QRect(0, band, width(), 40), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap,
                 main_->mainText("str_short_comment"));
    p.drawText(QRect(0, band + 40, width(), 100), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               main_->tipLine());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width(), 0);
  }
  // The same event object is handed on, so the result that MainWindow::event() stores lands in the
  // very event the module sent.
  bool event(QEvent* e) override {
    // Modules know the host only as the parent of their container, so the
    // private messages they get from it are those of the main window.
    if (e->type() == modkit_ui::HostMessage::eventType()) return QCoreApplication::sendEvent(main_, e);
    return QWidget::event(e);
  }

private:
  // Not owned. Asked at each paint for its texts and the loaded state, so it has to outlive this
  // widget.
  MainWindow* main_;
};

// The main window's client area: toolbar, left panel, trees, module area.
class FrameClient : public QWidget {
public:
  FrameClient(MainWindow* main) : QWidget(main), main_(main) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    const QPalette& pal = palette();
    // This widget paints opaquely too, so the exposed rectangle must be filled before the lines
    // are drawn on it.
    p.fillRect(e->rect(), pal.color(QPalette::Base));
    int top = main_->toolBar_->height() + 2;
    int bottom = height();
    // The left panel: a raised frame in the button face colour.
    p.setPen(pal.color(QPalette::Light));
    p.setBrush(pal.color(QPalette::Button));
    // With a toolbar 60 high and a client area 700 high, top is 62 and this corner-to-corner
    // rectangle runs from y 63 to y 680. The dark lines that follow lie two pixels inside its
    // right and bottom edges and give the raised look.
    p.drawRect(QRect(QPoint(1, top + 1), QPoint(kLeftPanelWidth, bottom - 20)));
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(kLeftPanelWidth - 2, top + 2, kLeftPanelWidth - 2, bottom - 22);
    p.drawLine(2, bottom - 22, kLeftPanelWidth - 1, bottom - 22);
    p.drawLine(0, top, width(), top);
  }
  // The window's own resize passes the size on to the modules; this one
  // only follows it.
  void resizeEvent(QResizeEvent*) override { main_->arrangeChildren(); }
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType()) return QCoreApplication::sendEvent(main_, e);
    return QWidget::event(e);
  }

private:
  MainWindow* main_;
};

namespace {

// One row of a menu table. key is looked up in the [main] section of the language file, and text
// is the English default. createMenus() tests id first, so the null key and text of a separator
// are not read.
struct MenuItem {
  int id;  // 0: separator
  const char* key;
  const char* text;
};

const MenuItem kFileMenu[] = {
    {ID_FILE_OPEN, "file_open", "&Open..."},
    {ID_FILE_CLOSE, "file_close", "&Close"},
    {0, nullptr, nullptr},
    {ID_FILE_SAVE, "file_save", "&Save"},
    {ID_FILE_SAVE_AS, "file_save_as", "Save &As..."},
    {0, nullptr, nullptr},
    {ID_FILE_PRINT, "file_pint", "&Print"},
    {ID_FILE_PRINT_PREVIEW, "file_print_preview", "Print Preview"},
    {ID_FILE_PRINT_SETUP, "file_print_setup", "Print Setup"},
    {0, nullptr, nullptr},
    {ID_CHANGE_PASSWORD, "file_changepassword", "Change &Password..."},
    {0, nullptr, nullptr},
    {ID_APP_EXIT, "file_exit", "E&xit"},
};
// Two of these keys begin with help_ although their items sit in this menu: the key serves only
// the lookup in the language file, and the table decides the place.
const MenuItem kOperationMenu[] = {
    {ID_AUTO_DETECT, "operation_auto_detect", "&Auto Detect"},
    {ID_MANUAL_DETECT, "operation_manual_detect", "&Manual Detect"},
    {0, nullptr, nullptr},
    {ID_SETUP, "operation_setup", "&Setup..."},
    {0, nullptr, nullptr},
    {ID_PROXY_SERVER, "help_proxy_server", "&Proxy Server"},
    {ID_FLEET_SERVICE, "help_tendwell_service", "Tendwell Database Service"},
};
const MenuItem kHelpMenu[] = {
    {ID_HELP_CONTENT, "help_content", "&User's Guide"},
    {0, nullptr, nullptr},
    {ID_CHECK_UPDATES, "help_update", "Check for &Updates"},
    {0, nullptr, nullptr},
    {ID_APP_ABOUT, "help_about", "&About..."},
};

// [main] keys with their English defaults and buffer sizes.
struct MainKey {
  const char* key;
  const char* text;
  size_t size;
};
// mainText() searches this table by key. A text used by the window belongs here, because a key
// that is missing gets an empty default.
const MainKey kMainKeys[] = {
    {"str_failtoloadmodule",
     "Failed to load the modules, perhaps the firmware version is too low, or program is collapsed.", 128},
    {"msgbox_error", "ERROR", 20},
    {"msgbox_prompt", "PROMPT", 20},
    {"str_short_comment", "Please detect and choose an instrument or open a saved file.", 256},
    {"str_nodata_to_save", "No data to save.", 40},
    {"str_untitled", "Untitled", 20},
    {"str_fail_to_open_file", "Failed to open this file.", 50},
    {"str_fail_to_save_file", "Failed to save this file.", 50},
    {"str_saved_without_others",
     "What is loaded was saved. The file this project was opened from can no longer be read, so its other contents "
     "(instruments and modules not loaded now) were not carried over.",
     256},
    {"str_continueopen", "This operation will drop the current data. Would you like to continue?", 100},
    {"str_prompt_to_save", "Content has been changed. Do you want to save?", 100},
    {"str_failed_updated", "Failed to start download center.", 128},
    {"msgbox_check_update", "Check for Updates", 64},
    {"user_type_basicuser", "Basic User", 20},
    {"user_type_datamanager", "Data Manager", 20},
    {"user_type_admin", "Administrator", 20},
    {"tt_file_open", "Open a saved file", 40},
    {"tt_file_save", "Save current data", 40},
    {"tt_op_auto_detect", "Detect the instruments automatically", 40},
    {"tt_op_manual_detect", "Detect the instrument by the setting", 40},
    {"tt_op_setup", "Setup options", 40},
    {"tt_file_print", "Print", 40},
    {"online", "Online", 64},
    {"offline", "Offline", 64},
    {"controller", "Controllers", 64},
    {"cradle", "Cradles", 64},
    {"instrument", "Instruments", 64},
    {"str_users_guide", "User's Guide", 64},
};

QString qtext(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString qtext(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
// Reads a fixed array of UTF-16 units that may lack a terminator: it stops at the first zero or
// after units elements. A 7-unit field holding "1.20" and then zeros gives four characters.
QString wide(const char16_t* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return QString::fromUtf16(text, static_cast<qsizetype>(n));
}
// The byte counterpart of wide(): cuts at the first zero or at size, then converts from the ANSI
// code page into the UTF-8 that qtext() expects.
std::string field(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  while (n < size && bytes[n]) ++n;
  return velmora::fromAnsi(std::string_view(reinterpret_cast<const char*>(bytes), n));
}
// Joins the 32-byte field at offset 36 with the 16-byte field at offset 0 in brackets: "Rack" and
// "12" give "Rack(12)". The record must therefore have at least 68 readable bytes.
std::string recordText(const uint8_t* r) {
  return field(r + 36, 32) + "(" + field(r, 16) + ")";
}

// The record behind a tree item, with the list it came from.
constexpr int kRecordRole = Qt::UserRole + 1;
// Where that record lies in the host's topology while the tree is built.
constexpr int kRecordAddressRole = Qt::UserRole + 2;

}  // namespace

// ---------------------------------------------------------------------------

QString MainWindow::mainText(const char* key) const {
  // Nothing is cached here: each call passes the present languageId, so a text follows the
  // language setting in force when it is asked for.
  for (const auto& k : kMainKeys)
    if (std::strcmp(k.key, key) == 0)
      return qtext(modkit::ReadLangString(ctx_.paths().langFile, ctx_.settings.languageId, "main", key, k.text, k.size));
  // A key outside the table is still looked up, with an empty default and a limit of 256.
  return qtext(modkit::ReadLangString(ctx_.paths().langFile, ctx_.settings.languageId, "main", key, "", 256));
}

// checkDone_ starts as true, meaning that no version check is running. It and the channel are
// shared pointers because the check thread may outlive the window.
MainWindow::MainWindow(HostContext& ctx, MainWindowServices services)
    : ctx_(ctx), services_(std::move(services)), checkChannel_(std::make_shared<CheckChannel>()),
      checkDone_(std::make_shared<std::atomic<bool>>(true)) {
  setObjectName("VEL2");
  // Set before the poster and the lost-link watch are installed, since both drop what they get
  // while the receiver is null.
  checkChannel_->receiver = this;
  ctx_.attachModuleUi(this);
  // The menus come before the frame: createFrame() takes the toolbar's actions from actions_, and
  // a lookup there for an id not yet built would yield a null action.
  createMenus();
  createFrame();
  readStartupSettings();
  setMinimumSize(1024, 768);
  applyPlacement();
  UpdateMainTitle(nullptr, false);
  SetCommandEnabled(ID_FILE_PRINT, false);
  SetCommandEnabled(ID_FILE_PRINT_PREVIEW, false);
  SetCommandEnabled(ID_FILE_PRINT_SETUP, true);
  // The core's threads post from their own thread, and may hold a copy of
  // the poster past this window: the channel's receiver is cleared under its
  // lock when the window goes.
  ctx_.core().SetWindowPoster([channel = checkChannel_](uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    std::lock_guard lock(channel->lock);
    if (channel->receiver) modkit_ui::PostHostMessage(channel->receiver, message, wParam, lParam);
  });
  // Started after the poster is in place, so whatever the core posts from here on can reach this
  // window.
  ctx_.core().StartStationServer();
  // The watch gets a plain pointer to the channel, not a share in it, so it has to be cleared
  // before checkChannel_ goes; the destructor does that first.
  Linkhelp_SetLostWatch(&MainWindow::LinkLostFromAnyThread, checkChannel_.get());
  // Posted, not called, so the login dialog opens from the event loop, after the constructor has
  // finished.
  modkit_ui::PostHostMessage(this, WM_HOST_AFTER_CREATE);
}

// The order matters. The lost-link watch holds a raw channel pointer and goes first;
// destroyWindow() then unloads the modules while this window is still attached as their UI; only
// after that are the poster and the module UI taken away.
MainWindow::~MainWindow() {
  Linkhelp_ClearLostWatch(checkChannel_.get());
  if (!destroyed_) destroyWindow();
  ctx_.core().SetWindowPoster(nullptr);
  ctx_.attachModuleUi(nullptr);
  // Destroying a std::thread that is still joinable ends the program, so one left over is let go.
  // It runs on its own copies and touches updateResult_ only while the channel has a receiver.
  if (checkThread_.joinable()) checkThread_.detach();
}

void MainWindow::createMenus() {
  auto build = [this](const char* key, const char* text, const MenuItem* items, size_t count) {
    QMenu* menu = menuBar()->addMenu(qtext(modkit::ReadLangString(ctx_.paths().langFile, ctx_.settings.languageId, "main", key,
                                                       text, 64)));
    for (size_t i = 0; i < count; ++i) {
      if (!items[i].id) {
        menu->addSeparator();
        continue;
      }
      QString label = qtext(modkit::ReadLangString(ctx_.paths().langFile, ctx_.settings.languageId, "main", items[i].key,
                                        items[i].text, 64));
      QAction* a = menu->addAction(label);
      a->setProperty(modkit_ui::kCommandIdProperty, items[i].id);
      int id = items[i].id;
      connect(a, &QAction::triggered, this, [this, id] { command(id); });
      // The menu owns the action; the map keeps a plain pointer for the toolbar,
      // SetCommandEnabled() and isCommandEnabled().
      actions_[id] = a;
    }
  };
  build("file", "&File", kFileMenu, std::size(kFileMenu));
  build("operation", "&Operation", kOperationMenu, std::size(kOperationMenu));
  build("help", "&Help", kHelpMenu, std::size(kHelpMenu));
  // Alt with "?" or "/" opens About, as character keys.
  for (const char* k : {"Alt+?", "Alt+/"}) {
    auto* s = new QShortcut(QKeySequence(k), this);
    connect(s, &QShortcut::activated, this, [this] { command(ID_APP_ABOUT); });
  }
}

void MainWindow::createFrame() {
  client_ = new FrameClient(this);
  setCentralWidget(client_);

  toolBar_ = new QToolBar(client_);
  toolBar_->setObjectName("toolbar");
  toolBar_->setProperty(modkit_ui::kControlIdProperty, 1100);
  toolBar_->setIconSize(QSize(48, 48));
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  // image is the index given to ToolbarIcon() and id the menu command behind the button. A
  // negative image marks a separator, as between Print and Auto Detect.
  struct Button {
    int image, id;
  } const buttons[] = {{0, ID_FILE_OPEN}, {1, ID_FILE_SAVE}, {8, ID_FILE_PRINT}, {-1, 0},
                       {2, ID_AUTO_DETECT}, {3, ID_MANUAL_DETECT}, {4, ID_SETUP}};
  for (const auto& b : buttons) {
    if (b.image < 0) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* menuAction = actions_[b.id];
    // The toolbar shares the menu item's action, so enabling one enables both.
    menuAction->setIcon(ToolbarIcon(b.image));
    menuAction->setToolTip(GetToolTipText(b.id));
    toolBar_->addAction(menuAction);
  }
  // Fixed once the buttons are in, since the size hint depends on them. arrangeChildren() and
  // CreateButton() work out their positions from this height.
  toolBar_->setFixedHeight(toolBar_->sizeHint().height());

  moduleArea_ = new ModuleClient(this, client_);
  // A provisional place; the layout run by BuildTopologyTree() at the end of this method replaces
  // it.
  moduleArea_->setGeometry(181, 50, 500, 400);

  auto* sb = statusBar();
  sb->setProperty(modkit_ui::kControlIdProperty, 1101);
  // A width of 0 marks the part that stretches, so part 2 takes the room left over. Parts 0 and 1
  // get 200 and 250 as minimum widths, and part 3, which shows the user type, stays at 250.
  const int widths[] = {200, 250, 0, 250};
  for (int i = 0; i < 4; ++i) {
    statusParts_[i] = new QLabel(sb);
    statusParts_[i]->setObjectName(QString("statusPart%1").arg(i));
    // The instrument and its port are never cut: those parts grow with
    // their text from their usual width.
    if (widths[i]) (i < 2 ? statusParts_[i]->setMinimumWidth(widths[i]) : statusParts_[i]->setFixedWidth(widths[i]));
    sb->addWidget(statusParts_[i], widths[i] ? 0 : 1);
  }
  // Without a topology this makes no tree and only lays out the frame.
  BuildTopologyTree(false);
}

void MainWindow::readStartupSettings() {
  const auto& lang = ctx_.paths().langFile;
  int lid = ctx_.settings.languageId;
  // A tip picked at random from the language file's list.
  std::string count = modkit::ReadLangString(lang, lid, "main", "tip_number", "0", 8);
  // Text that is not a number gives 0, and the tip line then stays as it is.
  int n = std::atoi(count.c_str());
  if (count != "0" && n > 0) {
    std::random_device rd;
    // The remainder runs from 0 to n - 1, so adding 1 matches keys that count from one: with n =
    // 12, k lies between 1 and 12 and the key between "tip001" and "tip012".
    int k = static_cast<int>(rd() % static_cast<unsigned>(n)) + 1;
    std::string name = modkit::ReadLangString(lang, lid, "main", "tip_name", "Tip: ", 16);
    char key[16];
    std::snprintf(key, sizeof key, "tip%03d", k);
    std::string tip = modkit::ReadLangString(lang, lid, "main", key, "N/A", 256);
    tipLine_ = qtext(velmora::cutToUtf16Units(name + " " + tip, 256));
  }
  // The host's own version, from version.tpf beside the program.
  auto entry = ctx_.instruments().reader()(ctx_.paths().programFolder / "version.tpf", "ver_info");
  // Without the entry softwareName_ keeps its earlier value; startVersionCheck() later passes this
  // name to the check.
  if (entry) softwareName_ = SoftwareNameOfVersionInfo(*entry);
  // The link from the saved settings counts as current until a project, an instrument or the setup
  // dialog brings another.
  ctx_.current.link = LinkFromSettings(ctx_.settings);
  ctx_.SyncCoreSettings();
}

void MainWindow::applyPlacement() {
  const auto& s = ctx_.settings;
  // Saved sizes below the window's minimum are raised: a stored 800 by 600 opens as 1024 by 768.
  resize(std::max(s.posWidth, 1024), std::max(s.posHeight, 768));
  move(s.posX, s.posY);
  QScreen* screen = QGuiApplication::screenAt(QPoint(s.posX, s.posY));
  // screenAt() returns null when no screen contains the point, for example after a second monitor
  // was removed; the primary screen is then the measure.
  if (!screen) screen = QGuiApplication::primaryScreen();
  bool beyond = false;
  if (screen) {
    QRect g = screen->geometry();
    // right() and bottom() are the last pixels inside. With a single 1920 by 1080 screen at the
    // origin, right() is 1919, so a saved x of 2000 counts as beyond, and the window is maximised
    // rather than left out of sight.
    beyond = s.posX > g.right() || s.posY > g.bottom();
  }
  if (s.maximum || beyond) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Show events come again each time the window is shown; only the first one lays out the frame
  // here.
  if (!placed_) {
    placed_ = true;
    layoutFrame();
  }
}

// A dialog runner in services_ takes the place of exec(). Callers compare the result with
// QDialog::Accepted, so it has to return the same codes.
int MainWindow::runDialog(QDialog& d) {
  if (services_.runDialog) return services_.runDialog(d);
  return d.exec();
}

// Returns null for an unknown id. find() is used because operator[] would add an empty entry.
QAction* MainWindow::action(int id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

bool MainWindow::isCommandEnabled(int id) const {
  QAction* a = action(id);
  return a && a->isEnabled();
}

// part runs from 0 to 3; at() throws for anything else instead of reading past the end.
QString MainWindow::statusText(int part) const { return statusParts_.at(part)->text(); }

QWidget* MainWindow::moduleArea() const { return moduleArea_; }

// An id without a menu action is ignored. Open, Save, Print, both Detect commands and Setup share
// their action with the toolbar, so the button changes along with the menu item.
void MainWindow::SetCommandEnabled(int id, bool enable) {
  if (QAction* a = action(id)) a->setEnabled(enable);
}

QString MainWindow::GetToolTipText(int id) const {
  switch (id) {
    case ID_FILE_OPEN: return mainText("tt_file_open");
    case ID_FILE_SAVE: return mainText("tt_file_save");
    case ID_AUTO_DETECT: return mainText("tt_op_auto_detect");
    case ID_MANUAL_DETECT: return mainText("tt_op_manual_detect");
    case ID_SETUP: return mainText("tt_op_setup");
    case ID_FILE_PRINT: return mainText("tt_file_print");
    default: return QString();
  }
}

QString MainWindow::fileNamePart(const fs::path& p) const { return qtext(p.filename().string()); }

// With mark false this sets the project's path as well as the title: a null or empty path clears
// currentPath_, and the next Save then asks for a name. With mark true, path is ignored and an
// asterisk is added, so "[a.vel]" becomes "[a.vel *]" for loaded modules.
void MainWindow::UpdateMainTitle(const fs::path* path, bool mark) {
  const bool loaded = ctx_.modules().modulesLoaded();
  QString title = windowTitleText_;
  if (!mark) {
    if (path && !path->empty()) {
      currentPath_ = *path;
      title = QString("%1 - [%2]").arg(windowTitleText_, fileNamePart(currentPath_));
    } else {
      currentPath_.clear();
      if (loaded) title = QString("%1 - [%2]").arg(windowTitleText_, mainText("str_untitled"));
    }
  } else if (loaded) {
    QString name = currentPath_.empty() ? mainText("str_untitled") : fileNamePart(currentPath_);
    title = QString("%1 - [%2 *]").arg(windowTitleText_, name);
  }
  // The state of Save is derived from modified_, so callers have to set modified_ before they call
  // this method.
  refreshProjectCommands();
  setWindowTitle(title);
}

void MainWindow::refreshProjectCommands() {
  const bool loaded = ctx_.modules().modulesLoaded();
  SetCommandEnabled(ID_FILE_OPEN, true);
  // Save needs unsaved changes, while Save As and Close need only loaded modules.
  SetCommandEnabled(ID_FILE_SAVE, loaded && modified_);
  SetCommandEnabled(ID_FILE_SAVE_AS, loaded);
  SetCommandEnabled(ID_FILE_CLOSE, loaded);
  refreshPrintState();
}

void MainWindow::refreshPrintState() {
  quintptr answer = 0;
  // An lParam of 1 makes this a question: a non-zero answer means the active module can print.
  // command() sends the same message with lParam 0 to print or preview. Without an active module
  // the answer stays 0 and both commands are disabled.
  if (QWidget* w = ctx_.modules().GetActiveModuleWindow()) answer = modkit_ui::SendHostMessage(w, WM_MODULE_PRINT, 0, 1);
  SetCommandEnabled(ID_FILE_PRINT, answer != 0);
  SetCommandEnabled(ID_FILE_PRINT_PREVIEW, answer != 0);
}

// A null record clears the three instrument parts and leaves part 3, the user type, alone. The
// record is only read during the call.
void MainWindow::ShowInstrumentInStatusBar(const InstrumentInfoToGet* r) {
  if (!r) {
    for (int i = 0; i < 3; ++i) statusParts_[i]->clear();
    return;
  }
  QString part0 = wide(r->productNameW, 100) + " " + wide(r->firmwareText, 7);
  if (r->optionBit5 == 1) part0 += " (Beta)";
  QString part1;
  const DxbHeader& h = r->link;
  switch (h.transport) {
    case DXB_TRANSPORT_SERIAL:
      // Serial port 3 at 115200 gives the label of "COM3" followed by " 115200bps".
      part1 = QString("%1 %2bps").arg(PortLabel(QString("COM%1").arg(h.serialPort))).arg(h.baudRate);
      break;
    case DXB_TRANSPORT_USB: {
      QString name = qtext(corehelp::dxbUsbDisplayName(h)), inst = qtext(corehelp::dxbUsbInstance(h));
      // The top bit is masked off for display, so 0x83 shows as Cradle3. Whether a cradle is named
      // at all depends on the unmasked value, and 0 leaves it out.
      int cradle = h.cradle & 0x7F;
      part1 = h.cradle ? QString("%1(%2) Cradle%3").arg(name, inst).arg(cradle) : QString("%1(%2)").arg(name, inst);
      break;
    }
    case DXB_TRANSPORT_DRIVE: part1 = qtext(velmora::fromAnsi(corehelp::dxbDrivePath(h))); break;
    case DXB_TRANSPORT_STATION: part1 = qtext(LinkText(h)); break;
    default: break;
  }
  QString part2;
  // The special text is shown only when optionBit6 is set; otherwise part 2 is emptied.
  if (r->optionBit6) part2 = qtext(field(reinterpret_cast<const uint8_t*>(r->specialInfo), sizeof r->specialInfo));
  statusParts_[0]->setText(part0.left(249));
  statusParts_[1]->setText(part1.left(249));
  statusParts_[2]->setText(part2.left(249));
}

// ---------------------------------------------------------------------------
// Layout

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // arrangeChildren() alone would not tell the modules, so the window's own resize goes through
  // layoutFrame(), which also sends them the size message.
  layoutFrame(isMaximized() ? modcontract::SIZE_MAXIMIZED : modcontract::SIZE_RESTORED, clientSizeParam());
}

void MainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Minimising moves no child, but the modules still hear of it.
  if (e->type() == QEvent::WindowStateChange && isMinimized()) layoutFrame(modcontract::SIZE_MINIMIZED, 0);
}

// The client area: the window below its menu bar (the frame with the
// toolbar, and the status bar).
quintptr MainWindow::clientSizeParam() const {
  const int w = width();
  const int h = height() - (menuBar()->isVisible() ? menuBar()->height() : 0);
  // The width goes into the low 16 bits and the height into the next 16. A 1024 by 768 window with
  // a menu bar 22 high gives 1024 and 746, packed as 0x02EA0400. The clamps keep one half from
  // spilling into the other.
  return (static_cast<quintptr>(std::clamp(w, 0, 0xFFFF))) | (static_cast<quintptr>(std::clamp(h, 0, 0xFFFF)) << 16);
}

void MainWindow::layoutFrame(quintptr sizeKind, quintptr clientSize) {
  // The children are placed before the modules hear of the size, so a module that wants another
  // geometry can set it while handling WM_SIZE without being overruled here.
  arrangeChildren();
  for (const auto& s : ctx_.modules().slots())
    if (s.moduleWindow) modkit_ui::SendHostMessage(s.moduleWindow, modcontract::WM_SIZE, sizeKind, clientSize);
}

void MainWindow::arrangeChildren() {
  // The client area can be resized before the toolbar has been made; there is nothing to arrange
  // yet.
  if (!client_ || !toolBar_) return;
  const int w = client_->width(), h = client_->height();
  toolBar_->setGeometry(0, 0, w, toolBar_->height());
  const int tbh = toolBar_->height();
  // While minimised, the children keep the geometry they had.
  if (windowState() & Qt::WindowMinimized) return;
  const int top = tbh + 1;
  // A client area of 1200 by 700 under a toolbar 60 high leaves a height of 639 and a width of
  // 1199 minus the left panel. The floor of 0 covers windows smaller than the panel or the
  // toolbar.
  const int width = std::max(0, w - (kLeftPanelWidth + 1));
  const int height = std::max(0, h - tbh - 1);
  moduleArea_->setGeometry(kLeftPanelWidth + 1, top, width, height);
  // isHidden() tells whether the tree itself was hidden, even before the main window is on screen;
  // isVisible() would be false until then. A shown tree covers the left panel as well and takes
  // the place of the module area.
  if (topologyTree_ && !topologyTree_->isHidden()) {
    topologyTree_->setGeometry(1, top, width + kLeftPanelWidth, height);
    moduleArea_->hide();
  } else {
    moduleArea_->show();
  }
  // The path tree sits at the right end of the toolbar: on one 1200 wide it starts at x 800.
  if (pathTree_ && !pathTree_->isHidden()) pathTree_->setGeometry(toolBar_->width() - 400, 0, 400, tbh);
  // A module window fills the area unless the module sizes it otherwise
  // when the size message reaches it.
  for (const auto& s : ctx_.modules().slots())
    if (s.moduleWindow) s.moduleWindow->setGeometry(0, 0, width, height);
  moduleArea_->update();
  client_->update();
}

// ---------------------------------------------------------------------------
// Station trees

void MainWindow::DestroyTopologyTrees() {
  // Deleting a null pointer does nothing, so this may be called without trees. The pointers are
  // cleared because the layout that follows tests them.
  delete topologyTree_;
  topologyTree_ = nullptr;
  delete pathTree_;
  pathTree_ = nullptr;
  layoutFrame();
}

// The two views exclude each other: the station tree on one side, the path tree with the module
// buttons on the other. The module area follows in arrangeChildren(), according to whether the
// tree is hidden.
void MainWindow::ShowStationView(bool on) {
  if (topologyTree_) topologyTree_->setVisible(on);
  if (pathTree_) pathTree_->setVisible(!on);
  for (auto& b : buttons_)
    if (b && b->window()) b->window()->setVisible(!on);
  layoutFrame();
}

void MainWindow::ToggleTopologyView() {
  if (topologyTree_ && !topologyTree_->isHidden()) {
    ShowStationView(false);
    moduleArea_->show();
  } else {
    ShowStationView(true);
    moduleArea_->hide();
  }
  // The layout has the last word on the module area: arrangeChildren() shows or hides it by the
  // state of the tree.
  layoutFrame();
}

// Replaces the station tree with one built from ctx_.topology. Without a topology there is no tree
// afterwards, and topologyTree_ stays null.
void MainWindow::BuildTopologyTree(bool show) {
  delete topologyTree_;
  topologyTree_ = nullptr;
  StationTopology& t = ctx_.topology;
  if (!t.present()) {
    layoutFrame();
    return;
  }
  topologyTree_ = new QTreeWidget(client_);
  topologyTree_->setObjectName("Topology Tree");
  topologyTree_->setProperty(modkit_ui::kControlIdProperty, kTopologyTreeId);
  topologyTree_->setHeaderHidden(true);
  topologyTree_->setRootIsDecorated(true);
  topologyTree_->setIconSize(QSize(kInstrumentIconSize, kInstrumentIconSize));
  topologyTree_->setVisible(show);
  connect(topologyTree_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OnTopologyTreeDoubleClick(item); });
  ShowStationView(show);
  // A build with show false ends here with an empty, hidden tree; the records and their marks are
  // left untouched.
  if (!show) return;

  // Forgetting the earlier choice makes the next double-click on a station count as a new pick, so
  // OnTopologyTreeDoubleClick() reloads the modules.
  ctx_.chosenStation.fill(0);
  // Bytes 118 to 120 of a record are marks for the tree: 118 says the record has been handled, 119
  // holds its index counted from one, and 120 its place: 0 for a controller, the slot for a
  // cradle, 128 plus the slot for an instrument. Old marks must go, or the offline list would skip
  // those records.
  for (StationPart* part : {&*t.controllers, &*t.cradles, &*t.instruments})
    for (size_t i = 0; i < part->count(); ++i) std::memset(part->record(i) + 118, 0, 3);

  // Makes a root when parent is null. With a record, the item gets a copy of its bytes and, for
  // now, its address, which sync uses at the end to refresh the copy.
  auto node = [&](QTreeWidgetItem* parent, const QString& text, const uint8_t* record) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(topologyTree_);
    item->setText(0, text);
    if (record) {
      item->setData(0, kRecordRole, QByteArray(reinterpret_cast<const char*>(record), kStationRecordSize));
      item->setData(0, kRecordAddressRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    }
    // Stations and instruments show their model's icon, roots and groups image 0.
    const uint32_t id = record ? record[16] | record[17] << 8 | record[18] << 16 | uint32_t(record[19]) << 24 : 0;
    // The id is put together from bytes 16 to 19, lowest first, whatever the machine's byte order:
    // 34 12 00 00 in hex gives 0x1234.
    item->setIcon(0, ctx_.instrumentImages().icon(record ? ctx_.instruments().IconIndexForId(id) : 0));
    return item;
  };
  // Indexes in the topology count from one, so 0 refers to no record and index - 1 is the
  // position. Test this before calling record().
  auto inRange = [](uint32_t index, const StationPart& part) { return index >= 1 && index <= part.count(); };
  auto refresh = [](QTreeWidgetItem* item, const uint8_t* record) {
    item->setData(0, kRecordRole, QByteArray(reinterpret_cast<const char*>(record), kStationRecordSize));
  };

  QTreeWidgetItem* firstRoot = nullptr;
  // The online branch belongs to stationPick 0; any other pick gives at most the offline branch.
  if (ctx_.current.link.stationPick == 0) {
    QTreeWidgetItem* online = node(nullptr, mainText("online"), nullptr);
    firstRoot = online;
    QTreeWidgetItem* parent = online;
    bool stop = false;
    if (t.controllers->count() > 0) {
      uint32_t ci = t.controllerIndex();
      // When controllers are listed but the current one is out of range or invalid, the online
      // root stays empty and collapsed, and no slot is examined.
      if (!inRange(ci, *t.controllers) || !IsValidStationRecord(t.controllers->record(ci - 1))) {
        stop = true;
        firstRoot = nullptr;  // the root is not expanded
      } else {
        uint8_t* r = t.controllers->record(ci - 1);
        r[118] = 1, r[119] = static_cast<uint8_t>(ci), r[120] = 0;
        parent = node(online, qtext(recordText(r)), r);
      }
    }
    // An empty or invalid slot is passed over. A cradle without a valid instrument still gets its
    // node, because that node is made before the instrument is checked.
    for (int slot = 1; !stop && slot <= 10; ++slot) {
      uint32_t ci = t.cradleIndex(slot);
      if (!inRange(ci, *t.cradles) || !IsValidStationRecord(t.cradles->record(ci - 1))) continue;
      uint8_t* c = t.cradles->record(ci - 1);
      c[118] = 1, c[119] = static_cast<uint8_t>(ci), c[120] = static_cast<uint8_t>(slot);
      // With controller records the slot goes in front as two digits: slot 3 shows as "[03]
      // Rack(12)".
      QString text = t.hasControllerRecords()
                         ? QString("[%1] %2").arg(slot, 2, 10, QChar('0')).arg(qtext(recordText(c)))
                         : qtext(recordText(c));
      QTreeWidgetItem* cradleItem = node(parent, text, c);
      uint32_t ii = t.instrumentIndex(slot);
      if (!inRange(ii, *t.instruments) || !IsValidStationRecord(t.instruments->record(ii - 1))) continue;
      uint8_t* r = t.instruments->record(ii - 1);
      // An instrument's place is the slot plus 128, so the one in slot 3 gets 131 while its cradle
      // has 3; the highest value, 138, still fits a byte.
      r[118] = 1, r[119] = static_cast<uint8_t>(ii), r[120] = static_cast<uint8_t>(128 + slot);
      node(cradleItem, qtext(recordText(r)), r);
    }
  }
  if (t.hasControllerRecords()) {
    QTreeWidgetItem* offline = node(nullptr, mainText("offline"), nullptr);
    // The offline root is expanded only when a station pick kept the online branch from being
    // built. After an invalid controller neither root is expanded.
    if (!firstRoot && ctx_.current.link.stationPick != 0) firstRoot = offline;
    QTreeWidgetItem* group = node(offline, mainText("instrument"), nullptr);
    std::vector<uint8_t*> marked;
    // Collects the records already placed in the online branch, so the offline group can leave out
    // instruments shown there.
    for (StationPart* part : {&*t.controllers, &*t.cradles, &*t.instruments})
      for (size_t i = 0; i < part->count(); ++i)
        if (part->record(i)[118]) marked.push_back(part->record(i));
    for (size_t i = 0; i < t.instruments->count(); ++i) {
      uint8_t* r = t.instruments->record(i);
      if (r[118] || !IsValidStationRecord(r)) continue;
      QString text = qtext(recordText(r));
      bool same = false;
      for (uint8_t* m : marked)
        if (QString::compare(qtext(recordText(m)), text, Qt::CaseInsensitive) == 0) same = true;
      // Marked and remembered even when the text was a repeat, so each text appears once in this
      // group; the comparison ignores case.
      r[118] = 1;
      marked.push_back(r);
      if (!same) node(group, text, r);
    }
  }
  // Item data carries each node's own record with its marks as they stand
  // now: a record the station lists twice must not lend its marks to the
  // other one.
  std::function<void(QTreeWidgetItem*)> sync = [&](QTreeWidgetItem* item) {
    // Roots and groups carry no address; the value reads as 0 for them and only their children are
    // visited.
    if (auto address = item->data(0, kRecordAddressRole).value<quintptr>()) {
      refresh(item, reinterpret_cast<const uint8_t*>(address));
      item->setData(0, kRecordAddressRole, QVariant());  // the topology may be replaced later
    }
    for (int i = 0; i < item->childCount(); ++i) sync(item->child(i));
  };
  for (int i = 0; i < topologyTree_->topLevelItemCount(); ++i) sync(topologyTree_->topLevelItem(i));
  if (firstRoot) firstRoot->setExpanded(true);
  layoutFrame();
}

// Builds the small tree in the toolbar that shows the way from the root to item. It stays hidden
// until ShowStationView(false) shows it.
void MainWindow::BuildPathTree(QTreeWidgetItem* item) {
  delete pathTree_;
  pathTree_ = new QTreeWidget(toolBar_);
  pathTree_->setObjectName("Topology Small Tree");
  pathTree_->setProperty(modkit_ui::kControlIdProperty, kPathTreeId);
  pathTree_->setHeaderHidden(true);
  pathTree_->setFrameShape(QFrame::NoFrame);
  pathTree_->setItemsExpandable(false);  // nodes cannot be collapsed
  pathTree_->setSelectionMode(QAbstractItemView::NoSelection);
  pathTree_->setAutoFillBackground(true);
  pathTree_->setBackgroundRole(QPalette::Button);
  std::vector<QString> levels;  // the item first
  for (QTreeWidgetItem* i = item; i; i = i->parent()) levels.push_back(i->text(0).left(199));
  std::reverse(levels.begin(), levels.end());  // root first
  // The toolbar has room for three levels, so the first two are joined until three remain: Online,
  // controller, cradle, instrument becomes "Online:controller", cradle, instrument.
  while (levels.size() > 3) {
    levels[0] = levels[0] + ":" + levels[1];
    levels.erase(levels.begin() + 1);
  }
  QTreeWidgetItem* parent = nullptr;
  // Each level becomes the child of the one before, so after the loop parent is the chosen item
  // itself.
  for (const QString& text : levels) {
    parent = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(pathTree_);
    parent->setText(0, text);
  }
  pathTree_->expandAll();
  if (parent) pathTree_->setCurrentItem(parent);
  connect(pathTree_, &QTreeWidget::itemDoubleClicked, this, [this] { ToggleTopologyView(); });
  pathTree_->hide();
}

void MainWindow::OnTopologyTreeDoubleClick(QTreeWidgetItem* item) {
  if (!item) return;
  QByteArray data = item->data(0, kRecordRole).toByteArray();
  // Roots and groups have no record, so their data is empty and a double-click on them does
  // nothing here.
  if (data.size() != static_cast<qsizetype>(kStationRecordSize)) return;
  StationRecord picked{};
  std::copy(data.begin(), data.end(), picked.begin());
  // The whole record is compared, marks included. A new pick is stored and its path tree built
  // before the reload starts; picking the same station again only switches the view.
  if (picked != ctx_.chosenStation) {
    ctx_.chosenStation = picked;
    BuildPathTree(item);
    showWait(WM_HOST_RELOAD_MODULES, 0);
  } else {
    ToggleTopologyView();
  }
}

// ---------------------------------------------------------------------------
// Module host UI

void MainWindow::CreateButton(int slot, void* library) {
  auto b = std::make_unique<CModuleButton>();
  // Buttons are 60 high with a gap of 5: under a toolbar 60 high, slot 2 starts at y 198. The id
  // is the first button id plus the slot, which command() turns back into the slot.
  b->Create("Untitled", 5, toolBar_->height() + 8 + 65 * slot, 170, 60, client_, ID_MODULE_BUTTON_FIRST + slot,
            true);
  // A module's picture is its PNG resource 11120, found through the lookup
  // function its library may export.
  using FindResourceFn = const unsigned char* (*)(const char*, int, size_t*);
  // dlsym() returns null when the library does not export the function; the button then has no
  // picture.
  if (auto find = reinterpret_cast<FindResourceFn>(dlsym(library, "FindModuleResource"))) {
    size_t size = 0;
    const unsigned char* bytes = find("PNG", kModulePictureId, &size);
    // An empty picture, or one of 64 MiB and more, is ignored.
    if (bytes && size > 0 && size < (64u << 20))
      b->SetImage(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
  }
  b->SetGradient(0xB4B4B4, 0xFFFFFF);
  b->SetFont("Arial", 12, 0);
  b->onClicked = [this](int id) { command(id); };
  // Modules are loaded while the station tree may be showing; the button then starts hidden and
  // appears with ShowStationView(false).
  if (topologyTree_ && !topologyTree_->isHidden()) b->window()->hide();
  buttons_[slot] = std::move(b);
}

void MainWindow::SetButtonCaption(int slot, const std::u16string& caption) {
  if (buttons_[slot]) buttons_[slot]->SetCaption(qtext(caption).toStdString());
}

void MainWindow::DestroyButton(int slot) { buttons_[slot].reset(); }

// Module windows share one area and lie on top of each other, so the one shown is fitted to the
// area and raised above its siblings.
void MainWindow::ShowModuleWindow(QWidget* window, bool show) {
  if (!window) return;
  if (show) {
    window->setGeometry(0, 0, moduleArea_->width(), moduleArea_->height());
    window->show();
    window->raise();
  } else {
    window->hide();
  }
}

// Tests the window's own hidden flag. isVisible() would also be false while the station tree hides
// the module area around a module that is shown.
bool MainWindow::IsModuleWindowVisible(QWidget* window) { return window && !window->isHidden(); }

void MainWindow::ModuleShown(int) {
  // The tree has to be hidden before the layout runs, or arrangeChildren() would hide the module
  // area again.
  if (topologyTree_) topologyTree_->hide();
  moduleArea_->show();
  layoutFrame();
}

void MainWindow::Repaint() {
  if (client_) client_->update();
}

// ---------------------------------------------------------------------------
// Commands

void MainWindow::command(int id, quintptr lParam) {
  // Queued calls and actions can still arrive once destroyWindow() has run; they are dropped.
  if (destroyed_) return;
  switch (id) {
    case ID_FILE_OPEN: onOpen(); break;
    case ID_FILE_CLOSE: onClose(); break;
    // lParam tells what follows the save, kSaveThenExit or kSaveThenClose. It travels through
    // onSave() or onSaveAs() and the wait dialog to onSaveProject(), so none of these steps may
    // lose it.
    case ID_FILE_SAVE: onSave(lParam); break;
    case ID_FILE_SAVE_AS: onSaveAs(lParam); break;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
      if (QWidget* w = ctx_.modules().GetActiveModuleWindow())
        modkit_ui::SendHostMessage(w, WM_MODULE_PRINT, id == ID_FILE_PRINT ? 1 : 0, 0);
      break;
    case ID_FILE_PRINT_SETUP: onPrintSetup(); break;
    case ID_CHANGE_PASSWORD: onChangePassword(); break;
    case ID_APP_EXIT: close(); break;
    case ID_AUTO_DETECT:
    case ID_MANUAL_DETECT:
      // While the count is above 0, lost links are ignored, so losses during the search do not
      // clear the status bar. It must drop again once the search ends.
      ++probing_;
      if (services_.detect) {
        services_.detect(id == ID_AUTO_DETECT);
      } else {
        DetectionDialog dlg(this, id == ID_AUTO_DETECT);
        runDialog(dlg);
      }
      --probing_;
      break;
    case ID_SETUP: onSetup(); break;
    case ID_PROXY_SERVER:
      if (services_.proxyServer)
        services_.proxyServer();
      else
        EditProxySettings(ctx_.core(), this);
      break;
    case ID_FLEET_SERVICE:
      if (services_.fleetService) {
        services_.fleetService();
      } else {
        FleetServiceDialog dlg(this, ctx_, DefaultFleetDialogServices(ctx_));
        runDialog(dlg);
      }
      break;
    case ID_HELP_CONTENT: onHelp(); break;
    case ID_CHECK_UPDATES: onCheckForUpdates(true); break;
    case ID_APP_ABOUT: onAbout(); break;
    default:
      // Ids in the button range stand for module slots: the first id is slot 0. Other unknown ids
      // do nothing.
      if (id >= ID_MODULE_BUTTON_FIRST && id <= ID_MODULE_BUTTON_LAST) {
        int slot = id - ID_MODULE_BUTTON_FIRST;
        if (buttons_[slot]) buttons_[slot]->Select(true, true);
        ctx_.modules().ShowModule(slot);
        // Whether printing is possible depends on the active module, which has just been chosen
        // anew.
        refreshPrintState();
      }
      break;
  }
}

// Names this window as the receiver of message, so the work itself runs in handleHostMessage().
// The handlers end the wait with closeWait().
void MainWindow::showWait(unsigned message, quintptr lParam) {
  ShowWaitDialog(this, this, message, 0, lParam, ctx_.paths().langFile, ctx_.settings.languageId);
}

void MainWindow::closeWait() { CloseWaitDialog(); }

void MainWindow::onOpen() {
  if (ctx_.modules().modulesLoaded()) {
    int answer = ShowMessage(this, mainText("str_continueopen"), mainText("msgbox_prompt"), PromptIcon::Question,
                             QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The argument tells onClose() to carry on with opening if the user chooses to save first.
    onClose(true);
    // Kept (Cancel on the save question), or being saved first: the save
    // goes on with the rest of Open once it has closed the project.
    if (ctx_.modules().modulesLoaded()) return;
  }
  openChosenProject();
}

void MainWindow::openChosenProject() {
  QString chosen = services_.openFile ? services_.openFile(this, qtext(currentPath_.string()))
                                      : modkit_ui::GetOpenFileName(this, QString(), qtext(currentPath_.string()),
                                                                     "Velmora Studio Files (*.vel)");
  if (chosen.isEmpty()) return;
  // Redraws at once, because reading the project keeps the event loop busy.
  repaint();
  fs::path path = chosen.toStdString();
  std::string why;
  if (!ReadProjectGeneral(path, ctx_.current, ctx_.topology, &why)) {
    ShowMessage(this, mainText("str_fail_to_open_file"), mainText("msgbox_error"), PromptIcon::Error);
    return;
  }
  ctx_.openedFromFile = true;
  ctx_.chosenStation.fill(0);
  // Cleared before the title is updated, since that call derives the state of Save from it.
  modified_ = false;
  UpdateMainTitle(&path, false);
  // The message posted below carries a pointer to this record, so it has to be a member that
  // outlives this call; onInstrumentReady() copies it.
  openRecord_.info = ctx_.current;
  InstrumentInfoToWide(openRecord_.info);
  velmora::copyToBuffer(FormatFirmwareText(openRecord_.info.firmwareNumber), openRecord_.info.firmwareText, 7);
  openRecord_.topology = ctx_.topology;
  // A wParam of 0 says that the record comes from a file, not from a live instrument.
  modkit_ui::PostHostMessage(this, WM_HOST_INSTRUMENT_READY, 0, reinterpret_cast<quintptr>(&openRecord_));
}

void MainWindow::onInstrumentReady(quintptr live, quintptr record) {
  if (!record) return;
  // Taken over at once, so the sender's record may change afterwards.
  pending_ = *reinterpret_cast<const DetectedInstrument*>(record);
  pendingLive_ = live != 0;
  showWait(WM_HOST_LOAD_MODULES, 0);
}

bool MainWindow::loadFailed() {
  // The wait dialog is closed before the modal message appears. The title call with a null path
  // also clears currentPath_.
  closeWait();
  ShowInstrumentInStatusBar(nullptr);
  ShowMessage(this, mainText("str_failtoloadmodule"), mainText("msgbox_error"), PromptIcon::Error);
  UpdateMainTitle(nullptr, false);
  return false;
}

void MainWindow::onLoadModules() {
  ShowInstrumentInStatusBar(&pending_.info);
  ctx_.current = pending_.info;
  // A live instrument brings its topology in the record. For a file, ctx_.topology was already
  // filled by openChosenProject().
  if (pendingLive_) {
    // Every copy of a topology goes through its stored layout.
    StationTopology copy;
    std::vector<uint8_t> bytes;
    // If the topology cannot be serialised, copy stays as constructed and replaces the old one all
    // the same.
    if (SerializeTopology(pending_.topology, bytes)) ParseTopology(bytes.data(), bytes.size(), copy);
    ctx_.topology = std::move(copy);
    ctx_.chosenStation.fill(0);
  }
  const bool station = ctx_.topology.present();
  DestroyTopologyTrees();
  // The tree stands before the modules load, so CreateButton() can see whether its button has to
  // start hidden.
  BuildTopologyTree(true);
  if (!ctx_.LoadInstrumentModules(moduleArea_)) {
    loadFailed();
    return;
  }
  ShowStationView(station);
  // Loading can succeed and still leave no module; the status bar then names no instrument.
  if (!ctx_.modules().modulesLoaded()) ShowInstrumentInStatusBar(nullptr);
  if (pendingLive_) {
    // Data from a live instrument is in no project file yet, so it counts as unsaved. A new
    // temporary project replaces the previous one, and a failure to remove the old file is
    // ignored.
    modified_ = true;
    std::error_code ec;
    if (!ctx_.tempProjectPath.empty()) fs::remove(ctx_.tempProjectPath, ec);
    ctx_.tempProjectPath = NewTempProjectPath();
    WriteProjectGeneral(ctx_.tempProjectPath, ctx_.current, ctx_.topology, true);
    UpdateMainTitle(nullptr, false);
  } else {
    ctx_.modules().LoadModulesData(currentPath_.u16string());
    // Posted, so the wait dialog is closed before the device location dialog opens.
    modkit_ui::PostHostMessage(this, WM_HOST_RECONNECT);
  }
  refreshProjectCommands();
  moduleArea_->update();
  closeWait();
}

void MainWindow::onReconnect() {
  bool applied = false;
  ++probing_;
  if (services_.locateDevice) {
    applied = services_.locateDevice();
  } else {
    DeviceLocationDialog dlg(this);
    applied = runDialog(dlg) == QDialog::Accepted;
  }
  --probing_;
  if (applied) {
    // An accepted location may have changed the link, so the modules, the status bar and the trees
    // are all brought in line with it.
    ctx_.modules().SetModuleParameterAll(ctx_.current.link);
    ShowInstrumentInStatusBar(&ctx_.current);
    const bool station = ctx_.topology.present();
    DestroyTopologyTrees();
    BuildTopologyTree(true);
    ShowStationView(station);
  }
  // Cancelled: the project keeps the file's record and link, which the
  // modules already hold from loading, so an instrument still on the file's
  // port is reached through it.
  ctx_.openedFromFile = false;
}

void MainWindow::onSave(quintptr lParam) {
  if (!ctx_.HasProjectContent()) {
    ShowMessage(this, mainText("str_nodata_to_save"), mainText("msgbox_error"), PromptIcon::Error);
    return;
  }
  // A project without a path needs a name first; lParam goes along so that a pending close or exit
  // still follows.
  if (currentPath_.empty()) {
    command(ID_FILE_SAVE_AS, lParam);
    return;
  }
  // The save runs later, from a message, and reads its target from this member.
  savePath_ = currentPath_;
  showWait(WM_HOST_SAVE_PROJECT, lParam);
}

void MainWindow::onSaveAs(quintptr lParam) {
  if (!ctx_.HasProjectContent()) {
    ShowMessage(this, mainText("str_nodata_to_save"), mainText("msgbox_error"), PromptIcon::Error);
    return;
  }
  QString suggested = currentPath_.empty() ? mainText("str_untitled") : qtext(currentPath_.string());
  QString chosen = services_.saveFile ? services_.saveFile(this, suggested) : askSaveFileName(suggested);
  if (chosen.isEmpty()) return;
  fs::path path = chosen.toStdString();
  // "scan" becomes "scan.vel", while a name that already has an extension keeps it.
  if (path.extension().empty()) path += ".vel";
  savePath_ = path;
  showWait(WM_HOST_SAVE_PROJECT, lParam);
}

QString MainWindow::askSaveFileName(const QString& suggested) {
  // Made as the program's other save dialogs are, starting at the suggested
  // file.
  QFileDialog dlg(this, QString(), modkit_ui::FileDialogStart(suggested), "Velmora Studio Files (*.vel)");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog adds the extension itself, so its question about replacing a
  // file asks about the file that will really be written.
  dlg.setDefaultSuffix("vel");
  // An empty string means cancelled, and onSaveAs() then stops.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return modkit_ui::NoteFileDialogChoice(dlg.selectedFiles().first());
}

void MainWindow::onSaveProject(quintptr lParam) {
  // Both the opened file and the temporary project are passed on, next to the target, as the
  // places where earlier contents may lie.
  ProjectPaths paths{currentPath_, ctx_.tempProjectPath};
  bool othersLost = false;
  bool ok = SaveProject(savePath_, paths, ctx_.modules(), ctx_.current, ctx_.topology, &othersLost);
  closeWait();
  if (!ok) {
    // The project stays modified, so closing still asks about saving.
    ShowMessage(this, mainText("str_fail_to_save_file"), mainText("msgbox_error"), PromptIcon::Error);
    return;
  }
  if (othersLost) ShowMessage(this, mainText("str_saved_without_others"), mainText("msgbox_prompt"), PromptIcon::Warning);
  // The temporary file may be gone after the save; its path is then forgotten, so nothing tries to
  // use it later.
  if (savePath_ != ctx_.tempProjectPath) {
    std::error_code ec;
    if (!fs::exists(ctx_.tempProjectPath, ec)) ctx_.tempProjectPath.clear();
  }
  modified_ = false;
  // A copy of the path is handed over, because UpdateMainTitle() assigns it to currentPath_.
  fs::path saved = savePath_;
  UpdateMainTitle(&saved, false);
  // Exit and close are reached only after a successful save; a failed one returned above, with the
  // window and the modules kept.
  if (lParam == kSaveThenExit) {
    destroyWindow();
  } else if (lParam == kSaveThenClose) {
    forgetTempProject();
    // The call queued by onClose() goes on to open a file only if no modules are loaded, so this
    // unloading is also its sign that the save went through.
    ctx_.modules().UnloadAllModules();
    ShowInstrumentInStatusBar(nullptr);
    modified_ = false;
    UpdateMainTitle(nullptr, false);
    moduleArea_->update();
  }
}

void MainWindow::onClose(bool thenOpen) {
  if (ctx_.HasProjectContent() && modified_) {
    int answer = ShowMessage(this, mainText("str_prompt_to_save"), mainText("msgbox_prompt"), PromptIcon::Question,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
      // Queued, so onClose() returns with the modules still loaded; onOpen() sees that and leaves
      // the opening to this later call.
      QMetaObject::invokeMethod(
          this,
          [this, thenOpen] {
            // The save (and its Save As dialog) runs modally inside this
            // call; a project still loaded afterwards was not saved.
            command(ID_FILE_SAVE, kSaveThenClose);
            if (thenOpen && !destroyed_ && !ctx_.modules().modulesLoaded()) openChosenProject();
          },
          Qt::QueuedConnection);
      return;
    }
    // Cancel, or closing the question, keeps the project. No goes on and drops the changes along
    // with the temporary file.
    if (answer != QMessageBox::No) return;
  }
  forgetTempProject();
  ctx_.modules().UnloadAllModules();
  DestroyTopologyTrees();
  ShowInstrumentInStatusBar(nullptr);
  modified_ = false;
  UpdateMainTitle(nullptr, false);
  ctx_.ClearDetectedInstruments();
  ctx_.chosenStation.fill(0);
  moduleArea_->update();
}

void MainWindow::forgetTempProject() {
  if (ctx_.tempProjectPath.empty()) return;
  std::error_code ec;
  // An error while removing is ignored, and the path is cleared in either case.
  fs::remove(ctx_.tempProjectPath, ec);
  ctx_.tempProjectPath.clear();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (destroyed_) {
    e->accept();
    return;
  }
  if (ctx_.HasProjectContent() && modified_) {
    int answer = ShowMessage(this, mainText("str_prompt_to_save"), mainText("msgbox_prompt"), PromptIcon::Question,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
      // The window has to stay for the save that is queued next. When that succeeds,
      // onSaveProject() calls destroyWindow() itself; when it fails, the window simply remains.
      e->ignore();
      QMetaObject::invokeMethod(this, [this] { command(ID_FILE_SAVE, kSaveThenExit); }, Qt::QueuedConnection);
      return;
    }
    if (answer != QMessageBox::No) {
      e->ignore();
      return;
    }
  }
  destroyWindow();
  e->accept();
}

void MainWindow::destroyWindow() {
  if (destroyed_) return;
  // Set before anything else, so commands, messages and repeated calls that arrive during the
  // steps below find the window closed.
  destroyed_ = true;
  ctx_.modules().UnloadAllModules();
  WindowPlacement p;
  p.minimized = isMinimized();
  p.maximized = isMaximized();
  QRect g = frameGeometry();
  p.x = g.x(), p.y = g.y(), p.width = g.width(), p.height = g.height();
  // Written after the placement was read and before hide(), with the link in use as the one to
  // start from next time.
  WriteHostSettings(ctx_.paths().configFile, ctx_.settings, ctx_.current.link, p);
  {
    // A thread already posting finishes first; afterwards every callback finds a null receiver and
    // drops its message. The lock is released before the join below, because the check takes it on
    // its way out.
    std::lock_guard lock(checkChannel_->lock);
    checkChannel_->receiver = nullptr;
  }
  // A check still waiting for the service ends by itself; nobody hears it.
  if (checkThread_.joinable()) {
    if (checkDone_->load()) checkThread_.join();
    else checkThread_.detach();
  }
  hide();
  Q_EMIT mainWindowDestroyed();
}

void MainWindow::onPrintSetup() {
  // The first confirmed choice is kept and offered again, with its paper,
  // orientation, copies and collation; a cancelled first use keeps nothing.
  std::unique_ptr<QPrinter> fresh;
  QPrinter* printer = printer_.get();
  if (!printer) {
    fresh = std::make_unique<QPrinter>();
    printer = fresh.get();
  }
  // The dialog works directly on printer, so later changes to a kept printer need no copying back.
  QPrintDialog dlg(printer, this);
  dlg.setOptions(QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCollateCopies);
  if (runDialog(dlg) != QDialog::Accepted) return;
  // Kept only once confirmed. printer_ is not replaced after that, so the pointer published below
  // stays valid as long as the window.
  if (fresh) printer_ = std::move(fresh);
  // Modules take the chosen printer from here.
  setProperty("velPrintSetup", QVariant::fromValue(static_cast<void*>(printer_.get())));
}

void MainWindow::onChangePassword() {
  if (!services_.passwords) return;
  // Asked before the dialog opens, so the user is not left typing a password that cannot be
  // stored.
  if (!PasswordFileChangeable(this, *services_.passwords, ctx_.login.userType, ctx_.paths().langFile,
                              ctx_.settings.languageId))
    return;
  ChangePasswordDialog dlg(this, *services_.passwords, ctx_.login.userType, ctx_.paths().langFile,
                           ctx_.settings.languageId);
  runDialog(dlg);
}

void MainWindow::onSetup() {
  SetupDialogRecord record;
  record.link = ctx_.current.link;
  record.autoBaud = ctx_.settings.autoBaudRate;
  record.useSvUnit = ctx_.settings.useUnitSv;
  record.clientAddress = ctx_.settings.clientAddress;
  record.tcpPort = ctx_.settings.tcpPort;
  record.dateFormat = ctx_.settings.dateFormat;
  record.timeFormat = ctx_.settings.timeFormat;
  SetupDialogServices services = DefaultSetupServices();
  services.langFile = ctx_.paths().langFile;
  services.languageIndex = ctx_.settings.languageId;
  SetupDialog dlg(this, record, services);
  const bool accepted = runDialog(dlg) == QDialog::Accepted;
  // Followed even when the dialog was cancelled: renumbering done from within it stands regardless
  // of the other choices.
  followRenumbering(dlg.renumbered());
  if (!accepted) return;
  const SetupDialogResult& r = dlg.result();
  ctx_.current.link = r.link;
  // The rate is kept twice: in the link for the present connection and in the settings.
  ctx_.current.link.baudRate = static_cast<int32_t>(r.baudRate);
  ctx_.settings.baudRate = static_cast<int32_t>(r.baudRate);
  ctx_.settings.autoBaudRate = static_cast<int>(r.autoBaud);
  ctx_.settings.useUnitSv = static_cast<int>(r.useSvUnit);
  ctx_.settings.dateFormat = r.dateFormat;
  ctx_.settings.timeFormat = r.timeFormat;
  ctx_.settings.clientAddress = r.clientAddress;
  ctx_.settings.tcpPort = r.tcpPort;
  // Called after all settings are in place, so the core gets them together.
  ctx_.SyncCoreSettings();
}

// Called from whatever thread notices the loss. The lock is held until the call is queued, so
// destroyWindow() cannot clear the receiver in between, and the link is copied because the pointer
// is the caller's.
void MainWindow::LinkLostFromAnyThread(const DxbHeader* link, void* context) {
  auto* channel = static_cast<CheckChannel*>(context);
  std::lock_guard lock(channel->lock);
  if (!channel->receiver || !link) return;
  auto* window = static_cast<MainWindow*>(channel->receiver);
  if (window->probing_.load() > 0) return;
  modkit_ui::QueueCall(window, [window, copy = *link] { window->OnLinkLost(copy); });
}

namespace {

// The same instrument's link: the same device (a COM number, a USB device,
// a drive, a station's address) and, through a station, the same cradle.
// The rate and the packet addresses may differ, since modules set their own.
bool SameInstrumentLink(const DxbHeader& a, const DxbHeader& b) {
  // The top bit of cradle does not count: 0x83 and 0x03 name the same one.
  if (a.transport != b.transport || (a.cradle & 0x7F) != (b.cradle & 0x7F)) return false;
  char16_t ta[129] = {}, tb[129] = {};
  InputParameters_ToString(&a, ta, 129);
  InputParameters_ToString(&b, tb, 129);
  return std::u16string(ta) == std::u16string(tb);
}

}  // namespace

void MainWindow::OnLinkLost(const DxbHeader& link) {
  // Tested again here, since the window, the modules or a search may have changed between queueing
  // and running.
  if (destroyed_ || probing_ > 0 || !ctx_.modules().modulesLoaded()) return;
  if (!SameInstrumentLink(link, ctx_.current.link)) return;
  // Only the status bar changes; the modules and their data stay loaded.
  ShowInstrumentInStatusBar(nullptr);
}

void MainWindow::followRenumbering(const std::map<uint32_t, uint32_t>& renumbered) {
  // A device's new number holds for the current instrument at once: its
  // link, the modules' links and the status bar name the new one.
  DxbHeader& link = ctx_.current.link;
  if (link.transport != DXB_TRANSPORT_SERIAL) return;
  // With 3 mapped to 7, a link on port 3 becomes port 7; a port missing from the map is left as it
  // is.
  auto it = renumbered.find(static_cast<uint32_t>(link.serialPort));
  if (it == renumbered.end()) return;
  // Changed through the reference, so ctx_.current has the new number even when no modules are
  // loaded and the method ends at the next line.
  link.serialPort = static_cast<int32_t>(it->second);
  if (!ctx_.modules().modulesLoaded()) return;
  ctx_.modules().SetModuleParameterAll(link);
  ShowInstrumentInStatusBar(&ctx_.current);
}

void MainWindow::onHelp() {
  const std::string& help = ctx_.settings.helpPath;
  std::error_code ec;
  // Without a configured or existing guide the command does nothing.
  if (help.empty() || !fs::exists(help, ec)) return;
  const bool opened = services_.openHelp ? services_.openHelp(help)
                                         : QDesktopServices::openUrl(QUrl::fromLocalFile(qtext(help)));
  // When no program takes the file, the guide is shown in a window of our own.
  if (!opened) showGuideWindow(help);
}

void MainWindow::showGuideWindow(const std::string& path) {
  // Made once and used again: closing the dialog only hides it, and this window owns it as its
  // parent.
  if (!guideWindow_) {
    guideWindow_ = new QDialog(this, Qt::Window);
    guideWindow_->setObjectName("UsersGuide");
    guideWindow_->setWindowTitle(mainText("str_users_guide"));
    auto* layout = new QVBoxLayout(guideWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(guideWindow_);
    browser->setObjectName("guideText");
    browser->setOpenExternalLinks(false);
    layout->addWidget(browser);
    guideWindow_->resize(900, 700);
  }
  // Found by object name, so the name given at creation has to stay the same.
  auto* browser = guideWindow_->findChild<QTextBrowser*>("guideText");
  browser->setSource(QUrl::fromLocalFile(qtext(path)));
  guideWindow_->show();
  guideWindow_->raise();
  guideWindow_->activateWindow();
}

// report is false when the version check leads here, so a failed start then stays silent; from the
// menu it is reported.
void MainWindow::onCheckForUpdates(bool report) {
  bool ok = services_.startUpdate ? services_.startUpdate() : false;
  if (!ok && report)
    ShowMessage(this, mainText("str_failed_updated"), mainText("msgbox_check_update"), PromptIcon::Warning);
}

void MainWindow::onAbout() {
  std::unique_ptr<QDialog> dlg = MakeAboutDialog(this);
  if (dlg) runDialog(*dlg);
}

void MainWindow::onAfterCreate() {
  if (services_.passwords) {
    LoginDialog dlg(this, *services_.passwords, ctx_.login, 0, ctx_.paths().langFile, ctx_.settings.languageId);
    runDialog(dlg);
    // A damaged password file ends the program before any version check starts.
    if (dlg.outcome() == LoginDialog::FileDamaged) {
      close();
      return;
    }
  }
  if (services_.checkForUpdatesAtLogin) startVersionCheck();
}

void MainWindow::startVersionCheck() {
  // One check at a time: the thread stays joinable until it is joined or detached.
  if (!services_.versionCheck || checkThread_.joinable()) return;
  checkDone_->store(false);
  auto channel = checkChannel_;
  auto done = checkDone_;
  auto check = services_.versionCheck;
  std::string name = softwareName_;
  // A plain pointer into the window, so the thread may use it only under the lock and while the
  // receiver is set.
  auto* result = &updateResult_;
  checkThread_ = std::thread([channel, done, check, name, result] {
    // Runs without the lock, because destroyWindow() takes the same lock and would otherwise wait
    // for the answer.
    int r = check(name);
    std::lock_guard lock(channel->lock);
    // The window may be gone; then the answer is dropped.
    if (channel->receiver) {
      result->store(r);
      modkit_ui::PostHostMessage(channel->receiver, WM_HOST_UPDATE_FOUND);
    }
    done->store(true);
  });
}

void MainWindow::onUserChanged() {
  ctx_.SyncCoreSettings();
  QString text;
  // User type 1 may not change the password, types 2 and 3 may. Any other value empties the status
  // part and leaves the command as it was.
  switch (ctx_.login.userType) {
    case 1:
      text = mainText("user_type_basicuser");
      SetCommandEnabled(ID_CHANGE_PASSWORD, false);
      break;
    case 2:
      text = mainText("user_type_datamanager");
      SetCommandEnabled(ID_CHANGE_PASSWORD, true);
      break;
    case 3:
      text = mainText("user_type_admin");
      SetCommandEnabled(ID_CHANGE_PASSWORD, true);
      break;
    default: break;
  }
  statusParts_[3]->setText(text.left(19));
}

void MainWindow::onReloadModules() {
  // The project's own file comes first, the temporary one only when there is none. So choosing
  // another station writes the modules' present data into the opened file.
  fs::path path = currentPath_.empty() ? ctx_.tempProjectPath : currentPath_;
  if (!path.empty()) {
    ProjectPaths paths{currentPath_, ctx_.tempProjectPath};
    SaveProject(path, paths, ctx_.modules(), ctx_.current, ctx_.topology);
  }
  // Unloaded only after the save above, which takes the data from the loaded modules.
  ctx_.modules().UnloadAllModules();
  ShowStationView(false);
  repaint();
  if (!ctx_.LoadInstrumentModules(moduleArea_)) {
    loadFailed();
    return;
  }
  if (!ctx_.modules().modulesLoaded()) ShowInstrumentInStatusBar(nullptr);
  // Read back from the path just saved to, so data kept there reaches the newly loaded modules.
  if (!path.empty()) ctx_.modules().LoadModulesData(path.u16string());
  refreshProjectCommands();
  moduleArea_->update();
  closeWait();
}

// ---------------------------------------------------------------------------
// Messages

bool MainWindow::event(QEvent* e) {
  if (e->type() == modkit_ui::HostMessage::eventType()) {
    auto* m = static_cast<modkit_ui::HostMessage*>(e);
    bool handled = true;
    quintptr r = handleHostMessage(m->message(), m->wParam(), m->lParam(), handled);
    // Stored in the event, where the sender of a synchronous message can pick it up.
    m->setResult(r);
    return true;
  }
  return QMainWindow::event(e);
}

quintptr MainWindow::handleHostMessage(unsigned message, quintptr wParam, quintptr lParam, bool& handled) {
  // After destroyWindow() every message is answered with 0 and nothing is touched.
  if (destroyed_) return 0;
  switch (message) {
    case WM_HOST_AFTER_CREATE: onAfterCreate(); break;
    case WM_MODULE_PRINT: refreshPrintState(); break;
    case WM_HOST_UPDATE_FOUND:
      if (updateResult_.load() == kUpdateAvailable) onCheckForUpdates(false);
      // If the message is handled before the thread has reported itself done, the join is left to
      // destroyWindow(), so this thread does not wait here.
      if (checkThread_.joinable() && checkDone_->load()) checkThread_.join();
      break;
    case WM_HOST_INSTRUMENT_READY: onInstrumentReady(wParam, lParam); break;
    case WM_HOST_USER_CHANGED: onUserChanged(); break;
    case WM_HOST_RECONNECT: onReconnect(); break;
    case WM_HOST_RUN_WAITING:
      // Here the receiver comes from outside: wParam is the object that gets the message and
      // lParam the message to send it.
      ShowWaitDialog(this, reinterpret_cast<QObject*>(wParam), static_cast<unsigned>(lParam), 0, 0,
                     ctx_.paths().langFile, ctx_.settings.languageId);
      break;
    case WM_HOST_END_WAITING: closeWait(); break;
    case WM_FLEET_UPLOAD_PROGRESS: break;
    case WM_HOST_LOAD_MODULES: onLoadModules(); break;
    case WM_HOST_SAVE_PROJECT: onSaveProject(lParam); break;
    case WM_HOST_RELOAD_MODULES: onReloadModules(); break;
    case WM_HOST_CONTENT_MODIFIED:
      // Only the first change updates the title; later ones find modified_ already set.
      if (!modified_) {
        modified_ = true;
        UpdateMainTitle(nullptr, true);
      }
      break;
    case WM_HOST_GET_INSTRUMENT_NAME:
    case WM_HOST_GET_MODEL_NAME: {
      // The caller's buffer must hold 100 UTF-16 units. It is emptied first, so an unknown id
      // yields an empty string, and at most 99 units of the name are taken.
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (!buffer) break;
      buffer[0] = 0;
      if (const InputModuleExtra* entry = ctx_.instruments().Find(NormalisedId(static_cast<uint32_t>(wParam)))) {
        const char16_t* text = message == WM_HOST_GET_INSTRUMENT_NAME ? entry->name : entry->modelName;
        size_t n = 0;
        while (n < 99 && text[n]) ++n;
        velmora::copyToBuffer(std::u16string_view(text, n), buffer, 100);
      }
      break;
    }
    default: handled = false; break;
  }
  return 0;
}

// ---------------------------------------------------------------------------

int CompareSoftwareVersion(const std::string& softwareName, int latestMajor, int latestMinor, int latestRevision) {
  int major = 0, minor = 0, patch = 0, build = 0;
  // sscanf() stops at the first mismatch and leaves the remaining numbers at 0, so a name in
  // another form counts as 0.0.0. The build number is read but not compared.
  std::sscanf(softwareName.c_str(), "Velmora Studio II V%d.%d.%d Build%d", &major, &minor, &patch, &build);
  auto own = std::make_tuple(major, minor, patch);
  auto latest = std::make_tuple(latestMajor, latestMinor, latestRevision);
  // Tuples compare from left to right as numbers, so 2.9.5 is below 2.10.0 and reports an update;
  // equal versions count as current.
  return own < latest ? kUpdateAvailable : kUpdateCurrent;
}

// Returns the name attribute of the first software element directly below a content root, cut to
// 128 bytes. An empty string comes back when there is none or when the XML breaks off earlier,
// since atEnd() is also true after a parse error.
std::string SoftwareNameOfVersionInfo(const std::string& entry) {
  std::string xml = XmlTextOfEntry(entry);
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  bool inContent = false;
  int depth = 0;
  while (!reader.atEnd()) {
    auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // depth counts open elements, so the root is at 1 and its children at 2; a software element
      // nested deeper is passed over.
      ++depth;
      if (depth == 1) inContent = reader.name() == QLatin1String("content");
      else if (depth == 2 && inContent && reader.name() == QLatin1String("software"))
        return velmora::cutToBytes(reader.attributes().value("name").toString().toStdString(), 128);
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return {};
}

}  // namespace hostui
