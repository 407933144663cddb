#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cfgpro/page_loader.h"
#include "cfgpro_fixtures.h"
#include "config_controls/fake_control_view.h"
#include "test_support.h"
#include "tpf_writer.h"

using namespace cfgpro;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

namespace {

std::vector<uint8_t> Entry(const std::string& xml) {
  std::string bytes = "\xEF\xBB\xBF<content>" + xml + "</content>";
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct Loaded {
  FakeControlView view;
  PageSet pages{view};
  InputModuleData record = test::MakeInstrument();
  LangTexts lang;
  PageEnv env;
  int result = 0;

  explicit Loaded(const std::string& xml, uint8_t accessMask = 0xFF,
                  const std::function<void(InputModuleData&)>& setup = {}) {
    record.accessMask = accessMask;
    if (setup) setup(record);
    env.record = &record;
    env.lang = &lang;
    result = LoadPageDescriptionXml(pages, env, Entry(xml));
  }
  CtrlHandle Control(int id) const { return pages.controls.GetControl(id); }
  std::vector<int> PageKeys() const {
    std::vector<int> keys;
    for (const auto& n : pages.tree.nodes)
      if (n.parent >= 0) keys.push_back(n.data);
    return keys;
  }
};

}  // namespace

TEST(PageLoader, RepeatedSubsNumberTheirPagesAndBases) {
  Loaded l(R"(<sub id="1000" name="Sensor %d" repeat="3,100">
                <sub id="1050" name="Limits of %d"><get id="1051" cmd="2150" ctrls="1,2" extra="00"/></sub>
                <edit id="1010" name="x" left="1" top="2" right="3" bottom="4"/>
              </sub>)");
  ASSERT_EQ(l.result, 1);
  // Each repetition's nested sub inherits the base 0, 100, 200.
  EXPECT_EQ(l.PageKeys(), (std::vector<int>{1000, 1050, 1100, 1150, 1200, 1250}));
  EXPECT_EQ(l.pages.controlTexts[1100], "Sensor 2");
  EXPECT_EQ(l.pages.controlTexts[1250], "Limits of 1");  // its own repetition number
  EXPECT_TRUE(l.Control(1010) && l.Control(1110) && l.Control(1210));
  std::vector<uint8_t> extra;
  int cmd = 0;
  ASSERT_EQ(l.pages.commands.GetGetCommand(1251, &cmd, &extra, 0), 1);
  EXPECT_EQ(cmd, 0x2150);
  EXPECT_EQ(extra, std::vector<uint8_t>{2});
  EXPECT_EQ(l.pages.commands.Find(1200)->get.entries[0].ctrls, (std::vector<int>{201, 202}));
  // Controls start 100 below their stated top.
  EXPECT_EQ(l.view.Find(l.Control(1010))->desc.rect.top, 102);
}

TEST(PageLoader, PercentSignsAreTextNeverAFormat) {
  Loaded l(R"(<sub id="100" name="%s %n %d%%d" comment="a\b %x"><edit id="101" name="e" left="0" top="0" right="1" bottom="1"/></sub>)");
  EXPECT_EQ(l.pages.controlTexts[100], "%s %n 1%1");
  EXPECT_EQ(l.pages.controls.comments[100], "a\nb %x");
}

TEST(PageLoader, SubConditions) {
  struct Case {
    const char* what;
    const char* attrs;
    bool accepted;
  } cases[] = {
      {"fw equal wins over everything", R"(fw="10203" DeviceList="FFFF" nbiot="1")", true},
      {"fw differs", R"(fw="10204")", false},
      {"below fwlow", R"(fwlow="10204")", false},
      {"within the range", R"(fwlow="10000" fwhigh="10203")", true},
      {"model not listed", R"(DeviceList="0102,,0304")", false},
      {"needs a GPS module", R"(gps="1")", false},
      {"needs an option bit", R"(systemoption="35")", false},
  };
  for (const auto& c : cases) {
    Loaded l(std::string("<sub id=\"300\" name=\"p\" ") + c.attrs + "/>");
    EXPECT_EQ(!l.PageKeys().empty(), c.accepted) << c.what;
  }
  Loaded withBit(R"(<sub id="300" name="p" systemoption="35"/>)", 0xFF,
                 [](InputModuleData& r) { r.optionWord = 1u << 3; });
  EXPECT_EQ(withBit.PageKeys().size(), 1u);
}

TEST(PageLoader, PwmaskDropsSetsButNeverGets) {
  const std::string xml = R"(<sub id="500" name="p">
      <get id="501" cmd="2163" ctrls="501" pwmask="13"/>
      <set id="502" cmd="2263" ctrls="501" pwmask="13"/>
      <edit id="501" name="e" left="0" top="0" right="1" bottom="1"/></sub>)";
  struct Case {
    uint8_t mask;
    int sets;
  } cases[] = {{0x01, 0}, {0x0D, 1}, {0xFF, 1}};
  for (const auto& c : cases) {
    Loaded l(xml, c.mask);
    EXPECT_EQ(l.pages.commands.GetGetCount(500), 1) << int(c.mask);
    EXPECT_EQ(l.pages.commands.GetSetCount(500), c.sets) << int(c.mask);
  }
}

TEST(PageLoader, ThirtyThirdCommandOfAPageIsDropped) {
  std::string xml = R"(<sub id="600" name="p">)";
  for (int i = 0; i < 33; ++i) {
    char cmd[8];
    std::snprintf(cmd, sizeof cmd, "%X", 0x2100 + i);
    xml += std::string("<get id=\"601\" cmd=\"") + cmd + "\"/>";
  }
  xml += "</sub>";
  Loaded l(xml);
  EXPECT_EQ(l.pages.commands.GetGetCount(600), 32);
  int cmd = 0;
  EXPECT_EQ(l.pages.commands.GetGetCommand(600, &cmd, nullptr, 31), 1);
  EXPECT_EQ(cmd, 0x211F);
}

TEST(PageLoader, CommandsOutsideASubTakeRepetitionZero) {
  Loaded l(R"(<get id="701" cmd="4243" ctrls="701" extra="05"/>
              <sub id="800" name="p" repeat="2,0"><get id="801" cmd="4243" extra="05"/></sub>)");
  ASSERT_EQ(l.result, 1);
  std::vector<uint8_t> extra;
  ASSERT_EQ(l.pages.commands.GetGetCommand(700, nullptr, &extra, 0), 1);
  EXPECT_EQ(extra, std::vector<uint8_t>{5});
  ASSERT_EQ(l.pages.commands.GetGetCommand(800, nullptr, &extra, 0), 1);
  EXPECT_EQ(extra, std::vector<uint8_t>{5});
}

TEST(PageLoader, HugeRepeatsAndIdsStayBounded) {
  Loaded l(R"(<sub id="2147483600" name="p" repeat="1000000,1000000">
                <edit id="2147483647" name="e" left="0" top="0" right="1" bottom="1" repeat="100000,1"/></sub>)");
  EXPECT_EQ(l.result, 1);
  EXPECT_LE(l.PageKeys().size(), static_cast<size_t>(kMaxRepeat));
  EXPECT_LE(l.view.size(), 2u * kMaxRepeat);
}

TEST(PageLoader, ControlsTiedToACheckBoxShowWithIt) {
  Loaded l(R"(<sub id="100" name="p" repeat="3,100">
                <checkbox id="7" name="c" left="0" top="0" right="1" bottom="1"/>
                <edit id="10" name="e" left="0" top="0" right="1" bottom="1" visible="7"/>
                <edit id="11" name="f" left="0" top="0" right="1" bottom="1" visible="99"/></sub>)");
  const CtrlHandle edit = l.Control(210);
  ASSERT_TRUE(edit);
  EXPECT_EQ(l.pages.controls.GetShowValue(edit), 207);
  EXPECT_EQ(l.pages.controls.GetShowCommand(edit), 0);
  l.view.SetCheck(l.Control(207), 1);
  EXPECT_EQ(l.pages.controls.GetShowCommand(edit), 5);
  l.pages.controls.ShowPage(200, 0);
  EXPECT_TRUE(l.view.IsVisible(edit));
  // 99 + 200 is no check box: hidden.
  EXPECT_FALSE(l.view.IsVisible(l.Control(211)));
}

TEST(PageLoader, ReadOnlyPagesDisableInputsAndRestoreOnLeave) {
  Loaded l(R"(<sub id="100" name="p">
      <edit id="101" name="e" left="0" top="0" right="1" bottom="1"/>
      <combo id="102" name="c" left="0" top="0" right="1" bottom="1" items="a||b"/>
      <checkbox id="103" name="k" left="0" top="0" right="1" bottom="1"/>
      <text id="104" name="t" left="0" top="0" right="1" bottom="1"/>
      <gridctrl id="105" name="g" left="0" top="0" right="1" bottom="1"/>
      <edit id="106" name="d" left="0" top="0" right="1" bottom="1" enable="0"/></sub>
      <sub id="200" name="q"/>)");
  l.pages.controls.ShowPage(100, 1);
  EXPECT_FALSE(l.view.IsEnabled(l.Control(101)));
  EXPECT_FALSE(l.view.IsEnabled(l.Control(102)));
  EXPECT_TRUE(l.view.IsEnabled(l.Control(103)));
  EXPECT_TRUE(l.view.IsEnabled(l.Control(104)));
  EXPECT_TRUE(l.view.IsEnabled(l.Control(105)));
  EXPECT_EQ(l.view.GetCount(l.Control(102)), 2);
  l.pages.controls.ShowPage(200, 0);
  EXPECT_TRUE(l.view.IsEnabled(l.Control(101)));
  EXPECT_FALSE(l.view.IsEnabled(l.Control(106)));
  EXPECT_FALSE(l.view.IsVisible(l.Control(101)));
  // A disabled page (system option 1) disables all but grids.
  l.pages.controls.systemOptions[100] = kPageDisabled;
  l.pages.controls.ShowPage(100, 0);
  EXPECT_FALSE(l.view.IsEnabled(l.Control(103)));
  EXPECT_TRUE(l.view.IsEnabled(l.Control(105)));
}

TEST(PageLoader, ClonesFollowTheirSource) {
  Loaded l(R"(<sub id="100" name="p">
      <get id="101" cmd="2150" ctrls="101,102"/>
      <set id="101" cmd="2250" ctrls="101"/>
      <edit id="101" name="src" left="0" top="0" right="1" bottom="1" max="10"/></sub>
      <sub id="300" name="q"><edit id="301" name="cl" left="0" top="0" right="1" bottom="1" cloneid="101" len="4"/></sub>)");
  const RangeDef* source = l.pages.controls.GetRange(101);
  const RangeDef* clone = l.pages.controls.GetRange(301);
  ASSERT_TRUE(source && clone);
  EXPECT_EQ(source->cloneid, 1);
  EXPECT_EQ(clone->cloneid, 101);
  EXPECT_EQ(clone->flags, range::kMax | range::kCloneId | range::kLen);
  EXPECT_EQ(l.pages.commands.Find(300)->get.entries[0].ctrls, (std::vector<int>{301, 102}));
  EXPECT_EQ(l.pages.commands.GetSetCount(300), 1);
  l.view.SetText(l.Control(101), "abc");
  l.view.Enable(l.Control(101), false);
  l.pages.controls.ShowPage(300, 0);
  EXPECT_EQ(l.view.GetText(l.Control(301)), "abc");
  EXPECT_FALSE(l.view.IsEnabled(l.Control(301)));
  EXPECT_EQ(l.view.Find(l.Control(301))->textLimit, 4);
  // A source with clones leaves with its sensor page.
  l.pages.controls.ShowCloneControls(100, 0);
  EXPECT_EQ(l.pages.controls.GetShowValue(l.Control(101)), 0);
}

TEST(PageLoader, ControlDescriptionsFromAttributes) {
  Loaded l(R"(<sub id="100" name="p" comment="c" OffsetY="40">
      <edit id="101" name="e" left="0" top="0" right="1" bottom="1" defval="abc" mask="###" min="1"/>
      <spinedit id="102" name="s" left="0" top="0" right="1" bottom="1" min="-5" max="70000"/>
      <datetime id="103" name="d" left="0" top="0" right="1" bottom="1" defval="2019-07-01 08:30:00"/>
      <radiobox id="104" name="r" left="0" top="0" right="1" bottom="1" groupflag="1"/>
      <edit id="105" name="" left="0" top="0" right="1" bottom="1"/>
      <edit id="106" name="n" left="0" top="0" right="1"/>
      <sub id="200" name="q" OffsetY="40"><text id="201" name="t" left="0" top="5" right="1" bottom="6"/></sub></sub>)");
  const auto* edit = l.view.Find(l.Control(101));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text, "abc");
  EXPECT_EQ(edit->desc.mask, "###");
  EXPECT_TRUE(edit->rejectLetters);
  EXPECT_EQ(edit->desc.rect.top, 40);
  EXPECT_EQ(l.view.Find(l.Control(102))->spinHigh, 4464);
  EXPECT_EQ(l.view.GetDateTime(l.Control(103)).wMonth, 7);
  EXPECT_EQ(l.view.Find(l.Control(104))->desc.groupStart, 1);
  EXPECT_FALSE(l.Control(105)) << "no caption";
  EXPECT_FALSE(l.Control(106)) << "no bottom";
  // OffsetY without a comment keeps the default 100.
  EXPECT_EQ(l.view.Find(l.Control(201))->desc.rect.top, 105);
}

TEST(PageLoader, AttributesFoundAfterManyOthers) {
  // Elements carry any number of attributes; those the walk reads may come
  // last.
  std::string pad;
  for (int i = 0; i < 40; ++i) pad += " x" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  Loaded l("<sub" + pad + " id=\"100\" name=\"p\"><edit" + pad +
           " id=\"101\" name=\"e\" left=\"3\" top=\"4\" right=\"30\" bottom=\"24\" defval=\"abc\" len=\"7\"/></sub>");
  const auto* edit = l.view.Find(l.Control(101));
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->text, "abc");
  EXPECT_EQ(edit->desc.rect.left, 3);
  EXPECT_EQ(edit->desc.rect.bottom, 124);
  ASSERT_TRUE(l.pages.controls.GetRange(101));
  EXPECT_EQ(l.pages.controls.GetRange(101)->len, 7);
}

TEST(PageLoader, LanguageTextsReplaceCaptionsAndItems) {
  velmora::testsupport::TempDir dir;
  velmora::testsupport::writeFile(dir / "lang.ini",
                                  "[english_ctrl_7]\n100=Alarms\n101=Mode||Other\n102=Level\n100_c=Read me\n"
                                  "103=Low-low\n104=Sensitivity\n105=Start\n");
  FakeControlView view;
  PageSet pages(view);
  InputModuleData record = test::MakeInstrument(0x07000000);
  LangTexts lang(dir / "lang.ini", 0);
  PageEnv env;
  env.record = &record;
  env.lang = &lang;
  pages.textSection = "ctrl_7";
  ASSERT_EQ(LoadPageDescriptionXml(pages, env, Entry(R"(<sub id="100" name="p" comment="c">
      <combo id="101" name="c" left="0" top="0" right="1" bottom="1" items="x||y||z"/>
      <text id="102" name="t" left="0" top="0" right="1" bottom="1"/>
      <edit id="103" name="e" left="0" top="0" right="1" bottom="1" min="0" max="9"/>
      <spinedit id="104" name="s" left="0" top="0" right="1" bottom="1" defval="4"/>
      <datetime id="105" name="d" left="0" top="0" right="1" bottom="1"/></sub>)")),
            1);
  EXPECT_EQ(pages.tree.nodes[1].text, "Alarms");
  // A field's text names it and stays out of the field: a field its row
  // never fills shows what it shows in English, never a caption Set would
  // send.
  EXPECT_EQ(pages.controlTexts[103], "Low-low");
  EXPECT_EQ(view.GetText(pages.controls.GetControl(103)), "");
  EXPECT_EQ(pages.controlTexts[104], "Sensitivity");
  EXPECT_EQ(view.GetText(pages.controls.GetControl(104)), "4");
  EXPECT_EQ(pages.controlTexts[105], "Start");
  EXPECT_EQ(pages.controls.comments[100], "Read me");
  EXPECT_EQ(view.GetCount(pages.controls.GetControl(101)), 2);
  EXPECT_EQ(view.GetText(pages.controls.GetControl(102)), "Level");
  EXPECT_TRUE(pages.pendingTextIds.empty());
}

TEST(PageLoader, PackagePickedByTheFamilyEntry) {
  velmora::testsupport::TempDir dir;
  InputModuleData record = test::MakeInstrument(0x00120000);
  record.extra.usesDriverPackage = 1;
  const std::string family = std::to_string(InputModuleData_GetFamilyID(&record)) + "_disp";
  auto pack = [&](const std::filesystem::path& path, std::vector<tpftool::InputEntry> entries) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tpftool::buildPackage(entries, bytes, error)) << error;
    std::filesystem::create_directories(path.parent_path());
    velmora::testsupport::writeFile(path, std::string(bytes.begin(), bytes.end()));
  };
  auto xml = [](const char* page) {
    auto e = Entry(std::string("<sub id=\"") + page + "\" name=\"p\"/>");
    return e;
  };
  pack(dir / "velconfig2.tpf", {{family, xml("100")}});
  // The driver package lacks the family entry: ignored, although it holds a
  // more specific one.
  pack(dir / "Additional" / "12.tpf", {{"0000_disp", xml("900")}});
  FakeControlView view;
  PageSet pages(view);
  PageEnv env;
  env.record = &record;
  env.programFolder = dir.path();
  ASSERT_EQ(LoadPageDescription(pages, env), 1);
  ASSERT_EQ(pages.tree.nodes.size(), 2u);
  EXPECT_EQ(pages.tree.nodes[1].data, 100);
  PageSet none(view);
  env.programFolder = dir / "nowhere";
  EXPECT_EQ(LoadPageDescription(none, env), 0);
  EXPECT_EQ(none.tree.nodes.size(), 1u);
}

TEST(PageLoader, NoContentIsRefused) {
  FakeControlView view;
  PageSet pages(view);
  PageEnv env;
  const std::string bad = "\xEF\xBB\xBF<other/>";
  EXPECT_EQ(LoadPageDescriptionXml(pages, env, std::vector<uint8_t>(bad.begin(), bad.end())), 0);
  EXPECT_EQ(LoadPageDescriptionXml(pages, env, std::vector<uint8_t>{0xEF}), 0);
}

TEST(CommandManager, EntriesFollowTheirRules) {
  CVELCommandManager m;
  const uint8_t zero = 0;
  m.AddGetCommand(1201, 0x2150, "1201,0,-3,1202", {}, 0, 100);
  m.AddSetCommand(1250, 0x2250, "1201,0,-3,1202", {}, 0, 100);
  m.AddGetCommand(5, 0x4243, "5", std::span<const uint8_t>(&zero, 1), 300, 100);
  const CommandStruct* p = m.Find(1299);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->get.entries[0].ctrls, (std::vector<int>{1201, 0, -3, 1202}));
  EXPECT_EQ(p->set.entries[0].ctrls, (std::vector<int>{1201, 1202}));
  EXPECT_EQ(m.Find(305)->get.entries[0].extra, std::vector<uint8_t>{3});
  EXPECT_EQ(m.Find(305)->get.entries[0].ctrls, std::vector<int>{305});
  m.AddSetCommand(1400, 0x2250, "", {}, 0, 100);
  int cmd = 0;
  EXPECT_EQ(m.GetSetCommand(1400, &cmd, nullptr, 0), 0);
  EXPECT_EQ(cmd, 0x2250);
  std::vector<uint8_t> extra;
  EXPECT_EQ(m.GetSetCommand(1400, &cmd, &extra, 0), 1);
}

// Every instrument the shipped instrument table gives a configuration
// module has that module's pages in the shipped packages: cfgpro's loader
// finds them in velconfig2.tpf (packed here from data/velconfig2), and
// cfgbasic's family entry is in data/velconfig.
TEST(ShippedData, EveryInstrumentWithAConfigurationModuleHasItsPages) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  const std::filesystem::path data = std::filesystem::path(source ? source : ".") / "data";
  const std::string lookup = velmora::testsupport::readFile(data / "general" / "instr_lookup");
  ASSERT_FALSE(lookup.empty());
  velmora::testsupport::TempDir dir;
  std::vector<tpftool::InputEntry> entries;
  for (const auto& f : std::filesystem::directory_iterator(data / "velconfig2")) {
    const std::string text = velmora::testsupport::readFile(f.path());
    entries.push_back({f.path().filename().string(), std::vector<uint8_t>(text.begin(), text.end())});
  }
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tpftool::buildPackage(entries, bytes, error)) << error;
  velmora::testsupport::writeFile(dir / "velconfig2.tpf", std::string(bytes.begin(), bytes.end()));

  int cfgpro = 0, cfgbasic = 0;
  const std::regex instrument(R"re(<instrument id="(0x[0-9A-Fa-f]+)"[^>]*name="([^"]*)"[\s\S]*?</instrument>)re");
  for (std::sregex_iterator it(lookup.begin(), lookup.end(), instrument), end; it != end; ++it) {
    const std::string block = (*it)[0], name = (*it)[2];
    // A one-byte id names the model byte, the top byte of an instrument's id.
    uint32_t id = static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16));
    if (id <= 0xFF) id <<= 24;
    SCOPED_TRACE(name);
    InputModuleData record = test::MakeInstrument(id);
    if (block.find("dll=\"cfgpro.so\"") != std::string::npos) {
      ++cfgpro;
      FakeControlView view;
      PageSet pages(view);
      LangTexts lang;
      PageEnv env;
      env.record = &record;
      env.lang = &lang;
      env.programFolder = dir.path();
      EXPECT_EQ(LoadPageDescription(pages, env), 1) << "no page description";
      EXPECT_GT(pages.tree.nodes.size(), 1u);
    }
    if (block.find("dll=\"cfgbasic.so\"") != std::string::npos) {
      ++cfgbasic;
      const auto entry = data / "velconfig" / (std::to_string(InputModuleData_GetFamilyID(&record)) + "_disp");
      EXPECT_TRUE(std::filesystem::exists(entry)) << entry;
    }
  }
  EXPECT_GE(cfgpro, 2);
  EXPECT_GE(cfgbasic, 3);
}
