#pragma once
// A program a test starts as a user would, with its standard input and
// output on pipes: the first line it prints is read at once (a simulator
// prints its pty's path there), and it runs until its standard input
// closes, which the destructor does before it waits for the program.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velmora::testsupport {

class PipedProgram {
public:
  PipedProgram(const std::string& program, std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
    output_ = out[0];
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;
  ~PipedProgram() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (output_ >= 0) close(output_);
  }
  const std::string& FirstLine() const { return firstLine_; }

private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string firstLine_;
};

}  // namespace velmora::testsupport
