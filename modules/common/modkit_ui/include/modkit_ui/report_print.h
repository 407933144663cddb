#pragma once
// The print chain of a report control: print through the print dialog, or
// a print preview that stands in for the module's window while it is open.
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace modkit_ui {

class CReportCtrl;
class ReportPaginator;

// The printer the user chose in the host's print set-up: a QPrinter* kept as
// property "velPrintSetup" of the host main window (object name "VEL2"),
// looked up from `from` upwards, then among the top-level windows. Null
// until the user has confirmed a set-up.
QPrinter* HostPrintSetup(const QWidget* from);
// Gives `to` the printer, paper, orientation, copies and output of `from`.
void CopyPrinterSettings(const QPrinter& from, QPrinter& to);
// The physical page of the printer in twips, for the report's page size.
QSize PrinterPageTwips(const QPrinter& printer);

// One print job or one preview of a report control. Run() prints (after the
// print dialog) or shows the preview, and returns when it is over.
class CMyFrame {
public:
  CMyFrame(CReportCtrl* report, bool printDirectly);
  virtual ~CMyFrame() = default;

  // True when the job ran: printed, cancelled in the print dialog, or a
  // preview that was shown and closed. False when it could not start; a
  // preview that cannot start shows the failure and leaves the module's
  // window as it was.
  bool Run();

  // The printer the chain prints on: a copy of the host's set-up, else the
  // default printer. Set while Run() runs.
  QPrinter* Printer() const;

  // The report is laid out for the page of the printer it goes to: before
  // it is paginated, and again when the print dialog or the preview's page
  // set-up changed the paper. The report control takes the printer's page
  // size first; a report whose content follows the page (pictures as wide
  // as the page) rebuilds it in `layout`.
  void SetLayout(std::function<void(const QPrinter&)> layout) { layout_ = std::move(layout); }

  // Failure text of a job that cannot start.
  static QString CommandFailedText();

protected:
  // Whether the preview can start on this printer: it is usable and the
  // report paginates on it.
  virtual bool PreviewCanStart(QPrinter& printer, ReportPaginator& paginator);

private:
  bool RunPrint(QPrinter& printer);
  bool RunPreview(QPrinter& printer);
  // Lays the report out for the printer's page; true when the page differs
  // from the one it was laid out for last.
  bool LayOut(const QPrinter& printer);

  QPointer<CReportCtrl> report_;
  QPointer<QWidget> topLevel_;
  bool printDirectly_;
  QPrinter* printer_ = nullptr;
  std::function<void(const QPrinter&)> layout_;
  QSize laidOut_;
};

}  // namespace modkit_ui
