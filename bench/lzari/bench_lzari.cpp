// Compress and expand of a 16 MiB mix (text, datalog-like records, random
// bytes) in MB/s: our LZARI, the step-by-step oracle, zlib level 6. RATIO
// compress and expand: our wall time over the oracle's, alternately in one
// run, medians (goal: no slower than the oracle); with VELMORA_BENCH_QUICK
// the mix is cut to its first 4 MiB (text and records).
// Counters: "ratio" is compressed size / input size.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "velbench/ratio.h"
#include "corehelp/lzari.h"
#include "lzari_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The seed is fixed and the generator's raw output is used, so each run measures the same input.
// The order of the parts matters: mix() shortens the result from the end, so a cut keeps the text
// and loses the later parts first.
Bytes makeMix() {
  Bytes out;
  std::mt19937 rng(2024);
  // 6 MiB of configuration-like text
  static const char* words[] = {"<item id=\"", "\" value=\"", "\"/>\r\n", "sensor", "alarm_low", "alarm_high",
                                "calibration", "span", "zero", "LEL", "H2S", "CO", "O2", "ppm", "%VOL",
                                "<page name=\"", "\">\r\n", "</page>\r\n", "bump", "datalog"};
  while (out.size() < 6u << 20) {
    const char* w = words[rng() % 20];
    out.insert(out.end(), w, w + std::strlen(w));
    if (rng() % 4 == 0) {
      const std::string n = std::to_string(rng() % 1000);
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  // The loop stops only after passing the limit, by up to a word and its number; cutting here
  // makes the records start at exactly 6 MiB.
  out.resize(6u << 20);
  // 6 MiB of datalog-like records: time stamp, flags, four slowly moving readings
  uint32_t t = 1700000000;
  double r[4] = {20.9, 0, 0, 0};
  // Records are 24 bytes, so this part holds 6291456 / 24 = 262144 of them. At 60 per record the
  // time stamp grows by 15728640, well within 32 bits.
  while (out.size() < 12u << 20) {
    t += 60;
    // Zeroed first, because bytes 5 to 7 are not written below: the time stamp takes 0 to 3, the
    // flags 4, and the readings 8 to 23.
    uint8_t rec[24] = {};
    std::memcpy(rec, &t, 4);
    rec[4] = static_cast<uint8_t>(rng() % 50 == 0 ? 0x81 : 0x01);
    for (int k = 0; k < 4; ++k) {
      // The cast comes before the subtraction because rng() is unsigned and 0 - 3 would wrap. Each
      // step lies between -0.3 and 0.3, and fabs reflects a reading at zero: 0.1 with a step of
      // -0.3 becomes 0.2.
      r[k] = std::fabs(r[k] + (static_cast<int>(rng() % 7) - 3) * 0.1);
      const int32_t v = static_cast<int32_t>(r[k] * 10);
      std::memcpy(rec + 8 + 4 * k, &v, 4);
    }
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  out.resize(12u << 20);
  // 4 MiB of random bytes (already compressed data)
  while (out.size() < 16u << 20) out.push_back(static_cast<uint8_t>(rng()));
  return out;
}

const Bytes& mix() {
  // Built on the first call and shared afterwards, so callers may hold the reference, and the
  // first call bears the whole cost of generation.
  static const Bytes m = [] {
    Bytes b = makeMix();
    // Smoke is tested first, so the smaller cut wins if both modes hold. Both cuts, 256 KiB and 4
    // MiB, end inside the 6 MiB of text.
    if (velbench::Smoke()) b.resize(256u << 10);
    else if (velbench::Quick()) b.resize(4u << 20);
    return b;
  }();
  return m;
}

Bytes ours(const Bytes& in) {
  LZARIInternal* h = LZARI_create();
  uint8_t* out = nullptr;
  int n = 0;
  LZARI_Compress(h, in.data(), static_cast<uint32_t>(in.size()), &out, &n);
  Bytes r(out, out + n);
  LZARI_destroy(h);
  return r;
}

// Both expand benchmarks and the ratio run decode this one stream. It is compared with the
// oracle's byte for byte when first built, and a difference ends the program before those timings
// start.
const Bytes& compressed() {
  static const Bytes z = [] {
    Bytes a = ours(mix());
    if (a != lzari_oracle::compress(mix())) {
      std::fprintf(stderr, "LZARI streams differ from the oracle's\n");
      std::abort();
    }
    return a;
  }();
  return z;
}

Bytes zlibCompress(const Bytes& in) {
  // The variable is the buffer's capacity going into compress2 and the compressed length coming
  // out, hence the resize afterwards.
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress2(out.data(), &n, in.data(), in.size(), 6);
  out.resize(n);
  return out;
}

void setRate(benchmark::State& state, size_t compressedSize) {
  // The rate counts uncompressed bytes for expanding too, so both directions can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mix().size()));
  state.counters["ratio"] = static_cast<double>(compressedSize) / static_cast<double>(mix().size());
}

void BM_Lzari_Compress(benchmark::State& state) {
  mix();  // made before the clock starts
  // One handle serves all iterations, so its creation is not timed, while releasing each result
  // is.
  LZARIInternal* h = LZARI_create();
  int n = 0;
  for (auto _ : state) {
    uint8_t* out = nullptr;
    LZARI_Compress(h, mix().data(), static_cast<uint32_t>(mix().size()), &out, &n);
    LZARI_Release(h);
  }
  LZARI_destroy(h);
  setRate(state, static_cast<size_t>(n));
}

void BM_Lzari_Expand(benchmark::State& state) {
  const Bytes& z = compressed();
  LZARIInternal* h = LZARI_create();
  for (auto _ : state) {
    uint8_t* out = nullptr;
    int n = 0;
    LZARI_UnCompress(h, z.data(), static_cast<int>(z.size()), &out, &n);
    if (static_cast<size_t>(n) != mix().size()) state.SkipWithError("expand failed");
    LZARI_Release(h);
  }
  LZARI_destroy(h);
  setRate(state, z.size());
}

void BM_Oracle_Compress(benchmark::State& state) {
  mix();
  size_t n = 0;
  for (auto _ : state) n = lzari_oracle::compress(mix()).size();
  setRate(state, n);
}

void BM_Oracle_Expand(benchmark::State& state) {
  const Bytes& z = compressed();
  for (auto _ : state) benchmark::DoNotOptimize(lzari_oracle::expand(z));
  setRate(state, z.size());
}

void BM_Zlib6_Compress(benchmark::State& state) {
  mix();
  size_t n = 0;
  for (auto _ : state) n = zlibCompress(mix()).size();
  setRate(state, n);
}

void BM_Zlib6_Expand(benchmark::State& state) {
  const Bytes z = zlibCompress(mix());
  Bytes out(mix().size());
  for (auto _ : state) {
    // Set again on each pass, because uncompress reads it as the capacity and overwrites it with
    // the length produced.
    uLongf n = out.size();
    uncompress(out.data(), &n, z.data(), z.size());
  }
  setRate(state, z.size());
}

// Ours against the oracle on the wall clock, each result checked.
void BM_RatioToOracle(benchmark::State& state) {
  const Bytes& z = compressed();
  LZARIInternal* h = LZARI_create();
  auto compressOurs = [&] {
    uint8_t* out = nullptr;
    int n = 0;
    LZARI_Compress(h, mix().data(), static_cast<uint32_t>(mix().size()), &out, &n);
    // The length is compared first, so memcmp never reads beyond a shorter result.
    const bool same = static_cast<size_t>(n) == z.size() && std::memcmp(out, z.data(), z.size()) == 0;
    LZARI_Release(h);
    return same;
  };
  // The size is enough here, since compressed() has already matched the oracle's bytes.
  auto compressOracle = [&] { return lzari_oracle::compress(mix()).size() == z.size(); };
  auto expandOurs = [&] {
    uint8_t* out = nullptr;
    int n = 0;
    LZARI_UnCompress(h, z.data(), static_cast<int>(z.size()), &out, &n);
    const bool same = static_cast<size_t>(n) == mix().size() && std::memcmp(out, mix().data(), mix().size()) == 0;
    LZARI_Release(h);
    return same;
  };
  auto expandOracle = [&] { return lzari_oracle::expand(z) == mix(); };
  velbench::Medians c, e;
  for (auto _ : state) {
    c = velbench::Alternate(velbench::Pick(5, 3), compressOurs, compressOracle);
    e = velbench::Alternate(velbench::Pick(5, 3), expandOurs, expandOracle);
  }
  LZARI_destroy(h);
  if (c.ok) velbench::PrintRatio("compress", c.ratio(), "<=1.0");
  else velbench::PrintFailed("compress", "<=1.0");
  if (e.ok) velbench::PrintRatio("expand", e.ratio(), "<=1.0");
  else velbench::PrintFailed("expand", "<=1.0");
  // Both result lines are printed before this, so a failure in one direction does not hide the
  // other's ratio.
  if (!c.ok || !e.ok) state.SkipWithError("a result differs from the oracle's");
}

}  // namespace

// One iteration is enough, as the body itself repeats and alternates the two sides.
BENCHMARK(BM_RatioToOracle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lzari_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oracle_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6_Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzari_Expand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oracle_Expand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib6_Expand)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
