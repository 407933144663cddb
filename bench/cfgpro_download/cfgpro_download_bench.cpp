// A whole download (16 sensors, 227 gases of 144 bytes, 8 bottles, every
// gas-library page per sensor and bottle) through the download thread over
// a pty, the simulator carrying both directions at 115200 baud. Reports the
// exchanges, the revision queries, the bytes each way and the ratio of the
// elapsed time to the wire time of those bytes (10 bits a byte); the cold
// run starts with an empty revision cache and an empty work record, the warm
// one keeps both (the instrument's gas table then is not read again).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "cfgpro/comm_threads.h"
#include "cfgpro_fixtures.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velbench/benchmark_ratios.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace {

constexpr uint32_t kBaud = 115200;

class NoWait : public cfgpro::Waiter {
public:
  bool Wait(std::chrono::milliseconds) override { return true; }
};

void Download(benchmark::State& state, bool warm) {
  auto dir = velmora::makeTempFolder("bench-cfgpro").value();
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(16, 144, 8);
  node->faults.baud = kBaud;
  velsim::PtyTransport pty(node);
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty.slavePath() << "\r\n";

  config_controls::FakeControlView view;
  cfgpro::CfgproContext ctx(cfgpro::test::MakeInstrument(velsim::cfgpro::ConfigInstrument::kFamilyId), view);
  ctx.record.link.transport = DXB_TRANSPORT_SERIAL;
  ctx.record.link.serialPort = 7;
  ctx.record.link.baudRate = kBaud;
  ctx.record.link.version = node->version;
  ctx.record.link.address1 = node->address1;
  ctx.record.link.address2 = node->address2;
  {
    CDeviceLink probe;
    probe.SetDxbHeader(ctx.record.link);
    if (probe.OpenDevice(nullptr, 0, 1) || Linkhelp_GetSerialNumber(probe.handle, ctx.record.serial, sizeof ctx.record.serial)) {
      state.SkipWithError("no instrument");
      return;
    }
    probe.CloseDevice();
  }
  ctx.pages.sensorBranchItem = 1;
  ctx.pages.gasBranchItem = 2;
  // One shown control per page; pages: the library, each sensor's
  // references, each bottle.
  auto page = [&](int pageId, std::initializer_list<std::pair<int, std::vector<uint8_t>>> gets) {
    config_controls::CtrlDesc d;
    d.kind = config_controls::CtrlKind::Edit;
    d.id = pageId + 1;
    ctx.pages.controls.RegisterControl(view.Create(d), d.id, nullptr, 5);
    const std::string ctrl = std::to_string(d.id);
    for (const auto& [cmd, extra] : gets) ctx.pages.commands.AddGetCommand(pageId + 1, cmd, ctrl, extra, 0, 0);
  };
  page(100, {{0x207D, {}}, {0x207C, {}}, {0x4079, {}}, {0x407C, {}}});
  for (uint8_t s = 0; s < 16; ++s) page(200 + 100 * s, {{0x4078, {s}}, {0x407D, {s}}});
  for (uint8_t b = 0; b < 8; ++b) page(2000 + 100 * b, {{0x5010, {b}}});

  velmora::ManualResetEvent cancel;
  NoWait waiter;
  cfgpro::DirectUiBridge bridge;
  int failures = 0;
  double seconds = 0, bytes = 0, exchanges = 0, queries = 0, in = 0, out = 0;
  if (warm) {
    cfgpro::CommParams p;
    p.precommands = true;
    p.cancel = &cancel;
    p.waiter = &waiter;
    p.ui.bridge = &bridge;
    CDeviceLink link;
    cfgpro::DownloadThread(ctx, link, p);
  }
  for (auto _ : state) {
    if (!warm) {
      ctx.revisions.Clear();
      ctx.work = cfgpro::CModuleData();
    }
    const size_t seen0 = node->seen().size();
    sim.calls.clear();
    const uint64_t in0 = pty.bytesIn(), out0 = pty.bytesOut();
    cfgpro::CommParams p;
    p.precommands = true;
    p.cancel = &cancel;
    p.waiter = &waiter;
    p.ui.bridge = &bridge;
    const auto start = std::chrono::steady_clock::now();
    CDeviceLink link;
    if (cfgpro::DownloadThread(ctx, link, p) != 0) ++failures;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bridge.take();
    const double served = std::accumulate(sim.calls.begin(), sim.calls.end(), 0.0,
                                          [](double a, const auto& kv) { return a + kv.second; });
    const double framed = static_cast<double>(node->seen().size() - seen0);
    exchanges += served;
    // Each revision query reaches the instrument as its code without
    // reaching the handler; identity and mode commands are the rest.
    double q = 0;
    const auto all = node->seen();
    for (size_t i = seen0; i < all.size(); ++i) q += sim.calls.count(all[i]) ? 1 : 0;
    queries += q - served;
    (void)framed;
    in += static_cast<double>(pty.bytesIn() - in0);
    out += static_cast<double>(pty.bytesOut() - out0);
  }
  const double n = static_cast<double>(state.iterations());
  bytes = in + out;
  state.counters["exchanges"] = exchanges / n;
  state.counters["revision_queries"] = queries / n;
  state.counters["bytes_to_instrument"] = in / n;
  state.counters["bytes_from_instrument"] = out / n;
  state.counters["wire_ratio"] = seconds / (bytes * 10.0 / kBaud);
  state.counters["failures"] = failures;
  std::filesystem::remove_all(dir);
  if (failures) state.SkipWithError("a download failed");
}

void BM_DownloadCold(benchmark::State& state) { Download(state, false); }
void BM_DownloadWarm(benchmark::State& state) { Download(state, true); }

}  // namespace

BENCHMARK(BM_DownloadCold)->Iterations(velbench::Pick(2, 1))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadWarm)->Iterations(velbench::Pick(2, 1))->Unit(benchmark::kMillisecond)->UseRealTime();

// A warm download reads no gas table again: it is never slower than a cold one.
int main(int argc, char** argv) {
  return velbench::RunWithRatios(argc, argv,
                                    {{"download_warm_vs_cold", "BM_DownloadWarm", "BM_DownloadCold", "<=", 1}}, 3);
}
