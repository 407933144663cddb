// The ten exports of the firmware module, and the picture of its button.
#include <dlfcn.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <memory>

#include "corehelp/shared_files.h"
#include "hostcore/module_contract.h"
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
fwload::FirmwareWindow* gWindow = nullptr;
QByteArray gPicture;

fs::path ModuleFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModuleFile), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname) : p;
  }
  return {};
}

// The certificate that signs firmware packages: the setting, a file name
// beside the module or an absolute path, else fwload.pem beside the module.
fs::path CertificatePath(const fs::path& moduleFolder) {
  std::string setting;
  if (auto ini = velmora::IniFile::load(corehelp::HostSettingsFile()))
    setting = ini->getString("fwload", "PackageCertificate", "");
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
  delete gWindow;
  gWindow = nullptr;
  if (!gModule || data != &gModule->record) {
    auto fresh = std::make_unique<fwload::FwloadModule>();
    fresh->record = *data;
    gModule = std::move(fresh);
  }
  fwload::FwloadModule& m = *gModule;
  m.parts.clear();
  m.relays.clear();
  m.station = {};
  m.stationViewPending = true;

  char16_t buffer[1024] = {};
  if (InputModuleData_GetLanguageIni(&m.record, buffer, 1024, reinterpret_cast<const void*>(&InitModule)))
    m.languageFile = velmora::utf16ToUtf8(buffer);
  m.languageIndex = static_cast<int>(m.record.languageId);

  const fs::path moduleFolder = ModuleFile().parent_path();
  std::string driver;
  char16_t driverPath[260] = {};
  if (InputModuleData_GetDriverTpf(&m.record, driverPath, 260)) driver = velmora::utf16ToUtf8(driverPath);
  if (fwload::ReadProgrammerSettings(velmora::programFolder(), moduleFolder / "Programmer", driver, m.record.id,
                                     m.record.firmwareNumber, m.settings, &m.programmerPath) != 0)
    return fwload::kResultNoProgrammer;
  m.keys = qfw::QfwKeys::ForDeployment(CertificatePath(moduleFolder));

  QWidget* container = m.record.hostWindow;
  gWindow = new fwload::FirmwareWindow(m, container);
  gWindow->hide();
  if (container) gWindow->setGeometry(container->rect());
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
  const std::string caption = gModule ? gModule->Text("modulename", 30) : "Firmware";
  const std::u16string wide = velmora::utf8ToUtf16(caption);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, wide.data(), std::min(wide.size(), std::size(info->name) - 1) * sizeof(char16_t));
  return 0;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int SaveData(const char16_t*) { return 0; }
MODULE_EXPORT int LoadData(const char16_t*) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return gWindow ? gWindow->AboutToShow() : 1; }

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  if (!header) return 0;
  if (gModule && header != &gModule->record.link) gModule->record.link = *header;
  return 1;
}

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || id != 11120 || !size) return nullptr;
  if (gPicture.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x6D, 0xB4));
    p.drawRoundedRect(6, 10, 36, 28, 4, 4);
    p.setBrush(QColor(0xF5, 0xB0, 0x41));
    p.drawPolygon(QPolygon({QPoint(26, 4), QPoint(16, 26), QPoint(24, 26), QPoint(20, 44), QPoint(32, 20),
                            QPoint(24, 20)}));
    p.end();
    QBuffer buffer(&gPicture);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
