#pragma once
// What the configuration modules' main windows have in common around their
// pages: the instrument header band and the export of the summary text.
#include <QPixmap>
#include <QString>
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

// The band at the top of the window, width pixels wide: gradient, picture,
// product name and the two instrument lines left of the command buttons.
void PaintModuleHeader(QPainter& p, int width, const ModuleHeader& header);

enum class ExportResult { Cancelled, Written, Failed };

// The save dialog for a summary text file ("TXT (*.txt)", overwrite asks
// first), then write() under the wait cursor. The dialog is a widget named
// "velExportDialog" so that a driver can answer it.
ExportResult RunTextExport(QWidget* owner, const QString& proposedName,
                           const std::function<bool(const std::filesystem::path&)>& write);

}  // namespace config_controls_qt
