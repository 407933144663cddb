#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cfgpro/module_rules.h"
#include "cfgpro/user_messages.h"
#include "platform/folders.h"

using namespace cfgpro;

namespace {

TEST(ModuleRules, CaptionKeepsTwentyNineCharacters) {
  EXPECT_EQ(ModuleCaption("Setup"), "Setup");
  EXPECT_EQ(ModuleCaption(std::string(40, 'x')), std::string(29, 'x'));
  // 30 two-byte characters: 29 of them, none cut in half.
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(ModuleCaption(wide).size(), 58u);
}

TEST(ModuleRules, LinkHeaderCopy) {
  InputModuleData own;
  own.link.serialPort = 3;
  EXPECT_FALSE(CopyLinkHeader(own, nullptr));
  EXPECT_EQ(own.link.serialPort, 3);
  EXPECT_TRUE(CopyLinkHeader(own, &own.link));
  EXPECT_EQ(own.link.serialPort, 3);
  DxbHeader other;
  other.serialPort = 7;
  other.connection[5] = 'x';
  EXPECT_TRUE(CopyLinkHeader(own, &other));
  EXPECT_EQ(own.link.serialPort, 7);
  EXPECT_EQ(own.link.connection[5], 'x');
  EXPECT_TRUE(ShowNeedsDownload(false));
  EXPECT_FALSE(ShowNeedsDownload(true));
}

TEST(ModuleRules, ButtonsFollowTheAccessMaskAndThePage) {
  struct Case {
    uint8_t mask;
    int pageId;
    bool hasGet, hasSet;
    AccessButtons access;
    PageButtons page;
  } cases[] = {
      // The root page: only export among get, set and export.
      {0xFF, 0, false, false, {true, true, true}, {false, false, true}},
      {0x01, 30100, true, true, {true, false, false}, {true, false, false}},
      {0x0D, 30100, true, true, {true, false, false}, {true, false, false}},
      {0xFF, 30100, true, true, {true, true, true}, {true, true, false}},
      {0xFF, 30200, true, false, {true, true, true}, {true, false, false}},
  };
  for (const auto& c : cases) {
    const AccessButtons a = AccessButtonStates(c.mask);
    const PageButtons p = PageButtonStates(c.mask, c.hasGet, c.hasSet, c.pageId);
    EXPECT_EQ(a.download, c.access.download) << int(c.mask);
    EXPECT_EQ(a.upload, c.access.upload) << int(c.mask);
    EXPECT_EQ(a.configAll, c.access.configAll) << int(c.mask);
    EXPECT_EQ(p.get, c.page.get) << int(c.mask) << " " << c.pageId;
    EXPECT_EQ(p.set, c.page.set) << int(c.mask) << " " << c.pageId;
    EXPECT_EQ(p.exportSummary, c.page.exportSummary) << c.pageId;
  }
}

TEST(ModuleRules, SummaryExportNameAndFile) {
  EXPECT_EQ(SummaryExportName("ABC123", 2024, 3, 5), "CFGSUM_ABC123_20240305");
  // A serial from the instrument never leaves the chosen folder.
  EXPECT_EQ(SummaryExportName("../x/y", 2024, 3, 5).find('/'), std::string::npos);
  auto dir = velmora::makeTempFolder("cfgpro_export");
  ASSERT_TRUE(dir);
  const auto file = *dir / "sum.txt";
  ASSERT_TRUE(ExportSummaryText(file, "Pellum 3 (ABC123)\n"));
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Pellum 3 (ABC123)");
  EXPECT_FALSE(ExportSummaryText(*dir / "missing" / "sum.txt", "x"));
  std::filesystem::remove_all(*dir);
}

TEST(ModuleRules, PageLabels) {
  std::string out;
  EXPECT_FALSE(PageLabelText(nullptr, out));
  EXPECT_EQ(out, " ");
  const std::string long_(80, 'a');
  EXPECT_TRUE(PageLabelText(&long_, out));
  EXPECT_EQ(out.size(), 64u);
  EXPECT_EQ(PageOfControl(30157), 30100);
}

RangeDef Rule(int flags, double min, double max, std::string minFmt = "%.1f", std::string maxFmt = "%.1f") {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  r.len = 8;
  r.minFormat = std::move(minFmt);
  r.maxFormat = std::move(maxFmt);
  return r;
}

TEST(UserMessages, RangeMessagesByRule) {
  using namespace range;
  ModuleTexts t;
  ModuleTexts s;  // language texts with one "%s" per bound
  s.rangeErr1 = "Between %s and %s.";
  s.rangeErr3 = "More than %s.";
  s.rangeErr5 = "Less than %s.";
  struct Case {
    const ModuleTexts* texts;
    RangeDef rule;
    bool notice;
    const char* expected;
  } cases[] = {
      {&s, Rule(kMax, 0, 50), false, "Less than 50.0."},
      {&s, Rule(kMax, 0, 50), true, "Less than 50."},
      {&t, Rule(kMax, 0, 50), false, "The value should be less than 50.000."},
      {&t, Rule(kMin | kIsInt, 2, 0), false, "The value should be an integer more than 2."},
      {&t, Rule(kMin | kMax | kIsInt, 1, 9), false, "The value should be an integer between 1 and 9."},
      {&t, Rule(kMin | kMax | kIsInt, 0.5, 8.49), false, "The value should be an integer between 1 and 8."},
      {&s, Rule(kId4Min | kId4Max, 1.25, 9, "%.2f", "%.0f"), false, "Between 1.25 and 9."},
      {&s, Rule(kMin, -3, 0, "%n"), false, "More than -3."},  // a format that is no number format
      {&t, Rule(kUserId, 0, 0), false, t.formatUserId.c_str()},
      {&t, Rule(kIpAddress, 0, 0), false, "Invalid IP Address!"},
      {&t, Rule(kIpAddress | kLen, 0, 0), true, "The length of the string must be 8."},
      {&t, Rule(kPassword, 0, 0), false, "Invalid security key!"},
      {&t, Rule(0, 0, 0), false, "Unknown error."},
  };
  for (const auto& c : cases) {
    auto text = RangeMessage(c.rule, c.notice, *c.texts);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected) << c.rule.flags;
  }
}

TEST(UserMessages, LanguageTextsAreNeverFormats) {
  ModuleTexts t;
  t.rangeErr5 = "Less than %s %s %n %x.";
  t.msgNotEqual = "Not %s but %d %d.";
  t.rangeLength = "%p length %d";
  t.rangeFormatError = "Step %d %s";
  EXPECT_EQ(*RangeMessage(Rule(range::kMax, 0, 5), false, t), "Less than 5.0 %s %n %x.");
  EXPECT_EQ(NotEqualMessage(7, t), "Not %s but 7 %d.");
  EXPECT_EQ(LengthMessage(4, t), "%p length 4");
  EXPECT_EQ(ResolutionMessage(2, "%.2f", t), "Step %d 0.01");
}

TEST(UserMessages, ResultMessages) {
  ModuleTexts t;
  struct Case {
    int code;
    const char* text;
    const char* caption;
    MessageIcon icon;
  } cases[] = {
      {516, "SN is incorrect. Please redetect the instrument.", "ERROR", MessageIcon::Error},
      {518, "Stopped by user.", "INFORMATION", MessageIcon::Information},
      {769, "Cannot open COM Port.", "ERROR", MessageIcon::Error},
      {529, "Unknown Error(529).", "INFORMATION", MessageIcon::Information},
  };
  for (const auto& c : cases) {
    const UserMessage m = ResultMessage(c.code, t);
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.caption, c.caption);
    EXPECT_EQ(m.icon, c.icon);
  }
}

TEST(UserMessages, TextsComeFromTheLanguageFileOrTheirDefaults) {
  auto dir = velmora::makeTempFolder("cfgpro_lang");
  ASSERT_TRUE(dir);
  const auto file = *dir / "cfgpro_LANG.ini";
  {
    std::ofstream out(file);
    out << "[english_main]\nmodulename=Configuration of every sensor and gas\nerr_unknown=Unknown Error(%d).\n"
           "def_comment=Line one\\Line two\n";
  }
  const ModuleTexts t = ModuleTexts::Read(file, 0);
  EXPECT_EQ(ModuleCaption(t.modulename), "Configuration of every sensor");
  EXPECT_EQ(t.defComment, "Line one\nLine two");
  EXPECT_EQ(t.errUnknown, "Unknown error.");
  EXPECT_EQ(t.msgboxPrompt, "PROMPT");
  const ModuleTexts none = ModuleTexts::Read(*dir / "absent.ini", 0);
  EXPECT_EQ(none.modulename, "Setup");
  EXPECT_EQ(none.errStopByUser, "Stopped by user.");
  std::filesystem::remove_all(*dir);
}

}  // namespace
