/*
 * Drives a HostCore from outside and checks what it leaves behind: messages received by a
 * FleetService, rows in the SQLite file, and settings read back from disk. The fixture gives each
 * test its own temporary folder, settings store and Config(), and tests put settings into the
 * store before they build the core. Callers queue work while holding the core's CoreLock; worker
 * threads then empty the queues, so tests release the lock and wait with Eventually before they
 * look at results. Settings are checked through a new CIniConfig, because the fixture's own store
 * could answer from memory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "corehelp/paths.h"
#include "hostcore/aes_util.h"
#include "hostcore/atomic_file.h"
#include "hostcore/host_core.h"
#include "hostcore/ini_config.h"
#include "platform/folders.h"
#include "schemas/common.pb.h"
#include "platform/text.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/soap_fixtures.h"
#include "platform/base64.h"
#include "station_fixture.h"

using namespace hostcore;
using namespace hostcore::testfix;
using NS_IniConfig::CIniConfig;
using velmora::testing::FleetService;

namespace {

// Runs sqlite3 on the file: the rows as "a|b|c" lines.
std::string Sqlite(const std::filesystem::path& db, const std::string& query) {
  // The query stands in double quotes for the shell, so SQL literals in it must use single quotes.
  // With 2>&1 an sqlite3 error message becomes part of the result and shows up in the failed
  // comparison.
  std::string cmd = "/usr/bin/sqlite3 -separator '|' '" + db.string() + "' \"" + query + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Calls the predicate about every 10 ms until it holds or the limit passes. The steady clock keeps
// a change of system time from shortening or stretching the wait. The predicate runs many times,
// so it should only look at state; call this without a CoreLock held, or the worker being waited
// for cannot get on.
template <typename F>
bool Eventually(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One more look after the deadline: a condition that came true during the last sleep still
  // counts.
  return done();
}

// Builds an instrument that has no station topology. The default id 0x03000000 appears in the
// local database as ID 3.
DetectedInstrument Instrument(const std::string& serial, const std::string& name, uint32_t id = 0x03000000,
                              const std::u16string& firmware = u"V1.20A") {
  DetectedInstrument e;
  e.info.setIdValue(id);
  // Neither copy adds a terminator, so the text ends at zeros that must already be in the fields.
  // Longer input is cut, at 16 bytes for the serial and 99 for the name.
  std::memcpy(e.info.serial, serial.data(), std::min<size_t>(serial.size(), 16));
  std::memcpy(e.info.productName, name.data(), std::min<size_t>(name.size(), 99));
  std::strcpy(e.info.modelName, "G4");
  std::copy(firmware.begin(), firmware.end(), e.info.firmwareText);
  return e;
}

// A station of three slots: cradle A in slot 1 without an instrument, nothing in slot 2, cradle B
// in slot 3 holding IN-1. It yields three fleet messages (both cradles and the controller; IN-1
// gets none) but four device rows in the local database, and the expected counts in the tests rest
// on that.
StationTopology TwoCradleStation() {
  return TopologyBuilder()
      .Slots(3)
      .Controller(1)
      .AddController(MakeRecord("CTRL-1", 0x04010000, "SC-1", "Station Controller"))
      .AddCradle(MakeRecord("CR-A", 0x00050000, "CR", "Cradle A"))
      .AddCradle(MakeRecord("CR-B", 0x00050000, "CR", "Cradle B"))
      .AddInstrument(MakeRecord("IN-1", 0x03000000, "G4", "Gas Four", 2, 5, 'B'))
      .Slot(1, 1, 0)
      .Slot(3, 2, 1)
      .Build();
}

class HostCoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("hostcore");
    std::filesystem::create_directories(dir_ / "data");
    store_ = std::make_unique<CIniConfig>(aes_, settings_, dir_ / "shadow");
    // Keeps the pause between save attempts from slowing the tests.
    store_->setSaveRetryPause(std::chrono::milliseconds(1));
  }
  // Runs after the test body has returned, so a HostCore that is local to the test is already
  // destroyed when its database folder goes.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The result points into the fixture: it holds a raw pointer to store_ and a lambda over this. A
  // test that replaces store_ must first let go of the old core and then call Config() again.
  HostCoreConfig Config() {
    HostCoreConfig c;
    c.programFolder = dir_ / "program";
    c.pluginFolder = dir_ / "plugins";
    c.commonDataFolder = dir_ / "data";
    c.localDatabasePath = dir_ / "data" / "VEL2.data";
    c.settingsStore = store_.get();
    c.security = settings_;
    // Looks at systemProxy_ when the core asks, not when the configuration is made.
    c.systemProxy = [this] { return systemProxy_; };
    c.makeHostLink = false;
    // A constant time, so nothing the core derives from its clock varies between runs.
    c.clock = [] { return int64_t{1700000000}; };
    c.packageReader = [](const std::filesystem::path&, const std::string&) { return std::optional<std::string>(); };
    return c;
  }
  std::string FleetFile() { return (dir_ / "data" / kFleetSettingsFile).string(); }
  void FleetOn(const std::string& url, const char* save = "1") {
    // The last argument decides whether the file is written at once. The address is held back with
    // false and goes to disk together with the next value, which is set with true.
    store_->SetValue(FleetFile(), "CommonDatabaseSvc", "SOAPURL", url, false);
    store_->SetValue(FleetFile(), "CommonDatabaseSvc", "SaveToDatabase", save, true);
  }
  // Decodes the SendMessage requests in the order of the service's request list and returns their
  // serial numbers, so a test can compare content and order in one step. Other operations are
  // skipped.
  std::vector<std::string> SentSerials(const FleetService& service) {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r.operation != "SendMessage") continue;
      EXPECT_EQ(r.fields.at("MessageClass"), "message.commondatabase.UpdateInstrumentFleetManagementInfo");
      message::commondatabase::UpdateInstrumentFleetManagementInfo m;
      EXPECT_TRUE(velschemas::decodeFromFleet(m, r.fields.at("MessageInput")));
      out.push_back(m.instrument_fleet_management_info().common_info().serial_number());
    }
    return out;
  }

  std::filesystem::path dir_;
  SecuritySettings settings_;
  // Initialised from settings_, so it must be declared after it; members are built in declaration
  // order.
  CAesUtil aes_{settings_};
  std::unique_ptr<CIniConfig> store_;
  // What the core is told about the system's proxy; nullopt means that there is no answer at all,
  // which differs from an answer of "direct".
  std::optional<velmora::web::ProxyOptions> systemProxy_;
};

}  // namespace

// Mixes stored values with missing ones, to show which come from the file and which are filled in
// by the core.
TEST_F(HostCoreTest, DefaultsAndFleetSettingsFromTheSharedFile) {
  store_->SetValue(FleetFile(), "CommonDatabaseSvc", "UserName", "fleet-user", false);
  // A flag other than 0 or 1: the stored 7 must come out as 1.
  store_->SetValue(FleetFile(), "Security", "HTTPS", "7", false);
  store_->SetValue(FleetFile(), "Security", "ClientKeyFile", "/etc/velmora/client.pem", false);
  FleetOn("https://127.0.0.1:9443/");
  HostCore core(Config());
  FleetSettings f = core.Fleet();
  EXPECT_EQ(f.serviceUrl, "https://127.0.0.1:9443/");
  EXPECT_EQ(f.saveToDatabase, 1);
  EXPECT_EQ(f.userName, "fleet-user");
  EXPECT_EQ(f.https.HTTPS, 1);
  EXPECT_EQ(f.https.RequireClientAuthentication, 0);
  // No CAFile was stored, so the path is made from the program folder.
  EXPECT_STREQ(f.https.CAFile, (dir_ / "program" / "cert" / "cacert.pem").c_str());
  EXPECT_STREQ(f.https.ClientKeyFile, "/etc/velmora/client.pem");
  // Likewise not stored; the general key-file pass phrase takes its place.
  EXPECT_STREQ(f.https.ClientKeyFilePassword, settings_.keyFilePassPhrase.c_str());
  EXPECT_EQ(core.tcpPort, 9800);
  EXPECT_EQ(core.dumpEnabled, 1);
  EXPECT_EQ(core.dateFormat, u"yyyy/MM/dd");
  EXPECT_EQ(core.localDatabasePath(), (dir_ / "data" / "VEL2.data").string());
}

TEST_F(HostCoreTest, EmptyServiceUrlNeverQueues) {
  // The store keeps no empty values, so the core finds SaveToDatabase=1 but no address. It must
  // then report saving as off (0), although the file says 1.
  FleetOn("", "1");
  store_->SetValue(FleetFile(), "CommonDatabaseSvc", "SaveToDatabase", "1", true);
  HostCore core(Config());
  EXPECT_EQ(core.Fleet().saveToDatabase, 0);
  DetectedInstrument e = StationElement(TwoCradleStation());
  {
    // The queue methods take the lock as an argument, as proof that the caller holds it; the inner
    // block releases it before the queue is looked at.
    CoreLock held = core.LockCore();
    core.QueueStationFleetInfo(held, e);
  }
  EXPECT_EQ(core.FleetQueueSize(), 0u);
  // With nothing queued, no worker may have been started either.
  EXPECT_FALSE(core.FleetThreadRunning());
}

// Three ways to stay out of the queue: an instrument without a station, a station marked by
// stationPick, and a normal station once saving has been turned off.
TEST_F(HostCoreTest, WhatIsNeverUploaded) {
  FleetService service;
  FleetOn(service.url());
  HostCore core(Config());
  DetectedInstrument direct = Instrument("IN-9", "Gas Four");
  DetectedInstrument picked = StationElement(TwoCradleStation());
  picked.info.link.stationPick = 1;  // identified from a station's records
  {
    CoreLock held = core.LockCore();
    core.QueueStationFleetInfo(held, direct);
    core.QueueStationFleetInfo(held, picked);
  }
  EXPECT_EQ(core.FleetQueueSize(), 0u);
  // Saving switched off by the dialog: later detections queue nothing.
  FleetOn(service.url());
  core.TurnFleetSavingOff();
  DetectedInstrument station = StationElement(TwoCradleStation());
  {
    CoreLock held = core.LockCore();
    core.QueueStationFleetInfo(held, station);
  }
  EXPECT_EQ(core.FleetQueueSize(), 0u);
  // Exit comes before the count, so that a message wrongly under way would have had its chance to
  // arrive.
  core.Exit();
  EXPECT_EQ(service.count("SendMessage"), 0u);
  std::string value;
  // A second store object has nothing in memory, so the 0 must have reached the disk. The address
  // has to stay beside it: turning saving off does not forget the service.
  CIniConfig reread(aes_, settings_, dir_ / "shadow");
  ASSERT_TRUE(reread.GetValue(FleetFile(), "CommonDatabaseSvc", "SaveToDatabase", value));
  EXPECT_EQ(value, "0");
  ASSERT_TRUE(reread.GetValue(FleetFile(), "CommonDatabaseSvc", "SOAPURL", value));
  EXPECT_EQ(value, service.url());
}

TEST_F(HostCoreTest, FleetQueueIsSentNewestFirst) {
  FleetService service;
  // Each send is answered with a real reply: one that does not parse would
  // make the send a failure.
  for (int i = 0; i < 4; ++i) {
    // Four answers for four messages: three from the first station and one from the second.
    message::common::CommonResponse ok;
    ok.set_error_code(0);
    FleetService::Answer a;
    a.output = velschemas::encodeForFleet(ok);
    service.queueSendMessage(a);
  }
  FleetOn(service.url());
  HostCore core(Config());
  std::vector<std::pair<uintptr_t, uintptr_t>> progress;
  std::mutex progressLock;
  // Posts may come from the fleet thread while the test thread is running, hence the separate
  // mutex. Posts with another message or another l are ignored, so the count below covers a single
  // kind.
  core.SetWindowPoster([&](uint32_t msg, uintptr_t w, uintptr_t l) {
    std::lock_guard g(progressLock);
    if (msg == WM_FLEET_UPLOAD_PROGRESS && l == 3) progress.emplace_back(w, l);
  });
  DetectedInstrument first = StationElement(TwoCradleStation(), "ST-1");
  StationTopology second = TopologyBuilder()
                               .AddCradle(MakeRecord("CR-Z", 0x00050000, "CR", "Cradle Z"))
                               .Slot(1, 1, 0)
                               .Build();
  DetectedInstrument other = StationElement(second, "ST-2");
  {
    // Two detections queued while the thread waits for the lock.
    CoreLock held = core.LockCore();
    // Both detections are queued under one lock, so the worker cannot take a message in between.
    // Without that the sending order would depend on timing.
    core.QueueStationFleetInfo(held, first);
    core.QueueStationFleetInfo(held, other);
    // The form that takes the held lock is for callers inside the locked block; the one without
    // arguments is used outside.
    EXPECT_EQ(core.FleetQueueSize(held), 4u);
  }
  // An empty queue alone is not enough, since the last message may still be on its way after it
  // was taken out. The thread must have ended too.
  ASSERT_TRUE(Eventually([&] { return !core.FleetThreadRunning() && core.FleetQueueSize() == 0; }));
  // Read backwards this is the order of queueing: CR-A, CR-B and CTRL-1 from the first station,
  // then CR-Z from the second. The last one in is the first one sent.
  std::vector<std::string> expected{"CR-Z", "CTRL-1", "CR-B", "CR-A"};
  EXPECT_EQ(SentSerials(service), expected);
  std::lock_guard g(progressLock);
  // One post for each of the four messages, each with 1 in the first parameter.
  EXPECT_EQ(progress.size(), 4u);
  for (const auto& p : progress) EXPECT_EQ(p.first, 1u);
  // The placed mark lands in the detected element's own copy.
  EXPECT_EQ(first.topology.instruments->record(0)[118], 1);
}

// Exit must treat the two queues differently: fleet messages not yet taken are dropped, while rows
// for the local database are still written.
TEST_F(HostCoreTest, ExitWithWorkQueuedDoesNotHang) {
  FleetService service;
  // Twenty slow answers for fifteen messages, so none is answered quickly. Sending them all would
  // take at least 15 x 300 ms = 4.5 s, which leaves Exit plenty of waiting work to drop.
  for (int i = 0; i < 20; ++i) {
    FleetService::Answer slow;
    slow.delay = std::chrono::milliseconds(300);
    service.queueSendMessage(slow);
  }
  FleetOn(service.url());
  auto core = std::make_unique<HostCore>(Config());
  size_t queued = 0;
  {
    CoreLock held = core->LockCore();
    for (int i = 0; i < 5; ++i) {
      DetectedInstrument e = StationElement(TwoCradleStation(), "ST-" + std::to_string(i));
      core->QueueStationFleetInfo(held, e);
      core->QueueForLocalDatabase(held, Instrument("LD-" + std::to_string(i), "Gas Four"));
    }
    queued = core->FleetQueueSize(held);
  }
  // Five stations with three messages each. The number is taken under the lock, before the worker
  // can remove one.
  ASSERT_EQ(queued, 15u);
  // Exit should meet a send in progress, not a worker that has yet to begin.
  ASSERT_TRUE(Eventually([&] { return service.count("SendMessage") >= 1; }));
  // Exit runs on a thread of its own, so that wait_for can hold it against a time limit.
  auto done = std::async(std::launch::async, [&] { core->Exit(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(90)), std::future_status::ready) << "Exit hangs";
  // The messages not yet taken were dropped; the local database got all.
  EXPECT_LT(service.count("SendMessage"), queued);
  EXPECT_EQ(core->FleetQueueSize(), 0u);
  EXPECT_EQ(Sqlite(dir_ / "data" / "VEL2.data", "SELECT count(*) FROM NewInstrument WHERE SerialNum LIKE 'LD-%'"),
            "5\n");
  // Nothing is queued after the exit.
  {
    // Locking still works after Exit; the queue calls have to be ignored without an error, and no
    // worker may start again.
    CoreLock held = core->LockCore();
    DetectedInstrument e = StationElement(TwoCradleStation());
    core->QueueStationFleetInfo(held, e);
    core->QueueForLocalDatabase(held, Instrument("LATE", "Gas Four"));
  }
  EXPECT_EQ(core->FleetQueueSize(), 0u);
  EXPECT_EQ(core->LocalDatabaseQueueSize(), 0u);
  EXPECT_FALSE(core->LocalDatabaseThreadRunning());
  // Destroying a core that has already been exited must work as well.
  core.reset();
}

TEST_F(HostCoreTest, LocalDatabaseIsFirstInFirstOut) {
  HostCore core(Config());
  {
    CoreLock held = core.LockCore();
    // The serials are deliberately not in alphabetical order, so rows sorted by serial could not
    // pass for rows written in order of arrival.
    for (const char* s : {"FIFO-3", "FIFO-1", "FIFO-2"}) core.QueueForLocalDatabase(held, Instrument(s, "Gas Four"));
    // The same serial twice: the later detection wins.
    core.QueueForLocalDatabase(held, Instrument("SAME", "First Name"));
    // Both detections stay in the queue and are written in turn. First-in order is what makes
    // "Second Name" the one that remains.
    core.QueueForLocalDatabase(held, Instrument("SAME", "Second Name"));
  }
  ASSERT_TRUE(Eventually([&] { return !core.LocalDatabaseThreadRunning() && core.LocalDatabaseQueueSize() == 0; }));
  const auto db = dir_ / "data" / "VEL2.data";
  // New rows get rising rowids here, so sorting by rowid shows the order of writing.
  EXPECT_EQ(Sqlite(db, "SELECT SerialNum FROM NewInstrument WHERE SerialNum LIKE 'FIFO-%' ORDER BY rowid"),
            "FIFO-3\nFIFO-1\nFIFO-2\n");
  EXPECT_EQ(Sqlite(db, "SELECT Name FROM NewInstrument WHERE SerialNum = 'SAME'"), "Second Name\n");
  // A second run of the thread starts from an empty queue again.
  {
    CoreLock held = core.LockCore();
    core.QueueForLocalDatabase(held, Instrument("AGAIN", "Gas Four"));
  }
  // The first worker has already ended, so this passes only if queueing started another one.
  ASSERT_TRUE(Eventually([&] { return !core.LocalDatabaseThreadRunning() && core.LocalDatabaseQueueSize() == 0; }));
  EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM NewInstrument WHERE SerialNum = 'AGAIN'"), "1\n");
}

TEST_F(HostCoreTest, LocalDatabaseRowsAndUnchangedRows) {
  HostCore core(Config());
  const auto db = dir_ / "data" / "VEL2.data";
  // \xC9 is a single 8-bit character; the database must hold it as UTF-8, the two bytes C3 89
  // expected below.
  DetectedInstrument e = Instrument("SN-\xC9T", "Gas \xC9", 0x03000000, u"V1.20A");
  std::strcpy(e.info.subBoardFirmware, "V0.10");
  ASSERT_TRUE(core.SaveInstrumentToLocalDatabase(e));
  EXPECT_EQ(Sqlite(db, "SELECT ID, SerialNum, Name, Model, Firmware, SensorModuleFW FROM NewInstrument"),
            "3|SN-\xC3\x89T|Gas \xC3\x89|G4|V1.20A|V0.10\n");
  // Remembered so that a rewrite of the row can be told from leaving it alone, which the column
  // values would not show.
  std::string rowid = Sqlite(db, "SELECT rowid FROM NewInstrument");
  // The same row again is not written (a replace would renumber it).
  ASSERT_TRUE(core.SaveInstrumentToLocalDatabase(e));
  EXPECT_EQ(Sqlite(db, "SELECT rowid FROM NewInstrument"), rowid);
  // A changed firmware is.
  e.info.firmwareText[4] = u'3';
  ASSERT_TRUE(core.SaveInstrumentToLocalDatabase(e));
  // In "V1.20A" index 4 is the 0, so the text becomes "V1.23A". The query has no WHERE: a single
  // line also proves that the old row was replaced and not joined by a second.
  EXPECT_EQ(Sqlite(db, "SELECT Firmware FROM NewInstrument"), "V1.23A\n");

  // A station writes its own row and one per valid device record.
  DetectedInstrument station = StationElement(TwoCradleStation());
  // Appended behind the good records as raw bytes, so the writer meets it last and has to pass
  // over it.
  StationRecord broken = BrokenRecord();
  auto& records = station.topology.instruments->records;
  records.insert(records.end(), broken.begin(), broken.end());
  ASSERT_TRUE(core.SaveInstrumentToLocalDatabase(station));
  // The ID column is not always the plain value: the controller's 0x04010000 is stored as
  // 67174400, the same number in decimal, but 0x00050000 becomes 5 and 0x03000000 becomes 3.
  // quote() prints NULL as a word; without it NULL and empty text would look alike.
  EXPECT_EQ(Sqlite(db, "SELECT ID, SerialNum, Name, Model, Firmware, quote(SensorModuleFW) FROM NewInstrument "
                       "WHERE SerialNum IN ('CTRL-1','CR-A','CR-B','IN-1') ORDER BY rowid"),
            "67174400|CTRL-1|Station Controller|SC-1|V1.2A|NULL\n"
            "5|CR-A|Cradle A|CR|V1.2A|NULL\n"
            "5|CR-B|Cradle B|CR|V1.2A|NULL\n"
            "3|IN-1|Gas Four|G4|V2.5B|NULL\n");
  // One row from the single instrument above, one for the station itself and four for its valid
  // records make 6; the broken record adds none.
  EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM NewInstrument"), "6\n");

  // A database that cannot be opened is a quiet failure.
  HostCoreConfig bad = Config();
  bad.localDatabasePath = dir_ / "no" / "such" / "folder" / "VEL2.data";
  // Building the core on an impossible path must succeed; the trouble appears as a false result
  // from the save, without an exception.
  HostCore unusable(bad);
  EXPECT_FALSE(unusable.SaveInstrumentToLocalDatabase(e));
}

// Login data and address have different sources: user, password and the authorization flag are
// kept in the store, while host and port come from the system's settings at each read.
TEST_F(HostCoreTest, ProxySettingsRoundTrip) {
  // "proxy.lan:8080" is split into host and port 8080; without a port the number is 0. A system
  // that allows direct access only counts as no proxy, just like no answer.
  struct Case {
    std::optional<velmora::web::ProxyOptions> system;
    bool found;
    const char* host;
    uint16_t port;
    uint32_t useProxy;
  } cases[] = {
      {velmora::web::ProxyOptions{PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, "proxy.lan:8080"}, true, "proxy.lan", 8080, 1},
      {velmora::web::ProxyOptions{PROXY_TYPE_PROXY, "proxy.lan"}, true, "proxy.lan", 0, 1},
      {velmora::web::ProxyOptions{PROXY_TYPE_DIRECT, ""}, false, "", 0, 0},
      {std::nullopt, false, "", 0, 0},
  };
  {
    HostCore core(Config());
    ProxyInfo p{};
    p.enableAuthorization = 1;
    std::strcpy(p.user, "proxy-user");
    std::strcpy(p.password, "pr0xy-Secret!");
    // Host and port are set here only to show that writing leaves them out; the file is searched
    // for this name further down.
    std::strcpy(p.host, "not.stored");
    p.port = 3128;
    EXPECT_TRUE(core.WriteProxySettings(p));
  }
  const auto file = dir_ / "data" / kProxySettingsFile;
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The file holds a password, so nobody but its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(file, bytes, 1 << 20));
  // The text is looked for in the raw file, so this fails if the password is ever stored
  // unencrypted.
  EXPECT_EQ(bytes.find("pr0xy-Secret!"), std::string::npos);
  EXPECT_EQ(bytes.find(velmora::Base64Encode(std::string_view("pr0xy-Secret!"))), std::string::npos);  // nor its Base64
  EXPECT_EQ(bytes.find("not.stored"), std::string::npos);

  for (const auto& c : cases) {
    systemProxy_ = c.system;
    store_ = std::make_unique<CIniConfig>(aes_, settings_, dir_ / "shadow");  // a fresh read from disk
    HostCore core(Config());
    ProxyInfo p{};
    // False means that the system has no proxy to offer. The login fields are filled in even then,
    // as the checks below require for all the cases.
    EXPECT_EQ(core.ReadProxySettings(p), c.found);
    EXPECT_STREQ(p.host, c.host);
    EXPECT_EQ(p.port, c.port);
    EXPECT_EQ(p.useProxy, c.useProxy);
    EXPECT_EQ(p.enableAuthorization, 1u);
    EXPECT_STREQ(p.user, "proxy-user");
    EXPECT_STREQ(p.password, "pr0xy-Secret!");
    // The constructor read the same into the core's own record.
    EXPECT_STREQ(core.proxySettings.password, "pr0xy-Secret!");
  }
  // A cleared password is gone from the store, not kept from before.
  {
    HostCore core(Config());
    // Zeroed, so the password is an empty string. Writing it must remove the stored one.
    ProxyInfo p{};
    p.enableAuthorization = 0;
    std::strcpy(p.user, "proxy-user");
    EXPECT_TRUE(core.WriteProxySettings(p));
  }
  store_ = std::make_unique<CIniConfig>(aes_, settings_, dir_ / "shadow");
  HostCore core(Config());
  EXPECT_EQ(core.proxySettings.password[0], 0);
  EXPECT_EQ(core.proxySettings.enableAuthorization, 0u);
}

// Changing the list needs this core's own lock, actually held; reading without a lock is done
// through copies.
TEST_F(HostCoreTest, DetectedListNeedsTheLockAndHandsOutCopies) {
  HostCore core(Config());
  CoreLock notHeld(core.LockCore());
  // The lock still belongs to the right core but is no longer held, and that must be noticed.
  notHeld.unlock();
  EXPECT_THROW(core.AddDetectedInstrument(notHeld, Instrument("A", "Gas Four")), std::logic_error);
  HostCore other(Config());
  {
    CoreLock wrong = other.LockCore();
    // Here the lock is held but belongs to another core, so it protects nothing in this one.
    EXPECT_THROW(core.AddDetectedInstrument(wrong, Instrument("A", "Gas Four")), std::logic_error);
  }
  {
    CoreLock held = core.LockCore();
    core.AddDetectedInstrument(held, Instrument("A", "Gas Four"));
  }
  std::optional<DetectedInstrument> copy = core.DetectedInstrumentCopy(0);
  ASSERT_TRUE(copy);
  {
    CoreLock held = core.LockCore();
    // A hundred additions are likely to make the list move its elements; the copy taken before
    // must not depend on where they were.
    for (int i = 0; i < 100; ++i) core.AddDetectedInstrument(held, Instrument("B", "Gas Four"));
  }
  EXPECT_STREQ(copy->info.serial, "A");
  // There are 101 entries with indexes 0 to 100, so 101 is the first index past the end and gives
  // an empty result.
  EXPECT_FALSE(core.DetectedInstrumentCopy(101));
  {
    CoreLock held = core.LockCore();
    EXPECT_STREQ(core.TakeDetectedInstrument(held, 0).info.serial, "A");
    // Taking an entry removes it: 100 are left, the last at index 99. Unlike the copying call,
    // this one throws for a bad index.
    EXPECT_THROW(core.TakeDetectedInstrument(held, 100), std::out_of_range);
    EXPECT_EQ(core.DetectedInstruments(held).size(), 100u);
  }
  core.openedFromFile = 1;
  core.topology = TwoCradleStation();
  // Clearing covers more than the list: the station topology and the opened-from-file mark are
  // reset with it, or old project data would stay beside an empty list.
  core.ClearDetectedInstruments();
  EXPECT_EQ(core.DetectedCount(), 0u);
  EXPECT_FALSE(core.topology.present());
  EXPECT_EQ(core.openedFromFile, 0);
}

TEST_F(HostCoreTest, TempProjectFile) {
  HostCore core(Config());
  core.tempProjectPath = dir_ / "temp.vel";
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the move.
  std::ofstream(core.tempProjectPath) << "project";
  std::ofstream(dir_ / "saved.vel") << "an older project";
  // The target already exists; moving must replace it and leave nothing at the old path.
  EXPECT_TRUE(core.MoveTempProjectFile(dir_ / "saved.vel"));
  EXPECT_FALSE(std::filesystem::exists(core.tempProjectPath));
  std::ifstream in(dir_ / "saved.vel");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "project");
  std::ofstream(core.tempProjectPath) << "again";
  core.Exit();  // deletes the temporary project
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.vel"));
  // A second Exit finds no file to delete and must simply return.
  core.Exit();
}

// A core left to its installed file locations (as VEL2 makes it) puts the
// shared files where a module, the update program or the fleet server looks
// for them, knowing only corehelp's two folder functions and the names.
TEST_F(HostCoreTest, InstalledLocationsAreWhereTheOtherProgramsLook) {
  // Must be set before the folder functions and the core are used, since both are to end up below
  // this folder.
  setenv("VELMORA_DATA_DIR", (dir_ / "installed").c_str(), 1);
  char16_t buf[1024];
  ASSERT_EQ(GetCommonVEL2DataPath(buf, 1024), 1);
  const std::filesystem::path suite = velmora::utf16ToUtf8(buf);
  ASSERT_EQ(GetCommonDataPath(buf, 1024), 1);
  const std::filesystem::path maker = velmora::utf16ToUtf8(buf);
  // Written before the core is built, because the core takes its pass phrase from it.
  std::ofstream(suite / "config.ini") << "[security]\r\nKeyFilePassPhrase=from-config-ini\r\n";

  HostCoreConfig c = Config();
  // Empty paths and no security settings make the core find its own places and read config.ini;
  // Config() normally supplies all three.
  c.commonDataFolder.clear();
  c.localDatabasePath.clear();
  c.security.reset();
  {
    HostCore core(c);
    // The key-file pass phrase, a default of the fleet settings, came from
    // the config.ini that the modules read too.
    EXPECT_STREQ(core.Fleet().https.ServerKeyFilePassword, "from-config-ini");
    EXPECT_TRUE(core.AcceptFleetSettings("https://127.0.0.1:1/", "fleet-user", HttpsSettings{}));
    ProxyInfo p{};
    std::strcpy(p.user, "proxy-user");
    EXPECT_TRUE(core.WriteProxySettings(p));
    EXPECT_TRUE(core.SaveInstrumentToLocalDatabase(Instrument("PATHS-1", "Gas Four")));
  }
  // The variable belongs to the whole process and would otherwise lead later tests into a deleted
  // folder.
  unsetenv("VELMORA_DATA_DIR");

  // Opened with the default settings_, so reading succeeds only if config.ini changed the pass
  // phrase and left the store's keys alone.
  CIniConfig reread(aes_, settings_, dir_ / "shadow");
  std::string v;
  // The names are written out here instead of using the host's constants; a changed constant would
  // then fail the test.
  ASSERT_TRUE(reread.GetValue((maker / "Velmora Watch/VelmoraWatch.dat").string(), "CommonDatabaseSvc", "SOAPURL", v));
  EXPECT_EQ(v, "https://127.0.0.1:1/");
  ASSERT_TRUE(reread.GetValue((maker / "Shared Data/common.dat").string(), "ProxyServer", "UserName", v));
  EXPECT_EQ(v, "proxy-user");
  EXPECT_EQ(Sqlite(suite / "VEL2.data", "SELECT SerialNum FROM NewInstrument"), "PATHS-1\n");
  // Nothing of it went to the bare data folder.
  for (const char* name : {"config.ini", "VEL2.data", "Velmora Watch", "Shared Data"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / "installed" / name)) << name;
}

TEST_F(HostCoreTest, AcceptedFleetLoginIsStored) {
  HostCore core(Config());
  HttpsSettings https{};
  https.HTTPS = 1;
  // Accepting a login also switches saving on, although nothing was stored before.
  EXPECT_TRUE(core.AcceptFleetSettings("https://127.0.0.1:1/", "fleet-user", https));
  FleetSettings f = core.Fleet();
  EXPECT_EQ(f.saveToDatabase, 1);
  EXPECT_EQ(f.userName, "fleet-user");
  CIniConfig reread(aes_, settings_, dir_ / "shadow");
  std::string v;
  ASSERT_TRUE(reread.GetValue(FleetFile(), "CommonDatabaseSvc", "SOAPURL", v));
  EXPECT_EQ(v, "https://127.0.0.1:1/");
  ASSERT_TRUE(reread.GetValue(FleetFile(), "Security", "HTTPS", v));
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(reread.GetValue(FleetFile(), "CommonDatabaseSvc", "SaveToDatabase", v));
  EXPECT_EQ(v, "1");
  std::vector<std::pair<std::string, std::string>> items;
  // All items of the section are walked, so the check needs no guess about what else is in it: no
  // key called Password may be there.
  ASSERT_TRUE(reread.GetSectionItems(FleetFile(), "CommonDatabaseSvc", items));
  for (const auto& [k, value] : items) EXPECT_NE(k, "Password");
}

#include "hostcore/detection_host_core.h"

TEST_F(HostCoreTest, DetectionPassesReachTheCore) {
  HostCore core(Config());
  CoreDetectionHost<HostCore> host(core);
  // The adapter is locked by the caller around a whole detection pass, and its other methods run
  // inside that. The lock is not passed to them, unlike with the core's own methods.
  host.lock();
  host.AddDetectedInstrument(Instrument("A", "Gas Four"));
  host.AddDetectedInstrument(Instrument("B", "Gas Four"));
  host.QueueLocalDatabase(Instrument("A", "Gas Four"));
  EXPECT_EQ(host.DetectedCount(), 2u);
  EXPECT_STREQ(host.TakeDetected(0).info.serial, "A");
  // Clears the detected list only; the instrument queued for the database must still be written,
  // as the last check shows.
  host.ClearDetectedList();
  host.unlock();
  EXPECT_EQ(core.DetectedCount(), 0u);
  // Waiting makes sense only after unlock, since the database worker needs the same lock to take
  // its work.
  ASSERT_TRUE(Eventually([&] { return !core.LocalDatabaseThreadRunning() && core.LocalDatabaseQueueSize() == 0; }));
  EXPECT_EQ(Sqlite(dir_ / "data" / "VEL2.data", "SELECT SerialNum FROM NewInstrument"), "A\n");
}
