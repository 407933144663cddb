/*
 * Makes a folder under /tmp that other accounts can enter, fills it by install or copy, and hands
 * parts of it to another uid. A failure while making it is kept in error_, and the filling and
 * owning methods return that text before doing anything. CopyProgram records its target folders,
 * which Environment later joins into a library search path. GiveTo belongs after the copies into
 * its folder, since files added later keep the caller's ownership.
 */
#include "ui_driver/account_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace vel2run {

namespace fs = std::filesystem;

namespace {

// Runs a program (no shell) with its output in `log`; its exit code, or -1.
int runLogged(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so standard error joins the log because descriptor 1
  // already points there.
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  // posix_spawn makes no PATH search, so args[0] must be a path to the program. It returns the
  // error number instead of setting errno.
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tail(const fs::path& log) {
  std::ifstream in(log);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Copies a file keeping its mode bits (copy_file keeps them).
std::string copyOne(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return ec ? "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message() : std::string();
}

}  // namespace

// Walks upward, so for /tmp/a/b it tests b, a, /tmp and /, and returns the deepest closed one. A
// folder that stat cannot examine counts as closed.
fs::path FirstFolderClosedToOthers(const fs::path& p) {
  for (fs::path dir = p; !dir.empty(); dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return dir;
    // The root is its own parent, so without this stop the walk would not end. A relative path
    // ends at its empty parent instead.
    if (dir == dir.root_path()) break;
  }
  return {};
}

AccountFolder::AccountFolder(const std::string& name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error_ = "cannot make a folder in /tmp: " + std::string(std::strerror(errno));
    return;
  }
  // Stored before the steps that can still fail, so the destructor removes the folder even when
  // error_ is set. mkdtemp made it 0700, hence the chmod.
  path_ = pattern;
  if (::chmod(path_.c_str(), 0755) != 0) {
    error_ = "cannot open " + path_.string() + " to other accounts: " + std::strerror(errno);
    return;
  }
  if (const fs::path closed = FirstFolderClosedToOthers(path_); !closed.empty())
    error_ = "other accounts cannot enter " + closed.string() + ", above " + path_.string();
}

AccountFolder::~AccountFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string AccountFolder::Install(const fs::path& cmake, const fs::path& buildDir, const fs::path& prefix) {
  if (!error_.empty()) return error_;
  const fs::path log = path_ / "install.log";
  const int rc = runLogged({cmake.string(), "--install", buildDir.string(), "--prefix", (path_ / prefix).string()}, log);
  std::string why = rc == 0 ? std::string() : "cmake --install ended with " + std::to_string(rc) + ":\n" + tail(log);
  std::error_code ec;
  // Removed after tail has read it, so no log stays beside the installed files.
  fs::remove(log, ec);
  return why;
}

std::string AccountFolder::CopyProgram(const fs::path& program, const fs::path& into) {
  if (!error_.empty()) return error_;
  const fs::path folder = path_ / into;
  if (std::string why = copyOne(program, folder / program.filename()); !why.empty()) return why;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(program.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    // Matches versioned names such as libx.so.6 too. Links to libraries pass and arrive as full
    // files, since the test and the copy both follow links.
    if (e.is_regular_file() && name.rfind("lib", 0) == 0 && name.find(".so") != std::string::npos)
      if (std::string why = copyOne(e.path(), folder / name); !why.empty()) return why;
  }
  if (ec) return "cannot list " + program.parent_path().string() + ": " + ec.message();
  libraryFolders_.push_back(folder);
  return {};
}

std::string AccountFolder::CopyFolder(const fs::path& from, const fs::path& to) {
  if (!error_.empty()) return error_;
  std::error_code ec;
  // fs::copy makes only the last folder of the target path, so the ones above it must exist first.
  fs::create_directories(path_ / to, ec);
  fs::copy(from, path_ / to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  return ec ? "cannot copy " + from.string() + " to " + (path_ / to).string() + ": " + ec.message() : std::string();
}

std::string AccountFolder::GiveTo(const fs::path& folder, uint32_t uid) {
  if (!error_.empty()) return error_;
  const fs::path root = path_ / folder;
  std::error_code ec;
  fs::create_directories(root, ec);
  // The list is complete before the first change of owner, so a listing failure leaves the owners
  // as they were.
  std::vector<fs::path> all{root};
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) all.push_back(it->path());
  if (ec) return "cannot list " + root.string() + ": " + ec.message();
  // lchown changes a link itself, not the file it points to, which may lie outside this folder.
  for (const auto& p : all)
    if (::lchown(p.c_str(), uid, uid) != 0)
      return "cannot give " + p.string() + " to user " + std::to_string(uid) + ": " + std::strerror(errno);
  return {};
}

std::vector<std::pair<std::string, std::string>> AccountFolder::Environment() const {
  if (libraryFolders_.empty()) return {};
  std::string path;
  for (const auto& f : libraryFolders_) path += (path.empty() ? "" : ":") + f.string();
  return {{"LD_LIBRARY_PATH", path}};
}

}  // namespace vel2run
