// The page descriptions shipped in velconfig.tpf and the sensor tables of
// general.tpf, read as the module reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "cfgbasic/pages.h"
#include "config_controls/fake_control_view.h"
#include "items/first_gen_items.h"
#include "platform/text.h"
#include "velsim/first_gen_instrument.h"

using namespace cfgbasic;
using config_controls::CtrlKind;

namespace {

struct Shipped {
  uint32_t id;
  size_t pages, sensors;
  bool lamp;
};
const Shipped kShipped[] = {{0x42000000, 52, 4, false}, {0x48000000, 26, 2, false}, {0x16000000, 39, 1, true}};

struct Loaded {
  explicit Loaded(uint32_t id) {
    ctx.record.id = id;
    env.record = &ctx.record;
    env.moduleFolder = CFGBASIC_BIN_DIR;
    const auto xml = ReadPageDescription(env);
    ok = !xml.empty() && SetupPages(ctx, env, xml, model);
  }
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  PageEnv env;
  PageModel model;
  bool ok = false;
};

}  // namespace

TEST(CfgbasicData, ShippedFamiliesHaveTreesAndSensorLabels) {
  for (const Shipped& s : kShipped) {
    Loaded l(s.id);
    ASSERT_TRUE(l.ok) << std::hex << s.id;
    EXPECT_EQ(l.model.nodes.size(), s.pages);
    for (const auto& n : l.model.nodes) EXPECT_NE(l.ctx.controls.GetComment(n.id), nullptr) << n.id;
    for (size_t k = 1; k <= s.sensors; ++k) EXPECT_TRUE(l.ctx.controls.SetLabelText(int(k), "x", nullptr)) << k;
    EXPECT_FALSE(l.ctx.controls.SetLabelText(int(s.sensors) + 1, "x", nullptr));
    EXPECT_EQ(l.ctx.controls.SetLabelText(10, "x", nullptr), s.lamp);
  }
}

// What each item's handlers expect of a page entry. Kinds by letter:
// c check box, r radio group, o combo box, R radio group or combo box,
// e edit, s spin edit, t text, v text or edit, d date/time picker. A
// pattern is repeated once per sensor where perSensor is set.
struct Expect {
  const char* show;
  const char* read;  // nullptr: read only
  bool perSensor;
  std::vector<size_t> prints;  // allowed print-list sizes; empty: any
  // Typed numbers of the read list: the largest stored value and the scale
  // from text to stored value.
  double fieldMax = 0, scale = 1;
  // Typed texts: positions of the read list that take any text (the
  // handler cuts it to its field), and whether the last is a user id.
  std::vector<size_t> freeText = {};
  bool userId = false;
};

const std::map<int, Expect>& Expectations() {
  static const double u32 = 4294967295.0, u16 = 65535, u8 = 255;
  static const std::map<int, Expect> m = {
      {0x2030, {"cc", "c", true, {2}}},  // show: n installed then n enabled (checked below)
      {0x2033, {"v", nullptr, true, {}}},
      {0x2034, {"e", "e", true, {}, u32, 1000}},
      {0x203E, {"e", "e", true, {}, u32, 1000}},
      {0x2035, {"e", "e", true, {}, u32, 1000}},
      {0x2036, {"e", "e", true, {}, u32, 1000}},
      {0x2037, {"e", "e", true, {}, u32, 1000}},
      {0x2038, {"e", "e", true, {}, u32, 1000}},
      {0x2039, {"v", nullptr, true, {}}},
      {0x6060, {"eot", "eo", true, {}, u16, 1}},
      {0x6062, {"eot", "eo", true, {}, u16, 1}},
      {0x6064, {"eot", "eo", true, {}, u16, 1}},
      {0x603C, {"e", "e", false, {}, u16, 10}},
      {0x6045, {"e", "e", false, {}, u16, 10}},
      {0x605A, {"ccc", "ccc", false, {3}}},
      {0x2050, {"rr", "rr", false, {6, 8}}},
      {0x2047, {"r", "r", false, {2}}},
      {0x205E, {"r", nullptr, false, {2}}},
      {0x205C, {"rs", "rs", false, {4, 5}, u16, 1}},
      {0x2057, {"s", "s", false, {}, u8, 1}},
      {0x2044, {"r", "r", false, {2}}},
      {0x2052, {"dc", "dc", false, {}}},
      {0x2055, {"R", "R", false, {}}},
      {0x2049, {"r", "r", false, {2}}},
      {0x2075, {"r", "r", false, {3}}},
      {0x2076, {"r", "r", false, {2}}},
      {0x2042, {"r", "r", false, {2}}},
      {0x2074, {"ccc", "ccc", false, {3}}},
      {0x2064, {"s", "s", false, {}, u16, 1}},
      {0x2063, {"rr", "rr", false, {3, 7, 8, 9}}},
      {0x2072, {"cccc", "cccc", false, {4}}},
      {0x2071, {"r", "r", false, {2}}},
      {0x6066, {"r", "r", false, {2}}},
      {0x206E, {"s", "s", false, {}, u8, 1}},
      {0x2058, {"er", "er", false, {4}, u8, 1}},
      {0x2062, {"ee", "ee", false, {2}, u16, 100, {0}}},
      {0x2048, {"r", "r", false, {2}}},
      {0x205D, {"e", "e", false, {}, u16, 1}},
      {0x606C, {"r", "r", false, {2}}},
      {0x606E, {"r", "r", false, {4}}},
      {0x607A, {"r", "r", false, {2, 3, 4}}},
      {0x2046, {"ee", "ee", false, {2}, 0, 1, {0}, true}},
      {0x605C, {"e", "e", false, {}, u16, 1}},
      {0x205A, {"r", nullptr, false, {3}}},
      {0x6054, {"r", "r", false, {2, 3}}},
      {0x6056, {"ccccccc", "ccccccc", false, {7}}},
      {0x2054, {"ee", "ee", false, {2}, u8, 1}},
      {0x2077, {"r", "r", false, {4, 5}}},
      {0x2079, {"R", nullptr, false, {}}},
      {0x2025, {"cccc", nullptr, false, {5}}},
      {0x2040, {"t", nullptr, false, {}}},
      {0x2041, {"t", nullptr, false, {}}},
      {0x2056, {"t", nullptr, false, {}}},
      {0x203D, {"t", nullptr, false, {}}},
      {0x206A, {"t", nullptr, false, {}}},
      {0x7210, {"t", nullptr, false, {}}},
  };
  return m;
}

bool KindFits(char want, CtrlKind k) {
  switch (want) {
    case 'c': return k == CtrlKind::Check;
    case 'r': return k == CtrlKind::Radio;
    case 'o': return k == CtrlKind::Combo;
    case 'R': return k == CtrlKind::Radio || k == CtrlKind::Combo;
    case 'e': return k == CtrlKind::Edit;
    case 's': return k == CtrlKind::SpinEdit;
    case 't': return k == CtrlKind::Text;
    case 'v': return k == CtrlKind::Text || k == CtrlKind::Edit;
    case 'd': return k == CtrlKind::DateTime;
    default: return false;
  }
}

std::string Pattern(const char* p, bool perSensor, size_t n, int command) {
  std::string out;
  if (command == 0x2030 && p[1]) return std::string(2 * n, 'c');
  for (size_t k = 0; k < (perSensor ? n : 1); ++k) out += p;
  return out;
}

// Every entry of every family has the controls its item's handlers address,
// in the kinds they read them as, and a print list of a size the summary
// takes its labels from; every typed field has a rule that keeps what it
// stores inside the field.
TEST(CfgbasicData, EveryEntryFitsItsHandlers) {
  for (const Shipped& s : kShipped) {
    Loaded l(s.id);
    ASSERT_TRUE(l.ok);
    size_t entries = 0;
    for (size_t g = 0; g < l.ctx.commands.entries().size(); ++g) {
      const CommandStruct& e = *l.ctx.commands.entries()[g];
      const int group = l.ctx.commands.groups()[g];
      SCOPED_TRACE(::testing::Message() << std::hex << s.id << " page " << std::dec << group);
      if (!e.getCmd) continue;
      ++entries;
      const int command = e.getCmd & 0xFFFF;
      auto it = Expectations().find(command);
      ASSERT_NE(it, Expectations().end()) << std::hex << command;
      const Expect& x = it->second;
      auto check = [&](const std::vector<int>& ids, const std::string& kinds) {
        ASSERT_EQ(ids.size(), kinds.size());
        for (size_t i = 0; i < ids.size(); ++i) {
          const CtrlHandle h = l.ctx.controls.GetControl(ids[i]);
          ASSERT_NE(h, config_controls::kNoControl) << ids[i];
          EXPECT_TRUE(KindFits(kinds[i], l.view.Kind(h))) << ids[i] << " is not " << kinds[i];
          EXPECT_EQ(GroupOf(ids[i]), group) << ids[i] << " lies on another page";
        }
      };
      check(e.getCtrls, Pattern(x.show, x.perSensor, s.sensors, command));
      if (!x.read) {
        EXPECT_EQ(e.setCmd, 0);
      } else {
        ASSERT_NE(e.setCmd, 0);
        check(e.setCtrls, Pattern(x.read, x.perSensor, s.sensors, 0));
      }
      if (!x.prints.empty())
        EXPECT_NE(std::find(x.prints.begin(), x.prints.end(), e.printCtrls.size()), x.prints.end())
            << e.printCtrls.size() << " print positions";
      for (int id : e.printCtrls) EXPECT_FALSE(l.ctx.names[id].empty()) << "print position " << id << " has no text";

      for (size_t pos = 0; pos < e.setCtrls.size(); ++pos) {
        const int id = e.setCtrls[pos];
        const CtrlKind k = l.view.Kind(l.ctx.controls.GetControl(id));
        if (k != CtrlKind::Edit && k != CtrlKind::SpinEdit) continue;
        const RangeDef* r = l.ctx.controls.GetRange(id);
        if (std::count(x.freeText.begin(), x.freeText.end(), pos)) {
          // Any rule would check the text's form as a number.
          EXPECT_EQ(r, nullptr) << id << " has a rule on a free text";
          continue;
        }
        ASSERT_NE(r, nullptr) << id << " has no rule";
        if (x.userId) {
          EXPECT_EQ(r->flags, range::kUserId) << id;
          continue;
        }
        EXPECT_EQ(r->flags & (range::kMin | range::kMax), range::kMin | range::kMax) << id;
        EXPECT_GE(r->min, 0) << id;
        EXPECT_LE(std::floor(r->max * x.scale + 0.5), x.fieldMax) << id;
      }
    }
    EXPECT_GT(entries, 0u);
  }
}

// The shipped pages through the real item tables and the control fake: what
// the simulated instrument holds is parsed, shown, read back from the
// controls and built into the same bytes.
namespace {

velsim::Bytes Reply(velsim::firstgen::FirstGenInstrument& sim, uint16_t get) {
  if (get == 0x2030) {
    velsim::Bytes r{uint8_t(sim.sensors.size())};
    uint8_t a = 0, b = 0;
    for (size_t k = 0; k < sim.sensors.size(); ++k) {
      r.push_back(sim.sensors[k].type);
      a |= uint8_t(sim.sensors[k].installed << k);
      b |= uint8_t(sim.sensors[k].enabled << k);
    }
    r.push_back(a);
    r.push_back(b);
    return r;
  }
  if (get == 0x2052) return sim.ClockBytes();
  if (get == 0x2043) get = 0x2072;
  if (get == 0x2025) return sim.node->sysOptions;
  if (get == 0x7210) return {0, 'F', 'W', '1', '.', '0', '0'};
  return sim.Value(get);
}

}  // namespace

TEST(CfgbasicData, ShippedPagesReadBackWhatTheyShow) {
  for (const Shipped& s : kShipped) {
    SCOPED_TRACE(::testing::Message() << std::hex << s.id);
    Loaded l(s.id);
    ASSERT_TRUE(l.ok);
    l.ctx.record.accessMask = 0xFF;
    l.ctx.record.extra.datalogRev = 'E';
    l.ctx.rangeReport = RangeReport::Message;  // as the upload reads
    auto node = std::make_shared<velsim::Node>();
    velsim::firstgen::FirstGenInstrument sim(node, uint8_t(s.id >> 24));
    sim.items[0x2077].value = {7};  // beyond its radio group: kept as it is
    static constexpr uint32_t kDivisors[] = {1, 10, 100, 1000};
    for (const auto& ss : sim.sensors) {
      StruSensor x;
      x.SetName(velmora::utf8ToUtf16(ss.name));
      x.rec.Set(sensor::kType, ss.type);
      x.rec.Set(sensor::kDivisor, kDivisors[(ss.format >> 2) & 3]);
      x.rec.Set(sensor::kUnitClass, ss.unit);
      x.UpdateFormat();
      l.ctx.work.sensors.push_back(x);
    }
    l.ctx.work.items.Set(item::kPidLampType, sim.lampType);
    ItemTables tables;
    items::RegisterFirstGenItems(tables);
    for (const auto& e : l.ctx.commands.entries()) {
      if (!e->getCmd) continue;
      const velsim::Bytes reply = Reply(sim, uint16_t(e->getCmd));
      EXPECT_TRUE(tables.ParseItemReply(l.ctx, uint32_t(e->getCmd) + 0x100, reply, l.ctx.work)) << std::hex << e->getCmd;
      EXPECT_TRUE(tables.ShowItemInControls(l.ctx, uint32_t(e->getCmd) + 0x100, l.ctx.work, e->getCtrls))
          << std::hex << e->getCmd;
    }
    for (const auto& e : l.ctx.commands.entries()) {
      if (!e->setCmd) continue;
      SCOPED_TRACE(::testing::Message() << std::hex << e->setCmd);
      ASSERT_TRUE(tables.ReadItemFromControls(l.ctx, uint32_t(e->setCmd), l.ctx.work, e->setCtrls));
      PayloadBuffer buf(e->setExtra);
      ASSERT_EQ(tables.BuildItemPayload(l.ctx, uint32_t(e->setCmd), l.ctx.work, buf), BuildResult::Built);
      const velsim::Bytes built(buf.data().begin(), buf.data().end());
      const uint16_t get = uint16_t(e->getCmd);
      if (get == 0x2052 || get == 0x6056 || get == 0x203E) continue;  // PC clock, menu bits 7-15, one sensor
      EXPECT_EQ(built, Reply(sim, get));
    }
  }
}

// The shipped sensor and unit tables know every sensor the simulated
// first-generation instruments report: its category, and its unit's name
// on the sensor label.
TEST(CfgbasicData, ShippedTablesKnowTheSimulatedSensors) {
  struct Case {
    uint8_t model;
    const char* sensor;
    int category;  // -1: none of LEL, PID, gamma
  };
  const Case cases[] = {
      {0x42, "CO", -1},    {0x42, "H2S", -1},   {0x42, "O2", -1}, {0x42, "LEL", modkit::kSensorLel},
      {0x48, "Gamma", modkit::kSensorGamma}, {0x48, "Neutron", -1}, {0x16, "VOC", modkit::kSensorPid106},
  };
  for (const Case& c : cases) {
    auto node = std::make_shared<velsim::Node>();
    velsim::firstgen::FirstGenInstrument sim(node, c.model);
    const auto it = std::find_if(sim.sensors.begin(), sim.sensors.end(),
                                 [&](const velsim::firstgen::SimSensor& s) { return s.name == c.sensor; });
    ASSERT_NE(it, sim.sensors.end()) << c.sensor;
    config_controls::FakeControlView view;
    CfgbasicContext ctx{view};
    ctx.record.id = uint32_t(c.model) << 24;
    ctx.sensorTable = modkit::SensorTable::Load(ctx.record, CFGBASIC_BIN_DIR);
    const modkit::UnitTable units = modkit::UnitTable::Load(ctx.record, CFGBASIC_BIN_DIR);
    StruSensor s;
    s.rec.Set(sensor::kType, it->type);
    s.rec.Set(sensor::kUnitClass, it->unit);
    s.SetName(velmora::utf8ToUtf16(it->name));
    const std::string unit = units.GetUnitName(it->unit);
    EXPECT_NE(unit, "N/A") << c.sensor;
    EXPECT_EQ(FormatSensorLabel(ctx, s, units), std::string(c.sensor) + "(" + unit + ")");
    for (int category : {modkit::kSensorLel, modkit::kSensorPid106, modkit::kSensorGamma})
      EXPECT_EQ(ctx.IsSensorCategory(s, uint8_t(category)), category == c.category) << c.sensor << " " << category;
  }
}

// Every radio group of the shipped pages has its title beside its first
// button or on the row above it, on the same page: a group of bare choices
// tells the user nothing.
TEST(CfgbasicData, EveryRadioGroupHasATitle) {
  for (const Shipped& s : kShipped) {
    Loaded l(s.id);
    ASSERT_TRUE(l.ok) << std::hex << s.id;
    for (const PageControl& first : l.model.controls) {
      if (first.desc.kind != CtrlKind::Radio || !first.desc.groupStart) continue;
      const bool titled = std::any_of(l.model.controls.begin(), l.model.controls.end(), [&](const PageControl& t) {
        return t.desc.kind == CtrlKind::Text && GroupOf(t.desc.id) == GroupOf(first.desc.id) &&
               t.desc.rect.top <= first.desc.rect.top && t.desc.rect.top >= first.desc.rect.top - 28 &&
               t.desc.rect.right <= first.desc.rect.left &&
               !t.desc.caption.empty();
      });
      EXPECT_TRUE(titled) << std::hex << s.id << std::dec << " group of " << first.desc.id;
    }
  }
}
