// The page descriptions shipped in velconfig.tpf and the sensor tables of
// general.tpf, read as the module reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cfgbasic/pages.h"
#include "config_controls/fake_control_view.h"
#include "platform/text.h"
#include "velsim/first_gen_instrument.h"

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
