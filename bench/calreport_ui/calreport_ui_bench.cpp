// The calibration report window's RTF export of 1,000 selected records beside
// the core's document build and RTF writer for the same records, and the
// record list filled with 5,000 records beside a bare QTreeWidget filled with
// the same rows. RATIO lines from the medians of the iterations' wall times:
//   window_export_over_core (goal <= 1.2), fill_list_over_bare_tree (<= 1.5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
bool Written(const std::string& path) {
  std::error_code ec;
  const bool ok = std::filesystem::file_size(path, ec) > 0 && !ec;
  std::filesystem::remove(path, ec);
  return ok;
}

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

void BM_WindowExport1000(benchmark::State& st) {
  ModuleState state;
  state.kept.records = Records(1000);
  ui::CVelDllMain window(state, nullptr);
  auto prompts = std::make_unique<PathPrompts>();
  prompts->path = Dir().filePath("window.rtf");
  window.SetPrompts(std::move(prompts));
  window.FillRecordList();
  window.RecordList()->selectAll();
  window.OnCommand(ui::kIdExportReports);  // keeps the path, asks the host to wait
  const std::string path = Dir().filePath("window.rtf").toStdString();
  auto& times = Times()["window_export"];
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    modkit_ui::SendHostMessage(&window, modkit::WM_MODULE_EXPORT);
    times.push_back(Since(start));
    if (!Written(path)) {
      st.SkipWithError("the window wrote no export");
      return;
    }
  }
}
BENCHMARK(BM_WindowExport1000)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_CoreExport1000(benchmark::State& st) {
  // The module's own value context, as the window's documents read it.
  ModuleState state;
  const auto records = Records(1000);
  CLangManager labels{"no-language-file.ini", "report", 0};
  const std::string path = Dir().filePath("core.rtf").toStdString();
  auto& times = Times()["core_export"];
  for (auto _ : st) {
    const auto start = std::chrono::steady_clock::now();
    ReportContext ctx{state.Values(), labels};
    modkit::ReportDocument doc;
    bool first = true;
    for (const auto& r : records) {
      if (r.HasCalibrationResults()) {
        if (!first) doc.AppendRtf(kPageBreakRtf);
        BuildCalibrationCertificate(r, doc, ctx);
        first = false;
      }
      if (r.HasBumpResults()) {
        doc.AppendRtf(kPageBreakRtf);
        BuildBumpTestCertificate(r, doc, ctx);
      }
      if (r.HasPolicyViolation()) {
        doc.AppendRtf(kPageBreakRtf);
        BuildViolationReport(r, doc, ctx);
      }
    }
    const std::string rtf = doc.ToRtf();
    velmora::writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size()));
    times.push_back(Since(start));
    if (!Written(path)) {
      st.SkipWithError("the core wrote no export");
      return;
    }
  }
}
BENCHMARK(BM_CoreExport1000)->Iterations(7)->Unit(benchmark::kMillisecond);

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
  if (!t["window_export"].empty() && !t["core_export"].empty())
    velbench::PrintRatio("window_export_over_core", t["window_export"], t["core_export"], "<=1.2");
  if (!t["window_fill"].empty() && !t["bare_fill"].empty())
    velbench::PrintRatio("fill_list_over_bare_tree", t["window_fill"], t["bare_fill"], "<=1.5");
  return 0;
}
