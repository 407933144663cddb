// Command line, config.ini and relay.bin.
#include <gtest/gtest.h>

#include "fixture.h"
#include "flashtool/settings.h"
#include "platform/ini_file.h"

namespace fttest {
namespace {

using namespace flashtool;

struct LineCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* text;
  int com;
  bool comFree;
  int host, unit;
  std::vector<int> targets;  // levels 1..4, empty: "-t" not given
  bool details, keepInfo;
  // The expected value when "-s" isn't given. As the last member with a default it can be left out
  // of a case, and only switch_after_list sets it.
  int device = 0xFFFF;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, Scans) {
  const auto& c = GetParam();
  Switches s;
  // The switches start from their defaults, so each case also checks that a switch missing from
  // the text leaves its value alone.
  ParseCommandLine(c.text, s);
  EXPECT_EQ(s.comPort, c.com);
  EXPECT_EQ(s.comPortFree, c.comFree);
  EXPECT_EQ(s.hostId, c.host);
  EXPECT_EQ(s.unitId, c.unit);
  EXPECT_EQ(s.showDetails, c.details);
  EXPECT_EQ(s.keepInfoAreas, c.keepInfo);
  EXPECT_EQ(s.deviceNumber, c.device);
  if (c.targets.empty()) {
    EXPECT_TRUE(s.targetsFree);
  } else {
    EXPECT_FALSE(s.targetsFree);
    std::vector<int> got;
    // A missing level becomes -99, which no case expects, so it shows up as a readable difference
    // in the lists instead of an exception from at().
    for (int l = 1; l <= 4; ++l) got.push_back(s.targets.count(l) ? s.targets.at(l) : -99);
    EXPECT_EQ(got, c.targets);
    EXPECT_LE(s.targets.size(), 4u);
  }
}

// A dash ends a number, so "-c -1" has no digits and gives 0, while "3-4" gives 3. An empty piece
// between commas is dropped: "1,,3" fills levels 1 and 2. After a trailing comma it matters what
// follows: with only a blank level 3 stays -1, but with another switch behind it, as in "1,2, -p",
// level 3 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(LineCase{"none", "", 1, true, 1, 1, {}, false, true},
                      LineCase{"module_shape", "-h 1 -u 5 -c 3 -t 1,2, ", 3, false, 1, 5, {1, 2, -1, -1}, false, true},
                      LineCase{"one_level", "-t 4", 1, true, 1, 1, {4, -1, -1, -1}, false, true},
                      LineCase{"empty_piece", "-t 1,,3", 1, true, 1, 1, {1, 3, -1, -1}, false, true},
                      LineCase{"upper_case_ignored", "-C 3", 1, true, 1, 1, {}, false, true},
                      LineCase{"minus_value", "-c -1", 0, false, 1, 1, {}, false, true},
                      LineCase{"value_ends_at_dash", "-c 3-4", 3, false, 1, 1, {}, false, true},
                      LineCase{"flags", "-p -n", 1, true, 1, 1, {}, true, false},
                      LineCase{"no_space", "-c3", 3, false, 1, 1, {}, false, true},
                      LineCase{"bare_c", "-c", 0, false, 1, 1, {}, false, true},
                      // A number no COM port has is never cut to a byte.
                      LineCase{"com_257", "-c 257", 0, false, 1, 1, {}, false, true},
                      LineCase{"com_255", "-c 255", 255, false, 1, 1, {}, false, true},
                      LineCase{"huge", "-c 99999999999999999999", 0, false, 1, 1, {}, false, true},
                      LineCase{"switch_after_list", "-t 1,2 -s 4", 1, true, 1, 1, {1, 2, -1, -1}, false, true, 4},
                      LineCase{"details_after_list", "-h 1 -u 5 -c 7 -t 1,2, -p", 7, false, 1, 5, {1, 2, 0, -1}, true,
                               true},
                      LineCase{"fifth_level_ignored", "-t 1,2,3,4,5,6", 1, true, 1, 1, {1, 2, 3, 4}, false, true}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(CommandLine, InvalidComPortIsMarked) {
  Switches s;
  ParseCommandLine("-c 0", s);
  EXPECT_TRUE(s.comPortInvalid);
  // A second object, so the mark set by the first text can't carry over.
  Switches t;
  ParseCommandLine("-c 12", t);
  EXPECT_FALSE(t.comPortInvalid);
}

TEST(ConfigIni, RoundTripKeepsRelayLevelsOnlyWithUseRelay) {
  qfwtest::Workspace ws;
  // The test doesn't create the folder "sub", so WriteConfig has to do it.
  auto path = ws / "sub" / "config.ini";
  Settings s;
  s.comPort = 12;
  s.hostId = 65535;
  s.unitId = 5;
  s.relayId = 3;
  s.useRelay = true;
  s.targets = {{1, 2}, {2, 3}};
  ASSERT_TRUE(WriteConfig(path, s));
  auto ini = velmora::IniFile::load(path);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->getString("Basic Information", "Host ID", ""), "65535");
  EXPECT_EQ(ini->getString("Summary", "PrevRelay3", ""), "0");  // an absent level

  Settings back;
  // Empty switches mark nothing as given, so the values come from the file.
  ReadConfig(path, Switches{}, back);
  EXPECT_EQ(back.comPort, 12);
  EXPECT_EQ(back.hostId, 65535);
  EXPECT_TRUE(back.useRelay);
  EXPECT_EQ(back.targets.at(1), 2);
  EXPECT_EQ(back.targets.at(2), 3);

  // "Use Relay" written as 0 leaves the old levels alone.
  s.useRelay = false;
  // The 9 must not get into the file: level 1 still reads as 2 afterwards.
  s.targets = {{1, 9}};
  ASSERT_TRUE(WriteConfig(path, s));
  ReadConfig(path, Switches{}, back);
  EXPECT_FALSE(back.useRelay);
  EXPECT_EQ(back.targets.at(1), 2);

  // Given switches win over the file.
  Switches sw;
  // The file holds port 12 and level 1 = 2 at this point, and both must give way to the command
  // line.
  ParseCommandLine("-c 4 -t 7", sw);
  ReadConfig(path, sw, back);
  EXPECT_EQ(back.comPort, 4);
  EXPECT_EQ(back.targets.at(1), 7);
}

// Section names carry the tree: Relay2_2 is the sub-relay at unit 2 of Relay2, and Relay2_2_1 the
// one at unit 1 of that. Missing keys are left out on purpose, to show the defaults.
const char* kRelays = R"([Summary]
RelayAmount=3
[Relay1]
Name=Plain
[Relay2]
Name=Mux
RelayType=1
TotalPort=3
Unit1_Name=A very long unit name indeed
Unit2_Uart=2
Unit3_AppBaud=38400
[Relay2_2]
TotalPort=2
[Relay2_2_1]
TotalPort=1
RelayType=2
[Relay3]
Name=Station
RelayType=2
TotalPort=1
)";

TEST(RelayFile, TreeOfRelaysAndSubRelays) {
  auto relays = ReadRelayText(kRelays);
  ASSERT_EQ(relays.size(), 3u);
  const auto& plain = relays.at(1);
  EXPECT_EQ(plain.relayType, 0);
  // Without TotalPort a top relay gets one port, and its unit a name made from its number.
  ASSERT_EQ(plain.units.size(), 1u);
  EXPECT_EQ(plain.units[0].name, "Unit01");
  const auto& mux = relays.at(2);
  EXPECT_EQ(mux.portCount, 3);
  EXPECT_EQ(mux.units[0].name, "A very long unit na");  // 19 characters
  EXPECT_EQ(mux.units[1].uart, 2);
  // 0xFF stands for a unit without a UART of its own; RelayUnitPort relies on it to choose 0x80 +
  // n.
  EXPECT_EQ(mux.units[2].uart, 0xFF);
  EXPECT_EQ(mux.units[2].appBaud, 38400);
  // There is one slot for each port, at index n - 1. Ports without a section keep a slot with
  // portCount 0, so the index still matches the unit.
  ASSERT_EQ(mux.subRelays.size(), 3u);
  EXPECT_EQ(mux.subRelays[0].portCount, 0);
  const auto& sub = mux.subRelays[1];
  EXPECT_EQ(sub.portCount, 2);
  // The sub-relay has no Name and takes that of the parent's unit 2.
  EXPECT_EQ(sub.name, "Unit02");
  EXPECT_EQ(sub.relayType, 1);  // missing RelayType: the parent's
  EXPECT_EQ(sub.units[1].name, "Unit02");
  ASSERT_EQ(sub.subRelays.size(), 2u);
  // Its own RelayType=2 wins over the 1 it would inherit.
  EXPECT_EQ(sub.subRelays[0].relayType, 2);
  EXPECT_EQ(FindRelayByName(relays, "Station"), 3);
  // Names are compared with their case. 0 can mean "not found" because relays are numbered from 1.
  EXPECT_EQ(FindRelayByName(relays, "station"), 0);
  // Unit ports: the UART byte, else 0x80 + n.
  EXPECT_EQ(RelayUnitPort(mux, 2), 2);
  EXPECT_EQ(RelayUnitPort(mux, 3), 0x83);
}

TEST(RelayFile, PortsAndDepthAreBounded) {
  std::string text = "[Summary]\nRelayAmount=1\n[Relay1]\nRelayType=1\nTotalPort=100000\n";
  std::string sec = "Relay1";
  // Builds Relay1_1, Relay1_1_1 and so on, twelve sub-relays deep, each with one port.
  for (int d = 0; d < 12; ++d) {
    sec += "_1";
    text += "[" + sec + "]\nTotalPort=1\n";
  }
  auto relays = ReadRelayText(text);
  ASSERT_EQ(relays.size(), 1u);
  EXPECT_EQ(relays.at(1).portCount, kMaxRelayPorts);
  int depth = 0;
  const RelayRecord* r = &relays.at(1);
  // Follows the first sub-relay down until a record has none, counting the steps below the top
  // relay.
  while (!r->subRelays.empty()) {
    r = &r->subRelays[0];
    ++depth;
  }
  // The upper bound shows that the chain is cut, and the lower one below that it isn't cut too
  // early for real trees.
  EXPECT_LE(depth, kMaxRelayDepth);
  EXPECT_GE(depth, 3);
}

}  // namespace
}  // namespace fttest
