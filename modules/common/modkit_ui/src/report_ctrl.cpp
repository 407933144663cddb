/*
 * Shows a report in a read-only text view. Edits go into report_ first, and the view's document is
 * then rebuilt from it through one queued timer. Until the event loop runs, the view can lag
 * behind report_.
 */
#include "modkit_ui/report_ctrl.h"

#include <QBuffer>
#include <QImage>
#include <QTimer>

#include "modkit_ui/report_layout.h"

namespace modkit_ui {

CReportCtrl::CReportCtrl(QWidget* parent) : QTextEdit(parent) {}

void CReportCtrl::Initialize() {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QTextEdit::NoWrap);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A report is filled in many small steps; the view is rebuilt once after
// the filling call returns, not after every step.
void CReportCtrl::Changed() {
  if (syncQueued_) return;
  syncQueued_ = true;
  // With this as the context object, a pending rebuild is dropped if the control is destroyed
  // first.
  QTimer::singleShot(0, this, [this] { SyncView(); });
}

// Rebuilds the whole document, so a text selection does not survive it.
void CReportCtrl::SyncView() {
  syncQueued_ = false;
  BuildReportTextDocument(report_, document());
}

void CReportCtrl::AppendText(const QString& text, const modkit::ReportTextFormat& format) {
  // The temporary string lives until the call ends, which keeps the view into it valid.
  AppendText(std::string_view(text.toStdString()), format);
}

void CReportCtrl::AppendText(std::string_view utf8, const modkit::ReportTextFormat& format) {
  report_.AppendText(utf8, format);
  Changed();
}

void CReportCtrl::SetParagraphStyle(const modkit::ReportTextFormat& format) {
  report_.SetParagraphStyle(format);
  Changed();
}

bool CReportCtrl::AppendRtf(const char* rtf) {
  if (!rtf || !report_.AppendRtf(rtf)) return false;
  Changed();
  return true;
}

void CReportCtrl::SetTabStops(const std::vector<int>& widths) {
  report_.SetTabStops(widths);
  Changed();
}

// Cells filled through the returned table before control goes back to the event loop are still in
// time for the queued rebuild.
modkit::ReportTable* CReportCtrl::InsertTable(const std::vector<modkit::ReportTableCell>& cells, int rows) {
  modkit::ReportTable* t = report_.InsertTable(cells, rows);
  if (t) Changed();
  return t;
}

modkit::ReportTable* CReportCtrl::InsertTableByWidths(const std::vector<int>& widths, int rows) {
  modkit::ReportTable* t = report_.InsertTableByWidths(widths, rows);
  if (t) Changed();
  return t;
}

void CReportCtrl::InsertPicture(const QImage& image) {
  if (image.isNull()) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // A picture that cannot be encoded leaves the report unchanged.
  if (!image.save(&buffer, "PNG")) return;
  modkit::ReportPicture pic;
  pic.png.assign(png.constData(), static_cast<size_t>(png.size()));
  pic.widthPx = image.width();
  pic.heightPx = image.height();
  // One pixel at 96 dpi is 1440 / 96 = 15 twips: 200 pixels become 3000 twips, which the layout
  // turns back into 200.
  pic.widthTwips = image.width() * 15;
  pic.heightTwips = image.height() * 15;
  report_.AppendPicture(std::move(pic));
  Changed();
}

void CReportCtrl::ClearReport() {
  report_.Clear();
  Changed();
}

// No rebuild is queued here or in the two page setters below: the paginator reads these values,
// the screen document does not.
void CReportCtrl::SetMargins(const modkit::ReportMargins& twips) { report_.margins = twips; }

void CReportCtrl::SetPageSize(int widthTwips, int heightTwips) {
  report_.pageWidth = widthTwips;
  report_.pageHeight = heightTwips;
}

void CReportCtrl::SetPageNumbers(bool on) { report_.pageNumbers = on; }

// Writes from report_, so changes still waiting for a rebuild are included.
bool CReportCtrl::StreamOutToFile(int fd, int format) const { return report_.StreamOut(fd, format); }

}  // namespace modkit_ui
