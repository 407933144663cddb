#pragma once
// The sensor parameter table and the unit-code table: what turns the sensor
// ID, sub ID and unit code of an instrument's sensor record into names and
// categories. Both come from the "sensor" and "unitcode" entries of the
// suite's TPF packages (general.tpf, then the instrument's driver package,
// whose entries replace those of the same key).
//
// A table is built once, when the module starts, and never changes after:
// every lookup is const and takes no lock, so the window thread and the
// upload worker may read it at the same time. Names are UTF-8.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/input_module_data.h"

namespace modkit {

enum SensorCategory : uint8_t {
  kSensorLel = 1,
  kSensorPid106 = 2,
  kSensorGamma = 3,
  kSensorOxygen = 4,
  kSensorPid117 = 5,
  kSensorPid98 = 6,
  kSensor3DPosition = 7,
  kSensorQelLel = 8,
  kSensorGps = 9,
  kSensorCategory10 = 10,
};

struct SensorPara {
  uint8_t ID = 0;
  uint8_t SubID = 0;
  std::string Name2;  // at most 19 UTF-16 units
  uint8_t Category = 0;
  uint16_t key() const { return static_cast<uint16_t>(ID << 8 | SubID); }
};

struct UnitCode {
  uint8_t ID = 0;
  uint8_t Type = 0;
  std::string Name;  // at most 19 UTF-16 units
};

class SensorTable {
public:
  // The standard package general.tpf of the program folder, then the
  // instrument's driver package when the record names one. An empty folder
  // stands for the folder of the running program.
  static SensorTable Load(const InputModuleData& record, const std::filesystem::path& programFolder = {});

  class Builder;

  // The sensor with the key, or its stand-in: sub ID 1 of the same ID (for a
  // nonzero sub ID and an ID below 0x80), or the key ID (for sub ID 0).
  const SensorPara* Find(uint8_t id, uint8_t subId) const;

  // Leaves out untouched when the sensor is not in the table.
  void GetSensorName(uint8_t id, uint8_t subId, std::string& out) const;
  bool IsSensorCategory(uint8_t id, uint8_t subId, uint8_t category) const;
  bool IsLelSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorLel); }
  bool IsGammaSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorGamma); }
  bool IsOxygenSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorOxygen); }
  bool Is3DPositionSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensor3DPosition); }
  bool IsQelLelSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorQelLel); }
  bool IsGpsSensor(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorGps); }
  bool IsSensorCategory10(uint8_t id, uint8_t subId) const { return IsSensorCategory(id, subId, kSensorCategory10); }

  // "%s(%04X)" of name and key for every sensor but the 3D position ones,
  // by ascending key.
  std::vector<std::string> ListSensorNames() const;
  // The name of each key in list order; "" for a key without entry.
  std::vector<std::string> GetSensorNameList(const std::vector<uint16_t>& keys) const;

  size_t size() const { return entries_.size(); }
  const std::map<uint16_t, SensorPara>& entries() const { return entries_; }

private:
  std::map<uint16_t, SensorPara> entries_;
};

class UnitTable {
public:
  static UnitTable Load(const InputModuleData& record, const std::filesystem::path& programFolder = {});

  class Builder;

  // The name stored under the code; "N/A" when the table has no such code.
  std::string GetUnitName(uint8_t code) const;
  // Names of the units of one type (0xFF: all), by ascending code.
  std::vector<std::string> FillUnitNameList(uint8_t type) const;
  // The code of the first unit, by ascending code, named exactly `name`.
  bool FindUnitCode(std::string_view name, uint8_t* code) const;

  size_t size() const { return entries_.size(); }
  const std::map<uint8_t, UnitCode>& entries() const { return entries_; }

private:
  std::map<uint8_t, UnitCode> entries_;
};

// Fills a table while it is being loaded. Each Add* reads one entry text;
// one that does not parse adds nothing and answers false.
class SensorTable::Builder {
public:
  bool AddXml(std::string_view xml);
  bool AddPackage(const std::filesystem::path& package);
  SensorTable Build() && { return std::move(table_); }

private:
  SensorTable table_;
};

class UnitTable::Builder {
public:
  bool AddXml(std::string_view xml);
  bool AddPackage(const std::filesystem::path& package);
  UnitTable Build() && { return std::move(table_); }

private:
  UnitTable table_;
};

// The diagnostic line of one entry ("ID = 0x%04X\tName = %s", the category
// text, "\n"), or "" when a nonzero filter differs from its category.
std::string DumpSensorPara(const SensorPara& sensor, uint8_t categoryFilter);

}  // namespace modkit
