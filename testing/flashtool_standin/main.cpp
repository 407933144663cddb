// Stands in for the stand-alone programmer in the firmware module's tests:
// it writes the arguments it was started with, one a line, to
// "flashtool.args" beside itself, then a line "#fds" with the descriptors
// above 2 it found open, and ends. The file appears whole (written aside,
// then renamed), so a test that sees it sees every argument.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return 2;
  const std::filesystem::path out = self.parent_path() / "flashtool.args";
  std::string fds = "#fds";
  for (int fd = 3; fd < 256; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) fds += " " + std::to_string(fd);
  const std::filesystem::path part = out.string() + "." + std::to_string(::getpid());
  {
    std::ofstream f(part, std::ios::binary);
    for (int i = 1; i < argc; ++i) f << argv[i] << '\n';
    f << fds << '\n';
    if (!f) return 2;
  }
  std::filesystem::rename(part, out, ec);
  return ec ? 2 : 0;
}
