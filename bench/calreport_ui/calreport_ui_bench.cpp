// The calibration report window's RTF export of 1,000 selected records beside
// the core's document build and RTF writer for the same records, and the
// record list filled with 5,000 records beside a bare QTreeWidget filled with
// the same rows. RATIO lines from the medians of the iterations' wall times:
//   window_export_over_core (goal <= 1.2), fill_list_over_bare_tree (<= 1.5).
// The two exports are timed in turn; the window's time runs until the events
// its export queued are handled; both sides must write the same bytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "calreport/download.h"
#include "calreport/lang_manager.h"
#include "calreport/report_builders.h"
#include "calreport_fixture.h"
#include "calreport_module/module_state.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "platform/atomic_file.h"
#include "vel_dll_main.h"
#include "velbench/ratio.h"

namespace {

using namespace calreport;

// The records an export holds (a tenth under VELMORA_BENCH_QUICK=1, small
// enough for an instruction count under valgrind).
const size_t kExported = velbench::Smoke() ? 20 : velbench::Pick<size_t>(1000, 100);

struct PathPrompts : ui::Prompts {
  QString path;
  bool Ask(QWidget*, const QString&, const QString&) override { return true; }
  void Tell(QWidget*, const QString&, const QString&, bool) override {}
  QString SaveFile(QWidget*, const ui::SaveRequest&) override { return path; }
};

std::vector<EventAll> Records(size_t n) {
  stationsim::FixtureStation f;
  std::vector<EventAll> out;
  for (size_t i = 0; i < n; ++i) {
    EventAll r;
    ParseBumpCalEntries(f.RecordRun(static_cast<int>(i % 3)), r, nullptr);
    r.detailsPresent = 1;
    out.push_back(std::move(r));
  }
  return out;
}

std::map<std::string, std::vector<double>>& Times() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The last export of each side, to check that both wrote the same file.
std::map<std::string, std::string>& Exports() {
  static std::map<std::string, std::string> exports;
  return exports;
}
bool Written(const std::string& path, const char* side) {
  std::string bytes = Contents(path);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (bytes.empty()) return false;
  Exports()[side] = std::move(bytes);
  return true;
}

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// The window's export and the core's, taken in turn so that both see the
// same machine and the same heap; one unmeasured round of each first.
void BM_WindowExportBesideCore(benchmark::State& st) {
  ModuleState state;
  state.kept.records = Records(kExported);
  ui::CVelDllMain window(state, nullptr);
  auto prompts = std::make_unique<PathPrompts>();
  prompts->path = Dir().filePath("window.rtf");
  window.SetPrompts(std::move(prompts));
  window.FillRecordList();
  window.RecordList()->selectAll();
  window.OnCommand(ui::kIdExportReports);  // keeps the path, asks the host to wait
  const std::string windowPath = Dir().filePath("window.rtf").toStdString();
  auto windowExport = [&] {
    modkit_ui::SendHostMessage(&window, modkit::WM_MODULE_EXPORT);
    // What the export leaves queued runs as soon as the event loop does.
    QApplication::processEvents();
    return true;
  };

  // The core builds in the module's own context (its values and the page
  // fonts' measure the window set), as the window's documents do.
  std::vector<const EventAll*> selected;
  for (const auto& r : state.kept.records) selected.push_back(&r);
  CLangManager labels{"no-language-file.ini", "report", 0};
  const std::string corePath = Dir().filePath("core.rtf").toStdString();
  auto coreExport = [&] {
    // The document and its text are freed inside the time, as the
    // window's are when its export returns.
    ReportContext ctx = state.MakeReportContext(labels);
    modkit::ReportDocument doc;
    BuildSelectedReports(selected, {1, 1, 1}, doc, ctx);
    const std::string rtf = doc.ToRtf();
    return velmora::writeFileAtomically(corePath, std::span(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
  };

  bool ok = windowExport() && Written(windowPath, "window") && coreExport() && Written(corePath, "core");
  for (auto _ : st) {
    const double w = velbench::Seconds(windowExport, &ok);
    ok = ok && Written(windowPath, "window");
    const double c = velbench::Seconds(coreExport, &ok);
    ok = ok && Written(corePath, "core");
    if (!ok) break;
    Times()["window_export"].push_back(w);
    Times()["core_export"].push_back(c);
  }
  // Both sides export the same documents of the same records.
  if (!ok || Exports()["window"] != Exports()["core"]) {
    st.SkipWithError(ok ? "the window and the core wrote different exports" : "an export wrote no file");
    Times()["window_export"].clear();
  }
}
BENCHMARK(BM_WindowExportBesideCore)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_WindowFillList5000(benchmark::State& st) {
  ModuleState state;
  state.kept.records = Records(5000);
  ui::CVelDllMain window(state, nullptr);
  auto& times = Times()["window_fill"];
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    window.FillRecordList();
    times.push_back(Since(start));
  }
  if (window.RecordList()->topLevelItemCount() != 5000) st.SkipWithError("the list does not hold the records");
}
BENCHMARK(BM_WindowFillList5000)->Unit(benchmark::kMillisecond);

void BM_BareTreeFill5000(benchmark::State& st) {
  const auto records = Records(5000);
  QTreeWidget tree;
  tree.setColumnCount(2);
  tree.setSortingEnabled(true);
  auto& times = Times()["bare_fill"];
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    tree.clear();
    QList<QTreeWidgetItem*> rows;
    for (size_t i = 0; i < records.size(); ++i) {
      auto* item = new QTreeWidgetItem;
      item->setText(0, QString::asprintf("%03d", static_cast<int>(i) + 1));
      item->setText(1, QString::fromStdU16String(records[i].DateText()));
      item->setData(0, Qt::UserRole, static_cast<int>(i));
      rows.push_back(item);
    }
    tree.addTopLevelItems(rows);
    times.push_back(Since(start));
  }
  if (tree.topLevelItemCount() != 5000) st.SkipWithError("the tree does not hold the rows");
}
BENCHMARK(BM_BareTreeFill5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(calreport);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Times();
  if (t["window_export"].empty() || t["core_export"].empty())
    velbench::PrintFailed("window_export_over_core", "<=1.2");
  else
    velbench::PrintRatio("window_export_over_core", t["window_export"], t["core_export"], "<=1.2");
  if (!t["window_fill"].empty() && !t["bare_fill"].empty())
    velbench::PrintRatio("fill_list_over_bare_tree", t["window_fill"], t["bare_fill"], "<=1.5");
  return 0;
}
