// The shipped page description of the simulated instrument, walked by the
// module's own loader: every entry speaks a command the simulator answers
// and an item the module's tables know, every page shows a bound control,
// no control is bound to nothing, and every item the simulator keeps has a
// page.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "cfgpro/controls_table.h"
#include "cfgpro/operations.h"
#include "cfgpro/item_tables.h"
#include "cfgpro/page_loader.h"
#include "cfgpro/summary_table.h"
#include "cfgpro/validate_table.h"
#include "cfgpro_fixtures.h"
#include "config_controls/fake_control_view.h"
#include "test_support.h"
#include "velsim/config_instrument.h"

using namespace cfgpro;
using config_controls::CtrlKind;

namespace {

// What the simulator answers that no page entry names, and why.
const std::map<uint16_t, const char*> kNotOnPages = {
    {0x4040, "sensor list: the sensor ids"},
    {0x4041, "sensor list: the sensor names"},
    {0x4042, "sensor list: the data formats"},
    {0x405B, "sensor list: the range switching record (the auto-range page writes it)"},
    {0x4085, "detection: the sub-module list"},
    {0x2717, "the radio configuration, read with the region (0x2700)"},
    {0x20A1, "the gas table, read with the library header (0x207D)"},
    {0x407A, "the IGT types, read with the library header"},
    {0x407B, "the IGT gas lists, read with the library header"},
    {0x4090, "the glance names, read with the glance list (0x4092)"},
    {0x2232, "a sensor's unit, sent when the unit changes"},
    {0x2230, "a socket's sensor kind, sent with the serial's write (0x4246)"},
    {0x2710, "radio sequence: the start of a wireless write"},
    {0x2712, "radio sequence: the end of a wireless write"},
    {0x2030, "installed and switched-on marks of all sensors: one control per sensor of the instrument"},
    {0x2033, "all sensors' calibration dates: shown per sensor page (0x4055)"},
    {0x2034, "all sensors' span: shown per sensor page (0x4043)"},
    {0x2035, "all sensors' low limit: shown per sensor page (0x4043)"},
    {0x2036, "all sensors' high limit: shown per sensor page (0x4043)"},
    {0x2037, "all sensors' STEL limit: shown per sensor page (0x4043)"},
    {0x2038, "all sensors' TWA limit: shown per sensor page (0x4043)"},
    {0x2039, "all sensors' over limit: shown per sensor page (0x4043)"},
    {0x203E, "all sensors' second span: shown per sensor page (0x4043)"},
    {0x203F, "no item of the module's tables"},
    {0x4051, "the serial number's date, written with the serial"},
    {0x4251, "the serial number's date, written with the serial"},
};

// Control-reading items that no set entry names, and why: the module sends
// nothing for them, so a page that read them would drop its edits.
const std::map<uint16_t, const char*> kReadButNeverWritten = {
    {0x2221, "every sensor's span: no write; each sensor page writes its limits (0x4243)"},
    {0x2223, "every sensor's low limit: no write; see 0x2221"},
    {0x2225, "every sensor's high limit: no write; see 0x2221"},
    {0x2227, "every sensor's STEL limit: no write; see 0x2221"},
    {0x2229, "every sensor's TWA limit: no write; see 0x2221"},
    {0x222B, "every sensor's second span: no write; see 0x2221"},
    {0x222A, "every sensor's switched-on mark: no write; the switched-on page writes it (0x424A)"},
    {0x2232, "a sensor's unit: reads no control, sent when the unit changes"},
    {0x60D0, "the choice of the read-only option 0x60D1: no write"},
};

// The commands the simulator answers beside its plain items.
const uint16_t kOtherCommands[] = {
    0x2623, 0x2624, 0x2643, 0x2644, 0x2626, 0x2646, 0x4043, 0x4243, 0x4254, 0x4055, 0x4057, 0x405A,
    0x425A, 0x425B, 0x405C, 0x405D, 0x407F, 0x427F, 0x4054, 0x4046, 0x4246, 0x206A, 0x403B, 0x2230,
    0x207C, 0x227C, 0x207D, 0x4078, 0x4278, 0x4079, 0x4279, 0x407C, 0x407D, 0x4092, 0x4292, 0x7463,
    0x7462, 0x7467, 0x7468, 0x4097, 0x2706, 0x2707, 0x5010, 0x5011};

// Set commands the gas library writes itself, with no payload row.
const std::set<uint16_t> kGasLibraryWrites = {0x227C, 0x4278, 0x4279, 0x5011};

// The controls a user edits or reads a value from; the others are captions.
bool Bindable(CtrlKind k) {
  return k != CtrlKind::Text && k != CtrlKind::GroupBox && k != CtrlKind::Static;
}

struct Shipped {
  config_controls::FakeControlView view;
  PageSet pages{view};
  InputModuleData record = test::MakeInstrument(0x05030000);
  std::vector<SubModuleInfo> modules = std::vector<SubModuleInfo>(2);
  LangTexts lang;
  PageEnv env;
  int result = 0;

  Shipped() {
    // A radio and a Wi-Fi module, as the simulator lists them.
    modules[0].kind = 1;
    modules[1].kind = 11;
    record.subModuleCount = 2;
    record.subModules = modules.data();
    env.record = &record;
    env.lang = &lang;
    const std::string xml = velmora::testsupport::readFile(CFGPRO_SHIPPED_PAGES);
    result = LoadPageDescriptionXml(pages, env, std::vector<uint8_t>(xml.begin(), xml.end()));
  }
};

}  // namespace

TEST(ShippedPages, EveryEntryIsACommandTheSimulatorAnswersAndAnItemTheModuleKnows) {
  Shipped s;
  ASSERT_EQ(s.result, 1);
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  const ItemTables& t = ModuleItemTables();
  ASSERT_FALSE(s.pages.commands.PageOrder().empty());
  for (int page : s.pages.commands.PageOrder()) {
    const CommandStruct* c = s.pages.commands.Find(page);
    ASSERT_NE(c, nullptr);
    for (const CommandEntry& e : c->get.entries) {
      const auto code = static_cast<uint16_t>(e.cmd);
      SCOPED_TRACE(testing::Message() << "page " << page << " get " << std::hex << e.cmd);
      EXPECT_TRUE(node->answers(code));
      EXPECT_TRUE(t.controls.Has(static_cast<uint16_t>(code + 0x100))) << "no page item shows it";
      EXPECT_FALSE(e.ctrls.empty());
    }
    for (const CommandEntry& e : c->set.entries) {
      const auto code = static_cast<uint16_t>(e.cmd);
      SCOPED_TRACE(testing::Message() << "page " << page << " set " << std::hex << e.cmd);
      EXPECT_TRUE(node->answers(code));
      EXPECT_TRUE(t.validate.Has(code)) << "its controls are never read";
      EXPECT_TRUE(t.payload.Has(code) || kGasLibraryWrites.count(code)) << "nothing is ever sent";
      EXPECT_FALSE(e.ctrls.empty());
    }
    for (const CommandEntry& e : c->print.entries) {
      SCOPED_TRACE(testing::Message() << "page " << page << " print " << std::hex << e.cmd);
      EXPECT_TRUE(t.summary.Has(static_cast<uint16_t>(e.cmd + 0x100))) << "the summary has no line for it";
    }
  }
}

TEST(ShippedPages, EveryPageShowsABoundControlAndNoControlIsBoundToNothing) {
  Shipped s;
  ASSERT_EQ(s.result, 1);
  int pages = 0;
  for (const auto& n : s.pages.tree.nodes) {
    if (n.parent < 0) continue;  // the summary
    ++pages;
    SCOPED_TRACE(n.text);
    // The tree's image list holds nine pictures: an index past them shows
    // a page without its icon.
    EXPECT_GE(n.image, 0);
    EXPECT_LT(n.image, 9);
    const CommandStruct* c = s.pages.commands.Find(n.data);
    ASSERT_NE(c, nullptr) << "a page without commands";
    std::set<int> bound;
    for (const CommandList* l : {&c->get, &c->set, &c->print})
      for (const CommandEntry& e : l->entries) bound.insert(e.ctrls.begin(), e.ctrls.end());
    int shown = 0;
    for (int id : bound) {
      const auto h = s.pages.controls.GetControl(id);
      EXPECT_TRUE(h) << "entry names control " << id << ", which the page lacks";
      if (h && Bindable(s.view.Kind(h))) ++shown;
    }
    EXPECT_GT(shown, 0);
    const auto* controls = s.pages.controls.PageControls(n.data);
    ASSERT_NE(controls, nullptr);
    // A radio button belongs to the group its first button starts: the
    // entries name the group by that button.
    int group = 0;
    for (const auto h : *controls) {
      const auto& d = s.view.Find(h)->desc;
      if (d.kind == CtrlKind::Radio && (d.groupStart || !group)) group = d.id;
      if (d.kind != CtrlKind::Radio) group = 0;
      if (!Bindable(d.kind)) continue;
      const int id = d.kind == CtrlKind::Radio ? group : d.id;
      EXPECT_TRUE(bound.count(id) || bound.count(d.id)) << "control " << d.id << " (" << d.caption << ") is bound to nothing";
    }
  }
  EXPECT_GT(pages, 40);
}

TEST(ShippedPages, EveryItemTheSimulatorKeepsHasAPage) {
  Shipped s;
  ASSERT_EQ(s.result, 1);
  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  std::set<uint16_t> named;
  for (int page : s.pages.commands.PageOrder())
    for (const CommandList* l : {&s.pages.commands.Find(page)->get, &s.pages.commands.Find(page)->set})
      for (const CommandEntry& e : l->entries) named.insert(static_cast<uint16_t>(e.cmd));
  std::set<uint16_t> kept(std::begin(kOtherCommands), std::end(kOtherCommands));
  for (const auto& [get, value] : sim.items) kept.insert(get);
  for (uint16_t code : kept) {
    if (kNotOnPages.count(code)) continue;
    EXPECT_TRUE(named.count(code)) << std::hex << code << " has no page";
  }
  // And the list of exceptions holds only what the simulator answers.
  for (const auto& [code, why] : kNotOnPages) EXPECT_TRUE(node->answers(code)) << std::hex << code << ": " << why;
}

// Every item whose controls the module reads back is written from a page,
// unless the module has no write for it.
TEST(ShippedPages, EveryControlReadingItemIsWrittenFromAPage) {
  Shipped s;
  ASSERT_EQ(s.result, 1);
  const ItemTables& t = ModuleItemTables();
  std::set<uint16_t> written;
  for (int page : s.pages.commands.PageOrder())
    for (const CommandEntry& e : s.pages.commands.Find(page)->set.entries) written.insert(static_cast<uint16_t>(e.cmd));
  int items = 0;
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (!t.validate.Has(static_cast<uint16_t>(code))) continue;
    ++items;
    const bool exempt = kReadButNeverWritten.count(static_cast<uint16_t>(code)) != 0;
    EXPECT_NE(written.count(static_cast<uint16_t>(code)) != 0, exempt) << std::hex << code;
  }
  EXPECT_EQ(items, 98);
}

// The summary of either shipped description prints every value under its
// caption: a line names what it shows ("caption: value", or the caption of
// the check box it reports), or it belongs to the first entry of its page
// that prints, right under the heading, and the page is named after it.
TEST(ShippedPages, EverySummaryLineNamesWhatItShows) {
  const std::filesystem::path five = CFGPRO_SHIPPED_PAGES;
  for (const auto& file : {five, five.parent_path() / "3_disp"}) {
    SCOPED_TRACE(file.filename().string());
    config_controls::FakeControlView view;
    CfgproContext ctx(test::MakeInstrument(0x05030000), view);
    std::vector<SubModuleInfo> modules(2);
    modules[0].kind = 1;
    modules[1].kind = 11;
    ctx.record.subModuleCount = 2;
    ctx.record.subModules = modules.data();
    const std::string xml = velmora::testsupport::readFile(file);
    ASSERT_EQ(LoadPageDescriptionXml(ctx.pages, ctx.pageEnv(), std::vector<uint8_t>(xml.begin(), xml.end())), 1);
    // One sensor with every limit, so the sensor page prints all it can.
    StruSensor sensor = test::MakeSensor(1, 2, 0);
    sensor.Set(sensor::LimitMask, 0x1FF);
    ctx.work.Sensors.push_back(sensor);
    int lines = 0;
    for (int pageId : ctx.pages.commands.PageOrder()) {
      const CommandStruct* page = ctx.pages.commands.Find(pageId);
      ASSERT_NE(page, nullptr);
      bool printed = false;  // an earlier entry of the page printed a line
      for (const CommandEntry& e : page->print.entries) {
        if (e.cmd == 0 || e.ctrls.empty()) continue;
        const auto first = ctx.pages.controls.GetControl(e.ctrls.front());
        if (!first || ctx.pages.controls.GetShowCommand(first) != config_controls::kSwShow) continue;
        const int index = e.extra.empty() ? 0 : e.extra[0];
        if (!e.extra.empty() && !IsCommandApplicable(ctx, static_cast<uint32_t>(e.cmd), ctx.work, nullptr, index)) continue;
        std::string out;
        FormatItemSummary(ctx, static_cast<uint32_t>(e.cmd) + 0x100, &ctx.work, &e.ctrls, &out, index);
        std::set<std::string> boxes;  // captions of the entry's check boxes
        for (int id : e.ctrls) {
          const auto h = ctx.pages.controls.GetControl(id);
          if (h && view.Kind(h) == CtrlKind::Check) boxes.insert(ctx.pages.controlTexts[id]);
        }
        std::istringstream text(out);
        for (std::string line; std::getline(text, line);) {
          ++lines;
          const size_t tabs = line.find_first_not_of('\t');
          const std::string body = tabs == std::string::npos ? std::string() : line.substr(tabs);
          const size_t colon = body.find(": ");
          const bool named = (colon != std::string::npos && colon > 0) || boxes.count(body);
          EXPECT_TRUE(named || !printed) << "page " << pageId << ", entry " << std::hex << e.cmd << ": \"" << line
                                         << "\" does not say what it is";
        }
        printed = printed || !out.empty();
      }
    }
    EXPECT_GT(lines, 100);
  }
}
