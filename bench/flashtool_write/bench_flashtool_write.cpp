// A 512 KiB image (128 KiB with VELMORA_BENCH_QUICK) through the simulated
// boot loader on a pty paced at the boot loader's 115200 baud: erase, then
// write, at MTU 512 and 256. RATIO line_ratio_<mtu> is the line time of the
// bytes the simulator received (bytes x 10 / baud) over the elapsed time of
// both phases (goal: at least 0.85); the flash is read back from the
// simulator and must equal the image. With half the pages all 0xFF (never
// sent) the same ratio, and time_vs_full_<mtu> at most 0.55 of the full
// image's time. Medians of the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "velbench/ratio.h"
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
  const uint32_t imageSize = velbench::Pick(512u, 128u) * 1024;
  std::vector<double> ratios, times;
  const std::string name = std::to_string(mtu) + (halfBlank ? "_half_blank" : "");
  for (auto _ : state) {
   for (int rep = 0; rep < velbench::Pick(3, 1); ++rep) {
    CFirmware fw;
    fw.LoadIni(velmora::IniFile::parse("[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=" +
                                       std::to_string(imageSize - 1) + "\nPageSize=4096\n"));
    fw.m_mtu = mtu;
    for (size_t i = 0; i < fw.m_image.size(); ++i) fw.m_image[i] = static_cast<uint8_t>(i * 31 + 7);
    if (halfBlank)
      for (size_t p = 0; p < fw.m_image.size(); p += static_cast<size_t>(mtu))
        if ((p / static_cast<size_t>(mtu)) % 2) std::fill_n(fw.m_image.begin() + static_cast<long>(p), mtu, 0xFF);
    fw.MarkSectorsForErase(0, static_cast<uint32_t>(fw.m_image.size()));
    // Old contents, so that a page that never arrived shows in the read-back.
    sim->setFlash(flashsim::Bytes(cfg.flashSize, 0x5A));
    const uint64_t before = line.bytesIn();
    auto t0 = std::chrono::steady_clock::now();
    CFirmware::Transfer t{port, sink, sleep, false};
    if (fw.EraseSectors(t, 0) != 0 || fw.WriteSectors(t) != 0) {
      state.SkipWithError("transfer failed");
      velbench::PrintFailed("line_ratio_" + name, ">=0.85");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto flash = sim->flash();
    if (!std::equal(fw.m_image.begin(), fw.m_image.end(), flash.begin())) {
      state.SkipWithError("the flash read back differs from the image");
      velbench::PrintFailed("line_ratio_" + name, ">=0.85");
      return;
    }
    // What the simulator received, frames and all, is what used the line.
    const double received = static_cast<double>(line.bytesIn() - before);
    ratios.push_back(received * 10 / kBaud / seconds);
    times.push_back(seconds);
   }
  }
  const double seconds = velbench::Median(times);
  state.counters["seconds"] = seconds;
  velbench::PrintRatio("line_ratio_" + name, velbench::Median(ratios), ">=0.85");
  if (!halfBlank) g_fullSeconds[mtu] = seconds;
  if (halfBlank && g_fullSeconds.count(mtu))
    velbench::PrintRatio("time_vs_full_" + std::to_string(mtu), seconds / g_fullSeconds[mtu], "<=0.55");
}

BENCHMARK(BM_Write)->Args({512, 0})->Args({512, 1})->Args({256, 0})->Args({256, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
