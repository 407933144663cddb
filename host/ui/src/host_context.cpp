#include "hostui/host_context.h"

#include <algorithm>
#include <cstring>

#include "hostcore/module_lookup.h"
#include "platform/text.h"

namespace hostui {

namespace {

void copyWide(char16_t* dst, size_t units, std::u16string_view src) { velmora::copyToBuffer(src, dst, units); }

std::u16string ansiField(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  while (n < size && bytes[n]) ++n;
  return velmora::ansiToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

}  // namespace

std::u16string FormatFirmwareText(int32_t number) {
  uint8_t major = static_cast<uint8_t>(number / 10000);
  uint8_t minor = static_cast<uint8_t>(number % 10000 / 100);
  int rest = number % 100;
  char letter = rest > 0 ? static_cast<char>(static_cast<uint8_t>(64 + rest)) : ' ';
  char text[16];
  std::snprintf(text, sizeof text, "V%d.%02d%c", major, minor, letter);
  std::string s(text);
  if (s.size() > 6) s.resize(6);  // the record's field holds 6 characters and the terminator
  return velmora::utf8ToUtf16(s);
}

std::optional<uint32_t> UiDetectionHost::OpenedFromFileModelCode() const {
  std::lock_guard lock(filterMutex_);
  return modelFilter_;
}

void UiDetectionHost::SetOpenedFromFileModelCode(std::optional<uint32_t> code) {
  std::lock_guard lock(filterMutex_);
  modelFilter_ = code;
}

HostContext::HostContext(HostPaths paths, hostcore::PackageReader reader, hostcore::HostCore* core)
    : paths_(std::move(paths)), core_(core) {
  if (!core_) {
    hostcore::HostCoreConfig config;
    config.programFolder = paths_.programFolder;
    config.pluginFolder = paths_.pluginFolder;
    config.commonDataFolder = paths_.dataFolder;
    config.packageReader = std::move(reader);
    config.makeHostLink = false;
    ownCore_ = std::make_unique<hostcore::HostCore>(std::move(config));
    core_ = ownCore_.get();
  }
  hostcore::ClearInstrumentInfo(current);
  const hostcore::FleetSettings f = core_->Fleet();
  fleet.saveToDatabase = f.saveToDatabase;
  fleet.serviceUrl = f.serviceUrl;
  fleet.userName = f.userName;
  fleet.https = f.https;
  modules_ = std::make_unique<hostcore::ModuleHost>(paths_.pluginFolder, &noUi_);
  detection_ = std::make_unique<UiDetectionHost>(*core_);
}

void HostContext::ApplyFleetToCore() {
  hostcore::FleetSettings f;
  f.saveToDatabase = fleet.saveToDatabase;
  f.serviceUrl = fleet.serviceUrl;
  f.userName = fleet.userName;
  f.https = fleet.https;
  core_->SetFleet(f);
}

HostContext::~HostContext() {
  modules_->UnloadAllModules();
  std::error_code ec;
  if (!tempProjectPath.empty()) std::filesystem::remove(tempProjectPath, ec);
}

void HostContext::attachModuleUi(hostcore::ModuleHostUi* ui) {
  modules_->UnloadAllModules();
  modules_ = std::make_unique<hostcore::ModuleHost>(paths_.pluginFolder, ui ? ui : &noUi_);
}

void HostContext::ClearDetectedInstruments() {
  {
    std::lock_guard lock(*detection_);
    detection_->ClearDetectedList();
  }
  topology.clear();
  openedFromFile = false;
  detection_->SetOpenedFromFileModelCode(std::nullopt);
}

// With a station topology the current instrument is the one picked in it
// (none yet: an all-zero record, for which no module is looked up).
bool HostContext::stationChosen() const { return topology.present(); }

InputModuleData HostContext::BuildModuleRecord(QWidget* container) const {
  InputModuleData d{};
  const auto& r = current;
  d.hostWindow = container;
  d.languageId = static_cast<uint32_t>(settings.languageId);
  d.accessMask = static_cast<uint8_t>(login.accessMask);
  d.dumpEnabled = dumpEnabled ? 1 : 0;
  d.useSvUnit = settings.useUnitSv ? 1 : 0;
  d.debugEnabled = settings.debug ? 1 : 0;
  copyWide(d.dateFormat, 24, velmora::utf8ToUtf16(settings.dateFormat));
  copyWide(d.timeFormat, 24, velmora::utf8ToUtf16(settings.timeFormat));
  d.link = r.link;
  d.subModuleCount = r.subModuleCount;
  d.subModules = r.subModuleCount ? r.subModules : nullptr;
  d.fleetServiceUrl = fleet.saveToDatabase && !fleet.serviceUrl.empty() ? fleet.serviceUrl.c_str() : nullptr;
  d.fleetSecurity = &fleet.https;
  if (stationChosen()) {
    const uint8_t* s = chosenStation.data();
    d.id = s[16] | (s[17] << 8) | (s[18] << 16) | (static_cast<uint32_t>(s[19]) << 24);
    d.firmwareNumber = hostcore::FirmwareNumberFromBytes(s[68], s[69], s[70]);
    std::memcpy(d.serial, s, 16);
    uint8_t opt = s[88];
    d.optionBit0 = opt & 1;
    d.optionBit1 = (opt >> 1) & 1;
    d.optionBit5 = (opt >> 5) & 1;
    d.optionBit6 = (opt >> 6) & 1;
    d.optionWord = s[88] | (s[89] << 8) | (s[90] << 16) | (static_cast<uint32_t>(s[91]) << 24);
    d.link.stationPick = s[119] == 0 ? 1 : 0;
    d.link.cradle = s[120];
    if (!topology.hasControllerRecords()) {
      d.link.version = s[109];
      std::memcpy(&d.link.address1, s + 110, 4);
      std::memcpy(&d.link.address2, s + 114, 4);
    } else {
      d.stationControllers = topology.controllers->records.data();
    }
    copyWide(d.firmwareText, 7, velmora::utf8ToUtf16(hostcore::FirmwareText(s[68], s[69], s[70])));
    copyWide(d.serialText, 16, ansiField(s, 16));
    copyWide(d.productName, 100, ansiField(s + 36, 32));
    copyWide(d.modelName, 100, ansiField(s + 20, 16));
    if (s[96] || s[97] || s[98]) {
      std::string sub = hostcore::FirmwareText(s[96], s[97], s[98]);
      velmora::copyToBuffer(sub, d.subBoardFirmware, sizeof d.subBoardFirmware);
    }
  } else {
    d.id = r.idValue();
    d.firmwareNumber = static_cast<uint32_t>(r.firmwareNumber);
    std::memcpy(d.serial, r.serial, 15);
    d.optionBit0 = r.optionBit0;
    d.optionBit1 = r.optionBit1;
    d.optionBit5 = r.optionBit5;
    d.optionBit6 = r.optionBit6;
    d.optionWord = r.optionWord | (r.optionBit0 ? 1u : 0u) | (r.optionBit1 ? 2u : 0u);
    std::memcpy(d.firmwareText, r.firmwareText, sizeof d.firmwareText);
    std::memcpy(d.serialText, r.serialW, sizeof d.serialText);
    std::memcpy(d.productName, r.productNameW, sizeof d.productName);
    std::memcpy(d.modelName, r.modelNameW, sizeof d.modelName);
    std::memcpy(d.subBoardFirmware, r.subBoardFirmware, sizeof d.subBoardFirmware);
  }
  if (const InputModuleExtra* e = core_->instruments().Find(hostcore::NormalisedId(d.id))) d.extra = *e;
  return d;
}

bool HostContext::LoadInstrumentModules(QWidget* container) {
  modules_->UnloadAllModules();
  InputModuleData record = BuildModuleRecord(container);
  hostcore::StationPlacement placement = hostcore::StationPlacement::None;
  hostcore::LookupContext ctx;
  ctx.accessMask = login.accessMask;
  ctx.optionBit0 = record.optionBit0;
  ctx.optionBit6 = record.optionBit6;
  if (stationChosen() && topology.hasControllerRecords())
    placement = chosenStation[119] ? hostcore::StationPlacement::InCradle : hostcore::StationPlacement::NotInCradle;
  auto result = hostcore::LookupInstrumentModules(core_->instruments(), hostcore::GetModelCode(record.id),
                                                  record.firmwareNumber, ctx);
  if (!result.ok) return false;
  return modules_->LoadModules(result.entries, record, placement);
}

bool HostContext::HasProjectContent() const { return topology.present() || modules_->HasProjectData(); }

}  // namespace hostui
