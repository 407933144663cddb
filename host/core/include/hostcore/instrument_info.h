#pragma once
// The record of one detected instrument or docking-station controller: its
// identity, the link header by which it was reached and, for a station, its
// topology. Natural in-memory layout; the project file stores its fields
// through explicit codecs.
#include <cstdint>

#include "corehelp/dxb_header.h"
#include "corehelp/input_module_data.h"
#include "hostcore/station_topology.h"

namespace hostcore {

struct InstrumentInfoToGet {
  uint8_t id[4] = {};  // as the instrument delivers it; read as a little-endian u32
  int32_t firmwareNumber = 0;
  char serial[16] = {};
  char productName[100] = {};
  char modelName[100] = {};
  char specialInfo[80] = {};  // kind 0 in the first 16 bytes, kind 1 in the rest
  uint8_t optionBit0 = 0, optionBit1 = 0, optionBit5 = 0, optionBit6 = 0;
  char16_t firmwareText[7] = {};
  char16_t serialW[16] = {};
  char16_t productNameW[100] = {};
  char16_t modelNameW[100] = {};
  char subBoardFirmware[10] = {};
  DxbHeader link;
  uint32_t optionWord = 0;
  uint8_t subModuleCount = 0;
  SubModuleInfo subModules[32];

  uint32_t idValue() const { return id[0] | (id[1] << 8) | (id[2] << 16) | (static_cast<uint32_t>(id[3]) << 24); }
  void setIdValue(uint32_t v) {
    for (int i = 0; i < 4; ++i) id[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// One element of the detected list: the record and, for a station, its
// topology (absent parts for an instrument).
struct DetectedInstrument {
  InstrumentInfoToGet info;
  StationTopology topology;
};

// Model code: one non-zero byte of bytes 2 and 3 gives that byte; otherwise
// the id AND 0xFFFF7F0F.
uint32_t GetModelCode(uint32_t id);
// The normalised id that keys the supported-instrument table: the model code,
// and above 255 only its upper 16 bits.
uint32_t NormalisedId(uint32_t id);

void ClearInstrumentInfo(InstrumentInfoToGet& r);
// productNameW, serialW and modelNameW from the ANSI fields.
void InstrumentInfoToWide(InstrumentInfoToGet& r);
// With option bit 6: product name + " (" + kind-0 special text + ")", cut at 99.
void AppendSpecialVariant(InstrumentInfoToGet& r);

}  // namespace hostcore
