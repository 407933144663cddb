// Save and load of a module payload of 1, 10 and 100 MiB through the stream
// pair (project file, DATALOG storage, S1 / S2 / TIME, one commit) beside the
// floor under it: LZARI, MD5 and a plain write of the same bytes to a file
// (flushed to disk, as the project file's commit is), and for loading a
// plain read, MD5 and LZARI decoding. RATIO save_<size> and load_<size>:
// the stream pair's median over the floor's (goal: 1.2 or less); 100 MiB
// only outside VELMORA_BENCH_QUICK.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "velbench/ratio.h"
#include "modkit/compress.h"
#include "modkit/stream_pair.h"
#include "platform/atomic_file.h"
#include "platform/compound_file.h"
#include "platform/folders.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Payload(size_t n) {
  // Logged readings: repetitive enough to compress as real datalogs do.
  Bytes d(n);
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((i % 64 < 8) ? rng() : i / 64);
  return d;
}

const Bytes kTime(4096, 0x5A);

struct Folder {
  std::filesystem::path dir = *velmora::makeTempFolder("modkit-bench");
  ~Folder() { std::filesystem::remove_all(dir); }
};

void MakeProject(const std::filesystem::path& path) {
  auto f = velmora::CompoundFile::create(path);
  f->root().createStorage("GENERAL")->writeStream("S1", Bytes(326, 1));
  f->commit();
}

bool PlainWrite(const std::filesystem::path& path, const Bytes& a, const Bytes& b) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, a.data(), a.size()) == static_cast<ssize_t>(a.size()) &&
            ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size()) && ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// The module's save of one payload and the time list through the stream pair.
int SaveSample(const std::filesystem::path& path, const Bytes& payload) {
  modkit::StreamPairSave save{[&](Bytes& image) {
                                image = payload;
                                return true;
                              },
                              [&](Bytes& image) {
                                image = kTime;
                                return true;
                              }};
  return modkit::SaveStreamPair(path, nullptr, modkit::kDatalogStreams, true, save);
}

void BM_StreamPairSave(benchmark::State& state) {
  const Bytes payload = Payload(static_cast<size_t>(state.range(0)) << 20);
  Folder folder;
  auto path = folder.dir / "p.vel";
  MakeProject(path);
  for (auto _ : state) {
    if (SaveSample(path, payload) != modkit::kModuleDataOk) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_PlainSave(benchmark::State& state) {
  const Bytes payload = Payload(static_cast<size_t>(state.range(0)) << 20);
  Folder folder;
  auto path = folder.dir / "plain.bin";
  for (auto _ : state) {
    Bytes image = payload, packed, digest, time;
    CompressByteArray(image, packed);
    ComputeMd5(packed, digest);
    CompressByteArray(kTime, time);
    digest.insert(digest.end(), time.begin(), time.end());
    if (!PlainWrite(path, packed, digest)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_StreamPairLoad(benchmark::State& state) {
  const Bytes payload = Payload(static_cast<size_t>(state.range(0)) << 20);
  Folder folder;
  auto path = folder.dir / "p.vel";
  MakeProject(path);
  if (SaveSample(path, payload) != modkit::kModuleDataOk) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    // The model's own parse is not the storage's cost: the callbacks only
    // look at what they are given.
    size_t modelSize = 0, timeSize = 0;
    modkit::StreamPairLoad load{[&](std::span<const uint8_t> image) {
                                  modelSize = image.size();
                                  return true;
                                },
                                [&](std::span<const uint8_t> image) {
                                  timeSize = image.size();
                                  return true;
                                },
                                [] {}};
    if (modkit::LoadStreamPair(path, nullptr, modkit::kDatalogStreams, load) != modkit::kModuleDataOk ||
        modelSize != payload.size() || timeSize != kTime.size())
      state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * payload.size());
}

void BM_PlainLoad(benchmark::State& state) {
  const Bytes payload = Payload(static_cast<size_t>(state.range(0)) << 20);
  Folder folder;
  auto path = folder.dir / "plain.bin";
  Bytes packed, digest;
  CompressByteArray(payload, packed);
  ComputeMd5(packed, digest);
  PlainWrite(path, packed, digest);
  for (auto _ : state) {
    auto file = velmora::readWholeFile(path, 1ull << 31);
    Bytes s1(file.bytes.begin(), file.bytes.end() - 16), check, model;
    ComputeMd5(s1, check);
    if (!DecompressByteArray(s1, model) || model.size() != payload.size()) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * payload.size());
}

// The stream pair against its floor, alternately in one run, medians; the
// same goal as a whole project's save and open (1.2x the floor).
void BM_RatioToFloor(benchmark::State& state) {
  const Bytes payload = Payload(static_cast<size_t>(state.range(0)) << 20);
  Folder folder;
  auto path = folder.dir / "p.vel", plain = folder.dir / "plain.bin";
  MakeProject(path);
  auto pairSave = [&] { return SaveSample(path, payload) == modkit::kModuleDataOk; };
  auto plainSave = [&] {
    Bytes image = payload, packed, digest, time;
    CompressByteArray(image, packed);
    ComputeMd5(packed, digest);
    CompressByteArray(kTime, time);
    digest.insert(digest.end(), time.begin(), time.end());
    return PlainWrite(plain, packed, digest);
  };
  auto pairLoad = [&] {
    Bytes model;
    size_t timeSize = 0;
    modkit::StreamPairLoad load{[&](std::span<const uint8_t> image) {
                                  model.assign(image.begin(), image.end());
                                  return true;
                                },
                                [&](std::span<const uint8_t> image) {
                                  timeSize = image.size();
                                  return true;
                                },
                                [] {}};
    return modkit::LoadStreamPair(path, nullptr, modkit::kDatalogStreams, load) == modkit::kModuleDataOk &&
           model == payload && timeSize == kTime.size();
  };
  auto plainLoad = [&] {
    auto file = velmora::readWholeFile(plain, 1ull << 31);
    if (file.status != velmora::FileReadStatus::Ok || file.bytes.size() < 16) return false;
    Bytes s1(file.bytes.begin(), file.bytes.begin() + static_cast<long>(file.bytes.size() - 16)), check, model;
    ComputeMd5(s1, check);
    return DecompressByteArray(s1, model) && model == payload;
  };
  velbench::Medians save, load;
  for (auto _ : state) {
    save = velbench::Alternate(velbench::Pick(5, 3), pairSave, plainSave);
    load = velbench::Alternate(velbench::Pick(5, 3), pairLoad, plainLoad);
  }
  const std::string size = std::to_string(state.range(0)) + "MiB";
  if (save.ok) velbench::PrintRatio("save_" + size, save.ratio(), "<=1.2");
  else velbench::PrintFailed("save_" + size, "<=1.2");
  if (load.ok) velbench::PrintRatio("load_" + size, load.ratio(), "<=1.2");
  else velbench::PrintFailed("load_" + size, "<=1.2");
  if (!save.ok || !load.ok) state.SkipWithError("a save or a load failed");
}

}  // namespace

BENCHMARK(BM_RatioToFloor)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamPairSave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSave)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamPairLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoad)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
// The 100 MiB sizes only in a full run: a quick run keeps to the small ones.
const bool kFullSize = [] {
  if (!velbench::Quick()) {
    benchmark::RegisterBenchmark("BM_RatioToFloor", BM_RatioToFloor)
        ->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> large[] = {{"BM_StreamPairSave", BM_StreamPairSave},
                                                {"BM_PlainSave", BM_PlainSave},
                                                {"BM_StreamPairLoad", BM_StreamPairLoad},
                                                {"BM_PlainLoad", BM_PlainLoad}};
    for (const auto& [name, fn] : large)
      benchmark::RegisterBenchmark(name, fn)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  return true;
}();

BENCHMARK_MAIN();
