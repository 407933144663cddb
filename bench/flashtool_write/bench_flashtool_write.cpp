// A 512 KiB image through the simulated boot loader on a pty paced at the
// boot loader's 115200 baud: erase, then write, at MTU 512 and 256. The
// counter "line_ratio" is the line time of the page bytes sent
// (bytes x 10 / baud) over the elapsed time of both phases; the goal is at
// least 0.85. With half the pages all 0xFF (never sent) the same ratio over
// the pages sent, and "time_vs_full" at most 0.55 of the full image's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "flashsim/flashsim.h"
#include "flashtool/firmware.h"
#include "flashtool/road_sink.h"
#include "platform/ini_file.h"

namespace {

using namespace flashtool;

struct NullSink : RoadSink {
  void Log(std::string_view) override {}
  void LogAlways(std::string_view) override {}
  void SetLogText(std::string_view) override {}
  void ClearLog() override {}
  void SetProgress(int) override {}
  void SelectEntry(int) override {}
  bool AskProceedWithoutInfo() override { return false; }
  void IspFailed(IspFailStage) override {}
  void PackageShown(std::string_view, bool) override {}
};

constexpr int kBaud = 115200;
std::map<int, double> g_fullSeconds;  // by MTU

void BM_Write(benchmark::State& state) {
  const int mtu = static_cast<int>(state.range(0));
  const bool halfBlank = state.range(1) != 0;
  flashsim::Instrument::Config cfg;
  cfg.blBaud = kBaud;
  auto sim = std::make_shared<flashsim::Instrument>(cfg);
  sim->setMode(flashsim::Instrument::Mode::BootLoader);
  flashsim::PtyLink line(sim);
  line.setThrottle(true);
  CSerialPort port;
  const std::string path = line.slavePath();
  port.SetResolver([path](int) { return std::optional(path); });
  port.SetSleeper([](int) {});
  if (!port.Open(1, kBaud)) {
    state.SkipWithError("cannot open the pty");
    return;
  }
  port.SetReadTimeout(1000);
  port.SetWriteTimeout(2000);
  NullSink sink;
  Sleeper sleep = [](int) {};
  double sentBytes = 0, seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CFirmware fw;
    fw.LoadIni(velmora::IniFile::parse("[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=524287\nPageSize=4096\n"));
    fw.m_mtu = mtu;
    for (size_t i = 0; i < fw.m_image.size(); ++i) fw.m_image[i] = static_cast<uint8_t>(i * 31 + 7);
    if (halfBlank)
      for (size_t p = 0; p < fw.m_image.size(); p += static_cast<size_t>(mtu))
        if ((p / static_cast<size_t>(mtu)) % 2) std::fill_n(fw.m_image.begin() + static_cast<long>(p), mtu, 0xFF);
    fw.MarkSectorsForErase(0, static_cast<uint32_t>(fw.m_image.size()));
    double pageBytes = 0;
    for (size_t p = 0; p < fw.m_image.size(); p += static_cast<size_t>(mtu))
      if (!std::all_of(fw.m_image.begin() + static_cast<long>(p), fw.m_image.begin() + static_cast<long>(p) + mtu,
                       [](uint8_t b) { return b == 0xFF; }))
        pageBytes += mtu;
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    CFirmware::Transfer t{port, sink, sleep, false};
    if (fw.EraseSectors(t, 0) != 0 || fw.WriteSectors(t) != 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    sentBytes += pageBytes;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["line_ratio"] = sentBytes * 10 / kBaud / seconds;
  state.counters["seconds"] = seconds / iterations;
  if (!halfBlank) g_fullSeconds[mtu] = seconds / iterations;
  if (halfBlank && g_fullSeconds.count(mtu)) state.counters["time_vs_full"] = seconds / iterations / g_fullSeconds[mtu];
}

BENCHMARK(BM_Write)->Args({512, 0})->Args({512, 1})->Args({256, 0})->Args({256, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
