#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "logbook/download/download_sink.h"

extern char** environ;

namespace logbook::download {
namespace {

std::string FileUri(const std::filesystem::path& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Starts the program with its arguments as given (no shell); true when it
// ran and, for a short-lived helper, ended with 0.
bool Run(std::vector<std::string> args, bool waitForIt) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  if (!waitForIt) return true;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ShowInFileManager(const std::filesystem::path& file) {
  // dbus-send returns at once with the answer of the file manager service.
  if (Run({"dbus-send", "--session", "--print-reply", "--reply-timeout=2000", "--dest=org.freedesktop.FileManager1",
           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
           "array:string:" + FileUri(file), "string:"},
          true))
    return true;
  return Run({"xdg-open", file.parent_path().string()}, true);
}

}  // namespace logbook::download
