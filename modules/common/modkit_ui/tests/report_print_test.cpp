#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "modkit_ui/chinese_print.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_layout.h"
#include "modkit_ui/report_print.h"
#include "platform/atomic_file.h"
#include "test_support.h"

namespace {

using modkit::ReportDocument;
using modkit::ReportTextFormat;
using modkit_ui::ReportPaginator;

// The shared format of the body text. Lines in it are equally high, which lets the count from
// LinesPerPage() hold for the reports other tests build.
ReportTextFormat Body() {
  ReportTextFormat f;
  f.faceName = "Calibri";
  f.height = 196;
  return f;
}

// Takes the number from pdfinfo's "Pages:" line. Without such a line the test is marked failed
// with the tool's output, and -1 matches no real page count.
int PdfPages(const QString& pdf) {
  std::smatch m;
  std::string info = velmora::testsupport::run({"/usr/bin/pdfinfo", pdf.toStdString()}).out;
  if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) {
    ADD_FAILURE() << info;
    return -1;
  }
  return std::stoi(m[1]);
}

// Pages count from 1, and 0 stands for the whole document. The closing "-" sends the text to
// standard output, where run() collects it.
std::string PdfText(const QString& pdf, int page = 0) {
  std::vector<std::string> argv{"/usr/bin/pdftotext", "-layout"};
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {pdf.toStdString(), "-"});
  return velmora::testsupport::run(argv).out;
}

// pdftotext does not keep the narrow blanks around the footer's slash.
bool HasFooter(const std::string& text, int page, int pages) {
  // With multiline, $ matches at a line end, so the footer may stand anywhere in the text as long
  // as only blanks follow it on its line.
  return std::regex_search(text, std::regex(std::to_string(page) + "\\s*/\\s*" + std::to_string(pages) + "\\s*$",
                                            std::regex::multiline));
}

// Counts hits that don't overlap, as the search resumes behind each one. The searched text must
// not be empty, because its length is the step forward.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class ReportPrintTest : public ::testing::Test {
protected:
  // Prints through a paginator of its own on Letter paper and leaves that paginator's page count
  // in lastPages_, for comparison with what pdfinfo reads. The file lies in the fixture's
  // temporary directory; a test that loops with one name overwrites it each round.
  QString PrintToPdf(const ReportDocument& doc, const char* name = "report.pdf") {
    QString path = dir_.filePath(QString::fromLatin1(name));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    ReportPaginator paginator(doc);
    EXPECT_TRUE(paginator.Print(&printer));
    lastPages_ = paginator.PageCount();
    return path;
  }

  QTemporaryDir dir_;
  // Stays 0 until PrintToPdf() has run, then holds the count of the latest print.
  int lastPages_ = 0;
};

TEST_F(ReportPrintTest, EmptyReportIsOnePageOneOfOne) {
  ReportDocument doc;
  QString pdf = PrintToPdf(doc);
  EXPECT_EQ(lastPages_, 1);
  EXPECT_EQ(PdfPages(pdf), 1);
  EXPECT_TRUE(HasFooter(PdfText(pdf), 1, 1)) << PdfText(pdf);
}

// Four padded digits make each line nine characters long for numbers up to 9999. LinesPerPage()
// divides by that length, and a search for one line can't hit the start of another's number.
std::string Line(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Line %04d", i);
  return buf;
}

// How many lines of the body format fill the first page exactly.
int LinesPerPage() {
  ReportDocument probe;
  // 200 lines are meant to run past one page; the check on PageCount() below confirms it.
  for (int i = 0; i < 200; ++i) probe.AppendText(Line(i) + "\r\n", Body());
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  ReportPaginator paginator(probe);
  EXPECT_TRUE(paginator.Paginate(&printer));
  // Page 2 must exist, because its start gives the answer. That start is a text position, so
  // dividing by 10, nine characters and one mark, yields the lines before it: a start of 560 would
  // mean 56 lines.
  EXPECT_GT(paginator.PageCount(), 1);
  // Every line is its text and a paragraph mark.
  return paginator.PageStarts().at(1) / static_cast<int>(Line(0).size() + 1);
}

TEST_F(ReportPrintTest, TextEndingAtAPageEndAddsNoPage) {
  // Measured instead of written down, so the cases sit exactly on the page edge whatever fonts and
  // default paper are in use.
  const int perPage = LinesPerPage();
  ASSERT_GT(perPage, 10);
  // A full page stays one page even with a break behind it, and two full pages with a break stay
  // two. A single line more than a page opens the second.
  struct Case {
    int lines;
    bool trailingBreak;
    int pages;
  } cases[] = {
      {perPage, false, 1},
      {perPage, true, 1},
      {perPage + 1, false, 2},
      {2 * perPage, true, 2},
  };
  for (const Case& c : cases) {
    ReportDocument doc;
    for (int i = 0; i < c.lines; ++i) doc.AppendText(Line(i) + "\r\n", Body());
    if (c.trailingBreak) {
      ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
    }
    QString pdf = PrintToPdf(doc, "lines.pdf");
    EXPECT_EQ(PdfPages(pdf), c.pages) << c.lines;
    std::string text = PdfText(pdf);
    // Asks for the last page's footer, such as 2/2, which also shows that the total was known when
    // the pages were drawn.
    EXPECT_TRUE(HasFooter(text, c.pages, c.pages)) << c.lines << "\n" << text;
    // Every line is printed once.
    EXPECT_EQ(Count(text, "Line "), static_cast<size_t>(c.lines)) << c.lines;
    // The total alone could hide a lost last line behind a doubled one, so the last line is looked
    // for by name.
    EXPECT_NE(text.find(Line(c.lines - 1)), std::string::npos);
  }
}

TEST_F(ReportPrintTest, LargeTableKeepsEveryRow) {
  ReportDocument doc;
  doc.AppendText("Records\r\n", Body());
  modkit::ReportTable* t = doc.InsertTableByWidths({1500, 2500, 1500}, 450);
  ASSERT_NE(t, nullptr);
  for (int r = 0; r < 450; ++r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "R%03d", r);
    // Only the first column holds an R followed by digits, so a search for "R007" finds its row
    // and nothing from the date or number columns.
    t->SetCell(static_cast<size_t>(r), 0, buf, Body());
    t->SetCell(static_cast<size_t>(r), 1, "2026-01-01 12:00", Body());
    t->SetCell(static_cast<size_t>(r), 2, std::to_string(r * 7), Body());
  }
  doc.AppendText("End of table\r\n", Body());
  QString pdf = PrintToPdf(doc);
  const int pages = PdfPages(pdf);
  EXPECT_EQ(pages, lastPages_);
  // More than five pages means that the table crosses several page edges, where a row could be
  // dropped or drawn twice.
  EXPECT_GT(pages, 5);
  std::string text = PdfText(pdf);
  for (int r = 0; r < 450; ++r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "R%03d", r);
    // Exactly one hit rules out both a lost row and one repeated on the next page. ASSERT stops at
    // the first bad row instead of reporting hundreds.
    ASSERT_EQ(Count(text, buf), 1u) << buf;
  }
  EXPECT_NE(text.find("End of table"), std::string::npos);
  EXPECT_TRUE(HasFooter(PdfText(pdf, pages), pages, pages));
}

TEST_F(ReportPrintTest, PageBreaksStartPages) {
  ReportDocument doc;
  doc.AppendText("First section\r\n", Body());
  ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
  doc.AppendText("Second section\r\n", Body());
  ASSERT_TRUE(doc.AppendRtf("{\\rtf1 \\page}"));
  // The table follows the break with no text in between, so the break has to work in front of a
  // table as well as a paragraph.
  doc.InsertTableByWidths({2000}, 1)->SetCell(0, 0, "Table section", Body());
  QString pdf = PrintToPdf(doc);
  ASSERT_EQ(PdfPages(pdf), 3);
  // Each page is extracted alone, so a hit proves which page the section landed on and not merely
  // that it was printed.
  EXPECT_NE(PdfText(pdf, 1).find("First section"), std::string::npos) << PdfText(pdf);
  EXPECT_NE(PdfText(pdf, 2).find("Second section"), std::string::npos);
  EXPECT_NE(PdfText(pdf, 3).find("Table section"), std::string::npos);
  EXPECT_TRUE(HasFooter(PdfText(pdf, 3), 3, 3));
}

// The text layout works lazily: the breaks at the end of a long report are
// kept as well as those at its start.
TEST_F(ReportPrintTest, PageBreaksAtTheEndOfALongReportStartPages) {
  ReportDocument doc;
  // Thirty short lines are expected to fit on one page, so the forty sections make forty pages
  // only if each of the 39 breaks is honoured.
  constexpr int kSections = 40;
  for (int s = 0; s < kSections; ++s) {
    // No break goes before the first section, which would otherwise not start the report.
    if (s) doc.AppendPageBreak();
    for (int line = 0; line < 30; ++line) doc.AppendText("Section " + std::to_string(s + 1) + " line\r\n", Body());
  }
  QString pdf = PrintToPdf(doc);
  EXPECT_EQ(lastPages_, kSections);
  ASSERT_EQ(PdfPages(pdf), kSections);
  EXPECT_NE(PdfText(pdf, kSections).find("Section 40 line"), std::string::npos);
}

TEST_F(ReportPrintTest, OverTallPageIsSqueezed) {
  ReportDocument doc;
  doc.AppendText("Graph\r\n", Body());
  modkit::ReportPicture pic;
  QImage image(40, 400, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  {
    // The inner block ends the buffer's life before the bytes are copied out of png.
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
  }
  pic.png.assign(png.constData(), static_cast<size_t>(png.size()));
  pic.widthPx = 40;
  pic.heightPx = 400;
  pic.widthTwips = 600;
  pic.heightTwips = 20000;  // taller than the 14400-twip text area
  doc.AppendText("\r\n", Body());
  doc.AppendPicture(pic);
  doc.AppendText("\r\nAfter\r\n", Body());
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  ReportPaginator paginator(doc);
  ASSERT_TRUE(paginator.Paginate(&printer));
  // The picture doesn't fit under "Graph" and takes page 2 for itself, which leaves "After" to
  // page 3.
  ASSERT_EQ(paginator.PageCount(), 3);
  EXPECT_DOUBLE_EQ(paginator.PageScale(1), 1.0);
  // 14400 / 20000 is 0.72. The bounds of 0.65 and 0.75 leave room for the line around the picture
  // to add a little height. PageScale() counts pages from 1, unlike the index into PageStarts().
  EXPECT_LT(paginator.PageScale(2), 0.75);
  EXPECT_GT(paginator.PageScale(2), 0.65);
  EXPECT_DOUBLE_EQ(paginator.PageScale(3), 1.0);
  QString pdf = PrintToPdf(doc);
  EXPECT_EQ(PdfPages(pdf), 3);
  EXPECT_NE(PdfText(pdf, 3).find("After"), std::string::npos);
}

// A stand-in for the host's main window with its print set-up.
struct FakeHost {
  // Puts the report control two levels below the top window, so a lookup that starts at the
  // control has to climb to reach the printer. The control itself stays hidden, as printing needs
  // only its report.
  FakeHost(const QString& pdf) {
    window = std::make_unique<QWidget>();
    window->setObjectName("VEL2");
    window->setWindowTitle("VEL2 host");
    window->setGeometry(100, 120, 640, 480);
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdf);
    printer->setPageSize(QPageSize(QPageSize::Letter));
    // The property carries a bare pointer and no ownership, so the printer member must live as
    // long as anything may look it up.
    window->setProperty("velPrintSetup", QVariant::fromValue(static_cast<void*>(printer.get())));
    container = new QWidget(window.get());
    report = new modkit_ui::CReportCtrl(container);
    report->Initialize();
    report->hide();
    window->show();
  }
  std::unique_ptr<QWidget> window;
  std::unique_ptr<QPrinter> printer;
  // Both raw pointers belong to the window through Qt's parent links and are deleted with it.
  QWidget* container;
  modkit_ui::CReportCtrl* report;
};

// Runs `step` on the first modal dialog of type T that shows up.
template <typename T>
void OnDialog(std::function<void(T*)> step, bool* seen) {
  // A modal dialog blocks its caller in an event loop of its own, and this timer fires inside that
  // loop. It therefore has to be started before the call that opens the dialog.
  auto* timer = new QTimer;
  timer->setInterval(20);
  // step is captured by value because OnDialog() returns long before the timer fires. The flag
  // behind seen, and whatever step refers to, must still exist when the dialog appears.
  QObject::connect(timer, &QTimer::timeout, [timer, step, seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<T*>(w);
      if (d && d->isVisible()) {
        // Stopped before step runs, so that a step which turns the event loop can't be entered a
        // second time.
        timer->stop();
        timer->deleteLater();
        *seen = true;
        step(d);
        return;
      }
    }
  });
  timer->start();
}

TEST_F(ReportPrintTest, HostPrintSetupIsFoundFromTheModuleWindow) {
  FakeHost host(dir_.filePath("x.pdf"));
  EXPECT_EQ(modkit_ui::HostPrintSetup(host.report), host.printer.get());
  QWidget loose;
  // This widget has no parent, so the host's printer must be found by some way other than climbing
  // from it.
  EXPECT_EQ(modkit_ui::HostPrintSetup(&loose), host.printer.get());
  // Setting an invalid QVariant removes a dynamic property in Qt, which leaves the host without a
  // set-up.
  host.window->setProperty("velPrintSetup", QVariant());
  EXPECT_EQ(modkit_ui::HostPrintSetup(host.report), nullptr);
  // Letter is 8.5 by 11 inches; at 1440 twips to the inch that is 12240 by 15840.
  EXPECT_EQ(modkit_ui::PrinterPageTwips(*host.printer), QSize(12240, 15840));
}

TEST_F(ReportPrintTest, PrintGoesThroughThePrintDialogToTheHostPrinter) {
  QString pdf = dir_.filePath("printed.pdf");
  FakeHost host(pdf);
  host.report->AppendText(std::string_view("Printed report\r\n"), Body());
  bool seen = false;
  OnDialog<QPrintDialog>([](QPrintDialog* d) { d->accept(); }, &seen);
  modkit_ui::CMyFrame frame(host.report, true);
  EXPECT_TRUE(frame.Run());
  EXPECT_TRUE(seen);
  // The dialog's printer wasn't given this path by the test. Only the host's printer was, so a
  // file here shows that the job went to it.
  EXPECT_EQ(PdfPages(pdf), 1);
  EXPECT_NE(PdfText(pdf).find("Printed report"), std::string::npos);
  EXPECT_TRUE(host.window->isVisible());
}

TEST_F(ReportPrintTest, TheReportIsLaidOutForThePrinterItGoesTo) {
  struct Case {
    const char* what;
    bool hostSetUp;
  } cases[] = {{"the host's set-up on A4", true}, {"no set-up: the default printer", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host(dir_.filePath("laid_out.pdf"));
    // Differs from the Letter size FakeHost sets up, so a fixed size or a stale one would not
    // pass.
    host.printer->setPageSize(QPageSize(QPageSize::A4));
    if (!c.hostSetUp) host.window->setProperty("velPrintSetup", QVariant());
    host.report->AppendText(std::string_view("Laid out\r\n"), Body());
    // One inch square matches neither printer, so the size found afterwards can only come from
    // Run().
    host.report->SetPageSize(1440, 1440);
    QSize seen;
    modkit_ui::CMyFrame frame(host.report, true);
    frame.SetLayout([&](const QPrinter& p) { seen = modkit_ui::PrinterPageTwips(p); });
    bool shown = false;
    // Even a cancelled dialog must leave the report laid out; nothing needs to be printed for this
    // check.
    OnDialog<QPrintDialog>([](QPrintDialog* d) { d->reject(); }, &shown);
    frame.Run();
    const QSize expected = c.hostSetUp ? modkit_ui::PrinterPageTwips(*host.printer)
                                       : modkit_ui::PrinterPageTwips(QPrinter(QPrinter::HighResolution));
    EXPECT_EQ(QSize(host.report->Report().pageWidth, host.report->Report().pageHeight), expected);
    EXPECT_EQ(seen, expected);
    if (c.hostSetUp) {
      // 11900 by 16840. Exact A4 is about 595.28 points wide, or 11906 twips, so the width shows
      // rounding to points before the conversion.
      EXPECT_EQ(expected, QSize(595 * 20, 842 * 20));  // A4 in whole points, as twips
    }
  }
}

TEST_F(ReportPrintTest, CancelledPrintDialogPrintsNothing) {
  QString pdf = dir_.filePath("cancelled.pdf");
  FakeHost host(pdf);
  host.report->AppendText(std::string_view("x\r\n"), Body());
  bool seen = false;
  OnDialog<QPrintDialog>([](QPrintDialog* d) { d->reject(); }, &seen);
  // Cancelling counts as a normal end, so Run() still returns true; the missing file is what tells
  // it from a finished print.
  EXPECT_TRUE(modkit_ui::CMyFrame(host.report, true).Run());
  EXPECT_TRUE(seen);
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(ReportPrintTest, PreviewStandsInForTheHostWindowAndHandsBackItsGeometry) {
  FakeHost host(dir_.filePath("preview.pdf"));
  host.report->AppendText(std::string_view("Previewed\r\n"), Body());
  // Read before Run(), which leaves the window at the dialog's last geometry.
  const QRect start = host.window->geometry();
  const QRect moved(150, 160, 700, 520);
  bool seen = false;
  bool parentHidden = false;
  QRect dialogStart;
  OnDialog<QPrintPreviewDialog>(
      [&](QPrintPreviewDialog* d) {
        // Has to be noted while the dialog is up, since the host window is visible again once
        // Run() returns.
        parentHidden = !host.window->isVisible();
        dialogStart = d->geometry();
        // Moved only after its opening geometry has been read, and before it closes, so the host
        // has a new position to take over.
        d->setGeometry(moved);
        d->reject();
      },
      &seen);
  EXPECT_TRUE(modkit_ui::CMyFrame(host.report, false).Run());
  ASSERT_TRUE(seen);
  EXPECT_TRUE(parentHidden);
  EXPECT_EQ(dialogStart, start);
  EXPECT_TRUE(host.window->isVisible());
  EXPECT_EQ(host.window->geometry(), moved);
}

// A printer that went away between the set-up and the preview; this
// machine has none to take away, so the frame is told so.
class FrameWithLostPrinter : public modkit_ui::CMyFrame {
public:
  using CMyFrame::CMyFrame;

protected:
  // Refuses regardless of printer and pages, which sends Run() down its failure path without a
  // preview.
  bool PreviewCanStart(QPrinter&, ReportPaginator&) override { return false; }
};

TEST_F(ReportPrintTest, PreviewThatCannotStartKeepsTheParentAndSaysSo) {
  FakeHost host(dir_.filePath("never.pdf"));
  bool seen = false;
  bool parentVisible = false;
  QString text;
  OnDialog<QMessageBox>(
      [&](QMessageBox* box) {
        // A visible parent at this moment shows that the check comes before the window is hidden,
        // so the user never faces a message with no window behind it.
        parentVisible = host.window->isVisible();
        text = box->text();
        box->accept();
      },
      &seen);
  // False is kept for a preview that couldn't start, in contrast to the true that a cancelled
  // dialog gives.
  EXPECT_FALSE(FrameWithLostPrinter(host.report, false).Run());
  ASSERT_TRUE(seen);
  EXPECT_TRUE(parentVisible);
  EXPECT_EQ(text, modkit_ui::CMyFrame::CommandFailedText());
  EXPECT_TRUE(host.window->isVisible());
}

TEST(ReportCtrl, ShowsTheReportReadOnlyAndWritesIt) {
  modkit_ui::CReportCtrl ctrl;
  ctrl.Initialize();
  EXPECT_TRUE(ctrl.isReadOnly());
  EXPECT_EQ(ctrl.lineWrapMode(), QTextEdit::NoWrap);
  // The bytes C3 A9 are é in UTF-8. This call takes a QString and the next text call a
  // string_view, so both overloads are used.
  ctrl.AppendText(QString::fromUtf8("Title \xC3\xA9\r\n"), Body());
  // Applies to text appended from here on: the second paragraph is checked below for its two tab
  // positions.
  ctrl.SetTabStops({2800, 1600});
  ctrl.AppendText(std::string_view("a\tb\r\n"), Body());
  // Plain RTF text and a null pointer are refused, while a lone page break is accepted. The
  // refused "hello" must also be absent from the stream compared at the end.
  EXPECT_FALSE(ctrl.AppendRtf("{\\rtf1 hello}"));
  EXPECT_FALSE(ctrl.AppendRtf(nullptr));
  ASSERT_TRUE(ctrl.AppendRtf("{\\rtf1 \\page}"));
  modkit::ReportTable* t = ctrl.InsertTableByWidths({1000, 1000}, 1);
  ASSERT_NE(t, nullptr);
  t->SetCell(0, 0, "c1");
  t->SetCell(0, 1, "c2");
  // The view follows once the event loop turns.
  QApplication::processEvents();
  QTextDocument* view = ctrl.document();
  EXPECT_EQ(view->begin().text(), QString::fromUtf8("Title \xC3\xA9"));
  QTextBlock second = view->begin().next();
  EXPECT_EQ(second.text(), "a\tb");
  ASSERT_EQ(second.blockFormat().tabPositions().size(), 2);
  EXPECT_TRUE(view->toPlainText().contains("c1"));

  QTemporaryDir dir;
  QString path = dir.filePath("out.txt");
  int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // The control writes to a descriptor opened by the caller, who also closes it.
  EXPECT_TRUE(ctrl.StreamOutToFile(fd, modkit::kStreamText | modkit::kStreamUnicode));
  ::close(fd);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  // The stream is UTF-16, two bytes to a unit, hence the halved size.
  QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  // The page break comes out as a form feed directly before the table. A tab parts the two cells
  // and a line end closes the row.
  EXPECT_EQ(text, QString::fromUtf8("Title \xC3\xA9\r\na\tb\r\n\fc1\tc2\r\n"));
}

}  // namespace

namespace {

// Chinese prints in the Simplified Chinese face and reads back as the
// characters that were drawn, those whose glyph a radical shares (行 and
// ⾏, 气 and ⽓, 见 and ⻅, 长 and ⻓) included; the report's own face
// still prints the Latin text.
TEST_F(ReportPrintTest, ChinesePrintsInTheSimplifiedChineseFaceAndReadsBackAsDrawn) {
  // The later checks depend on this face, so a machine without it stops here with the name of the
  // package to install.
  ASSERT_EQ(modkit_ui::SimplifiedChineseFamily(), "Noto Sans CJK SC") << "fonts-noto-cjk";
  const std::string line = "运行 气 一 人 见 长 页 马 型号 新鲜空气 Station";
  ReportDocument doc;
  doc.AppendText(line + "\r\n", Body());
  const QString pdf = PrintToPdf(doc, "chinese.pdf");
  const std::string text = PdfText(pdf);
  // The line is searched for whole, so a single character read back as its radical makes the test
  // fail.
  EXPECT_NE(text.find(line), std::string::npos) << text;
  const std::string fonts = velmora::testsupport::run({"/usr/bin/pdffonts", pdf.toStdString()}).out;
  EXPECT_NE(fonts.find("NotoSansCJKsc"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("NotoSansCJKjp"), std::string::npos) << fonts;
  // Carlito is the metric-compatible substitute for the Calibri that Body() asks for, so its
  // presence shows that the Latin text kept the report's face.
  EXPECT_NE(fonts.find("Carlito"), std::string::npos) << fonts;
}

TEST(ChinesePrint, RadicalsNameTheirIdeographs) {
  // Besides real radicals the table holds code points on either side of their blocks and two
  // ordinary characters, which must come back unchanged.
  const struct {
    char16_t radical, ideograph;
  } cases[] = {{0x2F8F, 0x884C},  // ⾏ 行
               {0x2F53, 0x6C14},  // ⽓ 气
               {0x2F00, 0x4E00},  // ⼀ 一
               {0x2FD5, 0x9FA0},  // ⿕ 龠, the last Kangxi radical
               {0x2EC5, 0x89C1},  // ⻅ 见 (no decomposition: from the face)
               {0x2ED3, 0x957F},  // ⻓ 长
               {0x2EDA, 0x9875},  // ⻚ 页
               {0x2EE2, 0x9A6C},  // ⻢ 马
               {0x2E7F, 0x2E7F},  // just below the radicals
               {0x2FE0, 0x2FE0},  // just above
               {0x884C, 0x884C},
               {u'A', u'A'}};
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(modkit_ui::IdeographOfRadical(c.radical)), static_cast<int>(c.ideograph))
        << std::hex << static_cast<int>(c.radical);
}

// Only the text side of each entry is renamed, and only where it names one
// glyph; every byte keeps its place.
TEST(ChinesePrint, RepairRenamesTheTextOfEachEntryInPlace) {
  // In a bfchar pair the left value is the glyph code and the right one its text, so only the
  // right <2F53> changes. A range counting up stays as it is: from 2F00 its second glyph means
  // 2F01, the radical of 4E28, but from 4E00 it would mean 4E01.
  const struct {
    const char* name;
    // Both strings have the same length because a PDF finds its objects by byte offset, and a
    // shifted byte would break those references.
    std::string in, out;
    int changed;
  } cases[] = {
      {"bfchar", "1 beginbfchar\n<2F53> <2F53>\n<0003> <0041>\nendbfchar\n",
       "1 beginbfchar\n<2F53> <6C14>\n<0003> <0041>\nendbfchar\n", 1},
      {"bfrange array", "1 beginbfrange\n<0001> <0003> [<8FD0> <2F8F> <2EC5>]\nendbfrange\n",
       "1 beginbfrange\n<0001> <0003> [<8FD0> <884C> <89C1>]\nendbfrange\n", 2},
      {"bfrange of one glyph", "1 beginbfrange\n<0004> <0004> <2F00>\nendbfrange\n",
       "1 beginbfrange\n<0004> <0004> <4E00>\nendbfrange\n", 1},
      {"bfrange counting up", "1 beginbfrange\n<0004> <0005> <2F00>\nendbfrange\n",
       "1 beginbfrange\n<0004> <0005> <2F00>\nendbfrange\n", 0},
      {"outside a map", "<2F53> beginbfchar\n<0001> <0041>\nendbfchar <2F53>", "<2F53> beginbfchar\n<0001> <0041>\nendbfchar <2F53>", 0},
      {"a longer text", "1 beginbfchar\n<0001> <2F532F53>\nendbfchar\n", "1 beginbfchar\n<0001> <2F532F53>\nendbfchar\n", 0},
  };
  QTemporaryDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir.filePath("map.pdf").toStdString();
    ASSERT_TRUE(velmora::writeFileAtomically(path, "%PDF-1.4\n" + c.in));
    // The result counts replaced texts, not entries: the array case is one entry with three texts,
    // of which two are radicals, so it gives 2.
    EXPECT_EQ(modkit_ui::RepairPdfTextLayer(path), c.changed);
    auto read = velmora::readWholeFile(path, 1 << 20);
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "%PDF-1.4\n" + c.out);
  }
  // A file that can't be read gives -1, distinct from the 0 of a file with nothing to change.
  EXPECT_EQ(modkit_ui::RepairPdfTextLayer(dir.filePath("missing.pdf").toStdString()), -1);
}

}  // namespace

namespace {

// A paragraph that keeps with the next goes over to the next page with it
// when the page would end between them; a chain of them goes over whole,
// and a page of nothing but such lines still ends.
TEST_F(ReportPrintTest, AHeadingKeepsWithTheLineUnderIt) {
  const int perPage = LinesPerPage();
  ASSERT_GT(perPage, 10);
  // With 50 lines to a page, one heading after 49 lines is number 49 and moves, so page 2 starts
  // with it. After 48 lines the heading and its line are 48 and 49 and both fit, so page 2 starts
  // at 50. A run of 51 kept lines can't move as a whole and is cut at 50.
  struct Case {
    const char* name;
    int before;     // plain lines before
    int kept;       // lines that keep with the next
    int pageTwoStart;  // index of the line page 2 starts with
  } cases[] = {
      {"one heading at the page end", perPage - 1, 1, perPage - 1},
      {"two headings at the page end", perPage - 2, 2, perPage - 2},
      {"heading with room for its line", perPage - 2, 1, perPage},
      {"nothing plain on the page", 0, perPage + 1, perPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportDocument doc;
    int n = 0;
    for (int i = 0; i < c.before; ++i) doc.AppendText(Line(n++) + "\r\n", Body());
    // The flag goes to paragraphs appended while it is on, so it is set before the headings and
    // cleared before the plain lines.
    doc.SetKeepWithNext(true);
    for (int i = 0; i < c.kept; ++i) doc.AppendText(Line(n++) + "\r\n", Body());
    doc.SetKeepWithNext(false);
    doc.AppendText(Line(n++) + "\r\n", Body());
    // The second plain line gives the heading that has room for its line something to put on page
    // 2.
    doc.AppendText(Line(n++) + "\r\n", Body());
    const QString pdf = PrintToPdf(doc, "kept.pdf");
    ASSERT_GE(PdfPages(pdf), 2);
    const std::string one = PdfText(pdf, 1), two = PdfText(pdf, 2);
    // The three checks together fix the break: the line is on page 2, it isn't on page 1, and the
    // line before it is.
    EXPECT_NE(two.find(Line(c.pageTwoStart)), std::string::npos) << two;
    EXPECT_EQ(one.find(Line(c.pageTwoStart)), std::string::npos) << one;
    EXPECT_NE(one.find(Line(c.pageTwoStart - 1)), std::string::npos) << one;
  }
}

}  // namespace
