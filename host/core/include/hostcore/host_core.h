#pragma once
// The host's core object: one per run, made before the main window and
// destroyed after the message loop. It holds what the windows, the detection
// and the background work share: the module slots, the current instrument
// and its station topology, the supported-instrument tables, the detected
// list, the run's user settings, the fleet-service and proxy settings, the
// temporary project path and the host's own device link.
//
// Two background threads belong to it. The local-database thread stores
// every detected instrument in the local instrument database, oldest first;
// the fleet thread sends the fleet-management messages of detected docking
// stations, newest first. Each runs only while its queue has work: the first
// queued item starts it, it ends when it finds its queue empty. Neither is
// ever killed: Exit() drops the fleet messages not yet taken, sets the stop
// event and joins both; the local-database thread finishes its queue first.
//
// The core lock guards the detected list, both queues and both threads.
// Functions that must run with it held take the held lock as their first
// argument, so a call without it does not compile:
//
//   {
//     hostcore::CoreLock held = core.LockCore();
//     core.AddDetectedInstrument(held, element);
//     core.QueueForLocalDatabase(held, element);
//     core.QueueStationFleetInfo(held, element);
//   }
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corehelp/shared_files.h"
#include "corehelp/vel2register.h"
#include "corehelp/web_https_settings.h"
#include "corehelp/web_settings.h"
#include "hostcore/instrument_info.h"
#include "hostcore/module_host.h"
#include "hostcore/packages.h"
#include "hostcore/security_settings.h"
#include "hostcore/station_topology.h"
#include "hostcore/supported_instruments.h"
#include "platform/manual_reset_event.h"

class CDeviceLink;
namespace message::qelinstrument {
class InstrumentFleetManagementInfo;
}

namespace hostcore {

namespace NS_IniConfig {
class CIniConfig;
}

using CoreLock = std::unique_lock<std::mutex>;

// Posts a private message (see module_contract.h) to the host main window.
// The UI sets it; without one nothing is posted.
using WindowPoster = std::function<void(uint32_t message, uintptr_t wParam, uintptr_t lParam)>;

// The fleet-service settings of the run, read at start from the fleet
// server's shared settings file; the fleet-service dialog is their only
// writer afterwards.
struct FleetSettings {
  uint8_t saveToDatabase = 0;
  std::string serviceUrl;  // ANSI, at most 1023 bytes
  std::string userName;    // ANSI, at most 1023 bytes
  HttpsSettings https{};
};

// Where the core finds its files. Every empty field takes the installed
// default; tests point each at a folder of their own.
struct HostCoreConfig {
  std::filesystem::path programFolder;     // version.tpf, general.tpf, cert/; default: the executable's folder
  std::filesystem::path pluginFolder;      // module libraries; default: programFolder / "plugins"
  std::filesystem::path commonDataFolder;  // holds the shared settings; default: corehelp's Fleet/ProxySettingsFile
  std::filesystem::path localDatabasePath; // default: corehelp::LocalDatabaseFile()
  PackageReader packageReader;             // default: DefaultPackageReader()
  // The shared settings store; null: the process-wide one.
  NS_IniConfig::CIniConfig* settingsStore = nullptr;
  // Secrets with shipped defaults (the key-file pass phrase among them);
  // nullopt: read from the host's config.ini (corehelp::HostSettingsFile).
  std::optional<SecuritySettings> security;
  // The system's proxy options; null: corehelp's velmora::web::systemProxyOptions.
  std::function<std::optional<velmora::web::ProxyOptions>()> systemProxy;
  // The UI the module host reports to; null: none.
  ModuleHostUi* moduleUi = nullptr;
  // Make the host's device link (needs the transport server at hand).
  bool makeHostLink = true;
  // Seconds since 1970 UTC for the fleet messages; null: the system clock.
  std::function<int64_t()> clock;
};

// The helper library's web-service client and what the host keeps beside it.
struct WebServiceClient {
  void* handle = nullptr;      // Vel2Register_create
  SWLatestInfo latest{};       // the last update answer; texts freed by the core
  ProxyInfo proxy{};           // the copy last handed to the client
  std::string localDatabasePath;  // ANSI
};

// Shared-settings file names below the maker's data folder.
using corehelp::kFleetSettingsFile;
using corehelp::kProxySettingsFile;

class HostCore {
public:
  // HostCoreInit: makes the members, reads the fleet-service settings and
  // the proxy settings.
  explicit HostCore(HostCoreConfig config = {});
  // Exit() when it has not run.
  ~HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // HostCoreExit: clears the detected list and the supported table, deletes
  // the temporary project file, stops both threads cooperatively and joins
  // them, then releases the host link and the web-service client. Later
  // calls do nothing; nothing is queued after it.
  void Exit();

  // ---- the core lock and what it guards ----
  CoreLock LockCore() { return CoreLock(lock_); }
  // Appends a copy of the element; the caller holds the core lock.
  void AddDetectedInstrument(const CoreLock& held, const DetectedInstrument& element);
  const std::vector<DetectedInstrument>& DetectedInstruments(const CoreLock& held) const;
  // Takes one element out of the list (std::out_of_range past its end).
  DetectedInstrument TakeDetectedInstrument(const CoreLock& held, size_t index);
  // Empties only the list: a detection pass starting over keeps the current
  // topology and openedFromFile.
  void ClearDetectedList(const CoreLock& held);
  size_t DetectedCount();
  // A copy of one element taken under the lock: the record the main window
  // takes over never points into a list that may still grow.
  std::optional<DetectedInstrument> DetectedInstrumentCopy(size_t index);
  std::vector<DetectedInstrument> DetectedSnapshot();
  // Empties the detected list and the current topology under the lock,
  // then clears openedFromFile.
  void ClearDetectedInstruments();

  // Queues a copy of the element for the local database and starts the
  // local-database thread when none runs. The caller holds the core lock.
  void QueueForLocalDatabase(const CoreLock& held, const DetectedInstrument& element);
  // For a docking station reached over its own link while saving to the
  // fleet database is on: builds the station's fleet messages (one per
  // docked cradle, then the station), queues them and starts the fleet
  // thread when none runs. The element's topology receives the placed
  // marks. The caller holds the core lock.
  void QueueStationFleetInfo(const CoreLock& held, DetectedInstrument& element);
  size_t FleetQueueSize();
  size_t FleetQueueSize(const CoreLock& held) const;
  size_t LocalDatabaseQueueSize();
  // True while the thread runs (for tests and the exit path).
  bool FleetThreadRunning();
  bool LocalDatabaseThreadRunning();

  // ---- the local instrument database ----
  // Stores one detected instrument and its station's devices. False when
  // the database could not be opened or a write failed (not reported
  // further by the thread).
  bool SaveInstrumentToLocalDatabase(const DetectedInstrument& element);

  // ---- proxy settings ----
  // Credentials from the shared settings store, host, port and flags from
  // the system each time. False when the system names no proxy server.
  bool ReadProxySettings(ProxyInfo& proxy);
  // Writes the credentials into the store (enciphered, mode 0600); a cleared
  // user name or password removes its key. Host and port are not stored.
  // False when a value could not be set.
  bool WriteProxySettings(const ProxyInfo& proxy);
  // Copies the record into the web-service client and hands it over.
  void ApplyProxySettings(const ProxyInfo& proxy);

  // ---- fleet-service settings ----
  FleetSettings Fleet();
  void SetFleet(const FleetSettings& fleet);
  // Re-reads them from the shared settings file (done once by the constructor).
  void ReadFleetSettings();
  // An accepted login of the fleet-service dialog: takes URL, user name and
  // security, turns saving on and writes SOAPURL, UserName, SaveToDatabase
  // "1" and Security/HTTPS to the shared settings file. The password is not
  // kept. False when the file could not be written (the settings still apply).
  bool AcceptFleetSettings(const std::string& url, const std::string& userName, const HttpsSettings& https);
  // "Save to database" unchecked: saving off, only SaveToDatabase "0" written.
  bool TurnFleetSavingOff();

  // ---- station server, temporary project ----
  // Gives corehelp the discovery port 9820 on the host link; no TCP server.
  int StartStationServer();
  // Deletes the file at tempProjectPath (when set).
  void DeleteTempProjectFile();
  // Moves the temporary project to the path (replacing what is there).
  bool MoveTempProjectFile(const std::filesystem::path& target);

  // ---- the rest of the core, used by the UI thread ----
  ModuleHost& modules() { return *modules_; }
  // Remakes the module host for this UI; only while no module is loaded.
  bool AttachModuleUi(ModuleHostUi* ui);
  // All ten slots free (every module unloaded).
  void ResetModuleSlots();
  SupportedInstruments& instruments() { return *instruments_; }
  CDeviceLink* hostLink() { return hostLink_.get(); }
  WebServiceClient& webClient() { return web_; }
  // Set only at shutdown; also an interruptible wait for the update start.
  velmora::ManualResetEvent& stopEvent() { return stopEvent_; }
  void SetWindowPoster(WindowPoster poster);
  const HostCoreConfig& config() const { return config_; }
  const std::string& localDatabasePath() const { return web_.localDatabasePath; }
  const std::filesystem::path& fleetSettingsPath() const { return fleetSettingsPath_; }
  const std::filesystem::path& proxySettingsPath() const { return proxySettingsPath_; }
  NS_IniConfig::CIniConfig& settingsStore() { return *store_; }

  // The current instrument and its station (UI thread).
  InstrumentInfoToGet current;
  StationTopology topology;
  StationRecord chosenStationInstrument{};
  int autoBaudRate = 0;
  int useSvUnit = 0;
  int languageId = 0;
  int userType = 0;             // 0 none, 1 Basic User, 2 Data Manager, 3 Administrator
  uint32_t userAccessMask = 0;  // 0x01, 0x0D, 0xFF
  uint8_t dumpEnabled = 1;
  uint8_t debugEnabled = 0;
  std::u16string dateFormat = u"yyyy/MM/dd";
  std::u16string timeFormat = u"HH:mm:ss";
  int openedFromFile = 0;
  std::filesystem::path tempProjectPath;
  ProxyInfo proxySettings{};
  int serverStarted = 0;
  std::string clientAddress;  // setting "client_address"
  uint16_t serverPort = 0;
  uint16_t tcpPort = 9800;    // setting "tcp_port"

private:
  using FleetMessage = message::qelinstrument::InstrumentFleetManagementInfo;
  void CheckHeld(const CoreLock& held) const;
  void LocalDatabaseThread();
  void FleetThread();
  static void SendFleetMessage(const FleetMessage& message, const FleetSettings& fleet, const WindowPoster& poster);
  void FreeLatestAnswer();

  HostCoreConfig config_;
  SecuritySettings security_;
  NS_IniConfig::CIniConfig* store_ = nullptr;
  std::filesystem::path fleetSettingsPath_;
  std::filesystem::path proxySettingsPath_;
  std::unique_ptr<SupportedInstruments> instruments_;
  std::unique_ptr<ModuleHost> modules_;
  ModuleHostUi noUi_;
  std::unique_ptr<CDeviceLink> hostLink_;
  WebServiceClient web_;

  std::mutex lock_;  // the core lock
  std::vector<DetectedInstrument> detected_;
  std::deque<std::unique_ptr<DetectedInstrument>> localDatabaseQueue_;
  std::vector<std::unique_ptr<FleetMessage>> fleetQueue_;
  std::thread localDatabaseThread_, fleetThread_;
  bool localDatabaseRunning_ = false, fleetRunning_ = false;
  bool exiting_ = false;
  FleetSettings fleet_;  // guarded by the core lock: the fleet thread reads it
  WindowPoster poster_;  // guarded by the core lock
  velmora::ManualResetEvent stopEvent_;
  bool exited_ = false;
};

// The run's one core object: HostCoreInit makes it (before the main window),
// HostCoreExit stops its work and destroys it (after the message loop).
HostCore& HostCoreInit(HostCoreConfig config = {});
void HostCoreExit();
// The object HostCoreInit made, or null.
HostCore* TheHostCore();

}  // namespace hostcore
