// How long VEL2 takes to show its main window, and to load the modules of an
// instrument once detection has handed it over. Runs offscreen.
//
// RATIO lines, each against a reference measured in the same run (medians of
// the repetitions):
//   window_vs_plain    the main window shown and painted once, over a plain
//                      QMainWindow of the same size with a menu bar, a tool
//                      bar, a status bar and a central widget (goal: 3 or less)
//   modules_vs_load    the modules' load through the main window (hand-over,
//                      wait dialog, buttons), over the host context loading
//                      the same modules into a bare container after the same
//                      fixed half second (goal: 1.2 or less)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "velbench/benchmark_ratios.h"
#include "hostcore/password_file.h"
#include "modkit_ui/host_message.h"
#include "hostui/main_window.h"
#include "hostui/module_button.h"
#include "hostui/wait_dialog.h"
#ifdef VEL2_DRIVEN
#include "ui_driver/vel2_run.h"
#include "velsim/transport.h"
#endif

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
  LoadInstrumentTables(ctx->instruments(), ctx->instrumentImages());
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

// The reference: a plain main window of the same size and the same kinds of
// parts, shown and painted once.
void BM_PlainWindowShown(benchmark::State& state) {
  static const QSize size = [] {
    auto ctx = Context();
    MainWindow window(*ctx, Services());
    window.show();
    QApplication::processEvents();
    return window.size();
  }();
  for (auto _ : state) {
    QMainWindow window;
    for (const char* m : {"&File", "&Edit", "&View", "&Tools", "&Help"}) window.menuBar()->addMenu(m)->addAction("-");
    auto* tools = window.addToolBar("tools");
    for (int i = 0; i < 8; ++i) tools->addAction(QString::number(i));
    for (int i = 0; i < 4; ++i) window.statusBar()->addPermanentWidget(new QLabel(QString::number(i)));
    window.setCentralWidget(new QWidget);
    window.resize(size);
    window.show();
    waitUntil([&] { return window.isVisible(); });
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
  }
}
BENCHMARK(BM_PlainWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    modkit_ui::PostHostMessage(&window, modcontract::WM_HOST_INSTRUMENT_READY, 1, reinterpret_cast<quintptr>(&d));
    waitUntil([&] { return window.moduleButton(1) != nullptr && WaitDialog::current() == nullptr; });
    state.PauseTiming();
    window.context().modules().UnloadAllModules();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ModulesLoadedAfterDetection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The reference: the same modules loaded by the host context into a bare
// container after the same fixed half second, without the main window's
// hand-over, wait dialog and buttons.
void BM_ModulesLoadedDirectly(benchmark::State& state) {
  auto ctx = Context();
  QWidget container;
  container.show();
  QApplication::processEvents();
  for (auto _ : state) {
    hostcore::ClearInstrumentInfo(ctx->current);
    ctx->current.setIdValue(0x05030000);
    ctx->current.firmwareNumber = 12301;
    std::strcpy(ctx->current.productName, "Simulated instrument");
    hostcore::InstrumentInfoToWide(ctx->current);
    ctx->current.link = corehelp::dxbDefault();
    ctx->current.link.transport = DXB_TRANSPORT_SERIAL;
    ctx->current.link.serialPort = 7;
    bool waited = false;
    QTimer::singleShot(500, [&] { waited = true; });
    waitUntil([&] { return waited; });
    if (!ctx->LoadInstrumentModules(&container) || !ctx->modules().modulesLoaded()) {
      state.SkipWithError("the modules did not load");
      return;
    }
    state.PauseTiming();
    ctx->modules().UnloadAllModules();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ModulesLoadedDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
BENCHMARK(BM_ProgramStartWithoutDisplay)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(1);
#endif

#ifdef VEL2_DRIVEN
// The real program in its own process, driven by the UI driver plug-in:
// spawn, first login, Auto Detect of the simulator on a pty mapped as COM7,
// Select, the modules' buttons, then the window closed. The iteration time
// is from the spawn to the modules' buttons; the counters split it:
//   window_shown_ms      spawn to the main window's first paint
//   window_shown_proc_ms the same from the kernel's process start (10 ms ticks)
//   modules_after_select_ms  Select clicked to the modules' buttons shown,
//                        with the wait dialog's fixed half second
//   detect_to_row_ms     Auto Detect to the simulator's row in the list
//   select_to_dialog_gone_ms  Select to the detection dialog destroyed, its
//                        pass stopped (part of modules_after_select_ms)
void BM_ProgramDrivenToModules(benchmark::State& state) {
  const fs::path work = fs::path(VEL2_BENCH_WORK_DIR) / ("driven-" + std::to_string(::getpid()));
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = VEL2_E2E_GENERAL_TPF;
  contents.modules = {fs::path(UI_FAKE_PLUGIN_DIR) / "ui_config.so", fs::path(UI_FAKE_PLUGIN_DIR) / "ui_datalog.so"};
  if (std::string e = vel2run::MakeProgramFolder(work / "program", contents); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  double shown = 0, shownProc = 0, afterSelect = 0, detectToRow = 0, dialogGone = 0, worstShown = 0,
         worstAfterSelect = 0;
  int runs = 0;
  for (auto _ : state) {
    auto node = std::make_shared<velsim::Node>();
    velsim::PtyTransport pty(node);
    vel2run::RunOptions o;
    o.program = work / "program" / "VEL2";
    o.dataFolder = work / ("data" + std::to_string(runs));
    o.qtPluginPath = VEL2_QT_PLUGIN_DIR;
    o.report = work / "report.txt";
    o.stageTimeoutMs = 30000;
    o.processTimeout = std::chrono::seconds(60);
    vel2run::RunResult r = vel2run::RunWithDriver(
        o, "[serial_ports]\r\nCOM7=" + pty.slavePath() + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n");
    auto total = r.msAfterSpawn("modules_loaded");
    if (r.exitCode != 0 || !total) {
      std::string why = "VEL2 run failed: exit " + std::to_string(r.exitCode) + " " + r.report["error"] + " " +
                        r.error + r.stderrText.substr(0, 2000);
      state.SkipWithError(why.c_str());
      break;
    }
    state.SetIterationTime(*total / 1000.0);
    double s = r.msAfterSpawn("window_shown").value_or(0), a = r.msBetween("select_clicked", "modules_loaded").value_or(0);
    shown += s;
    afterSelect += a;
    worstShown = std::max(worstShown, s);
    worstAfterSelect = std::max(worstAfterSelect, a);
    shownProc += std::atof(r.report["window_shown_ms"].c_str());
    detectToRow += r.msBetween("detect_started", "row_seen").value_or(0);
    dialogGone += r.msBetween("select_clicked", "detect_dialog_closed").value_or(0);
    ++runs;
    std::error_code ec;
    fs::remove_all(o.dataFolder, ec);
  }
  if (runs > 0) {
    state.counters["window_shown_ms"] = shown / runs;
    state.counters["window_shown_max_ms"] = worstShown;
    state.counters["window_shown_proc_ms"] = shownProc / runs;
    state.counters["modules_after_select_ms"] = afterSelect / runs;
    state.counters["modules_after_select_max_ms"] = worstAfterSelect;
    state.counters["detect_to_row_ms"] = detectToRow / runs;
    state.counters["select_to_dialog_gone_ms"] = dialogGone / runs;
  }
  std::error_code ec;
  fs::remove_all(work, ec);
}
BENCHMARK(BM_ProgramDrivenToModules)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(1);
#endif

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rc = velbench::RunWithRatios(
      argc, argv,
      {{"window_vs_plain", "BM_MainWindowShown", "BM_PlainWindowShown", "<=", 3},
       {"modules_vs_load", "BM_ModulesLoadedAfterDetection", "BM_ModulesLoadedDirectly", "<=", 1.2}},
      velbench::Pick(5, 3));
  fs::remove_all(Paths().dataFolder);
  return rc;
}
