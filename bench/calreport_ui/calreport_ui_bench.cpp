#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>

#include "calreport/download.h"
#include "calreport/report_builders.h"
#include "calreport_fixture.h"
#include "calreport_module/module_state.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "platform/atomic_file.h"
#include "vel_dll_main.h"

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
  for (auto _ : st) modkit_ui::SendHostMessage(&window, modkit::WM_MODULE_EXPORT);
}
BENCHMARK(BM_WindowExport1000)->Unit(benchmark::kMillisecond);

void BM_CoreExport1000(benchmark::State& st) {
  // The module's own value context, as the window's documents read it.
  ModuleState state;
  const auto records = Records(1000);
  DefaultReportLabels labels;
  const std::string path = Dir().filePath("core.rtf").toStdString();
  for (auto _ : st) {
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
  }
}
BENCHMARK(BM_CoreExport1000)->Unit(benchmark::kMillisecond);

void BM_WindowFillList5000(benchmark::State& st) {
  ModuleState state;
  state.kept.records = Records(5000);
  ui::CVelDllMain window(state, nullptr);
  for (auto _ : st) window.FillRecordList();
}
BENCHMARK(BM_WindowFillList5000)->Unit(benchmark::kMillisecond);

void BM_BareTreeFill5000(benchmark::State& st) {
  const auto records = Records(5000);
  QTreeWidget tree;
  tree.setColumnCount(2);
  tree.setSortingEnabled(true);
  for (auto _ : st) {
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
  }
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
  return 0;
}
