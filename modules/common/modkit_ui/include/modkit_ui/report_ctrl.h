#pragma once
// The report control every module shows and prints its reports in: a
// read-only text view over a report document that is filled by appending
// formatted text, tables, pictures and page breaks.
#include <QTextEdit>
#include <string_view>
#include <vector>

#include "modkit/report_document.h"

class QImage;

namespace modkit_ui {

class CReportCtrl : public QTextEdit {
  Q_OBJECT

public:
  explicit CReportCtrl(QWidget* parent = nullptr);

  // Read-only, no undo, no line wrap: a report line is as long as its text.
  void Initialize();

  void AppendText(const QString& text, const modkit::ReportTextFormat& format);
  void AppendText(std::string_view utf8, const modkit::ReportTextFormat& format);
  void SetParagraphStyle(const modkit::ReportTextFormat& format);
  // Takes only the page break "{\rtf1 \page}"; false for any other RTF.
  bool AppendRtf(const char* rtf);
  void SetTabStops(const std::vector<int>& widths);
  // Rows of empty cells to fill through the returned table; nullptr when the
  // description is refused. The table stays valid until the next insert.
  modkit::ReportTable* InsertTable(const std::vector<modkit::ReportTableCell>& cells, int rows);
  modkit::ReportTable* InsertTableByWidths(const std::vector<int>& widths, int rows);
  // The picture at its size on a 96-dpi screen.
  void InsertPicture(const QImage& image);
  // Empties the report (the page set-up stays).
  void ClearReport();

  void SetMargins(const modkit::ReportMargins& twips);
  void SetPageSize(int widthTwips, int heightTwips);
  void SetPageNumbers(bool on);

  // The whole report to an open descriptor, which stays open: RTF for
  // modkit::kStreamRtf, UTF-16LE text for kStreamText | kStreamUnicode.
  bool StreamOutToFile(int fd, int format) const;

  modkit::ReportDocument& Report() { return report_; }
  const modkit::ReportDocument& Report() const { return report_; }

  // Brings the view up to date with the report now instead of at the next
  // turn of the event loop.
  void SyncView();

private:
  void Changed();

  modkit::ReportDocument report_;
  bool syncQueued_ = false;
};

}  // namespace modkit_ui
