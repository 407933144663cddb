// The memory dump of a simulated Pellum3 over a pty, as the datalog window
// starts it: the link opens at 19200, the instrument offers codes up to 11,
// its throttle follows the switch to 115200, and the whole memory comes in
// exchanges of 128 bytes. VELMORA_BENCH_DUMP_BYTES shortens the memory for
// a trial run.
//
// line_use: (request + reply bytes) x 10 / baud / elapsed over the dump's
// exchanges, both directions paced (goal 0.9 or more); payload_share: 128
// over the frame bytes of one exchange; gap_ms: the time per exchange beyond
// what its bytes take on the line.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "corehelp/shared_files.h"
#include "datalog_sim/datalog_sim.h"
#include "logbook/download/datalog_copies.h"
#include "logbook/download/download_sink.h"
#include "logbook/download/download_thread.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velsim/transport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace logbook::download;

size_t DumpBytes() {
  const char* v = std::getenv("VELMORA_BENCH_DUMP_BYTES");
  size_t n = v ? std::strtoull(v, nullptr, 10) : 0;
  return n ? (n + 127) / 128 * 128 : 0x800000;
}

void BM_MemoryDump(benchmark::State& state) {
  const auto dir = velmora::makeTempFolder("bench-dump").value();
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  const std::string serial = "P3SIM00001";
  auto node = std::make_shared<velsim::Node>();
  node->serial = velsim::Bytes(serial.begin(), serial.end());
  node->faults.baud = 19200;
  datalogsim::DatalogSim sim;
  const size_t bytes = DumpBytes();
  sim.memory = datalogsim::MemoryWithEvents(bytes, datalogsim::PlainEvents(3));
  for (uint8_t c = 0; c <= 11; ++c) sim.baudCodes.push_back(c);
  velsim::PtyTransport* transport = nullptr;
  std::atomic<uint64_t> firstIn{0}, firstOut{0};
  Clock::time_point firstAt{};
  sim.onRequest = [&](uint16_t code, size_t n) {
    if (code == 0x4030 && n == 0 && transport) {
      // The first dump request has been heard: it is counted from here.
      firstAt = Clock::now();
      firstIn = transport->bytesIn();
      firstOut = transport->bytesOut();
    }
  };
  sim.installOn(*node);
  auto pty = std::make_unique<velsim::PtyTransport>(node);
  transport = pty.get();
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";

  InputModuleData record;
  record.id = node->id;
  std::copy(serial.begin(), serial.end(), record.serial);
  record.link = corehelp::dxbDefault();
  record.link.transport = DXB_TRANSPORT_SERIAL;
  record.link.serialPort = 7;
  record.link.baudRate = 19200;
  record.link.version = node->version;
  logbook::CModuleData kept, download;
  NullDownloadSink sink;
  DatalogCopies copies(record, &sink, nullptr);
  velmora::ManualResetEvent cancel;

  for (auto _ : state) {
    DownloadModule module{&record, &kept, &download, &copies, {}};
    const int rc = ThreadCommDownload({kModeDumpMemory, 0, {}}, module, sink, &cancel);
    const auto end = Clock::now();
    if (rc != 0) {
      state.SkipWithError(("dump ended with " + std::to_string(rc)).c_str());
      break;
    }
    const double exchanges = static_cast<double>(sim.count(0x4030));
    // The dump's bytes: from the first dump request to the last reply, less
    // the switch back that followed it (a few dozen bytes).
    const double lineBytes =
        static_cast<double>(transport->bytesIn() - firstIn + transport->bytesOut() - firstOut);
    const double seconds = std::chrono::duration<double>(end - firstAt).count();
    const double baud = 115200;
    state.counters["exchanges"] = exchanges;
    state.counters["line_use"] = lineBytes * 10 / baud / seconds;
    state.counters["payload_share"] = 128 * exchanges / lineBytes;
    state.counters["gap_ms"] = (seconds - lineBytes * 10 / baud) / exchanges * 1000;
    state.counters["seconds"] = seconds;
    state.counters["switches"] = static_cast<double>(sim.baudSwitches().size());
  }
  pty.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MemoryDump)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
