// VEL2: the host program. It reads its command line, sets up the paths of its
// settings, language and dump files, shows the main window and runs until the
// window is gone; then it gathers the per-device communication dumps.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "corehelp/shared_files.h"
#include "host_services.h"
#include "hostcore/aes_util.h"
#include "hostcore/command_line.h"
#include "hostcore/host_core.h"
#include "hostcore/password_file.h"
#include "hostcore/project_file.h"
#include "hostcore/security_settings.h"
#include "hostcore/suite_passwords.h"
#include "hostui/frame_art.h"
#include "hostui/host_context.h"
#include "hostui/host_settings.h"
#include "hostui/main_window.h"
#include "hostui/proxy_dialog.h"
#include "platform/folders.h"
#include "platform/installed_products.h"
#include "platform/registry_store.h"
#include "platform/local_zone.h"
#include "platform/manual_reset_event.h"
#include "schemas/velschemas.h"

namespace {

bool haveDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

std::filesystem::path programPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? velmora::programFolder() / "VEL2" : p;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Before any thread: the modules' workers convert times while the window does.
  velmora::PinLocalTimeZone();
  // A peer that drops a TLS connection must fail that one call, not end
  // the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Releases the message runtime once everything that used it is gone.
  velschemas::ShutdownAtExit messagesAtExit;
  const std::string line = hostcore::JoinArguments(argc, argv);
  const hostcore::HostCommandLine cl = hostcore::ParseHostCommandLine(line);
  const fs::path programFolder = velmora::programFolder();
  if (cl.rewriteDriverList) {
    hostcore::SupportedInstruments table(programFolder, hostcore::DefaultPackageReader());
    return table.RewriteDriverList();
  }
  if (!haveDisplay()) {
    std::fprintf(stderr, "VEL2: no display found; set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen\n");
    return 1;
  }

  // A killed run leaves its working project behind; once its process is
  // gone the folder is nobody's to finish.
  hostcore::RemoveStaleWorkingFolders();
  {
    // The products of an installed suite, so that Check for Updates finds
    // the update program on a user's first start, as an installer's records
    // would let it.
    velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
    std::string why;
    if (!velmora::RegisterProductsOfThisInstallation(programFolder, store, &why))
      std::fprintf(stderr, "VEL2: %s\n", why.c_str());
  }

  QApplication app(argc, argv);
  app.setApplicationName("VEL2");
  app.setDesktopFileName("velmora-vel2");
  app.setWindowIcon(QIcon(hostui::ProgramIcon(64)));

  hostui::HostPaths paths;
  paths.programFolder = programFolder;
  paths.pluginFolder = programFolder / "plugins";
  // Every file shared with the modules and the other programs is where
  // corehelp's path functions say, so each of them finds what the host wrote.
  paths.configFile = corehelp::HostSettingsFile();
  paths.langFile = hostui::LanguageFilePath(programPath());
  if (cl.dumpEnabled) hostui::RecreateDumpFile(corehelp::DumpFile());

  hostcore::HostCoreConfig coreConfig;
  coreConfig.programFolder = paths.programFolder;
  coreConfig.pluginFolder = paths.pluginFolder;
  hostcore::HostCore& core = hostcore::HostCoreInit(std::move(coreConfig));

  int rc = 0;
  {
    hostui::HostContext ctx(paths, hostcore::DefaultPackageReader(), &core);
    ctx.dumpEnabled = cl.dumpEnabled;
    ctx.settings = hostui::ReadHostSettings(paths.configFile, programFolder);
    // Qt's own texts (the buttons of message boxes, the file and print
    // dialogs) follow the language chosen for the suite's.
    QTranslator qtTexts;
    if (ctx.settings.languageId == 1 && qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(&qtTexts);
    hostui::LoadInstrumentTables(ctx.instruments(), ctx.instrumentImages());

    // An installation's levels are the machine's: its file, under its own
    // key; the account's settings choose neither.
    std::unique_ptr<hostcore::SuitePasswords> suitePasswords = hostcore::OpenSuitePasswords(paths.configFile);
    hostcore::PasswordFile& passwords = suitePasswords->file;
    if (!passwords.problem().empty())
      std::fprintf(stderr, "VEL2: no password level can be reached: %s\n", passwords.problem().c_str());
    hostui::InstallProxyDialog(ctx.paths().langFile, ctx.settings.languageId);
    velmora::ManualResetEvent stop;
    vel2::WebServiceClient web(ctx);

    hostui::MainWindow* windowRef = nullptr;
    hostui::MainWindowServices services = vel2::MakeServices(ctx, web, stop, &windowRef);
    services.passwords = &passwords;
    hostui::MainWindow window(ctx, services);
    windowRef = &window;
    QObject::connect(&window, &hostui::MainWindow::mainWindowDestroyed, &app, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    rc = app.exec();
    stop.set();
    ctx.ClearDetectedInstruments();
  }
  // Stops the local-database and fleet threads and joins them.
  hostcore::HostCoreExit();
  if (cl.dumpEnabled) hostui::GatherDeviceDumps(corehelp::SuiteDataFolder());
  hostcore::RemoveWorkingFolder();
  return rc;
}
