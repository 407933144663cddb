/*
 * Checks how sensor and unit names are found, first from small XML tables packed into a temporary
 * program folder, then from the shipped general.tpf. ProgramFolder writes a general package and a
 * driver package for one record, and Load merges them so that driver entries replace or extend the
 * general ones. Lookups go by a key of ID and sub ID, or by unit code, with fallbacks and gaps
 * tried case by case. A further test feeds broken sources to a Builder and expects the entries it
 * already holds to survive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modkit/sensor_tables.h"
#include "platform/text.h"
#include "test_support.h"
#include "tpf_writer.h"

using namespace modkit;
using velmora::testsupport::TempDir;

namespace {

// ID and SubID are hexadecimal and form the key with ID in the high byte: 12 and 1 give 0x1201.
// Category is decimal, as the driver's 10 shows. The entry with ID 0 and SubID 12 has the key
// 0x0012, the target of a fallback tested below. The text starts right at the XML declaration
// because nothing may come before it.
const char kSensors[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<content>
  <!-- <Sensor ID="77" SubID="1"><Name2>in a comment</Name2></Sensor> -->
  <Sensor ID="12" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
  <Sensor ID="0" SubID="12" Category="4"><Name2>Key 0012</Name2></Sensor>
  <Sensor ID="1A2" SubID="0" Category="9"><Name2>Wide hex</Name2></Sensor>
  <Sensor ID="1" SubID="2" Category="2"><Name2>PID</Name2></Sensor>
  <Sensor ID="30" SubID="0" Category="7"><Name2>Position</Name2></Sensor>
  <Sensor ID="92" SubID="1" Category="3"><Name2>Gamma μ</Name2></Sensor>
  <Sensor ID="40" SubID="0" Category="4"><Name2>O2</Name2></Sensor>
  <Sensor ID="41"><Name2>A name much longer than the field holds</Name2></Sensor>
  <Sensor ID="zz" SubID="5" Category="x"/>
  <Other ID="55" SubID="1"><Name2>not a sensor</Name2></Other>
</content>
<content><Sensor ID="66" SubID="1"><Name2>second content</Name2></Sensor></content>)";

const char kDriverSensors[] = R"(<content>
  <Sensor ID="40" SubID="0" Category="8"><Name2>O2 (driver)</Name2></Sensor>
  <Sensor ID="50" SubID="1" Category="10"><Name2>Driver only</Name2></Sensor>
</content>)";

// Codes are hexadecimal too, so 26 means 38, far above the six entries, and 4 to 8 are a gap. The
// entry without Type counts as type 0.
const char kUnits[] = R"(<content>
  <UnitCode ID="1" Type="1"><Name>ppm</Name></UnitCode>
  <UnitCode ID="2" Type="1"><Name>%LEL</Name></UnitCode>
  <UnitCode ID="9" Type="2"><Name>μSv/h</Name></UnitCode>
  <UnitCode ID="A" Type="2"><Name>μrem/h</Name></UnitCode>
  <UnitCode ID="26" Type="2"><Name>nGy/h</Name></UnitCode>
  <UnitCode ID="3"><Name>untyped</Name></UnitCode>
</content>)";

// Going through string_view leaves the terminating zero of a literal out of the packed entry.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

void WritePackage(const std::filesystem::path& path, std::vector<tpftool::InputEntry> entries) {
  std::vector<uint8_t> package;
  std::string error;
  ASSERT_TRUE(tpftool::buildPackage(entries, package, error)) << error;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(package.data()), package.size());
}

// A program folder with general.tpf and the driver package of `record`.
struct ProgramFolder {
  TempDir dir;
  InputModuleData record{};
  ProgramFolder() {
    // Both fields are set before the driver path is asked for, since that call works from the
    // record. The check on it is an EXPECT because ASSERT cannot be used in a constructor.
    record.id = 0x05030000;
    record.extra.usesDriverPackage = 1;
    WritePackage(dir / "general.tpf", {{"sensor", Bytes(kSensors)}, {"unitcode", Bytes(kUnits)}});
    char16_t driver[260] = {};
    EXPECT_EQ(InputModuleData_GetDriverTpf(&record, driver, 260), 1);
    WritePackage(dir.path() / velmora::utf16ToUtf8(driver),
                 {{"sensor", Bytes(kDriverSensors)}, {"unitcode", Bytes("<content><UnitCode ID=\"1\" Type=\"1\"><Name>PPM</Name></UnitCode></content>")}});
  }
};

}  // namespace

TEST(SensorTables, LookupEdgeCases) {
  ProgramFolder folder;
  const SensorTable sensors = SensorTable::Load(folder.record, folder.dir.path());
  // A found sensor overwrites the name even with empty text: the zz entry reads as ID 0 and has no
  // Name2, so 0x0005 gives an empty string, while a missing sensor leaves the word kept. Sub ID 3
  // of 0x12 is answered by 0x1201 and sub ID 0 by 0x0012. The cut name ends in a space, its
  // nineteenth character.
  struct Case {
    const char* what;
    uint8_t id, subId;
    std::optional<std::string> name;  // nullopt: not found, the caller's text stays
    uint8_t category;
  } cases[] = {
      {"exact key", 0x12, 0x01, "LEL", 1},
      {"sub ID 3 falls back to sub ID 1", 0x12, 0x03, "LEL", 1},
      {"no fallback from ID 0x80 up", 0x92, 0x03, std::nullopt, 0},
      {"ID 0x92 sub ID 1 itself", 0x92, 0x01, "Gamma μ", 3},
      {"sub ID 0 falls back to the key of the ID", 0x12, 0x00, "Key 0012", 4},
      {"ID 0 sub ID 0 has no fallback", 0x00, 0x00, std::nullopt, 0},
      {"hex 1A2 keeps its low byte", 0xA2, 0x00, "Wide hex", 9},
      {"driver package replaces general.tpf", 0x40, 0x00, "O2 (driver)", 8},
      {"driver package adds", 0x50, 0x01, "Driver only", 10},
      {"name cut to 19 units, missing attributes 0", 0x41, 0x00, "A name much longer ", 0},
      {"unparsable attributes read 0", 0x00, 0x05, "", 0},
      {"a comment is no entry", 0x77, 0x01, std::nullopt, 0},
      {"only Sensor elements count", 0x55, 0x01, std::nullopt, 0},
      {"only the first content counts", 0x66, 0x01, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "kept";
    sensors.GetSensorName(c.id, c.subId, name);
    EXPECT_EQ(name, c.name.value_or("kept"));
    for (uint8_t category = 1; category <= 10; ++category)
      EXPECT_EQ(sensors.IsSensorCategory(c.id, c.subId, category), c.name && category == c.category) << int(category);
  }
  EXPECT_TRUE(sensors.IsGammaSensor(0x92, 0x01));
  EXPECT_TRUE(sensors.IsLelSensor(0x12, 0x07));
  EXPECT_TRUE(sensors.Is3DPositionSensor(0x30, 0x00));
  EXPECT_TRUE(sensors.IsQelLelSensor(0x40, 0x00));
  // The driver's category 8 has replaced the general 4, so this sensor no longer counts as oxygen
  // although its name still begins with O2.
  EXPECT_FALSE(sensors.IsOxygenSensor(0x40, 0x00));
  EXPECT_TRUE(sensors.IsGpsSensor(0xA2, 0x00));
  EXPECT_TRUE(sensors.IsSensorCategory10(0x50, 0x01));

  // 3D position sensors are left out; the rest by key.
  EXPECT_EQ(sensors.ListSensorNames(),
            (std::vector<std::string>{"(0005)", "Key 0012(0012)", "PID(0102)", "LEL(1201)", "O2 (driver)(4000)",
                                      "A name much longer (4100)", "Driver only(5001)", "Gamma μ(9201)",
                                      "Wide hex(A200)"}));
  // An unknown key keeps its place as empty text, so the result lines up with the input. 0x1203
  // goes through the sub ID fallback.
  EXPECT_EQ(sensors.GetSensorNameList({0x1203, 0x9999, 0x0102}), (std::vector<std::string>{"LEL", "", "PID"}));
  EXPECT_EQ(DumpSensorPara(*sensors.Find(0x92, 0x01), 0), "ID = 0x9201\tName = Gamma μ\tCategory = Gamma\n");
  // Category 3 has a word to print; category 10 has none, and its field is left out.
  EXPECT_EQ(DumpSensorPara(*sensors.Find(0x50, 0x01), 0), "ID = 0x5001\tName = Driver only\n");
  EXPECT_EQ(DumpSensorPara(*sensors.Find(0x92, 0x01), 4), "");

  const UnitTable units = UnitTable::Load(folder.record, folder.dir.path());
  struct UnitCase {
    uint8_t code;
    const char* name;
  } unitCases[] = {
      {0x01, "PPM"},     // the driver package's entry
      {0x09, "μSv/h"},
      {0x26, "nGy/h"},   // a code above the entry count is still found
      {0x05, "N/A"},     // a gap below the entry count has no name
      {0x00, "N/A"},
      {0xFF, "N/A"},
  };
  for (const auto& c : unitCases) EXPECT_EQ(units.GetUnitName(c.code), c.name) << int(c.code);
  // 0xFF selects every type, and the names come in code order. The driver's entry took over code 1
  // instead of adding one, so there are still six.
  EXPECT_EQ(units.FillUnitNameList(0xFF),
            (std::vector<std::string>{"PPM", "%LEL", "untyped", "μSv/h", "μrem/h", "nGy/h"}));
  EXPECT_EQ(units.FillUnitNameList(2), (std::vector<std::string>{"μSv/h", "μrem/h", "nGy/h"}));
  EXPECT_EQ(units.FillUnitNameList(0), (std::vector<std::string>{"untyped"}));
  uint8_t code = 0;
  EXPECT_TRUE(units.FindUnitCode("μrem/h", &code));
  EXPECT_EQ(code, 0x0A);
  EXPECT_FALSE(units.FindUnitCode("ppm", &code));  // exact, letter case included
}

TEST(SensorTables, BadSourcesLeaveTheTableAsItWas) {
  // Each rejected source must leave these two entries alone. The first 200 characters of kSensors
  // still contain the whole LEL sensor, so the size of 2 checked below also shows that entries
  // read before the error are not kept.
  SensorTable::Builder b;
  ASSERT_TRUE(b.AddXml(kDriverSensors));
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"not XML", "<content><Sensor ID=\"1\"></content>"},
      {"no content", "<other><Sensor ID=\"1\" SubID=\"1\"/></other>"},
      {"empty", ""},
      {"cut short", std::string(kSensors).substr(0, 200)},
  };
  for (const auto& c : cases) EXPECT_FALSE(b.AddXml(c.xml)) << c.what;
  TempDir dir;
  EXPECT_FALSE(b.AddPackage(dir / "missing.tpf"));
  WritePackage(dir / "other.tpf", {{"unitcode", Bytes(kUnits)}});
  EXPECT_FALSE(b.AddPackage(dir / "other.tpf"));  // no "sensor" entry
  const SensorTable t = std::move(b).Build();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.Find(0x40, 0)->Name2, "O2 (driver)");

  // No packages at all: empty tables, names "N/A".
  InputModuleData record{};
  // The folder holds other.tpf but no general.tpf; Load answers that with an empty table.
  EXPECT_EQ(SensorTable::Load(record, dir.path()).size(), 0u);
  EXPECT_EQ(UnitTable::Load(record, dir.path()).GetUnitName(1), "N/A");
}

// The tables shipped in general.tpf name every sensor and unit the simulated
// instruments report.
TEST(SensorTables, ShippedTables) {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  InputModuleData record{};
  const SensorTable sensors = SensorTable::Load(record, bin);
  const UnitTable units = UnitTable::Load(record, bin);
  ASSERT_GT(sensors.size(), 0u);
  EXPECT_TRUE(sensors.IsLelSensor(0x03, 0x01));
  EXPECT_TRUE(sensors.IsOxygenSensor(0x04, 0x01));
  EXPECT_TRUE(sensors.IsGammaSensor(0x06, 0x01));
  for (const auto& [key, s] : sensors.entries()) EXPECT_FALSE(s.Name2.empty()) << key;
  // Filled in the order of entries(); the range checks below take front() as the lowest code and
  // back() as the highest.
  std::vector<uint8_t> gamma;
  for (const auto& [code, u] : units.entries()) {
    EXPECT_FALSE(u.Name.empty()) << int(code);
    if (u.Type == 2) gamma.push_back(code);
  }
  ASSERT_GE(gamma.size(), 2u);
  EXPECT_GE(gamma.front(), 9);
  EXPECT_LE(gamma.back(), 38);
  // Without gaps the span would equal the count: 9, 10 and 11 span three and are three, while 9
  // and 11 span three with only two codes.
  EXPECT_GT(static_cast<size_t>(gamma.back() - gamma.front() + 1), gamma.size());  // with gaps
  EXPECT_EQ(units.GetUnitName(gamma.back()), units.entries().at(gamma.back()).Name);

  // Codes the simulated instruments report, with the names written down by
  // hand from data/general: a table packed or read at the wrong offset, or
  // keyed by the wrong attribute, gives other names here.
  struct SensorPair {
    uint8_t id, subId;
    const char* name;
    int category;
  };
  for (const SensorPair& p : std::initializer_list<SensorPair>{
           {0x01, 0x01, "CO", 0}, {0x02, 0x01, "H2S", 0}, {0x03, 0x01, "LEL", 1}, {0x04, 0x01, "O2", 4},
           {0x05, 0x01, "VOC", 2}, {0x06, 0x01, "Gamma", 3}, {0x10, 0x05, "NH3", 0}, {0x10, 0x0A, "PH3", 0},
           {0x10, 0x10, "HCL", 0}, {0x02, 0x00, "H2S", 0}}) {
    // Find returns null for a missing sensor, so the ASSERT has to end the test before the name is
    // read.
    const SensorPara* s = sensors.Find(p.id, p.subId);
    ASSERT_NE(s, nullptr) << int(p.id) << "/" << int(p.subId);
    EXPECT_EQ(s->Name2, p.name) << int(p.id) << "/" << int(p.subId);
    EXPECT_EQ(s->Category, p.category) << p.name;
  }
  // The gas codes are the instruments' own: 0 ppm, 1 %VOL, 2 ppb, 39 %LEL.
  const std::pair<uint8_t, const char*> unitPairs[] = {
      {0x00, "ppm"},   {0x01, "%VOL"},  {0x02, "ppb"},   {0x03, "N/A"},  {0x27, "%LEL"},  {0x09, "μSv/h"},
      {0x0A, "μrem/h"}, {0x14, "cps"},  {0x15, "mSv/h"}, {0x1B, "μGy/h"}, {0x1C, "μR/h"}};
  for (const auto& [code, name] : unitPairs) EXPECT_EQ(units.GetUnitName(code), name) << int(code);
  // Type 1 leaves out the type 2 units, and %LEL comes last because its code 0x27 is the highest
  // of the four.
  EXPECT_EQ(units.FillUnitNameList(1), (std::vector<std::string>{"ppm", "%VOL", "ppb", "%LEL"}));
}
