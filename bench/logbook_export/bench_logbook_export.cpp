// One 'F' event of 1,000,000 records (four sensors, two with TWA and STEL,
// a 60-second period): parse, build the sheet and export it with its
// TWA/STEL table to a file, and in the same run write the same number of
// bytes to a file in the same folder with plain write() calls. Neither side
// flushes to disk. Reported: the ratio of the two times, records/s, MB/s of
// the export, the peak memory per record and the median time of each step
// (parse, sheet, writer) beside the plain write's, and the CPU time of
// each side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velbench/ratio.h"
#include "corehelp/input_module_data.h"
#include "logbook/export.h"
#include "logbook/parse_event.h"
#include "platform/folders.h"

namespace {

using Bytes = std::vector<uint8_t>;
// VELMORA_BENCH_QUICK=1: a tenth, for a quick run or an instruction count
// under valgrind.
const uint32_t kRecords = velbench::Pick<uint32_t>(1000000, 100000);
constexpr int kSensors = 4;

void Be16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void Be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The block as the instrument sends it (header byte 3 = 0: big-endian).
Bytes MakeBlock() {
  Bytes b(80, 0);
  b[0] = b[1] = 0xFD;
  b[2] = 'F';
  b[22] = 2, b[23] = 1, b[24] = 'A';
  b[27] = 1;  // running mode
  b[28] = kSensors;
  b[29] = 2 * kSensors;
  Be16(b, 30, 60);
  const uint8_t start[6] = {24, 1, 1, 0, 0, 0}, end[6] = {25, 11, 25, 10, 40, 0};
  std::copy(start, start + 6, b.begin() + 50);
  std::copy(end, end + 6, b.begin() + 56);
  Be32(b, 68, kRecords);
  for (int s = 0; s < kSensors; ++s) {
    Bytes sensor(35, 0);
    sensor[0] = static_cast<uint8_t>(s + 1);
    const std::string name = "Sensor " + std::to_string(s + 1);
    std::copy(name.begin(), name.end(), sensor.begin() + 12);
    sensor[22] = 0x01;  // 2-byte values
    sensor[23] = 0x20;  // decimal factor 10
    sensor[26] = 0x08;  // one column: real
    sensor[27] = 1;
    const bool twaStel = s < 2;
    sensor[29] = twaStel ? 0x66 : 0x06;
    b.insert(b.end(), sensor.begin(), sensor.end());
    const uint16_t limits[] = {100, 500, 200, 100};  // low, high, STEL, TWA
    for (int i = 0; i < (twaStel ? 4 : 2); ++i) {
      b.push_back(static_cast<uint8_t>(limits[i] >> 8));
      b.push_back(static_cast<uint8_t>(limits[i]));
    }
  }
  Be16(b, 32, static_cast<uint16_t>(b.size()));
  b.reserve(b.size() + size_t{kRecords} * 2 * kSensors);
  for (uint32_t r = 0; r < kRecords; ++r)
    for (int s = 0; s < kSensors; ++s) {
      uint16_t v = static_cast<uint16_t>(150 + 120 * std::sin(r / (40.0 + s)));
      if (r % 9973 == 0) v = 0xFFFF;  // now and then an invalid record
      b.push_back(static_cast<uint8_t>(v >> 8));
      b.push_back(static_cast<uint8_t>(v));
    }
  return b;
}

// CPU time of the whole process (every thread, user and system), in seconds:
// beside the wall times, a figure the other work on a shared machine moves
// much less.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return 0;
}

bool PlainWrite(const std::filesystem::path& path, uintmax_t bytes) {
  static const std::vector<char> chunk(1 << 20, 'x');
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (uintmax_t left = bytes; left && ok;) {
    const size_t n = static_cast<size_t>(std::min<uintmax_t>(left, chunk.size()));
    ok = ::write(fd, chunk.data(), n) == static_cast<ssize_t>(n);
    left -= n;
  }
  return ::close(fd) == 0 && ok;
}

void BM_ExportBesidePlainWrite(benchmark::State& state) {
  const Bytes block = MakeBlock();
  const std::filesystem::path dir = *velmora::makeTempFolder("logbook-bench");
  InputModuleData instrument{};
  instrument.extra.gasMonitor = 1;
  logbook::SensorContext ctx;
  ctx.instrument = &instrument;
  logbook::ExportOptions options;
  options.exportTwaStel = true;
  double exportSeconds = 0, writeSeconds = 0;
  std::vector<double> exportTimes, writeTimes;
  // The export's three steps, for where its time goes.
  std::vector<double> parseTimes, sheetTimes, writerTimes;
  std::vector<double> exportCpu, writeCpu;
  uintmax_t bytes = 0;
  long peakKb = 0;
  for (auto _ : state) {
    // Peak memory of this run alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseKb = StatusKb("VmRSS:");
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    logbook::EventAll event;
    if (logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &event, nullptr, ctx) != 0) {
      state.SkipWithError("parse failed");
      break;
    }
    event.downloaded = 1;
    const auto parsed = std::chrono::steady_clock::now();
    event.BuildSheet(ctx);
    const auto built = std::chrono::steady_clock::now();
    logbook::EventAll* events[] = {&event};
    if (logbook::ExportEvents(events, dir / "export.txt", options, ctx) != 0) {
      state.SkipWithError("export failed");
      break;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = CpuSeconds();
    peakKb = std::max(peakKb, StatusKb("VmHWM:") - baseKb);
    bytes = std::filesystem::file_size(dir / "export.txt");
    const double cpu2 = CpuSeconds();
    const auto t2 = std::chrono::steady_clock::now();
    if (!PlainWrite(dir / "plain.bin", bytes)) {
      state.SkipWithError("plain write failed");
      break;
    }
    const auto t3 = std::chrono::steady_clock::now();
    exportCpu.push_back(cpu1 - cpu0);
    writeCpu.push_back(CpuSeconds() - cpu2);
    const double e = std::chrono::duration<double>(t1 - t0).count();
    const double w = std::chrono::duration<double>(t3 - t2).count();
    exportSeconds += e;
    writeSeconds += w;
    exportTimes.push_back(e);
    writeTimes.push_back(w);
    parseTimes.push_back(std::chrono::duration<double>(parsed - t0).count());
    sheetTimes.push_back(std::chrono::duration<double>(built - parsed).count());
    writerTimes.push_back(std::chrono::duration<double>(t1 - built).count());
    state.SetIterationTime(e);
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0 && writeSeconds > 0) {
    state.counters["ratio"] = exportSeconds / writeSeconds;
    state.counters["records_per_s"] = kRecords * n / exportSeconds;
    state.counters["export_MB_per_s"] = static_cast<double>(bytes) * n / exportSeconds / 1e6;
    state.counters["write_MB_per_s"] = static_cast<double>(bytes) * n / writeSeconds / 1e6;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_bytes_per_record"] = peakKb * 1024.0 / kRecords;
    state.counters["parse_ms"] = velbench::Median(parseTimes) * 1000;
    state.counters["sheet_ms"] = velbench::Median(sheetTimes) * 1000;
    state.counters["writer_ms"] = velbench::Median(writerTimes) * 1000;
    state.counters["plain_write_ms"] = velbench::Median(writeTimes) * 1000;
    state.counters["export_cpu_ms"] = velbench::Median(exportCpu) * 1000;
    state.counters["plain_write_cpu_ms"] = velbench::Median(writeCpu) * 1000;
    if (velbench::Median(writeCpu) > 0)
      state.counters["cpu_ratio"] = velbench::Median(exportCpu) / velbench::Median(writeCpu);
  }
  velbench::PrintRatio("logbook_export_vs_plain_write", exportTimes, writeTimes, "<=10");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportBesidePlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
