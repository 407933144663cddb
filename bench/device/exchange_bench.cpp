// 256-byte reads through corehelp and linkhelp's serial link over a pty, the
// simulator answering at once but carrying both the requests and its replies
// at 115200 baud, as a serial line would. Reports exchanges per second, the
// share of the line's capacity (115200 / 10 bytes a second) the bytes
// exchanged both ways fill (wire_line_ratio: what the exchange path can be
// held to), the reply payload's share of it (payload_line_ratio: at most
// 256 / (256 + two frames' overhead) on a line that carries one way at a
// time), the bytes each way per exchange and the time each exchange spends
// beyond its bytes on the wire. VELMORA_BENCH_EXCHANGES sets the count
// (10000; 2000 with VELMORA_BENCH_QUICK). RATIO wire_line_ratio: the line
// time of one exchange's bytes (as the simulator counted them) over the
// median exchange's wall time, every reply checked (goal: 0.85 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "velbench/ratio.h"
#include "corehelp/linkhelp_api.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"
#include "velsim/transport.h"

namespace {

constexpr uint32_t kBaud = 115200;
constexpr int kPayload = 256;

void BM_Read256OverPty(benchmark::State& state) {
  auto dir = velmora::makeTempFolder("bench-device").value();
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  auto inst = std::make_shared<velsim::Node>();
  inst->registerCommand(0x3001, [](velsim::Node&, const velsim::Request&) {
    return velsim::Reply::ok(velsim::Bytes(kPayload, 0x5A));
  });
  inst->faults.baud = kBaud;
  velsim::PtyTransport pty(inst);
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty.slavePath() << "\r\n";
  LinkhelpHandle h = Linkhelp_create();
  DxbHeader hd = corehelp::dxbDefault();
  hd.transport = DXB_TRANSPORT_SERIAL;
  hd.serialPort = 7;
  hd.baudRate = kBaud;
  hd.version = 21;
  Linkhelp_SetDxbHeader(h, hd);
  // A short read interval lets a read return soon after the reply stops.
  linkhelp::DevicePara para;
  para.ReadIntervalTimeout = 2;
  para.ReadTotalTimeout = 1000;
  Linkhelp_SetDevicePara(h, para);
  if (Linkhelp_OpenDevice(h, nullptr, 0, 1) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  const uint32_t word = (uint32_t(Linkhelp_InquiryCommandRevision(h, 0x3001)) << 16) | 0x3001;
  int failures = 0;
  const uint64_t in0 = pty.bytesIn(), out0 = pty.bytesOut();
  std::vector<double> each;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    uint32_t status = 0;
    uint8_t* reply = nullptr;
    int len = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (!Linkhelp_SendAndRecv4(h, 0, word, nullptr, 0, &status, &reply, &len, 3) || len != kPayload ||
        std::any_of(reply, reply + len, [](uint8_t b) { return b != 0x5A; }))
      ++failures;
    each.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double n = static_cast<double>(state.iterations());
  // Counted by the simulator, so retries and stray bytes are on the bill.
  double request = static_cast<double>(pty.bytesIn() - in0);
  double replies = static_cast<double>(pty.bytesOut() - out0);
  double rate = n / seconds;
  double lineBytesPerSecond = kBaud / 10.0;
  state.counters["exchanges_per_s"] = rate;
  state.counters["wire_line_ratio"] = (request + replies) / seconds / lineBytesPerSecond;
  state.counters["payload_line_ratio"] = kPayload * rate / lineBytesPerSecond;
  state.counters["request_bytes"] = request / n;
  state.counters["reply_bytes"] = replies / n;
  state.counters["overhead_ms"] = (seconds - (request + replies) / lineBytesPerSecond) / n * 1000.0;
  state.counters["failures"] = failures;
  // The line's own time for one exchange's bytes over the median exchange.
  const double lineSeconds = (request + replies) / n / lineBytesPerSecond;
  if (failures) velbench::PrintFailed("wire_line_ratio", ">=0.85");
  else velbench::PrintRatio("wire_line_ratio", lineSeconds / velbench::Median(each), ">=0.85");
  Linkhelp_destroy(h);
  std::filesystem::remove_all(dir);
}

int64_t exchanges() {
  const char* e = std::getenv("VELMORA_BENCH_EXCHANGES");
  return e ? std::max<int64_t>(1, std::atoll(e)) : velbench::Smoke() ? 100 : velbench::Pick<int64_t>(10000, 2000);
}

}  // namespace

BENCHMARK(BM_Read256OverPty)->Iterations(exchanges())->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
