#include "ui_driver/module_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vel2run {

namespace fs = std::filesystem;

ModuleRun PrepareModuleRun(const fs::path& workParent, const std::string& prefix,
                           const ProgramFolderContents& contents) {
  ModuleRun run;
  run.work = workParent / (prefix + "-" + std::to_string(::getpid()));
  run.program = run.work / "program";
  run.error = MakeProgramFolder(run.program, contents);
  return run;
}

ModuleRun PrepareModuleRun(const fs::path& workParent, const std::string& prefix, const fs::path& builtProgram,
                           const fs::path& generalTpf, const fs::path& module) {
  ProgramFolderContents contents;
  contents.builtProgram = builtProgram;
  contents.generalTpf = generalTpf;
  contents.modules = {module};
  return PrepareModuleRun(workParent, prefix, contents);
}

void RemoveModuleRun(const ModuleRun& run) {
  std::error_code ec;
  fs::remove_all(run.work, ec);
}

std::string ModuleRunOutcome::PngProblem() const {
  std::ifstream in(shot, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string png = ss.str();
  if (png.size() <= 1000) return shot.string() + ": " + std::to_string(png.size()) + " bytes";
  if (png.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) return shot.string() + ": not a PNG";
  return {};
}

std::string ModuleRunOutcome::Problems() const {
  if (!result.started) return "not started: " + result.error;
  if (result.timedOut) return "timed out";
  if (result.exitCode != 0) return "exit code " + std::to_string(result.exitCode);
  const auto ok = result.report.find("result");
  if (ok == result.report.end() || ok->second != "ok") return "driver result not ok";
  const auto kept = result.report.find("shot_" + shotName);
  if (kept == result.report.end() || kept->second != shot.string()) return "screenshot not reported at " + shot.string();
  return PngProblem();
}

std::string ModuleRunOutcome::ProblemsOnCom7() const {
  if (std::string p = Problems(); !p.empty()) return p;
  const auto row = result.report.find("row_connection");
  if (row == result.report.end() || row->second.substr(0, 4) != "COM7")
    return "instrument not on COM7: " + (row == result.report.end() ? std::string("no row") : row->second);
  if (result.report.count("message_1")) return "a message box on the way: " + result.report.at("message_1");
  return {};
}

ModuleRunOutcome RunModule(const ModuleRun& run, const ModuleRunSpec& spec) {
  RunOptions options;
  options.program = run.program / "VEL2";
  options.dataFolder = run.work / "data";
  options.qtPluginPath = spec.qtPluginPath;
  options.report = run.work / "report.txt";
  options.stageTimeoutMs = 90000;
  options.processTimeout = std::chrono::seconds(240);
  options.fleetSavingOff = spec.fleetSavingOff;
  // The artifacts folder sits beside bin/ in the build tree.
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options.artifacts = fs::path(bin ? bin : run.work.parent_path().string()).parent_path() / "artifacts";
  options.steps = spec.steps;
  options.password = spec.password;

  ModuleRunOutcome out;
  out.shotName = spec.shotName;
  out.shot = options.artifacts / (spec.shotName + ".png");
  std::error_code ec;
  fs::remove(out.shot, ec);
  // The fleet service points at a closed port so no run reaches a real one.
  const std::string config =
      "[serial_ports]\r\nCOM7=" + spec.serialPort + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n";
  out.result = RunWithDriver(options, config);

  const RunResult& r = out.result;
  out.why = "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\nreport:\n";
  for (const auto& [k, v] : r.report) out.why += "  " + k + "=" + v + "\n";
  out.why += "stderr:\n" + r.stderrText.substr(0, 6000);
  return out;
}

}  // namespace vel2run
