// The transfers of the datalog window from a simulated Pellum3 over a pty:
// the memory dump and Download All of the event datalog (below). The dump,
// as the window starts it: the link opens at 19200, the instrument offers codes up to 11,
// its throttle follows the switch to 115200, and the whole memory comes in
// exchanges of 128 bytes, saved as the raw file (the debug switch is on, as
// it must be for a user to reach the dump). The full run reads it once; the
// quick run reads 128 KiB three times. VELMORA_BENCH_DUMP_BYTES sets any
// other size.
//
// line_use: (request + reply bytes) x 10 / baud over the time elapsed, from
// the moment the instrument heard the first dump request to the moment it
// heard the switch back to the old rate (the dump read and saved), both
// directions paced (goal 0.9 or more); payload_share: 128 over the frame
// bytes of one exchange; gap_ms: the time per exchange beyond what its bytes
// take on the line. The saved file must be the instrument's memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "velbench/ratio.h"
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
  return n ? (n + 127) / 128 * 128 : velbench::Pick<size_t>(0x800000, 0x8000);
}

// The one raw file the dump saved under `dir`, read whole; empty when there
// is not exactly one.
std::vector<uint8_t> SavedDump(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".bin") found.push_back(e.path());
  if (found.size() != 1) return {};
  std::ifstream in(found[0], std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A simulated Pellum3 on a pty whose line is paced both ways at `baud`,
// with the module's record for it. Bytes on the line are counted from
// MarkStart() (called from the simulator when the measured work begins).
struct Rig {
  explicit Rig(uint32_t baud) {
    dir = velmora::makeTempFolder("bench-dump").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    node = std::make_shared<velsim::Node>();
    node->serial = velsim::Bytes(serial.begin(), serial.end());
    node->faults.baud = baud;
  }
  void Start() {
    sim.installOn(*node);
    pty = std::make_unique<velsim::PtyTransport>(node);
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    record.id = node->id;
    std::copy(serial.begin(), serial.end(), record.serial);
    record.link = corehelp::dxbDefault();
    record.link.transport = DXB_TRANSPORT_SERIAL;
    record.link.serialPort = 7;
    record.link.baudRate = static_cast<int32_t>(node->faults.baud);
    record.link.version = node->version;
  }
  void MarkStart() {
    if (!pty) return;
    firstAt = Clock::now();
    firstIn = pty->bytesIn();
    firstOut = pty->bytesOut();
  }
  // The end of the measured work, when it is not the end of the run.
  void MarkEnd() {
    if (!pty) return;
    lastIn = pty->bytesIn();
    lastOut = pty->bytesOut();
    lastAt = Clock::now();
    ended = true;
  }
  double LineBytes() const {
    return static_cast<double>(pty->bytesIn() - firstIn + pty->bytesOut() - firstOut);
  }
  ~Rig() {
    pty.reset();
    std::filesystem::remove_all(dir);
  }

  const std::string serial = "P3SIM00001";
  std::filesystem::path dir;
  std::shared_ptr<velsim::Node> node;
  datalogsim::DatalogSim sim;
  std::unique_ptr<velsim::PtyTransport> pty;
  InputModuleData record;
  std::atomic<uint64_t> firstIn{0}, firstOut{0}, lastIn{0}, lastOut{0};
  Clock::time_point firstAt{}, lastAt{};
  std::atomic<bool> ended{false};
};

void BM_MemoryDump(benchmark::State& state) {
  Rig rig(19200);
  const size_t bytes = DumpBytes();
  rig.sim.memory = datalogsim::MemoryWithEvents(bytes, datalogsim::PlainEvents(3));
  for (uint8_t c = 0; c <= 11; ++c) rig.sim.baudCodes.push_back(c);
  // The counts of the two commands before the run being measured.
  std::atomic<size_t> dumpsBefore{0}, switchesBefore{0};
  rig.sim.onRequest = [&](uint16_t code, size_t n) {
    // The run's first dump request has been heard: it is counted from here,
    // up to the switch back, which comes once the dump is read and saved.
    if (code == 0x4030 && n == dumpsBefore) rig.MarkStart();
    if (code == 0x423B && n == switchesBefore + 1) rig.MarkEnd();
  };
  rig.Start();
  rig.record.debugEnabled = 1;
  logbook::CModuleData kept, download;
  NullDownloadSink sink;
  DatalogCopies copies(rig.record, &sink, nullptr);
  velmora::ManualResetEvent cancel;
  // Line use: the time the bytes take on the line over the time elapsed.
  std::vector<double> lineSeconds, elapsed;

  for (auto _ : state) {
    std::filesystem::remove_all(copies.RawFolder());
    dumpsBefore = rig.sim.count(0x4030);
    switchesBefore = rig.sim.count(0x423B);
    rig.ended = false;
    DownloadModule module{&rig.record, &kept, &download, &copies, {}, {}};
    const int rc = ThreadCommDownload({kModeDumpMemory, 0, {}}, module, sink, &cancel);
    const double exchanges = static_cast<double>(rig.sim.count(0x4030) - dumpsBefore);
    const bool whole = rc == 0 && rig.ended && exchanges == static_cast<double>(bytes / 128) &&
                       SavedDump(rig.dir) == rig.sim.memory;
    if (!whole) {
      state.SkipWithError(("dump ended with " + std::to_string(rc) + ", " + std::to_string(exchanges) +
                           " exchanges; the saved file is not the memory, or no switch back")
                              .c_str());
      break;
    }
    // The bytes heard before the first mark are its request's, whose line
    // time is not in the elapsed time either; the switch back's request is in
    // both.
    const double lineBytes = static_cast<double>(rig.lastIn - rig.firstIn + rig.lastOut - rig.firstOut);
    const double seconds = std::chrono::duration<double>(rig.lastAt - rig.firstAt).count();
    const double baud = 115200;
    lineSeconds.push_back(lineBytes * 10 / baud);
    elapsed.push_back(seconds);
    state.counters["exchanges"] = exchanges;
    state.counters["line_use"] = lineSeconds.back() / seconds;
    state.counters["payload_share"] = 128 * exchanges / lineBytes;
    state.counters["gap_ms"] = (seconds - lineBytes * 10 / baud) / exchanges * 1000;
    state.counters["seconds"] = seconds;
    state.counters["switches"] = static_cast<double>(rig.sim.baudSwitches().size());
  }
  velbench::PrintRatio("logbook_dump_line_use", lineSeconds, elapsed, ">=0.9");
}
BENCHMARK(BM_MemoryDump)->Iterations(velbench::Pick(1, 3))->Unit(benchmark::kSecond);

// Download All of an instrument's event datalog, as the window starts it
// (mode 1): the event list, then each event's length and its chunks, over
// a line paced both ways at 115200 baud. line_use: the bytes on the line x
// 10 / baud / elapsed from the first list request to the end of the run
// (goal 0.9 or more). The events must all arrive, each with its records.
void BM_EventDownload(benchmark::State& state) {
  Rig rig(115200);
  datalogsim::FEventSpec spec;
  spec.records = velbench::Pick(3000, 1000);
  spec.sensors = {datalogsim::SensorSpec{1, 1, "CO", 1, 0x08, 0x06, 35, 200},
                  datalogsim::SensorSpec{2, 1, "H2S", 1, 0x08, 0x06, 10, 15},
                  datalogsim::SensorSpec{4, 1, "O2", 3, 0x08, 0x06, 195, 235}};
  for (uint16_t i = 0; i < 8; ++i) {
    spec.start = datalogsim::AddSeconds(datalogsim::Time6{24, 3, 1, 8, 0, 0}, int64_t{i} * 86400);
    spec.seed = i;
    rig.sim.events.push_back(datalogsim::BuildFEvent(spec));
  }
  rig.sim.onRequest = [&](uint16_t code, size_t n) {
    if (code == 0x2080 && n == 0) rig.MarkStart();
  };
  rig.Start();
  rig.record.extra.datalogRev = 'F';
  NullDownloadSink sink;
  velmora::ManualResetEvent cancel;
  std::vector<double> lineSeconds, elapsed;
  for (auto _ : state) {
    logbook::CModuleData kept, download;
    DatalogCopies copies(rig.record, &sink, nullptr);
    DownloadModule module{&rig.record, &kept, &download, &copies, {}, {}};
    const int rc = ThreadCommDownload({kModeDownloadAll, 0, {}}, module, sink, &cancel);
    const auto end = Clock::now();
    bool whole = rc == 0 && kept.events.size() == rig.sim.events.size();
    for (const auto& e : kept.events) whole = whole && e.downloaded && e.GetRecordCount() == spec.records;
    if (!whole) {
      state.SkipWithError(("download ended with " + std::to_string(rc)).c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(end - rig.firstAt).count();
    lineSeconds.push_back(rig.LineBytes() * 10 / 115200.0);
    elapsed.push_back(seconds);
    state.counters["line_use"] = lineSeconds.back() / seconds;
    state.counters["seconds"] = seconds;
    state.counters["chunks"] = static_cast<double>(rig.sim.chunksServed());
    // The next run asks from the start again.
    rig.sim.onRequest = [&, listed = rig.sim.count(0x2080)](uint16_t code, size_t n) {
      if (code == 0x2080 && n == listed) rig.MarkStart();
    };
  }
  velbench::PrintRatio("logbook_event_download_line_use", lineSeconds, elapsed, ">=0.9");
}
BENCHMARK(BM_EventDownload)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
