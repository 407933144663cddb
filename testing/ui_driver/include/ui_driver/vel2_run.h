#pragma once
// Runs the real VEL2 as a separate process with the UI driver plug-in loaded
// into it: a private program folder beside the built program (VEL2 finds
// its packages, modules and transport library beside its own executable),
// a fresh data folder, the spawn, the wait with a time-out and the driver's
// report. Used by the end-to-end test and the start-up benchmark.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vel2run {

// CLOCK_MONOTONIC in nanoseconds: the clock of the driver's "_mono_ns" stamps.
int64_t MonoNs();

struct ProgramFolderContents {
  std::filesystem::path builtProgram;  // build/<tree>/bin/VEL2
  std::filesystem::path generalTpf;    // the module lookup package to use
  std::vector<std::filesystem::path> modules;  // module libraries for plugins/
  // Further files from beside the built program, by their paths relative to
  // it (a module's language file, Additional/<driver>.tpf), put at the same
  // places in the program folder.
  std::vector<std::filesystem::path> besideProgram;
};

// Makes `folder` (removed first) a program folder: VEL2 hard-linked into it
// (copied where links fail), so /proc/self/exe names it; the transport
// library and language file from beside the built program; general.tpf;
// plugins/ with the modules, and each module's language file where one is
// beside the built program. Empty on success, else what failed.
std::string MakeProgramFolder(const std::filesystem::path& folder, const ProgramFolderContents& contents);

struct RunOptions {
  std::filesystem::path program;     // VEL2 inside a program folder
  std::filesystem::path dataFolder;  // VELMORA_DATA_DIR; also TMPDIR of the run
  std::filesystem::path qtPluginPath;  // holds generic/<the driver>
  std::filesystem::path report;
  std::filesystem::path screenshot;  // empty: none
  std::string connection = "COM7";
  // Steps to take once the modules are there (VELMORA_UI_DRIVER_STEPS);
  // empty: none. Their screenshots go to `artifacts` (default: beside the
  // report).
  std::string steps;
  std::filesystem::path artifacts;
  int stageTimeoutMs = 60000;
  bool fleetSavingOff = false;  // switch fleet saving off in its dialog before closing
  // The password a "login:" step types (VELMORA_UI_DRIVER_PASSWORD).
  std::string password;
  // Non-empty: pictures <dialogShots>_login.png and _detect.png of the
  // login and detection dialogs go to `artifacts` as well.
  std::string dialogShots;
  std::chrono::milliseconds processTimeout{120000};
  // Further variables of the program's environment, over the driver's own
  // (a second driver for a program it starts, and that driver's settings).
  std::map<std::string, std::string> environment;
  // Run the program as this user (uid and gid alike) through setpriv, as an
  // account without rights would: the data folder (which must then hold the
  // report and screenshots) is made that user's and is its HOME. Needs root.
  std::optional<uint32_t> runAsUid;
};

struct RunResult {
  bool started = false;
  bool timedOut = false;  // killed after processTimeout
  int exitCode = -1;      // -1 unless it exited
  int signal = 0;         // the signal that ended it, if one did
  int64_t spawnMonoNs = 0;  // just before the spawn
  std::string error;       // why it did not start
  std::map<std::string, std::string> report;
  std::string stderrText;  // the program's standard error, kept in the data folder
  // Milliseconds from the spawn to a "<stage>_mono_ns" stamp; nullopt if missing.
  std::optional<double> msAfterSpawn(const std::string& stage) const;
  // Milliseconds between two stamps.
  std::optional<double> msBetween(const std::string& from, const std::string& to) const;
};

// Writes the program's config.ini (in the suite's folder under dataFolder)
// with extra sections, spawns the program with
// the driver, waits for it and reads the report.
RunResult RunWithDriver(const RunOptions& options, const std::string& configIni);

std::map<std::string, std::string> ReadReport(const std::filesystem::path& path);

// LeakSanitizer's own tracer sometimes crashes while it stops the threads
// for its check at exit ("Tracer caught signal ..."), and then ends the
// program with 1. That is the check failing to run, not a leak or a fault
// of the program: a run the driver finished ("result=ok") counts as the
// program ended it. Only then, though: a leak it found, or any report of
// AddressSanitizer or UndefinedBehaviorSanitizer in the run, still fails
// it. RunWithDriver takes this exception and leaves a file for each run
// that took it in VELMORA_LEAK_EXCEPTION_DIR (default: the build tree's
// leak-check-exceptions folder), which the test script counts.
bool LeakCheckDidNotComplete(int exitCode, const std::map<std::string, std::string>& report,
                             const std::string& stderrText);

}  // namespace vel2run
