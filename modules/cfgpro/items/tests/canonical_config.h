#pragma once
// The canonical configuration the summary and the round-trip tests (and the
// summary benchmark) share: a page set of fake controls whose get, set and
// print entries cover the instrument settings, per-sensor limits and
// intervals, cross-calibration, the glance list, gas bottles and the Wi-Fi
// network, and a record that fills them.
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/summary_table.h"
#include "config_controls/fake_control_view.h"

namespace cfgpro::test {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;

// One control of an item: its kind and caption; `listed` controls are the
// get and set entries' list, every control is the print entry's.
struct ItemControl {
  CtrlKind kind;
  const char* caption;
  bool listed = true;
};

// One item of a page: the get code (print uses it too), the set code that
// reads it back (0: none), its controls, whether it is printed.
struct ItemRow {
  uint32_t get;  // (revision << 16) | code
  uint16_t set;
  std::vector<ItemControl> controls;
  bool print = true;
  bool show = true;  // has a get entry (table 3)
};

inline std::vector<ItemControl> Radios(std::initializer_list<const char*> captions) {
  std::vector<ItemControl> out;
  for (const char* c : captions) out.push_back({CtrlKind::Radio, c, out.empty()});
  return out;
}

inline const std::vector<ItemRow>& InstrumentRows() {
  static const std::vector<ItemRow> rows = {
      {0x2055, 0x2245, Radios({"English", "Deutsch", "Francais"})},
      {0x2044, 0x2248, Radios({"Normal", "Average", "Peak"})},
      {0x2075, 0x2275, Radios({"mm/dd/yyyy", "dd/mm/yyyy", "yyyy/mm/dd"})},
      {0x4081, 0x4281, Radios({"Normal", "Flipped"})},
      {0x2057, 0x2246, {{CtrlKind::SpinEdit, "Contrast"}}},
      {0x205D, 0x2252, {{CtrlKind::Edit, "Calibration time"}}},
      {0x2043, 0x2272,
       {{CtrlKind::Check, "Peak"}, {CtrlKind::Check, "Average"}, {CtrlKind::Check, "TWA"}, {CtrlKind::Check, "STEL"}}},
      {0x6056, 0x6057,
       {{CtrlKind::Check, "Calibration"}, {CtrlKind::Check, "Bump"}, {CtrlKind::Check, "Zero"},
        {CtrlKind::Check, "Datalog"}, {CtrlKind::Check, "Clock"}, {CtrlKind::Check, "Alarms"},
        {CtrlKind::Check, "Unit"}}},
  };
  return rows;
}

inline std::vector<ItemRow> SensorRows() {
  std::vector<ItemControl> limits;
  for (const char* c : {"Span", "Span2", "Low", "High", "Over", "STEL", "TWA", "CF", "Drift"})
    limits.push_back({CtrlKind::Edit, c});
  return {
      {0x4043, 0x4243, limits},
      {0x2623, 0x2643, {{CtrlKind::Edit, "Bump interval"}}},
      {0x2624, 0x2644, {{CtrlKind::Edit, "Calibration interval"}}},
      {0x2626, 0x2646, {{CtrlKind::Check, "Cross calibration"}, {CtrlKind::Grid, "Cross gases"},
                        {CtrlKind::Check, "Has cross gases"}}, false},
  };
}

class CanonicalPages {
public:
  CanonicalPages(CfgproContext& ctx, config_controls::FakeControlView& view) : ctx_(ctx), view_(view) {}

  void Build(int sensors, int bottles) {
    Page(1000, "Instrument");
    for (const ItemRow& r : InstrumentRows()) Item(1000, r, {});
    for (int i = 0; i < sensors; ++i) {
      const int page = 2000 + 100 * i;
      Page(page, ("Sensor " + std::to_string(i + 1)).c_str());
      for (const ItemRow& r : SensorRows()) Item(page, r, {static_cast<uint8_t>(i)});
    }
    Page(4000, "Glance");
    Item(4000, {0x4092, 0, {{CtrlKind::GlanceList, "Glance items"}}}, {});
    Page(5000, "Gas bottles");
    for (int b = 0; b < bottles; ++b)
      Item(5000,
           {0x25010, 0,
            {{CtrlKind::Grid, "Bottle"}, {CtrlKind::Text, "Gases"}, {CtrlKind::Text, "x"}, {CtrlKind::Text, "Lot"},
             {CtrlKind::Text, "y"}, {CtrlKind::Text, "Expires"}, {CtrlKind::Text, "z"}},
            true, false},
           {static_cast<uint8_t>(b)});
    Page(6000, "Wireless");
    Item(6000,
         {0x7461, 0,
          {{CtrlKind::Edit, "Static"}, {CtrlKind::Edit, "DHCP"}, {CtrlKind::Edit, "SSID"}, {CtrlKind::Edit, "net"},
           {CtrlKind::Edit, "Key"}, {CtrlKind::Edit, "key"}},
          true, false},
         {});
  }

  // The pages in the order they were made.
  const std::vector<int>& pages() const { return pages_; }

private:
  void Page(int pageId, const char* title) {
    const int node = ctx_.pages.tree.Insert(-1, title, 0, 1, pageId);
    ctx_.pages.controls.treeItems[pageId] = node;
    pages_.push_back(pageId);
    next_[pageId] = pageId + 1;
  }

  void Item(int pageId, const ItemRow& row, std::vector<uint8_t> extra) {
    std::string listed, all;
    for (const ItemControl& c : row.controls) {
      CtrlDesc d;
      d.kind = c.kind;
      d.id = next_[pageId]++;
      d.caption = c.caption;
      d.groupStart = c.kind == CtrlKind::Radio && c.listed;
      ctx_.pages.controls.RegisterControl(view_.Create(d), d.id, nullptr, config_controls::kSwShow);
      ctx_.pages.controlTexts[d.id] = c.caption;
      const std::string id = std::to_string(d.id);
      all += (all.empty() ? "" : ",") + id;
      if (c.listed) listed += (listed.empty() ? "" : ",") + id;
    }
    const int item = pageId + 99;
    if (row.show) ctx_.pages.commands.AddGetCommand(item, row.get, listed, extra, 0, 0);
    if (row.set) ctx_.pages.commands.AddSetCommand(item, row.set, listed, extra, 0, 0);
    if (row.print) {
      const std::string_view text(all);
      ctx_.pages.commands.AddPrintCommand(item, row.get, &text, extra, 0, 0);
    }
  }

  CfgproContext& ctx_;
  config_controls::FakeControlView& view_;
  std::vector<int> pages_;
  std::map<int, int> next_;
};

// A sensor of one decimal on its socket.
inline StruSensor CanonicalSensor(uint8_t id, uint8_t sub, uint8_t socket, const char* name, const char* serial) {
  StruSensor s;
  s.Set(sensor::IdHigh, id);
  s.Set(sensor::IdLow, sub);
  s.Set(sensor::Socket, socket);
  s.Set(sensor::DataLen, 2);
  s.Set(sensor::Df, 1);
  s.Set(sensor::DecimalPoint, 1);
  s.Set(sensor::Installed, 1);
  s.Set(sensor::Enabled, 1);
  s.NameA = name;
  s.SerialA = serial;
  s.Recompute();
  return s;
}

// The sensor kinds the canonical instrument knows.
inline modkit::SensorTable CanonicalSensorTable() {
  modkit::SensorTable::Builder b;
  b.AddXml(R"(<content>
  <Sensor ID="1" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
  <Sensor ID="4" SubID="1" Category="3"><Name2>Gamma</Name2></Sensor>
  <Sensor ID="5" SubID="1" Category="10"><Name2>Weather</Name2></Sensor>
  <Sensor ID="6" SubID="1" Category="0"><Name2>CO</Name2></Sensor>
</content>)");
  return std::move(b).Build();
}

// Three sensors (an LEL, a gamma and a weather sensor) unless more are
// asked for, two bottles unless more, a glance list and a Wi-Fi network.
inline void FillCanonicalRecord(CfgproContext& ctx, int sensors = 3, int bottles = 2, int gasesPerBottle = 1) {
  CModuleData& d = ctx.work;
  ctx.sensors = CanonicalSensorTable();
  modkit::UnitTable::Builder units;
  units.AddXml(R"(<content><UnitCode ID="0" Type="0"><Name>ppm</Name></UnitCode>
  <UnitCode ID="27" Type="0"><Name>%LEL</Name></UnitCode></content>)");
  ctx.units = std::move(units).Build();
  d.Set(area::LanguageIndex, 1);
  d.Set(area::AverageType, 1);
  d.Set(area::DateFormat, 1);
  d.Set(area::LcdFlipOption, 0);
  d.Set(area::LcdContrast, 7);
  d.Set(area::Item215D, 90);
  d.Set(area::DatalogDataType, 0x05);
  d.Set(area::MenuAccess, 0x41);

  const struct {
    uint8_t id;
    const char* name;
  } kinds[] = {{1, "LEL"}, {4, "Gamma"}, {5, "Weather"}, {6, "CO"}};
  for (int i = 0; i < sensors; ++i) {
    const auto& k = kinds[i < 3 ? i : 3];
    char serial[16];
    std::snprintf(serial, sizeof serial, "%010d", 1234500 + i);
    StruSensor s = CanonicalSensor(k.id, 1, static_cast<uint8_t>(i), k.name, serial);
    // A gamma sensor shows whole counts: it keeps no decimals.
    if (k.id == 4) {
      s.Set(sensor::DecimalPoint, 0);
      s.Recompute();
    }
    s.Set(sensor::LimitMask, 0x1 | 0x2 | 0x4 | 0x20 | 0x40);
    s.Set(sensor::Limit(0), 500 + i);
    s.Set(sensor::Limit(1), 100 + i);
    s.Set(sensor::Limit(2), 200 + i);
    s.Set(sensor::Limit(5), 150);
    s.Set(sensor::Limit(6), 50);
    s.Set(sensor::BumpInterval, 30);
    s.Set(sensor::CalInterval, 180);
    if (i == 0) {
      auto cross = std::make_shared<CrossCalMessage>();
      cross->set_cross_gasnum(2);
      cross->set_enable_crosscal(true);
      for (auto [gas, cf, time] : {std::array<uint32_t, 3>{1, 125, 30}, {3, 80, 44}}) {
        auto* g = cross->add_gas_crosscal();
        g->set_gas_id(gas);
        g->set_cfvalue(cf);
        g->set_crosscal_time(time);
      }
      s.CrossCal = cross;
    }
    d.Sensors.push_back(s);
  }

  d.GlanceEnable = 1;
  const char* glance[] = {"Peak", "STEL", "TWA", "Clock"};
  for (uint8_t g = 0; g < 4; ++g) d.GlanceItems[g] = {g, 1, 0, glance[g]};
  d.GlanceSequence = {2, 0, 3};

  for (int b = 0; b < bottles; ++b) {
    GasBottle bottleRec;
    char lot[17];
    std::snprintf(lot, sizeof lot, "LOT-%012d", 4400 + b);
    bottleRec.SetRaw(bottle::LotNumber, std::span(reinterpret_cast<const uint8_t*>(lot), 16));
    const char* gases[] = {"Methane", "Carbon monoxide", "Hydrogen sulfide", "Oxygen",
                           "Isobutylene", "Ammonia", "Benzene", "Hydrogen"};
    for (int j = 0; j < gasesPerBottle; ++j) {
      const uint32_t at = bottle::GasOffset(static_cast<uint32_t>(j));
      bottleRec.Set({at, 4}, 1234u + 100u * static_cast<uint32_t>(j + b));
      bottleRec.Set({at + 5, 1}, 0x24);
      const char* name = gases[j % 8];
      bottleRec.SetRaw({at + 10, 48}, std::span(reinterpret_cast<const uint8_t*>(name), std::strlen(name)));
      bottleRec.Set({at + 63, 2}, 30);
      bottleRec.Set({at + 65, 2}, 45);
    }
    bottleRec.Set(bottle::GasCount, static_cast<uint32_t>(gasesPerBottle));
    d.Gas.bottles.push_back(bottleRec);
    d.Gas.bottleDates.push_back(SystemTime{static_cast<uint16_t>(2027 + b), 6, 0, 30, 0, 0, 0, 0});
  }

  d.network.Set(net::Dhcp, 1);
  d.network.SetNarrow(net::SsidAp, "plant-net");
  d.network.SetNarrow(net::SecurityKey, "hunter2");
}

// What the window shows beside the filled controls: the bottle grids'
// columns, and the Wi-Fi print entry's window texts, the key control secret
// by its rule.
inline void ShowWindowTexts(CfgproContext& ctx, config_controls::FakeControlView& view, int bottles) {
  for (int b = 0; b < bottles; ++b) {
    const auto grid = ctx.pages.controls.GetControl(5001 + 7 * b);
    view.GridReset(grid);
    for (const char* c : {"Gas", "Conc.", "Tol.", "Purge", "Soak"}) view.GridInsertColumn(grid, c, 50);
  }
  const char* texts[] = {"Static", "DHCP", "SSID", "plant-net", "Key", "hunter2"};
  for (int i = 0; i < 6; ++i) view.SetText(ctx.pages.controls.GetControl(6001 + i), texts[i]);
  RangeDef rule;
  rule.flags = range::kPassword;
  ctx.pages.controls.SetRange(6006, rule);
}

}  // namespace cfgpro::test
