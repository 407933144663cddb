#include "ui_driver/vel2_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folders.h"
#include "ui_driver/account_folder.h"

extern char** environ;

namespace vel2run {

namespace fs = std::filesystem;

int64_t MonoNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

// A hard link keeps the file's inode, so the program runs from the new path;
// across file systems only a copy will do.
bool linkOrCopy(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  ec.clear();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) error = "cannot place " + from.string() + " at " + to.string() + ": " + ec.message();
  return !ec;
}

std::optional<int64_t> stamp(const std::map<std::string, std::string>& report, const std::string& stage) {
  auto it = report.find(stage + "_mono_ns");
  if (it == report.end()) return std::nullopt;
  try {
    return std::stoll(it->second);
  } catch (...) {
    return std::nullopt;
  }
}

// Each run that took the leak check's exception leaves a file here, so the
// test script can say how many did (a tracer that crashes in every run
// would otherwise hide every leak unseen).
fs::path leakExceptionFolder() {
  const char* dir = std::getenv("VELMORA_LEAK_EXCEPTION_DIR");
  if (dir && *dir) return dir;
#ifdef VEL2RUN_LEAK_EXCEPTION_DIR
  return VEL2RUN_LEAK_EXCEPTION_DIR;
#else
  return {};
#endif
}

void markLeakCheckException(const RunOptions& o, const std::string& stderrText) {
  const fs::path folder = leakExceptionFolder();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path file = folder / (std::to_string(::getpid()) + "-" + std::to_string(MonoNs()) + ".txt");
  std::ofstream out(file);
  out << "program=" << o.program.string() << "\nreport=" << o.report.string() << "\n";
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);)
    if (line.find("Tracer caught signal") != std::string::npos || line.find("LeakSanitizer") != std::string::npos)
      out << line << "\n";
}

}  // namespace

bool LeakCheckDidNotComplete(int exitCode, const std::map<std::string, std::string>& report,
                             const std::string& stderrText) {
  const auto has = [&](const char* text) { return stderrText.find(text) != std::string::npos; };
  const auto result = report.find("result");
  return exitCode == 1 && result != report.end() && result->second == "ok" && has("Tracer caught signal") &&
         has("LeakSanitizer has encountered a fatal error") && !has("LeakSanitizer: detected memory leaks") &&
         !has("AddressSanitizer") && !has("UndefinedBehaviorSanitizer") && !has("runtime error:");
}

std::string MakeProgramFolder(const fs::path& folder, const ProgramFolderContents& contents) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder / "plugins", ec);
  if (ec) return "cannot make " + folder.string() + ": " + ec.message();
  std::string error;
  if (!linkOrCopy(contents.builtProgram, folder / "VEL2", error)) return error;
  if (!linkOrCopy(contents.generalTpf, folder / "general.tpf", error)) return error;
  // The transport library is looked for beside the program first; the
  // language file is named after the program's own path.
  const fs::path bin = contents.builtProgram.parent_path();
  for (const char* name : {"liblinkhelp.so", "VEL2_LANG.ini", "version.tpf", "velconfig.tpf", "velconfig2.tpf"})
    if (fs::exists(bin / name, ec) && !linkOrCopy(bin / name, folder / name, error)) return error;
  for (const auto& rel : contents.besideProgram) {
    if (rel.is_absolute() || rel.lexically_normal().string().starts_with(".."))
      return "not a path inside the program folder: " + rel.string();
    fs::create_directories((folder / rel).parent_path(), ec);
    if (!linkOrCopy(bin / rel, folder / rel, error)) return error;
  }
  for (const auto& m : contents.modules) {
    if (!linkOrCopy(m, folder / "plugins" / m.filename(), error)) return error;
    // A module's language file lies beside the program, named after the
    // module's file without "lib" and extension.
    std::string base = m.stem().string();
    if (base.rfind("lib", 0) == 0 && base.size() > 3) base = base.substr(3);
    const fs::path lang = bin / (base + "_LANG.ini");
    if (fs::exists(lang, ec) && !fs::exists(folder / lang.filename(), ec) &&
        !linkOrCopy(lang, folder / lang.filename(), error))
      return error;
  }
  return {};
}

std::map<std::string, std::string> ReadReport(const fs::path& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

std::optional<double> RunResult::msAfterSpawn(const std::string& stage) const {
  auto t = stamp(report, stage);
  if (!t) return std::nullopt;
  return double(*t - spawnMonoNs) / 1e6;
}

std::optional<double> RunResult::msBetween(const std::string& from, const std::string& to) const {
  auto a = stamp(report, from), b = stamp(report, to);
  if (!a || !b) return std::nullopt;
  return double(*b - *a) / 1e6;
}

RunResult RunWithDriver(const RunOptions& o, const std::string& configIni) {
  RunResult r;
  std::error_code ec;
  // Where the program will look for its settings under this data folder.
  const fs::path config = velmora::suiteDataFolder(o.dataFolder) / velmora::kHostSettingsFileName;
  fs::create_directories(config.parent_path(), ec);
  {
    std::ofstream cfg(config, std::ios::binary);
    cfg << configIni;
    if (!cfg) {
      r.error = "cannot write " + config.string();
      return r;
    }
  }
  fs::remove(o.report, ec);
  if (!o.screenshot.empty()) fs::remove(o.screenshot, ec);

  // The caller's environment with the driver's settings over it.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  env["QT_QPA_PLATFORM"] = "offscreen";
  env["QT_PLUGIN_PATH"] = o.qtPluginPath.string();
  env["QT_QPA_GENERIC_PLUGINS"] = "velmora_ui_driver";
  env["VELMORA_DATA_DIR"] = o.dataFolder.string();
  env["TMPDIR"] = o.dataFolder.string();
  // Qt keeps its own user settings (the file dialog's last folder among
  // them) under the configuration home: each run has its own.
  env["XDG_CONFIG_HOME"] = (o.dataFolder / "config").string();
  // Without a user configuration of its own, fontconfig keeps two blocks to
  // the end of the process; in a sanitizer build that leak report would
  // turn the program's exit code into a failure that is not the program's.
  {
    const fs::path suppressions = o.dataFolder / "lsan.supp";
    std::ofstream(suppressions) << "leak:libfontconfig.so\n";
    std::string lsan = env.count("LSAN_OPTIONS") ? env["LSAN_OPTIONS"] + ":" : std::string();
    env["LSAN_OPTIONS"] = lsan + "suppressions=" + suppressions.string();
  }
  env["VELMORA_UI_DRIVER_REPORT"] = o.report.string();
  env["VELMORA_UI_DRIVER_SCREENSHOT"] = o.screenshot.string();
  env["VELMORA_UI_DRIVER_CONNECTION"] = o.connection;
  env["VELMORA_UI_DRIVER_TIMEOUT_MS"] = std::to_string(o.stageTimeoutMs);
  env["VELMORA_UI_DRIVER_FLEET_OFF"] = o.fleetSavingOff ? "1" : "0";
  if (o.screenshot.empty()) env.erase("VELMORA_UI_DRIVER_SCREENSHOT");
  env["VELMORA_UI_DRIVER_STEPS"] = o.steps;
  env["VELMORA_UI_DRIVER_ARTIFACTS"] = o.artifacts.string();
  if (o.steps.empty()) env.erase("VELMORA_UI_DRIVER_STEPS");
  env["VELMORA_UI_DRIVER_PASSWORD"] = o.password;
  if (o.password.empty()) env.erase("VELMORA_UI_DRIVER_PASSWORD");
  env["VELMORA_UI_DRIVER_DIALOG_SHOTS"] = o.dialogShots;
  if (o.dialogShots.empty()) env.erase("VELMORA_UI_DRIVER_DIALOG_SHOTS");
  if (o.artifacts.empty()) env.erase("VELMORA_UI_DRIVER_ARTIFACTS");
  // A program VEL2 starts inherits all this; the driver leaves it alone.
  env["VELMORA_UI_DRIVER_PROGRAM"] = o.program.filename().string();
  for (const auto& [name, value] : o.environment) env[name] = value;
  std::vector<std::string> args{o.program.string()};
  if (o.runAsUid) {
    const std::string id = std::to_string(*o.runAsUid);
    // The account must reach the program, its plug-ins and the driver: a
    // build tree may lie where only its owner can enter (AccountFolder).
    for (const fs::path& needed : {o.program.parent_path(), o.qtPluginPath})
      if (const fs::path closed = FirstFolderClosedToOthers(needed); !closed.empty()) {
        r.error = "user " + id + " cannot enter " + closed.string() + " (to reach " + needed.string() +
                  "): install or copy what it runs into a vel2run::AccountFolder";
        return r;
      }
    // Everything the run writes lies in the data folder, which becomes its own.
    std::vector<fs::path> all{o.dataFolder};
    for (fs::recursive_directory_iterator it(o.dataFolder, ec), end; !ec && it != end; it.increment(ec))
      all.push_back(it->path());
    for (const auto& p : all)
      if (::lchown(p.c_str(), *o.runAsUid, *o.runAsUid) != 0) {
        r.error = "cannot give " + p.string() + " to user " + id + ": " + std::strerror(errno);
        return r;
      }
    env["HOME"] = o.dataFolder.string();
    env.erase("XDG_RUNTIME_DIR");
    args = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", o.program.string()};
  }
  std::vector<std::string> envText;
  for (auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string program = args[0];

  const fs::path errFile = o.dataFolder / "vel2.stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  r.spawnMonoNs = MonoNs();
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.error = "cannot start " + program + ": " + std::strerror(rc);
    return r;
  }
  r.started = true;

  const int64_t deadline = r.spawnMonoNs + std::chrono::nanoseconds(o.processTimeout).count();
  int status = 0;
  bool reaped = false;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (w < 0 && errno != EINTR) {
      r.error = std::string("waitpid: ") + std::strerror(errno);
      break;
    }
    if (MonoNs() > deadline) {
      // Only the child this call started is stopped.
      r.timedOut = true;
      kill(pid, SIGKILL);
      reaped = waitpid(pid, &status, 0) == pid;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (reaped && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (reaped && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.report = ReadReport(o.report);
  std::ifstream err(errFile);
  std::stringstream ss;
  ss << err.rdbuf();
  r.stderrText = ss.str();
  if (LeakCheckDidNotComplete(r.exitCode, r.report, r.stderrText)) {
    std::fprintf(stderr, "note: the leak check of this run did not complete (its tracer crashed)\n");
    markLeakCheckException(o, r.stderrText);
    r.exitCode = 0;
  }
  return r;
}

}  // namespace vel2run
