#pragma once
// The instrument record the host hands to every module, with the records
// inside it. In memory it uses natural 64-bit layout: the slots that held
// 32-bit window handles and addresses are pointers here and are never written
// to a file. Texts keep their field sizes: wide texts are UTF-16 code units,
// narrow texts bytes of the ANSI code page, zero-terminated inside the field.
#include <cstdint>

#include "corehelp/dxb_header.h"

class QWidget;
class CDeviceLink;
struct HttpsSettings;

struct SubModuleInfo {
  uint8_t flags0 = 0;
  uint8_t flags1 = 0;
  uint32_t id = 0;          // sub-module type id (a radio type id for radio modules)
  char serial[20] = {};
  uint8_t hasSerial = 0;
  uint8_t kind = 0;         // 1 = radio module
  char name[27] = {};
};

// The supported-instrument entry of an id.
struct InputModuleExtra {
  uint32_t id = 0;
  char16_t name[100] = {};
  char16_t modelName[100] = {};
  uint8_t icon = 0;
  char16_t iconFile[260] = {};
  uint8_t datalogRev = 0;
  uint8_t gasMonitor = 0;
  uint8_t supported = 0;
  char16_t driverVersion[1024] = {};
  uint32_t usesDriverPackage = 0;  // 1: "Additional/<id>.tpf" stands in for general.tpf
  uint32_t cloneId = 0;
  // The instrument's picture made at start-up, null when none: the address of
  // a QImage the host owns. It stays valid as long as the host's
  // supported-instrument table, i.e. for the whole run of the modules; a
  // module reads it and never frees it.
  void* picture = nullptr;
};

struct InputModuleData {
  uint32_t id = 0;
  uint32_t firmwareNumber = 0;
  QWidget* hostWindow = nullptr;   // the host's module container
  void* hostInstance = nullptr;
  uint32_t languageId = 0;         // 0 English, 1 Simplified Chinese
  uint8_t accessMask = 0;          // 0x01 Basic User, 0x0D Data Manager, 0xFF Administrator
  char serial[16] = {};
  uint8_t dumpEnabled = 0;
  uint8_t useSvUnit = 0;
  uint8_t optionBit0 = 0;
  uint8_t optionBit1 = 0;
  uint8_t optionBit5 = 0;
  uint8_t optionBit6 = 0;
  DxbHeader link;
  char16_t firmwareText[7] = {};
  char16_t serialText[16] = {};
  char16_t productName[100] = {};
  char16_t modelName[100] = {};
  char subBoardFirmware[10] = {};
  char16_t dateFormat[24] = {};
  char16_t timeFormat[24] = {};
  InputModuleExtra extra;
  uint32_t optionWord = 0;
  uint8_t subModuleCount = 0;      // 0..32
  const SubModuleInfo* subModules = nullptr;
  CDeviceLink* hostLink = nullptr;
  const uint8_t* stationControllers = nullptr;  // 128-byte controller records, or null
  const char* fleetServiceUrl = nullptr;
  const HttpsSettings* fleetSecurity = nullptr;
  void* reservedPointer = nullptr;
  uint8_t reserved[175] = {};
  uint8_t debugEnabled = 0;
};

// A calendar time as the instrument-record helpers take and give it.
struct SystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

// Questions about the record (the helpers keep no state). Texts are bounded by
// the size given in code units and always zero-ended when size > 0.
extern "C" {
int InputModuleData_FormatDateTime(const InputModuleData* data, SystemTime time, char16_t* text, int size);
int InputModuleData_FormatDateTimeBin(const InputModuleData* data, char16_t* text, int size,
                                      const uint8_t* packed, int count);
SystemTime InputModuleData_GetTimeAsSystemTime(const InputModuleData* data, const uint8_t* packed, int count);
uint8_t InputModuleData_GetGammaUnit(const InputModuleData* data, uint8_t unit);
double InputModuleData_ConvertGamma(const InputModuleData* data, double value, uint8_t from, uint8_t to);
double InputModuleData_GetGammaShowValue(const InputModuleData* data, double value, uint8_t unit);
uint8_t InputModuleData_GetFamilyID(const InputModuleData* data);
// path receives "Additional/" + "%02X.tpf" or "%08X.tpf" (relative to the program folder).
int InputModuleData_GetDriverTpf(const InputModuleData* data, char16_t* path, int size);
// module: any address inside the calling module (a function of it), used to
// find that module's file as dladdr sees it.
int InputModuleData_GetLanguageIni(const InputModuleData* data, char16_t* path, int size, const void* module);
int InputModuleData_IsKorrin2(const InputModuleData* data);
int InputModuleData_IsStavikPro(const InputModuleData* data);
int InputModuleData_IsFerrow(const InputModuleData* data);
int InputModuleData_IsRadiation(const InputModuleData* data);
int InputModuleData_Is3GPID(const InputModuleData* data);
int InputModuleData_IsHolbeck(const InputModuleData* data);
int InputModuleData_IsFumigation(const InputModuleData* data);
int InputModuleData_IsDunmere2(const InputModuleData* data);
int InputModuleData_IsPellum3(const InputModuleData* data);
int InputModuleData_Is7HV(const InputModuleData* data);
int InputModuleData_HavePump(const InputModuleData* data);
}
