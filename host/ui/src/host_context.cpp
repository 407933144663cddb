/*
 * Ties the host window's settings, login and chosen instrument to a HostCore, and loads the
 * modules that fit that instrument. The core is passed in by the caller or built here, and
 * current, topology and chosenStation come from it. Loading goes from settings and login through
 * BuildModuleRecord to a lookup by model code and firmware, then to the core's module list. The
 * core holds its own copies of the settings, so SyncCoreSettings has to run again after settings,
 * login or dumpEnabled change.
 */
#include "hostui/host_context.h"

#include <algorithm>
#include <cstring>

#include "hostcore/module_lookup.h"
#include "hostcore/module_record.h"
#include "platform/text.h"

namespace hostui {

// 10203 splits into major 1, minor 2 and rest 3; 64 + 3 is 'C', so the text is "V1.02C". With no
// rest, as in 10200, a space takes the letter's place.
std::u16string FormatFirmwareText(int32_t number) {
  uint8_t major = static_cast<uint8_t>(number / 10000);
  uint8_t minor = static_cast<uint8_t>(number % 10000 / 100);
  int rest = number % 100;
  char letter = rest > 0 ? static_cast<char>(static_cast<uint8_t>(64 + rest)) : ' ';
  char text[16];
  std::snprintf(text, sizeof text, "V%d.%02d%c", major, minor, letter);
  std::string s(text);
  // A two-digit major needs seven characters: 120304 gives "V12.03D", which loses its letter and
  // becomes "V12.03".
  if (s.size() > 6) s.resize(6);  // the record's field holds 6 characters and the terminator
  return velmora::utf8ToUtf16(s);
}

namespace {

std::unique_ptr<hostcore::HostCore> OwnCore(const HostPaths& paths, hostcore::PackageReader reader) {
  hostcore::HostCoreConfig config;
  config.programFolder = paths.programFolder;
  config.pluginFolder = paths.pluginFolder;
  config.commonDataFolder = paths.dataFolder;
  config.packageReader = std::move(reader);
  config.makeHostLink = false;
  return std::make_unique<hostcore::HostCore>(std::move(config));
}

}  // namespace

// OwnCore reads paths_, and core_ and the members after it read ownCore_ or core_, so the members
// must stay declared in this order. The reader is used only when no core is passed in.
HostContext::HostContext(HostPaths paths, hostcore::PackageReader reader, hostcore::HostCore* core)
    : paths_(std::move(paths)),
      ownCore_(core ? nullptr : OwnCore(paths_, std::move(reader))),
      core_(core ? core : ownCore_.get()),
      current(core_->current),
      topology(core_->topology),
      chosenStation(core_->chosenStationInstrument),
      openedFromFile(core_->openedFromFile),
      tempProjectPath(core_->tempProjectPath) {
  hostcore::ClearInstrumentInfo(current);
  detection_ = std::make_unique<UiDetectionHost>(*core_);
}

HostContext::~HostContext() {
  // Modules go first, while the UI they were loaded with is still attached.
  core_->modules().UnloadAllModules();
  core_->AttachModuleUi(nullptr);
  core_->DeleteTempProjectFile();
  tempProjectPath.clear();
}

void HostContext::SyncCoreSettings() {
  hostcore::HostCore& c = *core_;
  c.languageId = settings.languageId;
  c.autoBaudRate = settings.autoBaudRate;
  c.useSvUnit = settings.useUnitSv;
  c.debugEnabled = settings.debug;
  c.dateFormat = velmora::utf8ToUtf16(settings.dateFormat);
  c.timeFormat = velmora::utf8ToUtf16(settings.timeFormat);
  c.clientAddress = settings.clientAddress;
  c.tcpPort = settings.tcpPort;
  c.userType = login.userType;
  c.userAccessMask = login.accessMask;
  c.dumpEnabled = dumpEnabled ? 1 : 0;
}

void HostContext::attachModuleUi(hostcore::ModuleHostUi* ui) {
  // Modules loaded under the previous UI must not outlive it, so the caller has to load them again
  // afterwards.
  core_->modules().UnloadAllModules();
  core_->AttachModuleUi(ui);
}

void HostContext::ClearDetectedInstruments() {
  core_->ClearDetectedInstruments();
  detection_->SetOpenedFromFileModelCode(std::nullopt);
}

// With a station topology the current instrument is the one picked in it
// (none yet: an all-zero record, for which no module is looked up).
bool HostContext::stationChosen() const { return topology.present(); }

InputModuleData HostContext::BuildModuleRecord(QWidget* container) const {
  hostcore::ModuleRecordHost host;
  host.hostWindow = container;
  host.languageId = static_cast<uint32_t>(settings.languageId);
  host.accessMask = static_cast<uint8_t>(login.accessMask);
  host.dumpEnabled = dumpEnabled ? 1 : 0;
  host.useSvUnit = settings.useUnitSv ? 1 : 0;
  host.debugEnabled = settings.debug ? 1 : 0;
  host.dateFormat = velmora::utf8ToUtf16(settings.dateFormat);
  host.timeFormat = velmora::utf8ToUtf16(settings.timeFormat);
  host.hostLink = core_->hostLink();
  // The record points at these: the core keeps them for the run.
  fleetForModules_ = core_->Fleet();
  // The service URL is c_str() of a member, not of a local, so the pointer still holds after this
  // method returns. It is set only when saving to the database is on and a URL exists.
  if (fleetForModules_.saveToDatabase && !fleetForModules_.serviceUrl.empty())
    host.fleetServiceUrl = fleetForModules_.serviceUrl.c_str();
  host.fleetSecurity = &fleetForModules_.https;
  hostcore::UseTables(host, core_->instruments());
  if (stationChosen()) return hostcore::BuildModuleDataStation(host, current, topology, chosenStation);
  return hostcore::BuildModuleDataLive(host, current);
}

bool HostContext::LoadInstrumentModules(QWidget* container) {
  // The old modules go before the lookup, so a false return leaves none of them loaded.
  core_->modules().UnloadAllModules();
  InputModuleData record = BuildModuleRecord(container);
  hostcore::StationPlacement placement = hostcore::StationPlacement::None;
  hostcore::LookupContext ctx;
  ctx.accessMask = login.accessMask;
  ctx.optionBit0 = record.optionBit0;
  ctx.optionBit6 = record.optionBit6;
  // Placement stays None unless the topology has controller records; then a nonzero byte 119 of
  // the chosen station means InCradle.
  if (stationChosen() && topology.hasControllerRecords())
    placement = chosenStation[119] ? hostcore::StationPlacement::InCradle : hostcore::StationPlacement::NotInCradle;
  auto result = hostcore::LookupInstrumentModules(core_->instruments(), hostcore::GetModelCode(record.id),
                                                  record.firmwareNumber, ctx);
  if (!result.ok) return false;
  return core_->modules().LoadModules(result.entries, record, placement);
}

bool HostContext::HasProjectContent() const { return topology.present() || core_->modules().HasProjectData(); }

}  // namespace hostui
