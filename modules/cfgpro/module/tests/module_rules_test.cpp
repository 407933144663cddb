#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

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
    const char* openProblem = "";
  } cases[] = {
      {516, "SN is incorrect. Please redetect the instrument.", "ERROR", MessageIcon::Error},
      {518, "Stopped by user.", "INFORMATION", MessageIcon::Information},
      {769, "Cannot open COM Port.", "ERROR", MessageIcon::Error},
      {529, "Unknown Error(529).", "INFORMATION", MessageIcon::Information},
      // Why the port did not open goes on its own line under the texts it
      // explains, and nowhere else.
      {769, "Cannot open COM Port.\nCOM3 - /dev/ttyUSB0: busy", "ERROR", MessageIcon::Error, "COM3 - /dev/ttyUSB0: busy"},
      {770, "Cannot communicate with the instrument.\nCOM3 - /dev/ttyUSB0: busy", "ERROR", MessageIcon::Error,
       "COM3 - /dev/ttyUSB0: busy"},
      {516, "SN is incorrect. Please redetect the instrument.", "ERROR", MessageIcon::Error, "COM3 - /dev/ttyUSB0: busy"},
  };
  for (const auto& c : cases) {
    const UserMessage m = ResultMessage(c.code, t, c.openProblem);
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

// The shipped language file holds the sections and keys the module reads
// (the pages' own texts aside), and its texts are the compiled-in ones: an
// installation that keeps the file sees what one without it sees.
TEST(UserMessages, TheShippedLanguageFileHoldsTheKeysTheModuleReads) {
  const char* source = std::getenv("VELMORA_SOURCE_DIR");
  const std::filesystem::path file = std::filesystem::path(source ? source : ".") / "data/cfgpro_LANG.ini";
  std::map<std::string, std::set<std::string>> held;
  {
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::string line, section;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        section = line.substr(1, line.find(']') - 1);
        held[section];
        continue;
      }
      const size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      EXPECT_TRUE(held[section].insert(line.substr(0, eq)).second) << "twice: " << line;
    }
  }
  const std::map<std::string, std::set<std::string>> read = {
      {"english_main",
       {"modulename", "msgbox_prompt", "msgbox_error", "msgbox_information", "err_sn_incorrect", "err_recv_data",
        "err_stop_by_user", "err_cannot_open_com", "err_cannot_communicate", "prompt_continue_upload",
        "err_instrid_incorrect", "err_communication_mode", "err_unknown", "v_yes", "v_no", "export_failed",
        "def_comment", "model", "sn", "buttontip_get", "buttontip_set", "buttontip_download", "buttontip_upload",
        "buttontip_configall", "buttontip_export", "range_err_1", "range_err_2", "range_err_3", "range_err_4",
        "range_err_5", "range_err_6", "range_format_error", "format_userID", "format_printable", "format_numeric",
        "must_select_one", "range_length", "msg_invalid_ip", "msg_invalid_passowrd", "msg_invalid_sn",
        "msg_not_equal", "msg_sensor_changed", "err_sensor_changed", "err_fw_incorrect", "combo_alarm",
        "combo_roaming_status", "combo_region", "combo_SecurityMode"}},
      {"english_dlg_process", {"download_config", "upload_config", "cancel", "time_elapsed"}},
      {"english_comm_thread", {"precommand", "download", "upload", "parsing"}},
  };
  for (const auto& [section, keys] : read) {
    SCOPED_TRACE(section);
    ASSERT_TRUE(held.count(section));
    EXPECT_EQ(held.at(section), keys);
  }
  // Each English section has its Simplified Chinese twin with the same keys.
  // The pages' Chinese texts stand alone: English takes the page file's own
  // (data/tests checks them against the pages).
  for (const auto& [section, keys] : held) {
    if (section.rfind("schinese_ctrl_", 0) == 0) continue;
    if (section.rfind("schinese_", 0) == 0) {
      const std::string english = "english_" + section.substr(9);
      EXPECT_TRUE(read.count(english)) << "a section nobody reads: " << section;
      if (held.count(english)) EXPECT_EQ(keys, held.at(english)) << section;
      continue;
    }
    EXPECT_TRUE(read.count(section) || section.rfind("english_ctrl_", 0) == 0) << "a section nobody reads: " << section;
  }

  // The texts are the defaults; the range texts of decimal bounds are the
  // language file's own "%s" forms.
  const ModuleTexts shipped = ModuleTexts::Read(file, 0);
  const ModuleTexts builtIn = ModuleTexts::Read(file.parent_path() / "absent_LANG.ini", 0);
  const std::pair<std::string ModuleTexts::*, const char*> fields[] = {
      {&ModuleTexts::modulename, "modulename"}, {&ModuleTexts::msgboxPrompt, "msgbox_prompt"},
      {&ModuleTexts::msgboxError, "msgbox_error"}, {&ModuleTexts::msgboxInformation, "msgbox_information"},
      {&ModuleTexts::errSnIncorrect, "err_sn_incorrect"}, {&ModuleTexts::errRecvData, "err_recv_data"},
      {&ModuleTexts::errStopByUser, "err_stop_by_user"}, {&ModuleTexts::errCannotOpenCom, "err_cannot_open_com"},
      {&ModuleTexts::errCannotCommunicate, "err_cannot_communicate"},
      {&ModuleTexts::promptContinueUpload, "prompt_continue_upload"},
      {&ModuleTexts::errInstrIdIncorrect, "err_instrid_incorrect"},
      {&ModuleTexts::errCommunicationMode, "err_communication_mode"}, {&ModuleTexts::errUnknownCode, "err_unknown"},
      {&ModuleTexts::vYes, "v_yes"}, {&ModuleTexts::vNo, "v_no"}, {&ModuleTexts::exportFailed, "export_failed"},
      {&ModuleTexts::defComment, "def_comment"}, {&ModuleTexts::model, "model"}, {&ModuleTexts::sn, "sn"},
      {&ModuleTexts::rangeErr2, "range_err_2"}, {&ModuleTexts::rangeErr4, "range_err_4"},
      {&ModuleTexts::rangeErr6, "range_err_6"}, {&ModuleTexts::rangeFormatError, "range_format_error"},
      {&ModuleTexts::formatUserId, "format_userID"}, {&ModuleTexts::formatPrintable, "format_printable"},
      {&ModuleTexts::formatNumeric, "format_numeric"}, {&ModuleTexts::mustSelectOne, "must_select_one"},
      {&ModuleTexts::rangeLength, "range_length"}, {&ModuleTexts::msgInvalidIp, "msg_invalid_ip"},
      {&ModuleTexts::msgInvalidPassword, "msg_invalid_passowrd"}, {&ModuleTexts::msgInvalidSn, "msg_invalid_sn"},
      {&ModuleTexts::msgNotEqual, "msg_not_equal"}, {&ModuleTexts::msgSensorChanged, "msg_sensor_changed"},
  };
  for (const auto& [field, key] : fields) EXPECT_EQ(shipped.*field, builtIn.*field) << key;
  for (auto field : {&ModuleTexts::rangeErr1, &ModuleTexts::rangeErr3, &ModuleTexts::rangeErr5})
    EXPECT_NE((shipped.*field).find("%s"), std::string::npos);
}

}  // namespace
