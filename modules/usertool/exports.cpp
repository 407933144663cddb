// The ten exports of the user-configuration tool, and the picture of its
// button.
#include <dlfcn.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <memory>

#include "hostcore/module_contract.h"
#include "platform/text.h"
#include "ui/usertool_window.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<usertool::UsertoolModule> gModule;
usertool::UsertoolWindow* gWindow = nullptr;
QByteArray gPicture;

fs::path ModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(info.dli_fname, ec);
    return (ec ? fs::path(info.dli_fname) : p).parent_path();
  }
  return {};
}

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  delete gWindow;
  gWindow = nullptr;
  auto fresh = std::make_unique<usertool::UsertoolModule>();
  fresh->record = *data;
  gModule = std::move(fresh);
  usertool::UsertoolModule& m = *gModule;
  char16_t buffer[1024] = {};
  if (InputModuleData_GetLanguageIni(&m.record, buffer, 1024, reinterpret_cast<const void*>(&InitModule)))
    m.languageFile = velmora::utf16ToUtf8(buffer);
  m.languageIndex = static_cast<int>(m.record.languageId);
  m.moduleFolder = ModuleFolder();
  QWidget* container = m.record.hostWindow;
  gWindow = new usertool::UsertoolWindow(m, container);
  gWindow->hide();
  if (container) gWindow->setGeometry(container->rect());
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  delete gWindow;  // stops and joins a worker that still runs
  gWindow = nullptr;
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 0;
  const std::string caption = gModule ? gModule->Text("main", "modulename", 30) : "User Config";
  const std::u16string wide = velmora::utf8ToUtf16(caption);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, wide.data(), std::min(wide.size(), std::size(info->name) - 1) * sizeof(char16_t));
  return 0;
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  if (!header) return 0;
  if (gModule && header != &gModule->record.link) gModule->record.link = *header;
  return 1;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int SaveData(const char16_t*) { return 0; }
MODULE_EXPORT int LoadData(const char16_t*) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return 1; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || id != 11120 || !size) return nullptr;
  if (gPicture.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB4, 0xB4, 0xFF));
    p.drawRoundedRect(8, 4, 32, 40, 4, 4);
    p.setBrush(QColor(0x40, 0x40, 0x90));
    for (int y : {12, 20, 28, 36}) p.drawRect(14, y, 20, 3);
    p.end();
    QBuffer b(&gPicture);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
