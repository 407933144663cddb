// Saving and reopening a project whose module holds 1, 10 or 100 MiB. The
// save is the host's save road (hostcore::SaveProject: "GENERAL", then each
// module's SaveData, then the one write of the file); the module's data is
// written as a module writes it, through the kit's CModuleStorage: its own
// storage with an LZARI-compressed stream.
//
// SaveAndReopen runs, in the same iteration, the yardstick the project file
// is held to: the same bytes LZARI-compressed, their MD5 taken and written
// with one plain write and fsync, then read back, checked and expanded. The
// format compresses module data, so that (not a copy of the raw bytes) is
// the least a save and reopen can cost. Counters: the project's save_ms and
// reopen_ms, the yardstick's ref_save_ms and ref_reopen_ms, and the ratios
// save_vs_ref and total_vs_ref (project over yardstick; the yardstick is the
// least a save can cost, so the goal is the project file's own: within 1.2x,
// as for a project holding every module's data below).
// The iteration time is the project's save and reopen alone. RATIO lines
// save_vs_ref_<size> and total_vs_ref_<size> from the medians of the runs.
// SaveAndReopenStored leaves compression out, to show what the project file
// and storage layer cost; PlainCopy copies and reads the raw bytes, no fsync.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "velbench/ratio.h"
#include "corehelp/lzari.h"
#include "corehelp/md5.h"
#include "hostcore/project_file.h"
#include "hostcore/project_save.h"
#include "modkit/module_storage.h"
#include "platform/atomic_file.h"
#include "platform/compound_file.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

using Clock = std::chrono::steady_clock;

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

// A module packs and unpacks its data with a coder of its own; the host's
// record-sized helpers cap what they expand far below a module's data.
struct Coder {
  LZARIInternal* h = LZARI_create();
  ~Coder() { LZARI_destroy(h); }
  bool pack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    uint8_t* data = nullptr;
    int len = 0;
    bool ok = h && LZARI_Compress(h, in.data(), static_cast<uint32_t>(in.size()), &data, &len) && len >= 0;
    if (ok) out.assign(data, data + len);
    LZARI_Release(h);
    return ok;
  }
  bool unpack(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>& out) {
    if (!h) return false;
    LZARI_SetMaxOutput(h, static_cast<uint32_t>(expected));
    uint8_t* data = nullptr;
    int len = 0;
    bool ok = LZARI_UnCompress(h, in.data(), static_cast<int>(in.size()), &data, &len) &&
              static_cast<size_t>(len) == expected;
    if (ok) out.assign(data, data + len);
    LZARI_Release(h);
    return ok;
  }
};

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// What a module's SaveData does: pack its data and take the digest, then
// open the project file at the path it is given, make its storage, write
// the streams and commit.
bool ModuleSave(const std::u16string& path, const char* storage, const std::vector<uint8_t>& data, bool compress,
                Coder& coder) {
  std::vector<uint8_t> packed;
  if (compress) {
    if (!coder.pack(data, packed)) return false;
  } else {
    packed = data;
  }
  std::vector<uint8_t> digest(17, 1);
  if (!CalMD5(packed.data(), static_cast<int>(packed.size()), digest.data() + 1, 16)) return false;
  CModuleStorage st(velmora::utf16ToUtf8(path), nullptr);
  return st.OpenFile(false, true) && st.OpenModuleStorage(true, storage) && st.WriteStream(packed, "DATA", false) &&
         st.WriteStream(digest, "DIGEST", false) && st.Commit();
}

// The project's save through the host's save road, a new file each time.
bool ProjectSave(const std::filesystem::path& path, const std::vector<uint8_t>& data, bool compress, Coder& coder) {
  auto module = [&](const std::u16string& p) { return ModuleSave(p, "MODULE_DATA", data, compress, coder); };
  return hostcore::SaveProject(path, hostcore::ProjectPaths{}, module, Record(), {});
}

bool ProjectReopen(const std::filesystem::path& path, size_t n, bool compress, Coder& coder) {
  hostcore::InstrumentInfoToGet r;
  hostcore::StationTopology t;
  if (!hostcore::ReadProjectGeneral(path, r, t)) return false;
  auto g = velmora::CompoundFile::open(path);
  if (!g) return false;
  auto storage = g->root().openStorage("MODULE_DATA");
  if (!storage) return false;
  auto back = storage->readStream("DATA");
  if (!back) return false;
  std::vector<uint8_t> plain;
  if (compress) {
    if (!coder.unpack(*back, n, plain)) return false;
  } else {
    plain = std::move(*back);
  }
  benchmark::DoNotOptimize(plain.data());
  return plain.size() == n;
}

// The yardstick's save: compress, digest, one write, one fsync.
bool ReferenceSave(const std::filesystem::path& path, const std::vector<uint8_t>& data, Coder& coder,
                   uint8_t digest[16]) {
  std::vector<uint8_t> packed;
  if (!coder.pack(data, packed)) return false;
  if (!CalMD5(packed.data(), static_cast<int>(packed.size()), digest, 16)) return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < packed.size()) {
    ssize_t w = ::write(fd, packed.data() + done, packed.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += static_cast<size_t>(w);
  }
  ok = ok && ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

bool ReferenceReopen(const std::filesystem::path& path, size_t n, Coder& coder, const uint8_t digest[16]) {
  auto back = velmora::readWholeFile(path, uint64_t(1) << 31);
  if (back.status != velmora::FileReadStatus::Ok) return false;
  uint8_t check[16];
  if (!CalMD5(back.bytes.data(), static_cast<int>(back.bytes.size()), check, 16) ||
      std::memcmp(check, digest, 16) != 0)
    return false;
  std::vector<uint8_t> plain;
  if (!coder.unpack(back.bytes, n, plain)) return false;
  benchmark::DoNotOptimize(plain.data());
  return true;
}

void SaveAndReopen(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) << 20;
  const auto data = ModuleData(n);
  auto dir = *velmora::makeTempFolder("projbench");
  Coder coder;
  std::vector<double> saves, reopens, refSaves, refReopens;
  bool failed = false;
  for (auto _ : state) {
    auto t = Clock::now();
    if (!ProjectSave(dir / "p.vel", data, true, coder)) {
      state.SkipWithError("project save failed");
      failed = true;
      break;
    }
    const double s = MsSince(t);
    t = Clock::now();
    if (!ProjectReopen(dir / "p.vel", n, true, coder)) {
      state.SkipWithError("project reopen failed");
      failed = true;
      break;
    }
    const double r = MsSince(t);
    uint8_t digest[16];
    t = Clock::now();
    if (!ReferenceSave(dir / "ref.bin", data, coder, digest)) {
      state.SkipWithError("reference save failed");
      failed = true;
      break;
    }
    refSaves.push_back(MsSince(t));
    t = Clock::now();
    if (!ReferenceReopen(dir / "ref.bin", n, coder, digest)) {
      state.SkipWithError("reference reopen failed");
      failed = true;
      break;
    }
    refReopens.push_back(MsSince(t));
    saves.push_back(s);
    reopens.push_back(r);
    state.SetIterationTime((s + r) / 1000.0);
  }
  const std::string size = std::to_string(state.range(0)) + "MiB";
  if (failed) {
    velbench::PrintFailed("save_vs_ref_" + size, "<=1.2");
    velbench::PrintFailed("total_vs_ref_" + size, "<=1.2");
    std::filesystem::remove_all(dir);
    return;
  }
  // Medians of the runs, each side on its own.
  const double save = velbench::Median(saves), reopen = velbench::Median(reopens);
  const double refSave = velbench::Median(refSaves), refReopen = velbench::Median(refReopens);
  state.counters["save_ms"] = save;
  state.counters["reopen_ms"] = reopen;
  state.counters["ref_save_ms"] = refSave;
  state.counters["ref_reopen_ms"] = refReopen;
  if (refSave > 0) state.counters["save_vs_ref"] = save / refSave;
  if (refSave + refReopen > 0) state.counters["total_vs_ref"] = (save + reopen) / (refSave + refReopen);
  velbench::PrintRatio("save_vs_ref_" + size, refSave > 0 ? save / refSave : 0, "<=1.2");
  velbench::PrintRatio("total_vs_ref_" + size, refSave + refReopen > 0 ? (save + reopen) / (refSave + refReopen) : 0,
                       "<=1.2");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  std::filesystem::remove_all(dir);
}

void SaveAndReopenStored(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0)) << 20;
  const auto data = ModuleData(n);
  auto dir = *velmora::makeTempFolder("projbench");
  Coder coder;
  for (auto _ : state) {
    if (!ProjectSave(dir / "p.vel", data, false, coder) || !ProjectReopen(dir / "p.vel", n, false, coder)) {
      state.SkipWithError("project save or reopen failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
  std::filesystem::remove_all(dir);
}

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

// A project that holds every module's data, saved through the host's save
// road: "GENERAL", then each module's SaveData one after the other, each
// committing its own storage, and the file written once; opened again,
// every stream read and expanded.
// The yardstick: the same streams LZARI-compressed, each one's MD5 taken,
// all written with one plain write and fsync, then read, checked and
// expanded. RATIO every_module_vs_ref: median over median (goal: 1.2 or
// less).
struct ModuleShare {
  const char* storage;
  size_t bytes;
};

std::vector<ModuleShare> EveryModule() {
  // Datalogs dominate; configurations and certificates are small.
  // A smoke run only shows the road works: 16 KiB units.
  const size_t k = velbench::Smoke() ? size_t(1) << 14 : velbench::Pick<size_t>(1u << 20, 1u << 18);
  return {{"CFGBASIC", k / 4},  {"CFGPRO", k / 2},  {"LOGBOOK", 16 * k}, {"CALREPORT", 2 * k}, {"GASLIB", k / 4},
          {"FWLOAD", k / 8},    {"LUMIDGAS", k / 4}, {"USERTOOL", k / 8}, {"DOSECALC", 2 * k}};
}

bool EverySave(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& data, Coder& coder) {
  const auto modules = EveryModule();
  auto saveModules = [&](const std::u16string& p) {
    bool ok = true;
    for (size_t i = 0; i < modules.size(); ++i) ok = ModuleSave(p, modules[i].storage, data[i], true, coder) && ok;
    return ok;
  };
  return hostcore::SaveProject(path, hostcore::ProjectPaths{}, saveModules, Record(), {});
}

bool EveryOpen(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& data, Coder& coder) {
  hostcore::InstrumentInfoToGet r;
  hostcore::StationTopology t;
  if (!hostcore::ReadProjectGeneral(path, r, t)) return false;
  const auto modules = EveryModule();
  for (size_t i = 0; i < modules.size(); ++i) {
    auto f = velmora::CompoundFile::open(path);
    if (!f) return false;
    auto storage = f->root().openStorage(modules[i].storage);
    if (!storage) return false;
    auto back = storage->readStream("DATA");
    std::vector<uint8_t> plain;
    if (!back || !coder.unpack(*back, data[i].size(), plain) || plain != data[i]) return false;
  }
  return true;
}

bool EveryReference(const std::filesystem::path& path, const std::vector<std::vector<uint8_t>>& data, Coder& coder) {
  std::vector<uint8_t> all;
  std::vector<std::pair<size_t, size_t>> where;
  std::vector<std::array<uint8_t, 16>> digests;
  for (const auto& d : data) {
    std::vector<uint8_t> packed;
    if (!coder.pack(d, packed)) return false;
    std::array<uint8_t, 16> digest{};
    if (!CalMD5(packed.data(), static_cast<int>(packed.size()), digest.data(), 16)) return false;
    where.emplace_back(all.size(), packed.size());
    digests.push_back(digest);
    all.insert(all.end(), packed.begin(), packed.end());
  }
  if (!velmora::writeFileAtomically(path, std::span<const uint8_t>(all))) return false;
  auto back = velmora::readWholeFile(path, uint64_t(1) << 31);
  if (back.status != velmora::FileReadStatus::Ok || back.bytes.size() != all.size()) return false;
  for (size_t i = 0; i < data.size(); ++i) {
    std::vector<uint8_t> piece(back.bytes.begin() + static_cast<long>(where[i].first),
                               back.bytes.begin() + static_cast<long>(where[i].first + where[i].second));
    uint8_t check[16];
    if (!CalMD5(piece.data(), static_cast<int>(piece.size()), check, 16) ||
        std::memcmp(check, digests[i].data(), 16) != 0)
      return false;
    std::vector<uint8_t> plain;
    if (!coder.unpack(piece, data[i].size(), plain) || plain != data[i]) return false;
  }
  return true;
}

void EveryModuleSaveAndOpen(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> data;
  for (const auto& m : EveryModule()) data.push_back(ModuleData(m.bytes));
  auto dir = *velmora::makeTempFolder("projbench-every");
  Coder coder;
  auto ours = [&] { return EverySave(dir / "every.vel", data, coder) && EveryOpen(dir / "every.vel", data, coder); };
  auto reference = [&] { return EveryReference(dir / "every.bin", data, coder); };
  velbench::Medians m;
  for (auto _ : state) m = velbench::Alternate(velbench::Pick(5, 3), ours, reference);
  std::filesystem::remove_all(dir);
  if (!m.ok) {
    state.SkipWithError("a save, an open or a check failed");
    velbench::PrintFailed("every_module_vs_ref", "<=1.2");
    return;
  }
  state.counters["project_ms"] = m.ours * 1000;
  state.counters["reference_ms"] = m.reference * 1000;
  velbench::PrintRatio("every_module_vs_ref", m.ratio(), "<=1.2");
}

}  // namespace

// 100 MiB only in a full run: the quick table keeps to the smaller sizes.
BENCHMARK(EveryModuleSaveAndOpen)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveAndReopen)->Arg(1)->Arg(10)->Iterations(velbench::Pick(7, 3))->Unit(benchmark::kMillisecond)->UseManualTime();
const bool kFullSize = [] {
  if (!velbench::Quick())
    benchmark::RegisterBenchmark("SaveAndReopen", SaveAndReopen)
        ->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
  return true;
}();
BENCHMARK(SaveAndReopenStored)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainCopy)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
