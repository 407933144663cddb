// Auto Detect over 8 simulated instruments, each on its own pty mapped to a
// COM port, through the real detection pass, corehelp and the transport
// server. First every instrument alone (a pass with only its port), then all
// 8 in one pass; every pass must end and find what is there. RATIO
// all_vs_slowest_single: the median of the 8-instrument pass over the
// slowest instrument's median single pass (goal: 1.3 or less). Repetitions:
// 5, or 2 with VELMORA_BENCH_QUICK.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "velbench/ratio.h"
#include "corehelp/shared_files.h"
#include "detect_fixture.h"
#include "fake_packages.h"
#include "hostcore/detection.h"
#include "hostcore/detection_host_core.h"
#include "platform/folders.h"
#include "velsim/transport.h"

namespace {

using namespace hostcore;
using namespace detecttest;
namespace fs = std::filesystem;

constexpr int kInstruments = 8;

struct Bench {
  fs::path dir = velmora::makeTempFolder("detect-bench").value();
  FakePackages packages;
  std::unique_ptr<SupportedInstruments> tables;
  std::vector<std::unique_ptr<velsim::PtyTransport>> ptys;
  std::map<uint8_t, std::string> mapped;

  Bench() {
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    tables = std::make_unique<SupportedInstruments>("/nonexistent-program-folder", packages.Reader());
    tables->LoadSupportedInstruments();
    for (int i = 0; i < kInstruments; ++i) {
      auto node = std::make_shared<velsim::Node>();
      auto pty = std::make_unique<velsim::PtyTransport>(node);
      if (!pty->ok()) std::abort();
      mapped[static_cast<uint8_t>(i + 1)] = pty->slavePath();
      ptys.push_back(std::move(pty));
    }
    std::ofstream out(corehelp::HostSettingsFile());
    out << "[serial_ports]\r\n";
    for (auto& [n, path] : mapped) out << "COM" << int(n) << "=" << path << "\r\n";
  }
  ~Bench() {
    ptys.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // One pass over the given COM ports; true when it ended and found one
  // instrument on each.
  bool pass(const std::vector<uint8_t>& ports) {
    DetectedListHost host{tables.get()};
    RecordingSink sink;
    velmora::ManualResetEvent stop;
    DetectionEnvironment env;
    std::vector<linkhelp::DevicePara> links;
    for (uint8_t p : ports) {
      linkhelp::DevicePara d;
      d.DeviceType = linkhelp::DT_SERIAL;
      d.bySerialPort = p;
      links.push_back(d);
    }
    env.enumerateLinks = [&](CDeviceLink&) { return links; };
    DetectionConfig config;
    config.dumpEnabled = 0;
    DetectionPass pass(host, sink, stop, env);
    if (!pass.Start(config)) return false;
    auto done = std::async(std::launch::async, [&] { pass.Join(); });
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      stop.set();
      done.wait();
      return false;
    }
    return sink.Rows().size() == ports.size();
  }
};

void BM_AutoDetectEight(benchmark::State& state) {
  Bench b;
  const int reps = velbench::Pick(5, 2);
  std::vector<uint8_t> all;
  for (int i = 1; i <= kInstruments; ++i) all.push_back(static_cast<uint8_t>(i));
  bool ok = true;
  double slowestSingle = 0;
  std::vector<double> together;
  for (auto _ : state) {
    for (uint8_t port : all) {
      std::vector<double> single;
      for (int r = 0; r < reps; ++r) single.push_back(velbench::Seconds([&] { return b.pass({port}); }, &ok));
      slowestSingle = std::max(slowestSingle, velbench::Median(single));
    }
    for (int r = 0; r < reps; ++r) together.push_back(velbench::Seconds([&] { return b.pass(all); }, &ok));
  }
  if (!ok) {
    state.SkipWithError("a pass hung or missed an instrument");
    velbench::PrintFailed("all_vs_slowest_single", "<=1.3");
    return;
  }
  state.counters["slowest_single_s"] = slowestSingle;
  state.counters["eight_s"] = velbench::Median(together);
  velbench::PrintRatio("all_vs_slowest_single", velbench::Median(together) / slowestSingle, "<=1.3");
}

}  // namespace

BENCHMARK(BM_AutoDetectEight)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
