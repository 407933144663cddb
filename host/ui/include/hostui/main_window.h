#pragma once
// VEL2's main window: the menus and toolbar, the status bar with its four
// parts, the left panel with the module buttons and the station tree, and
// the "Module_Client" area that holds the modules' windows and otherwise
// shows the start pane. It is also the controller of the project roads
// (open, load, save, close) and of the private messages of the host, its
// workers and its modules; tests drive it through command() and the
// HostMessage events, with dialogs and file choosers injected.
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "hostcore/module_host.h"
#include "hostui/host_context.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QPrinter;

namespace hostcore {
class PasswordFile;
}

namespace hostui {

class CModuleButton;
class ModuleClient;
class FrameClient;

// Command ids of the menus and the toolbar.
enum HostCommand : int {
  ID_APP_ABOUT = 105,
  ID_APP_EXIT = 106,
  ID_FILE_OPEN = 32771,
  ID_FILE_SAVE = 32772,
  ID_FILE_SAVE_AS = 32773,
  ID_FILE_CLOSE = 32774,
  ID_AUTO_DETECT = 32775,
  ID_MANUAL_DETECT = 32776,
  ID_SETUP = 32777,
  ID_CHANGE_PASSWORD = 32784,
  ID_HELP_CONTENT = 32786,
  ID_FILE_PRINT = 32788,
  ID_FILE_PRINT_PREVIEW = 32789,
  ID_FILE_PRINT_SETUP = 32790,
  ID_PROXY_SERVER = 32792,
  ID_FLEET_SERVICE = 32793,
  ID_CHECK_UPDATES = 32901,
  ID_MODULE_BUTTON_FIRST = 14000,
  ID_MODULE_BUTTON_LAST = 14009,
};

inline constexpr int kTopologyTreeId = 14100;
inline constexpr int kPathTreeId = 14101;
inline constexpr int kModulePictureId = 11120;
// The panel of module buttons left of the module area.
inline constexpr int kLeftPanelWidth = 180;

// Results of the update check.
enum UpdateCheckResult { kUpdateCheckFailed = 0, kUpdateAvailable = 1, kUpdateCurrent = 2 };

// What the window asks of the world; tests replace each.
struct MainWindowServices {
  // File choosers: the chosen path, or empty for cancel.
  std::function<QString(QWidget* parent, const QString& current)> openFile;
  std::function<QString(QWidget* parent, const QString& suggested)> saveFile;
  // Runs a modal dialog; returns its result code.
  std::function<int(QDialog& dialog)> runDialog;
  // Opens the help file.
  // Hands the guide to the desktop; false when nothing opened it (then the
  // host shows it in a window of its own). Default: the desktop's handler.
  std::function<bool(const std::string& path)> openHelp;
  // Finds or starts the update program; false when neither worked.
  std::function<bool()> startUpdate;
  // The update check, run on a worker: 0 failed, 1 newer exists, 2 current.
  std::function<int(const std::string& softwareName)> versionCheck;
  // The device-location dialog after opening a file: true when applied.
  std::function<bool()> locateDevice;
  // The detection dialog; automatic or manual.
  std::function<void(bool automatic)> detect;
  // The fleet-service dialog.
  std::function<void()> fleetService;
  // Shows the proxy dialog; hands the record on when it was confirmed.
  std::function<void()> proxyServer;
  bool checkForUpdatesAtLogin = true;
  hostcore::PasswordFile* passwords = nullptr;
};

class MainWindow : public QMainWindow, public hostcore::ModuleHostUi {
  Q_OBJECT
public:
  MainWindow(HostContext& ctx, MainWindowServices services);
  ~MainWindow() override;

  // WM_COMMAND: the command id with the caller's lParam.
  void command(int id, quintptr lParam = 0);

  HostContext& context() { return ctx_; }
  QAction* action(int id) const;
  bool isCommandEnabled(int id) const;
  QString statusText(int part) const;
  QWidget* moduleArea() const;
  QToolBar* toolBar() const { return toolBar_; }
  QTreeWidget* topologyTree() const { return topologyTree_; }
  QTreeWidget* pathTree() const { return pathTree_; }
  CModuleButton* moduleButton(int slot) const { return buttons_[slot].get(); }
  bool modified() const { return modified_; }
  const std::filesystem::path& currentProjectPath() const { return currentPath_; }
  const QString& tipLine() const { return tipLine_; }
  const std::string& softwareName() const { return softwareName_; }
  int updateCheckResult() const { return updateResult_.load(); }
  QPrinter* printSetup() const { return printer_.get(); }
  QDialog* guideWindow() const { return guideWindow_; }
  // Serial devices given new numbers in the setup dialog (old -> new): the
  // current instrument's link, the modules' links and the status bar follow.
  void followRenumbering(const std::map<uint32_t, uint32_t>& renumbered);
  // An exchange over `link` found no instrument (told by corehelp from the
  // thread of the exchange, handed to this thread): when the link is the
  // current instrument's, the status bar no longer names it.
  void OnLinkLost(const DxbHeader& link);
  bool isDestroyed() const { return destroyed_; }
  // The text of a [main] key with its English default.
  QString mainText(const char* key) const;
  // The record a detection hands over with WM_HOST_INSTRUMENT_READY; it
  // stays valid until the window has copied it.
  hostcore::DetectedInstrument& instrumentHandover() { return handover_; }

  // Part of the frame, public for the dialogs and tests.
  void UpdateMainTitle(const std::filesystem::path* path, bool modifiedMark);
  void ShowInstrumentInStatusBar(const hostcore::InstrumentInfoToGet* record);
  void SetCommandEnabled(int id, bool enable);
  QString GetToolTipText(int id) const;
  void BuildTopologyTree(bool show);
  void BuildPathTree(QTreeWidgetItem* item);
  void DestroyTopologyTrees();
  void ShowStationView(bool on);
  void ToggleTopologyView();
  void OnTopologyTreeDoubleClick(QTreeWidgetItem* item);
  // The WM_DESTROY road: modules unloaded, settings written back.
  void destroyWindow();

  // hostcore::ModuleHostUi
  void CreateButton(int slot, void* library) override;
  void SetButtonCaption(int slot, const std::u16string& caption) override;
  void DestroyButton(int slot) override;
  void ShowModuleWindow(QWidget* window, bool show) override;
  bool IsModuleWindowVisible(QWidget* window) override;
  void ModuleShown(int slot) override;
  void Repaint() override;

  // Lays the children out as the window's size asks and passes the size
  // message on to every bound module window (wParam and lParam 0 when only
  // the host's own children moved).
  void layoutFrame(quintptr sizeKind = 0, quintptr clientSize = 0);

Q_SIGNALS:
  // The window was destroyed (WM_DESTROY done); the program ends.
  void mainWindowDestroyed();

protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  friend class FrameClient;
  quintptr handleHostMessage(unsigned message, quintptr wParam, quintptr lParam, bool& handled);
  void createMenus();
  void createFrame();
  void readStartupSettings();
  void arrangeChildren();
  quintptr clientSizeParam() const;
  void applyPlacement();
  int runDialog(QDialog& d);
  void showWait(unsigned message, quintptr lParam);
  void closeWait();
  void refreshPrintState();
  void refreshProjectCommands();
  QString fileNamePart(const std::filesystem::path& p) const;

  void onOpen();
  // The open-file dialog and the reading of the chosen project (Open once
  // nothing is loaded any more).
  void openChosenProject();
  // thenOpen: Open asked for the close; when the close goes through a save,
  // Open goes on once that save has closed the project.
  void onClose(bool thenOpen = false);
  // A closed project has no temporary file any more: the file goes and its
  // path is forgotten, so no later save starts from it.
  void forgetTempProject();
  void onSave(quintptr lParam);
  void onSaveAs(quintptr lParam);
  // The save-file dialog: the chosen path, with ".vel" added when the typed
  // name has no extension; empty when cancelled.
  QString askSaveFileName(const QString& suggested);
  void onPrintSetup();
  void onChangePassword();
  void onSetup();
  void onHelp();
  // The guide in the host's own window, for a desktop without a handler.
  void showGuideWindow(const std::string& path);
  void onCheckForUpdates(bool report);
  void onAbout();
  void onAfterCreate();
  void onInstrumentReady(quintptr live, quintptr record);
  void onLoadModules();
  void onSaveProject(quintptr lParam);
  void onReloadModules();
  void onReconnect();
  void onUserChanged();
  void startVersionCheck();
  bool loadFailed();

  HostContext& ctx_;
  MainWindowServices services_;
  FrameClient* client_ = nullptr;
  ModuleClient* moduleArea_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QTreeWidget* topologyTree_ = nullptr;
  QTreeWidget* pathTree_ = nullptr;
  std::array<QLabel*, 4> statusParts_{};
  std::map<int, QAction*> actions_;
  std::array<std::unique_ptr<CModuleButton>, 10> buttons_;
  QString windowTitleText_ = "Velmora Studio II";
  QString tipLine_;
  std::string softwareName_;
  bool modified_ = false;
  std::filesystem::path currentPath_;
  std::filesystem::path savePath_;
  bool pendingLive_ = false;
  hostcore::DetectedInstrument pending_;
  hostcore::DetectedInstrument handover_;
  hostcore::DetectedInstrument openRecord_;
  std::unique_ptr<QPrinter> printer_;
  QDialog* guideWindow_ = nullptr;  // a child of the window, made on first use
  bool destroyed_ = false;
  // Detection passes probe every link, the current one too: their
  // unanswered probes say nothing about the instrument the modules use.
  // Read by the threads of the exchanges, so that what a probe found before
  // the pass ended is not taken up after it.
  std::atomic<int> probing_{0};
  static void LinkLostFromAnyThread(const DxbHeader* link, void* context);
  bool placed_ = false;
  std::atomic<int> updateResult_{0};

  // The update check's worker reports through this; the window forgets it
  // when it goes, so a late answer finds nobody.
  struct CheckChannel {
    std::mutex lock;
    QObject* receiver = nullptr;
  };
  std::shared_ptr<CheckChannel> checkChannel_;
  std::thread checkThread_;
  std::shared_ptr<std::atomic<bool>> checkDone_;
};

// The own version of a software name "Velmora Studio II V%d.%d.%d Build%d";
// fields that do not parse are 0. Newer when (major, minor, patch) of the
// latest is above the own triple; the build takes no part.
int CompareSoftwareVersion(const std::string& softwareName, int latestMajor, int latestMinor, int latestRevision);
// content/software@name of a "ver_info" entry's text (its first three bytes skipped).
std::string SoftwareNameOfVersionInfo(const std::string& entry);

}  // namespace hostui
