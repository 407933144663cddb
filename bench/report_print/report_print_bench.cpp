// A report of about 200 pages, as the modules build them: titles, headings,
// tab-separated blocks and large tables, with page breaks between sections.
// RATIO print_vs_qt: the paginator's PDF print over Qt's own print of the
// same document, wall-clock medians in one run (goal: 1.5 or less).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdio>
#include <memory>

#include "velbench/ratio.h"
#include "modkit/report_document.h"
#include "modkit_ui/report_layout.h"

namespace {

// Prints one generated report to PDF through the paginator and through Qt, and times pagination
// alone as well. Report() builds the document once and the benchmarks share it read-only; the Qt
// side works on a QTextDocument converted from it. The ratio benchmark alternates the two prints
// and accepts a run only if its file was really written. main has to create the QApplication
// before any benchmark runs, because text layout needs its fonts.
modkit::ReportTextFormat Fmt(int height, bool bold = false, bool underline = false,
                             uint16_t align = modkit::kAlignLeft) {
  modkit::ReportTextFormat f;
  f.faceName = "Calibri";
  f.height = height;
  f.bold = bold;
  f.underline = underline;
  f.alignment = align;
  return f;
}

const modkit::ReportDocument& Report() {
  static const modkit::ReportDocument doc = [] {
    modkit::ReportDocument d;
    char buf[128];
    // A smoke run only shows that the print works: a tenth of the report.
    const int sections = velbench::Smoke() ? 4 : 40;
    for (int section = 0; section < sections; ++section) {
      // The break goes between sections, so the first one does not start with a blank page.
      if (section > 0) d.AppendRtf("{\\rtf1 \\page}");
      d.AppendText("CALIBRATION CERTIFICATE\r\n", Fmt(256, true, false, modkit::kAlignCenter));
      std::snprintf(buf, sizeof buf, "Event %d\r\n\r\n", section + 1);
      d.AppendText(buf, Fmt(225, false, true));
      d.SetTabStops({2800, 1600, 1600, 1600, 1600, 1600});
      for (int line = 0; line < 40; ++line) {
        std::snprintf(buf, sizeof buf, "Sensor %d\t%d.%02d\tPass\t%d days\t2026-03-%02d\r\n", line, line, line * 3 % 100,
                      line * 7, line % 28 + 1);
        d.AppendText(buf, Fmt(196));
      }
      d.AppendRtf("{\\rtf1 \\page}");
      d.AppendText("Sheet\r\n\r\n", Fmt(200, false, true));
      modkit::ReportTable* t = d.InsertTableByWidths({900, 2400, 1200, 1200, 1200, 1200}, 170);
      for (int r = 0; r < 170; ++r) {
        std::snprintf(buf, sizeof buf, "%d", r + 1);
        t->SetCell(r, 0, buf, Fmt(180));
        // Row 169, the last, reads "2026-01-02 12:49:43": 169 % 28 + 1 = 2, 169 % 60 = 49 and 1183
        // % 60 = 43.
        std::snprintf(buf, sizeof buf, "2026-01-%02d 12:%02d:%02d", r % 28 + 1, r % 60, (r * 7) % 60);
        t->SetCell(r, 1, buf, Fmt(180));
        for (int c = 2; c < 6; ++c) {
          std::snprintf(buf, sizeof buf, "%d.%d", r * c % 1000, c);
          t->SetCell(r, c, buf, Fmt(180));
        }
      }
      d.AppendText("\r\n", Fmt(180));
    }
    return d;
  }();
  return doc;
}

// The caller owns the printer and makes a new one for each print, since destroying it is what
// completes the file. Both sides get the same resolution and Letter page from here.
std::unique_ptr<QPrinter> PdfPrinter(const QString& path) {
  auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p->setOutputFormat(QPrinter::PdfFormat);
  p->setOutputFileName(path);
  p->setPageSize(QPageSize(QPageSize::Letter));
  return p;
}

void BM_PaginatorPrintPdf(benchmark::State& state) {
  QTemporaryDir dir;
  int pages = 0;
  for (auto _ : state) {
    auto printer = PdfPrinter(dir.filePath("ours.pdf"));
    // Made anew in each iteration, so layout is paid for every time along with the painting. It is
    // declared after the printer and so is destroyed before it; finishing the PDF also falls
    // inside the timed iteration.
    modkit_ui::ReportPaginator paginator(Report());
    if (!paginator.Print(printer.get())) state.SkipWithError("print failed");
    pages = paginator.PageCount();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PaginatorPrintPdf)->Unit(benchmark::kMillisecond);

// Keeps one paginator and lays the report out again on each pass. The printer serves only as the
// device to paginate for; nothing is printed to it.
void BM_PaginatorPaginateOnly(benchmark::State& state) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  modkit_ui::ReportPaginator paginator(Report());
  for (auto _ : state) {
    paginator.Paginate(&printer);
    benchmark::DoNotOptimize(paginator.PageCount());
  }
  state.counters["pages"] = paginator.PageCount();
}
BENCHMARK(BM_PaginatorPaginateOnly)->Unit(benchmark::kMillisecond);

// The reference: Qt's own paginated print of the same text document.
void BM_QTextDocumentPrintPdf(benchmark::State& state) {
  QTemporaryDir dir;
  QTextDocument text;
  // Converted once ahead of the loop, so the timing covers Qt's print but not the conversion.
  modkit_ui::BuildReportTextDocument(Report(), &text);
  int pages = 0;
  for (auto _ : state) {
    auto printer = PdfPrinter(dir.filePath("qt.pdf"));
    text.print(printer.get());
  }
  {
    // Counting pages means changing the layout's device and page size, so it is done on a second
    // document, outside the timed loop.
    QTextDocument probe;
    modkit_ui::BuildReportTextDocument(Report(), &probe);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The layout must measure at the printer's resolution, because the page size set next is in
    // that printer's pixels.
    probe.documentLayout()->setPaintDevice(&printer);
    probe.setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
    pages = probe.pageCount();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_QTextDocumentPrintPdf)->Unit(benchmark::kMillisecond);

// Ours against Qt's print of the same document, alternately on the wall
// clock, medians; both PDFs must be there and not empty.
void BM_RatioToQt(benchmark::State& state) {
  QTemporaryDir dir;
  QTextDocument text;
  modkit_ui::BuildReportTextDocument(Report(), &text);
  const QString ours = dir.filePath("ratio-ours.pdf"), qt = dir.filePath("ratio-qt.pdf");
  // A missing file has size 0 here, so this one test covers both an absent and a nearly empty PDF.
  auto written = [](const QString& path) { return QFileInfo(path).size() > 1024; };
  auto paginator = [&] {
    // Without this, a print that wrote nothing could pass on the file left by the run before.
    QFile::remove(ours);
    auto printer = PdfPrinter(ours);
    modkit_ui::ReportPaginator p(Report());
    // Forty sections hold 79 explicit breaks, so about 80 pages come from those alone; passing 100
    // takes tables that really flow onto further pages. The smoke report has 4 sections and 7
    // breaks, against a limit of 10.
    const bool printed = p.Print(printer.get()) && p.PageCount() > (velbench::Smoke() ? 10 : 100);
    printer.reset();  // the PDF is finished when its printer goes
    return printed && written(ours);
  };
  auto reference = [&] {
    QFile::remove(qt);
    auto printer = PdfPrinter(qt);
    text.print(printer.get());
    // Has to come before the size check, as the file is complete only once the printer is
    // destroyed.
    printer.reset();
    return written(qt);
  };
  velbench::Medians m;
  for (auto _ : state) m = velbench::Alternate(velbench::Pick(5, 3), paginator, reference);
  velbench::Report(state, "print_vs_qt", m, "<=1.5", "a print failed");
}
// The single iteration holds the whole alternating series; Pick chooses 5 or 3 as its length.
BENCHMARK(BM_RatioToQt)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the QApplication is constructed, which is when Qt picks its platform
  // plugin. A value already in the environment is kept; otherwise no display is needed.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt takes its own options out of argc and argv first, and the benchmark library then parses
  // what remains.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
