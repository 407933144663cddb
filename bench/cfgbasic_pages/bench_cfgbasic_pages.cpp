// Goal: LoadData of a full eight-sensor record of model 0x42 (the project
// file read, the sensor labels and the show pass of every page entry into
// the real Qt controls) within 2x of setting the same texts, checks and
// selections directly on the same widgets. Both sides alternate between two
// records that differ in every page, so each pass really changes the
// widgets, as opening another project does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <variant>

#include "cfgbasic/item_tables.h"
#include "cfgbasic/pages.h"
#include "cfgbasic/project_storage.h"
#include "config_controls_qt/controls.h"
#include "config_controls_qt/qt_control_view.h"
#include "items/first_gen_items.h"
#include "modkit/module_storage.h"
#include "platform/folders.h"
#include "platform/local_zone.h"
#include "platform/text.h"
#include "velbench/ratio.h"
#include "velsim/first_gen_instrument.h"

namespace {

using namespace cfgbasic;

std::vector<uint8_t> Pages() {
  std::ifstream in(CFGBASIC_BENCH_PAGES, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The eight-sensor instrument's bytes, as a download would parse them; the
// second variant differs in every item.
CModuleData Fill(CfgbasicContext& ctx, const ItemTables& tables, int variant) {
  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  sim.clockOffset = std::chrono::hours(variant * 30);
  const char* names[] = {"CO", "H2S", "O2", "LEL", "NO2", "SO2", "NH3", "VOC"};
  sim.sensors.clear();
  for (uint8_t k = 0; k < 8; ++k) sim.sensors.push_back({uint8_t(k + 1), names[k], uint8_t(k % 2 ? 0x04 : 0), 1});
  for (uint16_t code : {0x2034, 0x2035, 0x2036, 0x2037, 0x2038, 0x2039})
    for (size_t k = 0; k < 8; ++k) sim.SetSensorValue(code, k, uint32_t(100 + 10 * k + (code & 0xF) + 7 * variant));
  for (size_t k = 0; k < 8; ++k) {
    const velsim::Bytes cal{24, 6, uint8_t(10 + k + variant), 9, 30};
    sim.Value(0x2033);
    std::copy(cal.begin(), cal.end(), sim.items[0x2033].value.begin() + long(5 * k));
  }
  if (variant) {
    // Choices to the other button, numbers and texts to other values.
    for (auto& [code, item] : sim.items)
      if (!item.perSensor && item.value.size() <= 2 && !item.value.empty()) item.value.back() ^= 1;
    sim.items[0x2046].value[0] = 'S';
    sim.items[0x2062].value.back() = 'X';
  }
  CModuleData d;
  static constexpr uint32_t kDivisors[] = {1, 10, 100, 1000};
  for (const auto& s : sim.sensors) {
    StruSensor x;
    x.SetName(velmora::utf8ToUtf16(s.name));
    x.rec.Set(sensor::kType, s.type);
    x.rec.Set(sensor::kDivisor, kDivisors[(s.format >> 2) & 3]);
    x.rec.Set(sensor::kUnitClass, s.unit);
    x.UpdateFormat();
    d.sensors.push_back(x);
  }
  for (const auto& e : ctx.commands.entries()) {
    if (!e->getCmd) continue;
    uint16_t get = uint16_t(e->getCmd);
    velsim::Bytes reply;
    if (get == 0x2030) {
      reply = {8, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF};
    } else if (get == 0x2052) {
      reply = sim.ClockBytes();
    } else if (get == 0x2025) {
      reply = node->sysOptions;
    } else if (get == 0x7210) {
      reply = {0, 'F', 'W', '1', '.', '0', '0'};
    } else {
      reply = sim.Value(get);
    }
    if (!tables.ParseItemReply(ctx, uint32_t(get) + 0x100, reply, d)) std::abort();
  }
  return d;
}

struct Fixture {
  Fixture() {
    client.resize(800, 600);
    ctx.record.id = 0x42000000;
    ctx.record.accessMask = 0xFF;
    ctx.record.extra.datalogRev = 'E';
    items::RegisterFirstGenItems(tables);
    PageEnv env;
    env.record = &ctx.record;
    const auto xml = Pages();
    if (!SetupPages(ctx, env, xml, model)) std::abort();
    for (int v = 0; v < 2; ++v) {
      CModuleStorage st(files[v], nullptr);
      if (!st.OpenFile(true, true) || !st.Commit()) std::abort();
      if (!SaveModuleData(files[v], ctx.record, true, Fill(ctx, tables, v))) std::abort();
    }
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::filesystem::path folder = *velmora::makeTempFolder("cfgbasic-bench");
  std::filesystem::path files[2] = {folder / "a.vel", folder / "b.vel"};
  QWidget client;
  config_controls_qt::QtControlView view{&client};
  CfgbasicContext ctx{view};
  ItemTables tables;
  PageModel model;
  modkit::UnitTable units;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_LoadDataAndShowEveryPage(benchmark::State& state) {
  Fixture& f = Shared();
  size_t n = 0;
  for (auto _ : state) {
    if (!LoadConfiguration(f.ctx, f.tables, f.units, f.files[n++ & 1])) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadDataAndShowEveryPage)->Unit(benchmark::kMicrosecond);

// What the show pass left on each widget, set again directly.
using State = std::variant<QString, bool, int, QDateTime>;
struct Snapshot {
  QWidget* w;
  State s;
};

std::vector<Snapshot> Take(Fixture& f, int variant) {
  if (!LoadConfiguration(f.ctx, f.tables, f.units, f.files[variant])) std::abort();
  std::vector<Snapshot> out;
  for (QWidget* w : f.client.findChildren<QWidget*>()) {
    if (!w->property("velControlId").isValid()) continue;
    if (auto* spin = qobject_cast<config_controls_qt::VelSpinEdit*>(w)) out.push_back({w, spin->Text()});
    else if (auto* dt = qobject_cast<QDateTimeEdit*>(w)) out.push_back({w, dt->dateTime()});
    else if (auto* e = qobject_cast<QLineEdit*>(w)) out.push_back({w, e->text()});
    else if (auto* l = qobject_cast<QLabel*>(w)) out.push_back({w, l->text()});
    else if (auto* c = qobject_cast<QComboBox*>(w)) out.push_back({w, c->currentIndex()});
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back({w, b->isChecked()});
  }
  return out;
}

void SetDirectly(const std::vector<Snapshot>& states) {
  for (const Snapshot& s : states) {
    if (auto* spin = qobject_cast<config_controls_qt::VelSpinEdit*>(s.w)) spin->SetText(std::get<QString>(s.s));
    else if (auto* dt = qobject_cast<QDateTimeEdit*>(s.w)) dt->setDateTime(std::get<QDateTime>(s.s));
    else if (auto* e = qobject_cast<QLineEdit*>(s.w)) e->setText(std::get<QString>(s.s));
    else if (auto* l = qobject_cast<QLabel*>(s.w)) l->setText(std::get<QString>(s.s));
    else if (auto* c = qobject_cast<QComboBox*>(s.w)) c->setCurrentIndex(std::get<int>(s.s));
    else if (auto* b = qobject_cast<QAbstractButton*>(s.w)) b->setChecked(std::get<bool>(s.s));
  }
}

void BM_QtBaselineSetsTheSameStates(benchmark::State& state) {
  Fixture& f = Shared();
  const std::vector<Snapshot> both[2] = {Take(f, 0), Take(f, 1)};
  size_t n = 0;
  size_t differ = 0;
  for (size_t i = 0; i < both[0].size(); ++i) differ += both[0][i].s != both[1][i].s;
  for (auto _ : state) SetDirectly(both[n++ & 1]);
  state.counters["widgets"] = double(both[0].size());
  state.counters["differ"] = double(differ);
}
BENCHMARK(BM_QtBaselineSetsTheSameStates)->Unit(benchmark::kMicrosecond);

// The goal's figure: each side timed alone, alternating the two records,
// medians of the repetitions. A load that fails, or a show pass that leaves
// the widgets otherwise than the baseline sets them, ends the run.
int PrintPagesRatio() {
  Fixture& f = Shared();
  const std::vector<Snapshot> both[2] = {Take(f, 0), Take(f, 1)};
  constexpr int kRepetitions = 21;
  std::vector<double> ours, reference;
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < kRepetitions; ++i) {
    const int v = i & 1;
    auto start = Clock::now();
    if (!LoadConfiguration(f.ctx, f.tables, f.units, f.files[v])) {
      std::fprintf(stderr, "load failed\n");
      return 1;
    }
    ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    const std::vector<Snapshot> shown = Take(f, v);
    for (size_t k = 0; k < shown.size(); ++k)
      if (k >= both[v].size() || shown[k].s != both[v][k].s) {
        std::fprintf(stderr, "the show pass left another state\n");
        return 1;
      }
    SetDirectly(both[v ^ 1]);
    start = Clock::now();
    SetDirectly(both[v]);
    reference.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  velbench::PrintRatio("load_and_show_pages", ours, reference, "<=2");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As VEL2 starts: with the zone pinned, the show pass's date conversions
  // (ours and the date control's own) do not look the zone file up again.
  velmora::PinLocalTimeZone();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return PrintPagesRatio();
}
