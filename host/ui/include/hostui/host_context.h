#pragma once
// What the host's windows work on: the paths and settings of the run, the
// supported-instrument table, the module host, the current instrument and
// station topology, the detected list and the login. The windows reach the
// Qt-free host core through this one object.
#include <QWidget>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "corehelp/web_https_settings.h"
#include "hostcore/detection.h"
#include "hostcore/detection_host_core.h"
#include "hostcore/host_core.h"
#include "hostcore/instrument_info.h"
#include "hostcore/module_host.h"
#include "hostcore/station_topology.h"
#include "hostcore/supported_instruments.h"
#include "hostui/host_settings.h"
#include "hostui/login_dialogs.h"
#include "platform/manual_reset_event.h"

namespace hostui {

struct HostPaths {
  std::filesystem::path programFolder;  // version.tpf, general.tpf, Additional/
  std::filesystem::path pluginFolder;   // module libraries
  std::filesystem::path dataFolder;     // common data folder
  std::filesystem::path configFile;     // config.ini
  std::filesystem::path langFile;       // VEL2_LANG.ini
};

// Fleet-service settings read from the fleet server's shared settings file.
struct FleetSettings {
  uint8_t saveToDatabase = 0;
  std::string serviceUrl;
  std::string userName;
  HttpsSettings https{};
};

// The detection passes over the run's host core. The opened-from-file filter
// is set by the detection dialogs before a pass (the windows keep their own
// current record), so it is held here rather than taken from the core.
class UiDetectionHost : public hostcore::CoreDetectionHost<hostcore::HostCore> {
public:
  explicit UiDetectionHost(hostcore::HostCore& core) : CoreDetectionHost(core) {}
  std::optional<uint32_t> OpenedFromFileModelCode() const override;
  void SetOpenedFromFileModelCode(std::optional<uint32_t> code);

private:
  mutable std::mutex filterMutex_;
  std::optional<uint32_t> modelFilter_;
};

class HostContext {
public:
  // Works on `core` when given (the program's HostCoreInit object); without
  // one it makes a core of its own over these paths, with no host link.
  explicit HostContext(HostPaths paths, hostcore::PackageReader reader = hostcore::DefaultPackageReader(),
                       hostcore::HostCore* core = nullptr);
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  // The module host reports to this UI; set once by the main window.
  void attachModuleUi(hostcore::ModuleHostUi* ui);

  const HostPaths& paths() const { return paths_; }
  HostSettings settings;
  LoginState login;
  bool dumpEnabled = true;
  // The core's fleet settings as the windows see them: taken from the core
  // when made; the fleet-service dialog changes them and hands them back.
  FleetSettings fleet;
  void ApplyFleetToCore();

  // The run's host core: its detected list, queues, station server and
  // proxy settings.
  hostcore::HostCore& core() const { return *core_; }
  hostcore::SupportedInstruments& instruments() { return core_->instruments(); }
  hostcore::ModuleHost& modules() { return *modules_; }

  // The current instrument, its link being the host's link header.
  hostcore::InstrumentInfoToGet current;
  hostcore::StationTopology topology;
  hostcore::StationRecord chosenStation{};  // all zero when none is picked
  bool openedFromFile = false;
  std::filesystem::path tempProjectPath;

  // The core's detected list under the core lock, fed by the detection passes.
  UiDetectionHost& detection() { return *detection_; }
  // Set by Cancel and Select of the detection dialogs; the probes' stop event.
  velmora::ManualResetEvent detectStop;
  // What the passes look at; tests give their own links.
  hostcore::DetectionEnvironment detectionEnv;
  // Empties the detected list and the station topology; clears openedFromFile.
  void ClearDetectedInstruments();

  bool stationChosen() const;
  // The record a module's InitModule gets for the current instrument.
  InputModuleData BuildModuleRecord(QWidget* container) const;
  // Looks the modules of the current instrument up and loads them.
  bool LoadInstrumentModules(QWidget* container);
  // A station topology is present, or a loaded module keeps project data.
  bool HasProjectContent() const;

private:
  HostPaths paths_;
  std::unique_ptr<hostcore::HostCore> ownCore_;
  hostcore::HostCore* core_ = nullptr;
  std::unique_ptr<hostcore::ModuleHost> modules_;
  hostcore::ModuleHostUi noUi_;
  std::unique_ptr<UiDetectionHost> detection_;
};

// "V%d.%02d%c" of a firmware number: the letter when number % 100 > 0, else a blank.
std::u16string FormatFirmwareText(int32_t firmwareNumber);

}  // namespace hostui
