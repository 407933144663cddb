// The leak check's exception of a VEL2 run: a stand-in program (a shell
// script) ends the way a sanitized VEL2 can, with a given report, standard
// error and exit code, and RunWithDriver decides what the run's exit code
// is and whether it leaves its mark for the test script's count. Also the
// launcher's check that another account can reach what it is to run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui_driver/account_folder.h"
#include "ui_driver/vel2_run.h"

namespace fs = std::filesystem;

namespace {

const std::string kTracerCrash =
    "Tracer caught signal 11: addr=0x0 pc=0x55d0c3a5f3c sp=0x7f0e8d1ffd10\n"
    "==4242==LeakSanitizer has encountered a fatal error.\n"
    "==4242==HINT: For debugging, try setting environment variable LSAN_OPTIONS=verbosity=1:log_threads=1\n"
    "==4242==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n";

struct Case {
  const char* what;  // the case's name
  std::string stderrText;
  const char* result;  // the driver's report
  int exitCode;        // the program's
  int runExitCode;     // what the run reports
};

const Case kCases[] = {
    {"TracerCrashedAfterAFinishedRun", kTracerCrash, "ok", 1, 0},
    {"TracerCrashedAfterQtsOwnLines", "qt.qpa.fonts: no fonts\n" + kTracerCrash, "ok", 1, 0},
    {"FatalErrorWithoutTheTracersSignalLine",
     "==4242==Unable to get registers from thread 4243.\n==4242==LeakSanitizer has encountered a fatal error.\n", "ok",
     1, 1},
    {"LeakFoundBeforeTheTracerCrashed",
     "==4242==ERROR: LeakSanitizer: detected memory leaks\n\nDirect leak of 24 byte(s) in 1 object(s)\n" +
         kTracerCrash,
     "ok", 1, 1},
    {"AddressSanitizerReportInTheRun",
     "==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010\n" + kTracerCrash, "ok", 1, 1},
    {"UndefinedBehaviorSanitizerReportInTheRun",
     "host/app/main.cpp:12:7: runtime error: signed integer overflow\n"
     "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior host/app/main.cpp:12:7\n" + kTracerCrash,
     "ok", 1, 1},
    {"RuntimeErrorLineAlone", "modules/x.cpp:3:5: runtime error: load of misaligned address\n" + kTracerCrash,
     "ok", 1, 1},
    {"DriverDidNotFinish", kTracerCrash, "fail", 1, 1},
    {"AnotherExitCode", kTracerCrash, "ok", 3, 3},
    {"CleanRun", "", "ok", 0, 0},
};

class LeakCheckException : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    work_ = fs::temp_directory_path() / ("vel2-leak-check-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "data");
    program_ = work_ / "VEL2";
    std::ofstream(program_) << "#!/bin/sh\n"
                               "printf 'result=%s\\n' \"$FAKE_RESULT\" >\"$VELMORA_UI_DRIVER_REPORT\"\n"
                               "cat \"$FAKE_STDERR\" >&2\n"
                               "exit \"$FAKE_EXIT\"\n";
    fs::permissions(program_, fs::perms::owner_all);
    ::setenv("VELMORA_LEAK_EXCEPTION_DIR", (work_ / "marks").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("VELMORA_LEAK_EXCEPTION_DIR");
    if (!HasFailure()) fs::remove_all(work_);
  }
  fs::path work_, program_;
};

TEST_P(LeakCheckException, TakenOnlyWhenTheTracerAloneFailed) {
  const Case& c = GetParam();
  const fs::path stderrFile = work_ / "stderr.txt";
  std::ofstream(stderrFile) << c.stderrText;
  ::setenv("FAKE_RESULT", c.result, 1);
  ::setenv("FAKE_STDERR", stderrFile.c_str(), 1);
  ::setenv("FAKE_EXIT", std::to_string(c.exitCode).c_str(), 1);
  vel2run::RunOptions o;
  o.program = program_;
  o.dataFolder = work_ / "data";
  o.report = o.dataFolder / "report.txt";
  o.processTimeout = std::chrono::seconds(30);
  const vel2run::RunResult r = vel2run::RunWithDriver(o, "");
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.stderrText, c.stderrText);
  EXPECT_EQ(r.exitCode, c.runExitCode) << c.what;
  const bool taken = c.runExitCode != c.exitCode;
  EXPECT_EQ(vel2run::LeakCheckDidNotComplete(c.exitCode, r.report, c.stderrText), taken) << c.what;
  // One mark per run that took it, naming the run and the tracer's line.
  int marks = 0;
  std::string text;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(work_ / "marks", ec)) {
    ++marks;
    std::ifstream in(e.path());
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(marks, taken ? 1 : 0) << c.what;
  if (taken) {
    EXPECT_NE(text.find("report=" + o.report.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Tracer caught signal 11"), std::string::npos) << text;
  }
}

// A run as another account from a folder that account cannot enter is
// refused before it starts, naming the folder, instead of ending with the
// loader's "cannot open shared object file" from inside the run.
TEST_F(LeakCheckException, ARunAsAnotherAccountNeedsAFolderItCanEnter) {
  const fs::path closed = work_ / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(program_, closed / "VEL2");
  vel2run::RunOptions o;
  o.program = closed / "VEL2";
  o.dataFolder = work_ / "data";
  o.report = o.dataFolder / "report.txt";
  o.runAsUid = 65534;
  const vel2run::RunResult r = vel2run::RunWithDriver(o, "");
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.error.find("cannot enter " + closed.string()), std::string::npos) << r.error;
  EXPECT_EQ(vel2run::FirstFolderClosedToOthers(closed), closed);
  EXPECT_EQ(vel2run::FirstFolderClosedToOthers(work_), fs::path());
}

INSTANTIATE_TEST_SUITE_P(StandardErrors, LeakCheckException, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
