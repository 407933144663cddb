// Whole-file writes killed at every stage leave the old file or the new one
// and nothing else (or, without O_TMPFILE, a temporary that the next save
// removes); files that hold secrets are the user's alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "test_support.h"

namespace fs = std::filesystem;
using velmora::testsupport::readFile;
using velmora::testsupport::TempDir;

namespace {

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool HaveTmpfile(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A child that saves `bytes` to target and is killed as it reaches `stage`
// ("written" after its first 64 KiB chunk); true when it was killed there.
bool SaveKilledAt(const fs::path& target, const std::string& bytes, const std::string& stage, bool named) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    velmora::test_hooks::setAtomicWriteNamedTemporaries(named);
    velmora::test_hooks::setAtomicWriteStageHook([&](std::string_view s) {
      if (s == stage) ::raise(SIGKILL);
    });
    if (stage == "chunk")
      velmora::test_hooks::setAtomicWriteProgressHook([](uint64_t) { ::raise(SIGKILL); });
    velmora::writeFileAtomically(target, bytes);
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(AtomicFile, ASaveKilledAtEveryStageLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const bool tmpfile = HaveTmpfile(dir.path());
  const std::string oldBytes(300 * 1024, 'o'), newBytes(400 * 1024, 'n');
  const char* stages[] = {"opened", "chunk", "written", "synced", "linked", "replaced"};
  for (bool named : {false, true}) {
    if (!named && !tmpfile) continue;  // the file system has no unnamed files: the named road is all there is
    for (bool existing : {true, false}) {
      for (const char* stage : stages) {
        if (named && std::string(stage) == "linked") continue;  // a named temporary is never linked
        const std::string what = std::string(named ? "named, " : "unnamed, ") +
                                 (existing ? "over a file, " : "new file, ") + "killed at " + stage;
        const fs::path folder = dir / ("case-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path target = folder / "project.vel";
        if (existing) ASSERT_TRUE(velmora::writeFileAtomically(target, oldBytes)) << what;
        ASSERT_TRUE(SaveKilledAt(target, newBytes, stage, named)) << what;

        const std::string at = stage;
        const bool done = at == "replaced" || (!existing && !named && at == "linked");
        if (existing || done) EXPECT_EQ(readFile(target), done ? newBytes : oldBytes) << what;
        else EXPECT_FALSE(fs::exists(target)) << what;
        // What else may be there: the named temporary of the killed writer
        // (the fallback's file, or, unnamed, the instant between the link of
        // a replacement and its rename).
        const bool leftover = at != "replaced" && (named || (existing && at == "linked"));
        std::set<std::string> others = namesIn(folder);
        others.erase("project.vel");
        EXPECT_EQ(others.size(), leftover ? 1u : 0u) << what;
        for (const auto& n : others) EXPECT_EQ(n.rfind("project.vel.tmp-", 0), 0u) << what << ": " << n;

        // The next save removes what the killed one left, and only that.
        std::ofstream(folder / "notes.txt") << "the user's";
        ASSERT_TRUE(velmora::writeFileAtomically(target, "third")) << what;
        EXPECT_EQ(namesIn(folder), (std::set<std::string>{"notes.txt", "project.vel"})) << what;
        EXPECT_EQ(readFile(target), "third") << what;
      }
    }
  }
}

TEST(AtomicFile, OnlyOurOwnStaleTemporariesOfThatFileAreRemoved) {
  TempDir dir;
  const fs::path target = dir / "project.vel";
  // A pid that is surely gone: a child that was reaped.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool removed;
  } cases[] = {
      {"project.vel.tmp-" + dead + "-3-0badcafe", true},
      {"project.vel.tmp-" + alive + "-3-0badcafe", false},  // its writer still runs
      {"other.vel.tmp-" + dead + "-3-0badcafe", false},     // another file's
      {"project.vel.tmp-" + dead + "-3-0badcafe.kept", false},
      {"project.vel.tmp-notours", false},
  };
  for (const auto& c : cases) std::ofstream(dir / c.name) << "x";
  EXPECT_EQ(velmora::removeStaleTemporaries(target), 1u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  if (::geteuid() == 0) {
    // Another user's file of that name is not ours to remove.
    const fs::path theirs = dir / ("project.vel.tmp-" + dead + "-4-0badcafe");
    std::ofstream(theirs) << "x";
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(velmora::removeStaleTemporaries(target), 0u);
    EXPECT_TRUE(fs::exists(theirs));
  }
}

TEST(AtomicFile, ModesOfNewAndReplacedFiles) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  struct Case {
    const char* what;
    bool named;
    mode_t before;  // 0: no file yet
    mode_t asked;
    mode_t expected;
    bool exact = false;  // writeFileAtomicallyWithMode
  } cases[] = {
      {"new private file", false, 0, 0600, 0600},
      {"new file under the umask", false, 0, 0666, 0644},
      {"an existing file keeps its mode", false, 0640, 0600, 0640},
      {"named: new private file", true, 0, 0600, 0600},
      {"named: new file under the umask", true, 0, 0666, 0644},
      // A secret saved over a file an older version left open to others.
      {"secret over 0644", false, 0644, 0600, 0600, true},
      {"named: secret over 0666", true, 0666, 0600, 0600, true},
      {"secret over 0400", false, 0400, 0600, 0600, true},
      {"secret, new", false, 0, 0600, 0600, true},
      {"exact mode past the umask", false, 0, 0604, 0604, true},
  };
  for (const auto& c : cases) {
    velmora::test_hooks::setAtomicWriteNamedTemporaries(c.named);
    const fs::path p = dir / "f.bin";
    fs::remove(p);
    if (c.before) {
      std::ofstream(p) << "old";
      ::chmod(p.c_str(), c.before);
    }
    ASSERT_TRUE(c.exact ? velmora::writeFileAtomicallyWithMode(p, "new", c.asked)
                        : velmora::writeFileAtomically(p, "new", nullptr, c.asked))
        << c.what;
    EXPECT_EQ(modeOf(p), c.expected) << c.what;
    EXPECT_EQ(readFile(p), "new") << c.what;
  }
  velmora::test_hooks::setAtomicWriteNamedTemporaries(false);
  ::umask(mask);
}

// The secret is never in a file others may read, not even in the named
// temporary of a save over a 0644 file.
TEST(AtomicFile, ASecretIsPrivateBeforeItsFirstByte) {
  TempDir dir;
  const fs::path p = dir / "project.vel";
  std::ofstream(p) << "old";
  ::chmod(p.c_str(), 0644);
  velmora::test_hooks::setAtomicWriteNamedTemporaries(true);
  std::vector<std::pair<std::string, mode_t>> seen;
  velmora::test_hooks::setAtomicWriteStageHook([&](std::string_view stage) {
    for (const auto& name : namesIn(dir.path()))
      if (name != "project.vel") seen.emplace_back(std::string(stage) + " " + name, modeOf(dir / name));
  });
  const bool ok = velmora::writeFileAtomicallyWithMode(p, std::string(200000, 's'), 0600);
  velmora::test_hooks::setAtomicWriteStageHook({});
  velmora::test_hooks::setAtomicWriteNamedTemporaries(false);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(seen.empty());
  for (const auto& [what, mode] : seen) EXPECT_EQ(mode, 0600u) << what;
  EXPECT_EQ(modeOf(p), 0600u);
}

TEST(AtomicFile, PrivateFilesAreTheUsersAlone) {
  TempDir dir;
  const fs::path p = dir / "dump.txt";
  struct Case {
    const char* mode;
    mode_t before;  // 0: no file yet
    std::string expected;
  } cases[] = {{"ab", 0, "1"}, {"ab", 0644, "old1"}, {"w+", 0644, "1"}, {"wb", 0666, "1"}, {"a+", 0600, "old1"}};
  for (const auto& c : cases) {
    fs::remove(p);
    if (c.before) {
      std::ofstream(p) << "old";
      ::chmod(p.c_str(), c.before);
    }
    std::FILE* f = velmora::openPrivateFile(p, c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    std::fputs("1", f);
    std::fclose(f);
    EXPECT_EQ(modeOf(p), 0600u) << c.mode << " over " << c.before;
    EXPECT_EQ(readFile(p), c.expected) << c.mode << " over " << c.before;
  }
  EXPECT_EQ(velmora::openPrivateFile(p, "r"), nullptr);
  EXPECT_EQ(velmora::openPrivateFile(dir.path(), "ab"), nullptr);
}

}  // namespace
