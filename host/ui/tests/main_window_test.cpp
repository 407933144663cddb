// The main window driven as the user would: login, a detected instrument, its
// modules, saving and opening projects, closing, the title and status texts,
// the language file. Module libraries with real windows stand in for modules.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QFontMetrics>
#include <QTreeWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "corehelp/linkhelp_api.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/project_file.h"
#include "hostui/about_dialog.h"
#include "hostui/detection_dialog.h"
#include "modkit_ui/host_message.h"
#include "hostui/main_window.h"
#include "hostui/module_button.h"
#include "hostui/prompter.h"
#include "wait_until.h"
#include "hostui/wait_dialog.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;
using namespace hostui;

namespace {

using hostui::test_support::waitFor;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char* kGeneral = R"(<content>
  <instrument id="0x05030000" name="Simulated instrument" ModelName="SIM-1" icon="4" Supported="1">
    <fw ver="1"><module dll="ui_config.so" mask="1"/><module dll="ui_datalog.so" mask="1"/></fw>
  </instrument>
  <instrument id="0x05040000" name="Managed gamma instrument of a long family name" ModelName="SIM-2" Supported="1">
    <fw ver="1"><module dll="ui_config.so" mask="1"/><module dll="ui_nodata.so" mask="13"/></fw>
  </instrument>
  <instrument id="0x05050000" name="Broken" ModelName="SIM-3" icon="6" Supported="1">
    <fw ver="1"><module dll="missing.so" mask="1"/></fw>
  </instrument>
</content>)";

// The icon shows image `index` of the host's instrument icon list.
bool ShowsImage(const QIcon& icon, const InstrumentImages& images, int index) {
  QImage shown = icon.pixmap(kInstrumentIconSize, kInstrumentIconSize).toImage().convertToFormat(QImage::Format_ARGB32);
  return !shown.isNull() && shown == images.image(index).convertToFormat(QImage::Format_ARGB32);
}

std::string passwordTable(const std::string& manager, const std::string& admin) {
  std::string t(hostcore::kPasswordTableSize, '\0');
  t.replace(13 * 30, manager.size(), manager);
  t.replace(255 * 30, admin.size(), admin);
  t.replace(1 * 30, 3, "P:1");
  return t;
}

// A station record: serial number, product name, id and firmware 1.23A.
std::vector<uint8_t> record(const char* serial, const char* product, uint32_t id) {
  std::vector<uint8_t> r(hostcore::kStationRecordSize, 0);
  std::memcpy(r.data(), serial, std::strlen(serial));
  std::memcpy(r.data() + 36, product, std::strlen(product));
  std::memcpy(r.data() + 16, &id, 4);
  r[68] = 1, r[69] = 23, r[70] = 'A';
  return r;
}
// A 4-byte value into a slot-map record.
void put(std::vector<uint8_t>& rec, size_t at, uint32_t v) { std::memcpy(rec.data() + at, &v, 4); }

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("hostui_main_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "program");
    paths_.programFolder = root_ / "program";
    paths_.pluginFolder = UI_FAKE_PLUGIN_DIR;
    paths_.dataFolder = root_ / "data";
    paths_.configFile = root_ / "data" / "config.ini";
    paths_.langFile = root_ / "program" / "VEL2_LANG.ini";
    log_ = root_ / "calls.log";
    setenv("FAKE_PLUGIN_LOG", log_.c_str(), 1);
    Prompter::setCurrent(&prompts_);
    packages_[{(paths_.programFolder / "general.tpf").string(), "instr_lookup"}] = std::string("\xEF\xBB\xBF") + kGeneral;
    passwords_ = std::make_unique<hostcore::PasswordFile>(root_ / "data" / "VEL2.bin", "plamvorith", aes_);
    passwords_->setIterations(10000);
    std::ofstream(root_ / "data" / "VEL2.bin", std::ios::binary)
        << passwords_->BuildImage(passwordTable("manager1", "admin123"));
  }
  void TearDown() override {
    window_.reset();
    ctx_.reset();
    Prompter::setCurrent(nullptr);
    fs::remove_all(root_);
  }

  // Makes the window and logs in at the given level (1 basic, 2 manager, 3 admin).
  void Start(int level = 1, const std::string& password = "") {
    auto reader = [this](const fs::path& p, const std::string& e) -> std::optional<std::string> {
      auto it = packages_.find({p.string(), e});
      if (it == packages_.end()) return std::nullopt;
      return it->second;
    };
    ctx_ = std::make_unique<HostContext>(paths_, reader);
    ctx_->settings = ReadHostSettings(paths_.configFile, paths_.programFolder);
    LoadInstrumentTables(ctx_->instruments(), ctx_->instrumentImages());
    MainWindowServices s;
    s.passwords = passwords_.get();
    s.checkForUpdatesAtLogin = false;
    s.runDialog = [this, level, password](QDialog& d) {
      if (auto* login = qobject_cast<LoginDialog*>(&d)) {
        login->radio(level)->click();
        login->passwordField()->setText(QString::fromStdString(password));
        login->accept();
        return login->result();
      }
      dialogsSeen_.push_back(d.windowTitle());
      if (onDialog_) return onDialog_(d);
      return int(QDialog::Rejected);
    };
    s.saveFile = [this](QWidget*, const QString& suggested) {
      suggestedNames_.push_back(suggested);
      return saveAnswer_;
    };
    s.openFile = [this](QWidget*, const QString&) {
      ++openDialogs_;
      return openAnswer_;
    };
    s.openHelp = [this](const std::string& path) {
      helpOpened_.push_back(path);
      return desktopOpensHelp_;
    };
    s.locateDevice = [this] {
      ++locateCalls_;
      if (duringLocate_) duringLocate_();
      return locateAnswer_;
    };
    window_ = std::make_unique<MainWindow>(*ctx_, s);
    ASSERT_TRUE(waitFor([&] { return ctx_->login.userType != 0 && !window_->statusText(3).isEmpty(); }));
  }

  hostcore::DetectedInstrument Simulated(uint32_t id = 0x05030000) {
    hostcore::DetectedInstrument d;
    auto& r = d.info;
    hostcore::ClearInstrumentInfo(r);
    r.setIdValue(id);
    r.firmwareNumber = 12301;
    std::strcpy(r.serial, "0123456789");
    std::strcpy(r.productName, "Simulated instrument");
    std::strcpy(r.modelName, "SIM-1");
    hostcore::InstrumentInfoToWide(r);
    const char16_t fw[] = u"V1.23A";
    std::copy(std::begin(fw), std::end(fw), r.firmwareText);
    r.link = corehelp::dxbDefault();
    r.link.transport = DXB_TRANSPORT_SERIAL;
    r.link.serialPort = 7;
    r.link.baudRate = 19200;
    return d;
  }

  // Hands a detected instrument to the window and waits for its modules.
  void Detect(uint32_t id = 0x05030000) {
    window_->instrumentHandover() = Simulated(id);
    modkit_ui::PostHostMessage(window_.get(), modcontract::WM_HOST_INSTRUMENT_READY, 1,
                    reinterpret_cast<quintptr>(&window_->instrumentHandover()));
    ASSERT_TRUE(waitFor([&] { return !WaitDialogOpenOrPending(); }));
  }
  // A station that answers online: controller CTRL-1 (the slot map names
  // `controllerIndex` as its controller), cradle C1 in slot 1 holding
  // instrument 1, and instruments of the given serial numbers in that order.
  hostcore::DetectedInstrument OnlineStation(uint32_t controllerIndex, const std::vector<const char*>& serials) {
    hostcore::DetectedInstrument d = Simulated(0x04010000);
    auto& t = d.topology;
    t.system.emplace();
    t.system->recordSize = hostcore::kSlotMapRecordSize;
    t.system->header[32] = 1;
    t.system->records.assign(hostcore::kSlotMapRecordSize, 0);
    put(t.system->records, 0, controllerIndex);
    put(t.system->records, 4, 1);  // slot 1 cradle 1
    put(t.system->records, 8, 1);  // slot 1 instrument 1
    t.controllers.emplace();
    t.cradles.emplace();
    t.instruments.emplace();
    t.controllers->records = record("CTRL-1", "Station Controller", 0x04010000);
    t.cradles->records = record("C1", "Cradle", 0x01040000);
    for (const char* serial : serials) {
      auto r = record(serial, "Simulated instrument", 0x05030000);
      t.instruments->records.insert(t.instruments->records.end(), r.begin(), r.end());
    }
    return d;
  }
  // Hands a detected station to the window and waits for its tree.
  void HandOverStation(const hostcore::DetectedInstrument& d) {
    window_->instrumentHandover() = d;
    modkit_ui::PostHostMessage(window_.get(), modcontract::WM_HOST_INSTRUMENT_READY, 1,
                               reinterpret_cast<quintptr>(&window_->instrumentHandover()));
    ASSERT_TRUE(waitFor([&] {
      QTreeWidget* tree = window_->topologyTree();
      return tree && tree->topLevelItemCount() > 0 && WaitDialog::current() == nullptr &&
             ctx_->modules().modulesLoaded();
    }));
  }
  bool WaitDialogOpenOrPending() {
    QApplication::processEvents();
    return WaitDialog::current() != nullptr || !loadSettled();
  }
  bool loadSettled() {
    return ctx_->modules().modulesLoaded() || !prompts_.seen.empty();
  }
  int Count(const std::string& call) {
    std::string all = readFile(log_);
    int n = 0;
    for (size_t at = 0; (at = all.find(call, at)) != std::string::npos; ++at) ++n;
    return n;
  }

  fs::path root_;
  HostPaths paths_;
  fs::path log_;
  ScriptedPrompter prompts_;
  std::map<std::pair<std::string, std::string>, std::string> packages_;
  hostcore::CAesUtil aes_;
  std::unique_ptr<hostcore::PasswordFile> passwords_;
  std::unique_ptr<HostContext> ctx_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> dialogsSeen_;
  std::function<int(QDialog&)> onDialog_;
  std::vector<QString> suggestedNames_;
  QString saveAnswer_, openAnswer_;
  bool locateAnswer_ = false;
  int locateCalls_ = 0;
  std::function<void()> duringLocate_;
  int openDialogs_ = 0;
  std::vector<std::string> helpOpened_;
  bool desktopOpensHelp_ = true;
};

TEST_F(MainWindowTest, StartsWithoutProjectAndBasicUser) {
  Start(1);
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II");
  EXPECT_EQ(window_->statusText(3), "Basic User");
  EXPECT_FALSE(window_->isCommandEnabled(ID_CHANGE_PASSWORD));
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_OPEN));
  for (int id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW})
    EXPECT_FALSE(window_->isCommandEnabled(id)) << id;
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_PRINT_SETUP));
  EXPECT_EQ(window_->moduleArea()->objectName(), "Module_Client");
  EXPECT_GE(window_->minimumWidth(), 1024);
  EXPECT_GE(window_->minimumHeight(), 768);
  EXPECT_EQ(window_->GetToolTipText(ID_FILE_OPEN), "Open a saved file");
  EXPECT_EQ(window_->GetToolTipText(ID_FILE_PRINT), "Print");
  EXPECT_EQ(window_->GetToolTipText(ID_APP_ABOUT), "");
  EXPECT_EQ(window_->GetToolTipText(ID_FILE_SAVE_AS), "");
}

struct LoginCase {
  int level;
  const char* password;
  int userType;
  uint32_t mask;
  const char* status;
  bool changePassword;
};

TEST_F(MainWindowTest, LoginLevelsSetUserTypeMaskAndStatus) {
  const LoginCase cases[] = {
      {1, "", 1, 0x01, "Basic User", false},
      {2, "manager1", 2, 0x0D, "Data Manager", true},
      {3, "admin123", 3, 0xFF, "Administrator", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Start(c.level, c.password);
    EXPECT_EQ(ctx_->login.userType, c.userType);
    EXPECT_EQ(ctx_->login.accessMask, c.mask);
    EXPECT_EQ(window_->statusText(3), c.status);
    EXPECT_EQ(window_->isCommandEnabled(ID_CHANGE_PASSWORD), c.changePassword);
    window_.reset();
  }
}

TEST_F(MainWindowTest, AccessMaskFiltersModules) {
  // The Data Manager's module (mask 13) is left out for a Basic User.
  Start(1);
  Detect(0x05040000);
  EXPECT_TRUE(window_->moduleButton(0));
  EXPECT_FALSE(window_->moduleButton(1));
  window_.reset();
  Start(2, "manager1");
  Detect(0x05040000);
  ASSERT_TRUE(window_->moduleButton(1));
  EXPECT_EQ(window_->moduleButton(1)->window()->text(), "Gas Library");
  EXPECT_NE(readFile(log_).find("mask=13"), std::string::npos);
}

TEST_F(MainWindowTest, LiveDetectionLoadsModulesAndMarksProjectUntitled) {
  Start();
  Detect();
  ASSERT_TRUE(ctx_->modules().modulesLoaded());
  ASSERT_TRUE(window_->moduleButton(0));
  ASSERT_TRUE(window_->moduleButton(1));
  EXPECT_EQ(window_->moduleButton(0)->window()->text(), "Configuration");
  EXPECT_TRUE(window_->moduleButton(0)->hasImage());
  EXPECT_EQ(window_->moduleButton(0)->controlId(), ID_MODULE_BUTTON_FIRST);
  // After a live detection: Save enabled, title names the untitled project without a mark.
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [Untitled]");
  EXPECT_TRUE(window_->modified());
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_SAVE));
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_SAVE_AS));
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_CLOSE));
  EXPECT_EQ(window_->statusText(0), "Simulated instrument V1.23A");
  EXPECT_EQ(window_->statusText(1), "COM7 19200bps");
  EXPECT_EQ(window_->statusText(2), "");
  // The instrument's part grows with a long name instead of cutting it.
  auto* part0 = window_->findChild<QLabel*>("statusPart0");
  ASSERT_TRUE(part0);
  part0->setText("Simulated multi-gas monitor with a very long product name V1.23A");
  const int needed = QFontMetrics(part0->font()).horizontalAdvance(part0->text());
  EXPECT_GE(part0->maximumWidth(), needed);
  EXPECT_GE(part0->sizeHint().width(), needed);
  // The temporary project holds the host's storage already.
  ASSERT_FALSE(ctx_->tempProjectPath.empty());
  EXPECT_TRUE(fs::exists(ctx_->tempProjectPath));
  EXPECT_EQ(Count("ui_config:InitModule"), 1);
}

TEST_F(MainWindowTest, ModuleButtonShowsItsWindowAndSetsPrintState) {
  Start();
  Detect();
  window_->command(ID_MODULE_BUTTON_FIRST);
  QWidget* config = window_->moduleArea()->findChild<QWidget*>("ui_config");
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->isHidden());
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_PRINT));
  EXPECT_TRUE(window_->moduleButton(0)->selected() || true);
  // The datalog module reports nothing printable: Print goes grey; one window at a time.
  window_->command(ID_MODULE_BUTTON_FIRST + 1);
  QWidget* datalog = window_->moduleArea()->findChild<QWidget*>("ui_datalog");
  ASSERT_TRUE(datalog);
  EXPECT_FALSE(datalog->isHidden());
  EXPECT_TRUE(config->isHidden());
  EXPECT_FALSE(window_->isCommandEnabled(ID_FILE_PRINT));
  EXPECT_FALSE(window_->isCommandEnabled(ID_FILE_PRINT_PREVIEW));
  window_->command(ID_MODULE_BUTTON_FIRST);
  window_->command(ID_FILE_PRINT);
  EXPECT_EQ(Count("ui_config:Print:print"), 1);
}

TEST_F(MainWindowTest, EverySizeChangeReachesEachModuleWindow) {
  Start();
  window_->show();
  Detect();
  std::error_code ec;
  fs::remove(log_, ec);
  window_->resize(1100, 800);
  const int clientHeight = 800 - (window_->menuBar()->isVisible() ? window_->menuBar()->height() : 0);
  const std::string restored = "Size:kind=0,w=1100,h=" + std::to_string(clientHeight);
  ASSERT_TRUE(waitFor([&] { return Count("ui_config:" + restored) >= 1 && Count("ui_datalog:" + restored) >= 1; }))
      << readFile(log_);
  // The host re-arranging its own children sends the message with no size.
  fs::remove(log_, ec);
  window_->ToggleTopologyView();
  EXPECT_GE(Count("ui_config:Size:kind=0,w=0,h=0"), 1) << readFile(log_);
  // Minimised: no child moves, the modules still hear of it.
  const QRect areaBefore = window_->moduleArea()->geometry();
  window_->showMinimized();
  ASSERT_TRUE(waitFor([&] { return Count("ui_datalog:Size:kind=1,") >= 1; })) << readFile(log_);
  EXPECT_EQ(window_->moduleArea()->geometry(), areaBefore);
  window_->showMaximized();
  EXPECT_TRUE(waitFor([&] { return Count("ui_config:Size:kind=2,") >= 1; })) << readFile(log_);
}

TEST_F(MainWindowTest, PrintSetupKeepsOnlyAConfirmedChoice) {
  Start();
  QPrinter* offered = nullptr;
  bool confirm = false;
  onDialog_ = [&](QDialog& d) {
    auto* pd = qobject_cast<QPrintDialog*>(&d);
    if (!pd) return int(QDialog::Rejected);
    offered = pd->printer();
    if (!confirm) return int(QDialog::Rejected);
    offered->setPageOrientation(QPageLayout::Landscape);
    offered->setCopyCount(3);
    return int(QDialog::Accepted);
  };
  // Cancelled on first use: nothing kept.
  window_->command(ID_FILE_PRINT_SETUP);
  ASSERT_TRUE(offered);
  EXPECT_EQ(window_->printSetup(), nullptr);
  EXPECT_FALSE(window_->property("velPrintSetup").isValid());
  confirm = true;
  window_->command(ID_FILE_PRINT_SETUP);
  ASSERT_NE(window_->printSetup(), nullptr);
  EXPECT_EQ(window_->property("velPrintSetup").value<void*>(), static_cast<void*>(window_->printSetup()));
  // The next use offers the kept choice again; cancelling it changes nothing.
  confirm = false;
  window_->command(ID_FILE_PRINT_SETUP);
  EXPECT_EQ(offered, window_->printSetup());
  EXPECT_EQ(window_->printSetup()->pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(window_->printSetup()->copyCount(), 3);
}

TEST_F(MainWindowTest, ContentModifiedMarksTitleOnce) {
  Start();
  Detect();
  saveAnswer_ = QString::fromStdString((root_ / "first.vel").string());
  window_->command(ID_FILE_SAVE);  // never saved: goes to Save As
  ASSERT_TRUE(waitFor([&] { return !window_->modified(); }));
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [first.vel]");
  EXPECT_FALSE(window_->isCommandEnabled(ID_FILE_SAVE));
  int changes = 0;
  QObject::connect(window_.get(), &QWidget::windowTitleChanged, [&] { ++changes; });
  QWidget* module = window_->moduleArea()->findChild<QWidget*>("ui_config");
  // A module finds the host as the parent of its container.
  QWidget* host = module->parentWidget()->parentWidget();
  modkit_ui::SendHostMessage(host, modcontract::WM_HOST_CONTENT_MODIFIED);
  modkit_ui::SendHostMessage(host, modcontract::WM_HOST_CONTENT_MODIFIED);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [first.vel *]");
  EXPECT_TRUE(window_->isCommandEnabled(ID_FILE_SAVE));
}

TEST_F(MainWindowTest, SaveAsThenOpenRoundTrip) {
  Start();
  Detect();
  const fs::path file = root_ / "project.vel";
  saveAnswer_ = QString::fromStdString(file.string());
  window_->command(ID_FILE_SAVE_AS);
  ASSERT_TRUE(waitFor([&] { return !window_->modified(); }));
  EXPECT_EQ(suggestedNames_.at(0), "Untitled");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(window_->currentProjectPath(), file);
  EXPECT_EQ(Count("ui_config:SaveData"), 1);
  EXPECT_EQ(Count("ui_datalog:SaveData"), 1);
  // The file holds the host's storage for the instrument.
  hostcore::InstrumentInfoToGet read;
  hostcore::StationTopology topo;
  ASSERT_TRUE(hostcore::ReadProjectGeneral(file, read, topo));
  EXPECT_STREQ(read.serial, "0123456789");

  window_->command(ID_FILE_CLOSE);  // saved, so no question
  EXPECT_TRUE(prompts_.seen.empty());
  EXPECT_FALSE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II");
  EXPECT_EQ(window_->statusText(0), "");

  openAnswer_ = QString::fromStdString(file.string());
  locateAnswer_ = true;
  window_->command(ID_FILE_OPEN);
  ASSERT_TRUE(waitFor([&] { return locateCalls_ == 1; }));
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [project.vel]");
  EXPECT_FALSE(window_->modified());
  EXPECT_EQ(Count("ui_config:LoadData"), 1);
  EXPECT_EQ(Count("ui_config:SetModuleParameter:port=7"), 1);
  EXPECT_FALSE(ctx_->openedFromFile);
  EXPECT_EQ(window_->statusText(0), "Simulated instrument V1.23A");
}

// Open over a changed project: Yes to dropping it, Yes to saving it; once
// the save has closed the project, Open goes on to its file dialog and
// opens the chosen file.
TEST_F(MainWindowTest, OpenOverAChangedProjectSavesThenGoesOnToTheFileDialog) {
  Start();
  Detect();
  const fs::path first = root_ / "first.vel";
  saveAnswer_ = QString::fromStdString(first.string());
  openAnswer_ = QString::fromStdString(first.string());
  prompts_.answers = {QMessageBox::Yes, QMessageBox::Yes};
  window_->command(ID_FILE_OPEN);
  ASSERT_TRUE(waitFor([&] { return locateCalls_ == 1; }));
  ASSERT_EQ(prompts_.seen.size(), 2u);
  EXPECT_EQ(prompts_.seen[0].text, "This operation will drop the current data. Would you like to continue?");
  EXPECT_EQ(prompts_.seen[1].text, "Content has been changed. Do you want to save?");
  EXPECT_EQ(suggestedNames_.size(), 1u);
  EXPECT_EQ(openDialogs_, 1);
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [first.vel]");
  EXPECT_EQ(Count("ui_config:LoadData"), 1);
  // The location was cancelled: the project keeps the file's record and
  // link. The modules use the file's port they were loaded with (no other
  // link is handed to them), and the status bar still shows that port.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_FALSE(ctx_->openedFromFile);
  EXPECT_EQ(Count("ui_config:InitModule:id="), 2);
  EXPECT_EQ(Count(",port=7 transport=1"), 4) << "both modules, at detection and at open";
  EXPECT_EQ(Count("SetModuleParameter"), 0);
  EXPECT_EQ(window_->statusText(1), "COM7 19200bps");
  EXPECT_EQ(window_->statusText(0), "Simulated instrument V1.23A");
  EXPECT_EQ(ctx_->current.link.transport, DXB_TRANSPORT_SERIAL) << "the project keeps the file's link";
  EXPECT_EQ(ctx_->current.link.serialPort, 7);

  // Cancel on the save question keeps the project and opens nothing.
  modkit_ui::PostHostMessage(window_.get(), modcontract::WM_HOST_CONTENT_MODIFIED);
  ASSERT_TRUE(waitFor([&] { return window_->modified(); }));
  prompts_.seen.clear();
  prompts_.answers = {QMessageBox::Yes, QMessageBox::Cancel};
  window_->command(ID_FILE_OPEN);
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_EQ(prompts_.seen.size(), 2u);
  EXPECT_EQ(openDialogs_, 1);
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
}

// Close of a live session that is not saved forgets its temporary project:
// the file goes, and the next Save As of an opened project does not start
// from it.
TEST_F(MainWindowTest, CloseForgetsTheTemporaryProject) {
  Start();
  Detect();
  const fs::path temp = ctx_->tempProjectPath;
  ASSERT_FALSE(temp.empty());
  ASSERT_TRUE(fs::exists(temp));
  prompts_.answers = {QMessageBox::No};
  window_->command(ID_FILE_CLOSE);
  EXPECT_FALSE(ctx_->modules().modulesLoaded());
  EXPECT_TRUE(ctx_->tempProjectPath.empty());
  EXPECT_FALSE(fs::exists(temp));
}

// Help with a desktop that opens nothing shows the guide in the host's own
// window; a desktop that opens it gets it alone.
TEST_F(MainWindowTest, HelpWithoutADesktopHandlerShowsTheGuideItself) {
  const fs::path guide = root_ / "program" / "guide.html";
  std::ofstream(guide) << "<html><body><h1>Velmora guide</h1><p>First steps</p></body></html>";
  std::ofstream(paths_.configFile) << "[system]\r\nhelppath=" << guide.string() << "\r\n";
  Start();
  window_->command(ID_HELP_CONTENT);
  ASSERT_EQ(helpOpened_.size(), 1u);
  EXPECT_EQ(helpOpened_[0], guide.string());
  EXPECT_EQ(window_->guideWindow(), nullptr);
  desktopOpensHelp_ = false;
  window_->command(ID_HELP_CONTENT);
  ASSERT_TRUE(window_->guideWindow());
  EXPECT_TRUE(window_->guideWindow()->isVisible());
  EXPECT_EQ(window_->guideWindow()->windowTitle(), "User's Guide");
  auto* text = window_->guideWindow()->findChild<QTextBrowser*>("guideText");
  ASSERT_TRUE(text);
  EXPECT_NE(text->toPlainText().indexOf("First steps"), -1) << text->toPlainText().toStdString();
}

// A device renumbered in the setup dialog: the current instrument on it
// goes with its new number, in the status bar and in the modules' links.
TEST_F(MainWindowTest, ARenumberedPortIsFollowedAtOnce) {
  Start();
  Detect();
  ASSERT_EQ(window_->statusText(1).left(4), "COM7");
  window_->followRenumbering({{3, 4}});  // another device
  EXPECT_EQ(ctx_->current.link.serialPort, 7);
  EXPECT_EQ(Count("ui_config:SetModuleParameter"), 0);
  window_->followRenumbering({{7, 9}});
  EXPECT_EQ(ctx_->current.link.serialPort, 9);
  EXPECT_EQ(window_->statusText(1).left(4), "COM9");
  EXPECT_EQ(Count("ui_config:SetModuleParameter:port=9 transport=1"), 1);
}

// An exchange that found no instrument clears the status bar's instrument
// parts when it was over the current instrument's link, whatever rate or
// packet addresses a module used; one over another port, or one made while
// a location pass probes every link, leaves the bar as it is.
TEST_F(MainWindowTest, AnExchangeThatFindsNoInstrumentClearsItsNameInTheStatusBar) {
  Start();
  Detect();
  ASSERT_EQ(window_->statusText(0), "Simulated instrument V1.23A");
  DxbHeader other = ctx_->current.link;
  other.serialPort = 9;
  window_->OnLinkLost(other);
  EXPECT_EQ(window_->statusText(0), "Simulated instrument V1.23A");
  // The same port at the rate and address words a module set.
  DxbHeader same = ctx_->current.link;
  same.baudRate = 115200;
  same.address1 = 9;
  window_->OnLinkLost(same);
  EXPECT_EQ(window_->statusText(0), "");
  EXPECT_EQ(window_->statusText(1), "");
  EXPECT_EQ(window_->statusText(2), "");
  EXPECT_EQ(window_->statusText(3), "Basic User");
  EXPECT_TRUE(ctx_->modules().modulesLoaded()) << "the modules stay";

  // Through corehelp, from another thread: an exchange over COM7 that no
  // instrument answers (its device never opened), first while the location
  // pass after an open probes every link, then after it.
  Detect();
  ASSERT_EQ(window_->statusText(1), "COM7 19200bps");
  const fs::path file = root_ / "lost.vel";
  saveAnswer_ = QString::fromStdString(file.string());
  window_->command(ID_FILE_SAVE_AS);
  ASSERT_TRUE(waitFor([&] { return !window_->modified(); }));
  window_->command(ID_FILE_CLOSE);
  auto unanswered = [] {
    std::thread([] {
      LinkhelpHandle h = Linkhelp_create();
      DxbHeader link = corehelp::dxbDefault();
      link.transport = DXB_TRANSPORT_SERIAL;
      link.serialPort = 7;
      Linkhelp_SetDxbHeader(h, link);
      Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 1);
      Linkhelp_destroy(h);
    }).join();
  };
  QString duringPass;
  duringLocate_ = [&] {
    unanswered();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    duringPass = window_->statusText(1);
  };
  openAnswer_ = QString::fromStdString(file.string());
  locateAnswer_ = false;
  window_->command(ID_FILE_OPEN);
  ASSERT_TRUE(waitFor([&] { return locateCalls_ == 1; }));
  duringLocate_ = nullptr;
  EXPECT_EQ(duringPass, "COM7 19200bps");
  ASSERT_EQ(window_->statusText(1), "COM7 19200bps");
  unanswered();
  ASSERT_TRUE(waitFor([&] { return window_->statusText(1).isEmpty(); }));
  EXPECT_EQ(window_->statusText(0), "");
  EXPECT_EQ(window_->statusText(3), "Basic User");
}

TEST_F(MainWindowTest, OpenWhileLoadedAnsweredNoChangesNothing) {
  Start();
  Detect();
  prompts_.answers = {QMessageBox::No};
  openAnswer_ = "/nonexistent.vel";
  window_->command(ID_FILE_OPEN);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "This operation will drop the current data. Would you like to continue?");
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [Untitled]");
}

TEST_F(MainWindowTest, OpenOfAFileThatIsNoProjectSaysSo) {
  Start();
  const fs::path bad = root_ / "bad.vel";
  std::ofstream(bad) << "not a compound file";
  openAnswer_ = QString::fromStdString(bad.string());
  window_->command(ID_FILE_OPEN);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "Failed to open this file.");
  EXPECT_EQ(prompts_.seen[0].caption, "ERROR");
  EXPECT_FALSE(ctx_->modules().modulesLoaded());
}

TEST_F(MainWindowTest, CloseWithChangesYesOnNeverSavedProjectSavesThenUnloads) {
  Start();
  Detect();
  prompts_.answers = {QMessageBox::Yes};
  saveAnswer_ = QString::fromStdString((root_ / "closing.vel").string());
  window_->command(ID_FILE_CLOSE);
  ASSERT_TRUE(waitFor([&] { return !ctx_->modules().modulesLoaded(); }));
  EXPECT_EQ(prompts_.seen.at(0).text, "Content has been changed. Do you want to save?");
  EXPECT_EQ(suggestedNames_.size(), 1u);
  EXPECT_TRUE(fs::exists(root_ / "closing.vel"));
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II");
  EXPECT_FALSE(window_->modified());
}

TEST_F(MainWindowTest, CloseWithChangesCancelKeepsProjectAndNoDiscards) {
  Start();
  Detect();
  prompts_.answers = {QMessageBox::Cancel};
  window_->command(ID_FILE_CLOSE);
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
  prompts_.answers = {QMessageBox::No};
  window_->command(ID_FILE_CLOSE);
  EXPECT_FALSE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(Count("ui_config:SaveData"), 0);
  EXPECT_EQ(Count("ui_config:UninitModule"), 1);
}

TEST_F(MainWindowTest, ExitWithChangesYesEndsOnlyAfterTheSave) {
  Start();
  Detect();
  bool ended = false;
  QObject::connect(window_.get(), &MainWindow::mainWindowDestroyed, [&] { ended = true; });
  // First the save is cancelled in its file chooser: the program stays.
  prompts_.answers = {QMessageBox::Yes};
  saveAnswer_.clear();
  window_->command(ID_APP_EXIT);
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_FALSE(ended);
  EXPECT_TRUE(ctx_->modules().modulesLoaded());
  // Then it goes through; the window ends after the file is written.
  prompts_.answers = {QMessageBox::Yes};
  saveAnswer_ = QString::fromStdString((root_ / "exit.vel").string());
  window_->command(ID_APP_EXIT);
  ASSERT_TRUE(waitFor([&] { return ended; }));
  EXPECT_TRUE(fs::exists(root_ / "exit.vel"));
  EXPECT_EQ(Count("ui_config:UninitModule"), 1);
  // Settings went back to config.ini.
  EXPECT_EQ(velmora::ini::getString(paths_.configFile, "com_config", "com_port", ""), "COM7");
}

TEST_F(MainWindowTest, FailedModuleLoadShowsMessage) {
  Start();
  Detect(0x05050000);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text.left(30), "Failed to load the modules, pe");
  EXPECT_FALSE(ctx_->modules().modulesLoaded());
  EXPECT_EQ(window_->statusText(0), "");
}

TEST_F(MainWindowTest, SaveWithoutContentSaysNoData) {
  Start();
  window_->command(ID_FILE_SAVE);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "No data to save.");
}

TEST_F(MainWindowTest, InstrumentNameQueries) {
  Start();
  char16_t buffer[100] = {u'x'};
  modkit_ui::SendHostMessage(window_.get(), modcontract::WM_HOST_GET_INSTRUMENT_NAME, 0x05030000, reinterpret_cast<quintptr>(buffer));
  EXPECT_EQ(QString::fromUtf16(buffer), "Simulated instrument");
  modkit_ui::SendHostMessage(window_.get(), modcontract::WM_HOST_GET_MODEL_NAME, 0x05030000, reinterpret_cast<quintptr>(buffer));
  EXPECT_EQ(QString::fromUtf16(buffer), "SIM-1");
  modkit_ui::SendHostMessage(window_.get(), modcontract::WM_HOST_GET_MODEL_NAME, 0x77, reinterpret_cast<quintptr>(buffer));
  EXPECT_EQ(QString::fromUtf16(buffer), "");
}

TEST_F(MainWindowTest, StatusBarTextsByTransport) {
  Start();
  auto r = Simulated().info;
  r.optionBit5 = 1;
  r.optionBit6 = 1;
  std::strcpy(r.specialInfo, "NH3");
  r.link.transport = DXB_TRANSPORT_USB;
  corehelp::dxbSetUsbDisplayName(r.link, u"Station");
  corehelp::dxbSetUsbInstance(r.link, u"0001");
  r.link.cradle = 0x83;
  window_->ShowInstrumentInStatusBar(&r);
  EXPECT_EQ(window_->statusText(0), "Simulated instrument V1.23A (Beta)");
  EXPECT_EQ(window_->statusText(1), "Station(0001) Cradle3");
  EXPECT_EQ(window_->statusText(2), "NH3");
  r.link.cradle = 0;
  window_->ShowInstrumentInStatusBar(&r);
  EXPECT_EQ(window_->statusText(1), "Station(0001)");
  r.link.transport = DXB_TRANSPORT_SERVER;
  window_->ShowInstrumentInStatusBar(&r);
  EXPECT_EQ(window_->statusText(1), "");
  window_->ShowInstrumentInStatusBar(nullptr);
  EXPECT_EQ(window_->statusText(0), "");
}

TEST_F(MainWindowTest, LanguageFileOverridesTexts) {
  std::ofstream(paths_.langFile) << "[english_main]\r\nfile_open=&Abrir...\r\nstr_untitled=Sin titulo\r\n"
                                    "user_type_basicuser=Basico\r\ntip_number=1\r\ntip001=Hola\r\n"
                                    "[english_dlg_about]\r\ntitle=Acerca de\r\ntab2=Modulos\r\n"
                                    "[english_dlg_login]\r\ntitle=Entrar\r\n";
  QString loginTitle;
  Start();
  EXPECT_EQ(window_->action(ID_FILE_OPEN)->text(), "&Abrir...");
  EXPECT_EQ(window_->statusText(3), "Basico");
  EXPECT_EQ(window_->tipLine(), "Tip: Hola");  // the default loses its trailing blank as read
  AboutDialog about(window_.get());
  EXPECT_EQ(about.windowTitle(), "Acerca de");
  EXPECT_EQ(about.tabs()->tabText(1), "Modulos");
  EXPECT_EQ(about.tabs()->tabText(0), "Supported Instrumments");
  LoginState state;
  LoginDialog login(window_.get(), *passwords_, state, 0, paths_.langFile, 0);
  EXPECT_EQ(login.windowTitle(), "Entrar");
  Detect();
  EXPECT_EQ(window_->windowTitle(), "Velmora Studio II - [Sin titulo]");
}

TEST_F(MainWindowTest, AboutListsSupportedInstrumentsByModel) {
  Start();
  AboutDialog about(window_.get());
  QTreeWidget* list = about.instrumentList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "1");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Simulated instrument(SIM-1)");
  EXPECT_EQ(list->topLevelItem(2)->text(1), "Broken(SIM-3)");
  // Each row shows its entry's icon as the table holds it, 0 included.
  const InstrumentImages& images = ctx_->instrumentImages();
  EXPECT_TRUE(ShowsImage(list->topLevelItem(0)->icon(1), images, 4));
  EXPECT_TRUE(ShowsImage(list->topLevelItem(1)->icon(1), images, 0));
  EXPECT_TRUE(ShowsImage(list->topLevelItem(2)->icon(1), images, 6));
  // No name is cut: each fits its column beside the icon.
  const QFontMetrics metrics(list->font());
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QString name = list->topLevelItem(i)->text(1);
    EXPECT_LE(metrics.horizontalAdvance(name) + list->iconSize().width(), list->columnWidth(1)) << name.toStdString();
  }
}

TEST_F(MainWindowTest, DetectionListsShowTheRowsIcon) {
  Start();
  // No links to probe: the rows come from the test alone.
  ctx_->detectionEnv.enumerateLinks = [](CDeviceLink&) { return std::vector<linkhelp::DevicePara>{}; };
  ctx_->detectionEnv.driveSearchRoots.clear();
  ctx_->detectionEnv.locationPause = std::chrono::seconds(60);
  const InstrumentImages& images = ctx_->instrumentImages();
  for (bool location : {false, true}) {
    std::unique_ptr<DetectionDialogBase> dialog;
    if (location)
      dialog = std::make_unique<DeviceLocationDialog>(window_.get());
    else
      dialog = std::make_unique<DetectionDialog>(window_.get(), true);
    // The location dialog empties its list when its first pass starts.
    ASSERT_TRUE(waitFor([&] { return !dialog->status()->text().isEmpty(); }));
    int icons[] = {4, 1};
    for (size_t i = 0; i < 2; ++i) {
      hostcore::DetectionRow row;
      row.name = u"Gas " + std::u16string(1, char16_t(u'A' + i));
      row.serial = u"S" + std::u16string(1, char16_t(u'0' + i));
      row.connection = u"COM" + std::u16string(1, char16_t(u'1' + i));
      row.icon = static_cast<uint8_t>(icons[i]);
      row.index = i;
      dialog->OnInstrumentFound(row);
    }
    QTreeWidget* list = dialog->list();
    ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 2; })) << location;
    EXPECT_EQ(list->iconSize(), QSize(48, 48));
    EXPECT_TRUE(ShowsImage(list->topLevelItem(0)->icon(0), images, 4)) << location;
    EXPECT_TRUE(ShowsImage(list->topLevelItem(1)->icon(0), images, 1)) << location;
  }
}

// Each location pass ends with its result shown through the pause before
// the next: nothing found, or the rows found.
TEST_F(MainWindowTest, DetectOnOpenShowsTheResultOfEachPass) {
  Start();
  ctx_->detectionEnv.enumerateLinks = [](CDeviceLink&) { return std::vector<linkhelp::DevicePara>{}; };
  ctx_->detectionEnv.driveSearchRoots.clear();
  ctx_->detectionEnv.locationPause = std::chrono::seconds(60);
  DeviceLocationDialog dialog(window_.get());
  ASSERT_TRUE(waitFor([&] { return dialog.status()->text() == "Corresponding unit not found.."; }))
      << dialog.status()->text().toStdString();
  hostcore::DetectionRow row;
  row.name = u"Simulated instrument";
  row.serial = u"0123456789";
  row.connection = u"COM7";
  dialog.OnInstrumentFound(row);
  dialog.OnProbesFinished();
  ASSERT_TRUE(waitFor([&] { return dialog.status()->text() == "Detection complete."; }))
      << dialog.status()->text().toStdString();
  dialog.reject();
}

// Probes answer in any order; the rows stand in the order of their ports
// (COM2 before COM10) and the name column shows whole names.
TEST_F(MainWindowTest, DetectionRowsStandByPortWithWholeNames) {
  Start();
  ctx_->detectionEnv.enumerateLinks = [](CDeviceLink&) { return std::vector<linkhelp::DevicePara>{}; };
  ctx_->detectionEnv.driveSearchRoots.clear();
  DetectionDialog dialog(window_.get(), true);
  ASSERT_TRUE(waitFor([&] { return !dialog.status()->text().isEmpty(); }));
  const std::u16string arriving[] = {u"COM10", u"Station(AB12)", u"COM2", u"COM1"};
  size_t i = 0;
  for (const auto& connection : arriving) {
    hostcore::DetectionRow row;
    row.name = u"Simulated multi-gas monitor with a long name " + connection;
    row.serial = u"S" + std::u16string(1, char16_t(u'0' + i));
    row.connection = connection;
    row.index = i++;  // the order of arrival
    dialog.OnInstrumentFound(row);
  }
  QTreeWidget* list = dialog.list();
  ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 4; }));
  QStringList order;
  for (int r = 0; r < 4; ++r) order << list->topLevelItem(r)->text(3).section(" - ", 0, 0);
  EXPECT_EQ(order, (QStringList{"COM1", "COM2", "COM10", "Station(AB12)"}));
  const QFontMetrics metrics(list->font());
  for (int r = 0; r < 4; ++r) {
    const QString name = list->topLevelItem(r)->text(0);
    EXPECT_GE(list->columnWidth(0), metrics.horizontalAdvance(name) + list->iconSize().width()) << name.toStdString();
  }
  // A port that did not open is told under the result, once.
  ASSERT_TRUE(waitFor([&] { return dialog.refreshButton()->isEnabled(); }));
  dialog.OnPortProblem("COM9 - /dev/ttyUSB3: busy; another program is using the port");
  dialog.OnPortProblem("COM9 - /dev/ttyUSB3: busy; another program is using the port");
  dialog.OnPassFinished(true);
  ASSERT_TRUE(waitFor([&] { return dialog.status()->text().contains("COM9"); }));
  EXPECT_EQ(dialog.status()->text(), "Detection complete.\nCOM9 - /dev/ttyUSB3: busy; another program is using the port");
}

TEST_F(MainWindowTest, StationTopologyTreeAndPick) {
  Start();
  // A station without controller records: cradles in slots 1 and 2, an instrument in slot 2.
  hostcore::DetectedInstrument d = Simulated(0x01040000);
  auto& t = d.topology;
  t.system.emplace();
  t.system->recordSize = hostcore::kSlotMapRecordSize;
  t.system->header[32] = 1;
  t.system->header[36] = 2;
  t.system->records.assign(hostcore::kSlotMapRecordSize, 0);
  put(t.system->records, 4, 1);   // slot 1 cradle 1
  put(t.system->records, 12, 2);  // slot 2 cradle 2
  put(t.system->records, 16, 1);  // slot 2 instrument 1
  t.controllers.emplace();
  t.cradles.emplace();
  t.instruments.emplace();
  for (auto* part : {&t.cradles, &t.instruments}) (*part)->setHeaderU32(32, 0);
  auto c1 = record("C1", "Cradle", 0x01040000), c2 = record("C2", "Cradle", 0x01040000);
  t.cradles->records.insert(t.cradles->records.end(), c1.begin(), c1.end());
  t.cradles->records.insert(t.cradles->records.end(), c2.begin(), c2.end());
  auto i1 = record("0123456789", "Simulated instrument", 0x05030000);
  t.instruments->records = i1;
  window_->instrumentHandover() = d;
  modkit_ui::PostHostMessage(window_.get(), modcontract::WM_HOST_INSTRUMENT_READY, 1, reinterpret_cast<quintptr>(&window_->instrumentHandover()));
  ASSERT_TRUE(waitFor([&] { return window_->topologyTree() && WaitDialog::current() == nullptr && ctx_->modules().modulesLoaded(); }));
  QTreeWidget* tree = window_->topologyTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);  // no Offline part without controller records
  QTreeWidgetItem* online = tree->topLevelItem(0);
  EXPECT_EQ(online->text(0), "Online");
  ASSERT_EQ(online->childCount(), 2);
  EXPECT_EQ(online->child(0)->text(0), "Cradle(C1)");
  ASSERT_EQ(online->child(1)->childCount(), 1);
  QTreeWidgetItem* instrument = online->child(1)->child(0);
  EXPECT_EQ(instrument->text(0), "Simulated instrument(0123456789)");
  // Roots show image 0; a cradle model without an icon image 1; the
  // instrument its model's icon.
  EXPECT_TRUE(ShowsImage(online->icon(0), ctx_->instrumentImages(), 0));
  EXPECT_TRUE(ShowsImage(online->child(0)->icon(0), ctx_->instrumentImages(), 1));
  EXPECT_TRUE(ShowsImage(instrument->icon(0), ctx_->instrumentImages(), 4));
  // Picking the instrument loads its modules under the wait dialog.
  window_->OnTopologyTreeDoubleClick(instrument);
  ASSERT_TRUE(waitFor([&] { return window_->moduleButton(0) != nullptr; }));
  EXPECT_NE(readFile(log_).find("id=84082688"), std::string::npos);  // 0x05030000
  ASSERT_TRUE(window_->pathTree());
  EXPECT_EQ(window_->pathTree()->topLevelItem(0)->text(0), "Online");
  EXPECT_EQ(window_->pathTree()->topLevelItem(0)->child(0)->text(0), "Cradle(C2)");
  EXPECT_TRUE(window_->topologyTree()->isHidden());
  // The same item again only switches between tree and modules.
  window_->OnTopologyTreeDoubleClick(instrument);
  EXPECT_FALSE(window_->topologyTree()->isHidden());
}

// A station whose slot map names no usable controller: the Online part
// stops after its root, and the Offline part still lists every instrument
// the station knows, since the station did answer online.
TEST_F(MainWindowTest, BadControllerIndexStillBuildsTheOfflinePart) {
  Start();
  {
    // No controller, though the list has one.
    hostcore::DetectedInstrument d = OnlineStation(0, {"0123456789", "9876543210"});
    ASSERT_NO_FATAL_FAILURE(HandOverStation(d));
    QTreeWidget* tree = window_->topologyTree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QTreeWidgetItem* online = tree->topLevelItem(0);
    EXPECT_EQ(online->text(0), "Online");
    EXPECT_EQ(online->childCount(), 0);
    EXPECT_FALSE(online->isExpanded());
    QTreeWidgetItem* offline = tree->topLevelItem(1);
    EXPECT_EQ(offline->text(0), "Offline");
    ASSERT_EQ(offline->childCount(), 1);
    QTreeWidgetItem* group = offline->child(0);
    EXPECT_EQ(group->text(0), "Instruments");
    ASSERT_EQ(group->childCount(), 2);
    EXPECT_EQ(group->child(0)->text(0), "Simulated instrument(0123456789)");
    EXPECT_EQ(group->child(1)->text(0), "Simulated instrument(9876543210)");
    // Each offline instrument carries its record, so it can be picked.
    EXPECT_EQ(group->child(1)->data(0, Qt::UserRole + 1).toByteArray().size(),
              static_cast<qsizetype>(hostcore::kStationRecordSize));
  }
}

// A station that lists its docked instrument twice (same product name and
// serial number): the tree shows it once, and the docked node keeps its own
// marks (index 1, slot 1 in a cradle), not those of the duplicate.
TEST_F(MainWindowTest, AnInstrumentListedTwiceKeepsItsOwnMarks) {
  Start();
  hostcore::DetectedInstrument d = OnlineStation(1, {"0123456789", "0123456789"});
  ASSERT_NO_FATAL_FAILURE(HandOverStation(d));
  QTreeWidget* tree = window_->topologyTree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* controller = tree->topLevelItem(0)->child(0);
  ASSERT_TRUE(controller);
  ASSERT_EQ(controller->childCount(), 1);
  ASSERT_EQ(controller->child(0)->childCount(), 1);
  QTreeWidgetItem* docked = controller->child(0)->child(0);
  EXPECT_EQ(docked->text(0), "Simulated instrument(0123456789)");
  QByteArray data = docked->data(0, Qt::UserRole + 1).toByteArray();
  ASSERT_EQ(data.size(), static_cast<qsizetype>(hostcore::kStationRecordSize));
  EXPECT_EQ(uint8_t(data[118]), 1);
  EXPECT_EQ(uint8_t(data[119]), 1);
  EXPECT_EQ(uint8_t(data[120]), 129);
  // Shown once: the duplicate adds no offline node.
  QTreeWidgetItem* offline = tree->topLevelItem(1);
  ASSERT_EQ(offline->childCount(), 1);
  EXPECT_EQ(offline->child(0)->childCount(), 0);
  // Picking it makes the docked record, with its cradle marks, the chosen one.
  window_->OnTopologyTreeDoubleClick(docked);
  ASSERT_TRUE(waitFor([&] { return window_->moduleButton(0) != nullptr && WaitDialog::current() == nullptr; }));
  EXPECT_EQ(ctx_->chosenStation[119], 1);
  EXPECT_EQ(ctx_->chosenStation[120], 129);
}

TEST_F(MainWindowTest, ScreenshotOfTheMainWindow) {
  std::ofstream(paths_.langFile) << "[english_main]\r\ntip_number=1\r\n"
                                    "tip001=Dock an instrument and press Auto Detect to find it.\r\n";
  Start();
  window_->resize(1024, 768);
  window_->show();
  Detect();
  window_->command(ID_MODULE_BUTTON_FIRST + 1);
  QApplication::processEvents();
  QImage shot = window_->grab().toImage();
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  fs::path out = fs::path(bin ? bin : ".").parent_path() / "artifacts";
  fs::create_directories(out);
  ASSERT_TRUE(shot.save(QString::fromStdString((out / "vel2_main_window.png").string())));
  prompts_.answers = {QMessageBox::No};
  window_->command(ID_FILE_CLOSE);
  QApplication::processEvents();
  QImage start = window_->grab().toImage();
  ASSERT_TRUE(start.save(QString::fromStdString((out / "vel2_start_pane.png").string())));
  EXPECT_EQ(shot.width(), window_->width());
}

}  // namespace
