#pragma once
// The firmware module's one state: the instrument record it was started
// with, its texts, the programmer it starts, the firmware parts of the
// instrument and what it read of the docking station.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "fwload/package_info.h"
#include "fwload/programmer_config.h"
#include "fwload/station_view.h"
#include "qfw/qfw_signature.h"

namespace fwload {

// Control ids of the window.
namespace ctl {
constexpr int kPartButton = 1100;       // + part: 1100 application, 1101 sensor, 1102 + i sub-module i
constexpr int kLastHandledButton = 1103;
constexpr int kOptionGroup = 1201;
constexpr int kSpecificSn = 1202;
constexpr int kForce = 1203;
constexpr int kReadBack = 1204;
constexpr int kSerialList = 1208;
constexpr int kPackagePath = 1300;      // + 3k for part k + 1
constexpr int kPackagePick = 1301;
constexpr int kPackageVersion = 1302;
}  // namespace ctl

constexpr size_t kMaxParts = 20;
constexpr int kMaxPickers = 5;

struct FirmwarePart {
  int button = ctl::kPartButton;
  CommandLineKind commandLine = CommandLineKind::Application;
  uint32_t instrumentId = 0;
  int kind = 0;
  VersionValue current{};
  std::string currentText;
  // Sub-module entry behind the part, -1 for the instrument itself.
  int subModule = -1;
  // Laid out and drawn (the application part, the sensor part, and the
  // first two sub-modules that have firmware of their own).
  bool shown = false;
  // The chosen package (station view).
  std::filesystem::path packagePath;
  VersionValue packageVersion{};
  std::string versionText;
  std::string project;
  std::vector<Dependence> dependencies;
  // Dependencies the package itself fulfils, as read.
  std::vector<bool> selfSatisfied;
};

struct FwloadModule {
  InputModuleData record;
  std::filesystem::path languageFile;
  int languageIndex = 0;
  ProgrammerSettings settings;
  // The programmer's folder (Relay.bin lies there) and the executable the
  // table names in it; the executable is looked for when it is started.
  std::filesystem::path programmerFolder;
  std::filesystem::path programmerPath;
  std::vector<FirmwarePart> parts;
  std::vector<StruRelay> relays;
  StationLists station;
  bool stationViewPending = true;
  qfw::QfwKeys keys;

  bool stationView() const { return record.link.stationMode != 0; }
  // A text of section "main" of the module's language file.
  std::string Text(const char* key, size_t bufferSize = 100) const;
};

// The English text of a key; empty for a key the module does not know.
const char* DefaultText(std::string_view key);

}  // namespace fwload
