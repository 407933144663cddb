// A module library with a real window, for the main window's tests: it makes
// its window in the host's module area, answers the print query, reports a
// change on request, logs every call and carries its button picture.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "modcontract/module_contract.h"
#include "modkit_ui/host_message.h"

namespace {

// Writes one line per call, as name:what or name:what:detail. Opening in append mode and closing
// each time lets several modules share one log and keeps the lines if the process dies later.
// Without FAKE_PLUGIN_LOG nothing is written.
void Log(const char* what, const char* detail = "") {
  const char* path = std::getenv("FAKE_PLUGIN_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s:%s%s%s\n", FAKE_NAME, what, *detail ? ":" : "", detail);
    std::fclose(f);
  }
}

// FAKE_NAME and the other FAKE_ macros must come from the build, so one source can give several
// different modules.
class FakeWindow : public QWidget {
public:
  using QWidget::QWidget;

protected:
  bool event(QEvent* e) override {
    // The type has to be compared before the cast, since Qt sends all kinds of events through
    // here. Host messages end here even when their number is not handled; other events go on to
    // QWidget.
    if (e->type() == modkit_ui::HostMessage::eventType()) {
      auto* m = static_cast<modkit_ui::HostMessage*>(e);
      if (m->message() == modcontract::WM_MODULE_PRINT) {
        // A non-zero wParam means print. Otherwise lParam decides between query and preview. All
        // three get the same answer.
        Log("Print", m->wParam() ? "print" : (m->lParam() ? "query" : "preview"));
        m->setResult(FAKE_PRINTABLE);
      } else if (m->message() == modcontract::WM_SIZE) {
        char detail[64];
        // lParam carries the width in its low 16 bits and the height above them: 0x02580320 is
        // w=800, h=600.
        std::snprintf(detail, sizeof detail, "kind=%u,w=%u,h=%u", static_cast<unsigned>(m->wParam()),
                      static_cast<unsigned>(m->lParam() & 0xFFFF), static_cast<unsigned>(m->lParam() >> 16));
        Log("Size", detail);
      }
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xFA, 0xFA, 0xFA));
    p.drawText(rect(), Qt::AlignCenter, FAKE_NAME);
  }
};

FakeWindow* gWindow = nullptr;
// Holds the PNG bytes for as long as the library is loaded, because FindModuleResource hands out a
// pointer into them.
QByteArray gPicture;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int InitModule(const InputModuleData* data, QWidget** window) {
  char detail[128];
  std::snprintf(detail, sizeof detail, "id=%u,mask=%u,fw=%u,port=%d transport=%d", data->id, data->accessMask,
                data->firmwareNumber, data->link.serialPort, data->link.transport);
  Log("InitModule", detail);
  // The host's window becomes the Qt parent and would delete this child with itself, so
  // UninitModule has to run while the host's window still exists.
  gWindow = new FakeWindow(data->hostWindow);
  gWindow->setObjectName(FAKE_NAME);
  // A child hidden explicitly does not appear when its parent is shown; it waits until it is shown
  // itself.
  gWindow->hide();
  *window = gWindow;
  return 0;
}
__attribute__((visibility("default"))) int UninitModule() {
  Log("UninitModule");
  delete gWindow;
  // With the pointer cleared, a second call deletes null, which does nothing.
  gWindow = nullptr;
  return 0;
}
__attribute__((visibility("default"))) int GetModuleInfo(ModuleInfo* info) {
  info->hasProjectData = FAKE_HAS_DATA;
  const char* n = FAKE_CAPTION;
  // Copies at most 29 characters and writes no terminator, so the caller must pass in a zeroed
  // name.
  for (int i = 0; n[i] && i < 29; ++i) info->name[i] = static_cast<char16_t>(n[i]);
  return 0;
}
__attribute__((visibility("default"))) int ProvidePwMask(int) { return 0; }
__attribute__((visibility("default"))) int SaveData(const char16_t*) {
  Log("SaveData");
  return 0;
}
__attribute__((visibility("default"))) int LoadData(const char16_t*) {
  Log("LoadData");
  return 0;
}
__attribute__((visibility("default"))) int DownloadData() { return 0; }
__attribute__((visibility("default"))) int UploadData() { return 0; }
__attribute__((visibility("default"))) int AboutToShow() {
  Log("AboutToShow");
  return 1;
}
__attribute__((visibility("default"))) int SetModuleParameter(const DxbHeader* h) {
  char detail[48];
  // A null header is logged as -1 for both values and answered with 0; otherwise the answer is 1.
  std::snprintf(detail, sizeof detail, "port=%d transport=%d", h ? h->serialPort : -1, h ? h->transport : -1);
  Log("SetModuleParameter", detail);
  return h != nullptr;
}
__attribute__((visibility("default"))) const unsigned char* FindModuleResource(const char* type, int id,
                                                                                size_t* size) {
  // For any other type or id the result is null and *size is left untouched.
  if (!type || std::string_view(type) != "PNG" || id != 11120) return nullptr;
  // The picture is drawn on the first request only; later calls return the same bytes.
  if (gPicture.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(FAKE_COLOUR));
    p.setPen(Qt::NoPen);
    p.drawEllipse(4, 4, 40, 40);
    p.end();
    QBuffer buffer(&gPicture);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  // The caller gets a view into gPicture and must not free it.
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
}
