// A 128 MiB image pack of 512 pictures (128 with VELMORA_BENCH_QUICK): verified and unpacked through
// ExtractResourcePack, against `md5sum` of the pack plus `cp` of it in the
// same run. RATIO unpack is the median of our times over the median of
// theirs (goal: 1.5 or less); the headline time is ours alone.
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

#include "velbench/ratio.h"
#include "update_packs/image_pack.h"

// Builds one pack of pseudo-random pictures in a temporary folder, then times unpacking it against
// two system tools working on the same file. The pack is made once, on first use, and its folder
// is deleted at process exit. Each iteration clears the previous outputs, times the unpacking,
// times the two child processes run one after the other, and counts the files that came out. A
// failure in any iteration replaces the ratio with a failed line.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir, pack;
  const size_t pictures = velbench::Pick<size_t>(512, 128);
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "pack-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the folder's name can be read from pattern only
    // after this call.
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    pack = dir / "VelmoraWatch1.rs";
    // The fixed seed gives the same picture bytes on every run, so timings stay comparable.
    std::mt19937 rng(5);
    std::vector<velmora::update::PackInput> entries;
    for (size_t i = 0; i < pictures; ++i) {
      velmora::update::PackInput e;
      // Every fourth picture goes into a subfolder: 0 becomes sub\0.png, 1 stays 1.png.
      const std::string name = (i % 4 ? "" : "sub\\") + std::to_string(i) + ".png";
      e.name.assign(name.begin(), name.end());
      e.data.resize(256 * 1024);
      for (auto& b : e.data) b = uint8_t(rng());
      entries.push_back(std::move(e));
    }
    const auto bytes = velmora::update::BuildResourcePack(entries);
    // The temporary stream closes at the end of this statement, so the pack is flushed before it
    // is read.
    std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Returns the child's exit code, or -1 if it could not be spawned or was ended by a signal.
  // posix_spawn does not search PATH, so argv[0] must be a full path.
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
  std::vector<double> oursRuns, theirsRuns;
  bool ok = true;
  for (auto _ : state) {
    std::error_code ec;
    // Done before t0, so deleting old output is not timed and leftover files cannot satisfy the
    // count below.
    fs::remove_all(f.dir / "out", ec);
    fs::remove(f.dir / "copy.rs", ec);
    auto t0 = std::chrono::steady_clock::now();
    if (velmora::update::ExtractResourcePack(f.pack, f.dir / "out") != 0) ok = false;
    auto t1 = std::chrono::steady_clock::now();
    if (Fixture::run({"/usr/bin/md5sum", f.pack.string()}) != 0 ||
        Fixture::run({"/usr/bin/cp", f.pack.string(), (f.dir / "copy.rs").string()}) != 0)
      ok = false;
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t1 - t0));
    oursRuns.push_back(seconds(t1 - t0));
    theirsRuns.push_back(seconds(t2 - t1));
    // Every picture came out.
    size_t files = 0;
    // A missing out folder sets ec, which skips the loop and leaves the count at 0.
    for (auto it = fs::recursive_directory_iterator(f.dir / "out", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      files += it->is_regular_file() ? 1 : 0;
    if (files < f.pictures) ok = false;
  }
  if (!ok) {
    state.SkipWithError("the pack was refused, came out short, or the reference failed");
    velbench::PrintFailed("unpack", "<=1.5");
    return;
  }
  const double ours = velbench::Median(oursRuns), theirs = velbench::Median(theirsRuns);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.pack)));
  state.counters["ours_s"] = ours;
  state.counters["reference_s"] = theirs;
  velbench::PrintRatio("unpack", theirs > 0 ? ours / theirs : 0, "<=1.5");
}
// Manual time keeps the cleanup, the reference and the count out of the reported time.
BENCHMARK(BM_UnpackAgainstMd5sumAndCp)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
