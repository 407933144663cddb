// Download All of the records a docking station keeps for the instrument in
// its cradle (Bump_Cal.lst and its numbered part, Event.lst, the events'
// headers and data files), through corehelp and the transport server to the
// simulated station on a pty paced at 115200 baud both ways. Every iteration
// starts from an empty record set. Prints the bytes each way and a RATIO
// line: the elapsed time over the wire time of those bytes (10 bits a byte),
// medians of the iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "calreport/download.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"
#include "played_station.h"
#include "velbench/ratio.h"
#include "velsim/transport.h"

namespace {

using namespace calreport;

constexpr uint32_t kBaud = 115200;

void BM_StationDownloadAll(benchmark::State& st) {
  const auto dir = velmora::makeTempFolder("bench-calreport-station").value();
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  std::filesystem::create_directories(corehelp::HostSettingsFile().parent_path());
  auto instrument = std::make_shared<velsim::Node>();
  auto station = std::make_shared<velsim::Node>(velsim::Node::Kind::Station);
  station->setCradle(1, instrument);
  stationsim::PlayedStation played;
  played.Install(*station, *instrument);
  station->faults.baud = kBaud;
  velsim::PtyTransport pty(station);
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty.slavePath() << "\r\n";

  CModuleData kept, download;
  CalibrationState state;
  state.kept = &kept;
  state.download = &download;
  std::snprintf(state.record.serial, sizeof state.record.serial, "%s", played.instrumentSerial.c_str());
  auto& h = state.record.link;
  h.transport = DXB_TRANSPORT_SERIAL;
  h.serialPort = 7;
  h.baudRate = kBaud;
  h.version = station->version;
  h.address1 = station->address1;
  h.address2 = station->address2;
  h.stationMode = 1;
  h.cradle = 1;

  std::vector<double> elapsed, line;
  double in = 0, out = 0;
  for (auto _ : st) {
    kept = CModuleData();
    const uint64_t in0 = pty.bytesIn(), out0 = pty.bytesOut();
    const auto start = std::chrono::steady_clock::now();
    DownloadRequest request;
    request.mode = DownloadMode::All;
    velmora::Worker<int> worker;
    worker.start(MakeCalibrationJob(request, state));
    const int result = worker.get();
    elapsed.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    const double bytes = static_cast<double>(pty.bytesIn() - in0 + pty.bytesOut() - out0);
    line.push_back(bytes * 10.0 / kBaud);
    in = static_cast<double>(pty.bytesIn() - in0);
    out = static_cast<double>(pty.bytesOut() - out0);
    const size_t expected = stationsim::PlayedStation::kListRecords + stationsim::PlayedStation::kEventRecords;
    if (result != 0 || kept.records.size() != expected) {
      st.SkipWithError(("the download failed: result " + std::to_string(result) + ", " +
                        std::to_string(kept.records.size()) + " records")
                           .c_str());
      break;
    }
  }
  st.counters["bytes_in"] = in;
  st.counters["bytes_out"] = out;
  std::filesystem::remove_all(dir);
  if (!st.error_occurred()) velbench::PrintRatio("station_download_all", elapsed, line, "<=1.3");
}
BENCHMARK(BM_StationDownloadAll)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
