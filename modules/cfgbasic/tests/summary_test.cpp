/*
 * Checks the text summary of a configuration from its assembly to the file on disk. The summary
 * starts with a title from the product name and serial, then walks the registered get commands and
 * lets each reply's summary handler add lines under its page's heading. The remaining tests cover
 * the proposed file name and the export to Windows-1252.
 */
#include <gtest/gtest.h>

#include "cfgbasic/summary.h"
#include "config_controls/fake_control_view.h"
#include "test_support.h"

using namespace cfgbasic;

namespace {

struct Fixture {
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  ItemTables tables;
  Fixture() {
    const char16_t name[] = u"Simulated Multi\u00e9";
    // std::end lies past the terminating zero, so the terminator is copied along with the name.
    std::copy(std::begin(name), std::end(name), ctx.record.productName);
    std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", "M01-2345");
  }
};

}  // namespace

TEST(CfgbasicSummary, FrameAroundTheItemLines) {
  Fixture f;
  const std::string title = "Simulated Multi\u00e9 (M01-2345)\n";
  EXPECT_EQ(BuildConfigSummary(f.ctx, f.tables, {}), title);

  f.ctx.commands.AddGetCommand(1100, 0x2050, "1101", {});
  f.ctx.commands.AddPrintCommand(1100, "1190");
  f.ctx.commands.AddGetCommand(1200, 0x2052, "4701", {});  // its group has no tree item
  f.ctx.commands.AddPrintCommand(1300, "1301");            // no get command: skipped
  f.tables.AddReply(0x2150, {nullptr, nullptr,
                             [](CfgbasicContext&, const CModuleData&, const ControlList& print, std::string& out) {
                               // The handler receives the group's print list, not the get
                               // command's controls, which is why 1190 appears and not 1101.
                               out += "\tAlarm: " + std::to_string(print.at(0)) + "\n";
                               return true;
                             }});
  PageTitle titles = [](int group) -> std::optional<std::string> {
    if (group == 1100) return "Alarms";
    return std::nullopt;
  };
  // The item without lines (its reply has no summary row) gets no heading
  // over nothing; a group without a tree item heads its lines with a blank.
  EXPECT_EQ(BuildConfigSummary(f.ctx, f.tables, titles), title + "  Alarms\n\tAlarm: 1190\n");
  f.tables.AddReply(0x2152, {nullptr, nullptr,
                             [](CfgbasicContext&, const CModuleData&, const ControlList&, std::string& out) {
                               out += "\tClock\n";
                               return true;
                             }});
  // Group 1200 now has a line to show. It has no title, so its heading is only blanks, and it is
  // printed although it has no print command.
  EXPECT_EQ(BuildConfigSummary(f.ctx, f.tables, titles), title + "  Alarms\n\tAlarm: 1190\n   \n\tClock\n");
}

TEST(CfgbasicSummary, ProposedNameIsOneSafeComponent) {
  InputModuleData r{};
  const std::pair<const char*, std::string> cases[] = {
      {"M01-2345", "CFGSUM_M01-2345_20240229"},
      {"../../etc/x", ""},
      {"a/b\\c:d", ""},
  };
  for (const auto& [serial, expected] : cases) {
    std::snprintf(r.serial, sizeof r.serial, "%s", serial);
    const std::string name = ProposedSummaryName(r, 2024, 2, 29);
    // An empty expectation leaves the exact name open; for those serials only the prefix, the date
    // and the absence of both slashes are checked.
    if (!expected.empty()) {
      EXPECT_EQ(name, expected);
    }
    EXPECT_EQ(name.find('/'), std::string::npos) << serial;
    EXPECT_EQ(name.find('\\'), std::string::npos) << serial;
    EXPECT_EQ(name.rfind("CFGSUM_", 0), 0u);
    EXPECT_NE(name.find("_20240229"), std::string::npos);
  }
}

TEST(CfgbasicSummary, ExportIsAnsiBytesWrittenWhole) {
  velmora::testsupport::TempDir dir;
  const std::string text = "Caf\u00e9 \u20ac 5\n\tLast line without feed";
  const auto path = dir / "sum.txt";
  ASSERT_TRUE(ExportConfigSummary(path, text));
  const auto r = velmora::testsupport::run({"/usr/bin/iconv", "-f", "WINDOWS-1252", "-t", "UTF-8", path.string()});
  ASSERT_EQ(r.exitCode, 0);
  // Equality after converting back also shows that line feeds are not expanded and that none is
  // added at the end.
  EXPECT_EQ(r.out, text);
  // In UTF-8 é takes two bytes and € three, so one byte each saves 1 + 2 = 3.
  EXPECT_EQ(velmora::testsupport::readFile(path).size(), text.size() - 3);  // é and € take one byte each

  // A folder that does not exist: nothing written, failure reported.
  EXPECT_FALSE(ExportConfigSummary(dir / "missing" / "sum.txt", text));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
