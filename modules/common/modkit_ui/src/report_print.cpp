#include "modkit_ui/report_print.h"

#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <memory>

#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_layout.h"

namespace modkit_ui {
namespace {

constexpr const char* kPrintSetupProperty = "velPrintSetup";

QPrinter* PrinterOf(const QWidget* w) {
  QVariant v = w->property(kPrintSetupProperty);
  if (!v.isValid()) return nullptr;
  return static_cast<QPrinter*>(v.value<void*>());
}

}  // namespace

QPrinter* HostPrintSetup(const QWidget* from) {
  for (const QWidget* w = from; w; w = w->parentWidget()) {
    if (QPrinter* p = PrinterOf(w)) return p;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("VEL2")) {
      if (QPrinter* p = PrinterOf(w)) return p;
    }
  }
  return nullptr;
}

void CopyPrinterSettings(const QPrinter& from, QPrinter& to) {
  to.setOutputFormat(from.outputFormat());
  if (from.outputFormat() == QPrinter::NativeFormat) to.setPrinterName(from.printerName());
  if (!from.outputFileName().isEmpty()) to.setOutputFileName(from.outputFileName());
  to.setPageLayout(from.pageLayout());
  to.setFullPage(from.fullPage());
  to.setCopyCount(from.copyCount());
  to.setCollateCopies(from.collateCopies());
  to.setDuplex(from.duplex());
  to.setColorMode(from.colorMode());
  to.setPageOrder(from.pageOrder());
  to.setDocName(from.docName());
}

QSize PrinterPageTwips(const QPrinter& printer) {
  QRectF points = printer.pageLayout().fullRectPoints();
  return QSize(qRound(points.width() * 20.0), qRound(points.height() * 20.0));
}

CMyFrame::CMyFrame(CReportCtrl* report, bool printDirectly) : report_(report), printDirectly_(printDirectly) {
  if (report) topLevel_ = report->window();
}

QString CMyFrame::CommandFailedText() { return QStringLiteral("Command failed."); }

QPrinter* CMyFrame::Printer() const { return printer_; }

bool CMyFrame::Run() {
  if (!report_) return false;
  // A copy: what the user changes in this job's dialog stays with the job,
  // as the host's set-up stays the host's.
  QPrinter printer(QPrinter::HighResolution);
  if (QPrinter* host = HostPrintSetup(report_)) CopyPrinterSettings(*host, printer);
  printer_ = &printer;
  laidOut_ = QSize();
  LayOut(printer);
  bool ok = printDirectly_ ? RunPrint(printer) : RunPreview(printer);
  printer_ = nullptr;
  return ok;
}

bool CMyFrame::LayOut(const QPrinter& printer) {
  const QSize page = PrinterPageTwips(printer);
  if (!report_ || page.width() <= 0 || page.height() <= 0 || page == laidOut_) return false;
  laidOut_ = page;
  report_->SetPageSize(page.width(), page.height());
  if (layout_) layout_(printer);
  return true;
}

bool CMyFrame::RunPrint(QPrinter& printer) {
  if (!printer.isValid()) return false;
  // Paginated first, so the dialog offers the report's page range.
  auto paginator = std::make_unique<ReportPaginator>(report_->Report());
  if (!paginator->Paginate(&printer)) return false;
  QPrintDialog dialog(&printer, topLevel_);
  dialog.setMinMax(1, paginator->PageCount());
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted) return true;
  if (!report_) return false;
  // Another paper chosen in the dialog: the report follows it.
  if (LayOut(printer)) paginator = std::make_unique<ReportPaginator>(report_->Report());
  return paginator->Print(&printer);
}

bool CMyFrame::PreviewCanStart(QPrinter& printer, ReportPaginator& paginator) {
  return printer.isValid() && paginator.Paginate(&printer);
}

bool CMyFrame::RunPreview(QPrinter& printer) {
  // The window may go while the preview runs (the module unloads).
  QPointer<QWidget> parent = topLevel_;
  // Everything that can stop the preview is checked while the module's
  // window is still shown, so a failure never leaves it hidden.
  auto paginator = std::make_unique<ReportPaginator>(report_->Report());
  if (!parent || !PreviewCanStart(printer, *paginator)) {
    QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(), CommandFailedText());
    return false;
  }
  QPrintPreviewDialog dialog(&printer);
  dialog.setWindowTitle(parent->windowTitle());
  dialog.setWindowIcon(parent->windowIcon());
  dialog.setGeometry(parent->geometry());
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [this, &paginator](QPrinter* target) {
    // The preview's page set-up may have changed the paper.
    if (report_ && LayOut(*target)) paginator = std::make_unique<ReportPaginator>(report_->Report());
    paginator->Print(target);
  });
  const bool wasVisible = parent->isVisible();
  parent->hide();
  dialog.exec();
  const QRect last = dialog.geometry();
  if (parent) {
    parent->setGeometry(last);
    if (wasVisible) parent->show();
  }
  return true;
}

}  // namespace modkit_ui
