// A project-sized compound file: 100 streams of 64 KiB written, committed
// (temporary file, flush, rename) and read back, beside the same bytes
// written and read as one plain file through the same atomic write. Both
// wait on fsync, so time and MB/s are taken from the wall clock: CPU time
// would leave out the wait that is most of the job. RATIO compound_vs_plain:
// the compound file's median over the plain file's, alternately in one run
// (goal: 1.5 or less: the structure may cost half again the bare bytes).
#include "velbench/ratio.h"
#include "platform/atomic_file.h"
#include "platform/compound_file.h"
#include "platform/folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr size_t kStreams = 100;
constexpr size_t kStreamBytes = 64 * 1024;
constexpr size_t kTotal = kStreams * kStreamBytes;

struct Scratch {
  std::filesystem::path dir;
  Scratch() {
    auto d = velmora::makeTempFolder("vel-bench-storage");
    if (d) dir = *d;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::vector<std::vector<uint8_t>> payload() {
  std::vector<std::vector<uint8_t>> streams(kStreams, std::vector<uint8_t>(kStreamBytes));
  for (size_t s = 0; s < kStreams; ++s)
    for (size_t i = 0; i < kStreamBytes; ++i) streams[s][i] = static_cast<uint8_t>(i * 7 + s);
  return streams;
}

std::string streamName(size_t i) { return "Stream " + std::to_string(i); }

void BM_CompoundFileWriteAndRead(benchmark::State& state) {
  Scratch scratch;
  if (scratch.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto streams = payload();
  const auto path = scratch.dir / "bench.vel";
  for (auto _ : state) {
    auto f = velmora::CompoundFile::create(path);
    auto storage = f->root().createStorage("Data");
    for (size_t i = 0; i < kStreams; ++i) storage->writeStream(streamName(i), streams[i]);
    if (!f->commit()) {
      state.SkipWithError(f->lastErrorText().c_str());
      return;
    }
    auto back = velmora::CompoundFile::open(path);
    if (!back) {
      state.SkipWithError("cannot open what was written");
      return;
    }
    auto data = back->root().openStorage("Data");
    size_t read = 0;
    for (size_t i = 0; i < kStreams; ++i) read += data->readStream(streamName(i))->size();
    if (read != kTotal) {
      state.SkipWithError("short read");
      return;
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_CompoundFileWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFileWriteAndRead(benchmark::State& state) {
  Scratch scratch;
  if (scratch.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto streams = payload();
  std::vector<uint8_t> flat;
  flat.reserve(kTotal);
  for (const auto& s : streams) flat.insert(flat.end(), s.begin(), s.end());
  const auto path = scratch.dir / "bench.bin";
  for (auto _ : state) {
    // the same concatenation a writer would do, then the same atomic write
    std::vector<uint8_t> out;
    out.reserve(kTotal);
    for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
    if (!velmora::writeFileAtomically(path, std::span<const uint8_t>(out))) {
      state.SkipWithError("write failed");
      return;
    }
    auto back = velmora::readWholeFile(path, kTotal);
    if (back.status != velmora::FileReadStatus::Ok || back.bytes.size() != kTotal) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(back.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_PlainFileWriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompoundAgainstPlain(benchmark::State& state) {
  Scratch scratch;
  if (scratch.dir.empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto streams = payload();
  const auto vel = scratch.dir / "ratio.vel", bin = scratch.dir / "ratio.bin";
  auto compound = [&] {
    auto f = velmora::CompoundFile::create(vel);
    auto storage = f->root().createStorage("Data");
    for (size_t i = 0; i < kStreams; ++i) storage->writeStream(streamName(i), streams[i]);
    if (!f->commit()) return false;
    auto back = velmora::CompoundFile::open(vel);
    if (!back) return false;
    auto data = back->root().openStorage("Data");
    for (size_t i = 0; i < kStreams; ++i) {
      if (!data) return false;
      auto got = data->readStream(streamName(i));
      if (!got || *got != streams[i]) return false;
    }
    return true;
  };
  auto plain = [&] {
    std::vector<uint8_t> out;
    out.reserve(kTotal);
    for (const auto& s : streams) out.insert(out.end(), s.begin(), s.end());
    if (!velmora::writeFileAtomically(bin, std::span<const uint8_t>(out))) return false;
    auto back = velmora::readWholeFile(bin, kTotal);
    return back.status == velmora::FileReadStatus::Ok && back.bytes == out;
  };
  velbench::Medians m;
  for (auto _ : state) m = velbench::Alternate(velbench::Pick(9, 5), compound, plain);
  velbench::Report(state, "compound_vs_plain", m, "<=1.5", "a write or a read-back failed");
}
BENCHMARK(BM_CompoundAgainstPlain)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
