#pragma once
// A page of fake controls, the item tables of every family and a context to
// run them in: wire bytes go in through the parse table, come out in the
// controls, are edited there, and leave as payload bytes and summary text.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cfgbasic/item_tables.h"
#include "config_controls/fake_control_view.h"
#include "items/first_gen_items.h"

namespace cfgbasic::itemtest {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;
using Bytes = std::vector<uint8_t>;

// Sensor types of the test sensor table.
inline constexpr uint8_t kCo = 3;
inline constexpr uint8_t kLel = 1;
inline constexpr uint8_t kGamma = 2;

inline StruSensor MakeSensor(const char16_t* name, uint8_t type, int divisor, int unitClass) {
  StruSensor s;
  s.SetName(name);
  s.rec.Set(sensor::kType, type);
  s.rec.Set(sensor::kDivisor, uint32_t(divisor));
  s.rec.Set(sensor::kUnitClass, uint32_t(unitClass));
  s.UpdateFormat();
  return s;
}

struct ItemsFixture {
  FakeControlView view;
  CfgbasicContext ctx{view};
  ItemTables tables;
  modkit::UnitTable units;
  std::vector<std::pair<int, RangeDef>> rangeErrors;
  std::vector<int> selectErrors;
  int beeps = 0;

  // Kinds of the page's controls by position: R<k> radio group of k
  // buttons, C check box, E edit, S spin edit, T text, K<k> combo box of k
  // items, D date/time picker.
  std::vector<std::string> kinds;
  std::vector<int> ids;
  int nextId = 1001;

  ItemsFixture() {
    items::RegisterFirstGenItems(tables);
    ctx.sink.rangeError = [this](int id, const RangeDef& r) { rangeErrors.push_back({id, r}); };
    ctx.sink.selectOne = [this](int page) { selectErrors.push_back(page); };
    ctx.sink.beep = [this] { ++beeps; };
    modkit::SensorTable::Builder sb;
    EXPECT_TRUE(sb.AddXml(R"(<content>
      <Sensor ID="1" SubID="0" Category="1"><Name2>LEL</Name2></Sensor>
      <Sensor ID="2" SubID="0" Category="3"><Name2>Gamma</Name2></Sensor>
      <Sensor ID="3" SubID="0" Category="0"><Name2>CO</Name2></Sensor></content>)"));
    ctx.sensorTable = std::move(sb).Build();
    modkit::UnitTable::Builder ub;
    EXPECT_TRUE(ub.AddXml(R"(<content>
      <UnitCode ID="0" Type="0"><Name>ppm</Name></UnitCode>
      <UnitCode ID="27" Type="0"><Name>%LEL</Name></UnitCode>
      <UnitCode ID="2" Type="0"><Name>ppb</Name></UnitCode>
      <UnitCode ID="A" Type="1"><Name>uR/h</Name></UnitCode>
      <UnitCode ID="9" Type="1"><Name>uSv/h</Name></UnitCode>
      <UnitCode ID="16" Type="1"><Name>mR/h</Name></UnitCode>
      <UnitCode ID="1C" Type="1"><Name>uR</Name></UnitCode>
      <UnitCode ID="1E" Type="1"><Name>mR</Name></UnitCode></content>)"));
    units = std::move(ub).Build();
    ctx.units = &units;
    SetModel(0x42);
    SetFormats(u"yyyy-MM-dd", u"HH:mm:ss");
    ctx.rangeReport = RangeReport::Message;
  }

  void SetModel(uint8_t model) { ctx.record.id = uint32_t(model) << 24; }
  void SetFormats(const char16_t* date, const char16_t* time) {
    std::char_traits<char16_t>::copy(ctx.record.dateFormat, date, std::char_traits<char16_t>::length(date) + 1);
    std::char_traits<char16_t>::copy(ctx.record.timeFormat, time, std::char_traits<char16_t>::length(time) + 1);
  }

  CtrlHandle Make(CtrlKind kind, int id, int groupStart = 0, int items = 0) {
    CtrlDesc d;
    d.kind = kind;
    d.id = id;
    d.groupStart = groupStart;
    for (int k = 0; k < items; ++k) d.items.push_back("item" + std::to_string(k));
    CtrlHandle h = view.Create(d);
    ctx.controls.AddControl(h, id, nullptr, config_controls::kSwShow);
    return h;
  }

  // Builds the controls of a page; returns the ids by position.
  const std::vector<int>& Page(const std::string& layout) {
    size_t pos = 0;
    while (pos < layout.size()) {
      while (pos < layout.size() && layout[pos] == ' ') ++pos;
      if (pos >= layout.size()) break;
      size_t end = layout.find(' ', pos);
      if (end == std::string::npos) end = layout.size();
      const std::string tok = layout.substr(pos, end - pos);
      pos = end;
      const int id = nextId;
      const int count = tok.size() > 1 ? std::stoi(tok.substr(1)) : 0;
      switch (tok[0]) {
        case 'R':
          for (int k = 0; k < count; ++k) Make(CtrlKind::Radio, nextId++, k == 0);
          // A group ends at a control that is no radio button.
          view.Create(CtrlDesc{});
          break;
        case 'C': Make(CtrlKind::Check, nextId++); break;
        case 'E': Make(CtrlKind::Edit, nextId++); break;
        case 'S': Make(CtrlKind::SpinEdit, nextId++); break;
        case 'T': Make(CtrlKind::Text, nextId++); break;
        case 'K': Make(CtrlKind::Combo, nextId++, 0, count); break;
        case 'D': Make(CtrlKind::DateTime, nextId++); break;
        default: ADD_FAILURE() << "bad control token " << tok;
      }
      kinds.push_back(tok);
      ids.push_back(id);
    }
    return ids;
  }

  // The print list: labels "L0".."L<n-1>".
  ControlList Print(size_t n) {
    ControlList out;
    for (size_t k = 0; k < n; ++k) {
      const int id = 1900 + int(k);
      ctx.names[id] = "L" + std::to_string(k);
      out.push_back(id);
    }
    return out;
  }

  ControlList Select(const std::vector<size_t>& positions) const {
    ControlList out;
    for (size_t p : positions) out.push_back(ids.at(p));
    return out;
  }

  CtrlHandle H(size_t pos) const { return ctx.controls.GetControl(ids.at(pos)); }

  // The page's state, one entry per position, joined by "|".
  std::string State() const {
    std::string out;
    for (size_t p = 0; p < ids.size(); ++p) {
      if (p) out += "|";
      const CtrlHandle h = H(p);
      switch (kinds[p][0]) {
        case 'R': {
          const int i = view.GetRadioGroupIndex(h);
          out += i < 0 ? "-" : std::to_string(i);
          break;
        }
        case 'C': out += std::to_string(view.GetCheck(h)); break;
        case 'K': {
          const int i = view.GetCurSel(h);
          out += i < 0 ? "-" : std::to_string(i);
          break;
        }
        case 'D': {
          const SystemTime t = view.GetDateTime(h);
          char text[48];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
                        t.wMinute, t.wSecond);
          out += text;
          break;
        }
        default: out += view.GetText(h);
      }
    }
    return out;
  }

  // Sets the control at a position as a user would: a radio index ("-"
  // for none checked), a check state, a text, a combo selection ("-").
  void Edit(size_t pos, const std::string& value) {
    const CtrlHandle h = H(pos);
    switch (kinds.at(pos)[0]) {
      case 'R': view.SetRadioGroupIndex(h, value == "-" ? 99 : std::stoi(value)); break;
      case 'C': view.SetCheck(h, std::stoi(value)); break;
      case 'K': view.SetCurSel(h, value == "-" ? -1 : std::stoi(value)); break;
      case 'D': {
        SystemTime t;
        EXPECT_EQ(std::sscanf(value.c_str(), "%hu-%hu-%hu %hu:%hu:%hu", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                              &t.wMinute, &t.wSecond),
                  6);
        view.SetDateTime(h, t);
        break;
      }
      default: view.SetText(h, value);
    }
  }

  bool Parse(uint16_t reply, const Bytes& wire, uint32_t variant = 0) {
    return tables.ParseItemReply(ctx, reply | (variant << 16), wire, ctx.work);
  }
  bool Show(uint16_t reply, const ControlList& c, uint32_t variant = 0) {
    return tables.ShowItemInControls(ctx, reply | (variant << 16), ctx.work, c);
  }
  bool Read(uint16_t write, const ControlList& c, uint32_t variant = 0) {
    return tables.ReadItemFromControls(ctx, write | (variant << 16), ctx.work, c);
  }
  // The payload; nullopt when the builder refused.
  std::optional<Bytes> Build(uint16_t write, const Bytes& extra = {}, uint32_t variant = 0) {
    PayloadBuffer buf(extra);
    const BuildResult r = tables.BuildItemPayload(ctx, write | (variant << 16), ctx.work, buf);
    if (r != BuildResult::Built) return std::nullopt;
    return Bytes(buf.data().begin(), buf.data().end());
  }
  std::string Summary(uint16_t reply, const ControlList& print, uint32_t variant = 0) {
    std::string out;
    EXPECT_TRUE(tables.FormatItemSummary(ctx, reply | (variant << 16), ctx.work, print, out));
    return out;
  }
};

// One pass of an item through all five tables.
struct ItemCase {
  using Edits = std::vector<std::pair<size_t, std::string>>;
  ItemCase(std::string name, std::function<void(ItemsFixture&)> setup, uint16_t reply, Bytes wire, std::string page,
           std::string shown, uint16_t write, std::vector<size_t> setPositions, Edits edits, Bytes payload,
           size_t printCount, std::string summary, uint32_t variant = 0, Bytes extra = {})
      : name(std::move(name)), setup(std::move(setup)), reply(reply), wire(std::move(wire)), page(std::move(page)),
        shown(std::move(shown)), write(write), setPositions(std::move(setPositions)), edits(std::move(edits)),
        payload(std::move(payload)), printCount(printCount), summary(std::move(summary)), variant(variant),
        extra(std::move(extra)) {}

  std::string name;
  std::function<void(ItemsFixture&)> setup;  // model, sensors, record flags
  uint16_t reply = 0;
  Bytes wire;
  std::string page;              // control kinds by position
  std::string shown;             // State() after the show
  uint16_t write = 0;            // 0: read only
  std::vector<size_t> setPositions;  // empty: the whole page
  std::vector<std::pair<size_t, std::string>> edits;
  Bytes payload;                 // after the edits
  size_t printCount = 0;
  std::string summary;           // after the edits
  uint32_t variant = 0;
  Bytes extra;                   // the entry's extra bytes for the write
};

inline void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

inline void RunItemCase(const ItemCase& c) {
  SCOPED_TRACE(c.name);
  ItemsFixture f;
  if (c.setup) c.setup(f);
  ASSERT_TRUE(f.Parse(c.reply, c.wire, c.variant));
  f.Page(c.page);
  ASSERT_TRUE(f.Show(c.reply, f.ids, c.variant));
  EXPECT_EQ(f.State(), c.shown);
  if (c.write) {
    for (const auto& [pos, value] : c.edits) f.Edit(pos, value);
    const ControlList set = c.setPositions.empty() ? f.ids : f.Select(c.setPositions);
    ASSERT_TRUE(f.Read(c.write, set, c.variant));
    EXPECT_TRUE(f.rangeErrors.empty());
    auto payload = f.Build(c.write, c.extra, c.variant);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, c.payload);
  }
  EXPECT_EQ(f.Summary(c.reply, f.Print(c.printCount), c.variant), c.summary);
}

}  // namespace cfgbasic::itemtest
