/*
 * Keeps instruments, their sensors, and bump and calibration results in a SQLite file, behind C
 * functions that take a handle and plain records. Vel2Database_create opens the file and makes the
 * missing tables; later calls bind record fields to a statement, run it, and copy rows back into
 * the caller's record or list. Failures inside an operation are caught before the C boundary and
 * become a 0 result plus a text in the handle, which Vel2Database_GetLastError hands out. Times
 * are Unix seconds in the records and UTC date text in the file.
 */
#include "corehelp/database.h"

#include <cstring>
#include <new>
#include <string_view>

#include "platform/text.h"
#include "sqlite_db.h"

using corehelp::sql::Statement;
using corehelp::sql::SqlError;

class CVel2DatabaseInternal : public corehelp::sql::Database {
public:
  virtual ~CVel2DatabaseInternal() = default;
  // Belongs to the handle, not the process. Operations clear it before they start, so after a 0
  // result an empty text means "not found" rather than "failed".
  std::string lastError;
};

namespace {

constexpr int kBusyTimeoutMs = 60000;

struct TableDef {
  const char* name;
  const char* create;
  const char* index;  // made right after its table, only then
};

// Tables are made in this order, and a failure leaves the later ones out. Existing tables are
// skipped, so a column changed here reaches new files only.
const TableDef kTables[] = {
    {"NewInstrument",
     "CREATE TABLE NewInstrument (SerialNum text not null, ID integer not null, Name text not null, "
     "Model text not null, Firmware text not null, SensorModuleFW text default null, primary key (SerialNum))",
     nullptr},
    {"Sensor",
     "CREATE TABLE Sensor (SerialNum text not null, ID integer not null, Name text not null, InstrumentSN text, "
     "ProduceDate DATE default null, ExpirationDate DATE default null, primary key (SerialNum), "
     "foreign key (InstrumentSN) references Instrument(SerialNum))",
     nullptr},
    {"SensorMap",
     "CREATE TABLE SensorMap (Instrument_SerialNum text not null, Sensor_Index integer not null, "
     "Sensor_SerialNum text not null, primary key (Instrument_SerialNum, Sensor_Index, Sensor_SerialNum))",
     nullptr},
    {"Calibration",
     "CREATE TABLE Calibration (SerialNum text not null, CalibrateTime real not null, Result integer, "
     "DataVer integer, Data blob, primary key (SerialNum, CalibrateTime))",
     "CREATE INDEX idx_calibration_data ON Calibration (SerialNum, CalibrateTime)"},
    {"Bump",
     "CREATE TABLE Bump (SerialNum text not null, BumpTime real not null, Result integer, DataVer integer, "
     "Data blob, primary key (SerialNum, BumpTime))",
     "CREATE INDEX idx_bump_data ON Bump (SerialNum, BumpTime)"},
};

// A record's text field up to its terminator (or its end when it has none).
std::string_view field(const char* f, size_t size) { return std::string_view(f, strnlen(f, size)); }

// Takes the size from the array itself, so it cannot disagree with the record's layout. The view
// points into the record, which must outlive its use.
template <size_t N>
std::string_view field(const char (&f)[N]) {
  return field(f, N);
}

template <size_t N>
void copyOut(char (&dst)[N], const std::string& text) {
  velmora::copyToBuffer(velmora::cutToBytes(text, N), dst, N);
}

bool tableExists(CVel2DatabaseInternal& db, const char* name) {
  Statement q(db.handle(), "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
  q.bind(1, std::string_view(name));
  // count(*) yields one row even when nothing matches, so the count decides, not the step.
  return q.step() && q.int64(0) > 0;
}

// No transaction: the first failure stops here and every table made before
// it stays, so the instrument table of a new file still takes its rows.
void prepareTables(CVel2DatabaseInternal& db) {
  if (tableExists(db, "Instrument")) db.exec("DROP TABLE Instrument");
  for (const auto& table : kTables) {
    if (tableExists(db, table.name)) continue;
    db.exec(table.create);
    if (table.index) db.exec(table.index);
  }
}

// Binds a time as what SQLite's datetime(?, 'unixepoch') makes of it, or NULL.
void bindTime(Statement& s, int index, int64_t t) {
  // Zero and negative times mean "no date": datetime of NULL is NULL, and
  // Vel2Database_SensorIsExist turns NULL back into 0.
  if (t > 0) s.bind(index, t);
  else s.bindNull(index);
}

// Throws on failure, so callers need their own handler. A sensor with a known serial number has
// its whole row replaced.
void writeSensor(CVel2DatabaseInternal& db, const SensorDbRecord& r) {
  Statement s(db.handle(),
              "INSERT OR REPLACE INTO Sensor (SerialNum, ID, Name, InstrumentSN, ProduceDate, ExpirationDate) "
              "VALUES (?, ?, ?, ?, datetime(?, 'unixepoch'), datetime(?, 'unixepoch'))");
  s.bind(1, field(r.SerialNum)).bind(2, r.ID).bind(3, field(r.Name)).bind(4, field(r.InstrumentSN));
  bindTime(s, 5, r.ProduceDate);
  bindTime(s, 6, r.ExpirationDate);
  s.run();
}

// The statement passed in must take five parameters in this order: serial number, time, result,
// data version, data. The time becomes date text, which SQLite keeps as text even in a column
// declared real.
int writeTest(CVel2DatabaseInternal* db, const TestDbRecord* r, const char* sql, const char* what) {
  if (!db || !r) return 0;
  db->lastError.clear();
  // The time is part of the primary key and may not be null, so a record without one is refused
  // before SQLite sees it.
  if (r->time <= 0) {
    db->lastError = std::string(what) + " record without a time";
    return 0;
  }
  try {
    Statement s(db->handle(), sql);
    s.bind(1, field(r->SerialNum)).bind(2, r->time).bind(3, r->Result).bind(4, r->DataVer).bindBlob(5, r->Data);
    s.run();
    return 1;
  } catch (const std::exception& e) {
    db->lastError = e.what();
    return 0;
  }
}

// Runs one operation: any failure becomes 0 and the last error text.
template <typename F>
int guarded(CVel2DatabaseInternal* db, F&& f) {
  if (!db) return 0;
  db->lastError.clear();
  try {
    // A false from the operation gives 0 with no error text; the lookups use this for a missing
    // row.
    return f() ? 1 : 0;
  } catch (const std::exception& e) {
    db->lastError = e.what();
    return 0;
  }
}

}  // namespace

// Brings the forms of an ID to one. A value up to 255 moves up 16 bits; if just one of the two top
// bytes is set, it ends in bits 16 to 23 and the rest is dropped. So 0x12, 0x120000 and 0x12000000
// all give 0x120000. With both or neither set, only bits 4 to 7 and bit 15 are cleared: 0x12345678
// gives 0x12345608.
uint32_t Vel2Database_NormaliseId(uint32_t v) {
  if (v <= 255) v <<= 16;
  const uint32_t b2 = (v >> 16) & 0xFF, b3 = v >> 24;
  if ((b2 != 0) != (b3 != 0)) return (b2 | b3) << 16;
  return v & 0xFFFF7F0Fu;
}

extern "C" {

// Null comes back only when the handle cannot be allocated. A failed open or table setup still
// returns a handle, so the caller must look at the last error and must destroy the handle either
// way.
CVel2DatabaseInternal* Vel2Database_create(const char* path) {
  auto* db = new (std::nothrow) CVel2DatabaseInternal();
  if (!db) return nullptr;
  try {
    if (!path) throw SqlError(SQLITE_MISUSE, "no database path");
    db->open(path, kBusyTimeoutMs);
    prepareTables(*db);
  } catch (const std::exception& e) {
    db->lastError = e.what();
  }
  return db;
}

void Vel2Database_destroy(CVel2DatabaseInternal* db) { delete db; }

// The record is both question and answer: its serial number selects the row, and the other fields
// are filled from it. Without a match the record stays untouched.
int Vel2Database_InstrumentIsExist(CVel2DatabaseInternal* db, InstrumentDbRecord* r) {
  if (!r) return 0;
  return guarded(db, [&] {
    Statement q(db->handle(),
                "SELECT SerialNum, ID, Name, Model, Firmware, SensorModuleFW FROM NewInstrument WHERE SerialNum = ?");
    q.bind(1, field(r->SerialNum));
    if (!q.step()) return false;
    copyOut(r->SerialNum, q.text(0));
    // IDs are stored as signed 32-bit values, so 0x80000000 is read as -2147483648; the cast
    // restores the original bits.
    r->ID = static_cast<uint32_t>(q.int64(1));
    copyOut(r->Name, q.text(2));
    copyOut(r->Model, q.text(3));
    copyOut(r->Firmware, q.text(4));
    copyOut(r->SensorModuleFW, q.text(5));
    return true;
  });
}

int Vel2Database_SensorIsExist(CVel2DatabaseInternal* db, SensorDbRecord* r) {
  if (!r) return 0;
  return guarded(db, [&] {
    // the stored text is UTC; strftime reads it as such (and past 2038)
    Statement q(db->handle(),
                "SELECT SerialNum, ID, Name, InstrumentSN, CAST(strftime('%s', ProduceDate) AS INTEGER), "
                "CAST(strftime('%s', ExpirationDate) AS INTEGER) FROM Sensor WHERE SerialNum = ?");
    q.bind(1, field(r->SerialNum));
    if (!q.step()) return false;
    copyOut(r->SerialNum, q.text(0));
    r->ID = static_cast<uint16_t>(q.int64(1));
    copyOut(r->Name, q.text(2));
    copyOut(r->InstrumentSN, q.text(3));
    r->ProduceDate = q.isNull(4) ? 0 : q.int64(4);
    r->ExpirationDate = q.isNull(5) ? 0 : q.int64(5);
    return true;
  });
}

int Vel2Database_AddInstrument(CVel2DatabaseInternal* db, const InstrumentDbRecord* r) {
  if (!r) return 0;
  // The writes are not grouped: the instrument's row stands whatever its
  // sensors do, and an error in the map keeps the rows written before it.
  return guarded(db, [&] {
    Statement s(db->handle(),
                "INSERT OR REPLACE INTO NewInstrument (SerialNum, ID, Name, Model, Firmware, SensorModuleFW) "
                "VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, field(r->SerialNum))
        .bind(2, static_cast<int32_t>(r->ID))
        .bind(3, field(r->Name))
        .bind(4, field(r->Model))
        .bind(5, field(r->Firmware));
    // An empty module firmware is stored as NULL, the column's default, not as empty text.
    if (field(r->SensorModuleFW).empty()) s.bindNull(6);
    else s.bind(6, field(r->SensorModuleFW));
    s.run();
    for (const auto& [index, sensor] : r->sensors) {
      try {
        writeSensor(*db, sensor);
      } catch (const std::exception& e) {
        db->lastError = e.what();  // one refused sensor does not stop the others
      }
      // The map row is written even when its sensor was refused. All three columns form the key,
      // so repeating the same entry leaves one row, while another sensor at that index adds a
      // second.
      Statement m(db->handle(),
                  "INSERT OR REPLACE INTO SensorMap (Instrument_SerialNum, Sensor_Index, Sensor_SerialNum) "
                  "VALUES (?, ?, ?)");
      m.bind(1, field(r->SerialNum)).bind(2, index).bind(3, field(sensor.SerialNum));
      m.run();
    }
    // The result is 1 even if sensors were refused; the last error then holds the text of the
    // latest refusal.
    return true;
  });
}

int Vel2Database_AddSensor(CVel2DatabaseInternal* db, const SensorDbRecord* r) {
  if (!r) return 0;
  return guarded(db, [&] {
    writeSensor(*db, *r);
    return true;
  });
}

int Vel2Database_AddBump(CVel2DatabaseInternal* db, const TestDbRecord* r) {
  return writeTest(db, r,
                   "INSERT OR REPLACE INTO Bump (SerialNum, BumpTime, Result, DataVer, Data) "
                   "VALUES (?, datetime(?, 'unixepoch'), ?, ?, ?)",
                   "bump test");
}

int Vel2Database_AddCalibration(CVel2DatabaseInternal* db, const TestDbRecord* r) {
  return writeTest(db, r,
                   "INSERT OR REPLACE INTO Calibration (SerialNum, CalibrateTime, Result, DataVer, Data) "
                   "VALUES (?, datetime(?, 'unixepoch'), ?, ?, ?)",
                   "calibration");
}

int Vel2Database_GetSupportedInstrumentList(CVel2DatabaseInternal* db, std::vector<InstrumentModelRow>* rows) {
  if (!rows) return 0;
  return guarded(db, [&] {
    // DISTINCT and the order work on the stored IDs, before normalising. Rows stored with 0x12 and
    // 0x120000 therefore both appear, with the same ID in the list.
    Statement q(db->handle(), "SELECT DISTINCT ID, Name, Model FROM NewInstrument ORDER BY ID");
    while (q.step()) {
      InstrumentModelRow row;
      row.ID = Vel2Database_NormaliseId(static_cast<uint32_t>(q.isNull(0) ? 0 : q.int64(0)));
      row.Name = velmora::utf8ToUtf16(q.text(1));
      row.Model = velmora::utf8ToUtf16(q.text(2));
      // Rows are appended: the caller's list is not emptied first, and rows read before a failure
      // stay in it.
      rows->push_back(std::move(row));
    }
    return true;
  });
}

// The pointer refers to the handle's own text, so copy it before the next call on that handle or
// its destruction.
const char* Vel2Database_GetLastError(CVel2DatabaseInternal* db) {
  return db ? db->lastError.c_str() : "no database";
}

}  // extern "C"
