// A module plug-in on the kit, as small as a module can be, that exercises
// what the module harness and the UI driver offer: a report control that
// grows a line per click, an export under the host's wait, a question in a
// message box, a serial-number check against the instrument on its link,
// and its lines kept in the project file.
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QWidget>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corehelp/linkhelp_api.h"
#include "modcontract/module_contract.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit/module_storage.h"
#include "platform/text.h"

namespace {

// Control ids of the window.
constexpr int kIdentityLabel = 13400;
constexpr int kStatusLabel = 13401;
constexpr int kReport = 13402;
constexpr int kAddLine = 13405;
constexpr int kExport = 13410;
constexpr int kClear = 13420;
constexpr int kCheckSerial = 13430;
// Posted back by the host's wait, as the datalog module's export is.
constexpr unsigned WM_MODULE_EXPORT = 1159;
// What Save and Load give for a null path or a storage step that fails, and what the SaveData and
// LoadData exports give when there is no window.
constexpr int kResultFailed = 0xFFFD;
constexpr const char* kStorage = "HARNESS";
// The stream holds the report lines in order, each closed by "\n", so the lines "a" and "b" take
// four bytes.
constexpr const char* kStream = "LINES";

using modkit_ui::HostMessage;

// lines_ is the whole document: the buttons, the export and Load change it and then have Refill
// redraw the report from it. The report control is never read back.
class HarnessWindow : public QWidget {
public:
  HarnessWindow(const InputModuleData& record, QWidget* container) : QWidget(container), record_(record) {
    setObjectName("harness_module");
    auto* layout = new QVBoxLayout(this);
    identity_ = new QLabel(this);
    // ModuleHarness::FindControl looks controls up by this property, so a control without it
    // cannot be clicked by id.
    identity_->setProperty("velControlId", kIdentityLabel);
    status_ = new QLabel(this);
    status_->setProperty("velControlId", kStatusLabel);
    layout->addWidget(identity_);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button("Add line", kAddLine, [this] { AddLine(); }));
    buttons->addWidget(Button("Export", kExport, [this] { StartExport(); }));
    buttons->addWidget(Button("Clear", kClear, [this] { AskClear(); }));
    buttons->addWidget(Button("Check serial", kCheckSerial, [this] { CheckSerial(); }));
    layout->addLayout(buttons);
    report_ = new modkit_ui::CReportCtrl(this);
    report_->setProperty("velControlId", kReport);
    report_->Initialize();
    layout->addWidget(report_, 1);
    ShowIdentity();
  }

  // Only the link part of the record is replaced. The next CheckSerial opens through it, and the
  // COM number in the identity label follows at once.
  void SetHeader(const DxbHeader& h) {
    record_.link = h;
    ShowIdentity();
  }
  // AboutToShow passes the 1 on as the answer that lets the host show the window.
  int Shown() {
    ++shown_;
    status_->setText(QString("shown %1").arg(shown_));
    return 1;
  }

  int Save(const char16_t* path) {
    if (!path) return kResultFailed;
    // Through the kit's storage, as every module keeps its data: the host
    // wrote its own storage into the file just before.
    std::string text;
    for (const auto& l : lines_) text += l + "\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    CModuleStorage st(velmora::utf16ToUtf8(path), nullptr);
    // The chain stops at the first step that fails, so Commit is reached only after the stream was
    // written.
    return st.OpenFile(false, true) && st.OpenModuleStorage(true, kStorage) && st.WriteStream(bytes, kStream, false) &&
                   st.Commit()
               ? 0
               : kResultFailed;
  }

  int Load(const char16_t* path) {
    if (!path) return kResultFailed;
    CModuleStorage st(velmora::utf16ToUtf8(path), nullptr);
    auto bytes = std::make_optional<std::vector<uint8_t>>();
    if (!st.OpenFile(false, false) || !st.OpenModuleStorage(false, kStorage) || !st.ReadStream(*bytes, kStream, false))
      return kResultFailed;
    // Parsed into a local list first: a failed open or read has already returned with lines_
    // untouched. Only text closed by "\n" becomes a line, which covers all that Save writes.
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t b : *bytes) {
      if (b == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += static_cast<char>(b);
      }
    }
    lines_ = std::move(lines);
    // Refill and not Changed, so that loading a project does not tell the host its content was
    // modified.
    Refill();
    return 0;
  }

protected:
  bool event(QEvent* e) override {
    // Host messages end here with true even when the switch has no case for them; other events
    // take the normal widget path.
    if (e->type() != HostMessage::eventType()) return QWidget::event(e);
    auto* m = static_cast<HostMessage*>(e);
    switch (m->message()) {
      case modcontract::WM_MODULE_PRINT:
        // Only the question is answered; printing itself is the kit's.
        m->setResult(m->lParam() == 1 && !lines_.empty());
        break;
      case WM_MODULE_EXPORT:
        // The count is taken before the new line goes in: with two lines present, the third reads
        // "exported 2 lines".
        lines_.push_back("exported " + std::to_string(lines_.size()) + " lines");
        Refill();
        // Comes after the work, because it ends the host's wait; without it the harness would wait
        // until its limit and report a problem.
        modkit_ui::SendHostMessage(HostMain(), modcontract::WM_HOST_END_WAITING);
        break;
      case modcontract::WM_SIZE:
        // The width is in the low 16 bits and the height above them: 0x02BC0400 reads as 1024 x
        // 700.
        status_->setText(QString("size %1 x %2").arg(m->lParam() & 0xFFFF).arg(m->lParam() >> 16));
        break;
      default: break;
    }
    return true;
  }

private:
  template <typename F>
  QPushButton* Button(const char* text, int id, F onClick) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setProperty("velControlId", id);
    connect(b, &QPushButton::clicked, this, onClick);
    return b;
  }

  // Modules know the host's main window as the parent of their container.
  QWidget* HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

  void ShowIdentity() {
    // strnlen stops at the end of the serial field, so a serial that fills it with no closing zero
    // is not read past it.
    identity_->setText(QString("%1 %2 COM%3 mask %4")
                           .arg(QString::fromStdU16String(record_.productName))
                           .arg(QString::fromUtf8(record_.serial, int(strnlen(record_.serial, sizeof record_.serial))))
                           .arg(record_.link.serialPort)
                           .arg(record_.accessMask));
  }

  void Refill() {
    report_->ClearReport();
    modkit::ReportTextFormat f;
    f.faceName = "Calibri";
    f.height = 220;
    // The joined string is a temporary that lives until AppendText returns, which is as long as
    // the view needs it.
    for (const auto& l : lines_) report_->AppendText(std::string_view(l + "\r\n"), f);
    report_->SyncView();
    status_->setText(QString("%1 lines").arg(lines_.size()));
  }

  void Changed() {
    Refill();
    modkit_ui::PostHostMessage(HostMain(), modcontract::WM_HOST_CONTENT_MODIFIED);
    modkit_ui::PostHostMessage(HostMain(), modcontract::WM_MODULE_PRINT);
  }

  void AddLine() {
    lines_.push_back("line " + std::to_string(lines_.size() + 1));
    Changed();
  }

  void StartExport() {
    // The harness runs its wait inside this call, so WM_MODULE_EXPORT reaches event() while
    // StartExport is still on the stack.
    modkit_ui::SendHostMessage(HostMain(), modcontract::WM_HOST_RUN_WAITING, reinterpret_cast<quintptr>(this),
                            WM_MODULE_EXPORT);
  }

  void AskClear() {
    // The box runs its own event loop. Any answer but Yes, Escape included, leaves the lines as
    // they are.
    if (QMessageBox::question(this, "PROMPT", "Do you want to clear the report?") != QMessageBox::Yes) return;
    lines_.clear();
    Changed();
  }

  // The instrument on the link answers with the serial number the record
  // names: 0, or the device result code.
  void CheckSerial() {
    LinkhelpHandle h = Linkhelp_create();
    Linkhelp_SetDxbHeader(h, record_.link);
    int rc = Linkhelp_OpenDevice(h, nullptr, 0, 1);
    // Compared only after a successful open; otherwise the label shows the open's own code. Close
    // and destroy follow on both paths.
    if (rc == 0) rc = Linkhelp_GetAndCompareTheSN(h, record_.serial);
    Linkhelp_CloseDevice(h, 1);
    Linkhelp_destroy(h);
    status_->setText(QString("serial check %1").arg(rc));
  }

  InputModuleData record_;
  QLabel* identity_;
  QLabel* status_;
  modkit_ui::CReportCtrl* report_;
  std::vector<std::string> lines_;
  int shown_ = 0;
};

// Null before InitModule and after UninitModule; the exports that need the window test it first.
HarnessWindow* gWindow = nullptr;
QByteArray gPicture;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  gWindow = new HarnessWindow(*data, data->hostWindow);
  // Hidden explicitly, or the window would appear together with its container before the host had
  // called AboutToShow.
  gWindow->hide();
  *window = gWindow;
  return 0;
}
MODULE_EXPORT int UninitModule() {
  // Has to run while the container still exists: destroying the container deletes its children,
  // and gWindow would then point at a window already gone.
  delete gWindow;
  gWindow = nullptr;
  return 0;
}
MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  info->hasProjectData = 1;
  const char16_t name[] = u"Harness Module";
  // The size includes the closing zero: 15 units of two bytes, 30 in all.
  std::memcpy(info->name, name, sizeof name);
  return 0;
}
MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int SaveData(const char16_t* path) { return gWindow ? gWindow->Save(path) : kResultFailed; }
MODULE_EXPORT int LoadData(const char16_t* path) { return gWindow ? gWindow->Load(path) : kResultFailed; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return gWindow ? gWindow->Shown() : 0; }
MODULE_EXPORT int SetModuleParameter(const DxbHeader* h) {
  if (!h) return 0;
  if (gWindow) gWindow->SetHeader(*h);
  return 1;
}
// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || id != 11120 || !size) return nullptr;
  // Drawn at the first request and kept. The caller gets a pointer into gPicture, so the bytes
  // must stay unchanged while the library is loaded.
  if (gPicture.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x8E, 0x44, 0xAD));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(6, 6, 36, 36, 6, 6);
    p.end();
    QBuffer buffer(&gPicture);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
  }
  *size = static_cast<size_t>(gPicture.size());
  return reinterpret_cast<const unsigned char*>(gPicture.constData());
}
