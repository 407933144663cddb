// The sensor and gas branches rebuilt from the work record, over a tree
// kept in memory.
#include <gtest/gtest.h>

#include "cfgpro/sensor_tree.h"
#include "cfgpro_fixtures.h"

namespace cfgpro {
namespace {

// Sensor tree held in a plain vector, where an item number is an index into nodes. Removed nodes
// are only marked dead and never erased, so the numbers a test or the context still holds keep
// naming the same node.
class MemoryTree : public SensorTreeView {
public:
  struct Node {
    int parent;
    SensorTreeInfo info;
    bool alive = true;
    bool expanded = false;
  };
  std::vector<Node> nodes;

  int Add(int parent, int pageId, std::string text, int image = 2) {
    nodes.push_back({parent, {image, pageId, std::move(text)}});
    return static_cast<int>(nodes.size()) - 1;
  }
  // Siblings come out in insertion order, because new nodes are only appended. The result is a
  // separate vector, so a caller may remove items while looping over it.
  std::vector<int> Children(int item) const override {
    std::vector<int> out;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].alive && nodes[i].parent == item) out.push_back(static_cast<int>(i));
    return out;
  }
  SensorTreeInfo Info(int item) const override { return nodes.at(static_cast<size_t>(item)).info; }
  void Remove(int item) override {
    // Goes down the whole subtree: the children still name this item as their parent after it is
    // dead, so Children finds them.
    nodes.at(static_cast<size_t>(item)).alive = false;
    for (int c : Children(item)) Remove(c);
  }
  int Insert(int parent, const SensorTreeInfo& info) override {
    nodes.push_back({parent, info});
    return static_cast<int>(nodes.size()) - 1;
  }
  void Expand(int item) override { nodes.at(static_cast<size_t>(item)).expanded = true; }
  // "text" of each child, with its children in brackets.
  std::string Shape(int item) const {
    std::string out;
    for (int c : Children(item)) {
      if (!out.empty()) out += ",";
      out += nodes[static_cast<size_t>(c)].info.text;
      const std::string sub = Shape(c);
      if (!sub.empty()) out += "[" + sub + "]";
    }
    return out;
  }
};

class SensorTree : public ::testing::Test {
protected:
  // Builds the two empty branches and tells the context which items they are. The Declare helpers
  // add below these items, so they need this to have run first.
  void SetUp() override {
    root = tree.Add(-1, 0, "root");
    sensors = tree.Add(root, 20000, "Sensors");
    gases = tree.Add(root, 50000, "Gases");
    ctx.pages.sensorBranchItem = sensors;
    ctx.pages.gasBranchItem = gases;
  }
  void DeclareSensorPages(int n) {
    for (int i = 0; i < n; ++i) {
      // The second sensor, i = 1, gets page 30100 with sub pages 30150 and 30160.
      const int page = 30000 + 100 * i;
      const int item = tree.Add(sensors, page, "Sensor " + std::to_string(i + 1));
      tree.Add(item, page + 50, "Cf " + std::to_string(i + 1));
      tree.Add(item, page + 60, "Range " + std::to_string(i + 1));
    }
  }
  void DeclareGasPages(int n) {
    for (int i = 0; i < n; ++i) tree.Add(gases, 51000 + 100 * i, "B" + std::to_string(i + 1));
  }
  void AddSensors(int n) {
    for (int i = 0; i < n; ++i) {
      StruSensor s = test::MakeSensor(0x10, 1, static_cast<uint8_t>(i));
      s.NameA = "S" + std::to_string(i + 1);
      ctx.work.Sensors.push_back(s);
    }
  }
  void AddBottles(std::initializer_list<int> groups) {
    for (int g : groups) {
      GasBottle b;
      b.Set(bottle::Group, static_cast<uint32_t>(g));
      ctx.work.Gas.bottles.push_back(b);
    }
  }

  MemoryTree tree;
  int root = -1, sensors = -1, gases = -1;
  // Must stand before ctx, which is built from it: members are constructed in declaration order
  // and destroyed in reverse, so the view outlives the context.
  config_controls::FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(0x05030000), view};
  SensorTreeState state;
};

TEST_F(SensorTree, OnePagePerSensorWithItsSubPages) {
  DeclareSensorPages(4);
  AddSensors(3);
  ctx.work.Sensors[1].Set(sensor::LimitMask, 0x80);  // cf limit: the first sub page
  ctx.work.Set(SensorExtraField(2, sensor_extra::AutoRangeStatus), 0x80);
  RebuildSensorTree(ctx, tree, state);
  // Four pages are declared for three sensors, so the fourth goes. Of the sub pages, only the two
  // whose status was set above survive: Cf 2 for index 1 and Range 3 for index 2.
  EXPECT_EQ(tree.Shape(sensors), "S1(N/A),S2(N/A)[Cf 2],S3(N/A)[Range 3]");
  // The map follows the items put back; pages left out are forgotten.
  const auto& items = ctx.pages.controls.treeItems;
  // An assertion that ends the test here, since the at() below would throw for an absent page.
  ASSERT_TRUE(items.count(30100));
  EXPECT_EQ(tree.Info(items.at(30100)).text, "S2(N/A)");
  EXPECT_TRUE(items.count(30150));
  EXPECT_FALSE(items.count(30300));
  EXPECT_FALSE(items.count(30050));

  // A second rebuild takes the slots from the tree as it now is.
  ctx.work.Sensors.pop_back();
  RebuildSensorTree(ctx, tree, state);
  EXPECT_EQ(tree.Shape(sensors), "S1(N/A),S2(N/A)[Cf 2]");
}

TEST_F(SensorTree, MoreSensorsThanSlotsStopAtSixteen) {
  DeclareSensorPages(16);
  AddSensors(20);
  RebuildSensorTree(ctx, tree, state);
  // Children counts live nodes only, so items removed during the rebuild do not add to the
  // sixteen.
  EXPECT_EQ(tree.Children(sensors).size(), 16u);
}

// One row: the number of gas pages declared, one group value per bottle, and the shape expected
// after the first rebuild.
struct GasCase {
  const char* what;
  int declared;
  std::vector<int> groups;
  const char* shape;
};

TEST_F(SensorTree, GasPagesFollowTheBottlesAndTheirGroups) {
  // In the last row bottles 1 and 4 carry group 1 and land under B18, the second page after the
  // sixteen bottle pages. B17 has no bottle and is absent, while groups 15 and 0xFF leave bottles
  // 2 and 3 directly on the branch.
  const GasCase cases[] = {
      {"three bottles of sixteen pages", 16, {0xFF, 0xFF, 0xFF}, "B1,B2,B3"},
      {"twenty bottles: sixteen pages", 16, std::vector<int>(20, 0xFF),
       "B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,B14,B15,B16"},
      {"group 1 of two, 15 and 0xFF direct", 18, {1, 15, 0xFF, 1}, "B18[B1,B4],B2,B3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tree numbers its items from 0 again, so the state and the page map from the previous
    // row must be dropped with it before SetUp builds the branches anew.
    tree = MemoryTree();
    state = SensorTreeState();
    ctx.pages.controls.treeItems.clear();
    ctx.work.Gas.bottles.clear();
    SetUp();
    DeclareGasPages(c.declared);
    for (int g : c.groups) AddBottles({g});
    RebuildSensorTree(ctx, tree, state);
    EXPECT_EQ(tree.Shape(gases), c.shape);
    // Captured once: a rebuild with one bottle fewer gives the same pages.
    ctx.work.Gas.bottles.pop_back();
    RebuildSensorTree(ctx, tree, state);
    // Sixteen holds in every row, whether 3 or 20 bottles were present and 16 or 18 pages
    // declared.
    EXPECT_EQ(state.gasPages.size(), 16u);
  }
}

TEST_F(SensorTree, LabelsNameEachSensorOrSayNotInstalled) {
  AddSensors(2);
  ctx.work.Sensors[1].Set(sensor::Installed, 0);
  EXPECT_EQ(SensorNameWithUnit(ctx, 0), "S1(N/A)");
  // Index 5 lies past the two sensors and gives an empty text.
  EXPECT_EQ(SensorNameWithUnit(ctx, 5), "");
  EXPECT_EQ(ApplySensorLabelTexts(ctx), 1);
}

}  // namespace
}  // namespace cfgpro
