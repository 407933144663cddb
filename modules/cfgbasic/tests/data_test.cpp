// The page descriptions shipped in velconfig.tpf read as the module reads them.
#include <gtest/gtest.h>

#include "cfgbasic/pages.h"
#include "config_controls/fake_control_view.h"

using namespace cfgbasic;

TEST(CfgbasicData, ShippedFamiliesHaveTreesAndSensorLabels) {
  const std::tuple<uint32_t, size_t, size_t, bool> cases[] = {
      {0x42000000, 5, 4, false}, {0x48000000, 4, 2, false}, {0x16000000, 4, 1, true}};
  for (const auto& [id, pages, sensors, lamp] : cases) {
    config_controls::FakeControlView view;
    CfgbasicContext ctx{view};
    ctx.record.id = id;
    PageEnv env;
    env.record = &ctx.record;
    env.moduleFolder = CFGBASIC_BIN_DIR;
    const auto xml = ReadPageDescription(env);
    ASSERT_FALSE(xml.empty()) << std::hex << id;
    PageModel model;
    ASSERT_TRUE(SetupPages(ctx, env, xml, model));
    EXPECT_EQ(model.nodes.size(), pages);
    for (const auto& n : model.nodes) EXPECT_NE(ctx.controls.GetComment(n.id), nullptr) << n.id;
    for (size_t k = 1; k <= sensors; ++k) EXPECT_TRUE(ctx.controls.SetLabelText(int(k), "x", nullptr)) << k;
    EXPECT_FALSE(ctx.controls.SetLabelText(int(sensors) + 1, "x", nullptr));
    EXPECT_EQ(ctx.controls.SetLabelText(10, "x", nullptr), lamp);
  }
}
