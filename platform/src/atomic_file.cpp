/*
 * Reads whole regular files under a size cap and replaces files by way of a temporary one. The
 * save functions share one routine: the bytes go into a new file in the target's folder, get their
 * mode, are flushed, and then take the target's name by link or rename, after which the folder is
 * synced. Leftovers of dead writers are cleared at the start of a save. Test hooks, shared under
 * one mutex, can watch the steps or force named temporaries.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velmora {

namespace {

// Guards both hooks. Users copy the function under the lock and call the copy outside it, so a
// hook may itself set a hook without deadlock.
std::mutex g_hookMutex;
std::function<void(uint64_t)> g_hook;
std::function<void(std::string_view)> g_stageHook;
std::atomic<bool> g_namedOnly{false};

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Reports the running total after every write of at most 64 KiB: with full writes, 100000 bytes
// report 65536 and then 100000. On false the caller takes the reason from errno.
bool writeAll(int fd, const uint8_t* p, size_t n, uint64_t& total) {
  constexpr size_t kChunk = 64 * 1024;
  std::function<void(uint64_t)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_hook;
  }
  while (n > 0) {
    size_t want = std::min(n, kChunk);
    ssize_t w = ::write(fd, p, want);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
    total += static_cast<uint64_t>(w);
    if (hook) hook(total);
  }
  return true;
}

// fsync of the folder makes the rename itself durable.
void syncFolder(const fs::path& folder) {
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, because the new content already stands under its name.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

// The size from fstat is a first guess; reading goes on until read returns 0. An unchanged file of
// 1000 bytes takes one read to fill the buffer and one probe that finds the end, while a stated
// size of 0 starts with the probe.
FileReadResult readWholeFile(const fs::path& path, uint64_t maxBytes) {
  FileReadResult r;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, since building the error text may change errno.
    int err = errno;
    r.status = (err == ENOENT || err == ENOTDIR) ? FileReadStatus::NotFound : FileReadStatus::Error;
    r.error = errnoText("cannot open " + path.string(), err);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    r.error = path.string() + " is not a regular file";
    return r;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    r.status = FileReadStatus::TooLarge;
    r.error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    return r;
  }
  r.bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  auto readFailed = [&](int err) {
    ::close(fd);
    r.bytes.clear();
    r.error = errnoText("cannot read " + path.string(), err);
    return r;
  };
  for (;;) {
    if (got == r.bytes.size()) {
      // The file may have grown since fstat. A small read tells; the buffer
      // grows only when there is more, so the usual file that is exactly
      // its stated size is neither zero-filled twice nor copied.
      uint8_t probe[512];
      // One byte past the cap is enough to tell a file that is too large.
      const uint64_t room = maxBytes - got;
      // The buffer is never sized past the cap, so got stays within maxBytes and the subtraction
      // cannot wrap. With a cap of 1000 and 900 read, room is 100 and 101 bytes are asked for;
      // getting them all proves the file too large.
      const size_t want = room < sizeof probe ? static_cast<size_t>(room) + 1 : sizeof probe;
      ssize_t extra = ::read(fd, probe, want);
      if (extra < 0) {
        if (errno == EINTR) continue;
        return readFailed(errno);
      }
      if (extra == 0) break;
      if (got + static_cast<uint64_t>(extra) > maxBytes) {
        ::close(fd);
        r.bytes.clear();
        r.status = FileReadStatus::TooLarge;
        r.error = path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
        return r;
      }
      r.bytes.insert(r.bytes.end(), probe, probe + extra);
      got = r.bytes.size();
      // Room for further direct reads, held to the cap. At the cap itself the size equals got
      // again, and the next round probes for one byte.
      r.bytes.resize(std::min<uint64_t>(maxBytes, got + 64 * 1024));
      continue;
    }
    ssize_t n = ::read(fd, r.bytes.data() + got, r.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return readFailed(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Drops the unused tail, left by the growth above or by a file that became shorter after fstat.
  r.bytes.resize(got);
  r.status = FileReadStatus::Ok;
  return r;
}

namespace {

// Names a point a save has reached; "linked" is reported only when the file began without a name.
void stage(const char* name) {
  std::function<void(std::string_view)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_stageHook;
  }
  if (hook) hook(name);
}

// "<target name>.tmp-<pid>-<n>-<8 hex>", the fallback's temporary names.
std::string tempSuffix(unsigned n, unsigned r) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%08x", static_cast<int>(::getpid()), n, r);
  return suffix;
}

// The pid of one of our temporary names beside `target`, or 0.
pid_t pidOfTemporary(const std::string& name, const std::string& targetName) {
  const std::string lead = targetName + ".tmp-";
  if (name.size() <= lead.size() || name.compare(0, lead.size(), lead) != 0) return 0;
  int pid = 0, used = 0;
  unsigned n = 0, r = 0;
  // %n stores how many characters were read and is not counted in the 3. Comparing it with the
  // full length rejects longer names: beside "a.cfg", "a.cfg.tmp-812-3-0000beef" gives 812, but
  // the same name with ".bak" added gives 0.
  if (std::sscanf(name.c_str() + lead.size(), "%d-%u-%8x%n", &pid, &n, &r, &used) != 3) return 0;
  if (lead.size() + static_cast<size_t>(used) != name.size() || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

// Does not report errors: a folder that cannot be listed ends the scan with the count so far.
size_t removeStaleTemporaries(const fs::path& target) {
  size_t removed = 0;
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string targetName = target.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t pid = pidOfTemporary(it->path().filename().string(), targetName);
    // Our own pid is skipped because another thread may be saving the same target right now.
    if (pid == 0 || pid == ::getpid()) continue;
    // Ours only, and only once the writer is gone: a live writer's file is
    // its save under way.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Signal 0 sends nothing and only tests whether the process exists. EPERM means it exists
    // under another user, so ESRCH alone allows the removal.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

namespace {

// exactMode: the mode the written file ends with whatever the old one had
// (and whatever the umask), set before the first byte goes in.
bool writeAtomically(const fs::path& targetIn, std::span<const uint8_t> bytes, std::string* error,
                     mode_t newFileMode, std::optional<mode_t> exactMode) {
  auto fail = [&](std::string msg) {
    if (error) *error = std::move(msg);
    return false;
  };
  fs::path target = targetIn;
  std::error_code ec;
  // A rename onto a symbolic link would replace the link, so the save goes to the file it points
  // at. If that cannot be resolved, the given path stays.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return fail(target.string() + " exists and is not a regular file");
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // What a killed save of ours left behind goes before this one adds to it.
  removeStaleTemporaries(target);

  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // Without a name until the commit where the file system allows it, so a
  // save killed before then leaves nothing behind.
  fs::path tmp;
  // Replacing an existing file starts at 0600, so the new content is not open to others before the
  // old mode is copied over. Where O_TMPFILE fails, fd stays negative and the loop below makes a
  // named file.
  int fd = g_namedOnly ? -1 : ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, exists ? 0600 : newFileMode);
  const bool unnamed = fd >= 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = target;
    tmp += tempSuffix(counter++, rd());
    // O_EXCL ensures the file is newly made and not one already there; a taken name leads to
    // another try.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : newFileMode);
    if (fd < 0 && errno != EEXIST) return fail(errnoText("cannot create " + tmp.string(), errno));
  }
  if (fd < 0) return fail("cannot create a temporary file beside " + target.string());
  stage("opened");

  auto abandon = [&](std::string msg, int err) {
    ::close(fd);
    // An empty tmp means there is no temporary name to remove; closing the descriptor then
    // discards an unnamed file.
    if (!tmp.empty()) ::unlink(tmp.c_str());
    return fail(errnoText(msg, err));
  };
  const std::string what = unnamed ? "the new file of " + target.string() : tmp.string();
  // An exact mode comes first, then the mode of the file being replaced; otherwise a new file
  // keeps newFileMode less the umask. The mask strips the file type, so 0100644 becomes 0644.
  if (exactMode ? ::fchmod(fd, *exactMode & 07777) != 0 : exists && ::fchmod(fd, st.st_mode & 07777) != 0)
    return abandon("cannot set mode of " + what, errno);
  uint64_t total = 0;
  if (!writeAll(fd, bytes.data(), bytes.size(), total)) return abandon("cannot write " + what, errno);
  stage("written");
  // Flushed before it gets the target's name, so a crash after the rename does not leave that name
  // on data that had not reached the disk.
  if (::fsync(fd) != 0) return abandon("cannot flush " + what, errno);
  stage("synced");
  if (unnamed) {
    // A new file gets its name at once; an existing one (or one that came
    // into being meanwhile) is replaced through a name that lives only
    // between this link and the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    auto link = [&](const fs::path& name) {
      // Following the /proc link reaches the open file itself. linkat does not overwrite an
      // existing name, which is why a replacement needs the rename.
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    bool named = !exists && link(target);
    // With an existing target no link was tried and errno is stale, so exists is tested too.
    // EEXIST for a new file means someone else made the target meanwhile, and the loop below takes
    // over.
    if (!named && errno != EEXIST && !exists) return abandon("cannot give " + target.string() + " its name", errno);
    for (int attempt = 0; attempt < 100 && !named; ++attempt) {
      const fs::path name = target.string() + tempSuffix(counter++, rd());
      if (link(name)) {
        // Setting tmp makes the later cleanup and rename apply to this name. After a direct link
        // to the target it stays empty and the rename is skipped.
        tmp = name;
        named = true;
      } else if (errno != EEXIST) {
        return abandon("cannot link a temporary file beside " + target.string(), errno);
      }
    }
    if (!named) return abandon("cannot link a temporary file beside " + target.string(), EEXIST);
    stage("linked");
  }
  if (::close(fd) != 0) {
    int err = errno;
    if (!tmp.empty()) ::unlink(tmp.c_str());
    else if (unnamed) ::unlink(target.c_str());
    return fail(errnoText("cannot close " + what, err));
  }
  // Both names are in one folder, thus on one file system, where rename swaps the file in one
  // step.
  if (!tmp.empty() && ::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(errnoText("cannot replace " + target.string(), err));
  }
  stage("replaced");
  syncFolder(folder);
  return true;
}

std::span<const uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool writeFileAtomically(const fs::path& target, std::span<const uint8_t> bytes, std::string* error,
                         mode_t newFileMode) {
  return writeAtomically(target, bytes, error, newFileMode, std::nullopt);
}

bool writeFileAtomically(const fs::path& target, std::string_view bytes, std::string* error, mode_t newFileMode) {
  return writeAtomically(target, asBytes(bytes), error, newFileMode, std::nullopt);
}

bool writeFileAtomicallyWithMode(const fs::path& target, std::span<const uint8_t> bytes, mode_t mode,
                                 std::string* error) {
  // The mode goes in twice: for creating a new file, where the umask still cuts it, and as the
  // exact mode that fchmod then sets.
  return writeAtomically(target, bytes, error, mode, mode);
}

bool writeFileAtomicallyWithMode(const fs::path& target, std::string_view bytes, mode_t mode, std::string* error) {
  return writeAtomically(target, asBytes(bytes), error, mode, mode);
}

// Takes modes starting with 'w' or 'a'; others, a null mode included, fail with EINVAL. On success
// the caller owns the stream, and fclose also closes the descriptor.
std::FILE* openPrivateFile(const fs::path& path, const char* mode) {
  const std::string_view m(mode ? mode : "");
  int flags = O_CLOEXEC | O_CREAT;
  const bool plus = m.find('+') != std::string_view::npos;
  if (m.starts_with('w')) flags |= (plus ? O_RDWR : O_WRONLY) | O_TRUNC;
  else if (m.starts_with('a')) flags |= (plus ? O_RDWR : O_WRONLY) | O_APPEND;
  else {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The 0600 given to open counts only for a file it creates, so an existing one with group or
  // other bits is narrowed here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    // Finding something other than a regular file sets no errno, so a zero is turned into EINVAL.
    const int err = errno ? errno : EINVAL;
    ::close(fd);
    errno = err;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

namespace test_hooks {
// An empty function turns the hook off. A write already under way goes on with the copy it took at
// its start.
void setAtomicWriteProgressHook(std::function<void(uint64_t)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}
void setAtomicWriteNamedTemporaries(bool on) { g_namedOnly = on; }
void setAtomicWriteStageHook(std::function<void(std::string_view)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_stageHook = std::move(hook);
}
}  // namespace test_hooks

}  // namespace velmora
