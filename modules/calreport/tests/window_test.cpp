// The main window, its dialogs and commands, made in the harness's host
// window around a module state of the test's own; prompts are scripted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

#include "calreport/download.h"
#include "calreport_fixture.h"
#include "calreport_module/module_state.h"
#include "corehelp/shared_files.h"
#include "datalog_sim/datalog_sim.h"
#include "dialogs.h"
#include "modhost/module_test.h"
#include "modkit/module_messages.h"
#include "modkit_ui/bmp_button.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/rename_dlg.h"
#include "modkit_ui/report_ctrl.h"
#include "platform/ini_file.h"
#include "spreadsheet/calc_cells.h"
#include "test_support.h"
#include "vel_dll_main.h"
#include "velsim/node.h"
#include "soapfixtures/soap_fixtures.h"

namespace calreport::ui {
namespace {

using stationsim::FixtureStation;

struct ScriptPrompts : Prompts {
  std::deque<bool> answers;
  std::vector<QString> asked, told;
  QString savePath;
  bool Ask(QWidget*, const QString&, const QString& text) override {
    asked.push_back(text);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void Tell(QWidget*, const QString&, const QString& text, bool) override { told.push_back(text); }
  QString SaveFile(QWidget*, const SaveRequest&) override { return savePath; }
};

// Acts on the first modal dialog of type D once it is open.
template <typename D>
void WhenOpen(std::function<void(D*)> act) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(d);
    }
  });
  timer->start();
}

QPushButton* ButtonById(QWidget* dlg, int id) {
  for (auto* b : dlg->findChildren<QPushButton*>())
    if (b->property("velControlId").toInt() == id) return b;
  return nullptr;
}

std::string Output(const std::vector<std::string>& argv) { return velmora::testsupport::run(argv).out; }

EventAll FixtureRecord(int r, const FixtureStation& f = {}) {
  EventAll rec;
  EXPECT_EQ(0, ParseBumpCalEntries(f.RecordRun(r), rec, nullptr));
  rec.detailsPresent = 1;
  return rec;
}

class CalreportWindow : public modhost::ModuleTest {
public:
  void Idle() { harness.WaitIdle(); }

  void SetUp() override {
    state.record = InputModuleData{};
    state.record.accessMask = 0xFF;
    state.langFile = harness.dataFolder() / "no-such-language.ini";
  }
  void Make() {
    window.reset(new CVelDllMain(state, harness.container()));
    auto p = std::make_unique<ScriptPrompts>();
    prompts = p.get();
    window->SetPrompts(std::move(p));
    window->setGeometry(harness.container()->rect());
    window->show();
    harness.WaitIdle();
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) state.kept.records.push_back(FixtureRecord(i % 3));
    window->FillRecordList();
  }
  QTreeWidget* List() { return window->RecordList(); }
  void Pick(int row) {
    List()->setCurrentItem(List()->topLevelItem(row));
    harness.WaitIdle();
  }
  bool Enabled(int id) { return window->Button(id)->isEnabled(); }
  std::filesystem::path Temp(const std::string& name) { return harness.dataFolder() / name; }
  // Prints the current record directly, on the harness's PDF printer.
  std::string PrintToPdf() {
    WhenOpen<QPrintDialog>([](QPrintDialog* d) { d->accept(); });
    window->PrintCurrentRecord(true);
    harness.WaitIdle();
    return harness.printerOutput().string();
  }

  ModuleState state;
  std::unique_ptr<CVelDllMain> window;
  ScriptPrompts* prompts = nullptr;
};

TEST_F(CalreportWindow, EnablementFollowsRecordsSelectionModeAndAccess) {
  struct Case {
    const char* what;
    uint8_t access;
    bool system;
    int records;
    std::function<void(CalreportWindow&)> act;
    std::map<int, bool> expected;
  };
  const std::vector<Case> cases = {
      {"no records", 0xFF, false, 0, [](CalreportWindow&) {},
       {{13407, false}, {13410, false}, {13411, false}, {13412, false}, {13418, true}, {13403, true}, {13512, false}}},
      {"access without bit 3", 0x01, false, 0, [](CalreportWindow&) {}, {{13418, false}}},
      {"station-system mode", 0xFF, true, 2, [](CalreportWindow& w) { w.Pick(0); },
       {{13403, false}, {13406, false}, {13407, false}, {13418, false}, {13410, true}}},
      {"current record", 0xFF, false, 3, [](CalreportWindow& w) { w.Pick(1); },
       {{13407, true}, {13410, true}, {13411, true}, {13512, true}, {13406, true}}},
      {"ctrl+a", 0xFF, false, 3,
       [](CalreportWindow& w) {
         w.List()->setFocus();
         QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
         QApplication::sendEvent(w.List(), &press);
         w.Idle();
         EXPECT_EQ(w.List()->selectedItems().size(), 3);
       },
       {{13406, true}, {13512, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.kept.records.clear();
    state.record.accessMask = c.access;
    state.record.link = DxbHeader{};
    state.record.link.stationMode = c.system ? 1 : 0;
    Make();
    Fill(c.records);
    c.act(*this);
    for (auto [id, on] : c.expected) EXPECT_EQ(Enabled(id), on) << id;
    if (c.system) EXPECT_EQ(window->Button(13405)->text(), "Remote Calibration/Bump Test");
  }
}

TEST_F(CalreportWindow, RowsShowImagesMarksAndSortByRecordIndex) {
  Make();
  for (int i = 0; i < 1005; ++i) {
    EventAll r = FixtureRecord(0);
    if (i == 1) r.source[source::kSource] = kSourceStationList;
    if (i == 2) r.detailsPresent = 0;
    if (i == 3) r.source[source::kSource] = kSourceStationEvent;
    state.kept.records.push_back(std::move(r));
  }
  window->FillRecordList();
  ASSERT_EQ(List()->topLevelItemCount(), 1005);
  EXPECT_EQ(List()->topLevelItem(1)->text(0), "002*");
  EXPECT_EQ(List()->topLevelItem(0)->text(1), QString::fromStdU16String(state.kept.records[0].DateText()));
  EXPECT_FALSE(List()->topLevelItem(0)->text(1).isEmpty());
  const int images[] = {1058, 1058, 1065, 1084};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(List()->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt(), images[i]) << i;
  // From record 1000 on, order by index, not by text.
  EXPECT_EQ(List()->topLevelItem(999)->text(0), "1000");
  EXPECT_EQ(List()->topLevelItem(100)->text(0), "101");
  ASSERT_TRUE(harness.Click(13402));
  EXPECT_EQ(List()->topLevelItem(0)->text(0), "1005");
  EXPECT_EQ(List()->topLevelItem(5)->text(0), "1000");
  ASSERT_TRUE(harness.Click(13401));
  EXPECT_EQ(List()->topLevelItem(0)->text(0), "001");
}

// The record list's columns hold a record's number (with the station
// mark) and its date whole: in the list's own face at their set widths, and
// widened for a larger face instead of cutting "001" to "0...".
TEST_F(CalreportWindow, TheRecordListsColumnsHoldTheirTextsInAnyFace) {
  Make();
  Fill(3);
  state.kept.records[1].source[source::kSource] = kSourceStationList;
  for (const int pixels : {0, 24}) {
    SCOPED_TRACE(pixels);
    if (pixels) {
      QFont large = List()->font();
      large.setPixelSize(pixels);
      List()->setFont(large);
    }
    window->FillRecordList();
    EXPECT_GE(List()->columnWidth(0), 54);
    EXPECT_GE(List()->columnWidth(1), 126);
    for (int r = 0; r < List()->topLevelItemCount(); ++r)
      for (int c = 0; c < 2; ++c) {
        const QModelIndex index = List()->indexFromItem(List()->topLevelItem(r), c);
        EXPECT_GE(List()->columnWidth(c), List()->sizeHintForIndex(index).width())
            << List()->topLevelItem(r)->text(c).toStdString();
      }
  }
}

TEST_F(CalreportWindow, CollapseAndTheReportOfNoRecord) {
  Make();
  EXPECT_EQ(window->ReportView()->toPlainText().trimmed(), "No current report.");
  EXPECT_EQ(window->ReportView()->geometry().x(), 192);
  ASSERT_TRUE(harness.Click(13404));
  EXPECT_EQ(window->ReportView()->geometry().x(), 1);
  EXPECT_FALSE(List()->isVisible());
  ASSERT_TRUE(harness.Click(13404));
  EXPECT_EQ(window->ReportView()->geometry().x(), 192);
  Fill(2);
  Pick(0);
  EXPECT_TRUE(window->ReportView()->toPlainText().contains("Calibration"));
  window->FillRecordList();
  EXPECT_EQ(window->ReportView()->toPlainText().trimmed(), "No current report.");
}

TEST_F(CalreportWindow, RenameShowsTheNameInTheRowAndTitleAndMarksTheProject) {
  Make();
  Fill(2);
  Pick(1);
  harness.ClearMessages();
  WhenOpen<modkit_ui::CRenameDlg>([](modkit_ui::CRenameDlg* d) {
    d->Edit()->setText("ABCDEFGHIJKLMN");
    d->accept();
  });
  window->OnCommand(13416);
  harness.WaitIdle();
  EXPECT_EQ(List()->topLevelItem(1)->text(1), "ABCDEFGHIJKLMN");
  EXPECT_TRUE(window->CurrentRecordText().endsWith("002 ABCDEFGHIJKLMN")) << window->CurrentRecordText().toStdString();
  EXPECT_GE(harness.Count(modkit::WM_HOST_CONTENT_MODIFIED), 1u);
}

TEST_F(CalreportWindow, DialogsRemoteTestEventListAndPrintOptions) {
  // Remote test: cradles 1 and 3 may be tested; calibration for cradle 3.
  {
    std::vector<uint8_t> bytes = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    CRemoteTestDlg dlg(nullptr, bytes);
    EXPECT_TRUE(dlg.Combo(0)->isEnabled());
    EXPECT_FALSE(dlg.Combo(1)->isEnabled());
    EXPECT_EQ(dlg.Combo(2)->currentText(), "Bump Test");
    dlg.Combo(2)->setCurrentIndex(2);
    EXPECT_EQ(dlg.Combo(2)->currentText(), "Calibraton");
    dlg.accept();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    std::vector<uint8_t> kept = {1, 0, 1};
    CRemoteTestDlg cancelled(nullptr, kept);
    cancelled.Combo(0)->setCurrentIndex(2);
    cancelled.reject();
    EXPECT_EQ(kept, (std::vector<uint8_t>{1, 0, 1}));
  }
  Make();
  // Event list: each button against a kept set of three and a download set
  // of four (one new record without details).
  struct Case {
    const char* what;
    int button;
    bool allDetails;
    std::vector<int> checkedRows;
    size_t runs;
    std::vector<uint16_t> selection;
    size_t changed;
  };
  const std::vector<Case> cases = {
      {"automatic, nothing missing", CEventListDlg::kAutomaticId, true, {}, 0, {}, 0},
      {"automatic", CEventListDlg::kAutomaticId, false, {}, 1, {3}, 1},
      {"download all", CEventListDlg::kDownloadAllId, false, {}, 1, {3}, 1},
      {"selection only, reversed list", CEventListDlg::kSelectionId, false, {0, 2}, 1, {3, 1}, 1},
      {"just update", CEventListDlg::kJustUpdateId, false, {}, 0, {}, 1},
      {"cancel", CEventListDlg::kCancelId, false, {}, 0, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state.kept.records.clear();
    state.download.records.clear();
    for (int i = 0; i < 3; ++i) state.kept.records.push_back(FixtureRecord(i));
    state.download.records = state.kept.records;
    if (!c.allDetails) {
      EventAll fresh = FixtureRecord(0);
      uint8_t date[6] = {25, 1, 2, 3, 4, 5};
      std::copy_n(date, 6, fresh.source.begin() + source::kDate);
      fresh.detailsPresent = 0;
      state.download.records.push_back(fresh);
    }
    harness.ClearMessages();
    state.selection.clear();
    CEventListDlg dlg(state, harness.mainWindow(), window.get());
    dlg.List()->sortByColumn(0, Qt::DescendingOrder);
    for (int row : c.checkedRows) dlg.List()->topLevelItem(row)->setCheckState(0, Qt::Checked);
    ButtonById(&dlg, c.button)->click();
    // The download asked for by 1157 runs on a link to nothing and fails;
    // only the choice matters here.
    QApplication::processEvents();
    EXPECT_EQ(state.kept.records.size(), c.allDetails ? 3u : 4u);
    EXPECT_EQ(harness.Count(modkit::WM_HOST_CONTENT_MODIFIED), c.changed);
    if (c.runs) EXPECT_EQ(state.selection, c.selection);
    else EXPECT_TRUE(state.selection.empty());
  }

  // Print options round trip through config.ini.
  WhenOpen<CExportOption>([](CExportOption* d) {
    for (auto* b : d->findChildren<QCheckBox*>())
      if (b->property("velControlId").toInt() == CExportOption::kBumpId) b->setChecked(false);
    d->accept();
  });
  window->OnCommand(13414);
  EXPECT_EQ(window->PrintOptions(), (std::array<int, 3>{1, 0, 1}));
  EXPECT_EQ(velmora::ini::getInt(corehelp::HostSettingsFile(), "report_print_option", "bump_test", 1), 0);
  Make();
  EXPECT_EQ(window->PrintOptions(), (std::array<int, 3>{1, 0, 1}));
}

// The exported certificate is the one the window shows and prints: the core
// building the same records in the module's context writes the same bytes
// as the window's export, its cells fitted in the page fonts. A controller
// product narrower than one column reaches the cradle's column with two
// TABs, a wider one with one.
TEST_F(CalreportWindow, TheWindowsExportAndTheCoresAreTheSame) {
  Make();
  FixtureStation f;
  const struct {
    std::string product, written;
  } products[] = {{"DS", "DS\\tab \\tab Cradle"},
                  {"Station controller", "Station controller\\tab \\tab Cradle"},
                  {"Station controller of the plant", "Station controller of the plant\\tab Cradle"}};
  for (const auto& p : products) {
    EventAll rec = FixtureRecord(1, f);
    std::fill_n(rec.entry.begin() + entry::kControllerProduct, 32, 0);
    std::copy(p.product.begin(), p.product.end(), rec.entry.begin() + entry::kControllerProduct);
    state.kept.records.push_back(rec);
  }
  state.kept.records.push_back(FixtureRecord(0, f));
  window->FillRecordList();
  List()->selectAll();
  harness.WaitIdle();
  const auto path = Temp("window.rtf");
  ASSERT_EQ(window->ExportSelectedReports(path), 0);
  std::ifstream in(path, std::ios::binary);
  const std::string windowRtf((std::istreambuf_iterator<char>(in)), {});

  std::vector<const EventAll*> records;
  for (const auto& r : state.kept.records) records.push_back(&r);
  CLangManager labels(state.langFile, "report", state.languageIndex);
  ReportContext ctx = state.MakeReportContext(labels);
  modkit::ReportDocument doc;
  BuildSelectedReports(records, window->PrintOptions(), doc, ctx);
  EXPECT_EQ(doc.ToRtf(), windowRtf);
  for (const auto& p : products) EXPECT_NE(windowRtf.find(p.written), std::string::npos) << p.written;
}

TEST_F(CalreportWindow, ExportsWriteRtfAndCsvThatOtherReadersRead) {
  Make();
  FixtureStation f;
  state.kept.records.push_back(FixtureRecord(0, f));
  state.kept.records.push_back(FixtureRecord(1, f));
  window->FillRecordList();
  List()->selectAll();
  harness.WaitIdle();
  const auto rtf = Temp("reports.rtf");
  ASSERT_EQ(window->ExportSelectedReports(rtf), 0);
  // The export builds its document apart: the hidden print buffer neither
  // keeps the reports nor lays them out again as rich text afterwards.
  QApplication::processEvents();
  EXPECT_TRUE(window->DocumentBuffer()->Report().IsEmpty());
  EXPECT_TRUE(window->DocumentBuffer()->document()->isEmpty());
  std::ifstream in(rtf);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  size_t pages = 0;
  for (size_t at = bytes.find("\\page"); at != std::string::npos; at = bytes.find("\\page", at + 1))
    if (bytes.compare(at, 6, "\\pagew") && bytes.compare(at, 6, "\\pageh") && bytes.compare(at, 6, "\\pagen")) ++pages;
  const std::string text = Output({"/usr/bin/unrtf", "--text", rtf.string()});
  EXPECT_NE(text.find("Calibration"), std::string::npos) << text.substr(0, 400);
  EXPECT_GE(pages, 1u);
  // Nothing selected: refused.
  List()->clearSelection();
  EXPECT_EQ(window->ExportSelectedReports(Temp("none.rtf")), 0xFFFD);
  EXPECT_FALSE(std::filesystem::exists(Temp("none.rtf")));

  // Raw data: commas only for the extension exactly "csv" (a comma inside a
  // sensor name stays one cell), RTF only for exactly "rtf"; any other
  // spelling gives tab-separated plain text.
  state.kept.records[0].results[0][result::kName + 2] = ',';
  List()->selectAll();
  struct RawCase {
    const char* name;
    const char* form;  // "csv", "tab" or "rtf"
  };
  for (const RawCase c : {RawCase{"raw.csv", "csv"}, RawCase{"RAW2.CSV", "tab"}, RawCase{"raw.rtf", "rtf"},
                          RawCase{"RAW3.RTF", "tab"}, RawCase{"raw.txt", "tab"}}) {
    SCOPED_TRACE(c.name);
    prompts->savePath = QString::fromStdString(Temp(c.name).string());
    window->OnCommand(13456);
    ASSERT_TRUE(std::filesystem::exists(Temp(c.name)));
    const std::string form = velmora::testsupport::python(
        "import csv,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "if b.startswith(b'{\\\\rtf'): print('rtf'); sys.exit()\n"
        "t=b.decode('utf-16-le')\n"
        "comma=list(csv.reader(t.splitlines()))\n"
        "tab=[l.split('\\t') for l in t.splitlines()]\n"
        "if any(c.startswith('CO,') for r in comma for c in r) and max(len(r) for r in comma) > 3: print('csv')\n"
        "elif max(len(r) for r in tab) > 3: print('tab')\n"
        "else: print('neither')\n",
        {Temp(c.name).string()}).out;
    EXPECT_EQ(form, std::string(c.form) + "\n");
  }
  // A folder that cannot be written: the error, and no file.
  prompts->savePath = QString::fromStdString((Temp("missing") / "x.csv").string());
  window->OnCommand(13456);
  ASSERT_FALSE(prompts->told.empty());
  EXPECT_EQ(prompts->told.back(), "Failed to save the file.");

  // A report file that cannot be written: 0xFFFD and nothing else, not even
  // a record queued for the fleet service; one that is written queues each.
  {
    velmora::testing::FleetService fleet;
    const std::string url = fleet.url();
    state.record.fleetServiceUrl = url.c_str();
    state.uploads = MakeCalibrationUploadQueue(state.record, FleetContext{});
    List()->selectAll();
    EXPECT_EQ(window->ExportSelectedReports(Temp("missing") / "x.rtf"), 0xFFFD);
    state.uploads->Shutdown();
    EXPECT_TRUE(fleet.requests().empty());
    state.uploads = MakeCalibrationUploadQueue(state.record, FleetContext{});
    EXPECT_EQ(window->ExportSelectedReports(Temp("queued.rtf")), 0);
    EXPECT_TRUE(harness.WaitFor(
        [&] {
          size_t n = 0;
          for (const auto& r : fleet.requests()) n += r.operation == "SendMessage";
          return n >= 6;  // three messages for each of the two records
        },
        15000));
    state.uploads->Shutdown();
    state.uploads.reset();
    state.record.fleetServiceUrl = nullptr;
  }

  // All print options off: an empty RTF document.
  for (const char* key : {"calibration", "bump_test", "violation"})
    velmora::ini::writeString(corehelp::HostSettingsFile(), "report_print_option", key, "0");
  Make();
  window->FillRecordList();
  List()->selectAll();
  ASSERT_EQ(window->ExportSelectedReports(Temp("empty.rtf")), 0);
  const std::string empty = Output({"/usr/bin/unrtf", "--text", Temp("empty.rtf").string()});
  EXPECT_EQ(empty.find("Calibration"), std::string::npos) << empty;
  std::ifstream emptyIn(Temp("empty.rtf"));
  std::string head(6, '\0');
  emptyIn.read(head.data(), 6);
  EXPECT_EQ(head, "{\\rtf1");
}

// The raw data export in every plain-text form, opened in LibreOffice Calc
// as each is split (commas for "csv", TABs for any other spelling), formulas
// evaluated: station texts that a spreadsheet would run or split stay whole
// cells of text, and no cell is a formula. The files are UTF-16 with their
// byte-order mark, so Calc and file(1) know them without being told.
TEST_F(CalreportWindow, RawDataOpenedInCalcHoldsNoFormula) {
  Make();
  FixtureStation f;
  state.kept.records.push_back(FixtureRecord(0, f));
  EventAll& rec = state.kept.records[0];
  auto put = [&](uint8_t* at, size_t width, std::string_view text) {
    std::fill_n(at, width, 0);
    std::copy(text.begin(), text.end(), at);
  };
  put(rec.entry.data() + entry::kInstrumentProduct, 32, "a,=1+1");
  put(rec.entry.data() + entry::kInstrumentModel, 16, "\"q\",=3+3");
  put(rec.entry.data() + entry::kInstrumentSerial, 16, "=2+2");
  put(rec.results[0].data() + result::kName, 10, "@SUM(1)");
  window->FillRecordList();
  List()->selectAll();
  harness.WaitIdle();
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* name : {"raw.csv", "RAW2.CSV", "raw.txt"}) {
    prompts->savePath = QString::fromStdString(Temp(name).string());
    window->OnCommand(13456);
    files.push_back({std::string(name) == "raw.csv" ? "comma" : "tab", Temp(name).string()});
    std::ifstream in(Temp(name), std::ios::binary);
    std::string mark(2, '\0');
    in.read(mark.data(), 2);
    EXPECT_EQ(mark, "\xFF\xFE") << name;
    EXPECT_NE(Output({"/usr/bin/file", "-b", Temp(name).string()}).find("UTF-16, little-endian"), std::string::npos)
        << name;
  }
  const auto calc = velmora::testsupport::OpenInCalc(files);
  ASSERT_EQ(calc.exitCode, 0) << calc.output;
  for (const auto& [sep, file] : files) {
    std::vector<std::string> formulas;
    const std::set<std::string> values = calc.Values(file, formulas);
    ASSERT_TRUE(calc.cells.count(file)) << calc.output;
    EXPECT_EQ(formulas, std::vector<std::string>{}) << file;
    for (const char* text : {"a,=1+1", "\"q\",=3+3", "'=2+2", "Raw Counts", "Product Name"})
      EXPECT_TRUE(values.count(text)) << text << " in " << file;
    // The sensor label, with its unit, in both tables.
    const auto& cells = calc.cells.at(file);
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](const auto& c) { return c.value.rfind("'@SUM(1)(", 0) == 0; }),
              2)
        << file;
  }
}

TEST_F(CalreportWindow, PrintsThroughTheKitsChainToPdf) {
  Make();
  Fill(1);
  Pick(0);
  const std::string pdf = PrintToPdf();
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string info = Output({"/usr/bin/pdfinfo", pdf});
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  const std::string text = Output({"/usr/bin/pdftotext", pdf, "-"});
  EXPECT_NE(text.find("Calibration"), std::string::npos);
  // The host's question whether it may print.
  EXPECT_EQ(harness.SendToModule(0, 0, 0), 0u);
}

// The printed certificates keep their columns whatever a cell's width: in
// a step table every value stands under its heading, on its sensor's line;
// in the station block each unit's values stand under its name. Read with
// pdftotext -layout.
TEST_F(CalreportWindow, PrintedCertificatesKeepTheirColumns) {
  Make();
  FixtureStation f;
  EventAll rec = FixtureRecord(1, f);  // inlet mode: gas names with their inlet
  // A gas name wider than its column, and a controller product narrower than
  // the two stops it spans.
  std::string longGas = "Carbon monoxide in nitrogen balance";
  for (auto& g : rec.gases) {
    std::fill_n(g.begin() + gas::kName, 48, 0);
    std::copy(longGas.begin(), longGas.end(), g.begin() + gas::kName);
  }
  const std::string shortProduct = "DS";
  std::fill_n(rec.entry.begin() + entry::kControllerProduct, 32, 0);
  std::copy(shortProduct.begin(), shortProduct.end(), rec.entry.begin() + entry::kControllerProduct);
  state.kept.records.push_back(rec);
  window->FillRecordList();
  Pick(0);
  const std::string pdf = PrintToPdf();
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text = Output({"/usr/bin/pdftotext", "-layout", pdf, "-"});
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  auto lineWith = [&](const std::string& what, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(what) != std::string::npos) return i;
    return lines.size();
  };
  // Span table: the header, then the CO sensor's line.
  const size_t span = lineWith("Span Calibration Results");
  ASSERT_LT(span, lines.size()) << text;
  const size_t head = lineWith("Before Cal.", span);
  ASSERT_LT(head, lines.size()) << text;
  const size_t row = lineWith("CO(", head);
  ASSERT_LT(row, lines.size()) << text;
  const std::string& h = lines[head];
  const std::string& r = lines[row];
  auto near = [](size_t a, size_t b) { return (a > b ? a - b : b - a) <= 2; };
  // The concentration under "Conc.", the readings under theirs, the result
  // under "Result", all on the sensor's own line.
  EXPECT_TRUE(near(r.find("1000", h.find("Gas")), h.find("Conc."))) << h << "\n" << r;
  EXPECT_TRUE(near(r.find("Pass"), h.find("Result"))) << h << "\n" << r;
  EXPECT_EQ(lines[row + 1].find("Pass"), std::string::npos) << "no result wrapped alone";
  // The cut gas name ends before the concentration column.
  EXPECT_NE(r.find("Carbon"), std::string::npos) << r;
  EXPECT_LT(r.find("Carbon"), h.find("Conc."));

  // The bump certificate (printed second): the controller spans two stops,
  // and a short controller product name leaves the cradle's values under
  // "Cradle" all the same.
  const size_t bump = lineWith("BUMP TEST CERTIFICATE");
  ASSERT_LT(bump, lines.size()) << text;
  const size_t units = lineWith("Controller", bump);
  ASSERT_LT(units, lines.size()) << text;
  const size_t cradleAt = lines[units].find("Cradle");
  ASSERT_NE(cradleAt, std::string::npos) << lines[units];
  for (const char* label : {"Product Name", "Model Name", "Serial Number"}) {
    SCOPED_TRACE(label);
    const size_t at = lineWith(label, units);
    ASSERT_LT(at, lines.size());
    const std::string value = std::string(label) == "Product Name" ? "Cradle"
                              : std::string(label) == "Model Name" ? "OMB2-R"
                                                                   : "CRD0001";
    EXPECT_TRUE(near(lines[at].find(value, lines[at].find(label) + std::strlen(label)), cradleAt))
        << lines[units] << "\n" << lines[at];
  }
}

// A printed page never ends with a heading or the column titles of a
// table: they go over to the page of their first row, in both languages
// and on A4 and Letter paper. Read page by page with pdftotext -layout.
TEST_F(CalreportWindow, APrintedPageNeverEndsWithAHeadingOrColumnTitles) {
  const struct {
    const char* name;
    int language;
    std::vector<std::string> titles;
  } languages[] = {
      {"English", 0, {"Fresh Air Calibration Results", "Zero Calibration Results", "Span Calibration Results",
                      "Span2 Calibration Results", "Reading", "Sensors Enabled", "SENSOR INFORMATION",
                      "Sensors Installed", "Instrument Tested", "CALIBRATION DETAILED RESULTS"}},
      {"Simplified Chinese", 1, {"新鲜空气标定结果", "零点标定结果", "量程标定结果", "量程 2 标定结果", "读数",
                                 "已启用的传感器", "传感器信息", "已安装的传感器", "被测仪器", "标定详细结果"}},
  };
  for (const auto& l : languages) {
    for (const auto paper : {QPageSize::A4, QPageSize::Letter}) {
      SCOPED_TRACE(std::string(l.name) + (paper == QPageSize::A4 ? " on A4" : " on Letter"));
      window.reset();
      state.kept.records.clear();
      state.OpenLanguageTexts(CALREPORT_LANG_FILE, l.language);
      state.languageIndex = l.language;
      Make();
      Fill(1);
      Pick(0);
      harness.printer()->setPageSize(QPageSize(paper));
      const std::string pdf = PrintToPdf();
      const std::string info = Output({"/usr/bin/pdfinfo", pdf});
      const size_t at = info.find("Pages:");
      ASSERT_NE(at, std::string::npos) << info;
      const int pages = std::atoi(info.c_str() + at + 6);
      ASSERT_GE(pages, 2) << info;
      for (int page = 1; page < pages; ++page) {
        const std::string text =
            Output({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
          if (line.find_first_not_of(" \f") != std::string::npos) lines.push_back(line);
        ASSERT_GE(lines.size(), 2u) << text;
        const std::string& last = lines[lines.size() - 2];  // the last above the page number
        for (const auto& title : l.titles)
          EXPECT_EQ(last.find(title), std::string::npos) << "page " << page << " ends with " << last << "\n" << text;
      }
    }
  }
}

TEST_F(CalreportWindow, UpdateEventInfoListsThenDownloadsThroughTheEventList) {
  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim records;
  FixtureStation f;
  for (int r = 0; r < 3; ++r) {
    auto body = f.RecordRun(r);
    records.events.push_back(datalogsim::BlockOf(
        stationsim::RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body), body));
  }
  records.installEventsOn(*node);
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  state.record.link = harness.instrument().link;
  std::memcpy(state.record.serial, harness.instrument().serial, sizeof state.record.serial);
  Make();
  prompts->answers = {true};
  WhenOpen<CEventListDlg>([](CEventListDlg* d) { ButtonById(d, CEventListDlg::kAutomaticId)->click(); });
  window->OnCommand(13403);
  // 1157 runs the download of the three records in mode 3.
  // The records are read only while no download runs: its worker writes them.
  const bool done = harness.WaitFor(
      [&] {
        return !qobject_cast<modkit_ui::CProcessDlg*>(QApplication::activeModalWidget()) &&
               state.kept.records.size() == 3 && state.kept.records[2].detailsPresent;
      },
      15000);
  for (auto& t : prompts->told) ADD_FAILURE() << t.toStdString();
  ASSERT_TRUE(done) << state.kept.records.size() << " asked " << prompts->asked.size();
  harness.WaitIdle();
  EXPECT_TRUE(prompts->told.empty()) << prompts->told.front().toStdString();
  EXPECT_EQ(List()->topLevelItemCount(), 3);
  for (auto& r : state.kept.records) EXPECT_FALSE(r.results.empty());

  // Erase: refused, then done.
  prompts->answers = {false};
  window->OnCommand(13418);
  EXPECT_EQ(records.erases(), 0);
  prompts->answers = {true};
  window->OnCommand(13418);
  EXPECT_EQ(records.erases(), 1);
  EXPECT_TRUE(prompts->told.empty());
}

// An erase the instrument does not carry out is an unknown error under the
// information caption: 0 when no reply came, else the refusal's code.
TEST_F(CalreportWindow, AFailedEraseIsAnUnknownError) {
  auto node = std::make_shared<velsim::Node>();
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  state.record.link = harness.instrument().link;
  std::memcpy(state.record.serial, harness.instrument().serial, sizeof state.record.serial);
  Make();
  struct Case {
    const char* what;
    velsim::Reply reply;
    bool refused;  // the code is the instrument's refusal ('q' in its high byte), else 0
  };
  const Case cases[] = {
      {"no reply", velsim::Reply::silent(), false},
      {"refused", velsim::Reply::refuse(0x22), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    node->registerCommand(0x2288, [r = c.reply](velsim::Node&, const velsim::Request&) { return r; });
    struct Told : ScriptPrompts {
      std::vector<std::pair<QString, bool>> boxes;
      void Tell(QWidget* w, const QString& caption, const QString& text, bool error) override {
        ScriptPrompts::Tell(w, caption, text, error);
        boxes.emplace_back(caption, error);
      }
    };
    auto p = std::make_unique<Told>();
    Told* told = p.get();
    p->answers = {true};
    window->SetPrompts(std::move(p));
    window->OnCommand(13418);
    ASSERT_EQ(told->told.size(), 1u);
    const std::string text = told->told[0].toStdString();
    int code = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "Unknown Error(%d).", &code), 1) << text;
    if (c.refused) EXPECT_EQ(code >> 8, 0x71) << text;
    else EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(told->boxes[0].first, "INFORMATION");
    EXPECT_FALSE(told->boxes[0].second);
  }
}

}  // namespace
}  // namespace calreport::ui
