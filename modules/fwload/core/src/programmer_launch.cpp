/*
 * Turns programmer settings into a running child process. BuildProgrammerCommandLine composes one
 * line of text, ProgrammerArguments splits it into words and adds the port, and StartProgrammer
 * spawns the executable with those words. No shell takes part, so quotes and wildcards in a
 * configured line have no special meaning.
 */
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
  // atoi needs a terminated string, which a view does not promise, hence the copy.
  std::string s(text);
  return std::atoi(s.c_str());
}

}  // namespace

std::string BuildProgrammerCommandLine(const LaunchRequest& r, const ProgrammerSettings& settings) {
  char head[64];
  // 0xFFFF stands for an address not given, so two such values produce " -h 1 -u 5".
  std::snprintf(head, sizeof head, " -h %d -u %d", r.address2 == 0xFFFF ? 1 : r.address2,
                r.address1 == 0xFFFF ? 5 : r.address1);
  // Slot 0 is reserved for the selector's target and the list read from the line starts at slot 1.
  // Values of 0 or below are left out of the result.
  int targets[5] = {-1, -1, -1, -1, -1};
  if (r.selector > 128) targets[0] = 10;

  const std::string& configured = ConfiguredLine(r.kind, settings);
  // An empty configured line drops the address switches as well, though targets may still be
  // appended below.
  std::string cmd = configured.empty() ? std::string() : head + configured;

  if (r.extractTargets) {
    size_t at = cmd.find("-t");
    if (at != std::string::npos) {
      size_t end = cmd.find('-', at + 2);
      if (end == std::string::npos) end = cmd.size();
      std::string list = cmd.substr(at + 2, end - at - 2);
      // The old list is blanked at equal width and rebuilt at the end of the line. For "-t2,3 -b"
      // the slots become 2 and 3, and with a selector above 128 the line ends in " -t 10,2,3".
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
      // Two blanks replace the switch, so the words around it stay apart. This happens only when a
      // target list was appended.
      size_t s = cmd.find("-s");
      if (s != std::string::npos) cmd.replace(s, 2, "  ");
    }
  }
  if (cmd.size() > kMaxCommandLine) cmd.resize(kMaxCommandLine);
  return cmd;
}

std::vector<std::string> ProgrammerArguments(std::string_view commandLine, int comPort) {
  std::vector<std::string> args;
  std::string word;
  for (char c : commandLine) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) args.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
      continue;
    }
    word += c;
  }
  if (!word.empty()) args.push_back(std::move(word));
  args.push_back("-c");
  args.push_back(std::to_string(comPort));
  return args;
}

int StartProgrammer(const std::filesystem::path& exe, const std::vector<std::string>& args, pid_t* pidOut) {
  std::vector<std::string> all;
  all.push_back(exe.string());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so all must not change until the spawn has returned.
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
  // A detached thread waits for the child so that it does not remain a zombie. Callers should not
  // wait on the pid themselves, and must expect it to be reused once the child has exited.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

}  // namespace fwload
