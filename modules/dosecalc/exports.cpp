// The ten exports of the equivalent-dose module, and the picture of its
// button.
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <memory>

#include "hostcore/module_contract.h"
#include "modkit_ui/host_message.h"
#include "platform/text.h"
#include "ui/dose_window.h"

namespace {

// The host keeps a freed module mapped, so everything here is made afresh
// at every InitModule.
std::unique_ptr<dosecalc::DoseModule> gModule;
dosecalc::DoseWindow* gWindow = nullptr;
QByteArray gPicture;

constexpr int kFailed = 0xFFFD;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  delete gWindow;
  gWindow = nullptr;
  auto fresh = std::make_unique<dosecalc::DoseModule>();
  fresh->record = *data;
  gModule = std::move(fresh);
  dosecalc::DoseModule& m = *gModule;

  char16_t buffer[1024] = {};
  if (InputModuleData_GetLanguageIni(&m.record, buffer, 1024, reinterpret_cast<const void*>(&InitModule)))
    m.languageFile = velmora::utf16ToUtf8(buffer);
  m.languageIndex = static_cast<int>(m.record.languageId);

  QWidget* container = m.record.hostWindow;
  gWindow = new dosecalc::DoseWindow(m, container);
  gWindow->hide();
  if (container) gWindow->setGeometry(container->rect());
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
  info->hasProjectData = 1;
  const std::string caption = gModule ? gModule->Text("modulename", 30) : "Equivalent Dose";
  const std::u16string wide = velmora::utf8ToUtf16(caption);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, wide.data(), std::min(wide.size(), std::size(info->name) - 1) * sizeof(char16_t));
  return 0;
}

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  return gModule->history.Save(velmora::utf16ToUtf8(path));
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  const int rc = gModule->history.Load(velmora::utf16ToUtf8(path));
  if (rc == 0 && gWindow) modkit_ui::PostHostMessage(gWindow, dosecalc::WM_DOSE_DATA_LOADED);
  return rc;
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  if (!header) return 0;
  if (gModule && header != &gModule->record.link) gModule->record.link = *header;
  return 1;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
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
    p.setBrush(QColor(0x64, 0x64, 0xFF));
    p.drawEllipse(6, 6, 36, 36);
    p.setBrush(QColor(0xF5, 0xD0, 0x41));
    p.drawPie(12, 12, 24, 24, 60 * 16, 60 * 16);
    p.drawPie(12, 12, 24, 24, 180 * 16, 60 * 16);
    p.drawPie(12, 12, 24, 24, 300 * 16, 60 * 16);
    p.end();
    QBuffer b(&gPicture);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
