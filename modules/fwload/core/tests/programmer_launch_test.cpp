// Programmer launch: the command line text as the programmer has always been
// given it, the argument vector made of it, and a real start of the stand-in
// programmer, which writes down what it received.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fwload/programmer_launch.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using fwload::CommandLineKind;
using fwload::LaunchRequest;
using fwload::ProgrammerSettings;

namespace {

struct LineCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  LaunchRequest request;
  ProgrammerSettings settings;
  std::string expected;
};

ProgrammerSettings Lines(const char* app, const char* sensor, const char* wireless, bool merged) {
  ProgrammerSettings s;
  s.cmdlineApplication = app;
  s.cmdlineSensor = sensor;
  s.cmdlineWireless = wireless;
  s.mergedFirmware = merged;
  return s;
}

LaunchRequest Press(CommandLineKind kind, bool extract, int32_t a1 = 1, int32_t a2 = 2, uint8_t selector = 0,
                    std::optional<uint8_t> firstByte = std::nullopt) {
  LaunchRequest r;
  r.address1 = a1;
  r.address2 = a2;
  r.selector = selector;
  r.kind = kind;
  r.extractTargets = extract;
  r.subModuleFirstByte = firstByte;
  return r;
}

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, Build) {
  const LineCase& c = GetParam();
  EXPECT_EQ(fwload::BuildProgrammerCommandLine(c.request, c.settings), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        LineCase{"example_merged", Press(CommandLineKind::Sensor, true), Lines("", " -s -t 3,4", "", true),
                 " -h 2 -u 1 -s        -t 3,4"},
        LineCase{"example_not_merged", Press(CommandLineKind::Sensor, true), Lines("", " -s -t 3,4", "", false),
                 " -h 2 -u 1           -t 3,4"},
        LineCase{"unset_address_words", Press(CommandLineKind::Application, false, 0xFFFF, 0xFFFF),
                 Lines(" -r 4", "", "", false), " -h 1 -u 5 -r 4"},
        LineCase{"selector_129_application", Press(CommandLineKind::Application, false, 5, 1, 129),
                 Lines(" -r 2", "", "", true), " -h 1 -u 5 -r 2 -t 10"},
        LineCase{"application_keeps_its_t", Press(CommandLineKind::Application, false, 5, 1, 129),
                 Lines(" -t 3", "", "", true), " -h 1 -u 5 -t 3 -t 10"},
        LineCase{"s_stays_without_targets", Press(CommandLineKind::Sensor, true), Lines("", " -s 2", "", false),
                 " -h 2 -u 1 -s 2"},
        LineCase{"empty_line_only_targets", Press(CommandLineKind::Wireless, true, 5, 1, 200, uint8_t{7}),
                 Lines("-h 9", "-h 9", "", false), " -t 10,7"},
        LineCase{"empty_line_nothing", Press(CommandLineKind::Application, false), Lines("", "x", "x", false), ""},
        LineCase{"sub_module_byte_replaces_second", Press(CommandLineKind::Wireless, true, 5, 1, 0, uint8_t{9}),
                 Lines("", "", " -t 3,4,5", true), " -h 1 -u 5          -t 3,9"},
        LineCase{"t_stops_at_next_switch", Press(CommandLineKind::Sensor, true), Lines("", " -t 6 -r 1", "", true),
                 " -h 2 -u 1      -r 1 -t 6"},
        LineCase{"cut_at_200", Press(CommandLineKind::Application, false), Lines(std::string(300, 'n').c_str(), "", "", true),
                 " -h 2 -u 1" + std::string(190, 'n')}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* line;
  std::vector<std::string> args;  // without the trailing -c 7
};

class Arguments : public ::testing::TestWithParam<ArgCase> {};

// The configured switches go as they stand, one word per argument; nothing
// is refused or dropped, and the port comes last.
TEST_P(Arguments, Split) {
  const ArgCase& c = GetParam();
  std::vector<std::string> expected = c.args;
  expected.push_back("-c");
  expected.push_back("7");
  EXPECT_EQ(fwload::ProgrammerArguments(c.line, 7), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgCase{"example", " -h 2 -u 1 -s        -t 3,4", {"-h", "2", "-u", "1", "-s", "-t", "3,4"}},
        ArgCase{"empty", "", {}},
        ArgCase{"number_of_a_blanked_switch", " -h 1    2 -t 10,1", {"-h", "1", "2", "-t", "10,1"}},
        ArgCase{"attached_values", "-h2 -u1 -t10,3 -r4 -n", {"-h2", "-u1", "-t10,3", "-r4", "-n"}},
        ArgCase{"p_and_c_kept", " -h 1 -p -c 3 -u 5", {"-h", "1", "-p", "-c", "3", "-u", "5"}},
        ArgCase{"unknown_switch", " -h 1 -x 3", {"-h", "1", "-x", "3"}},
        ArgCase{"tabs_separate", "-h\t1", {"-h", "1"}},
        ArgCase{"shell_text_is_only_words", " -h 1 ; rm -rf / $(id)", {"-h", "1", ";", "rm", "-rf", "/", "$(id)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder holding the stand-in as its Programmer folder would.
class Launch : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("fwload-launch").value();
    exe = dir / "flashtool";
    fs::copy_file(FLASHTOOL_STANDIN, exe);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The lines the stand-in wrote, once it has.
  std::vector<std::string> Received() {
    const fs::path out = dir / "flashtool.args";
    for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  fs::path dir, exe;
};

TEST_F(Launch, TheStandInReceivesTheVectorAndNoOpenDescriptor) {
  // A descriptor the window left inheritable must not reach the programmer.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::vector<std::string> args = fwload::ProgrammerArguments(" -h 2 -u 1 -s        -t 3,4 ;$(id)", 7);
  pid_t pid = 0;
  ASSERT_EQ(0, fwload::StartProgrammer(exe, args, &pid));
  EXPECT_GT(pid, 0);
  std::vector<std::string> got = Received();
  ::close(leaked);
  std::vector<std::string> expected = {"-h", "2", "-u", "1", "-s", "-t", "3,4", ";$(id)", "-c", "7", "#fds"};
  EXPECT_EQ(got, expected);
  // The background reaper takes the child; no zombie is left behind.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST_F(Launch, AMissingOrNonExecutableProgrammerIsAnError) {
  EXPECT_NE(0, fwload::StartProgrammer(dir / "absent", {}));
  const fs::path plain = dir / "plain";
  std::ofstream(plain) << "#!/bin/sh\n";
  EXPECT_NE(0, fwload::StartProgrammer(plain, {}));
}

}  // namespace
