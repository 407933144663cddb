#pragma once
// What the configuration modules' main windows have in common around their
// pages: the instrument header band and the export of the summary text.
#include <QPixmap>
#include <QSize>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>

class QPainter;
class QWidget;

namespace config_controls_qt {

struct ModuleHeader {
  QPixmap picture;       // the instrument picture (PNG 1007), scaled to 42 high
  QPixmap badge;         // PNG 1036, drawn in its own size when showBadge
  bool showBadge = false;
  QString product;       // in large type, with a grey shadow
  QString snLine;        // "   SN:" and the serial
  QString modelLine;     // "Model:" and the model name
};

// A text of the host's record: a fixed field of at most n UTF-16 units,
// ended early by a zero.
QString HostFieldText(const char16_t* text, std::size_t n);

// The header's instrument fields from the host's record (its productName,
// serialText, modelName and optionBit1); the labels lead the SN and model
// lines.
template <class Record>
void FillModuleHeader(ModuleHeader& h, const Record& r, const QString& snLabel, const QString& modelLabel) {
  h.showBadge = r.optionBit1 == 1;
  h.product = HostFieldText(r.productName, 100);
  h.snLine = snLabel + HostFieldText(r.serialText, 16).left(15);
  h.modelLine = modelLabel + HostFieldText(r.modelName, 100);
}

// The page tree on the left and the page on the right, both below the
// header band, in a window of size s.
void LayoutModuleFrame(QWidget* tree, QWidget* page, QSize s);

// The band at the top of the window, width pixels wide: gradient, picture,
// product name and the two instrument lines left of the command buttons.
void PaintModuleHeader(QPainter& p, int width, const ModuleHeader& header);

enum class ExportResult { Cancelled, Written, Failed };

// The save dialog for a summary text file ("TXT (*.txt)", overwrite asks
// first), then write() under the wait cursor. The dialog is a widget named
// "velExportDialog" so that a driver can answer it.
ExportResult RunTextExport(QWidget* owner, const QString& proposedName,
                           const std::function<bool(const std::filesystem::path&)>& write);

// The picture of a configuration module's button (48 x 48, transparent):
// an instrument with three setting sliders.
void DrawSetupButtonPicture(QPainter& p);

}  // namespace config_controls_qt
