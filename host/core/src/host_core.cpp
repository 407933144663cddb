/*
 * Keeps the host's long-lived state: the list of detected instruments, the fleet and proxy
 * settings, and two queues that feed a local database and a fleet service. One lock guards the
 * list, the queues, the running flags and the fleet settings; methods that take a CoreLock expect
 * the caller to hold it, while the others lock for themselves. Queueing an element starts a worker
 * thread when none is running; the worker takes elements under the lock, does the slow work
 * without it and ends once its queue is empty. The constructor reads the settings from ini files,
 * and the accept and write methods store them back. Exit refuses new work, joins both workers and
 * then releases the link and the web handle. HostCoreInit and HostCoreExit manage the one
 * process-wide instance.
 */
#include "hostcore/host_core.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "corehelp/database.h"
#include "corehelp/linkhelp_api.h"
#include "corehelp/paths.h"
#include "modkit/device_link.h"
#include "hostcore/fleet_client.h"
#include "hostcore/ini_config.h"
#include "modcontract/module_contract.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "platform/base64.h"

namespace hostcore {

namespace {

constexpr uint16_t kDiscoveryPort = 9820;
// Length without the ending zero; the calls to cutToBytes pass this plus one, in the same way as
// other calls pass a whole buffer size.
constexpr size_t kMaxServiceText = 1023;

// The traces of the background threads go to the debugger only: here to
// standard error when VELMORA_TRACE is set.
void DebugTrace(const char* text) {
  // The environment is looked up once, on the first trace; the initialisation of a local static is
  // thread-safe, so both workers may get here together.
  static const bool on = std::getenv("VELMORA_TRACE") != nullptr;
  if (on) std::fputs(text, stderr);
}

// Takes the field by array reference, so its size comes from the type and a bare pointer does not
// compile. The field is zeroed first, so no tail of a longer earlier text stays behind a shorter
// new one.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  velmora::copyToBuffer(text, field, N);
}

// A text field of a record as UTF-8 for the local database, which keeps
// UTF-8 while the records hold the ANSI code page.
template <size_t N>
void DbField(char (&field)[N], std::string_view ansi) {
  // Convert first, cut second: one ANSI character can become two or more UTF-8 bytes, so a text
  // that fitted its record may be too long for a database field of the same size.
  CopyField(field, velmora::cutToBytes(velmora::fromAnsi(ansi), N));
}

// Works for a field filled to its last byte with no ending zero, where the view is simply `size`
// long. The view points into the field and must not outlive it.
std::string_view FieldText(const char* p, size_t size) { return std::string_view(p, strnlen(p, size)); }

void StoreString(NS_IniConfig::CIniConfig& store, const std::filesystem::path& file, const char* section,
                 const char* key, std::string& value, const std::string& def) {
  IniConfig_GetString(store, file.string(), section, key, value, def);
}

int StoreInt(NS_IniConfig::CIniConfig& store, const std::filesystem::path& file, const char* section,
             const char* key, int def) {
  int v = def;
  // The variable starts as the default, so the default is also the result if the call leaves it
  // untouched.
  IniConfig_GetInt(store, file.string(), section, key, v, def);
  return v;
}

bool SameRow(const InstrumentDbRecord& a, const InstrumentDbRecord& b) {
  // The comparison stops at the first zero, so bytes behind the end of a text do not make two rows
  // differ, and the size bounds it for a full field.
  auto eq = [](const char* x, const char* y, size_t n) { return strncmp(x, y, n) == 0; };
  return a.ID == b.ID && eq(a.SerialNum, b.SerialNum, sizeof a.SerialNum) && eq(a.Name, b.Name, sizeof a.Name) &&
         eq(a.Model, b.Model, sizeof a.Model) && eq(a.Firmware, b.Firmware, sizeof a.Firmware) &&
         eq(a.SensorModuleFW, b.SensorModuleFW, sizeof a.SensorModuleFW);
}

// Created empty on first use. If HostCoreExit was not called, the static's destruction at program
// end still runs Exit through the destructor.
std::unique_ptr<HostCore>& TheCore() {
  static std::unique_ptr<HostCore> core;
  return core;
}

}  // namespace

// The order matters here: the plug-in folder is derived from the program folder, so that one is
// settled first, and the members built further down use the completed configuration.
HostCore::HostCore(HostCoreConfig config) : config_(std::move(config)) {
  if (config_.programFolder.empty()) config_.programFolder = velmora::programFolder();
  if (config_.pluginFolder.empty()) config_.pluginFolder = config_.programFolder / "plugins";
  if (config_.localDatabasePath.empty()) config_.localDatabasePath = corehelp::LocalDatabaseFile();
  // The reader, the proxy lookup and the clock are replaceable functions; an empty one gets the
  // real implementation, so later code can call them without a check.
  if (!config_.packageReader) config_.packageReader = DefaultPackageReader();
  if (!config_.systemProxy) config_.systemProxy = [] { return velmora::web::systemProxyOptions(); };
  if (!config_.clock) config_.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  // Security settings and store must be set before ReadFleetSettings runs below: it reads through
  // store_ and takes the pass phrase as the default for both key file passwords.
  security_ = config_.security ? *config_.security : loadSecuritySettings(corehelp::HostSettingsFile());
  store_ = config_.settingsStore ? config_.settingsStore : &NS_IniConfig::CIniConfig::GetInstance();

  instruments_ = std::make_unique<SupportedInstruments>(config_.programFolder, config_.packageReader);
  modules_ = std::make_unique<ModuleHost>(config_.pluginFolder, config_.moduleUi ? config_.moduleUi : &noUi_);
  web_.handle = Vel2Register_create();
  // Without this option hostLink_ stays null, and StartStationServer then returns 0.
  if (config_.makeHostLink) hostLink_ = std::make_unique<CDeviceLink>();
  ClearInstrumentInfo(current);

  web_.localDatabasePath = velmora::toAnsi(config_.localDatabasePath.string());
  // A configured common folder redirects both settings files together; otherwise each has its own
  // standard path.
  if (config_.commonDataFolder.empty()) {
    fleetSettingsPath_ = corehelp::FleetSettingsFile();
    proxySettingsPath_ = corehelp::ProxySettingsFile();
  } else {
    fleetSettingsPath_ = config_.commonDataFolder / kFleetSettingsFile;
    proxySettingsPath_ = config_.commonDataFolder / kProxySettingsFile;
  }
  ReadFleetSettings();
  ReadProxySettings(proxySettings);
  tcpPort = 9800;
}

HostCore::~HostCore() { Exit(); }

// Runs its body once: HostCoreExit calls it and the destructor calls it again, which returns at
// once. The flag is tested outside the lock, so calls must not overlap.
void HostCore::Exit() {
  if (exited_) return;
  exited_ = true;
  ClearDetectedInstruments();
  DeleteTempProjectFile();

  // The thread objects are moved out under the lock but joined after it is released. A worker
  // needs the lock to find its queue empty, so joining while holding it would deadlock. Since
  // exiting_ is set in the same block, no queueing call can start a new worker afterwards.
  std::thread fleet, local;
  {
    CoreLock held(lock_);
    exiting_ = true;
    // Messages not yet taken are dropped; only a send under way is finished,
    // and its own time-outs bound it.
    while (!fleetQueue_.empty()) fleetQueue_.pop_back();
    fleet = std::move(fleetThread_);
    local = std::move(localDatabaseThread_);
  }
  stopEvent_.set();
  if (fleet.joinable()) fleet.join();
  // The local database thread finishes its whole queue first.
  if (local.joinable()) local.join();

  hostLink_.reset();  // returns the instrument to running mode when asked to
  {
    CoreLock held(lock_);
    // Elements can be left here only when a worker thread could not be started.
    localDatabaseQueue_.clear();
  }
  FreeLatestAnswer();
  if (web_.handle) {
    Vel2Register_destroy(web_.handle);
    web_.handle = nullptr;
  }
  // OPENSSL_cleanse is used because a plain memset on memory that is not read again may be
  // optimised away.
  OPENSSL_cleanse(web_.proxy.password, sizeof web_.proxy.password);
  OPENSSL_cleanse(proxySettings.password, sizeof proxySettings.password);
  // Replaced by a fresh object rather than reset, so the pointer is still not null after Exit.
  instruments_ = std::make_unique<SupportedInstruments>(config_.programFolder, config_.packageReader);
}

// A lock that was released early or that belongs to another mutex is refused too, so a wrong
// caller fails at once instead of racing on the list.
void HostCore::CheckHeld(const CoreLock& held) const {
  if (!held.owns_lock() || held.mutex() != &lock_) throw std::logic_error("the host core lock is not held");
}

// ---- detected list ----

void HostCore::AddDetectedInstrument(const CoreLock& held, const DetectedInstrument& element) {
  CheckHeld(held);
  detected_.push_back(element);
}

// The reference is good only while the caller keeps the lock: another thread may add an element
// afterwards and move the vector's storage.
const std::vector<DetectedInstrument>& HostCore::DetectedInstruments(const CoreLock& held) const {
  CheckHeld(held);
  return detected_;
}

// An index past the end throws std::out_of_range from at() before anything changes. Later elements
// move down by one: after taking index 1 of three, the former index 2 is index 1, so indexes kept
// from before are stale.
DetectedInstrument HostCore::TakeDetectedInstrument(const CoreLock& held, size_t index) {
  CheckHeld(held);
  DetectedInstrument element = detected_.at(index);
  detected_.erase(detected_.begin() + static_cast<std::ptrdiff_t>(index));
  return element;
}

void HostCore::ClearDetectedList(const CoreLock& held) {
  CheckHeld(held);
  detected_.clear();
}

size_t HostCore::DetectedCount() {
  CoreLock held(lock_);
  return detected_.size();
}

// Returns a copy that stays usable after the lock is released. The list may shrink between a call
// to DetectedCount and this one, so an index past the end gives an empty result, not an error.
std::optional<DetectedInstrument> HostCore::DetectedInstrumentCopy(size_t index) {
  CoreLock held(lock_);
  if (index >= detected_.size()) return std::nullopt;
  return detected_[index];
}

std::vector<DetectedInstrument> HostCore::DetectedSnapshot() {
  CoreLock held(lock_);
  return detected_;
}

void HostCore::ClearDetectedInstruments() {
  {
    // The list and the topology are emptied under one hold of the lock, so a thread that holds it
    // does not see one cleared without the other.
    CoreLock held(lock_);
    detected_.clear();
    topology.clear();
  }
  openedFromFile = 0;
}

// ---- local database ----

void HostCore::QueueForLocalDatabase(const CoreLock& held, const DetectedInstrument& element) {
  CheckHeld(held);
  if (exiting_) return;
  // The worker gets its own copy, because it saves without the lock while the caller may go on
  // changing or destroying the element.
  localDatabaseQueue_.push_back(std::make_unique<DetectedInstrument>(element));
  // A set flag means that the worker will look at the queue once more before it ends, so the new
  // element is picked up without another thread.
  if (localDatabaseRunning_) return;
  // A thread that found its queue empty has left the lock for good; joining
  // it here takes no longer than its last trace.
  if (localDatabaseThread_.joinable()) localDatabaseThread_.join();
  // The caller's lock is still held, so the new thread waits at its first lock until the flag is
  // set. If the thread cannot be created, the flag stays false and the element stays queued.
  try {
    localDatabaseThread_ = std::thread(&HostCore::LocalDatabaseThread, this);
    localDatabaseRunning_ = true;
  } catch (const std::system_error&) {
    // The next queued element tries again; Exit drops what is left.
  }
}

void HostCore::LocalDatabaseThread() {
  for (;;) {
    std::unique_ptr<DetectedInstrument> element;
    {
      CoreLock held(lock_);
      if (localDatabaseQueue_.empty()) {
        // Cleared under the same hold of the lock that found the queue empty. Were the lock
        // released in between, an element could be queued behind a worker that is about to end,
        // and would wait for the next one.
        localDatabaseRunning_ = false;
        break;
      }
      element = std::move(localDatabaseQueue_.front());
      localDatabaseQueue_.pop_front();
    }
    // Runs without the lock, so slow database access does not hold up detection. The result is
    // dropped: an element that fails to save is not tried again.
    SaveInstrumentToLocalDatabase(*element);
  }
  DebugTrace("ThreadSave2LocalDatabase!\n");
}

// Counts waiting elements only; the one being saved has already left the queue.
size_t HostCore::LocalDatabaseQueueSize() {
  CoreLock held(lock_);
  return localDatabaseQueue_.size();
}

bool HostCore::LocalDatabaseThreadRunning() {
  CoreLock held(lock_);
  return localDatabaseRunning_;
}

// Writes a row for the instrument itself, then one for each valid record of its station topology.
// Returns false when there is no path, the database does not open or an insert fails; a failed
// insert does not stop the rows after it.
bool HostCore::SaveInstrumentToLocalDatabase(const DetectedInstrument& element) {
  const InstrumentInfoToGet& info = element.info;
  InstrumentDbRecord row;
  row.ID = GetModelCode(info.idValue());
  DbField(row.SerialNum, FieldText(info.serial, sizeof info.serial));
  DbField(row.Name, FieldText(info.productName, sizeof info.productName));
  DbField(row.Model, FieldText(info.modelName, sizeof info.modelName));
  size_t units = 0;
  while (units < 7 && info.firmwareText[units]) ++units;
  std::u16string firmware(info.firmwareText, units);
  CopyField(row.Firmware, velmora::cutToBytes(velmora::utf16ToUtf8(firmware), sizeof row.Firmware));
  DbField(row.SensorModuleFW, FieldText(info.subBoardFirmware, sizeof info.subBoardFirmware));

  if (config_.localDatabasePath.empty()) return false;
  CVel2DatabaseInternal* db = Vel2Database_create(config_.localDatabasePath.c_str());
  if (!db) return false;
  bool ok = true;
  InstrumentDbRecord stored;
  // The serial number is the only field set for the lookup; SameRow then compares the record as
  // the lookup left it.
  std::memcpy(stored.SerialNum, row.SerialNum, sizeof stored.SerialNum);
  // A row that says what is stored already is not written again.
  if (!(Vel2Database_InstrumentIsExist(db, &stored) && SameRow(stored, row)))
    ok = Vel2Database_AddInstrument(db, &row) == 1;

  for (const std::optional<StationPart>* part :
       {&element.topology.controllers, &element.topology.cradles, &element.topology.instruments}) {
    // A part that was not read is absent, which is not an error.
    if (!*part) continue;
    for (size_t k = 0; k < (*part)->count(); ++k) {
      const uint8_t* r = (*part)->record(k);
      if (!IsValidStationRecord(r)) continue;
      InstrumentDbRecord device;
      // The ID is stored low byte first: bytes 01 02 00 00 give 0x0201, or 513. The top byte is
      // cast before the shift because a value of 0x80 or more would overflow a signed int.
      uint32_t id = r[16] | (r[17] << 8) | (r[18] << 16) | (static_cast<uint32_t>(r[19]) << 24);
      device.ID = GetModelCode(id);
      // The offsets match what StationRecordFromInfo writes: serial number at 0, ID at 16, model
      // at 20, name at 36, firmware at 68 to 70. Change them together.
      DbField(device.SerialNum, FieldText(reinterpret_cast<const char*>(r), 16));
      DbField(device.Name, FieldText(reinterpret_cast<const char*>(r + 36), 32));
      DbField(device.Model, FieldText(reinterpret_cast<const char*>(r + 20), 16));
      char fw[24];
      // Bytes 2, 5 and 'B' give "V2.5B". A zero letter byte just ends the text early, and the
      // longest result, such as "V255.255B", fits easily.
      std::snprintf(fw, sizeof fw, "V%d.%d%c", r[68], r[69], static_cast<char>(r[70]));
      DbField(device.Firmware, FieldText(fw, sizeof fw));
      // The insert stands before `&& ok`, so it still runs after an earlier failure.
      ok = Vel2Database_AddInstrument(db, &device) == 1 && ok;
    }
  }
  Vel2Database_destroy(db);
  return ok;
}

// ---- fleet ----

void HostCore::QueueStationFleetInfo(const CoreLock& held, DetectedInstrument& element) {
  CheckHeld(held);
  if (exiting_) return;
  // Checked when queueing: turning saving off later does not remove messages already in the queue.
  if (!fleet_.saveToDatabase || fleet_.serviceUrl.empty()) return;
  // An instrument picked from a station's records is not the station itself.
  if (element.info.link.stationPick != 0 || !element.topology.present()) return;
  auto messages = BuildStationFleetMessages(element, config_.clock());
  if (messages.empty()) return;
  // The order of the built messages matters, since the worker takes them from the back.
  for (auto& m : messages) fleetQueue_.push_back(std::move(m));
  if (fleetRunning_) return;
  if (fleetThread_.joinable()) fleetThread_.join();
  // If the thread cannot be created, the messages stay queued, and the next station that queues
  // some tries again.
  try {
    fleetThread_ = std::thread(&HostCore::FleetThread, this);
    fleetRunning_ = true;
  } catch (const std::system_error&) {
  }
}

void HostCore::FleetThread() {
  for (;;) {
    std::unique_ptr<FleetMessage> message;
    FleetSettings fleet;
    WindowPoster poster;
    {
      CoreLock held(lock_);
      if (fleetQueue_.empty()) {
        fleetRunning_ = false;
        break;
      }
      // Newest first: the station's own message was queued last.
      message = std::move(fleetQueue_.back());
      fleetQueue_.pop_back();
      // Settings and poster are copied for each message, so a change made meanwhile applies from
      // the next message on, and the upload itself needs no lock.
      fleet = fleet_;
      poster = poster_;
    }
    SendFleetMessage(*message, fleet, poster);
  }
  DebugTrace("UpdateInstrumentFleetManagementInfo!\n");
}

// Runs on the fleet thread without the lock. It works from its arguments alone and must not touch
// guarded members.
void HostCore::SendFleetMessage(const FleetMessage& message, const FleetSettings& fleet, const WindowPoster& poster) {
  CCommonDatabaseClient client;
  client.SetSecurity(fleet.https);
  client.SetServiceUrl(fleet.serviceUrl.c_str());
  // Progress reports are optional. The callback holds its own copy of the poster, so a later
  // SetWindowPoster does not affect an upload under way.
  if (poster)
    client.SetWindow([poster](uintptr_t w, uintptr_t l) { poster(WM_FLEET_UPLOAD_PROGRESS, w, l); });
  message::commondatabase::UpdateInstrumentFleetManagementInfo request;
  *request.mutable_instrument_fleet_management_info() = message;
  message::common::CommonResponse reply;
  // The service's answer changes nothing here: a station is sent again on
  // its next detection.
  client.UpdateData(request, &reply);
}

size_t HostCore::FleetQueueSize() {
  CoreLock held(lock_);
  return fleetQueue_.size();
}

// For callers that hold the lock already; the overload without an argument would try to take it
// again.
size_t HostCore::FleetQueueSize(const CoreLock& held) const {
  CheckHeld(held);
  return fleetQueue_.size();
}

bool HostCore::FleetThreadRunning() {
  CoreLock held(lock_);
  return fleetRunning_;
}

FleetSettings HostCore::Fleet() {
  CoreLock held(lock_);
  return fleet_;
}

// Changes the settings in memory only; AcceptFleetSettings is the one that also stores them.
void HostCore::SetFleet(const FleetSettings& fleet) {
  CoreLock held(lock_);
  fleet_ = fleet;
}

void HostCore::SetWindowPoster(WindowPoster poster) {
  CoreLock held(lock_);
  poster_ = std::move(poster);
}

// Fills a local object and publishes it in one step at the end, so the fleet thread cannot see
// half-read settings. With no settings path the defaults are published.
void HostCore::ReadFleetSettings() {
  FleetSettings f;
  if (!fleetSettingsPath_.empty()) {
    NS_IniConfig::CIniConfig& store = *store_;
    const auto& file = fleetSettingsPath_;
    StoreString(store, file, "CommonDatabaseSvc", "SOAPURL", f.serviceUrl, "");
    f.serviceUrl = velmora::cutToBytes(f.serviceUrl, kMaxServiceText + 1);
    // An empty URL turns saving off whatever the key says. With a URL and no key the default of 1
    // turns it on.
    f.saveToDatabase = !f.serviceUrl.empty() && StoreInt(store, file, "CommonDatabaseSvc", "SaveToDatabase", 1) != 0;
    StoreString(store, file, "CommonDatabaseSvc", "UserName", f.userName, "");
    f.userName = velmora::cutToBytes(f.userName, kMaxServiceText + 1);
    f.https.HTTPS = StoreInt(store, file, "Security", "HTTPS", 0) != 0;
    f.https.RequireClientAuthentication = StoreInt(store, file, "Security", "RequireClientAuthentication", 0) != 0;
    const std::filesystem::path cert = config_.programFolder / "cert";
    std::string text;
    StoreString(store, file, "Security", "CAFile", text, (cert / "cacert.pem").string());
    CopyField(f.https.CAFile, text);
    StoreString(store, file, "Security", "ServerKeyFile", text, (cert / "server.pem").string());
    CopyField(f.https.ServerKeyFile, text);
    // The pass phrase from the security settings applies when the file names no password of its
    // own; the same holds for the client key below.
    StoreString(store, file, "Security", "ServerKeyFilePassword", text, security_.keyFilePassPhrase);
    CopyField(f.https.ServerKeyFilePassword, text);
    StoreString(store, file, "Security", "ClientKeyFile", text, (cert / "client.pem").string());
    CopyField(f.https.ClientKeyFile, text);
    StoreString(store, file, "Security", "ClientKeyFilePassword", text, security_.keyFilePassPhrase);
    CopyField(f.https.ClientKeyFilePassword, text);
    // The shared buffer was last used for the client key password, so it is wiped before it is
    // freed.
    OPENSSL_cleanse(text.data(), text.size());
  }
  SetFleet(f);
}

// The new settings take effect in memory first. A result of false therefore means that they were
// not fully stored, not that they were refused.
bool HostCore::AcceptFleetSettings(const std::string& url, const std::string& userName, const HttpsSettings& https) {
  {
    CoreLock held(lock_);
    fleet_.serviceUrl = velmora::cutToBytes(url, kMaxServiceText + 1);
    fleet_.userName = velmora::cutToBytes(userName, kMaxServiceText + 1);
    fleet_.saveToDatabase = 1;
    fleet_.https = https;
  }
  if (fleetSettingsPath_.empty()) return false;
  const std::string file = fleetSettingsPath_.string();
  // The store refuses empty values; an empty URL or user name keeps no key,
  // which reads back as the same empty default.
  auto setText = [&](const char* section, const char* key, const std::string& value, bool save) {
    if (!value.empty()) return store_->SetValue(file, section, key, value, save);
    store_->DeleteKey(file, section, key);
    return true;
  };
  // The first three values are set with save off and only the last call asks for a save, so it
  // must stay last. Each call stands before `&& ok`, so one failure does not skip the others.
  bool ok = setText("CommonDatabaseSvc", "SOAPURL", url, false);
  ok = setText("CommonDatabaseSvc", "UserName", userName, false) && ok;
  ok = store_->SetValue(file, "CommonDatabaseSvc", "SaveToDatabase", "1", false) && ok;
  ok = store_->SetValue(file, "Security", "HTTPS", std::to_string(https.HTTPS), true) && ok;
  return ok;
}

// Only the switch changes: URL, user name and security settings stay, in memory and in the file,
// for when saving is turned on again.
bool HostCore::TurnFleetSavingOff() {
  {
    CoreLock held(lock_);
    fleet_.saveToDatabase = 0;
  }
  if (fleetSettingsPath_.empty()) return false;
  return store_->SetValue(fleetSettingsPath_.string(), "CommonDatabaseSvc", "SaveToDatabase", "0", true);
}

// ---- proxy ----

bool HostCore::ReadProxySettings(ProxyInfo& proxy) {
  // The stored user name and password are filled in whatever the system lookup below finds. The
  // result only tells whether that lookup named a proxy server.
  if (!proxySettingsPath_.empty()) {
    NS_IniConfig::CIniConfig& store = *store_;
    proxy.enableAuthorization = static_cast<uint32_t>(StoreInt(store, proxySettingsPath_, "ProxyServer",
                                                               "EnableProxyAuthorize", 0));
    std::string user, encoded;
    StoreString(store, proxySettingsPath_, "ProxyServer", "UserName", user, "");
    CopyField(proxy.user, user);
    StoreString(store, proxySettingsPath_, "ProxyServer", "Password", encoded, "");
    // The file holds the password in Base64, as WriteProxySettings stores it.
    std::string password = velmora::Base64DecodeToString(encoded);
    CopyField(proxy.password, password);
    OPENSSL_cleanse(password.data(), password.size());
    OPENSSL_cleanse(encoded.data(), encoded.size());
  }
  std::optional<velmora::web::ProxyOptions> options = config_.systemProxy ? config_.systemProxy() : std::nullopt;
  // On this return flags, host and port keep what the caller passed in.
  if (!options) return false;
  proxy.flags = options->flags;
  proxy.useProxy = (options->flags & PROXY_TYPE_PROXY) ? 1 : 0;
  if (options->server.empty()) return false;
  const std::string& server = options->server;
  // Splits at the first colon: "proxy:8080" gives host "proxy" and port 8080, while "proxy" alone
  // gives port 0.
  size_t colon = server.find(':');
  if (colon != std::string::npos) {
    CopyField(proxy.host, velmora::cutToBytes(server.substr(0, colon), sizeof proxy.host));
    proxy.port = static_cast<uint16_t>(std::strtoul(server.c_str() + colon + 1, nullptr, 10));
  } else {
    CopyField(proxy.host, velmora::cutToBytes(server, sizeof proxy.host));
    proxy.port = 0;
  }
  return true;
}

bool HostCore::WriteProxySettings(const ProxyInfo& proxy) {
  if (proxySettingsPath_.empty()) return false;
  const std::string file = proxySettingsPath_.string();
  // Both texts are bounded by their field sizes, so a field without an ending zero is read no
  // further than its end.
  std::string user(FieldText(proxy.user, sizeof proxy.user));
  std::string encoded = velmora::Base64Encode(proxy.password, strnlen(proxy.password, sizeof proxy.password));
  bool ok = store_->SetValue(file, "ProxyServer", "EnableProxyAuthorize", std::to_string(proxy.enableAuthorization),
                             true);
  // The store refuses empty values: a cleared user name or password removes
  // its key (read back as the empty default) instead of keeping the old one.
  auto setText = [&](const char* key, const std::string& value) {
    if (!value.empty()) return store_->SetValue(file, "ProxyServer", key, value, true);
    store_->DeleteKey(file, "ProxyServer", key);
    return true;
  };
  ok = setText("UserName", user) && ok;
  ok = setText("Password", encoded) && ok;
  OPENSSL_cleanse(encoded.data(), encoded.size());
  return ok;
}

// Keeps two copies in step, the public settings and those of the web client. The handle is given
// the member copy, not the caller's object, and after Exit it is null and the call is skipped.
void HostCore::ApplyProxySettings(const ProxyInfo& proxy) {
  proxySettings = proxy;
  web_.proxy = proxy;
  if (web_.handle) Vel2Register_SetProxyInfo(web_.handle, &web_.proxy);
}

// ---- station server, temporary project, modules ----

int HostCore::StartStationServer() {
  // Records that a start was requested, not that it worked: it is set even when there is no link
  // and the result is 0.
  serverStarted = 1;
  serverPort = 0;
  if (!hostLink_ || !hostLink_->handle) return 0;
  return Linkhelp_StartServer(hostLink_->handle, kDiscoveryPort, 0, 0);
}

void HostCore::DeleteTempProjectFile() {
  if (tempProjectPath.empty()) return;
  // The error_code overload does not throw for a file that cannot be removed, which matters
  // because Exit also runs from the destructor.
  std::error_code ec;
  std::filesystem::remove(tempProjectPath, ec);
}

bool HostCore::MoveTempProjectFile(const std::filesystem::path& target) {
  if (tempProjectPath.empty() || target.empty()) return false;
  std::error_code ec;
  std::filesystem::rename(tempProjectPath, target, ec);
  if (!ec) return true;
  // The temporary folder may lie on another file system: copy, then remove.
  if (!std::filesystem::copy_file(tempProjectPath, target, std::filesystem::copy_options::overwrite_existing, ec))
    return false;
  // The target is complete by now, so failing to remove the temporary file does not turn the move
  // into a failure.
  std::filesystem::remove(tempProjectPath, ec);
  return true;
}

// The user interface is handed over when a ModuleHost is built, so changing it means building a
// new host. That is refused once modules are loaded, since the old host would be destroyed with
// them. A null pointer selects the silent default.
bool HostCore::AttachModuleUi(ModuleHostUi* ui) {
  if (modules_->modulesLoaded()) return false;
  modules_ = std::make_unique<ModuleHost>(config_.pluginFolder, ui ? ui : &noUi_);
  return true;
}

void HostCore::ResetModuleSlots() { modules_->UnloadAllModules(); }

// SysFreeString accepts null, and clearing each pointer afterwards allows the method to run again
// without freeing a string twice.
void HostCore::FreeLatestAnswer() {
  SWLatestInfo& l = web_.latest;
  for (BSTR* t : {&l.GUID, &l.key, &l.product_name, &l.product_desc, &l.version_name, &l.version_desc,
                  &l.download_url, &l.release_note_url}) {
    SysFreeString(*t);
    *t = nullptr;
  }
}

// Only the first call uses its configuration; later ones return the existing core and ignore
// theirs. Neither this nor HostCoreExit takes a lock, so the two must not run at the same time.
HostCore& HostCoreInit(HostCoreConfig config) {
  auto& core = TheCore();
  if (!core) core = std::make_unique<HostCore>(std::move(config));
  return *core;
}

// References and pointers obtained earlier are dead after this; a later HostCoreInit builds a new
// core.
void HostCoreExit() {
  auto& core = TheCore();
  if (!core) return;
  core->Exit();
  core.reset();
}

// Null before HostCoreInit and after HostCoreExit, so callers have to check.
HostCore* TheHostCore() { return TheCore().get(); }

}  // namespace hostcore
