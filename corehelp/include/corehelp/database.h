#pragma once
// The local instrument database: the instruments the suite has met, their
// sensors and sensor slots, bump tests and calibrations, in a plain SQLite
// file ("VEL2.data" in the suite's data folder for the host).
//
// Texts are zero-ended UTF-8, cut to the field size on the way out. Times are
// seconds since 1970-01-01 00:00 UTC; 0 or less means none. They are stored
// as SQLite's UTC date text and read back as UTC.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SensorDbRecord {
  char InstrumentSN[20] = {};
  uint16_t ID = 0;
  char Name[20] = {};
  char SerialNum[20] = {};
  int64_t ProduceDate = 0;
  int64_t ExpirationDate = 0;
};

struct InstrumentDbRecord {
  uint32_t ID = 0;
  char Name[100] = {};
  char Model[100] = {};
  char SerialNum[20] = {};
  char Firmware[20] = {};
  char SensorModuleFW[20] = {};  // empty: none
  std::map<uint8_t, SensorDbRecord> sensors;  // by sensor index
};

// One bump test or one calibration.
struct TestDbRecord {
  char SerialNum[20] = {};
  int64_t time = 0;
  uint16_t Result = 0;
  int32_t DataVer = 0;
  std::vector<uint8_t> Data;
};

struct InstrumentModelRow {
  std::u16string Model;
  std::u16string Name;
  uint32_t ID = 0;  // normalised
};

class CVel2DatabaseInternal;

extern "C" {

// Opens (creating when missing) the file and prepares the tables. Returns the
// object also when that failed (its operations then fail, and
// Vel2Database_GetLastError says why); null only when memory runs out.
CVel2DatabaseInternal* Vel2Database_create(const char* path);
// Null-safe.
void Vel2Database_destroy(CVel2DatabaseInternal* db);

// 1 and the stored row copied into the record when the serial number is
// there; 0 when not, and on any error (see Vel2Database_GetLastError).
int Vel2Database_InstrumentIsExist(CVel2DatabaseInternal* db, InstrumentDbRecord* record);
int Vel2Database_SensorIsExist(CVel2DatabaseInternal* db, SensorDbRecord* record);

// Writes: 1 on success, 0 on failure. An instrument's row, its sensors and
// its sensor map are not one transaction: a refused sensor is skipped (its
// error stays readable) and the others go on; a failing map row stops the
// rest and keeps what was written before it.
int Vel2Database_AddInstrument(CVel2DatabaseInternal* db, const InstrumentDbRecord* record);
int Vel2Database_AddSensor(CVel2DatabaseInternal* db, const SensorDbRecord* record);
// A record without a time (0 or less) is refused.
int Vel2Database_AddBump(CVel2DatabaseInternal* db, const TestDbRecord* record);
int Vel2Database_AddCalibration(CVel2DatabaseInternal* db, const TestDbRecord* record);

// Appends one row per distinct (ID, Name, Model) ordered by ID. 1 when the
// query ran to its end; 0 on error (rows appended before it stay).
int Vel2Database_GetSupportedInstrumentList(CVel2DatabaseInternal* db, std::vector<InstrumentModelRow>* rows);

// Why the last operation on db failed; empty text when it did not. Valid
// until the next call on db.
const char* Vel2Database_GetLastError(CVel2DatabaseInternal* db);

}  // extern "C"

// The model-list normalisation of a stored instrument id.
uint32_t Vel2Database_NormaliseId(uint32_t id);
