#pragma once
// One module's end-to-end run in the real VEL2: a work folder with a private
// program folder, the run with the module's steps and the instrument's port
// mapped as COM7, and what every such test checks afterwards (a failure
// text and the kept screenshot).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui_driver/vel2_run.h"

namespace vel2run {

struct ModuleRun {
  std::filesystem::path work;     // <workParent>/<prefix>-<pid>; removed by the test once it passed
  std::filesystem::path program;  // work/program, the program folder
  std::string error;              // why the program folder could not be made; empty when it was
};

// Makes the run's work folder and its program folder; the test may add
// files to `program` before the run.
ModuleRun PrepareModuleRun(const std::filesystem::path& workParent, const std::string& prefix,
                           const ProgramFolderContents& contents);

// The usual run's program folder: the built VEL2, the module lookup
// package `generalTpf` and the one module library.
ModuleRun PrepareModuleRun(const std::filesystem::path& workParent, const std::string& prefix,
                           const std::filesystem::path& builtProgram, const std::filesystem::path& generalTpf,
                           const std::filesystem::path& module);

// Removes the run's work folder, as a test does once it passed.
void RemoveModuleRun(const ModuleRun& run);

struct ModuleRunSpec {
  std::string steps;     // VELMORA_UI_DRIVER_STEPS
  std::string shotName;  // the steps' shot:<name>, checked as a PNG afterwards
  std::string serialPort;  // the simulator's pty, mapped as COM7
  std::filesystem::path qtPluginPath;
  bool fleetSavingOff = false;
  std::string password = {};  // for a "login:" step
  std::string configIni = {};  // further config.ini lines ("[language]\r\nlanguage_id=1\r\n")
  std::map<std::string, std::string> environment = {};  // RunOptions::environment
  // Files the steps write into the artifacts folder (a "file:" export):
  // one an earlier run left is removed first, so no replace question meets
  // this run.
  std::vector<std::string> writtenArtifacts = {};
};

struct ModuleRunOutcome {
  RunResult result;
  std::filesystem::path shot;  // where the screenshot is expected
  std::string why;             // exit, report and standard error, for failure messages
  std::string shotName;
  // Empty when the screenshot is a PNG of some size, else what is wrong.
  std::string PngProblem() const;
  // Empty when the run went as every module's run must: started, ended by
  // itself with exit code 0, the driver reported "ok" and the screenshot,
  // which is a PNG; else what went wrong.
  std::string Problems() const;
  // Problems(), else for a run on the simulated instrument: empty when the
  // instrument's row shows COM7 and at most one message box came up (the
  // question at closing), else what is wrong.
  std::string ProblemsOnCom7() const;
};

// The config.ini lines that choose Simplified Chinese (language index 1).
inline constexpr const char* kSimplifiedChinese = "[language]\r\nlanguage_id=1\r\n";

// The language files a module's window reads, beside the built program:
// the module's own (<module>_LANG.ini) and the host's.
std::vector<std::filesystem::path> LanguageFiles(const std::filesystem::path& builtProgram, const std::string& module);

// What pdftotext reads from a PDF file; empty when it cannot.
std::string PdfText(const std::filesystem::path& pdf);

// The texts of a page description (page names and comments, captions, a
// combo box's items) with the Simplified Chinese the language file's section
// "schinese_ctrl_<family>" gives them, as (English, Chinese) pairs: the
// pages' English is the description's own, in no section of the file. A
// text with "%d" (a repeated page's name) gives a pair for each of 1 to 16.
std::vector<std::pair<std::string, std::string>> PageTextPairs(const std::filesystem::path& description,
                                                               const std::filesystem::path& languageFile,
                                                               int family);

// What a "fit:<name>" step of the run found wrong for a window shown in
// Simplified Chinese: no text measured, a text its widget cuts, or a text
// still in English, one the language files (or pageTexts) give in English
// and differently in Chinese (names alike in both stay as they are). Empty
// when all is well.
std::string ChineseWindowProblems(const RunResult& result, const std::string& name,
                                  const std::vector<std::filesystem::path>& languageFiles,
                                  const std::vector<std::pair<std::string, std::string>>& pageTexts = {});

// Which of the (window, text) pairs a fit: step's window did not show, one
// line each with what the window did show; empty when every one showed.
std::string TextsNotShown(const RunResult& result, const std::vector<std::pair<std::string, std::string>>& wanted);

// The texts of the message boxes a run met, in the order they came
// ("message_<n>"; the driver's other "message_<n>_..." keys are not texts).
std::vector<std::string> MessagesInOrder(const std::map<std::string, std::string>& report);

// Runs VEL2 from `run.program` with the driver. Screenshots go to the
// build's artifacts folder (beside VELMORA_BIN_DIR, else beside
// run's workParent); a stale one of the same name is removed first.
ModuleRunOutcome RunModule(const ModuleRun& run, const ModuleRunSpec& spec);

}  // namespace vel2run
