// A 64 MiB (inflated) skin archive of 64 deflated entries, written by
// Python's zipfile: every entry read and inflated through SkinArchive, and
// `unzip -p archive > /dev/null` of the same file in the same run. The
// counter "x_unzip_rate" is our rate over unzip's (goal: 0.9 or more), as
// RATIO unzip_rate from the medians; the headline time is ours alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velbench/ratio.h"
#include "skinmeta/skin_zip.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir, archive;
  std::vector<std::string> names;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "skin-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    archive = dir / "big.ui";
    // Picture-like bytes: runs and noise, so inflate has real work.
    const std::string script =
        "import random, sys, zipfile\n"
        "random.seed(3)\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(64):\n"
        "        parts, size = [], 0\n"
        "        while size < 1 << 20:\n"
        "            parts.append(bytes([random.randrange(256)]) * random.randrange(1, 40))\n"
        "            parts.append(random.randbytes(random.randrange(1, 24)))\n"
        "            size += len(parts[-1]) + len(parts[-2])\n"
        "        z.writestr('List/image%02d.png' % i, b''.join(parts)[: 1 << 20])\n";
    if (run({"/usr/bin/python3", "-c", script, archive.string()}) != 0) std::abort();
    for (int i = 0; i < 64; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "List\\image%02d.png", i);
      names.push_back(name);
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static int run(const std::vector<std::string>& argv, const char* stdoutPath = nullptr) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutPath) posix_spawn_file_actions_addopen(&fa, 1, stdoutPath, O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_SkinArchiveAgainstUnzip(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<double> oursRuns, theirsRuns;
  size_t bytes = 0;
  bool ok = true;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto a = velmora::skin::SkinArchive::open(f.archive);
    size_t got = 0;
    for (const auto& n : f.names) {
      auto data = a->read(n);
      if (!data) ok = false;
      else got += data->size();
    }
    a.reset();
    auto t1 = std::chrono::steady_clock::now();
    if (Fixture::run({"/usr/bin/unzip", "-p", f.archive.string()}, "/dev/null") != 0) ok = false;
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    oursRuns.push_back(seconds(t1 - t0));
    theirsRuns.push_back(seconds(t2 - t1));
    bytes += got;
    if (got == 0) ok = false;
  }
  if (!ok) {
    state.SkipWithError("an entry was missing or unzip failed");
    velbench::PrintFailed("unzip_rate", ">=0.9");
    return;
  }
  const double ours = velbench::Median(oursRuns), theirs = velbench::Median(theirsRuns);
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["ours_s"] = ours;
  state.counters["unzip_s"] = theirs;
  // Rates over the same bytes: our rate over unzip's is unzip's time over ours.
  state.counters["x_unzip_rate"] = ours > 0 ? theirs / ours : 0;
  velbench::PrintRatio("unzip_rate", ours > 0 ? theirs / ours : 0, ">=0.9");
}
BENCHMARK(BM_SkinArchiveAgainstUnzip)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
