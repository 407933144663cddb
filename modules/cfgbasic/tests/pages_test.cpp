/*
 * Tests how an XML page description turns into a page tree, controls, commands and labels. Loaded
 * wraps a body in the content element, prepares a module record and runs SetupPages once; the
 * tests then inspect the model, the registries in the context and the fake view. Language texts
 * take effect at two moments: comments are looked up during SetupPages, while names, list items
 * and titles are replaced by a later ApplyPageTexts. The last test covers where the description is
 * read from when several packages exist.
 */
#include <gtest/gtest.h>

#include <map>

#include "cfgbasic/pages.h"
#include "config_controls/fake_control_view.h"
#include "platform/text.h"
#include "test_support.h"
#include "tpf_writer.h"

using namespace cfgbasic;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

namespace {

std::vector<uint8_t> Doc(const std::string& body) {
  std::string s = "<content>" + body + "</content>";
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Member order matters: ctx is built on view, and members are initialised in the order they are
// declared. The language callback captures this and env points into ctx, so an instance must stay
// where it was constructed.
struct Loaded {
  FakeControlView view;
  CfgbasicContext ctx{view};
  PageModel model;
  std::map<std::string, std::string> lang;  // "section/key" -> text
  PageEnv env;
  bool ok = false;

  // The defaults describe firmware 100 with full access and no datalog option, so a test names
  // just the property it varies. The text map is still empty while the constructor runs, so this
  // first setup sees no translations.
  explicit Loaded(const std::string& body, uint32_t firmware = 100, uint8_t access = 0xFF, uint8_t datalog = 0) {
    ctx.record.id = 0x42000000;
    ctx.record.firmwareNumber = firmware;
    ctx.record.accessMask = access;
    ctx.record.optionBit0 = datalog;
    env.record = &ctx.record;
    // Keys join section and id with a slash. A missing text is reported as nullopt rather than as
    // an empty string, which lets the caller tell it from a translation.
    env.lang = [this](std::string_view section, std::string_view key) -> std::optional<std::string> {
      auto it = lang.find(std::string(section) + "/" + std::string(key));
      if (it == lang.end()) return std::nullopt;
      return it->second;
    };
    ok = SetupPages(ctx, env, Doc(body), model);
  }
  std::vector<int> NodeIds() const {
    std::vector<int> ids;
    for (const auto& n : model.nodes) ids.push_back(n.id);
    return ids;
  }
};

}  // namespace

// Each condition is tried against the record on an outer element that has a nested one. A rejected
// element takes its children with it, so the expected ids are either both or none. The limits are
// inclusive: firmware 100 passes fwlow 100 but not fwhigh 99. A matching fw settles the question
// even where the datalog attribute would reject the element.
TEST(CfgbasicPages, SubElementsByFirmwareAndDatalog) {
  struct Case {
    const char* what;
    std::string attrs;
    uint32_t firmware;
    uint8_t datalog;
    bool taken;
  };
  const Case cases[] = {
      {"plain", "", 100, 0, true},
      {"fw equal wins over datalog", "fw=\"100\" datalog=\"1\"", 100, 0, true},
      {"fw differs", "fw=\"101\"", 100, 0, false},
      {"below fwlow", "fwlow=\"101\"", 100, 0, false},
      {"at fwlow", "fwlow=\"100\"", 100, 0, true},
      {"above fwhigh", "fwhigh=\"99\"", 100, 0, false},
      {"datalog differs", "datalog=\"1\"", 100, 0, false},
      {"datalog equal", "datalog=\"1\"", 100, 1, true},
      {"special has no effect", "special=\"3\"", 100, 0, true},
  };
  for (const Case& c : cases) {
    Loaded l("<sub id=\"100\" name=\"P\" " + c.attrs + "><sub id=\"110\" name=\"Q\"/></sub>", c.firmware, 0xFF,
             c.datalog);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.NodeIds(), c.taken ? (std::vector<int>{100, 110}) : std::vector<int>{}) << c.what;
  }
}

// One document mixes valid elements with ones that have to be dropped, so the counts below matter
// as much as the values. The nodes come out in document order as 100, 200, 300 and 310, and parent
// is an index into that list, not an id. The access mask is 0x01, so elements that ask for bit
// 0x02 are left out.
TEST(CfgbasicPages, TreeIconsCommentsAndCommands) {
  Loaded l(R"(<sub id="100" name="Alarm" icon="4" comment="Own comment">
                <get id="101" cmd="2050" ctrls="101,102" extra="0aFF" pwmask="1"/>
                <set id="102" cmd="2240" ctrls="101" pwmask="2"/>
                <print id="103" ctrls="105"/>
                <label id="7" ctrls="101"/>
                <edit id="101" name="Limit" left="1" top="2" right="30" bottom="12" min="1" max="50"/>
                <edit id="102" name="NoCoordinates" left="1" top="2"/>
                <mystery id="104" name="X" left="1" top="2" right="3" bottom="4"/>
              </sub>
              <sub id="200" name="Clock" comment="Fallback"/>
              <sub id="300" name="Third" icon="9"><sub id="310" name="Inner"/></sub>
              <get id="201" cmd="zz" ctrls="1"/>
              <get id="301" cmd="2052" extra="abc"/>)",
           100, 0x01);
  ASSERT_TRUE(l.ok);
  ASSERT_EQ(l.model.nodes.size(), 4u);
  EXPECT_EQ(l.model.nodes[1].icon, 4);  // keeps the icon of the previous sibling
  EXPECT_EQ(l.model.nodes[3].icon, 0);  // first of its level
  EXPECT_EQ(l.model.nodes[3].parent, 2);
  EXPECT_EQ(*l.ctx.controls.GetComment(100), "Own comment");

  int cmd = 0;
  std::vector<uint8_t> extra;
  ASSERT_TRUE(l.ctx.commands.GetGetCommand(100, cmd, &extra));  // pwmask on get is ignored
  // The attribute is read as hexadecimal without a prefix: the text 2050 means 0x2050.
  EXPECT_EQ(cmd, 0x2050);
  EXPECT_EQ(extra, (std::vector<uint8_t>{0x0A, 0xFF}));
  EXPECT_FALSE(l.ctx.commands.GetSetCommand(100, cmd, nullptr));  // access 0x01 lacks 0x02
  EXPECT_EQ(l.ctx.commands.Find(100)->printCtrls, std::vector<int>{105});
  EXPECT_FALSE(l.ctx.commands.GetGetCommand(200, cmd, nullptr));  // "zz" is no command
  ASSERT_TRUE(l.ctx.commands.GetGetCommand(300, cmd, &extra));
  // The vector still held 0A FF from the call for page 100, so this also shows that the old bytes
  // are replaced.
  EXPECT_TRUE(extra.empty());  // odd length

  // Two of the three candidates fall away: edit 102 has no right and bottom, and the mystery
  // element is no known kind of control.
  ASSERT_EQ(l.model.controls.size(), 1u);
  const auto& c = l.model.controls[0];
  // Vertical positions are moved down by 100 from the description: 2 becomes 102 and 12 becomes
  // 112.
  EXPECT_EQ(c.desc.rect.top, 102);
  EXPECT_EQ(c.desc.rect.bottom, 112);
  ASSERT_TRUE(c.rule);
  EXPECT_EQ(c.rule->flags, range::kMin | range::kMax);
  EXPECT_TRUE(c.rangeCheck);
  CtrlHandle h = l.ctx.controls.GetControl(101);
  ASSERT_NE(h, config_controls::kNoControl);
  EXPECT_FALSE(l.view.IsVisible(h));  // hidden until its page is chosen
  EXPECT_EQ(l.ctx.names[101], "Limit");
  EXPECT_TRUE(l.ctx.controls.SetLabelText(7, "x", nullptr));

  Loaded with("<sub id=\"100\" name=\"A\" comment=\"Own\"/>");
  // A page comment is looked up under the page id with _c appended, in a section named after the
  // module family, and it wins over the comment attribute.
  with.lang["ctrl_" + std::to_string(InputModuleData_GetFamilyID(&with.ctx.record)) + "/100_c"] = "From language";
  // Comments are read during the walk: read again with the text present.
  ASSERT_TRUE(SetupPages(with.ctx, with.env, Doc("<sub id=\"100\" name=\"A\" comment=\"Own\"/>"), with.model));
  EXPECT_EQ(*with.ctx.controls.GetComment(100), "From language");
}

TEST(CfgbasicPages, LanguageTextsReplaceNamesItemsAndTitles) {
  Loaded l(R"(<sub id="100" name="Page">
                <combo id="101" name="Choice" items="a||b" left="0" top="0" right="9" bottom="9"/>
                <text id="102" name="Caption" left="0" top="0" right="9" bottom="9"/>
              </sub>)");
  ASSERT_TRUE(l.ok);
  // The section name is a result of the setup, so the texts can be added only after loading. Until
  // ApplyPageTexts runs, the controls show the names from the description.
  const std::string section = l.model.textSection;
  l.lang[section + "/101"] = "x||y||z";
  l.lang[section + "/102"] = "Translated";
  l.lang[section + "/100"] = "Seite";
  std::vector<std::pair<int, std::string>> titles;
  ApplyPageTexts(l.ctx, l.env, l.model, [&](int id, const std::string& t) { titles.push_back({id, t}); });
  CtrlHandle combo = l.ctx.controls.GetControl(101);
  // The translated list replaces the old entries instead of adding to them: two items become
  // three, not five.
  ASSERT_EQ(l.view.GetCount(combo), 3);
  EXPECT_EQ(l.view.GetItemText(combo, 2), "z");
  EXPECT_EQ(l.view.GetText(l.ctx.controls.GetControl(102)), "Translated");
  // Page titles go through the callback as well as into the model; the ids of the controls are not
  // reported there.
  EXPECT_EQ(titles, (std::vector<std::pair<int, std::string>>{{100, "Seite"}}));
  EXPECT_EQ(l.model.nodes[0].title, "Seite");
  EXPECT_EQ(l.ctx.names[102], "Translated");
  EXPECT_TRUE(l.model.textIds.empty());
}

TEST(CfgbasicPages, NoContentIsRefused) {
  FakeControlView view;
  CfgbasicContext ctx{view};
  PageModel model;
  PageEnv env;
  // In order: no bytes at all, a well-formed document with another root, and a root tag that
  // breaks off.
  const std::string bad[] = {"", "<other/>", "<content"};
  for (const auto& b : bad) EXPECT_FALSE(SetupPages(ctx, env, std::vector<uint8_t>(b.begin(), b.end()), model)) << b;
}

TEST(CfgbasicPages, SensorLabelsWithLampText) {
  // The first number is the module model. With the same lamp type set in all three cases, just
  // model 22 gets the lamp energy appended to label 10; the sensor's own label 1 stays without it.
  const std::pair<uint8_t, std::string> cases[] = {{22, "Gas(ppm)(11.7eV)"}, {26, "Gas(ppm)"}, {0x42, "Gas(ppm)"}};
  for (const auto& [model, label10] : cases) {
    // The X delimiter is needed because the text contains a closing parenthesis followed by a
    // quote, which would end a plain raw string early.
    Loaded l(R"X(<label id="1" ctrls="501"/><label id="10" ctrls="510"/>
                <text id="501" name="s" left="0" top="0" right="1" bottom="1"/>
                <text id="510" name="Gas(ppm)" left="0" top="0" right="1" bottom="1"/>)X");
    ASSERT_TRUE(l.ok);
    StruSensor s;
    s.SetName(u"VOC");
    s.rec.Set(sensor::kUnitClass, 0);
    l.ctx.work.sensors = {s};
    l.ctx.work.items.Set(item::kPidLampType, 1);
    modkit::UnitTable::Builder b;
    ASSERT_TRUE(b.AddXml(R"(<content><UnitCode ID="0" Type="0"><Name>ppm</Name></UnitCode></content>)"));
    modkit::UnitTable units = std::move(b).Build();
    SetSensorLabels(l.ctx, model, units);
    EXPECT_EQ(l.view.GetText(l.ctx.controls.GetControl(501)), "VOC(ppm)");
    EXPECT_EQ(l.view.GetText(l.ctx.controls.GetControl(510)), label10) << int(model);
    // Changes the local sensor, not the copy placed in the context, and formats it directly. Class
    // 99 is not in the unit table, so N/A takes the place of the unit.
    s.rec.Set(sensor::kUnitClass, 99);
    EXPECT_EQ(FormatSensorLabel(l.ctx, s, units), "VOC(N/A)");
  }
}

TEST(CfgbasicPages, DriverPackageBeforeVelconfig) {
  velmora::testsupport::TempDir dir;
  InputModuleData record{};
  record.id = 0x42000000;
  record.extra.usesDriverPackage = 1;
  const std::string entry = std::to_string(InputModuleData_GetFamilyID(&record)) + "_disp";
  // ASSERT macros need a function returning void, which this lambda is. A failure inside leaves
  // the lambda only, and the test body carries on.
  auto pack = [&](const std::filesystem::path& path, std::vector<tpftool::InputEntry> entries) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tpftool::buildPackage(entries, bytes, error)) << error;
    std::filesystem::create_directories(path.parent_path());
    velmora::testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
  };
  PageEnv env;
  env.record = &record;
  env.moduleFolder = dir.path();
  EXPECT_TRUE(ReadPageDescription(env).empty());  // nothing anywhere: the module does not start
  // The two packages hold the same entry and differ in the page name, v or d, which tells the
  // reads below which one supplied the bytes.
  pack(dir / "velconfig.tpf", {{entry, Doc("<sub id=\"100\" name=\"v\"/>")}});
  auto bytes = ReadPageDescription(env);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\"v\""), std::string::npos);
  char16_t driver[260] = {};
  ASSERT_TRUE(InputModuleData_GetDriverTpf(&record, driver, 260) && driver[0]);
  // velconfig.tpf stays in place, so finding d proves precedence and not merely that the driver
  // package can be read.
  pack(dir / velmora::utf16ToUtf8(driver), {{entry, Doc("<sub id=\"100\" name=\"d\"/>")}});
  bytes = ReadPageDescription(env);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("\"d\""), std::string::npos);
}
