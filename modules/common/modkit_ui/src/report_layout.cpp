#include "modkit_ui/report_layout.h"

#include "modkit_ui/chinese_print.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <map>
#include <limits>

namespace modkit_ui {
namespace {

// Text documents measure borders, tab stops, pictures and fixed widths in
// pixels of a 96-dpi screen and scale them to the device they lay out on.
constexpr double kTwipsPerPixel = 1440.0 / 96.0;
// The rich-edit default tab distance: half an inch.
constexpr double kDefaultTabPixels = 720.0 / kTwipsPerPixel;

QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The report's face, then the Simplified Chinese one for the Chinese the
// face lacks. A list is matched name by name, with no alias: the face goes
// in as the family the system gives for it ("Carlito" for "Calibri").
QStringList Families(const std::string& face) {
  static std::map<std::string, QStringList> known;
  auto it = known.find(face);
  if (it != known.end()) return it->second;
  QStringList list{QFontInfo(QFont(QString::fromStdString(face.empty() ? std::string("Arial") : face))).family()};
  const QString chinese = SimplifiedChineseFamily();
  if (!chinese.isEmpty() && !list.contains(chinese)) list.append(chinese);
  return known.emplace(face, list).first->second;
}

QTextCharFormat CharFormat(const modkit::ReportTextFormat& f) {
  QTextCharFormat cf;
  cf.setFontFamilies(Families(f.faceName));
  cf.setFontPointSize(std::max(1, f.height) / 20.0);
  cf.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
  cf.setFontItalic(f.italic);
  cf.setFontUnderline(f.underline);
  cf.setFontStrikeOut(f.strikeout);
  // Plain glyph by glyph, as the reports were laid out: no kerning, and no
  // ligatures, which would also keep the printed text from being searched.
  cf.setFontKerning(false);
  cf.setFontStyleStrategy(QFont::PreferNoShaping);
  if (f.useColors) {
    cf.setForeground(FromColorRef(f.textColor));
    cf.setBackground(FromColorRef(f.backColor));
  } else {
    cf.setForeground(Qt::black);
  }
  return cf;
}

Qt::Alignment Alignment(uint16_t a) {
  switch (a) {
    case modkit::kAlignRight: return Qt::AlignRight | Qt::AlignAbsolute;
    case modkit::kAlignCenter: return Qt::AlignHCenter;
    case modkit::kAlignJustify: return Qt::AlignJustify;
    default: return Qt::AlignLeft | Qt::AlignAbsolute;
  }
}

// The paragraph's keep-with-next, for the paginator.
constexpr int kKeepWithNextProperty = QTextFormat::UserProperty + 1;

QTextBlockFormat BlockFormat(const modkit::ReportParagraph& p, bool breakBefore) {
  QTextBlockFormat bf;
  if (p.keepWithNext) bf.setProperty(kKeepWithNextProperty, true);
  bf.setAlignment(Alignment(p.alignment));
  if (!p.tabStops.empty()) {
    QList<QTextOption::Tab> tabs;
    tabs.reserve(static_cast<int>(p.tabStops.size()));
    for (int stop : p.tabStops) tabs.append(QTextOption::Tab(stop / kTwipsPerPixel, QTextOption::LeftTab));
    bf.setTabPositions(tabs);
  }
  if (breakBefore) bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  return bf;
}

QString CellText(const std::string& utf8) {
  QString s = QString::fromStdString(utf8);
  s.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  s.replace(QLatin1Char('\n'), QChar::LineSeparator);
  s.replace(QLatin1Char('\r'), QChar::LineSeparator);
  return s;
}

}  // namespace

double TextWidthTwips(std::string_view text, const modkit::ReportTextFormat& format) {
  // Measured on a 96-dpi device, the pixels of the document's own sizes.
  static const QImage device = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    i.setDotsPerMeterX(3780);
    i.setDotsPerMeterY(3780);
    return i;
  }();
  QFont font = CharFormat(format).font();
  const QFontMetricsF fm(font, &device);
  return fm.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))) * kTwipsPerPixel;
}

void BuildReportTextDocument(const modkit::ReportDocument& doc, QTextDocument* out) {
  out->clear();
  out->setDocumentMargin(0);
  out->setUndoRedoEnabled(false);
  QTextOption option = out->defaultTextOption();
  option.setTabStopDistance(kDefaultTabPixels);
  out->setDefaultTextOption(option);

  QTextCursor cursor(out);
  cursor.beginEditBlock();
  // The document starts with one empty block, and one follows every table:
  // the next paragraph takes it over instead of adding another.
  bool reuseBlock = true;
  bool breakPending = false;
  int pictureNo = 0;
  for (const modkit::ReportBlock& block : doc.Blocks()) {
    if (const auto* p = std::get_if<modkit::ReportParagraph>(&block)) {
      QTextBlockFormat bf = BlockFormat(*p, breakPending);
      if (reuseBlock) cursor.setBlockFormat(bf);
      else cursor.insertBlock(bf);
      // An empty paragraph still has the height of the font it would use.
      cursor.setBlockCharFormat(CharFormat(p->runs.empty() ? doc.InsertionFormat() : p->runs.front().format));
      for (const modkit::ReportRun& run : p->runs) {
        if (run.picture) {
          QImage image;
          image.loadFromData(reinterpret_cast<const uchar*>(run.picture->png.data()),
                             static_cast<int>(run.picture->png.size()), "PNG");
          QUrl name(QStringLiteral("report-picture://%1").arg(++pictureNo));
          out->addResource(QTextDocument::ImageResource, name, image);
          QTextImageFormat img;
          img.setName(name.toString());
          img.setWidth(run.picture->widthTwips / kTwipsPerPixel);
          img.setHeight(run.picture->heightTwips / kTwipsPerPixel);
          cursor.insertImage(img);
        } else {
          QString text = QString::fromStdString(run.text);
          cursor.insertText(text, CharFormat(run.format));
        }
      }
      reuseBlock = false;
      breakPending = false;
    } else if (const auto* t = std::get_if<modkit::ReportTable>(&block)) {
      if (t->rows.empty() || t->columns.empty()) continue;
      QTextTableFormat tf;
      QList<QTextLength> widths;
      for (const modkit::ReportTableCell& c : t->columns)
        widths.append(QTextLength(QTextLength::FixedLength, c.width / kTwipsPerPixel));
      tf.setColumnWidthConstraints(widths);
      const modkit::ReportTableCell& first = t->columns.front();
      tf.setBorder(first.borderWidth > 0 ? std::max(0.5, first.borderWidth / kTwipsPerPixel) : 0.0);
      tf.setBorderBrush(FromColorRef(first.borderColor));
      tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      tf.setBorderCollapse(true);
      tf.setCellSpacing(0);
      tf.setCellPadding(1);
      tf.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
      tf.setMargin(0);
      if (breakPending) tf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
      // The table splits the block at the cursor: it follows the paragraph
      // before it without an empty one between.
      const int rows = static_cast<int>(t->rows.size());
      const int cols = static_cast<int>(t->columns.size());
      QTextTable* table = cursor.insertTable(rows, cols, tf);
      for (int c = 0; c < cols; ++c) {
        const modkit::ReportTableCell& cell = t->columns[static_cast<size_t>(c)];
        if (cell.verticalAlign == 0 && (cell.backColor & 0xFFFFFF) == 0xFFFFFF) continue;
        for (int r = 0; r < rows; ++r) {
          QTextTableCell tc = table->cellAt(r, c);
          QTextTableCellFormat cf = tc.format().toTableCellFormat();
          cf.setVerticalAlignment(cell.verticalAlign == 1   ? QTextCharFormat::AlignMiddle
                                  : cell.verticalAlign == 2 ? QTextCharFormat::AlignBottom
                                                            : QTextCharFormat::AlignTop);
          if ((cell.backColor & 0xFFFFFF) != 0xFFFFFF) cf.setBackground(FromColorRef(cell.backColor));
          tc.setFormat(cf);
        }
      }
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
          const modkit::ReportCellText& cell = t->rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
          QTextCursor cc = table->cellAt(r, c).firstCursorPosition();
          QTextCharFormat cf = CharFormat(cell.format);
          cc.setBlockCharFormat(cf);
          if (!cell.text.empty()) cc.insertText(CellText(cell.text), cf);
        }
      }
      cursor.movePosition(QTextCursor::End);
      reuseBlock = true;
      breakPending = false;
    } else {
      breakPending = true;
    }
  }
  cursor.endEditBlock();
}

ReportPaginator::ReportPaginator(const modkit::ReportDocument& doc) : doc_(doc), text_(new QTextDocument) {
  BuildReportTextDocument(doc_, text_);
}

ReportPaginator::~ReportPaginator() { delete text_; }

namespace {

struct Unit {
  double top;
  double bottom;
  int pos;
  bool breakBefore;
  bool keepWithNext = false;  // the last line of a paragraph that keeps with the next
};

}  // namespace

bool ReportPaginator::Paginate(QPaintDevice* device) {
  pages_.clear();
  if (!device || device->logicalDpiX() <= 0 || device->logicalDpiY() <= 0) return false;
  device_ = device;
  dpiX_ = device->logicalDpiX();
  dpiY_ = device->logicalDpiY();
  QAbstractTextDocumentLayout* layout = text_->documentLayout();
  layout->setPaintDevice(device);
  const modkit::ReportMargins& m = doc_.margins;
  const double textWidth = std::max(1.0, (doc_.pageWidth - m.left - m.right) * dpiX_ / 1440.0);
  const double available = std::max(1.0, (doc_.pageHeight - m.top - m.bottom) * dpiY_ / 1440.0);
  // One tall page: the page cuts below are ours, at line and row bounds.
  text_->setPageSize(QSizeF(textWidth, -1));

  std::vector<Unit> units;
  QTextFrame* root = text_->rootFrame();
  const QTextBlock lastBlock = text_->lastBlock();
  for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
    if (QTextFrame* frame = it.currentFrame()) {
      auto* table = qobject_cast<QTextTable*>(frame);
      const QRectF box = layout->frameBoundingRect(frame);
      if (!table) {
        units.push_back({box.top(), box.bottom(), frame->firstPosition(), false});
        continue;
      }
      const bool breakBefore = table->format().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
      const double edge = (table->format().border() + table->format().cellPadding()) * dpiY_ / 96.0;
      std::vector<double> tops(static_cast<size_t>(table->rows()));
      for (int r = 0; r < table->rows(); ++r) {
        double top = std::numeric_limits<double>::max();
        for (int c = 0; c < table->columns(); ++c) {
          QTextTableCell cell = table->cellAt(r, c);
          if (cell.row() != r) continue;
          top = std::min(top, layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
        }
        tops[static_cast<size_t>(r)] = r == 0 ? box.top() : top - edge;
      }
      for (int r = 0; r < table->rows(); ++r) {
        double bottom = r + 1 < table->rows() ? tops[static_cast<size_t>(r) + 1] : box.bottom();
        units.push_back({tops[static_cast<size_t>(r)], std::max(bottom, tops[static_cast<size_t>(r)]),
                         table->cellAt(r, 0).firstPosition(), breakBefore && r == 0});
      }
    } else {
      QTextBlock block = it.currentBlock();
      // The last paragraph mark opens no page of its own.
      if (block == lastBlock && block.length() <= 1) continue;
      // The layout is lazy: asking for the block's box lays it out, so a
      // long report keeps the lines (and the page breaks) of its end.
      layout->blockBoundingRect(block);
      QTextLayout* tl = block.layout();
      const QPointF origin = tl->position();
      const bool breakBefore = block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
      const bool keep = block.blockFormat().boolProperty(kKeepWithNextProperty);
      for (int i = 0; i < tl->lineCount(); ++i) {
        QTextLine line = tl->lineAt(i);
        double top = origin.y() + line.y();
        units.push_back({top, top + line.height(), block.position() + line.textStart(), breakBefore && i == 0,
                         keep && i + 1 == tl->lineCount()});
      }
    }
  }

  if (units.empty()) {
    pages_.push_back(Page{0, 0, 0});
    return true;
  }
  Page page{units.front().top, units.front().bottom, units.front().pos};
  size_t first = 0;  // the page's first unit
  for (size_t i = 1; i < units.size(); ++i) {
    const Unit& u = units[i];
    if (u.breakBefore || u.bottom - page.top > available) {
      // Lines that keep with the next go over with it, unless the chain
      // fills the whole page.
      size_t cut = i;
      if (!u.breakBefore)
        while (cut > first + 1 && units[cut - 1].keepWithNext) --cut;
      if (cut == first + 1 && units[first].keepWithNext) cut = i;
      page.bottom = units[first].bottom;
      for (size_t k = first; k < cut; ++k) page.bottom = std::max(page.bottom, units[k].bottom);
      pages_.push_back(page);
      page = Page{units[cut].top, units[cut].bottom, units[cut].pos};
      for (size_t k = cut; k <= i; ++k) page.bottom = std::max(page.bottom, units[k].bottom);
      first = cut;
    } else {
      page.bottom = std::max(page.bottom, u.bottom);
    }
  }
  pages_.push_back(page);
  // Pages end where the next begins, so nothing between them is lost.
  for (size_t i = 0; i + 1 < pages_.size(); ++i) pages_[i].bottom = std::max(pages_[i].bottom, pages_[i + 1].top);
  return true;
}

std::vector<int> ReportPaginator::PageStarts() const {
  std::vector<int> starts;
  for (const Page& p : pages_) starts.push_back(starts.empty() ? 0 : p.startPos);
  return starts;
}

double ReportPaginator::PageScale(int page) const {
  if (page < 1 || page > PageCount()) return 1.0;
  const Page& p = pages_[static_cast<size_t>(page) - 1];
  const double available = (doc_.pageHeight - doc_.margins.top - doc_.margins.bottom) * dpiY_ / 1440.0;
  const double measured = p.bottom - p.top;
  return available <= 0 ? 1.0 : available / std::max(measured, available);
}

void ReportPaginator::DrawFooter(QPainter& painter, int page) const {
  if (!doc_.pageNumbers) return;
  const modkit::ReportMargins& m = doc_.margins;
  const double w = doc_.pageWidth * dpiX_ / 1440.0;
  const double h = doc_.pageHeight * dpiY_ / 1440.0;
  const double left = m.left * dpiX_ / 1440.0;
  const double right = w - m.right * dpiX_ / 1440.0;
  const double lineY = h - m.bottom * dpiY_ / 1440.0 / 2.0;
  painter.save();
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(QPointF(left, lineY), QPointF(right, lineY));
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(10);
  font.setStyleStrategy(QFont::PreferNoShaping);
  painter.setFont(font);
  painter.drawText(QRectF(left, lineY, right - left, h - lineY), Qt::AlignCenter | Qt::TextSingleLine,
                   QStringLiteral("%1 / %2").arg(page).arg(PageCount()));
  painter.restore();
}

bool ReportPaginator::PrintPage(QPainter& painter, int page) {
  if (page < 1 || page > PageCount()) return false;
  const Page& p = pages_[static_cast<size_t>(page) - 1];
  DrawFooter(painter, page);
  if (p.bottom <= p.top) return true;
  const modkit::ReportMargins& m = doc_.margins;
  const double scale = PageScale(page);
  const QRectF clip(-m.left * dpiX_ / 1440.0, p.top, doc_.pageWidth * dpiX_ / 1440.0, p.bottom - p.top);
  painter.save();
  painter.translate(m.left * dpiX_ / 1440.0, m.top * dpiY_ / 1440.0);
  painter.scale(1.0, scale);
  painter.translate(0, -p.top);
  painter.setClipRect(clip, Qt::IntersectClip);
  QAbstractTextDocumentLayout::PaintContext ctx;
  // Lines touching the page's edges belong to the neighbouring pages; a
  // clipped-away line would still leave its text in the printed file.
  ctx.clip = clip.adjusted(0, 1, 0, -1);
  ctx.palette.setColor(QPalette::Text, Qt::black);
  text_->documentLayout()->draw(&painter, ctx);
  painter.restore();
  return true;
}

bool ReportPaginator::Print(QPrinter* printer) {
  if (!printer || !Paginate(printer)) return false;
  QPainter painter;
  if (!painter.begin(printer)) return false;
  // The report is laid out on the paper; without full-page mode the painter
  // starts at the printable area instead.
  QPointF offset;
  if (!printer->fullPage()) offset = printer->pageLayout().paintRectPixels(printer->resolution()).topLeft();
  int from = printer->fromPage() > 0 ? printer->fromPage() : 1;
  int to = printer->toPage() > 0 ? std::min(printer->toPage(), PageCount()) : PageCount();
  bool first = true;
  for (int page = from; page <= to; ++page) {
    if (!first && !printer->newPage()) break;
    first = false;
    painter.save();
    painter.translate(-offset);
    PrintPage(painter, page);
    painter.restore();
  }
  if (!painter.end()) return false;
  // Searching and copying a printed file finds the characters drawn. The
  // pages are printed either way: a file that cannot be read back or
  // rewritten keeps the text layer the printer gave it.
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
    RepairPdfTextLayer(printer->outputFileName().toStdString());
  return true;
}

}  // namespace modkit_ui
