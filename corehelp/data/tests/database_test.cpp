/*
 * Tests the instrument database through its C-style functions. Each fixture test gets a fresh file
 * in a temporary folder, writes or looks up records through the library, and mostly checks the
 * stored rows with the sqlite3 command-line tool, so that a mistake shared by the library's
 * writing and reading would still show. Several tests close the database, prepare the file by hand
 * and open it again. The last test needs no file and covers a failed open and null handles.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <thread>

#include "corehelp/database.h"
#include "test_util.h"

namespace {

// Pins the time zone for one test and restores UTC afterwards.
struct ZoneGuard {
  // The C library keeps the zone it last read, so tzset must follow each change of TZ for it to
  // take effect.
  explicit ZoneGuard(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Fills a fixed-size record field: text longer than N - 1 bytes is cut, and the field always ends
// in a zero byte.
template <size_t N>
void set(char (&f)[N], const char* s) {
  std::strncpy(f, s, N - 1);
  f[N - 1] = 0;
}

class Database : public ::testing::Test {
protected:
  testutil::TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::string path = (dir.path / "VEL2.data").string();
  CVel2DatabaseInternal* db = nullptr;

  void SetUp() override { reopen(); }
  void TearDown() override { Vel2Database_destroy(db); }
  // Closes the current handle and opens the same path again, insisting on an open without errors.
  // A test that destroys db itself must set it to null first, or the handle would be destroyed
  // twice here or in TearDown.
  void reopen() {
    Vel2Database_destroy(db);
    db = Vel2Database_create(path.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_STREQ(Vel2Database_GetLastError(db), "");
  }
  // Asks the sqlite3 command-line tool, as an independent reader.
  std::string sql(const std::string& query) {
    // The shell sees the query inside double quotes, so queries use single quotes for their SQL
    // text. The tool prints a line per row with | between columns, which is the form the
    // expectations take.
    return testutil::run("sqlite3 -batch '" + path + "' \"" + query + "\"");
  }

  static InstrumentDbRecord instrument(const char* serial, const char* name) {
    InstrumentDbRecord r;
    r.ID = 0x05000000;
    set(r.SerialNum, serial);
    set(r.Name, name);
    set(r.Model, "M5");
    set(r.Firmware, "1.02");
    return r;
  }
  // A produced time of 0 stands for no date; the expiration date is left at the record's default.
  static SensorDbRecord sensor(const char* serial, const char* instrument, int64_t produced) {
    SensorDbRecord s;
    set(s.SerialNum, serial);
    set(s.InstrumentSN, instrument);
    set(s.Name, "CO");
    s.ID = 7;
    s.ProduceDate = produced;
    return s;
  }
};

// The local database keeps what the instruments told: a new file, and the
// journal SQLite writes beside it, are the user's alone whatever the umask.
TEST_F(Database, ANewFileIsTheUsersAlone) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // With the mask at zero nothing is taken from the requested mode, so 0600 has to come from the
  // library itself.
  const mode_t mask = ::umask(0);
  const std::string other = (dir.path / "other.data").string();
  CVel2DatabaseInternal* second = Vel2Database_create(other.c_str());
  ::umask(mask);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Vel2Database_destroy(second);
}

// A database an older version left readable to others is narrowed when it
// is opened, before anything more is written into it.
TEST_F(Database, AnOpenFileOfAnOlderVersionIsNarrowed) {
  Vel2Database_destroy(db);
  db = nullptr;
  // Each mode is set while the database is closed, because narrowing happens during the open. The
  // same serial number is added each round, so one row is left at the end.
  for (mode_t before : {0644, 0666, 0640}) {
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    reopen();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << before;
    InstrumentDbRecord r = instrument("SN-NARROW", "narrowed");
    EXPECT_EQ(Vel2Database_AddInstrument(db, &r), 1) << Vel2Database_GetLastError(db);
    Vel2Database_destroy(db);
    db = nullptr;
  }
  EXPECT_EQ(sql("SELECT Name FROM NewInstrument WHERE SerialNum='SN-NARROW';"), "narrowed\n");
  reopen();
}

TEST_F(Database, SchemaIsCreated) {
  // Ordering by rowid pins the order of creation too. The sqlite_autoindex entries are the ones
  // SQLite makes itself for the primary keys.
  EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type IN ('table','index') ORDER BY rowid;"),
            "NewInstrument\nsqlite_autoindex_NewInstrument_1\nSensor\nsqlite_autoindex_Sensor_1\nSensorMap\n"
            "sqlite_autoindex_SensorMap_1\nCalibration\nsqlite_autoindex_Calibration_1\nidx_calibration_data\n"
            "Bump\nsqlite_autoindex_Bump_1\nidx_bump_data\n");
}

TEST_F(Database, LegacyTableIsDroppedAndOthersStay) {
  Vel2Database_destroy(db);
  db = nullptr;
  std::filesystem::remove(path);
  // The tool creates the file before the library sees it, with the legacy table and a Calibration
  // table that has a row but no index.
  sql("CREATE TABLE Instrument (SerialNum text); INSERT INTO Instrument VALUES ('old');"
      "CREATE TABLE Calibration (SerialNum text not null, CalibrateTime real not null, Result integer, "
      "DataVer integer, Data blob, primary key (SerialNum, CalibrateTime));"
      "INSERT INTO Calibration VALUES ('keep', '2020-01-01 00:00:00', 1, 2, x'00');");
  reopen();
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'Instrument';"), "0\n");
  EXPECT_EQ(sql("SELECT SerialNum FROM Calibration;"), "keep\n");
  // an existing table keeps its lack of an index
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'idx_calibration_data';"), "0\n");
  // Bump was not in the prepared file, so it is created now and gets its index.
  EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name = 'idx_bump_data';"), "1\n");
}

TEST_F(Database, ReplaceKeepsOneRowWithTheLastName) {
  auto a = instrument("SN1", "first");
  ASSERT_EQ(Vel2Database_AddInstrument(db, &a), 1) << Vel2Database_GetLastError(db);
  // The same serial number with another name: the second add must replace the row instead of
  // failing on the key.
  auto b = instrument("SN1", "second");
  ASSERT_EQ(Vel2Database_AddInstrument(db, &b), 1);
  EXPECT_EQ(sql("SELECT SerialNum, Name FROM NewInstrument;"), "SN1|second\n");
  InstrumentDbRecord q;
  set(q.SerialNum, "SN1");
  ASSERT_EQ(Vel2Database_InstrumentIsExist(db, &q), 1);
  EXPECT_STREQ(q.Name, "second");
  EXPECT_EQ(q.ID, 0x05000000u);
  EXPECT_STREQ(q.Firmware, "1.02");
  set(q.SerialNum, "SN2");
  EXPECT_EQ(Vel2Database_InstrumentIsExist(db, &q), 0);
}

TEST_F(Database, EmptySensorModuleFirmwareIsNull) {
  auto a = instrument("SN1", "x");
  ASSERT_EQ(Vel2Database_AddInstrument(db, &a), 1);
  auto b = instrument("SN2", "y");
  set(b.SensorModuleFW, "2.5");
  ASSERT_EQ(Vel2Database_AddInstrument(db, &b), 1);
  EXPECT_EQ(sql("SELECT SerialNum, typeof(SensorModuleFW) FROM NewInstrument ORDER BY SerialNum;"),
            "SN1|null\nSN2|text\n");
  InstrumentDbRecord q;
  set(q.SerialNum, "SN1");
  set(q.SensorModuleFW, "stale");
  // The stale text put in beforehand shows that a NULL column clears the field and does not merely
  // leave it alone.
  ASSERT_EQ(Vel2Database_InstrumentIsExist(db, &q), 1);
  EXPECT_STREQ(q.SensorModuleFW, "");
}

TEST_F(Database, InstrumentSensorsAndMapAreWrittenOneByOne) {
  auto a = instrument("SN1", "x");
  // Slot 1 stays empty, so the expected indexes 0 and 2 show that the map stores the slot number
  // and not a running count.
  a.sensors[2] = sensor("S-B", "SN1", 1700000000);
  a.sensors[0] = sensor("S-A", "SN1", 0);
  ASSERT_EQ(Vel2Database_AddInstrument(db, &a), 1);
  EXPECT_EQ(sql("SELECT * FROM SensorMap ORDER BY Sensor_Index;"), "SN1|0|S-A\nSN1|2|S-B\n");
  // 1700000000 is 2023-11-14 22:13:20 UTC; the time 0 shows as an empty column.
  EXPECT_EQ(sql("SELECT SerialNum, ProduceDate, typeof(ExpirationDate) FROM Sensor ORDER BY SerialNum;"),
            "S-A||null\nS-B|2023-11-14 22:13:20|null\n");

  // A refused sensor is skipped: its map row and the sensors after it are
  // still written, and so is the instrument.
  sql("CREATE TRIGGER no_bad BEFORE INSERT ON Sensor WHEN NEW.SerialNum = 'BAD' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto b = instrument("SN9", "y");
  b.sensors[0] = sensor("S-C", "SN9", 0);
  // The trigger refuses this one in the middle slot, so there is a sensor before it and one after
  // it to check.
  b.sensors[1] = sensor("BAD", "SN9", 0);
  b.sensors[3] = sensor("S-D", "SN9", 0);
  // The add still counts as done, while the last error keeps the refusal for the caller to see.
  EXPECT_EQ(Vel2Database_AddInstrument(db, &b), 1);
  EXPECT_NE(std::string(Vel2Database_GetLastError(db)).find("refused"), std::string::npos);
  EXPECT_EQ(sql("SELECT Name FROM NewInstrument WHERE SerialNum = 'SN9';"), "y\n");
  EXPECT_EQ(sql("SELECT SerialNum FROM Sensor WHERE InstrumentSN = 'SN9' ORDER BY SerialNum;"), "S-C\nS-D\n");
  EXPECT_EQ(sql("SELECT Sensor_Index, Sensor_SerialNum FROM SensorMap WHERE Instrument_SerialNum = 'SN9' "
                "ORDER BY Sensor_Index;"),
            "0|S-C\n1|BAD\n3|S-D\n");

  // A refused map row ends the write there; what came before it stays.
  sql("CREATE TRIGGER no_map BEFORE INSERT ON SensorMap WHEN NEW.Sensor_Index = 1 BEGIN SELECT RAISE(ABORT, 'no map'); END;");
  auto c = instrument("SN7", "z");
  c.sensors[0] = sensor("S-E", "SN7", 0);
  c.sensors[1] = sensor("S-F", "SN7", 0);
  c.sensors[2] = sensor("S-G", "SN7", 0);
  EXPECT_EQ(Vel2Database_AddInstrument(db, &c), 0);
  EXPECT_NE(std::string(Vel2Database_GetLastError(db)).find("no map"), std::string::npos);
  EXPECT_EQ(sql("SELECT Name FROM NewInstrument WHERE SerialNum = 'SN7';"), "z\n");
  // Each slot writes its sensor before its map row: S-F is stored, its map row at index 1 is
  // refused, and S-G is never reached. The map therefore holds S-E alone.
  EXPECT_EQ(sql("SELECT SerialNum FROM Sensor WHERE InstrumentSN = 'SN7' ORDER BY SerialNum;"), "S-E\nS-F\n");
  EXPECT_EQ(sql("SELECT Sensor_SerialNum FROM SensorMap WHERE Instrument_SerialNum = 'SN7';"), "S-E\n");
}

// A table that cannot be made on a new file stops the preparation there;
// the tables made before it stay and take their rows.
TEST_F(Database, ATableThatCannotBeMadeKeepsTheOnesBeforeIt) {
  Vel2Database_destroy(db);
  db = nullptr;
  std::filesystem::remove(path);
  // The calibration index's name is taken, so its creation fails.
  sql("CREATE TABLE Other (a text); CREATE INDEX idx_calibration_data ON Other (a);");
  // Called directly because reopen() would insist on an empty error text, and here an error is
  // expected along with a usable handle.
  db = Vel2Database_create(path.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_NE(std::string(Vel2Database_GetLastError(db)).find("idx_calibration_data"), std::string::npos)
      << Vel2Database_GetLastError(db);
  // The Calibration table was made before its index failed, so it is listed; Bump would have come
  // next and is absent.
  EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid;"),
            "Other\nNewInstrument\nSensor\nSensorMap\nCalibration\n");
  auto a = instrument("SN1", "kept");
  a.sensors[0] = sensor("S-A", "SN1", 0);
  // Adding an instrument touches only the instrument, sensor and map tables, and those exist.
  EXPECT_EQ(Vel2Database_AddInstrument(db, &a), 1) << Vel2Database_GetLastError(db);
  EXPECT_EQ(sql("SELECT SerialNum, Name FROM NewInstrument;"), "SN1|kept\n");
  EXPECT_EQ(sql("SELECT Sensor_SerialNum FROM SensorMap;"), "S-A\n");
}

TEST_F(Database, DatesAreUtcInAnyZoneAndPast2038) {
  for (const char* tz : {"UTC", "Asia/Tokyo", "America/New_York"}) {
    ZoneGuard zone(tz);
    // 2147483648 is one more than a signed 32-bit time can hold, so a narrowed value would fail
    // here.
    for (int64_t t : {int64_t{1700000000}, int64_t{2147483648}, int64_t{4102444800} /* 2100-01-01 */}) {
      auto s = sensor("S1", "SN1", t);
      s.ExpirationDate = t + 86400;
      // Every pass uses serial S1 and replaces the row, so the query after the loop finds one row
      // with the last time, 2100-01-01.
      ASSERT_EQ(Vel2Database_AddSensor(db, &s), 1) << Vel2Database_GetLastError(db);
      SensorDbRecord q;
      set(q.SerialNum, "S1");
      ASSERT_EQ(Vel2Database_SensorIsExist(db, &q), 1);
      EXPECT_EQ(q.ProduceDate, t) << tz;
      EXPECT_EQ(q.ExpirationDate, t + 86400) << tz;
      EXPECT_STREQ(q.Name, "CO");
      EXPECT_EQ(q.ID, 7);
    }
    // Reading the stored text catches a zone shift that writing and reading would cancel out
    // between them.
    EXPECT_EQ(sql("SELECT ProduceDate FROM Sensor;"), "2100-01-01 00:00:00\n") << tz;
  }
  auto none = sensor("S2", "SN1", 0);
  ASSERT_EQ(Vel2Database_AddSensor(db, &none), 1);
  SensorDbRecord q;
  set(q.SerialNum, "S2");
  // Set to a value other than 0, so the check below proves that the lookup resets a date that was
  // never stored.
  q.ProduceDate = 5;
  ASSERT_EQ(Vel2Database_SensorIsExist(db, &q), 1);
  EXPECT_EQ(q.ProduceDate, 0);
}

TEST_F(Database, BumpAndCalibrationRecords) {
  TestDbRecord r;
  set(r.SerialNum, "SN1");
  r.time = 1600000000;
  r.Result = 1;
  r.DataVer = 3;
  // The zero byte at the front and the 0xFF make this binary data that is not valid text.
  r.Data = {0, 1, 2, 0xFF};
  ASSERT_EQ(Vel2Database_AddBump(db, &r), 1);
  r.Data = {9};
  ASSERT_EQ(Vel2Database_AddBump(db, &r), 1);  // same key: replaced
  ASSERT_EQ(Vel2Database_AddCalibration(db, &r), 1);
  // 1600000000 is 2020-09-13 12:26:40 UTC, and 09 is the one byte of the second add, with nothing
  // left of the longer first blob.
  EXPECT_EQ(sql("SELECT SerialNum, BumpTime, Result, DataVer, hex(Data) FROM Bump;"),
            "SN1|2020-09-13 12:26:40|1|3|09\n");
  EXPECT_EQ(sql("SELECT count(*) FROM Calibration;"), "1\n");
  // a record without a time is refused, and says so
  r.time = 0;
  EXPECT_EQ(Vel2Database_AddBump(db, &r), 0);
  EXPECT_STRNE(Vel2Database_GetLastError(db), "");
  // Still the one row from before, so the refused record left nothing behind.
  EXPECT_EQ(sql("SELECT count(*) FROM Bump;"), "1\n");
}

TEST_F(Database, SerialNumberWithAQuote) {
  auto a = instrument("O'Brien\"1", "quoted");
  ASSERT_EQ(Vel2Database_AddInstrument(db, &a), 1);
  InstrumentDbRecord q;
  set(q.SerialNum, "O'Brien\"1");
  ASSERT_EQ(Vel2Database_InstrumentIsExist(db, &q), 1);
  EXPECT_STREQ(q.Name, "quoted");
  set(q.SerialNum, "x' OR '1'='1");
  // Bound as a parameter, the text is compared as a serial number and matches nothing; pasted into
  // the SQL it would have matched every row.
  EXPECT_EQ(Vel2Database_InstrumentIsExist(db, &q), 0);
}

TEST_F(Database, ModelListIsNormalised) {
  struct {
    const char* serial;
    uint32_t id;
  } rows[] = {{"A", 0x00000005}, {"B", 0x05000000}, {"C", 0x0102F0FF}, {"D", 0x0000F0FF}};
  for (const auto& row : rows) {
    auto r = instrument(row.serial, "N");
    r.ID = row.id;
    ASSERT_EQ(Vel2Database_AddInstrument(db, &r), 1);
  }
  std::vector<InstrumentModelRow> list;
  // The expected rows fit ascending stored IDs, A, D, C, B, and not the order of adding. A and B
  // hold the 5 at opposite ends of the number and both come back as 0x00050000, yet they stay two
  // rows.
  ASSERT_EQ(Vel2Database_GetSupportedInstrumentList(db, &list), 1);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].ID, 0x00050000u);
  EXPECT_EQ(list[1].ID, 0x0000700Fu);
  EXPECT_EQ(list[2].ID, 0x0102700Fu);
  EXPECT_EQ(list[3].ID, 0x00050000u);
  EXPECT_EQ(list[0].Model, u"M5");
  EXPECT_EQ(list[0].Name, u"N");
}

TEST_F(Database, WaitsForALockHeldByAnotherConnection) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // An exclusive transaction keeps other connections from writing until it is committed.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread releaser([other] {
    // The lock is held long enough for the add below to run into it, so that add passes only by
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  auto a = instrument("SN1", "after the lock");
  EXPECT_EQ(Vel2Database_AddInstrument(db, &a), 1) << Vel2Database_GetLastError(db);
  // The thread still uses the other connection, so it must end before that connection is closed.
  releaser.join();
  sqlite3_close(other);
  EXPECT_EQ(sql("SELECT Name FROM NewInstrument;"), "after the lock\n");
}

TEST(DatabaseOpen, FailuresAreReportedNotFatal) {
  // SQLite creates a missing file but not a missing folder, so this open has to fail.
  CVel2DatabaseInternal* db = Vel2Database_create("/nonexistent-folder/x/VEL2.data");
  ASSERT_NE(db, nullptr);
  EXPECT_STRNE(Vel2Database_GetLastError(db), "");
  InstrumentDbRecord r;
  // The handle of a failed open must refuse each operation with 0 and still be fit to destroy.
  EXPECT_EQ(Vel2Database_AddInstrument(db, &r), 0);
  EXPECT_EQ(Vel2Database_InstrumentIsExist(db, &r), 0);
  std::vector<InstrumentModelRow> rows;
  EXPECT_EQ(Vel2Database_GetSupportedInstrumentList(db, &rows), 0);
  Vel2Database_destroy(db);
  EXPECT_EQ(Vel2Database_AddInstrument(nullptr, &r), 0);
  // The fixture relies on this: its first reopen() destroys a null handle.
  Vel2Database_destroy(nullptr);
}

}  // namespace
