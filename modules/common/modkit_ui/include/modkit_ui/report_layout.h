#pragma once
// A report document as a Qt text document, and the paginator that cuts it
// into printed pages with a page-number footer.
#include <QRectF>
#include <string_view>
#include <vector>

#include "modkit/report_document.h"

class QPainter;
class QPaintDevice;
class QPrinter;
class QTextDocument;

namespace modkit_ui {

// Fills `out` (cleared first) with the report's paragraphs, tables, pictures
// and page breaks. Sizes are given in points and 96-dpi pixels, so the same
// document lays out on the screen and on a printer.
void BuildReportTextDocument(const modkit::ReportDocument& doc, QTextDocument* out);

// The width in twips that a UTF-8 text in a format takes in such a document.
double TextWidthTwips(std::string_view text, const modkit::ReportTextFormat& format);

class ReportPaginator {
public:
  explicit ReportPaginator(const modkit::ReportDocument& doc);
  ~ReportPaginator();
  ReportPaginator(const ReportPaginator&) = delete;
  ReportPaginator& operator=(const ReportPaginator&) = delete;

  // Lays the report out for the device and cuts it into pages. An empty
  // report is one page; a report whose content ends exactly at a page end or
  // with a page break gets no empty page after it. False when the device
  // cannot be measured.
  bool Paginate(QPaintDevice* device);
  int PageCount() const { return static_cast<int>(pages_.size()); }
  // Character position of the first character of each page; entry 0 is 0.
  std::vector<int> PageStarts() const;
  // Vertical scale of a page (1-based): below 1 when its content is taller
  // than the text area and is squeezed to fit.
  double PageScale(int page) const;

  // Paints one page (1-based) with the painter's origin at the paper's
  // top-left corner; false for a page that does not exist.
  bool PrintPage(QPainter& painter, int page);
  // Paginates for the printer and prints its page range; false when the
  // printer cannot be painted on.
  bool Print(QPrinter* printer);

  QTextDocument* TextDocument() const { return text_; }

private:
  struct Page {
    double top = 0;     // document coordinates (device pixels)
    double bottom = 0;
    int startPos = 0;
  };

  void DrawFooter(QPainter& painter, int page) const;

  modkit::ReportDocument doc_;
  QTextDocument* text_;
  QPaintDevice* device_ = nullptr;
  std::vector<Page> pages_;
  double dpiX_ = 96;
  double dpiY_ = 96;
};

}  // namespace modkit_ui
