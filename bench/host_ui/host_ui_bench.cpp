// How long VEL2 takes to show its main window, and to load the modules of an
// instrument once detection has handed it over. Runs offscreen.
#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "hostcore/password_file.h"
#include "hostui/host_message.h"
#include "hostui/main_window.h"
#include "hostui/module_button.h"
#include "hostui/wait_dialog.h"

namespace fs = std::filesystem;
using namespace hostui;

extern char** environ;

namespace {

const std::string kGeneral = std::string("\xEF\xBB\xBF") + R"(<content>
  <instrument id="0x05030000" name="Simulated instrument" ModelName="SIM-1" Supported="1">
    <fw ver="1"><module dll="ui_config.so" mask="1"/><module dll="ui_datalog.so" mask="1"/></fw>
  </instrument></content>)";

HostPaths Paths() {
  static fs::path dir = fs::temp_directory_path() / ("host_ui_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir / "program");
  HostPaths p;
  p.programFolder = dir / "program";
  p.pluginFolder = UI_FAKE_PLUGIN_DIR;
  p.dataFolder = dir;
  p.configFile = dir / "config.ini";
  p.langFile = dir / "VEL2_LANG.ini";
  return p;
}

std::unique_ptr<HostContext> Context() {
  HostPaths p = Paths();
  auto reader = [p](const fs::path& path, const std::string& e) -> std::optional<std::string> {
    if (path == p.programFolder / "general.tpf" && e == "instr_lookup") return kGeneral;
    return std::nullopt;
  };
  auto ctx = std::make_unique<HostContext>(p, reader);
  ctx->settings = ReadHostSettings(p.configFile, p.programFolder);
  ctx->instruments().LoadSupportedInstruments();
  ctx->login = {1, hostcore::USER_LEVEL_BASIC};  // as after the login
  return ctx;
}

MainWindowServices Services() {
  MainWindowServices s;
  s.checkForUpdatesAtLogin = false;
  return s;
}

void waitUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 30000) {
      std::fprintf(stderr, "host_ui_bench: gave up waiting\n");
      std::exit(1);
    }
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// From an empty process state to the main window shown and painted once.
void BM_MainWindowShown(benchmark::State& state) {
  for (auto _ : state) {
    auto ctx = Context();
    MainWindow window(*ctx, Services());
    window.show();
    waitUntil([&] { return window.isVisible(); });
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
  }
}
BENCHMARK(BM_MainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the detection's hand-over to every module button made; includes the
// wait dialog's fixed half second before it starts the load.
void BM_ModulesLoadedAfterDetection(benchmark::State& state) {
  auto ctx = Context();
  MainWindow window(*ctx, Services());
  window.show();
  QApplication::processEvents();
  for (auto _ : state) {
    auto& d = window.instrumentHandover();
    hostcore::ClearInstrumentInfo(d.info);
    d.info.setIdValue(0x05030000);
    d.info.firmwareNumber = 12301;
    std::strcpy(d.info.productName, "Simulated instrument");
    hostcore::InstrumentInfoToWide(d.info);
    d.info.link = corehelp::dxbDefault();
    d.info.link.transport = DXB_TRANSPORT_SERIAL;
    d.info.link.serialPort = 7;
    PostHostMessage(&window, hostcore::WM_HOST_INSTRUMENT_READY, 1, reinterpret_cast<quintptr>(&d));
    waitUntil([&] { return window.moduleButton(1) != nullptr && WaitDialog::current() == nullptr; });
    state.PauseTiming();
    window.context().modules().UnloadAllModules();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ModulesLoadedAfterDetection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef VEL2_PROGRAM
// The program itself up to the point where it would need a display: the
// fixed cost of loading its libraries and reading its command line.
void BM_ProgramStartWithoutDisplay(benchmark::State& state) {
  for (auto _ : state) {
    const char* argv[] = {VEL2_PROGRAM, nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn(&pid, VEL2_PROGRAM, &fa, nullptr, const_cast<char**>(argv), const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_ProgramStartWithoutDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Paths().dataFolder);
  return 0;
}
