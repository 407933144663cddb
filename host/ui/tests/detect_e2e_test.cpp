// From Auto Detect to the modules' buttons: a simulated instrument on a pty
// mapped as COM7, found by the detection dialog, selected, its modules loaded.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corehelp/shared_files.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostui/detection_dialog.h"
#include "hostui/main_window.h"
#include "hostui/module_button.h"
#include "hostui/prompter.h"
#include "wait_until.h"
#include "platform/folders.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using namespace hostui;

namespace {

using hostui::test_support::waitFor;

// Runs the whole path in one process: the window's command opens the detection dialog through the
// runDialog hook, the hook selects the row found, and the window then loads the modules that the
// table lists for that instrument.
TEST(DetectEndToEnd, AutoDetectFindsSimulatorAndLoadsItsModules) {
  fs::path dir = velmora::makeTempFolder("hostui-e2e").value();
  // Set before HostSettingsFile() is first called below, so that the settings file is looked up
  // with this folder in place.
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  // Maps the port name to the slave end of the pty; the simulated node answers on the other end.
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty.slavePath() << "\r\n";

  HostPaths paths;
  paths.programFolder = dir / "program";
  paths.pluginFolder = UI_FAKE_PLUGIN_DIR;
  paths.configFile = corehelp::HostSettingsFile();
  paths.langFile = dir / "VEL2_LANG.ini";
  const std::string general = std::string("\xEF\xBB\xBF") + R"(<content>
  <instrument id="0x05030000" name="Simulated instrument" ModelName="SIM-1" Supported="1">
    <fw ver="1"><module dll="ui_config.so" mask="1"/><module dll="ui_datalog.so" mask="1"/></fw>
  </instrument></content>)";
  // Stands in for the package files: only the instr_lookup entry of general.tpf has content, and
  // every other request gets nullopt.
  auto reader = [&](const fs::path& p, const std::string& e) -> std::optional<std::string> {
    if (p == paths.programFolder / "general.tpf" && e == "instr_lookup") return general;
    return std::nullopt;
  };
  ScriptedPrompter prompts;
  // Prompts land in the script instead of on screen, which lets the test check near its end that
  // none appeared.
  Prompter::setCurrent(&prompts);
  {
    HostContext ctx(paths, reader);
    ctx.settings = ReadHostSettings(paths.configFile, paths.programFolder);
    ctx.dumpEnabled = false;
    hostui::LoadInstrumentTables(ctx.instruments(), ctx.instrumentImages());
    // The pty alone, not the machine's own serial ports.
    ctx.detectionEnv.enumerateLinks = [](CDeviceLink&) {
      linkhelp::DevicePara com7;
      com7.DeviceType = 1;
      // Port 7 pairs with the COM7 key written to the settings file above.
      com7.bySerialPort = 7;
      return std::vector<linkhelp::DevicePara>{com7};
    };
    ctx.detectionEnv.relayWait = std::chrono::milliseconds(50);
    hostcore::CAesUtil aes;
    hostcore::PasswordFile passwords(dir / "VEL2.bin", "plamvorith", aes);
    MainWindowServices s;
    s.passwords = &passwords;
    s.checkForUpdatesAtLogin = false;
    int rowsSeen = 0;
    QString statusAtSelect;
    // Takes the place of running dialogs modally. The login dialog is accepted as it opens, the
    // detection dialog is driven by hand, and any other dialog is turned down.
    s.runDialog = [&](QDialog& d) {
      if (auto* login = qobject_cast<LoginDialog*>(&d)) {
        login->accept();
        return login->result();
      }
      auto* detect = qobject_cast<DetectionDialog*>(&d);
      if (!detect) return int(QDialog::Rejected);
      d.show();
      // The refresh button becoming enabled is the sign that the detection pass is over.
      EXPECT_TRUE(waitFor([&] { return detect->refreshButton()->isEnabled(); })) << "the pass never ended";
      // Handles events still queued after the pass, so that the row count read next is up to date.
      QApplication::processEvents();
      rowsSeen = detect->list()->topLevelItemCount();
      {
        // The detection object is itself the lock for its list. The scope ends before select() is
        // called, so the lock is not held there.
        std::lock_guard lock(ctx.detection());
        EXPECT_EQ(ctx.detection().DetectedCount(), size_t(rowsSeen)) << detect->pass().ProbesStarted() << " probes";
      }
      // The passes fill the run's host core: its detected list, and its
      // local-database queue, whose thread stores each instrument.
      EXPECT_EQ(ctx.core().DetectedCount(), size_t(rowsSeen));
      statusAtSelect = detect->status()->text();
      // Without a row, topLevelItem(0) would be null; the count is checked again after the command
      // returns.
      if (rowsSeen == 0) return int(QDialog::Rejected);
      detect->list()->topLevelItem(0)->setSelected(true);
      EXPECT_TRUE(detect->selectButton()->isEnabled());
      detect->select();
      return d.result();
    };
    MainWindow window(ctx, s);
    // The login runs from the event loop after the window is built, so the command has to wait for
    // user type 1, the basic user.
    ASSERT_TRUE(waitFor([&] { return ctx.login.userType == 1; }));
    window.command(ID_AUTO_DETECT);
    ASSERT_EQ(rowsSeen, 1);
    EXPECT_EQ(statusAtSelect, "Detection complete.");
    // Modules load after the command has returned. Button 1 belongs to the second module of the fw
    // entry, so its presence means both have their buttons.
    ASSERT_TRUE(waitFor([&] { return window.moduleButton(1) != nullptr && ctx.modules().modulesLoaded(); }));
    EXPECT_EQ(window.moduleButton(0)->window()->text(), "Configuration");
    EXPECT_EQ(window.moduleButton(1)->window()->text(), "Datalog");
    // The simulator reports the special variant, which the product name carries.
    EXPECT_TRUE(window.statusText(0).startsWith("Simulated instrument (SIM) V1.23")) << window.statusText(0).toStdString();
    EXPECT_EQ(window.statusText(1).left(5), "COM7 ");
    EXPECT_EQ(window.windowTitle(), "Velmora Studio II - [Untitled]");
    EXPECT_TRUE(prompts.seen.empty());
    // The database thread works on its own. The file is looked for, and the folder deleted, only
    // once the queue is empty and the thread has stopped.
    EXPECT_TRUE(waitFor([&] {
      return ctx.core().LocalDatabaseQueueSize() == 0 && !ctx.core().LocalDatabaseThreadRunning();
    }));
    EXPECT_TRUE(fs::exists(ctx.core().localDatabasePath())) << ctx.core().localDatabasePath();
  }
  // The prompter is a local of this test, so the global pointer must be cleared before it goes out
  // of scope.
  Prompter::setCurrent(nullptr);
  fs::remove_all(dir);
}

}  // namespace
