// The canonical configuration: its whole summary against the golden file,
// and every page filled from the record (table 3) then read back (table 5)
// leaving the record as it was.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "canonical_config.h"
#include "cfgpro_fixtures.h"
#include "platform/text.h"
#include "test_support.h"

namespace cfgpro {
namespace {

struct Canonical {
  config_controls::FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(), view};
  test::CanonicalPages pages{ctx, view};
  explicit Canonical(int sensors = 3, int bottles = 2) {
    test::FillCanonicalRecord(ctx, sensors, bottles);
    pages.Build(sensors, bottles);
    FillAllPageControls(ctx);
    test::ShowWindowTexts(ctx, view, bottles);
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A comma-decimal locale of the test's own (the system may have none).
const char* CommaLocale() {
  static velmora::testsupport::TempDir dir;
  static const std::string name = [] {
    const std::string target = (dir / "de_DE.UTF-8").string();
    const auto r = velmora::testsupport::run({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", target});
    if (r.exitCode != 0) return std::string();
    setenv("LOCPATH", dir.path().c_str(), 1);
    return std::string("de_DE.UTF-8");
  }();
  return name.c_str();
}

TEST(CanonicalConfiguration, SummaryMatchesTheGoldenFile) {
  test::ScopedTimeZone tz("UTC");
  const std::string golden = std::string(CFGPRO_ITEMS_TESTDATA) + "/canonical_summary.txt";
  Canonical c;
  std::string text;
  BuildSummaryText(c.ctx, text);
  if (std::getenv("VELMORA_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, ReadFile(golden));
  // The key never shows; the wide form is the same text.
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  std::u16string wide;
  BuildSummaryText(c.ctx, wide);
  EXPECT_EQ(velmora::utf16ToUtf8(wide), text);

  // Numbers are written the same under a comma-decimal locale.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  const char* comma = CommaLocale();
  ASSERT_TRUE(*comma && std::setlocale(LC_ALL, comma)) << "no comma-decimal locale could be made";
  std::string again;
  BuildSummaryText(c.ctx, again);
  std::setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(again, text);
}

// What a record holds that the pages show and read back.
struct Snapshot {
  std::vector<uint8_t> area;
  std::vector<std::vector<uint8_t>> heads;
  std::vector<uint32_t> lowLow;
  std::vector<std::string> crossCal;
  std::map<uint8_t, GlanceItem> glance;
  std::vector<uint8_t> sequence;
  explicit Snapshot(const CModuleData& d) {
    area.assign(d.area.bytes().begin(), d.area.bytes().end());
    for (const StruSensor& s : d.Sensors) {
      heads.emplace_back(s.head.bytes().begin(), s.head.bytes().end());
      lowLow.push_back(s.LowLowLimit);
      crossCal.push_back(s.CrossCal ? s.CrossCal->SerializePartialAsString() : std::string());
    }
    glance = d.GlanceItems;
    sequence = d.GlanceSequence;
  }
};

TEST(CanonicalConfiguration, PagesReadBackUnchanged) {
  for (int sensors : {3, 16}) {
    SCOPED_TRACE(sensors);
    Canonical c(sensors, 2);
    const Snapshot before(c.ctx.work);
    for (int page : c.pages.pages()) {
      SCOPED_TRACE(page);
      // Entry by entry, so a failure names its set command.
      for (const CommandEntry& e : c.ctx.pages.commands.Find(page)->set.entries) {
        ClearConfigChanged(c.ctx);
        DisableValidationMessages(c.ctx);
        const int index = e.extra.empty() ? 0 : e.extra[0];
        EXPECT_EQ(ReadItemFromControls(c.ctx, static_cast<uint32_t>(e.cmd), &c.ctx.work, &e.ctrls, index, 0), 1)
            << std::hex << e.cmd;
        EXPECT_FALSE(IsConfigChanged(c.ctx)) << std::hex << e.cmd;
      }
      const PageReadResult r = CheckPageControls(c.ctx, page, 0);
      EXPECT_TRUE(r.accepted);
      EXPECT_FALSE(r.changed);
    }
    const Snapshot after(c.ctx.work);
    EXPECT_EQ(after.area, before.area);
    ASSERT_EQ(after.heads.size(), before.heads.size());
    for (size_t i = 0; i < before.heads.size(); ++i) {
      EXPECT_EQ(after.heads[i], before.heads[i]) << "sensor " << i;
      EXPECT_EQ(after.lowLow[i], before.lowLow[i]);
      EXPECT_EQ(after.crossCal[i], before.crossCal[i]);
    }
    EXPECT_EQ(after.glance, before.glance);
    EXPECT_EQ(after.sequence, before.sequence);
    // The write road reads the same pages with messages on.
    for (int page : c.pages.pages()) EXPECT_TRUE(ReadPageForWrite(c.ctx, page).accepted) << page;
    EXPECT_TRUE(c.view.posted.empty());
  }
}

// An edit on a filled page is what changes the record, and only it.
TEST(CanonicalConfiguration, AnEditIsReadBack) {
  Canonical c;
  const CtrlHandle low = c.ctx.pages.controls.GetControl(2003);  // sensor 1, low limit
  ASSERT_EQ(c.view.GetText(low), "10.0");
  c.view.SetText(low, "12.5");
  const PageReadResult r = CheckPageControls(c.ctx, 2000, 0);
  EXPECT_TRUE(r.accepted);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(c.ctx.work.Sensors[0].Get(sensor::Limit(1)), 125u);
  EXPECT_EQ(c.ctx.work.Sensors[1].Get(sensor::Limit(1)), 101u);
}

}  // namespace
}  // namespace cfgpro
