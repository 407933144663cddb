/*
 * Checks which folder holds the data under different environments, where temporary files land,
 * which folder the program runs from and how file names are rewritten. The functions read the
 * process environment, so cases set it through scoped guards that undo their change before the
 * next block runs. Setting variables is process-wide, so these tests must not share the process
 * with threads reading the environment.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace fs = std::filesystem;

// Sets a variable for one scope, or removes it when the value is null, and restores the earlier
// state on exit. The old value is copied because a later setenv may invalidate the pointer from
// getenv; an empty optional means the variable was not set, so the destructor unsets it.
struct EnvGuard {
  std::string name; std::optional<std::string> old;
  EnvGuard(const char* n, const char* v) : name(n) {
    if (const char* o = std::getenv(n)) old = o;
    if (v) setenv(n, v, 1); else unsetenv(n);
  }
  ~EnvGuard() { if (old) setenv(name.c_str(), old->c_str(), 1); else unsetenv(name.c_str()); }
};

TEST(Folders, DataFolderRules) {
  {
    EnvGuard a("VELMORA_DATA_DIR", "/srv/vel");
    EnvGuard b("XDG_DATA_HOME", "/x");
    EXPECT_EQ(velmora::commonDataFolder(), fs::path("/srv/vel"));
  }
  {
    EnvGuard a("VELMORA_DATA_DIR", nullptr);
    EnvGuard b("XDG_DATA_HOME", "/x");
    EXPECT_EQ(velmora::commonDataFolder(), fs::path("/x/velmora"));
  }
  {
    EnvGuard a("VELMORA_DATA_DIR", nullptr);
    EnvGuard b("XDG_DATA_HOME", nullptr);
    EnvGuard c("HOME", "/home/u");
    EXPECT_EQ(velmora::commonDataFolder(), fs::path("/home/u/.local/share/velmora"));
  }
}

TEST(Folders, TempFilesAreUniqueAndInTmpdir) {
  auto dir = velmora::makeTempFolder("vel-test");
  ASSERT_TRUE(dir);
  // The folder must exist before TMPDIR points at it, because the files below are created inside.
  EnvGuard t("TMPDIR", dir->c_str());
  auto a = velmora::makeTempFile("proj", ".vel");
  auto b = velmora::makeTempFile("proj", ".vel");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), *dir);
  EXPECT_EQ(a->extension(), ".vel");
  fs::remove_all(*dir);
}

// The folder must be the one the running program was started from, whatever
// the program is called: the name comes from the command line, not from the
// link the folder is read from.
TEST(Folders, ProgramFolderHoldsThisTest) {
  const fs::path started = fs::absolute(program_invocation_name);
  const fs::path inFolder = velmora::programFolder() / program_invocation_short_name;
  ASSERT_TRUE(fs::is_regular_file(inFolder)) << inFolder;
  EXPECT_TRUE(fs::equivalent(inFolder, started)) << inFolder << " vs " << started;
}

TEST(Sanitizer, Cases) {
  // Separators and pairs of dots become underscores, byte for byte: "../" gives three, so
  // "../../etc/passwd" starts with six. In "...x" the first two dots pair up and the third stays.
  struct Case { std::string in, out; } cases[] = {
      {"SN12345", "SN12345"},
      {"../../etc/passwd", "______etc_passwd"},
      {"..", "__"},
      {".", "_"},
      {"", "_"},
      {"a\\b/c", "a_b_c"},
      {std::string("a\0b", 3), "a_b"},
      {"C:evil", "C_evil"},
      {"tab\there", "tab_here"},
      {"...x", "__.x"},
      {"Station 1.sys", "Station 1.sys"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmora::sanitizeFileName(c.in), c.out) << c.in;
    EXPECT_TRUE(velmora::isSafeFileName(velmora::sanitizeFileName(c.in)));
  }
  EXPECT_FALSE(velmora::isSafeFileName("a/b"));
  EXPECT_EQ(velmora::sanitizeFileName("abcdef", 3), "abc");
  // The limit counts bytes. Each é takes two, so three bytes would split the second one, and it is
  // dropped whole.
  EXPECT_EQ(velmora::sanitizeFileName("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
}
