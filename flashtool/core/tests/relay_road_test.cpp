// The road through simulated relays.
#include <gtest/gtest.h>

#include "fixture.h"
#include "flashtool/road.h"

namespace fttest {
namespace {

using flashsim::Instrument;
using flashsim::Relay;
using namespace flashtool;

std::string app(uint8_t fill) {
  std::string mark = "FWVER=V6.00A";
  std::vector<uint8_t> ver(mark.begin(), mark.end());
  ver.push_back(0);
  return MakeHex({{0, std::vector<uint8_t>(300, fill)}, {0x800, ver}});
}

struct RelayRoad : ::testing::Test {
  qfwtest::Workspace ws;
  RecordingSink sink;

  // Sets what every relay test shares and leaves useRelay, targets and deviceNumber to the caller.
  // The resolver and the sleeper are built from the line, so the line has to outlive the run that
  // uses these options.
  RunOptions options(const SimLine& line, const fs::path& pkg, const std::string& relayBin) {
    RunOptions o;
    o.comPort = 7;
    o.hostId = 1;
    o.unitId = 5;
    o.relayId = 1;
    o.resolver = line.resolver();
    o.sleeper = NoSleep(&line);
    o.packageOptions.keys.certificate = ws.cert("A");
    o.relays = ReadRelayText(relayBin);
    o.showDetails = true;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. A package that fails to open marks the test as failed, but the options are
    // still returned.
    EXPECT_EQ(OpenPackage(pkg, o.packageOptions, o.package), OpenResult::Ok);
    return o;
  }
  // The run is handed back along with its code, so a test can look at the entries, relay steps and
  // units after Finish. Finish gets the code that Run returned, whatever it is.
  std::pair<int, std::unique_ptr<UpgradeRun>> run(RunOptions o) {
    auto r = std::make_unique<UpgradeRun>(std::move(o), sink);
    int code = r->Run();
    r->Finish(code);
    return {code, std::move(r)};
  }
};

TEST_F(RelayRoad, WritesThroughAMultiplexerAtBothRates) {
  auto relay = std::make_shared<Relay>(Relay::Config{});
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  relay->attach(2, sim);
  SimLine line(relay);
  auto pkg = MakePackage(ws, "r", {{0, {EntryIni("P"), app(0x33)}}});
  // Unit 2 has UART 2, the same port the instrument was attached to above; with another number the
  // road would talk to an empty port.
  auto o = options(line, pkg,
                   "[Summary]\nRelayAmount=1\n[Relay1]\nName=Mux\nRelayType=1\nTotalPort=2\nUnit2_Uart=2\n"
                   "Baudrate=9600\nTransDelay=30\nOpenDelay=20\n");
  o.useRelay = true;
  // Level 1 names Relay1 and level 2 its unit 2. The -1 marks levels 3 and 4 as unused.
  o.targets = {{1, 1}, {2, 2}, {3, -1}, {4, -1}};
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, 0) << sink.joined();
  EXPECT_EQ(sim->firmware(), "V6.00A");
  // TransDelay 30 plus OpenDelay 20 from the relay text.
  EXPECT_EQ(r->ExtraTime(), 50);
  ASSERT_EQ(r->RelaySteps().size(), 2u);
  EXPECT_EQ(r->RelaySteps().at(100).port, 2u);
  EXPECT_EQ(relay->portBaud(2), 115200u);  // left at the boot loader's rate
  auto seen = relay->seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0x423A), seen.end());
  EXPECT_EQ(seen.back(), 0x423E);  // the finishing firmware-mode command
  EXPECT_NE(sink.joined().find("Setup relay Mux.\r\n"), std::string::npos);
}

struct SelectCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  int type;
  bool failCancel, failSelect;
  int result;
};
// Only the parameter interface is added here. TestWithParam would bring in a second
// ::testing::Test base beside the one RelayRoad already has.
class RelaySelect : public RelayRoad, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(RelaySelect, RefusedSelection) {
  Relay::Config rc;
  rc.failSelect = GetParam().failSelect;
  rc.failCancel = GetParam().failCancel;
  auto relay = std::make_shared<Relay>(rc);
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  relay->attach(1, sim);
  SimLine line(relay);
  auto pkg = MakePackage(ws, "r", {{0, {EntryIni("P"), app(0x44)}}});
  // The relay type from the case is joined into the text, so package, wiring and targets stay the
  // same for types 1 and 2.
  auto o = options(line, pkg,
                   "[Summary]\nRelayAmount=1\n[Relay1]\nName=R\nRelayType=" + std::to_string(GetParam().type) +
                       "\nTotalPort=1\nUnit1_Uart=1\n");
  o.useRelay = true;
  o.targets = {{1, 1}, {2, 1}};
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(r->Firmwares().at(0).m_resultCode, GetParam().result);
}

// For type 1 a refused cancel gives 16 and a refused selection 17. For type 2 both refusals are
// set and the entry still ends with 0.
INSTANTIATE_TEST_SUITE_P(Cases, RelaySelect,
                         ::testing::Values(SelectCase{"type1_cancel", 1, true, false, 16},
                                           SelectCase{"type1_select", 1, false, true, 17},
                                           SelectCase{"type2_ignores", 2, true, true, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RelayRoad, EntryOffTheChosenPathIsSkipped) {
  Relay::Config rc;
  rc.version = 21;
  rc.baud = 19200;
  rc.unitRevision = 2;
  // Two of the three units carry a text, so the list should hold those two plus the relay itself,
  // which makes 3.
  rc.units = {{{1}, 0x07000000, "first"}, {{2}, 0x05030000, "second"}, {{3}, 0x09000000, ""}};
  auto relay = std::make_shared<Relay>(rc);
  auto sim = std::make_shared<Instrument>(Instrument::Config{});
  relay->attach(2, sim);
  SimLine line(relay);
  auto pkg = MakePackage(ws, "two",
                         {{0, {EntryIni("Other", {{"InstrID", "0x07000000"}}), app(1)}}, {1, {EntryIni("Mine"), app(2)}}},
                         "[Package]\nUpgradeSequence=1,2\n");
  auto o = options(line, pkg,
                   "[Summary]\nRelayAmount=3\n[Relay1]\nName=A\n[Relay2]\nName=B\n"
                   "[Relay3]\nName=Mux\nRelayType=1\nTotalPort=2\nUnit1_Uart=1\nUnit2_Uart=2\nBaudrate=19200\nDXB_VER=21\n");
  o.useRelay = true;
  o.deviceNumber = 3;
  // Relay 3, unit 2: the port the instrument is attached to, and the unit listed as "second".
  o.targets = {{1, 3}, {2, 2}};
  auto [code, r] = run(std::move(o));
  EXPECT_EQ(code, 0);
  // Units: the text-less one is left out; the relay itself comes last.
  ASSERT_EQ(r->Units().size(), 3u);
  EXPECT_EQ(r->Units()[0].path, (std::map<int, int>{{0, 3}, {1, 1}}));
  // Entries are keyed from the end of the sequence: with 1,2 the first named ("Other") has key 1
  // and the last ("Mine") key 0.
  const auto& fws = r->Firmwares();
  EXPECT_EQ(fws.at(1).m_project, "Other");
  EXPECT_EQ(fws.at(1).m_resultCode, -1);  // path 3,1 is off the chosen 3,2
  EXPECT_EQ(fws.at(0).m_resultCode, 0) << sink.joined();
}

// Three hops behind a hub (type 2): the hub, the relay chosen at level 2 at
// its unit of level 3, then the hub's sub-relay at port (level 3) with its
// unit of level 4. Relay 2 has a sub-relay at that port too, to tell them apart.
TEST_F(RelayRoad, ThreeHopsBehindAHubTakeTheHubsSubRelay) {
  // No port, resolver or package is set, because the test calls BuildRelaySteps directly and never
  // Run.
  RunOptions o;
  o.relayId = 9;
  o.hostId = 1;
  o.useRelay = true;
  o.relays = ReadRelayText(
      "[Summary]\nRelayAmount=2\n"
      "[Relay1]\nName=Hub\nRelayType=2\nTotalPort=2\nUnit1_Uart=1\nUnit2_Name=HubSub\nTransDelay=10\n"
      "[Relay1_2]\nTotalPort=3\nUnit3_Uart=6\nBaudrate=38400\nTransDelay=40\nOpenDelay=7\n"
      "[Relay2]\nName=Mux\nRelayType=1\nTotalPort=2\nUnit2_Uart=4\nUnit2_Name=MuxSub\nTransDelay=20\n"
      "[Relay2_2]\nTotalPort=3\nUnit3_Uart=2\nOpenDelay=99\n");
  // Level 1 picks Relay1 and level 2 picks Relay2. The 2 of level 3 is used twice: as unit 2 of
  // Relay2 (UART 4) and as the hub's port, which leads to Relay1_2. The 3 of level 4 is that
  // sub-relay's unit with UART 6.
  o.targets = {{1, 1}, {2, 2}, {3, 2}, {4, 3}};
  UpgradeRun r(std::move(o), sink);
  LinkHeader instrument;
  r.BuildRelaySteps(instrument);
  const auto& hops = r.RelaySteps();
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops.at(1).name, "Hub");
  EXPECT_EQ(hops.at(1).port, 1u);
  EXPECT_EQ(hops.at(2).name, "Mux");
  EXPECT_EQ(hops.at(2).port, 4u);
  EXPECT_EQ(hops.at(3).name, "HubSub");
  EXPECT_EQ(hops.at(3).port, 6u);
  EXPECT_EQ(hops.at(3).baud, 38400u);
  EXPECT_EQ(hops.at(3).unitAddress, 9u);
  EXPECT_EQ(instrument.port, 6u);
  // The hub gives 10, Mux 20 and Relay1_2 gives 40 and 7, which makes 77. The 99 of Relay2_2 would
  // show up here if the wrong sub-relay were taken.
  EXPECT_EQ(r.ExtraTime(), 10 + 20 + 40 + 7);
}

TEST_F(RelayRoad, StationUnitsGetTheStationLevelAndTheDeviceNumber) {
  Relay::Config rc;
  rc.id = 0x04010000;
  rc.version = 21;
  rc.baud = 19200;
  rc.unitRevision = 2;
  rc.units = {{{1}, 0x05030000, "cradle 1"}, {{2}, 0x05030000, "cradle 2"}};
  auto station = std::make_shared<Relay>(rc);
  SimLine line(station);
  auto pkg = MakePackage(ws, "st", {{0, {EntryIni("P"), app(1)}}});
  auto o = options(line, pkg, "");
  o.deviceNumber = 5;
  UpgradeRun r(std::move(o), sink);
  // Discovery is called on its own, so nothing is written and the package only serves to fill the
  // options.
  r.DiscoverUnits();
  ASSERT_GE(r.Units().size(), 3u);
  // Key 0 holds the station level 10, key 1 the device number 5 set above, and key 2 the unit's
  // own number, 1 or 2.
  EXPECT_EQ(r.Units()[0].path, (std::map<int, int>{{0, 10}, {1, 5}, {2, 1}}));
  EXPECT_EQ(r.Units()[1].path, (std::map<int, int>{{0, 10}, {1, 5}, {2, 2}}));
  // The station closes the list with an empty path, and its id is the one from the configuration.
  EXPECT_EQ(r.Units().back().path, (std::map<int, int>{}));
  EXPECT_EQ(r.Units().back().id, 0x04010000u);
}

}  // namespace
}  // namespace fttest
