// Export of the selected records' documents: for each record the
// calibration certificate, the bump test certificate and the violation
// report, page breaks between them, into one report document written as RTF
// to a file.
//   Build/N     the builders, the RTF writer and the file write
//   Replay/N    the same paragraphs and runs appended again, written the same
//               way: what any builder of these documents costs at least
//   PlainWrite/N the RTF bytes written to a file, for the MB/s beside it
// RATIO lines, from the medians of the iterations' wall times:
//   build_over_replay   Build/1000 over Replay/1000 (goal <= 2)
//   per_record_1000_100 Build/1000 per record over Build/100 per record
//                       (goal <= 1.2)
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <fcntl.h>

#include "calreport/lang_manager.h"
#include "calreport/report_builders.h"
#include "calreport_fixture.h"
#include "platform/folders.h"
#include "velbench/ratio.h"

namespace {

using namespace calreport;

// Eight sensors with every step done, three gas cylinders in inlet mode and
// a policy violation, so every block of every document is written.
EventAll FixtureRecord(int n) {
  stationsim::RecordSpec spec;
  spec.format = 3;
  spec.stationFlags = 0x03;
  spec.enabledMask = 0x00FF;
  spec.gasCount = 6;
  spec.calPolicy = 1;
  spec.calDate.b[2] = static_cast<uint8_t>(1 + n % 28);
  EventAll r;
  r.entry = stationsim::RecordEntry(spec);
  for (uint8_t s = 0; s < 8; ++s) {
    stationsim::SensorSpec sensor;
    sensor.slot = s;
    sensor.id = static_cast<uint8_t>(1 + s % 6);
    sensor.done = 0x1F;
    sensor.passed = s == 3 ? 0x0F : 0x1F;
    if (s == 5) sensor.failure[1] = 0x04;
    r.results.push_back(stationsim::SensorEntry(sensor));
  }
  for (int g = 0; g < 6; ++g) {
    stationsim::GasSpec gas;
    gas.lot = "LOT-" + std::to_string(g / 2);
    gas.inlet = static_cast<uint8_t>(1 + g / 2);
    gas.masks[1] = static_cast<uint16_t>(0xFF);
    gas.masks[3] = static_cast<uint16_t>(0xF0);
    r.gases.push_back(stationsim::GasItemBytes(gas));
  }
  r.detailsPresent = 1;
  r.SetRecordDate(nullptr);
  return r;
}

struct Setup {
  modkit::SensorTable sensors;
  modkit::UnitTable units;
  InputModuleData record{};
  Setup() {
    modkit::SensorTable::Builder sb;
    sb.AddXml(R"(<content><Sensor ID="1" SubID="1" Category="0"><Name2>CO</Name2></Sensor>
      <Sensor ID="4" SubID="1" Category="4"><Name2>O2</Name2></Sensor>
      <Sensor ID="6" SubID="1" Category="3"><Name2>Gamma</Name2></Sensor></content>)");
    sensors = std::move(sb).Build();
    modkit::UnitTable::Builder ub;
    ub.AddXml(R"(<content><UnitCode ID="1" Type="1"><Name>ppm</Name></UnitCode></content>)");
    units = std::move(ub).Build();
  }
};

const std::vector<EventAll>& Records(size_t n) {
  static std::vector<EventAll> all;
  while (all.size() < n) all.push_back(FixtureRecord(static_cast<int>(all.size())));
  return all;
}

void Export(modkit::ReportDocument& doc, const std::vector<EventAll>& records, size_t n, ReportContext& ctx) {
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    const EventAll& r = records[i];
    if (r.HasCalibrationResults()) {
      if (!first) doc.AppendRtf(kPageBreakRtf);
      BuildCalibrationCertificate(r, doc, ctx);
      first = false;
    }
    if (r.HasBumpResults()) {
      if (!first) doc.AppendRtf(kPageBreakRtf);
      BuildBumpTestCertificate(r, doc, ctx);
      first = false;
    }
    if (r.HasPolicyViolation()) {
      if (!first) doc.AppendRtf(kPageBreakRtf);
      BuildViolationReport(r, doc, ctx);
      first = false;
    }
  }
}

// The paragraphs and runs of a built document appended again, in order.
void Replay(const modkit::ReportDocument& from, modkit::ReportDocument& to) {
  for (const auto& block : from.Blocks()) {
    if (std::holds_alternative<modkit::ReportPageBreak>(block)) {
      to.AppendPageBreak();
      continue;
    }
    const auto* p = std::get_if<modkit::ReportParagraph>(&block);
    if (!p) continue;
    std::vector<int> widths;
    int last = 0;
    for (int stop : p->tabStops) {
      widths.push_back(stop - last);
      last = stop;
    }
    to.SetTabStops(widths);
    for (const auto& run : p->runs) to.AppendText(run.text, run.format);
    if (p->closed && !p->runs.empty()) to.AppendText("\r\n", p->runs.back().format);
  }
}

std::filesystem::path OutFile() {
  static const auto path = velmora::makeTempFile("calreport-bench", ".rtf").value();
  return path;
}

// Whether all bytes were written.
bool WriteFile(const std::string& bytes) {
  const int fd = ::open(OutFile().c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

// Wall seconds of every iteration, per benchmark and record count.
std::map<std::string, std::vector<double>>& Times() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}
std::vector<double>& TimesOf(const char* name, size_t n) { return Times()[std::string(name) + "/" + std::to_string(n)]; }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Build(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Setup setup;
  const auto& records = Records(n);
  size_t bytes = 0;
  // The window keeps one language manager for its lifetime.
  CLangManager labels{"no-language-file.ini", "report", 0};
  auto& times = TimesOf("build", n);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ReportContext ctx{ValueContext{&setup.record, &setup.sensors, &setup.units}, labels};
    modkit::ReportDocument doc;
    Export(doc, records, n, ctx);
    const std::string rtf = doc.ToRtf();
    if (!WriteFile(rtf) || rtf.find("CALIBRATION CERTIFICATE") == std::string::npos) {
      state.SkipWithError("the export was not written");
      return;
    }
    times.push_back(Since(start));
    bytes = rtf.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Replay(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Setup setup;
  CLangManager labels{"no-language-file.ini", "report", 0};
  ReportContext ctx{ValueContext{&setup.record, &setup.sensors, &setup.units}, labels};
  modkit::ReportDocument built;
  Export(built, Records(n), n, ctx);
  size_t bytes = 0;
  auto& times = TimesOf("replay", n);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    modkit::ReportDocument doc;
    Replay(built, doc);
    const std::string rtf = doc.ToRtf();
    if (!WriteFile(rtf)) {
      state.SkipWithError("the replay was not written");
      return;
    }
    times.push_back(Since(start));
    bytes = rtf.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PlainWrite(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  Setup setup;
  CLangManager labels{"no-language-file.ini", "report", 0};
  ReportContext ctx{ValueContext{&setup.record, &setup.sensors, &setup.units}, labels};
  modkit::ReportDocument built;
  Export(built, Records(n), n, ctx);
  const std::string rtf = built.ToRtf();
  for (auto _ : state)
    if (!WriteFile(rtf)) {
      state.SkipWithError("the file was not written");
      return;
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}

// Enough iterations of each for a median: the 1000-record runs take a second.
BENCHMARK(BM_Build)->Arg(1)->Arg(100)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(1000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay)->Arg(1)->Arg(100)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Replay)->Arg(1000)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Times();
  if (!t["build/1000"].empty() && !t["replay/1000"].empty())
    velbench::PrintRatio("build_over_replay", t["build/1000"], t["replay/1000"], "<=2");
  if (!t["build/1000"].empty() && !t["build/100"].empty()) {
    // Per record: the 1000-record time over ten times the 100-record time.
    std::vector<double> per100;
    for (double v : t["build/100"]) per100.push_back(v * 10);
    velbench::PrintRatio("per_record_1000_100", t["build/1000"], per100, "<=1.2");
  }
  return 0;
}
