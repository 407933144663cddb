/*
 * Prepares a work folder, runs VEL2 from it through RunWithDriver and judges what came back.
 * PrepareModuleRun comes first, and the caller must check its error, as RunModule does not look at
 * it. RunModule returns an outcome whose report map feeds the rest: Problems and ProblemsOnCom7
 * judge the run itself, while ChineseWindowProblems and TextsNotShown judge what its windows
 * showed. These checks answer with text, and an empty string means nothing was found wrong.
 */
#include "ui_driver/module_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <tinyxml2.h>

#include "platform/ini_file.h"

namespace vel2run {

namespace fs = std::filesystem;

ModuleRun PrepareModuleRun(const fs::path& workParent, const std::string& prefix,
                           const ProgramFolderContents& contents) {
  ModuleRun run;
  // The process id keeps tests running side by side apart. Two calls with one prefix in the same
  // process share a folder, whose program part MakeProgramFolder removes first.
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
  // A missing or unreadable file gives an empty string and so ends here, reported as 0 bytes.
  if (png.size() <= 1000) return shot.string() + ": " + std::to_string(png.size()) + " bytes";
  if (png.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) return shot.string() + ": not a PNG";
  return {};
}

// The tests go from the earliest failure to the latest, so the text names the cause: a run that
// did not start also has exit code -1, but is told as not started.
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
  // The boxes count from 0, so message_1 is a second one. message_0 alone, the question at
  // closing, is accepted.
  if (result.report.count("message_1")) return "a message box on the way: " + result.report.at("message_1");
  return {};
}

namespace {

// A text as the user reads it: no accelerator's '&', blanks as one.
std::string plain(const std::string& text) {
  // For example "&Save  as " becomes "Save as", and "&&" becomes "&", because the character after
  // a '&' is kept even if it is another one. A '&' at the very end stays.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    if (text[i] == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += text[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An empty string gives no parts, but "a||" split by "||" gives "a" and an empty part, so
// positions in two lists stay in step.
std::vector<std::string> split(const std::string& s, const std::string& by) {
  std::vector<std::string> out;
  size_t at = 0;
  while (!s.empty()) {
    const size_t next = s.find(by, at);
    out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + by.size();
  }
  return out;
}

// Calls back with each (section, key, value) of a language file, read as
// the modules read it; false when the file cannot be read.
bool ForEachText(const fs::path& file,
                 const std::function<void(const std::string&, const std::string&, const std::string&)>& each) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const auto ini = velmora::IniFile::load(file);
  if (!ini) return false;
  for (const std::string& section : ini->sections())
    for (const auto& [key, value] : ini->entries(section)) each(section, key, value);
  return true;
}

}  // namespace

std::vector<fs::path> LanguageFiles(const fs::path& builtProgram, const std::string& module) {
  const fs::path bin = builtProgram.parent_path();
  return {bin / (module + "_LANG.ini"), bin / "VEL2_LANG.ini"};
}

std::string PdfText(const fs::path& pdf) {
  std::string out;
  if (pdf.empty()) return out;
  // An argument vector, no shell: the path is taken as it stands.
  int fds[2];
  if (::pipe(fds) != 0) return out;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl("/usr/bin/pdftotext", "pdftotext", pdf.c_str(), "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The pipe is read to its end before the wait, since a child blocked on a full pipe would not
  // exit. That end comes only because the parent closed its own writing side above.
  if (child > 0) {
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed exec ends the child with 127, so a missing pdftotext gives empty text, and partial
    // output of a failed run is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  ::close(fds[0]);
  return out;
}

std::vector<std::pair<std::string, std::string>> PageTextPairs(const fs::path& description,
                                                               const fs::path& languageFile, int family) {
  std::map<std::string, std::string> chinese;
  const std::string wanted = "schinese_ctrl_" + std::to_string(family);
  ForEachText(languageFile, [&](const std::string& section, const std::string& key, const std::string& value) {
    if (section == wanted) chinese[key] = value;
  });
  std::vector<std::pair<std::string, std::string>> out;
  const auto add = [&](const std::string& english, const std::string& zh) {
    if (english.find("%d") == std::string::npos) {
      out.emplace_back(english, zh);
      return;
    }
    // "Page %d" becomes sixteen pairs, "Page 1" to "Page 16". Only the first %d of each text is
    // replaced, and a translation without one is used unchanged.
    for (int n = 1; n <= 16; ++n) {
      std::string e = english, c = zh;
      e.replace(e.find("%d"), 2, std::to_string(n));
      if (const size_t at = c.find("%d"); at != std::string::npos) c.replace(at, 2, std::to_string(n));
      out.emplace_back(e, c);
    }
  };
  const auto text = [&](const std::string& key) {
    auto it = chinese.find(key);
    return it == chinese.end() ? std::optional<std::string>() : it->second;
  };
  const auto attribute = [](const tinyxml2::XMLElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(description.c_str()) != tinyxml2::XML_SUCCESS) return out;
  const std::function<void(const tinyxml2::XMLElement*)> walk = [&](const tinyxml2::XMLElement* e) {
    for (; e; e = e->NextSiblingElement()) {
      // Children are visited before the id test, so an element without an id still has its inner
      // texts paired.
      walk(e->FirstChildElement());
      const auto id = attribute(e, "id");
      if (!id) continue;
      // For a combo, the language file's text under its id holds the items, joined by "||" and
      // paired by position. Surplus items on either side are dropped, and the combo's name and
      // comment are not paired.
      if (const auto items = attribute(e, "items"); items && std::strcmp(e->Name(), "combo") == 0) {
        if (const auto zh = text(*id)) {
          const std::vector<std::string> en = split(*items, "||"), cn = split(*zh, "||");
          for (size_t i = 0; i < en.size() && i < cn.size(); ++i) add(en[i], cn[i]);
        }
        continue;
      }
      if (const auto name = attribute(e, "name"))
        if (const auto zh = text(*id)) add(*name, *zh);
      // A comment's translation sits under the element's id with "_c" added: id "12" uses key
      // "12_c".
      if (const auto comment = attribute(e, "comment"))
        if (const auto zh = text(*id + "_c")) add(*comment, *zh);
    }
  };
  walk(doc.RootElement());
  return out;
}

std::string ChineseWindowProblems(const RunResult& result, const std::string& name,
                                  const std::vector<fs::path>& languageFiles,
                                  const std::vector<std::pair<std::string, std::string>>& pageTexts) {
  const auto get = [&](const std::string& key) {
    auto it = result.report.find(key);
    return it == result.report.end() ? std::string() : it->second;
  };
  std::string problems;
  if (get("fit_" + name).empty() || get("fit_" + name) == "0") problems += name + ": no text measured\n";
  if (!get("cut_" + name).empty()) problems += name + ": cut: " + get("cut_" + name) + "\n";
  // Each key's text in both languages, by section and key.
  std::map<std::string, std::string> english, chinese;
  for (const fs::path& file : languageFiles) {
    const bool read = ForEachText(file, [&](const std::string& section, const std::string& name, const std::string& value) {
      // The file name in the key keeps equal sections and keys of two files from overwriting each
      // other.
      const std::string key = file.filename().string() + "/" + name;
      if (section.rfind("english_", 0) == 0) english[section.substr(8) + "/" + key] = plain(value);
      if (section.rfind("schinese_", 0) == 0) chinese[section.substr(9) + "/" + key] = plain(value);
    });
    if (!read) problems += "cannot read " + file.string() + "\n";
  }
  std::set<std::string> chineseTexts, englishOnly;
  for (const auto& [k, v] : chinese) chineseTexts.insert(v);
  for (const auto& [en, zh] : pageTexts) chineseTexts.insert(plain(zh));
  // A text that is also some key's Chinese form, such as a name alike in both languages, stays out
  // of englishOnly and is not reported.
  for (const auto& [k, v] : english)
    if (!v.empty() && !chineseTexts.count(v)) englishOnly.insert(v);
  for (const auto& [en, zh] : pageTexts)
    if (!en.empty() && !chineseTexts.count(plain(en))) englishOnly.insert(plain(en));
  bool anyChinese = false;
  for (const std::string& t : split(get("texts_" + name), " | ")) {
    const std::string p = plain(t);
    if (englishOnly.count(p)) problems += name + ": still English: \"" + p + "\"\n";
    // These are the UTF-8 lead bytes of U+4000 to U+9FFF, where the common Chinese characters lie.
    // Without this test a name alike in both languages would count as proof that Chinese shows.
    if (chineseTexts.count(p) && p.find_first_of("\xe4\xe5\xe6\xe7\xe8\xe9") != std::string::npos) anyChinese = true;
  }
  if (!anyChinese) problems += name + ": no Chinese text of the language files shows\n";
  return problems;
}

std::vector<std::string> MessagesInOrder(const std::map<std::string, std::string>& report) {
  // The report sorts its keys as text, with message_10 before message_2. Sorting by the number
  // restores the order.
  std::map<int, std::string> byNumber;
  for (const auto& [key, text] : report) {
    if (key.rfind("message_", 0) != 0) continue;
    const std::string number = key.substr(8);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    byNumber[std::stoi(number)] = text;
  }
  std::vector<std::string> texts;
  for (auto& [n, text] : byNumber) texts.push_back(text);
  return texts;
}

std::string TextsNotShown(const RunResult& result, const std::vector<std::pair<std::string, std::string>>& wanted) {
  std::string missing;
  for (const auto& [window, text] : wanted) {
    // This is a substring search over all the window's texts joined, so a wanted text may be part
    // of a longer one. A window missing from the report counts as showing nothing.
    const auto shown = result.report.find("texts_" + window);
    if (shown != result.report.end() && shown->second.find(text) != std::string::npos) continue;
    missing += window + ": no \"" + text + "\" in: " + (shown == result.report.end() ? "" : shown->second) + "\n";
  }
  return missing;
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
  // With VELMORA_BIN_DIR=/b/bin this is /b/artifacts. Without it, a work folder /b/work/m-12 leads
  // to the same place.
  options.artifacts = fs::path(bin ? bin : run.work.parent_path().string()).parent_path() / "artifacts";
  options.steps = spec.steps;
  options.password = spec.password;
  options.environment = spec.environment;

  ModuleRunOutcome out;
  out.shotName = spec.shotName;
  out.shot = options.artifacts / (spec.shotName + ".png");
  std::error_code ec;
  // An old picture left here could pass PngProblem for a run that took none. A file that is not
  // there is no error.
  fs::remove(out.shot, ec);
  for (const std::string& name : spec.writtenArtifacts) fs::remove(options.artifacts / name, ec);
  // The fleet service points at a closed port so no run reaches a real one.
  const std::string config = "[serial_ports]\r\nCOM7=" + spec.serialPort +
                             "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n" + spec.configIni;
  // spec.configIni comes last in the text, so it must open with its own section header or its
  // lines would fall under [HJW].
  out.result = RunWithDriver(options, config);

  const RunResult& r = out.result;
  out.why = "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\nreport:\n";
  for (const auto& [k, v] : r.report) out.why += "  " + k + "=" + v + "\n";
  out.why += "stderr:\n" + r.stderrText.substr(0, 6000);
  return out;
}

}  // namespace vel2run
