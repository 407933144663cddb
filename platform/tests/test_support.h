#pragma once
// Small helpers for the platform tests: a temporary folder that cleans up
// after itself, and running /usr/bin/python3 as an independent reader.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::testsupport {

// Memory figures of this process from /proc (KiB; -1 when unknown): the
// resident set, its peak, and a reset of the peak to the current size.
inline long processStatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string k(key);
  while (std::getline(in, line))
    if (line.compare(0, k.size(), k) == 0) return std::strtol(line.c_str() + k.size(), nullptr, 10);
  return -1;
}
inline long residentKiB() { return processStatusKiB("VmRSS:"); }
inline long peakResidentKiB() { return processStatusKiB("VmHWM:"); }
inline void resetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

class TempDir {
public:
  TempDir() {
    auto p = velmora::makeTempFolder("vel-platform-test");
    if (!p) throw std::runtime_error("cannot make a temporary folder");
    path_ = *p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "T" + std::to_string(n), built by appending (GCC 12 warns falsely on the
// literal-plus-string form in optimised builds).
inline std::string numbered(std::string_view prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

struct RunResult {
  int exitCode = -1;
  std::string out;
};

// Runs a program with an argument vector (no shell) and collects its stdout.
inline RunResult run(const std::vector<std::string>& argv) {
  RunResult r;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipeFd[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(pipeFd[1]);
  if (rc != 0) {
    close(pipeFd[0]);
    return r;
  }
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(pipeFd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Runs a Python snippet with /usr/bin/python3 (where Debian's modules live).
inline RunResult python(const std::string& code, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

}  // namespace velmora::testsupport
