// A whole download of a bench page description (the sensor list first, then
// 40 get entries of 16-byte items, handlers that keep each reply in the
// extension block) through the download routine over a pty, the simulator
// carrying both directions at 115200 baud. Every iteration opens a new link,
// so the revision of every command is asked again. Reports the exchanges,
// the bytes each way and line_over_elapsed: the wire time of those bytes
// (10 bits a byte) over the elapsed time, and a RATIO line: the elapsed time
// over that line time, medians of the repetitions.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cfgbasic/device_road.h"
#include "config_controls/fake_control_view.h"
#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "velbench/ratio.h"
#include "velsim/first_gen_instrument.h"
#include "velsim/transport.h"

namespace {

using namespace cfgbasic;

constexpr uint32_t kBaud = 115200;
constexpr int kEntries = 40;
constexpr size_t kItemLength = 16;

Field PlaceOf(uint16_t reply) { return Field{uint16_t(16 * (reply & 0x3F)), uint16_t(kItemLength)}; }

ItemTables BenchTables() {
  ItemTables t;
  for (int i = 0; i < kEntries; ++i) {
    const uint16_t reply = uint16_t(0x2150 + i);
    t.AddReply(reply, {[reply](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
                         if (r.size() != kItemLength) return false;
                         if (!std::equal(r.begin(), r.end(), d.extension.Raw(PlaceOf(reply)).begin()))
                           ctx.replyChanged = 1;
                         d.extension.SetRaw(PlaceOf(reply), r);
                         return true;
                       },
                       nullptr, nullptr});
  }
  return t;
}

void BM_Download(benchmark::State& state) {
  auto dir = velmora::makeTempFolder("bench-cfgbasic").value();
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  for (int i = 0; i < kEntries; ++i)
    sim.AddItem(uint16_t(0x2050 + i), uint16_t(0x2240 + i), kItemLength, false, uint8_t(i + 1));
  node->faults.baud = kBaud;
  velsim::PtyTransport pty(node);
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty.slavePath() << "\r\n";

  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  ctx.record.id = 0x42000000;
  std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", "123-456789");
  ctx.record.link.transport = DXB_TRANSPORT_SERIAL;
  ctx.record.link.serialPort = 7;
  ctx.record.link.baudRate = kBaud;
  ctx.record.link.version = node->version;
  ctx.record.link.address1 = node->address1;
  ctx.record.link.address2 = node->address2;
  for (int i = 0; i < kEntries; ++i) ctx.commands.AddGetCommand(1000 + 100 * i, 0x2050 + i, "", {});
  const ItemTables tables = BenchTables();
  RoadOptions opts;
  opts.readSensorsFirst = true;
  opts.modelCode = 0x42;
  std::atomic<bool> stop{false};

  int failures = 0;
  double seconds = 0, exchanges = 0, in = 0, out = 0;
  std::vector<double> elapsed, line;
  for (auto _ : state) {
    ctx.work = CModuleData();
    ctx.device = CModuleData();
    const size_t seen0 = node->seen().size();
    const uint64_t in0 = pty.bytesIn(), out0 = pty.bytesOut();
    const auto start = std::chrono::steady_clock::now();
    {
      CDeviceLink device;
      DeviceRoadLink link(device, ctx.record, nullptr, false);
      if (DownloadConfig(ctx, tables, link, opts, stop, {}).result != kRoadOk) ++failures;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += took;
    elapsed.push_back(took);
    line.push_back(static_cast<double>(pty.bytesIn() - in0 + pty.bytesOut() - out0) * 10.0 / kBaud);
    exchanges += static_cast<double>(node->seen().size() - seen0);
    in += static_cast<double>(pty.bytesIn() - in0);
    out += static_cast<double>(pty.bytesOut() - out0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["exchanges"] = exchanges / n;
  state.counters["bytes_to_instrument"] = in / n;
  state.counters["bytes_from_instrument"] = out / n;
  state.counters["line_over_elapsed"] = seconds > 0 ? ((in + out) * 10.0 / kBaud) / seconds : 0;
  state.counters["failures"] = failures;
  std::filesystem::remove_all(dir);
  if (failures) state.SkipWithError("a download failed");
  else velbench::PrintRatio("download", elapsed, line, "<=2");
}

}  // namespace

BENCHMARK(BM_Download)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
