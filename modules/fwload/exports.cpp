// The ten exports of the firmware module, and the picture of its button.
#include <QPainter>

#include <filesystem>
#include <memory>

#include "corehelp/shared_files.h"
#include "modcontract/module_contract.h"
#include "modkit_ui/module_exports.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "ui/fwload_module.h"
#include "ui/fwload_window.h"

namespace fs = std::filesystem;

namespace {

// The host keeps a freed module mapped, so everything here is made afresh
// at every InitModule.
std::unique_ptr<fwload::FwloadModule> gModule;
// Deleted by hand in InitModule and UninitModule and set to null each time, so calling either of
// them twice in a row deletes nothing twice.
fwload::FirmwareWindow* gWindow = nullptr;

// The certificate that signs firmware packages: the setting, a file name
// beside the module or an absolute path, else fwload.pem beside the module.
fs::path CertificatePath(const fs::path& moduleFolder) {
  std::string setting;
  if (auto ini = velmora::IniFile::load(corehelp::HostSettingsFile()))
    setting = ini->getString("fwload", "PackageCertificate", "");
  // A relative setting that isSafeFileName turns down is dropped without a message, and the
  // default name below is used, as it is when there is no settings file.
  if (!setting.empty()) {
    fs::path p(setting);
    if (p.is_absolute()) return p;
    if (velmora::isSafeFileName(setting)) return moduleFolder / setting;
  }
  return moduleFolder / "fwload.pem";
}

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  // The old window goes first: it holds a reference to *gModule, which may be replaced below, and
  // its destructor still writes to that object.
  delete gWindow;
  gWindow = nullptr;
  // Called with the module's own record, the existing object is kept and its record is used as it
  // stands. For any other address a new object takes a copy of the record before the old one is
  // freed.
  if (!gModule || data != &gModule->record) {
    auto fresh = std::make_unique<fwload::FwloadModule>();
    fresh->record = *data;
    gModule = std::move(fresh);
  }
  fwload::FwloadModule& m = *gModule;
  // A kept object still holds the results of its last run. The pending flag makes the next
  // AboutToShow read the station again.
  m.parts.clear();
  m.relays.clear();
  m.station = {};
  m.stationViewPending = true;

  modkit_ui::LoadModuleLanguage(m);

  const fs::path moduleFolder = modkit_ui::ModuleFile().parent_path();
  std::string driver;
  char16_t driverPath[260] = {};
  if (InputModuleData_GetDriverTpf(&m.record, driverPath, 260)) driver = velmora::utf16ToUtf8(driverPath);
  m.programmerFolder = moduleFolder / "Programmer";
  // This must come before the window is made: its constructor reads the relay list from the
  // programmer's folder and path, and CreateControls decides by the settings which parts there
  // are. On failure *window stays untouched.
  if (fwload::ReadProgrammerSettings(velmora::programFolder(), m.programmerFolder, driver, m.record.id,
                                     m.record.firmwareNumber, m.settings, &m.programmerPath) != 0)
    return fwload::kResultNoProgrammer;
  m.keys = qfw::QfwKeys::ForDeployment(CertificatePath(moduleFolder));

  gWindow = modkit_ui::MakeModuleWindow<fwload::FirmwareWindow>(m.record.hostWindow, m);
  if (!gWindow->CreateControls()) {
    delete gWindow;
    gWindow = nullptr;
    return 261;
  }
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  delete gWindow;
  gWindow = nullptr;
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 0;
  // Before the first InitModule there is no language file to read, so the name falls back to
  // English.
  modkit_ui::SetModuleName(info->name, gModule ? gModule->Text("modulename", 30) : "Firmware");
  return 0;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int SaveData(const char16_t*) { return 0; }
MODULE_EXPORT int LoadData(const char16_t*) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return gWindow ? gWindow->AboutToShow() : 1; }

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, gModule ? &gModule->record.link : nullptr);
}

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  // The static object is built at the first call and serves the later ones.
  static modkit_ui::ButtonPicture picture([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x6D, 0xB4));
    p.drawRoundedRect(6, 10, 36, 28, 4, 4);
    p.setBrush(QColor(0xF5, 0xB0, 0x41));
    p.drawPolygon(QPolygon({QPoint(26, 4), QPoint(16, 26), QPoint(24, 26), QPoint(20, 44), QPoint(32, 20),
                            QPoint(24, 20)}));
  });
  return picture.Find(type, id, size);
}
