#pragma once
// Builds the InputModuleData a module's InitModule gets, from the host's
// current instrument (live source) or from the station record of an
// instrument picked in a docking station's topology (station source).
#include <cstdint>
#include <functional>
#include <string>

#include "corehelp/input_module_data.h"
#include "corehelp/web_https_settings.h"
#include "hostcore/instrument_info.h"
#include "hostcore/station_topology.h"
#include "hostcore/supported_instruments.h"

namespace hostcore {

// The host's part of the record.
struct ModuleRecordHost {
  QWidget* hostWindow = nullptr;
  void* hostInstance = nullptr;
  uint32_t languageId = 0;
  uint8_t accessMask = 0;
  uint8_t dumpEnabled = 1;
  uint8_t useSvUnit = 0;
  uint8_t debugEnabled = 0;
  std::u16string dateFormat = u"yyyy/MM/dd";
  std::u16string timeFormat = u"HH:mm:ss";
  CDeviceLink* hostLink = nullptr;
  const char* fleetServiceUrl = nullptr;  // null unless saving to the fleet database is on
  const HttpsSettings* fleetSecurity = nullptr;
  void* reservedPointer = nullptr;
  // The supported-instrument entry of a normalised id, and a radio type by
  // id; null when there is none.
  std::function<const InputModuleExtra*(uint32_t)> findInstrument;
  std::function<const RadioTypeInfo*(uint32_t)> findRadioType;
};

// The lookups of a supported-instrument table.
void UseTables(ModuleRecordHost& host, const SupportedInstruments& tables);

// Live source. The record's `subModules` points into `current`, which must
// outlive the module's InitModule call.
InputModuleData BuildModuleDataLive(const ModuleRecordHost& host, const InstrumentInfoToGet& current);

// Station source: `chosen` is the 128-byte station record picked in the
// tree. When the station holds a sub-module block for it, the host's current
// record takes those sub-modules (that is where `subModules` points).
InputModuleData BuildModuleDataStation(const ModuleRecordHost& host, InstrumentInfoToGet& current,
                                       const StationTopology& topology, const StationRecord& chosen);

}  // namespace hostcore
