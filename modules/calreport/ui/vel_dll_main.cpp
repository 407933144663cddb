/*
 * Draws and drives the calibration report window: a toolbar, a record list, a report view and a
 * hidden second report control used for printing. Buttons and menu items go through OnCommand,
 * while host requests arrive as HostMessage events. Records live in state_.kept.records, and list
 * rows, currentItem_ and download requests refer to them by position in that vector. A download
 * runs on a worker behind a modal dialog in RunProcess; the list is refilled only once the worker
 * has let go of the records. After each run the callers must check that the window still exists
 * before touching it.
 */
#include "vel_dll_main.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QTreeWidget>

#include <cmath>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "calreport_module/module_state.h"
#include "corehelp/shared_files.h"
#include "dialogs.h"
#include "list_items.h"
#include "modkit/device_link.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/bmp_button.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/queued_call.h"
#include "modkit_ui/rename_dlg.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_layout.h"
#include "modkit_ui/report_print.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace calreport::ui {

namespace {
// Smallest widths of the number and date columns, in pixels. Together they take 180 of the 188
// that LayoutChildren gives the list; FillRecordList may widen them but does not go below them.
constexpr int kRecordColumnWidths[2] = {54, 126};
}  // namespace

namespace {
using modkit_ui::CBmpButton;
using modkit_ui::HostMessage;
using modkit_ui::kControlIdProperty;

// What ExportSelectedReports returns when nothing is selected, the path is empty or the file
// cannot be written. OnExportMessage only tests for nonzero, so these cases end in the same
// message.
constexpr uint16_t kExportFailed = 0xFFFD;

QPixmap Png(int id) { return QPixmap(QString(":/calreport/png/%1.png").arg(id)); }

// The four list images, decoded once: a list of thousands of rows shares them.
const QIcon& ListIcon(int id) {
  // The map keeps its nodes in place when it grows, so a reference returned earlier stays valid
  // after another id is added.
  static std::map<int, QIcon> icons;
  auto it = icons.find(id);
  if (it == icons.end()) it = icons.emplace(id, QIcon(Png(id))).first;
  return it->second;
}

// One toolbar button. The section, key and default text look up its tooltip in the language file,
// and the id is what the click hands to OnCommand.
struct ToolbarEntry {
  int id;
  const char* section;
  const char* key;
  const char* def;
  // Numbers of the PNG resources, resolved by Png, for the button at rest and under the mouse.
  int normal, hover;
  bool separatorAfter;
};
// Buttons stand from left to right in this order. Code that calls Button(id) without a null test
// depends on the id having an entry here.
const ToolbarEntry kToolbar[] = {
    {kIdOrder, "main", "btn_order", "Order", 1035, 1053, false},
    {kIdReverse, "main", "btn_reverse", "Reverse", 1037, 1055, false},
    {kIdCollapse, "main", "btn_expand_collapse", "Expand/Collapse", 1028, 1046, true},
    {kIdUpdateList, "main", "btn_update_event_info", "Update Event Info", 1033, 1022, true},
    {kIdDownloadAll, "main", "btn_download_all_data", "Download All Data", 1026, 1044, false},
    {kIdDownloadSelected, "main", "btn_download_selected", "Download Selected Event(s)", 1025, 1043, false},
    {kIdDownloadCurrent, "main", "btn_download_current", "Download Current Event", 1027, 1045, true},
    {kIdCalReport, "report", "calibration_report", "Calibration Report", 1079, 1082, false},
    {kIdBumpReport, "report", "bump_test_report", "Bump Test Report", 1078, 1081, false},
    {kIdViolationReport, "report", "policy_violations_report", "Policy Violations Report", 1080, 1083, true},
    {kIdExportReports, "main", "btn_export_selected", "Export Selected Event(s)", 1031, 1049, false},
    {kIdPrintOptions, "main", "btn_export_opt", "Export Option", 1075, 1076, true},
    {kIdErase, "main", "btn_delete", "Erase Datalog", 1063, 1064, false},
};

// The widths in the format are minimums, so the year keeps its four digits: 7 March 2025 gives
// VEL_EXPORT_20250307. Two exports on one day are offered the same name.
QString DefaultExportName() {
  QDate d = QDate::currentDate();
  return QString::asprintf("VEL_EXPORT_%02d%02d%02d", d.year(), d.month(), d.day());
}

// Adapts the core's job to the progress dialog: the dialog's cancel becomes
// the job's stop request, its progress the dialog's bar and status.
modkit_ui::CProcessDlg::Job DialogJob(velmora::Worker<int>::Job job) {
  return [job = std::move(job)](const modkit_ui::ProcessJob& ctx) {
    // The core job understands a stop_token while the dialog only answers a question, so a small
    // thread asks it every 20 ms and turns a yes into a stop request. The source is declared
    // before the thread, which is therefore joined before the source is destroyed.
    std::stop_source stop;
    std::jthread watch([&](std::stop_token own) {
      // When the job returns by itself, the jthread destructor sets this token and joins. The
      // thread is then gone before ctx, which it holds by reference, can go out of use.
      while (!own.stop_requested()) {
        if (ctx.StopRequested()) {
          stop.request_stop();
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    velmora::Worker<int>::ProgressFn progress = [&ctx](const velmora::Progress& p) {
      ctx.SetProgressPos(p.position);
      // An empty status means the text has not changed; passing it on would blank the line at each
      // step of the bar.
      if (!p.status.empty()) ctx.SetStatusText(p.status);
    };
    return job(stop.get_token(), progress);
  };
}

// Stands between a run's worker and the window. The worker replaces the
// record sets as it merges, so the window may refill its list from them only
// once the run has let go: the new-data notice is held until then. The
// project's modified mark goes to the host at once, as it reads no records;
// the host window is found on the UI thread, before the run.
class RunNotifier : public ModelNotifier {
public:
  RunNotifier(CVelDllMain* window, QWidget* host) : window_(window), host_(host) {}
  void DataChanged() override { dataChanged_ = true; }
  void ContentModified() override { modkit_ui::PostHostMessage(host_, modkit::WM_HOST_CONTENT_MODIFIED); }
  // Called on the UI thread after the worker has ended; the window may have
  // gone with the module meanwhile.
  void RunOver() {
    // Taking and clearing the flag in one step folds any number of notices from the run into a
    // single refill. The window is tested because it may have been deleted while the dialog was
    // open.
    if (dataChanged_.exchange(false) && window_) window_->DataChanged();
  }

private:
  // Guarded pointers turn null when their widgets are deleted, which lets the notifier outlive the
  // window.
  QPointer<CVelDllMain> window_;
  QPointer<QWidget> host_;
  // Set on the worker's thread and read on the UI thread, hence atomic.
  std::atomic<bool> dataChanged_{false};
};
}  // namespace

CVelDllMain::CVelDllMain(ModuleState& state, QWidget* container)
    : QWidget(container), state_(state), prompts_(std::make_unique<QtPrompts>()) {
  setObjectName("CVelDllMain");
  // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The module's documents are fitted in the page fonts, whichever road
  // builds them.
  state_.measure = modkit_ui::TextWidthTwips;
  configIni_ = corehelp::HostSettingsFile();
  // The three options stand in the order calibration, bump test, violation, the same 0 to 2
  // numbering as the report kinds. A key absent from the file counts as switched on.
  printOptions_[0] = velmora::ini::getInt(configIni_, "report_print_option", "calibration", 1);
  printOptions_[1] = velmora::ini::getInt(configIni_, "report_print_option", "bump_test", 1);
  printOptions_[2] = velmora::ini::getInt(configIni_, "report_print_option", "violation", 1);
  title_ = Main("datalog_title", "Reports", 100);
  // Text that is not a number converts to 0, which leaves the label unpadded; larger values are
  // held at 32.
  labelWidth_ = std::clamp(Main("column_width", "20", 16).toInt(), 0, 32);
  {
    // The label is padded in a fixed-pitch font to the label width in blanks.
    QString label = Main("product_name", "Product Name:", 32);
    QFont courier("Courier New", 9);
    courier.setStyleHint(QFont::TypeWriter);
    QFontMetrics fm(courier);
    const int e = fm.horizontalAdvance(label), b = std::max(1, fm.horizontalAdvance(' '));
    // Missing width counted in blanks. With a width of 20, blanks of 7 pixels and the 13-character
    // default label measuring 91, this is (140 - 91) / 7 = 7, which makes 20 characters. A label
    // already wide enough gives zero or less and is not shortened here; the cut to 31 characters
    // follows below.
    const int n = static_cast<int>(std::lround(double(labelWidth_ * b - e) / b));
    if (n >= 1) label += QString(n, ' ');
    productNameLabel_ = label.left(31).toStdString();
  }

  CreateToolbar();

  list_ = new QTreeWidget(this);
  list_->setProperty(kControlIdProperty, kIdRecordList);
  list_->setColumnCount(2);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setIconSize(QSize(18, 18));
  // The rows are read in the window's own small face, in which the columns'
  // widths hold a record's number and date.
  QFont rows(QStringLiteral("Arial"));
  rows.setPixelSize(12);
  list_->setFont(rows);
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, kRecordColumnWidths[0]);
  list_->setColumnWidth(1, kRecordColumnWidths[1]);
  list_->setUniformRowHeights(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The column and order are chosen first because switching sorting on sorts at once by whatever
  // is set then.
  list_->sortByColumn(0, Qt::AscendingOrder);
  list_->setSortingEnabled(true);
  // The current row and the selection can change without each other, for example when Ctrl-click
  // removes a row from the selection, so both signals lead to the same update. OnItemChanged must
  // therefore tolerate being called twice for one click.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { OnItemChanged(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnItemChanged(); });
  // Rename opens a modal dialog with its own event loop. Queuing the command lets the list finish
  // handling the double click before that loop starts.
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this] { QMetaObject::invokeMethod(this, [this] { OnCommand(kIdRename); }, Qt::QueuedConnection); });
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popup_->popup(list_->viewport()->mapToGlobal(p)); });

  // Two controls of the same kind: view_ is the one OnReportButton shows, while buffer_ stays
  // hidden and collects the pages for PrintCurrentRecord.
  for (int id : {kIdReportView, kIdDocumentBuffer}) {
    auto* c = new modkit_ui::CReportCtrl(this);
    c->setProperty(kControlIdProperty, id);
    c->setReadOnly(true);
    c->Initialize();
    c->SetTabStops(StandardLayout());
    c->hide();
    (id == kIdReportView ? view_ : buffer_) = c;
  }

  Button(kIdCalReport)->SetFrame(true);
  for (int id : {kIdCalReport, kIdBumpReport, kIdViolationReport}) Button(id)->setEnabled(false);
  CreateMenu();
  for (int id : {kIdDownloadSelected, kIdExportReports, kIdDownloadCurrent}) Button(id)->setEnabled(false);
  for (int id : {kIdDownloadSelected, kIdExportReports, kIdExportRaw, kIdRename}) MenuItem(id)->setEnabled(false);
  // These two calls come last because they use the buttons, the menu items, the list and the view
  // without testing for null.
  OnLinkHeaderChanged();
  ResetSelection();
}

CVelDllMain::~CVelDllMain() = default;

QString CVelDllMain::Main(const char* key, const char* def, size_t size) const {
  return QString::fromStdString(modkit::ReadLangString(state_.langFile, state_.languageIndex, "main", key, def, size));
}

// The grandparent of this widget, or null if either level is missing. Dialogs take it as owner and
// host notices are posted to it.
QWidget* CVelDllMain::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

// Null for an id that is not in kToolbar. Most callers use the result directly, so an entry can be
// dropped from the table only together with its uses.
CBmpButton* CVelDllMain::Button(int id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

// Null for an id the popup does not carry. The popup holds fewer commands than the toolbar, so a
// button's id need not have an item here.
QAction* CVelDllMain::MenuItem(int id) const {
  auto it = menuItems_.find(id);
  return it == menuItems_.end() ? nullptr : it->second;
}

bool CVelDllMain::StationSystemMode() const {
  // The module talks to the station controller itself, not to an
  // instrument in a cradle.
  const auto& h = state_.record.link;
  // All three conditions are needed: a station link with a cradle or a station pick set is not
  // system mode, and downloads of single records stay available.
  return h.stationMode != 0 && h.cradle == 0 && h.stationPick == 0;
}

void CVelDllMain::CreateToolbar() {
  int left = 6;
  for (const auto& t : kToolbar) {
    auto* b = new CBmpButton(this);
    QString tip = QString::fromStdString(state_.ModuleText(t.section, t.key, t.def));
    // Buttons are 40 pixels wide and normally start 45 apart. A separator widens the step to 60
    // and puts its line in the middle of the 20-pixel gap: the third button starts at 6 + 45 + 45
    // = 96, its line falls at 146 and the fourth button starts at 156.
    b->Create(tip, QRect(left, 45, 40, 39), this, t.id, Png(t.normal), Png(t.hover));
    connect(b, &QAbstractButton::clicked, this, [this, id = t.id] { OnCommand(id); });
    buttons_[t.id] = b;
    if (t.separatorAfter) {
      // Only the x position is kept; paintEvent draws the line.
      separators_.push_back(left + 40 + 10);
      left += 40 + 20;
    } else {
      left += 45;
    }
  }
}

void CVelDllMain::CreateMenu() {
  popup_ = new QMenu(this);
  // A null key marks a separator, so such an entry needs no id or text.
  struct Item {
    int id;
    const char* key;
    const char* def;
  };
  const Item items[] = {{kIdUpdateList, "popmenu_update_event_info", "&Update event info"},
                        {0, nullptr, nullptr},
                        {kIdDownloadSelected, "popmenu_download_selected_event", "&Download selected event(s)"},
                        {kIdExportReports, "popmenu_export_selected_event", "&Export current report"},
                        {kIdExportRaw, "popmenu_export_rawdata", "&Export raw data"},
                        {0, nullptr, nullptr},
                        {kIdOrder, "popmenu_order", "&Order"},
                        {kIdReverse, "popmenu_reverse", "&Reverse"},
                        {0, nullptr, nullptr},
                        {kIdRename, "popmenu_rename_event", "&Rename event"}};
  for (const auto& i : items) {
    if (!i.key) {
      popup_->addSeparator();
      continue;
    }
    QAction* a = popup_->addAction(Main(i.key, i.def, 64));
    a->setProperty(kControlIdProperty, i.id);
    connect(a, &QAction::triggered, this, [this, id = i.id] { OnCommand(id); });
    menuItems_[i.id] = a;
  }
  // Shown as the default entry because a double click on a row runs the same command.
  popup_->setDefaultAction(menuItems_[kIdRename]);
}

// Brings the commands into line with the kind of link in state_.record. It switches the download
// commands off in system mode but does not switch them on otherwise, since that also depends on
// the selection and is left to OnItemChanged.
void CVelDllMain::OnLinkHeaderChanged() {
  const bool stationLink = state_.record.link.stationMode != 0;
  const bool system = StationSystemMode();
  // Erasing needs bit 0x08 of the access mask and a direct link; any station mode rules it out.
  Button(kIdErase)->setEnabled((state_.record.accessMask & 0x08) && !stationLink);
  Button(kIdUpdateList)->setEnabled(!system);
  MenuItem(kIdUpdateList)->setEnabled(!system);
  if (system) {
    Button(kIdDownloadSelected)->setEnabled(false);
    Button(kIdDownloadCurrent)->setEnabled(false);
    MenuItem(kIdDownloadSelected)->setEnabled(false);
  }
  QString tip = system ? QString("Remote Calibration/Bump Test")
                       : QString::fromStdString(state_.ModuleText("main", "btn_download_all_data", "Download All Data"));
  auto* b = Button(kIdDownloadAll);
  // The button is created again over its own geometry to change the tooltip, as the same command
  // starts a remote test in system mode and a full download otherwise.
  b->Create(tip, b->geometry(), this, kIdDownloadAll, Png(1026), Png(1044));
}

// --- messages, painting, layout ---

void CVelDllMain::DataChanged() { modkit_ui::PostHostMessage(this, modkit::WM_MODULE_DATA_CHANGED); }
// Goes to the host's window, unlike DataChanged, which posts to this window and comes back through
// event.
void CVelDllMain::ContentModified() { modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED); }

bool CVelDllMain::event(QEvent* e) {
  if (e->type() != HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<HostMessage*>(e);
  switch (m->message()) {
    case modkit::WM_MODULE_DATA_CHANGED: FillRecordList(); break;
    case modkit::WM_MODULE_RENAME_EVENT: {
      // The poster allocated the string and gave it up with the message. Holding it in a
      // unique_ptr frees it on each way out; a null pointer is ignored.
      std::unique_ptr<std::u16string> name(reinterpret_cast<std::u16string*>(m->lParam()));
      if (name) OnRenamed(*name);
      break;
    }
    case modkit::WM_MODULE_RUN_DOWNLOAD: {
      // The indexes come by value: a copy the poster gave up.
      std::unique_ptr<std::vector<uint16_t>> indexes(reinterpret_cast<std::vector<uint16_t>*>(m->lParam()));
      // Without a list of its own the message means the selection stored in the module's state.
      OnRunDownload(indexes ? *indexes : state_.selection);
      break;
    }
    case modkit::WM_MODULE_EXPORT: OnExportMessage(); break;
    case modkit::WM_MODULE_PRINT: {
      // The sign tells a question from a job. A positive lParam asks whether there is anything to
      // print and gets the same value back if a record is current, or 0 if not; zero or a negative
      // value prints.
      const auto l = static_cast<qintptr>(m->lParam());
      const bool current = currentItem_ >= 0;
      if (l > 0) {
        m->setResult(current ? m->lParam() : 0);
      } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        PrintCurrentRecord(m->wParam() == 1);
        QApplication::restoreOverrideCursor();
        m->setResult(0);
      }
      break;
    }
    case 0x0005: LayoutChildren(); break;  // the host's size message
    default: break;
  }
  // Host messages count as handled even when their number is unknown here, so they do not reach
  // QWidget.
  return true;
}

void CVelDllMain::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutChildren();
}

void CVelDllMain::LayoutChildren() {
  if (parentWidget() && geometry() != parentWidget()->rect()) {
    setGeometry(parentWidget()->rect());
    return;  // the resize comes back here
  }
  const int w = width(), h = height();
  list_->setGeometry(2, 88, 188, std::max(0, h - 90));
  list_->setVisible(!collapsed_);
  // With the list hidden the report starts at the left edge. In a window 800 wide the view is 607
  // pixels from x = 192, or 798 from x = 1, leaving the last column free either way. The lower
  // limit of 0 covers a window smaller than the fixed margins.
  const int x = collapsed_ ? 1 : 192;
  view_->setGeometry(x, 87, std::max(0, w - x - 1), std::max(0, h - 88));
  lastSize_ = size();
  update();
}

void CVelDllMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int right = width(), bottom = height();
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(QRect(QPoint(1, 87), QPoint(189, bottom - 1)));
  p.drawRect(QRect(QPoint(190, 87), QPoint(right - 1, bottom - 1)));
  p.setBrush(Qt::NoBrush);
  // The outline covers one pixel more than the given size, so it runs from y = 44 to 85. The band
  // filled later covers 45 to 84 and leaves the frame visible.
  p.drawRect(1, 44, right - 3, 41);
  QLinearGradient title(0, 10, right, 10);
  title.setColorAt(0, QColor::fromRgba(0x64B4B4FF));
  title.setColorAt(0.5, QColor::fromRgba(0x64D9D9FF));
  title.setColorAt(1, QColor::fromRgba(0x64FFFFFF));
  p.fillRect(1, 1, right - 2, 42, title);
  QLinearGradient band(1, 44, 1, 84);
  band.setColorAt(0, QColor::fromRgba(0xFFFEFEFD));
  band.setColorAt(1, QColor::fromRgba(0xFFE4E1DC));
  p.fillRect(2, 45, right - 4, 40, band);
  p.setPen(QColor(0x80, 0x80, 0x80));
  for (int x : separators_) p.drawLine(x, 44, x, 85);
  QFont arial("Arial");
  arial.setPixelSize(24);
  p.setFont(arial);
  QFontMetrics fm(arial);
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  // Grey text one pixel lower and to the right, painted before the black title, gives it a shadow.
  p.drawText(9, 6 + fm.ascent(), title_);
  p.setPen(Qt::black);
  p.drawText(8, 5 + fm.ascent(), title_);
  const int w = fm.horizontalAdvance(title_);
  // The text area starts 20 pixels after the title and is known only once the title has been
  // measured in its font. SetCurrentRecordText and ResetSelection repaint just this rectangle.
  currentRect_ = QRect(w + 20, 10, 400, 25);
  QFont small("Arial");
  small.setPixelSize(12);
  p.setFont(small);
  p.drawText(currentRect_.left(), currentRect_.top() + QFontMetrics(small).ascent(), currentText_);
}

// --- list and report ---

void CVelDllMain::SetRowImage(QTreeWidgetItem* item) {
  // The row carries the record's position in the vector, which stays the same however the list is
  // sorted. A position out of range leaves the row's picture as it was.
  const int index = RecordItem::Index(item);
  if (index < 0 || index >= static_cast<int>(state_.kept.records.size())) return;
  const auto& r = state_.kept.records[static_cast<size_t>(index)];
  int image;
  // The station picture is for station events with none of the 0x0A bits in the first source byte.
  // Any other record is shown by whether its details are present.
  if (r.Source() == kSourceStationEvent && !(r.source[0] & 0x0A)) image = 1084;
  else image = r.detailsPresent ? 1058 : 1065;
  item->setIcon(0, ListIcon(image));
  item->setData(0, Qt::UserRole + 1, image);
}

// Rebuilds the rows from the kept records and drops the selection and the current record. It must
// run on the UI thread while no worker is replacing the records.
void CVelDllMain::FillRecordList() {
  list_->setUpdatesEnabled(false);
  // Holds until the method returns. Clearing and filling would otherwise call OnItemChanged with a
  // half-built list; the two calls at the end do that work once, when the rows are complete.
  const QSignalBlocker block(list_);
  list_->clear();
  const bool sorting = list_->isSortingEnabled();
  // Rows are added unsorted and sorted once when the old setting is restored, rather than during
  // the filling.
  list_->setSortingEnabled(false);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<int>(state_.kept.records.size()));
  for (size_t i = 0; i < state_.kept.records.size(); ++i) {
    const auto& r = state_.kept.records[i];
    auto* item = new RecordItem(static_cast<int>(i));
    // Numbers shown to the user start at 1, so record 0 reads 001, or 001* when it came from the
    // station's list.
    QString text = QString::asprintf("%03d", static_cast<int>(i) + 1);
    if (r.Source() == kSourceStationList) text += "*";
    item->setText(0, text);
    item->setText(1, QString::fromStdU16String(r.DateText()));
    SetRowImage(item);
    rows.push_back(item);
  }
  list_->addTopLevelItems(rows);
  // A larger face than the widths were made for widens a column instead of
  // cutting its texts ("0..." for 001). The numbers (digits of one width)
  // are measured on the first row and the first with the station mark, the
  // second column on the first row and the one with the longest text.
  int widths[2] = {kRecordColumnWidths[0], kRecordColumnWidths[1]};
  QTreeWidgetItem* marked = nullptr;
  QTreeWidgetItem* longest = rows.isEmpty() ? nullptr : rows.front();
  for (QTreeWidgetItem* row : rows) {
    if (!marked && row->text(0).endsWith(QLatin1Char('*'))) marked = row;
    if (row->text(1).size() > longest->text(1).size()) longest = row;
  }
  // Measuring needs the rows to be in the list already, as the hint is asked for by model index.
  // Three rows at most stand for the rest, which keeps a long list quick to fill.
  for (QTreeWidgetItem* row : {rows.isEmpty() ? nullptr : rows.front(), marked, longest}) {
    if (!row) continue;
    for (int c = 0; c < 2; ++c)
      widths[c] = std::max(widths[c], list_->sizeHintForIndex(list_->indexFromItem(row, c)).width());
  }
  for (int c = 0; c < 2; ++c) list_->setColumnWidth(c, widths[c]);
  list_->setSortingEnabled(sorting);
  list_->setCurrentItem(nullptr);
  list_->setUpdatesEnabled(true);
  ResetSelection();
  OnItemChanged();
}

// Returns to the state with no current record: commands that need one are disabled, and the
// refresh at the end shows the text for an empty view.
void CVelDllMain::ResetSelection() {
  currentText_.clear();
  update(currentRect_);
  for (int id : {kIdDownloadSelected, kIdRename, kIdExportRaw, kIdExportReports}) MenuItem(id)->setEnabled(false);
  Button(kIdExportReports)->setEnabled(false);
  Button(kIdDownloadCurrent)->setEnabled(false);
  currentItem_ = -1;
  RefreshReport();
}

void CVelDllMain::SetCurrentRecordText(int index) {
  if (index < 0 || index >= static_cast<int>(state_.kept.records.size())) {
    currentText_.clear();
  } else {
    // Position 4 gives the label followed by 005 and the record's date text. The result is cut to
    // 63 characters.
    currentText_ = Main("current_event", "Current Event", 32) + QString::asprintf(" %03d ", index + 1) +
                   QString::fromStdU16String(state_.kept.records[static_cast<size_t>(index)].DateText());
    currentText_ = currentText_.left(63);
  }
  update(currentRect_);
}

// Builds the context anew for each document. If the module has no labels loaded, a set is read
// from the language file once and kept, because the context is made from a reference to it.
ReportContext CVelDllMain::Context() {
  ReportLabels* labels = state_.lang.get();
  if (!labels) {
    if (!fallbackLabels_) fallbackLabels_ = std::make_unique<CLangManager>(state_.langFile, "report", state_.languageIndex);
    labels = fallbackLabels_.get();
  }
  ReportContext ctx = state_.MakeReportContext(*labels);
  ctx.productNameLabel = productNameLabel_;
  return ctx;
}

// Kind 0 is calibration, 1 bump test and anything else violations. The document is not cleared
// here: ShowReport clears the view first, and PrintCurrentRecord calls this repeatedly to put
// several reports into one document.
void CVelDllMain::BuildDocument(int kind, const EventAll& r, modkit::ReportDocument& doc) {
  ReportContext ctx = Context();
  if (kind == 0) BuildCalibrationCertificate(r, doc, ctx);
  else if (kind == 1) BuildBumpTestCertificate(r, doc, ctx);
  else BuildViolationReport(r, doc, ctx);
}

void CVelDllMain::ShowReport(int kind) {
  view_->ClearReport();
  view_->SetTabStops(StandardLayout());
  // Also covers a position left over from a record set that has since become shorter.
  if (currentItem_ < 0 || currentItem_ >= static_cast<int>(state_.kept.records.size())) {
    view_->AppendText(std::string_view(Main("str_no_current_event", "No current report.", 32).toStdString()),
                      ReportFormats::Standard().body);
  } else {
    BuildDocument(kind, state_.kept.records[static_cast<size_t>(currentItem_)], view_->Report());
  }
  view_->SyncView();
  view_->moveCursor(QTextCursor::Start);
}

// Shows the chosen report and remembers its kind, so that moving to another record keeps the same
// sort of report on screen.
void CVelDllMain::OnReportButton(int kind) {
  ShowReport(kind);
  shownItem_ = currentItem_;
  view_->show();
  checkedReport_ = kind;
  // Relies on the three report ids being consecutive in the order of the kinds, as does the
  // subtraction in OnCommand.
  for (int k = 0; k < 3; ++k) Button(kIdCalReport + k)->SetFrame(k == kind);
}

void CVelDllMain::RefreshReport() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  OnReportButton(checkedReport_);
  QApplication::restoreOverrideCursor();
}

// Returns positions in the record vector, in the order of the rows. With the list reversed,
// selected records 1 and 3 come out as 2, 0, and exports follow that order.
std::vector<uint16_t> CVelDllMain::SelectedIndexes() const {
  // In row order, as the list shows them.
  std::vector<uint16_t> out;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    auto* item = list_->topLevelItem(i);
    if (item->isSelected()) out.push_back(static_cast<uint16_t>(RecordItem::Index(item)));
  }
  return out;
}

// Brings the title text, the report and the commands into line with the list. It compares the
// list's state with currentItem_ and shownItem_, so a second call for the same click does not
// build the report again.
void CVelDllMain::OnItemChanged() {
  QTreeWidgetItem* current = list_->currentItem();
  const int newCurrent = current ? RecordItem::Index(current) : -1;
  const bool changed = newCurrent != currentItem_;
  if (changed) {
    currentItem_ = newCurrent;
    SetCurrentRecordText(currentItem_);
  }
  if (shownItem_ != currentItem_) {
    ShowReport(checkedReport_);
    shownItem_ = currentItem_;
  }
  const auto selected = SelectedIndexes();
  const bool system = StationSystemMode();
  const bool any = !selected.empty();
  Button(kIdDownloadSelected)->setEnabled(any && !system);
  MenuItem(kIdDownloadSelected)->setEnabled(any && !system);
  Button(kIdExportReports)->setEnabled(any);
  MenuItem(kIdExportReports)->setEnabled(any);
  // One selected record with calibration results is enough to offer the raw export;
  // OnExportRawData passes over the others.
  bool raw = false;
  for (uint16_t i : selected)
    if (i < state_.kept.records.size() && state_.kept.records[i].HasCalibrationResults()) raw = true;
  MenuItem(kIdExportRaw)->setEnabled(raw);
  const EventAll* r = currentItem_ >= 0 && currentItem_ < static_cast<int>(state_.kept.records.size())
                          ? &state_.kept.records[static_cast<size_t>(currentItem_)]
                          : nullptr;
  // In system mode the download commands stay off even with a record current, matching
  // OnLinkHeaderChanged.
  Button(kIdDownloadCurrent)->setEnabled(r && !system);
  Button(kIdCalReport)->setEnabled(r && r->HasCalibrationResults());
  Button(kIdBumpReport)->setEnabled(r && r->HasBumpResults());
  Button(kIdViolationReport)->setEnabled(r && r->HasPolicyViolation());
  if (changed) {
    RefreshReport();
    MenuItem(kIdRename)->setEnabled(r != nullptr);
  }
  modkit_ui::PostHostMessage(HostMain(), modkit::WM_MODULE_PRINT);
}

void CVelDllMain::ShowDeviceError(int code) {
  auto t = state_.DeviceError(code);
  prompts_->Tell(HostMain(), QString::fromStdString(t.caption), QString::fromStdString(t.text), t.error);
}

// --- commands ---

void CVelDllMain::OnCommand(int id) {
  switch (id) {
    case kIdOrder: list_->sortByColumn(0, Qt::AscendingOrder); break;
    case kIdReverse: list_->sortByColumn(0, Qt::DescendingOrder); break;
    case kIdUpdateList: OnUpdateList(); break;
    case kIdCollapse:
      collapsed_ = !collapsed_;
      // The pictures change with the state, because the same button both hides and shows the list.
      Button(kIdCollapse)->SetBitmaps(Png(collapsed_ ? 1024 : 1028), Png(collapsed_ ? 1042 : 1046));
      LayoutChildren();
      break;
    case kIdDownloadAll: OnDownloadAll(); break;
    case kIdDownloadSelected: OnDownloadSelected(); break;
    case kIdDownloadCurrent: OnDownloadCurrent(); break;
    case kIdCalReport:
    case kIdBumpReport:
    case kIdViolationReport: OnReportButton(id - kIdCalReport); break;
    case kIdPrintOptions: OnPrintOptions(); break;
    case kIdRename: OnRename(); break;
    case kIdErase: OnEraseStationRecords(); break;
    case kIdExportRaw: OnExportRawData(); break;
    case kIdExportReports: OnExportReports(); break;
    default: break;
  }
}

bool CVelDllMain::ChooseCradles(const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                                std::stop_token stop) {
  // Asked on the worker's thread; the dialog runs on ours, and the worker
  // waits for its answer or its own stop.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, ok = false;
    std::array<uint8_t, 10> choice{};
    QPointer<CRemoteTestDlg> dialog;
  };
  // Shared ownership keeps the answer, the mutex and the condition alive for whichever side
  // finishes last: the worker may return on a stop while the queued call is still waiting to run.
  auto shared = std::make_shared<Shared>();
  QPointer<CVelDllMain> self(this);
  QWidget* owner = QApplication::activeModalWidget();
  QPointer<QWidget> ownerGuard(owner);
  modkit_ui::QueueCall(
      this,
      [shared, self, offers, ownerGuard] {
        std::vector<uint8_t> bytes(offers.begin(), offers.end());
        bool ok = false;
        {
          // The lock covers only this check and is released before the dialog opens; holding it
          // through exec would keep the worker from noticing a stop. If the worker has already
          // given up, no dialog appears.
          std::unique_lock lock(shared->m);
          if (shared->done || !self) {
            shared->done = true;
            shared->cv.notify_all();
            return;
          }
        }
        CRemoteTestDlg dlg(ownerGuard ? ownerGuard.data() : self.data(), bytes);
        // Written here and read in the reject call, both of which run on the UI thread.
        shared->dialog = &dlg;
        ok = dlg.exec() == QDialog::Accepted;
        std::lock_guard lock(shared->m);
        // If the worker stopped first, done is already set and the late answer is dropped.
        if (!shared->done) {
          shared->ok = ok;
          std::copy_n(bytes.begin(), 10, shared->choice.begin());
        }
        shared->done = true;
        shared->cv.notify_all();
      });
  std::unique_lock lock(shared->m);
  while (!shared->done) {
    if (stop.stop_requested()) {
      // Marking the question as done first makes a dialog call still in the queue return at once.
      // A dialog already open is closed by a second queued call, since widgets may only be touched
      // on the UI thread.
      shared->done = true;
      modkit_ui::QueueCall(qApp, [shared] {
        if (shared->dialog) shared->dialog->reject();
      });
      return false;
    }
    // A stop request does not signal this condition, so the wait ends every 50 ms to look at the
    // token. An answer wakes it sooner.
    shared->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  // On refusal or stop the caller's array keeps its contents.
  if (shared->ok) choice = shared->choice;
  return shared->ok;
}

// Runs one download behind the modal progress dialog and returns the job's result, where 0 means
// success. The window may be deleted while the dialog is open, so callers hold a QPointer to it
// and leave if that has become null.
int CVelDllMain::RunProcess(DownloadRequest request) {
  if (request.mode == DownloadMode::RemoteTest)
    request.chooseCradles = [this](const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                                   std::stop_token stop) { return ChooseCradles(offers, choice, stop); };
  auto notifier = std::make_shared<RunNotifier>(this, HostMain());
  // The calibration state holds a plain pointer to the notifier. Both are captured by the job
  // below, so they live as long as the job does.
  auto state = std::make_shared<CalibrationState>(state_.MakeCalibrationState(notifier.get()));
  // The module's state outlives this window: an unload during the dialog
  // deletes the window, and nothing of it is touched after DoModal then.
  ModuleState& module = state_;
  const int mode = static_cast<int>(request.mode);
  modkit_ui::CProcessDlg dlg(HostMain());
  dlg.setObjectName("CProcessDlg");
  dlg.LoadTexts(state_.langFile, state_.languageIndex, "download_datalog", "Download Datalog");
  if (mode == 4) dlg.setWindowTitle("Remote Calibration/Bump Test");
  dlg.SetInstrumentModel(static_cast<int>(state_.record.id >> 24));
  auto job = MakeCalibrationJob(std::move(request), *state);
  dlg.SetJob(DialogJob(
      [job = std::move(job), state, notifier](std::stop_token st, const velmora::Worker<int>::ProgressFn& p) {
        return job(st, p);
      }));
  // Points at a dialog on this stack, so it has to be cleared as soon as DoModal returns. The
  // write goes through module because this window may no longer exist by then.
  module.process = &dlg;
  const int result = dlg.DoModal();
  module.process = nullptr;
  // DoModal returns once the worker has ended: the records are the window's again.
  notifier->RunOver();
  // Reached through module as well, and copied before returning so that a following
  // ShowDeviceError finds the problem of this run.
  module.openProblem = state->openProblem;
  return result;
}

void CVelDllMain::OnUpdateList() {
  if (!prompts_->Ask(HostMain(), Main("msgbox_prompt", "PROMPT", 32),
                     Main("prompt_to_update_event", "Do you want to update the event information?", 100)))
    return;
  DownloadRequest r;
  r.mode = DownloadMode::List;
  QPointer<CVelDllMain> self(this);
  const int result = RunProcess(r);
  if (!self) return;  // the module went while the dialog ran
  if (result == 0) {
    // The event list is opened only after a successful run. Its exec is another event loop in
    // which the window can disappear, which is why self is tested again.
    CEventListDlg dlg(state_, HostMain(), this);
    dlg.exec();
    if (!self) return;  // unloaded while the list was open
  } else {
    ShowDeviceError(result);
  }
  FillRecordList();
}

void CVelDllMain::OnDownloadAll() {
  DownloadRequest r;
  r.mode = StationSystemMode() ? DownloadMode::RemoteTest : DownloadMode::All;
  QPointer<CVelDllMain> self(this);
  const int result = RunProcess(r);
  if (!self) return;
  // Refilled before any error is shown, so the list behind the message matches the records.
  // Refilling also leaves no record current.
  FillRecordList();
  if (result) ShowDeviceError(result);
  else RefreshReport();
}

void CVelDllMain::OnDownloadSelected() {
  const auto indexes = SelectedIndexes();
  if (indexes.empty()) return;
  DownloadRequest r;
  r.mode = DownloadMode::Several;
  r.indexes = indexes;
  QPointer<CVelDllMain> self(this);
  const int result = RunProcess(r);
  if (!self) return;
  if (result) ShowDeviceError(result);
  else RefreshReport();
  // The rows stay in place here; only the selected ones get a new picture, since their details may
  // have arrived.
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) SetRowImage(list_->topLevelItem(i));
}

void CVelDllMain::OnDownloadCurrent() {
  // The position must not be negative, as it is converted to an unsigned 16-bit index below.
  if (currentItem_ < 0) return;
  DownloadRequest r;
  r.mode = DownloadMode::One;
  r.index = static_cast<uint16_t>(currentItem_);
  QPointer<CVelDllMain> self(this);
  const int result = RunProcess(r);
  if (!self) return;
  if (result) {
    ShowDeviceError(result);
    return;
  }
  RefreshReport();
  if (auto* item = list_->currentItem()) SetRowImage(item);
}

void CVelDllMain::OnRunDownload(std::vector<uint16_t> indexes) {
  DownloadRequest r;
  r.mode = DownloadMode::Several;
  r.indexes = std::move(indexes);
  QPointer<CVelDllMain> self(this);
  const int result = RunProcess(r);
  if (!self) return;
  FillRecordList();
  if (result) ShowDeviceError(result);
}

void CVelDllMain::OnPrintOptions() {
  CExportOption dlg(this, state_.langFile, state_.languageIndex);
  dlg.calibration = printOptions_[0] != 0;
  dlg.bump = printOptions_[1] != 0;
  dlg.violation = printOptions_[2] != 0;
  if (dlg.DoModal() != QDialog::Accepted) return;
  // Stored as 0 or 1 at once, so the next print or export uses the new choice. Cancelling the
  // dialog leaves both the array and the file alone.
  printOptions_ = {dlg.calibration ? 1 : 0, dlg.bump ? 1 : 0, dlg.violation ? 1 : 0};
  const char* keys[] = {"calibration", "bump_test", "violation"};
  for (int i = 0; i < 3; ++i)
    velmora::ini::writeString(configIni_, "report_print_option", keys[i], std::to_string(printOptions_[i]));
}

void CVelDllMain::OnRename() {
  if (currentItem_ < 0 || currentItem_ >= static_cast<int>(state_.kept.records.size())) return;
  std::u16string name = state_.kept.records[static_cast<size_t>(currentItem_)].DateText();
  modkit_ui::CRenameDlg dlg(name, HostMain(), state_.langFile, state_.languageIndex);
  if (dlg.exec() != QDialog::Accepted) return;
  // The new name travels as a posted message, and its heap string belongs to the handler in event,
  // which frees it. The change itself is made in OnRenamed.
  modkit_ui::PostHostMessage(this, modkit::WM_MODULE_RENAME_EVENT, 0,
                             reinterpret_cast<quintptr>(new std::u16string(name)));
}

void CVelDllMain::OnRenamed(const std::u16string& name) {
  if (currentItem_ < 0 || currentItem_ >= static_cast<int>(state_.kept.records.size())) return;
  auto& r = state_.kept.records[static_cast<size_t>(currentItem_)];
  // Zeroing the whole field first removes the rest of a longer old name. At most kDateTextUnits -
  // 1 units are copied, so the last one stays zero.
  r.dateText.fill(0);
  std::copy_n(name.begin(), std::min(name.size(), kDateTextUnits - 1), r.dateText.begin());
  if (auto* item = list_->currentItem()) item->setText(1, QString::fromStdU16String(r.DateText()));
  // The kept set is marked here and the host is told below, so both know there is something to
  // save.
  state_.kept.modified = 1;
  SetCurrentRecordText(currentItem_);
  ContentModified();
}

void CVelDllMain::OnEraseStationRecords() {
  if (!prompts_->Ask(HostMain(), Main("msgbox_prompt", "PROMPT", 32),
                     Main("prompt_to_erase_datalog", "Do you want to delete all datalog?", 100)))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int rc = 0;
  bool eraseFailed = false;
  int eraseCode = 0;
  {
    // The inner scope ends the link before any message box opens, so the device is not held while
    // the user reads.
    CDeviceLink link;
    link.SetDxbHeader(state_.record.link);
    rc = link.OpenDevice(nullptr, state_.record.dumpEnabled, 1);
    // The serial number is compared before the command goes out; a nonzero result here skips the
    // erase and is reported instead.
    if (rc == 0) rc = link.GetAndCompareTheSN(0, state_.record.serial);
    if (rc == 0) {
      const uint8_t all = 0xFF;
      uint16_t replyCode = 0;
      uint8_t* reply = nullptr;
      int length = 0;
      constexpr uint16_t kErase = 0x2288;
      // A failed erase is told as an unknown error with the instrument's
      // refusal code, or 0 when no reply came.
      if (!link.SendAndRecv(0, kErase, &all, 1, &replyCode, &reply, &length, 3) || replyCode != kErase + 0x100) {
        eraseFailed = true;
        // Success needs both a completed exchange and the reply 0x2388, which is 0x2288 + 0x100.
        // If that reply is stored but the exchange still failed, 0 is reported, as a success code
        // would make no sense as a refusal; any other reply is passed on as it is.
        eraseCode = replyCode == kErase + 0x100 ? 0 : replyCode;
      }
    }
    // Read before the link is closed and stored before ShowDeviceError is called.
    state_.openProblem = link.OpenProblem();
    link.CloseDevice();
  }
  QApplication::restoreOverrideCursor();
  if (rc) ShowDeviceError(rc);
  else if (eraseFailed) ShowDeviceError(eraseCode);
}

namespace {
// Exactly the extension, letter case included: "x.CSV" is not comma text.
bool SameExtension(const QString& path, const char* ext) { return QFileInfo(path).suffix() == QLatin1String(ext); }

bool WriteDocument(const std::filesystem::path& path, const modkit::ReportDocument& doc, bool rtf) {
  // UTF-16 text opens with its byte-order mark: without it spreadsheets and
  // other readers take the file for 8-bit text.
  const std::string bytes = rtf ? doc.ToRtf() : "\xFF\xFE" + doc.ToUtf16Text();
  // The size is passed along with the data because UTF-16 text contains zero bytes.
  return velmora::writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}
}  // namespace

void CVelDllMain::OnExportRawData() {
  const auto indexes = SelectedIndexes();
  if (indexes.empty()) return;
  SaveRequest req{DefaultExportName(), "csv", "CSV(*.csv);;RTF(*.rtf);;TXT(*.txt)"};
  const QString path = prompts_->SaveFile(this, req);
  if (path.isEmpty()) return;
  // An extension other than these two, such as txt, gives UTF-16 text with page breaks between the
  // records' data.
  const bool csv = SameExtension(path, "csv");
  const bool rtf = SameExtension(path, "rtf");
  modkit::ReportDocument doc;
  ReportContext ctx = Context();
  for (uint16_t i : indexes) {
    // The selection may mix kinds, so records without calibration results are left out rather than
    // ending the export.
    if (i >= state_.kept.records.size() || !state_.kept.records[i].HasCalibrationResults()) continue;
    BuildRawCalibrationReport(state_.kept.records[i], doc, ctx, csv, !rtf);
    if (!csv) doc.AppendRtf(kPageBreakRtf);
  }
  if (!WriteDocument(path.toStdString(), doc, rtf))
    prompts_->Tell(HostMain(), Main("msgbox_error", "ERROR", 20), Main("saving_failed", "Failed to save the file.", 128),
                   true);
}

// Only asks for the path. The work is done in OnExportMessage, after the host has been given this
// window and the message to run under its waiting display.
void CVelDllMain::OnExportReports() {
  SaveRequest req{DefaultExportName(), "rtf", "RTF (*.rtf)"};
  const QString path = prompts_->SaveFile(HostMain(), req);
  if (path.isEmpty()) return;
  // Kept in the window because OnExportMessage takes no arguments and reads the path from here.
  exportPath_ = path.toStdString();
  if (HostMain()) HostMain()->update();
  modkit_ui::SendHostMessage(HostMain(), modkit::WM_HOST_RUN_WAITING, reinterpret_cast<quintptr>(this),
                             modkit::WM_MODULE_EXPORT);
}

void CVelDllMain::OnExportMessage() {
  const uint16_t rc = ExportSelectedReports(exportPath_);
  if (rc != 0)
    prompts_->Tell(HostMain(), Main("msgbox_error", "ERROR", 20), Main("saving_failed", "Failed to save the file.", 128),
                   true);
  // Sent on failure too, after the message box is closed; otherwise the host would not be told
  // that the waiting is over.
  modkit_ui::SendHostMessage(HostMain(), modkit::WM_HOST_END_WAITING);
}

uint16_t CVelDllMain::ExportSelectedReports(const std::filesystem::path& path) {
  const auto indexes = SelectedIndexes();
  if (indexes.empty() || path.empty()) return kExportFailed;
  // Pointers into the kept records. They stay valid only because nothing in this method changes
  // that vector.
  std::vector<const EventAll*> records;
  records.reserve(indexes.size());
  for (uint16_t i : indexes)
    if (i < state_.kept.records.size()) records.push_back(&state_.kept.records[i]);
  // Built apart from the window's widgets: a document in the hidden report
  // control would be laid out again as rich text once the export is over.
  modkit::ReportDocument doc;
  ReportContext ctx = Context();
  BuildSelectedReports(records, printOptions_, doc, ctx);
  // A file that cannot be written is the whole answer: nothing is queued.
  if (!WriteDocument(path, doc, true)) return kExportFailed;
  // Uploads are queued only after the file has been written, one for each exported record and in
  // the same order.
  for (const EventAll* r : records) state_.QueueUpload(*r);
  return 0;
}

// Gathers the current record's reports in buffer_, which leaves the report on screen untouched.
// The flag is passed on to the print frame.
void CVelDllMain::PrintCurrentRecord(bool direct) {
  if (currentItem_ < 0 || currentItem_ >= static_cast<int>(state_.kept.records.size())) return;
  buffer_->ClearReport();
  if (QPrinter* printer = modkit_ui::HostPrintSetup(this)) {
    const QSize page = modkit_ui::PrinterPageTwips(*printer);
    // The page size is set before the reports are built. Without a printer, or with an empty page
    // size, the control keeps the size it had.
    if (page.width() > 0 && page.height() > 0) buffer_->SetPageSize(page.width(), page.height());
  }
  const EventAll& r = state_.kept.records[static_cast<size_t>(currentItem_)];
  const bool has[3] = {r.HasCalibrationResults(), r.HasBumpResults(), r.HasPolicyViolation()};
  for (int kind = 0; kind < 3; ++kind) {
    // A report is printed only if its option is on and the record has such data. With options 1,
    // 0, 1 and a record holding calibration and bump results, only the calibration report goes in.
    if (!printOptions_[static_cast<size_t>(kind)] || !has[kind]) continue;
    BuildDocument(kind, r, buffer_->Report());
    buffer_->AppendRtf(kPageBreakRtf.data());
  }
  buffer_->SyncView();
  modkit_ui::CMyFrame frame(buffer_, direct);
  frame.Run();
}

}  // namespace calreport::ui
