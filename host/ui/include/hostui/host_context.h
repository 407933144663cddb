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
#include "hostui/instrument_images.h"
#include "hostui/login_dialogs.h"
#include "platform/manual_reset_event.h"

namespace hostui {

struct HostPaths {
  std::filesystem::path programFolder;  // version.tpf, general.tpf, Additional/
  std::filesystem::path pluginFolder;   // module libraries
  std::filesystem::path dataFolder;     // the maker's data folder of a core made here; empty: GetCommonDataPath
  std::filesystem::path configFile;     // config.ini
  std::filesystem::path langFile;       // VEL2_LANG.ini
};

// The detection passes over the run's host core; the device-location dialog
// sets the opened-from-file filter before its pass.
using UiDetectionHost = hostcore::CoreDetectionHost<hostcore::HostCore>;

class HostContext {
  // First, so that the references below can be bound to the core.
  HostPaths paths_;
  std::unique_ptr<hostcore::HostCore> ownCore_;
  hostcore::HostCore* core_ = nullptr;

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
  // Hands the run's settings, the login and the dump switch to the core,
  // which keeps them for the detection and the background work.
  void SyncCoreSettings();

  // The run's host core: its detected list, queues, station server and
  // proxy settings.
  hostcore::HostCore& core() const { return *core_; }
  hostcore::SupportedInstruments& instruments() { return core_->instruments(); }
  hostcore::ModuleHost& modules() { return core_->modules(); }
  // The instrument icon list and pictures; LoadInstrumentTables fills them.
  InstrumentImages& instrumentImages() { return instrumentImages_; }

  // The core's current instrument (its link is the host's link header), its
  // station topology and the instrument picked in it, seen by the windows
  // under short names.
  hostcore::InstrumentInfoToGet& current;
  hostcore::StationTopology& topology;
  hostcore::StationRecord& chosenStation;  // all zero when none is picked
  int& openedFromFile;
  std::filesystem::path& tempProjectPath;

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
  std::unique_ptr<UiDetectionHost> detection_;
  InstrumentImages instrumentImages_;
  // The fleet settings the loaded modules' records point into; renewed only
  // when modules are loaded anew.
  mutable hostcore::FleetSettings fleetForModules_;
};

// "V%d.%02d%c" of a firmware number: the letter when number % 100 > 0, else a blank.
std::u16string FormatFirmwareText(int32_t firmwareNumber);

}  // namespace hostui
