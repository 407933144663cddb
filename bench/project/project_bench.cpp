// Saving and reopening a project whose module holds 1, 10 or 100 MiB, beside
// a plain copy of a file of the same size. The module's data is written as a
// module writes it: its own storage with an LZARI-compressed stream.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "hostcore/project_file.h"
#include "platform/compound_file.h"
#include "platform/folders.h"

namespace {

std::vector<uint8_t> ModuleData(size_t n) {
  // Logged readings: repetitive enough to compress as real datalogs do.
  std::vector<uint8_t> d(n);
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((i % 64 < 8) ? rng() : i / 64);
  return d;
}

hostcore::InstrumentInfoToGet Record() {
  hostcore::InstrumentInfoToGet r;
  r.setIdValue(0x14);
  std::snprintf(r.serial, sizeof r.serial, "BENCH-1");
  return r;
}

// compress: the module packs its data with LZARI, as the suite's modules do;
// without it the run shows what the project file and storage layer cost.
void SaveAndReopenImpl(benchmark::State& state, bool compress) {
  size_t n = static_cast<size_t>(state.range(0)) << 20;
  auto data = ModuleData(n);
  auto dir = *velmora::makeTempFolder("projbench");
  auto path = dir / "p.vel";
  for (auto _ : state) {
    std::vector<uint8_t> packed;
    if (compress) CompressByteArray(data, packed);
    else packed = data;
    hostcore::WriteProjectGeneral(path, Record(), {}, true);
    auto f = velmora::CompoundFile::open(path);
    f->root().createStorage("MODULE_DATA")->writeStream("DATA", packed);
    f->commit();
    f.reset();
    hostcore::InstrumentInfoToGet r;
    hostcore::StationTopology t;
    hostcore::ReadProjectGeneral(path, r, t);
    auto g = velmora::CompoundFile::open(path);
    auto back = g->root().openStorage("MODULE_DATA")->readStream("DATA");
    std::vector<uint8_t> plain;
    if (compress) DecompressByteArray(*back, plain);
    else plain = std::move(*back);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  std::filesystem::remove_all(dir);
}

void SaveAndReopen(benchmark::State& state) { SaveAndReopenImpl(state, true); }
void SaveAndReopenStored(benchmark::State& state) { SaveAndReopenImpl(state, false); }

void PlainCopy(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0)) << 20;
  auto data = ModuleData(n);
  auto dir = *velmora::makeTempFolder("copybench");
  std::ofstream(dir / "a", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), n);
  for (auto _ : state) {
    std::filesystem::copy_file(dir / "a", dir / "b", std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(dir / "b", std::ios::binary);
    std::vector<char> back(n);
    in.read(back.data(), static_cast<std::streamsize>(n));
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(SaveAndReopen)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveAndReopenStored)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainCopy)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
