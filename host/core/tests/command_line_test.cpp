/*
 * Checks which switches are found in a raw command line, through a table of lines and expected
 * flags, and how arguments are joined into such a line.
 */
#include <gtest/gtest.h>

#include "hostcore/command_line.h"

using hostcore::ParseHostCommandLine;

// The cases show that -nodump is case-sensitive and may follow other text but not run on into a
// letter, while -udriver.lib counts anywhere.
TEST(CommandLine, SwitchesFromTable) {
  struct Case {
    const char* line;
    bool rewrite;
    bool dump;
  } cases[] = {
      {"", false, true},
      {"-nodump", false, false},
      {"-nodump -x", false, false},
      {"-a -nodump -b", false, false},
      {"-x -nodump", false, false},
      {"--nodump", false, false},
      {"-a-nodump", false, false},
      {"nodump", false, true},
      {"-nodumpx", false, true},
      {"-NODUMP", false, true},
      {"-udriver.lib", true, true},
      {"x-udriver.libx", true, true},
      {"-udriver.lib -nodump", true, false},
  };
  for (const auto& c : cases) {
    auto cl = ParseHostCommandLine(c.line);
    EXPECT_EQ(cl.rewriteDriverList, c.rewrite) << c.line;
    EXPECT_EQ(cl.dumpEnabled, c.dump) << c.line;
  }
}

TEST(CommandLine, JoinsArguments) {
  const char* argv[] = {"VEL2", "-a", "-nodump"};
  // The program name in argv[0] is left out.
  EXPECT_EQ(hostcore::JoinArguments(3, argv), "-a -nodump");
}
