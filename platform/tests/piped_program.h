#pragma once
// A program a test starts as a user would, with its standard input and
// output on pipes: the first line it prints is read at once (a simulator
// prints its pty's path there), and it runs until its standard input
// closes, which Finish (or the destructor) does before it waits for the
// program. Every wait is bounded: a program that hangs is killed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::testsupport {

class PipedProgram {
public:
  PipedProgram(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (pid_ > 0) firstLine_ = ReadLine(std::chrono::seconds(20));
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;
  ~PipedProgram() {
    Finish();
    if (output_ >= 0) close(output_);
  }

  const std::string& FirstLine() const { return firstLine_; }
  // Whether it ended by itself with exit code 0 once its input closed (its
  // sanitizers found nothing); known after Finish.
  bool EndedCleanly() const { return cleanExit_; }

  // Closes the program's input and returns what it printed after its first
  // line, a line each, up to a line "end" or the end of its output; then
  // waits for it to end, 30 s at most.
  std::vector<std::string> Finish() {
    std::vector<std::string> lines;
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
    if (pid_ <= 0) return lines;
    for (;;) {
      bool ended = false;
      std::string line = ReadLine(std::chrono::seconds(30), &ended);
      if (ended || line == "end") break;
      lines.push_back(std::move(line));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    bool killed = false;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        killed = true;
        break;
      }
      usleep(20000);
    }
    cleanExit_ = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return lines;
  }

private:
  // The next line, without its newline; empty with *ended set when the
  // output ended or the time ran out first.
  std::string ReadLine(std::chrono::seconds limit, bool* ended = nullptr) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      char chunk[4096];
      ssize_t n = 0;
      if (output_ >= 0 && left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0)
        n = read(output_, chunk, sizeof chunk);
      if (n <= 0) {
        if (ended) *ended = true;
        return {};
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  bool cleanExit_ = false;
  int input_ = -1, output_ = -1;
  std::string firstLine_, buffer_;
};

}  // namespace velmora::testsupport
