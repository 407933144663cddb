// Any item area, sensor list and gas bottle bytes: the summary and the rows
// that fill page controls run to the end without reading outside a field,
// whatever counts and texts the bytes claim. Most inputs pick the rows they
// drive, how many controls each gets and of which kinds, so that a second of
// fuzzing explores many rows instead of running every row on each input; an
// input marked as a sweep runs them all, as a page full of items does.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cfgpro/context.h"
#include "cfgpro/controls_table.h"
#include "cfgpro/summary_table.h"
#include "config_controls/fake_control_view.h"

namespace {

using config_controls::CtrlKind;

struct Env {
  config_controls::FakeControlView view;
  InputModuleData record{};
  cfgpro::CfgproContext ctx{record, view};
  std::vector<int> ids;

  Env() {
    // A page of controls of every kind, shown, so that rows find what they
    // look for at each position.
    const CtrlKind kinds[] = {CtrlKind::Radio, CtrlKind::Edit,  CtrlKind::Combo,     CtrlKind::Check,
                              CtrlKind::Text,  CtrlKind::SpinEdit, CtrlKind::CheckCombo, CtrlKind::Grid,
                              CtrlKind::GlanceList, CtrlKind::DateTime};
    for (int i = 0; i < 40; ++i) {
      config_controls::CtrlDesc d;
      d.kind = kinds[i % std::size(kinds)];
      d.id = 1001 + i;
      d.groupStart = 1;
      ctx.pages.controls.RegisterControl(view.Create(d), d.id, nullptr, config_controls::kSwShow);
      ctx.pages.controlTexts[d.id] = "T" + std::to_string(i);
      ids.push_back(d.id);
    }
    const int node = ctx.pages.tree.Insert(-1, "Page", 0, 1, 1000);
    ctx.pages.controls.treeItems[1000] = node;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // [0..3] index, sub, sensor and bottle counts (bit 7 of byte 3: a sweep
  // of every row); [4..35] sixteen rows; [36..50] thirty control kinds, a
  // nibble each; then the record's bytes.
  constexpr size_t kPlan = 4, kRows = 16, kKinds = kPlan + 2 * kRows, kRecord = kKinds + 15;
  if (size < kRecord) return 0;
  static Env env;
  static const std::vector<uint16_t> summaryKeys = cfgpro::SummaryTableKeys();
  static const std::vector<uint16_t> controlKeys = cfgpro::ControlsTableKeys();
  cfgpro::CfgproContext& ctx = env.ctx;
  cfgpro::CModuleData& d = ctx.work;
  d = cfgpro::CModuleData();
  const int index = data[0] % 20;
  const int sub = data[1] % 5;
  const size_t sensors = data[2] % 18;
  const size_t bottles = data[3] % 4;
  size_t at = kRecord;
  auto take = [&](std::span<uint8_t> dst) {
    const size_t n = std::min(dst.size(), size - at);
    if (n) std::memcpy(dst.data(), data + at, n);
    at += n;
  };
  take(d.area.bytes());
  take(d.network.bytes());
  for (size_t i = 0; i < sensors; ++i) {
    cfgpro::StruSensor s;
    take(s.head.bytes());
    s.NameA = std::string(reinterpret_cast<const char*>(s.head.data()), 20);
    s.SerialA = std::string(reinterpret_cast<const char*>(s.head.data() + 100), 15);
    d.Sensors.push_back(s);
  }
  for (size_t i = 0; i < bottles; ++i) {
    cfgpro::GasBottle b;
    take(b.bytes());
    d.Gas.bottles.push_back(b);
  }
  // The gas library: custom gases of both forms, the header, both gas
  // lists and two calibration reference entries.
  for (auto& g : d.Gas.customGas1) take(g.bytes());
  for (auto& g : d.Gas.customGas2) take(g.bytes());
  take(d.Gas.headerBlock.bytes());
  take(d.Gas.my_gas_list);
  take(d.Gas.last_gas_list);
  d.Gas.calRefs.resize(2);
  for (auto& r : d.Gas.calRefs) take(r.bytes());
  d.Gas.bottleDates.resize(bottles);
  for (auto& t : d.Gas.bottleDates) take(std::span(reinterpret_cast<uint8_t*>(&t), sizeof t));
  d.Gas.igtTables = {{cfgpro::kIgtLel, {0, 1, 300}}, {cfgpro::kIgtCustom, {0, 9}}};
  d.GlanceEnable = 1;
  for (size_t i = 0; i < 4 && at < size; ++i, ++at) d.GlanceSequence.push_back(data[at] % 8);
  for (uint8_t i = 0; i < 3; ++i) d.GlanceItems[i] = cfgpro::GlanceItem{i, 1, 0, std::string(39, 'g')};

  // A control list of n controls of the kinds the input names; each kind has
  // four controls, so a list may hold a kind several times.
  auto controlList = [&](size_t n, bool consecutive) {
    std::vector<int> ids;
    if (consecutive) {
      // the page's own order: every kind in turn from a kind the input names
      const size_t first = data[kKinds] % 10;
      return std::vector<int>(env.ids.begin() + static_cast<long>(first),
                              env.ids.begin() + static_cast<long>(first + n));
    }
    for (size_t k = 0; k < n; ++k) {
      const uint8_t b = data[kKinds + k / 2];
      const int kind = (k % 2 ? b >> 4 : b & 0xF) % 10;
      ids.push_back(env.ids[static_cast<size_t>(kind) + 10 * (k % 4)]);
    }
    return ids;
  };
  static constexpr size_t kCounts[] = {0, 1, 2, 4, 7, 12, 30, 3};
  ctx.pages.commands.ReleaseAll();
  if (data[3] & 0x80) {
    // A sweep: every row of both tables after one another over the same
    // record, for each list length, and every summary row printed. Slow,
    // but rows that leave state for later rows meet here.
    const size_t first = data[0] / 20 % 10;
    for (int n : {0, 1, 2, 4, 7, 12, 30}) {
      const std::vector<int> ids(env.ids.begin() + first, env.ids.begin() + first + n);
      for (uint16_t key : summaryKeys) {
        std::string out;
        cfgpro::FormatItemSummary(ctx, static_cast<uint32_t>(sub) << 16 | key, &d, &ids, &out, index);
      }
      for (uint16_t key : controlKeys)
        cfgpro::ShowItemInControls(ctx, static_cast<uint32_t>(sub) << 16 | key, &d, &ids, index);
    }
    for (size_t i = 0; i < summaryKeys.size() && i < cfgpro::kMaxPageCommands; ++i) {
      const std::string_view ctrls("1001,1002,1003,1004");
      const uint8_t extra[1] = {static_cast<uint8_t>(index)};
      ctx.pages.commands.AddPrintCommand(1000 + static_cast<int>(i % 90),
                                         summaryKeys[(i + data[0]) % summaryKeys.size()] - 0x100, &ctrls,
                                         std::span<const uint8_t>(extra, i % 2), 0, 0);
    }
    std::string text;
    cfgpro::BuildSummaryText(ctx, text);
    return 0;
  }
  for (size_t r = 0; r < kRows; ++r) {
    const uint8_t b0 = data[kPlan + 2 * r], b1 = data[kPlan + 2 * r + 1];
    const size_t pick = b0 | size_t{b1 & 0x03u} << 8;
    const std::vector<int> ids = controlList(kCounts[b1 >> 5], b1 & 0x04);
    if (b1 & 0x08) {
      const uint16_t key = controlKeys[pick % controlKeys.size()];
      cfgpro::ShowItemInControls(ctx, static_cast<uint32_t>(sub) << 16 | key, &d, &ids, index);
    } else {
      const uint16_t key = summaryKeys[pick % summaryKeys.size()];
      std::string out;
      cfgpro::FormatItemSummary(ctx, static_cast<uint32_t>(sub) << 16 | key, &d, &ids, &out, index);
      if (b1 & 0x10) {
        // and the same row again as a print entry of the whole summary
        const std::string_view ctrls("1001,1002,1003,1004");
        const uint8_t extra[1] = {static_cast<uint8_t>(index)};
        ctx.pages.commands.AddPrintCommand(1000 + static_cast<int>(r), key - 0x100, &ctrls,
                                           std::span<const uint8_t>(extra, r % 2), 0, 0);
      }
    }
  }
  std::string text;
  cfgpro::BuildSummaryText(ctx, text);
  return 0;
}
