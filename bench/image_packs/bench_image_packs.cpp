// A 128 MiB image pack of 512 pictures: verified and unpacked through
// ExtractResourcePack, against `md5sum` of the pack plus `cp` of it in the
// same run. The counter "x_reference" is our time over theirs (goal: 1.5 or
// less).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "update_packs/image_pack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir, pack;
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "pack-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    pack = dir / "VelmoraWatch1.rs";
    std::mt19937 rng(5);
    std::vector<velmora::update::PackInput> entries;
    for (int i = 0; i < 512; ++i) {
      velmora::update::PackInput e;
      const std::string name = (i % 4 ? "" : "sub\\") + std::to_string(i) + ".png";
      e.name.assign(name.begin(), name.end());
      e.data.resize(256 * 1024);
      for (auto& b : e.data) b = uint8_t(rng());
      entries.push_back(std::move(e));
    }
    const auto bytes = velmora::update::BuildResourcePack(entries);
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static int run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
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

void BM_UnpackAgainstMd5sumAndCp(benchmark::State& state) {
  Fixture& f = fixture();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(f.dir / "out", ec);
    fs::remove(f.dir / "copy.rs", ec);
    auto t0 = std::chrono::steady_clock::now();
    if (velmora::update::ExtractResourcePack(f.pack, f.dir / "out") != 0) state.SkipWithError("pack refused");
    auto t1 = std::chrono::steady_clock::now();
    if (Fixture::run({"/usr/bin/md5sum", f.pack.string()}) != 0 ||
        Fixture::run({"/usr/bin/cp", f.pack.string(), (f.dir / "copy.rs").string()}) != 0)
      state.SkipWithError("reference failed");
    auto t2 = std::chrono::steady_clock::now();
    ours += seconds(t1 - t0);
    theirs += seconds(t2 - t1);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.pack)));
  state.counters["ours_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
  state.counters["reference_s"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
  state.counters["x_reference"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_UnpackAgainstMd5sumAndCp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
