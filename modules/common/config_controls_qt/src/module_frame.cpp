/*
 * Lays out and paints the fixed parts of a module window: a header in the top 90 pixels, a
 * 219-pixel tree below it on the left and the page on the right. The functions keep no state
 * between calls and work on the widgets, painter and data they are handed. The text export runs a
 * save dialog, then the caller's writer, and reports how that ended.
 */
#include "config_controls_qt/module_frame.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "config_controls_qt/controls.h"
#include "modkit_ui/file_folder.h"

namespace config_controls_qt {

// The text ends at the first zero or after n units, so a full field with no terminator is read
// whole and not past its end.
QString HostFieldText(const char16_t* text, std::size_t n) {
  std::size_t len = 0;
  while (len < n && text[len]) ++len;
  return QString::fromUtf16(text, static_cast<qsizetype>(len));
}

// Column 220 stays free between the two. A 1000 by 700 window gives a tree of 219 by 610 and a
// page of 779 by 610; a window smaller than the offsets gives zero sizes, not negative ones.
void LayoutModuleFrame(QWidget* tree, QWidget* page, QSize s) {
  tree->setGeometry(1, 90, 219, std::max(0, s.height() - 90));
  page->setGeometry(221, 90, std::max(0, s.width() - 221), std::max(0, s.height() - 90));
}

void PaintModuleHeader(QPainter& p, int w, const ModuleHeader& h) {
  QLinearGradient band(0, 10, w, 10);
  band.setColorAt(0, QColor::fromRgba(0x64B4B4FF));
  band.setColorAt(0.5, QColor::fromRgba(0x64D9D9FF));
  band.setColorAt(1, QColor::fromRgba(0x64FFFFFF));
  p.fillRect(QRect(1, 1, w - 2, 44), band);
  // Scaled to 42 high in proportion: 100 by 60 becomes 100 * 42 / 60 = 70 wide. The height is also
  // the divisor, so it must not be zero.
  if (!h.picture.isNull() && h.picture.height() > 0)
    p.drawPixmap(QRect(6, 2, h.picture.width() * 42 / h.picture.height(), 42), h.picture);
  if (h.showBadge && !h.badge.isNull()) p.drawPixmap(190, 46, h.badge);
  QFont big(ResolveFontFamily(QStringLiteral("Arial")));
  big.setPixelSize(24);
  p.setFont(big);
  p.setPen(QColor::fromRgba(0xFFC0C0C0));
  // The grey copy goes first, one pixel right and down, so that the black one covers it and leaves
  // a shadow.
  p.drawText(QRect(41, 11, std::max(0, w - 41), 30), Qt::AlignLeft | Qt::AlignTop, h.product);
  p.setPen(Qt::black);
  p.drawText(QRect(40, 10, std::max(0, w - 40), 30), Qt::AlignLeft | Qt::AlignTop, h.product);
  QFont mono(ResolveFontFamily(QStringLiteral("Courier New")));
  mono.setPixelSize(14);
  p.setFont(mono);
  const int right = 219 - 5;
  // Not clipped to their lines: a Chinese label is drawn in a fallback face
  // taller than the monospaced one, whose top the line's box would cut.
  p.drawText(QRect(5, 60, right, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, h.snLine);
  p.drawText(QRect(5, 47, right, 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, h.modelLine);
}

ExportResult RunTextExport(QWidget* owner, const QString& proposedName,
                           const std::function<bool(const std::filesystem::path&)>& write) {
  QFileDialog dlg(owner);
  dlg.setObjectName(QStringLiteral("velExportDialog"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setNameFilter(QStringLiteral("TXT (*.txt)"));
  dlg.setDefaultSuffix(QStringLiteral("txt"));
  // Always the user's own folders to begin with: the folder Qt remembers
  // from an earlier dialog may be one whose files block when looked into.
  modkit_ui::StartFileDialog(dlg, proposedName);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return ExportResult::Cancelled;
  const std::filesystem::path path = dlg.selectedFiles().first().toStdString();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The write runs within this call, so the wait cursor stays until it returns.
  const bool ok = write(path);
  QGuiApplication::restoreOverrideCursor();
  return ok ? ExportResult::Written : ExportResult::Failed;
}

void DrawSetupButtonPicture(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF0, 0xA0, 0x20));
  p.drawRoundedRect(10, 4, 28, 40, 5, 5);
  p.setBrush(QColor(0xFF, 0xFF, 0xFF));
  p.drawRect(14, 9, 20, 30);
  for (int k = 0; k < 3; ++k) {
    // The bars lie at y 14, 24 and 34, with their knobs centred at x 24, 30 and 18.
    const int y = 14 + 10 * k;
    p.setBrush(QColor(0x50, 0x50, 0x50));
    p.drawRect(16, y, 16, 2);
    p.setBrush(QColor(0x20, 0x60, 0xC0));
    p.drawEllipse(QPoint(18 + 6 * ((k + 1) % 3), y + 1), 3, 3);
  }
}

}  // namespace config_controls_qt
