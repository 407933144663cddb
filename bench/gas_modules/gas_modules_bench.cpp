// Whole runs over a pty whose simulator carries both directions at 115200
// baud and answers at once: the gas library's Get and Set, and a
// user-configuration package of 1,000 items. Reports the bytes each way and
// line_ratio, the line time of those bytes (10 bits a byte) over the
// elapsed time; 1 would be a line never idle. Each run also prints a RATIO
// line: the elapsed time over the line time of its bytes, medians of the
// repetitions.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corehelp/shared_files.h"
#include "gaslib/gas_road.h"
#include "platform/folders.h"
#include "qfw/qfw_writer.h"
#include "usertool/apply.h"
#include "velbench/ratio.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/transport.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kBaud = 115200;

struct Line {
  fs::path dir = velmora::makeTempFolder("bench-gas").value();
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};

  void Open() {
    const std::string sn = "PG000123456";
    node->serial = velsim::Bytes(sn.begin(), sn.end());
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    fs::create_directories(corehelp::HostSettingsFile().parent_path());
    node->faults.baud = kBaud;
    pty = std::make_unique<velsim::PtyTransport>(node);
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = kBaud;
    header.version = node->version;
    header.address1 = node->address1;
    header.address2 = node->address2;
  }
  ~Line() {
    pty.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Per figure: each repetition's elapsed time and the line time of its
// bytes; a failed run counts as never done.
struct Figure {
  std::vector<double> elapsed, line;
  int failures = 0;
};
std::map<std::string, Figure>& Figures() {
  static std::map<std::string, Figure> f;
  return f;
}

void Measure(benchmark::State& state, const char* name, Line& line, const std::function<int()>& run) {
  double seconds = 0, in = 0, out = 0;
  int failures = 0;
  Figure& figure = Figures()[name];
  for (auto _ : state) {
    const uint64_t in0 = line.pty->bytesIn(), out0 = line.pty->bytesOut();
    const auto start = std::chrono::steady_clock::now();
    if (run() != 0) ++failures;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += took;
    const double bytes = double(line.pty->bytesIn() - in0) + double(line.pty->bytesOut() - out0);
    in += double(line.pty->bytesIn() - in0);
    out += double(line.pty->bytesOut() - out0);
    figure.elapsed.push_back(took);
    figure.line.push_back(bytes * 10.0 / kBaud);
  }
  figure.failures += failures;
  const double n = double(state.iterations());
  state.counters["bytes_to_instrument"] = in / n;
  state.counters["bytes_from_instrument"] = out / n;
  state.counters["line_ratio"] = ((in + out) * 10.0 / kBaud) / seconds;
  state.counters["failures"] = failures;
}

InputModuleData GasRecord(const Line& line) {
  InputModuleData r{};
  r.link = line.header;
  r.id = velsim::gaslib::kGaslibId;
  r.firmwareNumber = 21001;
  const std::string sn(line.node->serial.begin(), line.node->serial.end());
  std::snprintf(r.serial, sizeof r.serial, "%s", sn.c_str());
  return r;
}

void BM_GaslibGet(benchmark::State& state) {
  Line line;
  velsim::gaslib::GaslibInstrument gas;
  gas.table.resize(227, velsim::Bytes(128, 0x41));
  gas.installOn(*line.node);
  line.Open();
  const InputModuleData record = GasRecord(line);
  gaslib::RunHooks hooks;
  // An empty current copy: the header differs, so the table is read too.
  Measure(state, "gaslib_get", line, [&] {
    gaslib::CModuleData current, incoming;
    return gaslib::DownloadLibrary(record, current, incoming, hooks);
  });
}

void BM_GaslibSet(benchmark::State& state) {
  Line line;
  velsim::gaslib::GaslibInstrument gas;
  gas.installOn(*line.node);
  line.Open();
  const InputModuleData record = GasRecord(line);
  gaslib::CModuleData source;
  source.libraryVersion = 4;
  source.calRefIndex = 3;
  gaslib::RunHooks hooks;
  Measure(state, "gaslib_set", line, [&] { return gaslib::UploadLibrary(record, source, hooks); });
}

void BM_UsertoolApply1000(benchmark::State& state) {
  Line line;
  line.node->registerCommand(0x6010, [](velsim::Node&, const velsim::Request& r) {
    return velsim::Reply::ok(velsim::Bytes(r.payload.rbegin(), r.payload.rend()));
  });
  line.Open();
  const fs::path folder = line.dir / "usercfg";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  std::string xml = "<content><device_info><item/></device_info><data_section>";
  for (int i = 0; i < 1000; ++i) xml += R"(<item cmd1="60" cmd2="10" data="01 02 03 04"/>)";
  xml += "</data_section></content>";
  qfw::CQfwPackageWriter w;
  w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
  if (w.Write(folder / "bench.ezcfg") != 0) {
    state.SkipWithError("no package");
    return;
  }
  ::chmod((folder / "bench.ezcfg").c_str(), 0644);
  usertool::ApplyRequest request;
  request.package = folder / "bench.ezcfg";
  request.link = line.header;
  request.accessMask = 0xFF;
  usertool::ApplyHooks hooks;
  Measure(state, "usertool_apply_1000", line, [&] { return usertool::ApplyPackage(request, hooks); });
}

}  // namespace

BENCHMARK(BM_GaslibGet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GaslibSet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UsertoolApply1000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The goals: each run within so many times the line time of its bytes.
  const std::pair<const char*, const char*> goals[] = {
      {"gaslib_get", "<=2"}, {"gaslib_set", "<=2"}, {"usertool_apply_1000", "<=2"}};
  int status = 0;
  for (const auto& [name, goal] : goals) {
    auto it = Figures().find(name);
    if (it == Figures().end()) continue;
    if (it->second.failures) {
      std::fprintf(stderr, "%s: %d runs failed\n", name, it->second.failures);
      status = 1;
      continue;
    }
    velbench::PrintRatio(name, it->second.elapsed, it->second.line, goal);
  }
  return status;
}
