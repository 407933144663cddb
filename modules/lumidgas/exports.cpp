// The ten exports of the custom-gas module, and the picture of its button.
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>

#include "hostcore/module_contract.h"
#include "platform/text.h"
#include "ui/lumid_window.h"

namespace {

std::unique_ptr<lumidgas::LumidModule> gModule;
lumidgas::LumidWindow* gWindow = nullptr;
QByteArray gPicture;
constexpr int kFailed = 0xFFFD;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  delete gWindow;
  gWindow = nullptr;
  auto fresh = std::make_unique<lumidgas::LumidModule>();
  fresh->record = *data;
  gModule = std::move(fresh);
  lumidgas::LumidModule& m = *gModule;
  char16_t buffer[1024] = {};
  if (InputModuleData_GetLanguageIni(&m.record, buffer, 1024, reinterpret_cast<const void*>(&InitModule)))
    m.languageFile = velmora::utf16ToUtf8(buffer);
  m.languageIndex = static_cast<int>(m.record.languageId);
  QWidget* container = m.record.hostWindow;
  gWindow = new lumidgas::LumidWindow(m, container);
  gWindow->hide();
  if (container) gWindow->setGeometry(container->rect());
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  delete gWindow;  // a running dialog has joined its worker before this
  gWindow = nullptr;
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 1;
  const std::string caption = gModule ? gModule->Text("main", "modulename", 30) : "Gas";
  const std::u16string wide = velmora::utf8ToUtf16(caption);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, wide.data(), std::min(wide.size(), std::size(info->name) - 1) * sizeof(char16_t));
  return 0;
}

MODULE_EXPORT int AboutToShow() {
  if (!gModule || !gWindow) return 0;
  if (gModule->dataPresent) return 1;
  const int r = gWindow->RunDialog(false);
  if (r != 0) {
    gWindow->ShowLinkErrorMessage(r);
    return 0;
  }
  return 1;
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  if (lumidgas::LoadTable(velmora::utf16ToUtf8(path), gModule->current) != 0) return kFailed;
  gModule->dataPresent = true;
  if (gWindow) gWindow->RefreshGasGrid();
  return 0;
}

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  return lumidgas::SaveTable(velmora::utf16ToUtf8(path), gModule->current, gModule->dataPresent);
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  if (!header) return 0;
  if (gModule && header != &gModule->record.link) gModule->record.link = *header;
  return 1;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || id != 11120 || !size) return nullptr;
  if (gPicture.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0xA0, 0x6E));
    p.drawEllipse(8, 14, 22, 22);
    p.drawEllipse(20, 8, 20, 20);
    p.drawEllipse(22, 22, 18, 18);
    p.end();
    QBuffer b(&gPicture);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
