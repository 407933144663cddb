#include "fwload/programmer_launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace fwload {

namespace {

const std::string& ConfiguredLine(CommandLineKind kind, const ProgrammerSettings& s) {
  switch (kind) {
    case CommandLineKind::Sensor: return s.cmdlineSensor;
    case CommandLineKind::Wireless: return s.cmdlineWireless;
    case CommandLineKind::Application: break;
  }
  return s.cmdlineApplication;
}

// Leading blanks, an optional sign and digits, as the target pieces were
// always read; no digits read as 0.
int LeadingNumber(std::string_view text) {
  std::string s(text);
  return std::atoi(s.c_str());
}

bool AllDigits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

bool NumberList(std::string_view t) {
  if (t.empty() || t.find_first_of("0123456789") == std::string_view::npos) return false;
  for (char c : t)
    if ((c < '0' || c > '9') && c != ',') return false;
  return true;
}

// Blanks separate tokens, and a '-' always starts a switch, as the
// programmer reads its command line: "5-h" is a value and a switch.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      if (c != '-') continue;
    }
    current += c;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

std::string BuildProgrammerCommandLine(const LaunchRequest& r, const ProgrammerSettings& settings) {
  char head[64];
  std::snprintf(head, sizeof head, " -h %d -u %d", r.address2 == 0xFFFF ? 1 : r.address2,
                r.address1 == 0xFFFF ? 5 : r.address1);
  int targets[5] = {-1, -1, -1, -1, -1};
  if (r.selector > 128) targets[0] = 10;

  const std::string& configured = ConfiguredLine(r.kind, settings);
  std::string cmd = configured.empty() ? std::string() : head + configured;

  if (r.extractTargets) {
    size_t at = cmd.find("-t");
    if (at != std::string::npos) {
      size_t end = cmd.find('-', at + 2);
      if (end == std::string::npos) end = cmd.size();
      std::string list = cmd.substr(at + 2, end - at - 2);
      cmd.replace(at, end - at, end - at, ' ');
      int slot = 1;
      size_t p = 0;
      while (slot <= 4 && p < list.size()) {
        size_t comma = list.find(',', p);
        if (comma == std::string::npos) comma = list.size();
        // Runs of commas count as one separator.
        if (comma > p) targets[slot++] = LeadingNumber(list.substr(p, comma - p));
        p = comma + 1;
      }
    }
    if (r.subModuleFirstByte) targets[2] = *r.subModuleFirstByte;
  }

  std::string targetText;
  for (int i = 0; i < 3; ++i) {
    if (targets[i] <= 0) continue;
    if (targetText.empty()) targetText = " -t ";
    targetText += std::to_string(targets[i]) + ",";
  }
  if (!targetText.empty()) {
    targetText.pop_back();
    cmd += targetText;
    if (!settings.mergedFirmware) {
      size_t s = cmd.find("-s");
      if (s != std::string::npos) cmd.replace(s, 2, "  ");
    }
  }
  if (cmd.size() > kMaxCommandLine) cmd.resize(kMaxCommandLine);
  return cmd;
}

bool ProgrammerArguments(std::string_view commandLine, int comPort, std::vector<std::string>& args,
                         std::string* refused) {
  args.clear();
  auto refuse = [&](const std::string& token) {
    args.clear();
    if (refused) *refused = token;
    return false;
  };
  std::vector<std::string> tokens = Tokens(commandLine);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // A number left where a switch was blanked out; the programmer skips
    // anything that is not a switch, so it goes.
    if (AllDigits(t)) continue;
    if (t.size() < 2 || t[0] != '-') return refuse(t);
    const char letter = t[1];
    const std::string attached = t.substr(2);
    const bool listValue = letter == 't';
    auto isValue = [&](std::string_view v) { return listValue ? NumberList(v) : AllDigits(v); };
    std::string value;
    switch (letter) {
      case 'h': case 'u': case 'r': case 's': case 't': case 'c':
        if (!attached.empty()) {
          if (!isValue(attached)) return refuse(t);
          value = attached;
        } else if (i + 1 < tokens.size() && isValue(tokens[i + 1])) {
          value = tokens[++i];
        }
        if (letter == 'c') break;
        args.push_back(std::string("-") + letter);
        if (!value.empty()) args.push_back(value);
        break;
      case 'n':
        if (!attached.empty()) return refuse(t);
        args.push_back("-n");
        break;
      case 'p':
        if (!attached.empty()) return refuse(t);
        break;
      default: return refuse(t);
    }
  }
  args.push_back("-c");
  args.push_back(std::to_string(comPort));
  return true;
}

int StartProgrammer(const std::filesystem::path& exe, const std::vector<std::string>& args, pid_t* pidOut) {
  std::vector<std::string> all;
  all.push_back(exe.string());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
  // The window's sockets, pipes and files are none of the programmer's.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc) return rc;
  if (pidOut) *pidOut = pid;
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace fwload
