// Goals: the module's start (InitModule) on a description of 200 pages of
// 40 controls within 1.5x of making the same widgets with the same geometry
// directly; the first download through the first show (progress dialog,
// window bridge, controls filled) within 1.1x of the same download in the
// Qt-free core with the fake view, both on the same pty throttled to
// 115200 baud. The plug-in runs in the module harness, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cfgpro/comm_threads.h"
#include "cfgpro/context.h"
#include "cfgpro/page_loader.h"
#include "cfgpro/ui_bridge.h"
#include "config_controls/fake_control_view.h"
#include "modhost/module_harness.h"
#include "modkit/device_link.h"
#include "velbench/benchmark_ratios.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "tpf_writer.h"
#include "velsim/config_instrument.h"

namespace {

constexpr int kPages = 200, kControls = 40;
constexpr uint32_t kBaud = 115200;

struct Control {
  const char* element;
  int id, left, top, right, bottom;
};

// Control c of page p: a label, then edits, combos, checks and spin edits
// in turn, in two columns.
Control ControlOf(int page, int c) {
  static const char* kinds[] = {"text", "edit", "combo", "checkbox", "spinedit"};
  const int column = c % 2, row = c / 2;
  const int left = 20 + column * 300, top = 10 + row * 26;
  return {kinds[c % 5], page + c, left, top, left + 260, top + 22};
}

std::string GeneratedPages() {
  std::string xml = "\xEF\xBB\xBF<content>";
  for (int p = 1; p <= kPages; ++p) {
    const int page = p * 100;
    xml += "<sub id=\"" + std::to_string(page) + "\" name=\"Page " + std::to_string(p) + "\" icon=\"2\">";
    for (int c = 1; c <= kControls; ++c) {
      const Control k = ControlOf(page, c);
      xml += std::string("<") + k.element + " id=\"" + std::to_string(k.id) + "\" name=\"Control " +
             std::to_string(k.id) + "\" left=\"" + std::to_string(k.left) + "\" top=\"" + std::to_string(k.top) +
             "\" right=\"" + std::to_string(k.right) + "\" bottom=\"" + std::to_string(k.bottom) +
             "\" min=\"0\" max=\"100\" items=\"a||b||c\"/>";
    }
    xml += "</sub>";
  }
  return xml + "</content>";
}

std::string ShippedPages() {
  std::ifstream in(CFGPRO_SHIPPED_PAGES, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The plug-in reads velconfig2.tpf beside the running program.
bool InstallPages(const std::string& pages) {
  std::vector<uint8_t> bytes;
  std::string error;
  return tpftool::buildPackage({{"5_disp", std::vector<uint8_t>(pages.begin(), pages.end())}}, bytes, error) &&
         velmora::writeFileAtomically(velmora::programFolder() / "velconfig2.tpf", bytes);
}

void BM_InitModuleGeneratedPages(benchmark::State& state) {
  if (!InstallPages(GeneratedPages())) return state.SkipWithError("cannot write velconfig2.tpf");
  modhost::ModuleHarness harness;
  for (auto _ : state) {
    if (!harness.Load(CFGPRO_PLUGIN)) return state.SkipWithError("InitModule failed");
    state.PauseTiming();
    harness.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["controls"] = kPages * kControls;
}
BENCHMARK(BM_InitModuleGeneratedPages)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same widgets, hidden as the pages' controls are made, under one
// parent of the client's size.
void BM_SameWidgetsDirectly(benchmark::State& state) {
  for (auto _ : state) {
    auto client = std::make_unique<QWidget>();
    client->resize(800, 600);
    for (int p = 1; p <= kPages; ++p) {
      for (int c = 1; c <= kControls; ++c) {
        const Control k = ControlOf(p * 100, c);
        const QString caption = QStringLiteral("Control %1").arg(k.id);
        QWidget* w = nullptr;
        switch (c % 5) {
          case 0: w = new QLabel(caption, client.get()); break;
          case 1: w = new QLineEdit(client.get()); break;
          case 2: {
            auto* combo = new QComboBox(client.get());
            combo->addItems({"a", "b", "c"});
            w = combo;
            break;
          }
          case 3: w = new QCheckBox(caption, client.get()); break;
          default: {
            auto* spin = new QSpinBox(client.get());
            spin->setRange(0, 100);
            w = spin;
            break;
          }
        }
        w->setProperty("velControlId", k.id);
        w->setGeometry(k.left, k.top + 100, k.right - k.left, k.bottom - k.top);
        w->hide();
      }
    }
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SameWidgetsDirectly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The simulated instrument with sixteen sensors (four for a quick run) on a
// throttled pty.
struct Instrument {
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim{node};
  Instrument() {
    sim.Populate(velbench::Pick(16, 4));
    node->faults.baud = kBaud;
  }
};

void BM_FirstShowDownload(benchmark::State& state) {
  if (!InstallPages(ShippedPages())) return state.SkipWithError("cannot write velconfig2.tpf");
  modhost::ModuleHarness harness;
  Instrument instrument;
  if (!harness.UseSimulator(instrument.node)) return state.SkipWithError("no pty");
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Only a module's first show downloads.
    if (!harness.Load(CFGPRO_PLUGIN)) return state.SkipWithError("InitModule failed");
    state.ResumeTiming();
    if (!harness.Show()) ++failures;
    state.PauseTiming();
    harness.Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["failures"] = failures;
  for (const auto& p : harness.TakeProblems()) state.SkipWithError(p.c_str());
  if (failures) state.SkipWithError("a first show's download failed");
}
BENCHMARK(BM_FirstShowDownload)->Unit(benchmark::kMillisecond)->Iterations(velbench::Pick(3, 1))->UseRealTime();

class NoWait : public cfgpro::Waiter {
public:
  bool Wait(std::chrono::milliseconds) override { return true; }
};

void BM_CoreDownloadFakeView(benchmark::State& state) {
  const std::string pages = ShippedPages();
  const std::vector<uint8_t> entry(pages.begin(), pages.end());
  // The harness only for the instrument record the plug-in would get and
  // the mapped port; the plug-in is not loaded while the core runs.
  modhost::ModuleHarness harness;
  Instrument instrument;
  if (!harness.UseSimulator(instrument.node)) return state.SkipWithError("no pty");
  if (!InstallPages(pages) || !harness.Load(CFGPRO_PLUGIN)) return state.SkipWithError("no instrument record");
  const InputModuleData record = harness.record();
  harness.Unload();
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    config_controls::FakeControlView view;
    view.RecordCalls(false);
    cfgpro::CfgproContext ctx(record, view);
    cfgpro::PageEnv env;
    env.record = &ctx.record;
    if (!cfgpro::LoadPageDescriptionXml(ctx.pages, env, entry)) return state.SkipWithError("pages not walked");
    velmora::ManualResetEvent cancel;
    NoWait waiter;
    cfgpro::DirectUiBridge bridge;
    cfgpro::CommParams p;
    p.precommands = true;
    p.cancel = &cancel;
    p.waiter = &waiter;
    p.ui.bridge = &bridge;
    CDeviceLink link;
    state.ResumeTiming();
    if (cfgpro::DownloadThread(ctx, link, p) != 0) ++failures;
    bridge.take();
  }
  state.counters["failures"] = failures;
  if (failures) state.SkipWithError("a download failed");
}
BENCHMARK(BM_CoreDownloadFakeView)->Unit(benchmark::kMillisecond)->Iterations(velbench::Pick(3, 1))->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return velbench::RunWithRatios(
      argc, argv,
      {{"init_module", "BM_InitModuleGeneratedPages", "BM_SameWidgetsDirectly", "<=", 1.5},
       {"first_show_download", "BM_FirstShowDownload", "BM_CoreDownloadFakeView", "<=", 1.1}},
      3);
}
