/*
 * Runs the datalog window: toolbar, event list, popup menu, four views of the current event, and
 * the download, erase, export and print commands. Buttons, menu actions and host messages meet in
 * OnCommand, which does nothing while busy_ is set. The current event is found from currentRow_
 * through the model index stored in its list item, so rows can be reordered without touching the
 * model. RefreshActiveView rebuilds a view when lastShown_ holds another row for it, or when
 * forced. RunProcess empties both grids before the process dialog works on the model, and its
 * callers then refill the list or refresh the view.
 */
#include "vel_dll_main.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bitmaps.h"
#include "chart_vel2.h"
#include "corehelp/shared_files.h"
#include "corehelp/station.h"
#include "dialogs.h"
#include "logbook/download/downloader.h"
#include "logbook/export.h"
#include "logbook/lang_texts.h"
#include "logbook/views/view_rules.h"
#include "modkit/device_link.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/bmp_button.h"
#include "modkit_ui/file_folder.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/rename_dlg.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_print.h"
#include "module_state.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "record_grid.h"

namespace logbook_ui {

namespace {

// What ExportSelectedEvents returns for an empty selection. It only has to differ from 0, which
// OnRunExport takes as success.
constexpr int kResultFailed = 0xFFFD;
// Item data role, in column 0, of the event's position in the model. A row number equals this
// index only while the list is in ascending order.
constexpr int kItemIndexRole = Qt::UserRole;

// One toolbar button. The key finds the translated caption in the "main" section and the text is
// its English fallback.
struct ButtonDef {
  int id;
  const char* key;
  const char* text;
  // Numbers handed to ModuleBitmap for the enabled and the disabled picture.
  int normal, disabled;
  // Ends a group: CreateButtons puts a separator line and a wider gap after this button.
  bool groupEnd;
};

// The order here is the order on the toolbar from left to right, since CreateButtons walks the
// table and adds up the x position.
constexpr ButtonDef kButtons[] = {
    {CVelDllMain::kOrder, "btn_order", "Order", 1035, 1053, false},
    {CVelDllMain::kReverse, "btn_reverse", "Reverse", 1037, 1055, false},
    {CVelDllMain::kDisplayRecordCount, "btn_disp_rec_num", "Display Number of Records", 1072, 1073, true},
    {CVelDllMain::kExpandCollapse, "btn_expand_collapse", "Expand/Collapse", 1028, 1046, true},
    {CVelDllMain::kUpdateEventInfo, "btn_update_event_info", "Update Event Info", 1033, 1022, true},
    {CVelDllMain::kDownloadAll, "btn_download_all_data", "Download All Data", 1026, 1044, false},
    {CVelDllMain::kDownloadSelected, "btn_download_selected", "Download Selected Event(s)", 1025, 1043, false},
    {CVelDllMain::kDownloadCurrent, "btn_download_current", "Download Current Event", 1027, 1045, true},
    {CVelDllMain::kSummary, "btn_summary", "Summary", 1038, 1056, false},
    {CVelDllMain::kSheet, "btn_sheet", "Sheet", 1039, 1040, false},
    {CVelDllMain::kGraph, "btn_graph", "Graph", 1023, 1041, false},
    {CVelDllMain::kTwaStel, "btn_twa_stel", "TWA/STEL", 1067, 1066, true},
    {CVelDllMain::kExportSelected, "btn_export_selected", "Export Selected Event(s)", 1031, 1049, false},
    {CVelDllMain::kExportOption, "btn_export_opt", "Export Option", 1075, 1076, true},
    {CVelDllMain::kFilter, "btn_filter", "Filter", 1060, 1061, true},
    {CVelDllMain::kErase, "btn_delete", "Erase Datalog", 1063, 1064, false},
};

// One text of the window that is not a button caption: its key in the "main" section, the English
// fallback and the size passed to ReadLangString.
struct TextDef {
  const char* key;
  const char* english;
  size_t size;
};

// Texts with a %s are filled by FormatLangText, which also receives the English text, so the
// placeholders here have to match the arguments the callers pass.
constexpr TextDef kTexts[] = {
    {"datalog_title", "Datalog", 100},
    {"current_event", "Current Event", 32},
    {"prompt_to_update_event", "Do you want to update the event information?", 100},
    {"prompt_to_delete_datalog", "Are you sure to delete these events stored in %s?", 200},
    {"prompt_to_erase_datalog", "Do you want to delete all datalog?", 100},
    {"msgbox_prompt", "PROMPT", 32},
    {"msg_connected_tcp", "%s is connected to %s!", 100},
    {"msg_connected_usb", "%s is connected with USB connection!", 100},
    {"popmenu_update_event_info", "&Update event info", 64},
    {"popmenu_order", "&Order", 64},
    {"popmenu_reverse", "&Reverse", 64},
    {"popmenu_download_selected_event", "&Download selected event(s)", 64},
    {"popmenu_export_selected_event", "&Export selected event(s)", 64},
    {"popmenu_delete_selected_event", "Delete selected event(s)", 64},
    {"popmenu_dump_all_data", "Dump All Datalog", 64},
    {"popmenu_parse_all_data", "Parse Raw Datalog", 64},
    {"popmenu_rename_event", "&Rename event", 64},
    {"saving_failed", "Failed to save the file.", 128},
    {"need_not_filter", "Need not filter.", 64},
    {"btn_printer", "Print", 32},
};

// Looks through both tables and gives an empty string, not null, for an unknown key, so the result
// can be turned into a std::string directly. The string_view makes the comparison one of contents
// instead of addresses.
const char* EnglishOf(const char* key) {
  for (const TextDef& t : kTexts)
    if (std::string_view(t.key) == key) return t.english;
  for (const ButtonDef& b : kButtons)
    if (std::string_view(b.key) == key) return b.text;
  return "";
}

// An empty translation counts as missing, so a message view is not left blank.
std::u16string LangOr(const char16_t* key, const char16_t* fallback) {
  std::u16string t = logbook::GetLangText(key);
  return t.empty() ? std::u16string(fallback) : t;
}

}  // namespace

// The order matters in several places: texts before the captions made from them, the chart before
// the tool that takes it, and all controls before ResetCurrentEvent, which already draws the
// active view.
CVelDllMain::CVelDllMain(QWidget* container) : QWidget(container) {
  setObjectName("logbook_main");
  // Qt does not erase the background for such a widget, so paintEvent has to cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  const ModuleState& m = Module();
  for (modkit::ReportTextFormat* f : {&titleFormat_, &headingFormat_, &bodyFormat_}) f->faceName = "Calibri";
  titleFormat_.height = 220;
  titleFormat_.alignment = 3;
  titleFormat_.bold = true;
  headingFormat_.height = 200;
  headingFormat_.underline = true;
  bodyFormat_.height = 180;

  settings_ = corehelp::HostSettingsFile();
  // With no stored value both export options are off, while the four print options below default
  // to on. OnExportOption writes the same sections and keys back.
  optExportTwaStel_ = velmora::ini::getInt(settings_, "export_option", "export_twa_stel", 0) != 0;
  optUseTab_ = velmora::ini::getInt(settings_, "export_option", "use_tab_of_comma", 0) != 0;
  optPrintSummary_ = velmora::ini::getInt(settings_, "datalog_print_option", "summary", 1) != 0;
  optPrintSheet_ = velmora::ini::getInt(settings_, "datalog_print_option", "sheet", 1) != 0;
  optPrintGraph_ = velmora::ini::getInt(settings_, "datalog_print_option", "graph", 1) != 0;
  optPrintTwaStel_ = velmora::ini::getInt(settings_, "datalog_print_option", "twa_stel", 1) != 0;
  // Has to run before CreateButtons and CreatePopupMenu. Both take their captions from Text, which
  // would otherwise still find only the English ones.
  ReadTexts();
  logbook::LoadLangTexts(m.langFile, m.language, &m.record);

  CreateButtons();

  list_ = new QTreeWidget(this);
  list_->setProperty("velControlId", kEventList);
  list_->setColumnCount(2);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setColumnWidth(0, 54);
  list_->setColumnWidth(1, 104);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setIconSize(QSize(18, 18));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The current row decides which event the views show. The selection, handled next, decides what
  // the download, export and delete commands act on; the two can change apart from each other.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { OnListCurrentChanged(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnListSelectionChanged(); });
  // Posted instead of called, so the rename dialog opens from event() after the double click has
  // been handled, not inside the list's signal.
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this] { modkit_ui::PostHostMessage(this, kWmCommand, kRename); });
  // popup_ is created further down. The lambda reads the member only when a menu is asked for, so
  // the later assignment is enough.
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { popup_->popup(list_->viewport()->mapToGlobal(at)); });

  summary_ = new modkit_ui::CReportCtrl(this);
  summary_->setProperty("velControlId", kSummaryView);
  print_ = new modkit_ui::CReportCtrl(this);
  print_->setProperty("velControlId", kPrintReport);
  // Both reports start hidden. ShowView brings up summary_ alone; print_ just holds the document
  // that PrintEvents hands to the print frame.
  for (modkit_ui::CReportCtrl* r : {summary_, print_}) {
    r->Initialize();
    // Starting values only for the summary, as DisplayEventSummary replaces them with the widths
    // that belong to its text.
    r->SetTabStops({2000, 2500, 2500, 2500, 2500, 2500});
    r->hide();
  }
  QFont fixed("Courier New");
  fixed.setStyleHint(QFont::Monospace);
  fixed.setPointSize(9);
  summary_->setFont(fixed);
  grid_ = new CMultiLineHeaderGridCtrl(this);
  grid_->setProperty("velControlId", kRecordGrid);
  twaGrid_ = new CMultiLineHeaderGridCtrl(this);
  twaGrid_->setProperty("velControlId", kTwaStelGrid);
  grid_->hide();
  twaGrid_->hide();
  chart_ = new CChartVEL2(this);
  chart_->LoadSettings(settings_);
  tool_ = new CChartToolVEL2(chart_, this, m.langFile, m.language);
  tool_->setProperty("velControlId", kGraphTool);
  connect(chart_, &CChartVEL2::rebuildRequested, this, [this] { DisplayEventGraph(); });
  connect(chart_, &CChartVEL2::filterRequested, this, [this] { OnFilter(); });
  // The properties dialog is opened here because the tool's controls must follow an accepted
  // change; other ids go straight to the tool.
  connect(chart_, &CChartVEL2::propertyRequested, this, [this](int id) {
    if (id == CChartVEL2::kProperties) {
      CPropertyChart dlg(chart_, this);
      if (dlg.exec() == QDialog::Accepted) tool_->SyncWithChart();
      return;
    }
    tool_->OnProperty(id);
  });

  CreatePopupMenu();
  Button(kSummary)->SetFrame(true);
  // No event is current or selected yet. The first loop concerns toolbar buttons; the second goes
  // through EnableCommand because deleting and renaming exist only in the menu.
  for (int id : {kDownloadSelected, kExportSelected, kDownloadCurrent, kFilter}) Button(id)->setEnabled(false);
  for (int id : {kDownloadSelected, kExportSelected, kDeleteSelected, kRename}) EnableCommand(id, false);
  if (!HasEventList()) EnableCommand(kUpdateEventInfo, false);
  // Sets currentRow_ to -1 and draws the active view, so it needs the list, the views and the tool
  // to exist.
  ResetCurrentEvent();
  ShowView(kViewSummary);
  modkit_ui::PostHostMessage(this, modkit::WM_MODULE_SET_SUMMARY_FONT);
}

CVelDllMain::~CVelDllMain() = default;

// Falls back to the built-in English text when the key was not read. Looking it up with find keeps
// the map unchanged.
std::string CVelDllMain::Text(const char* key) const {
  auto it = texts_.find(key);
  return it != texts_.end() ? it->second : EnglishOf(key);
}

// Fills texts_ from both tables under one section, so a button caption can serve elsewhere too, as
// the print headings do with btn_sheet and btn_graph.
void CVelDllMain::ReadTexts() {
  const ModuleState& m = Module();
  for (const TextDef& t : kTexts)
    texts_[t.key] = modkit::ReadLangString(m.langFile, m.language, "main", t.key, t.english, t.size);
  for (const ButtonDef& b : kButtons)
    texts_[b.key] = modkit::ReadLangString(m.langFile, m.language, "main", b.key, b.text, 32);
}

// Places 40 pixel buttons with 5 pixels between them, and 20 pixels with a line in the middle
// between groups. The first three start at 6, 51 and 96; the third ends its group at 136, so the
// line is at 146 and the next button at 156.
void CVelDllMain::CreateButtons() {
  const bool fumigation = InputModuleData_IsFumigation(&Module().record) != 0;
  int x = 6;
  for (const ButtonDef& b : kButtons) {
    auto* button = new modkit_ui::CBmpButton(this);
    button->Create(Q(Text(b.key)), QRect(x, 45, 40, 39), this, b.id, ModuleBitmap(b.normal), ModuleBitmap(b.disabled));
    connect(button, &QAbstractButton::clicked, this, [this, id = b.id] { OnCommand(id); });
    buttons_[b.id] = button;
    int right = x + 40;
    // The button is hidden rather than left out, because ShowView sets the frame of
    // Button(kTwaStel) without a null check. Taking the width back makes right equal to x, so the
    // separator falls at x + 10 and the next button at x + 20.
    if (b.id == kTwaStel && fumigation) {
      button->hide();
      right -= 40;  // the group goes on from the hidden button's left edge
    }
    if (b.groupEnd) {
      // paintEvent draws its vertical lines from these positions.
      separators_.push_back(right + 10);
      x = right + 20;
    } else {
      x = right + 5;
    }
  }
  // Erasing needs a Data Manager's right, and a single instrument.
  const auto& rec = Module().record;
  // Neither ResetCurrentEvent nor UpdateCommandStates touches this button, so the state set here
  // stays whatever event is selected.
  Button(kErase)->setEnabled((rec.accessMask & 0x08) != 0 && rec.link.stationMode == 0);
}

void CVelDllMain::CreatePopupMenu() {
  popup_ = new QMenu(this);
  // Adds an action and records it in actions_, so EnableCommand can reach it together with the
  // button of the same id.
  auto add = [this](int id, const char* key) {
    QAction* a = popup_->addAction(Q(Text(key)));
    a->setProperty("velCommandId", id);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = a;
    return a;
  };
  const auto& rec = Module().record;
  add(kUpdateEventInfo, "popmenu_update_event_info");
  popup_->addSeparator();
  add(kDownloadSelected, "popmenu_download_selected_event");
  add(kExportSelected, "popmenu_export_selected_event");
  // Deleting single events is offered only through a station and not for a drive. Where the entry
  // is absent, EnableCommand(kDeleteSelected, ...) finds no action and does nothing.
  if (rec.link.stationMode != 0 && rec.link.transport != DXB_TRANSPORT_DRIVE)
    add(kDeleteSelected, "popmenu_delete_selected_event");
  popup_->addSeparator();
  add(kOrder, "popmenu_order");
  add(kReverse, "popmenu_reverse");
  popup_->addSeparator();
  QAction* rename = add(kRename, "popmenu_rename_event");
  // This only marks the entry as the default one in the menu. The double click that renames is
  // connected in the constructor.
  popup_->setDefaultAction(rename);
  // The raw data commands appear only with debugging on, and dumping also needs an instrument
  // connected without a station.
  if (rec.debugEnabled) {
    popup_->addSeparator();
    if (rec.link.stationMode == 0) add(kDumpAll, "popmenu_dump_all_data");
    add(kParseRaw, "popmenu_parse_all_data");
  }
}

// Null for an id without a toolbar button. Callers that use the result directly must pass an id
// from kButtons.
modkit_ui::CBmpButton* CVelDllMain::Button(int id) const {
  auto it = buttons_.find(id);
  return it != buttons_.end() ? it->second : nullptr;
}

QAction* CVelDllMain::MenuAction(int id) const {
  auto it = actions_.find(id);
  return it != actions_.end() ? it->second : nullptr;
}

// Sets button and menu entry alike. An id that has only one of them, such as kRename, is fine.
void CVelDllMain::EnableCommand(int id, bool on) {
  if (auto* b = Button(id)) b->setEnabled(on);
  if (QAction* a = MenuAction(id)) a->setEnabled(on);
}

// The host's window is the parent of the container this widget was placed in. Null when there is
// no container or the container has no parent.
QWidget* CVelDllMain::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

bool CVelDllMain::HasEventList() const {
  const auto& rec = Module().record;
  return logbook::views::HasEventList(rec.extra.datalogRev, rec.firmwareNumber);
}

// Turns the current row into an index into the model's events. Gives -1 when no row is current,
// when the row is gone, or when the stored index no longer fits a model that has shrunk.
int CVelDllMain::GetCurrentEventIndex() const {
  if (currentRow_ < 0) return -1;
  QTreeWidgetItem* item = list_->topLevelItem(currentRow_);
  if (!item) return -1;
  int index = item->data(0, kItemIndexRole).toInt();
  // The cast makes a negative index huge, so one comparison covers both ends of the range.
  return static_cast<size_t>(index) < Module().model.events.size() ? index : -1;
}

// The pointer leads into the model's event list. Do not keep it across a run or a deletion, which
// may move or remove the events.
logbook::EventAll* CVelDllMain::CurrentEvent() const {
  int i = GetCurrentEventIndex();
  return i < 0 ? nullptr : &Module().model.events[static_cast<size_t>(i)];
}

bool CVelDllMain::CanFilter() const { return logbook::views::CanFilter(CurrentEvent(), view_ == kViewGraph); }

// Collects the selection in row order, not in the order of the clicks. With three events listed in
// reverse and all selected the result is 2, 1, 0, and export and printing follow that order.
std::vector<uint16_t> CVelDllMain::SelectedEventIndexes() const {
  std::vector<uint16_t> out;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (item->isSelected()) out.push_back(static_cast<uint16_t>(item->data(0, kItemIndexRole).toUInt()));
  }
  return out;
}

// --- event list ------------------------------------------------------------

void CVelDllMain::FillEventList(int row) {
  // Clearing and refilling would otherwise fire the current and selection handlers on a half built
  // list.
  QSignalBlocker block(list_);
  list_->clear();
  const auto& events = Module().model.events;
  for (size_t i = 0; i < events.size(); ++i) {
    auto* item = new QTreeWidgetItem(list_);
    // The item keeps its model index for life; Sort moves items but does not renumber them.
    item->setData(0, kItemIndexRole, static_cast<int>(i));
    item->setText(0, Q(logbook::views::EventNumberText(i)));
    item->setText(1, Q(logbook::views::EventRowText(events[i], showRecordCount_)));
    item->setIcon(0, QIcon(StateImage(logbook::views::EventListImage(events[i]))));
  }
  // -1 drops the current event along with its caption and commands. Otherwise the given row
  // becomes current without being selected, as NoUpdate leaves the selection alone.
  if (row == -1) ResetCurrentEvent();
  else if (auto* item = list_->topLevelItem(row)) list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

// Takes list rows, not event indexes, and looks up the index in each item. Rows that are gone and
// indexes past the end are skipped.
void CVelDllMain::RefreshRowImages(const std::vector<int>& rows) {
  const auto& events = Module().model.events;
  for (int r : rows) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (!item) continue;
    size_t i = item->data(0, kItemIndexRole).toUInt();
    if (i < events.size()) item->setIcon(0, QIcon(StateImage(logbook::views::EventListImage(events[i]))));
  }
}

// Makes a row current and selects it, either in addition to the present selection or in place of
// it. Signals are not blocked here, so the views and commands follow.
void CVelDllMain::SelectRow(int row, bool extend) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (!item) return;
  list_->setCurrentItem(item, 0, extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
}

void CVelDllMain::ResetCurrentEvent() {
  caption_.clear();
  // The rectangle is the one paintEvent draws the caption in; the two have to be changed together.
  update(QRect(200, 10, 400, 25));
  // Without an event list these commands are not switched here or in UpdateCommandStates; they
  // keep the state the constructor gave them.
  if (HasEventList()) {
    Button(kDownloadSelected)->setEnabled(false);
    Button(kDownloadCurrent)->setEnabled(false);
    EnableCommand(kDownloadSelected, false);
    EnableCommand(kRename, false);
  }
  EnableCommand(kExportSelected, false);
  Button(kFilter)->setEnabled(false);
  EnableCommand(kDeleteSelected, false);
  // Has to come before the refresh, which compares currentRow_ with lastShown_ and finds the event
  // through it.
  currentRow_ = -1;
  RefreshActiveView(false);
}

void CVelDllMain::ShowCurrentEventCaption(int eventIndex) {
  caption_ = Q(logbook::views::CurrentEventCaption(velmora::utf8ToUtf16(Text("current_event")),
                                                   Module().model.events, eventIndex));
  update(QRect(200, 10, 400, 25));
}

// Follows the list's current item. currentRow_ is set first because the caption, the view and the
// command states all read the event through it.
void CVelDllMain::OnListCurrentChanged() {
  QTreeWidgetItem* item = list_->currentItem();
  int row = item ? list_->indexOfTopLevelItem(item) : -1;
  // A signal for the row already shown costs no redraw.
  if (row == currentRow_) return;
  currentRow_ = row;
  ShowCurrentEventCaption(GetCurrentEventIndex());
  RefreshActiveView(false);
  UpdateCommandStates();
}

void CVelDllMain::OnListSelectionChanged() { UpdateCommandStates(); }

// Works out the commands from the selection and the current row together, which is why both list
// handlers end here.
void CVelDllMain::UpdateCommandStates() {
  const auto selected = SelectedEventIndexes();
  const bool any = !selected.empty();
  if (HasEventList()) {
    EnableCommand(kDownloadSelected, any);
    // Depends on the current row alone, so it can be on with nothing selected.
    Button(kDownloadCurrent)->setEnabled(currentRow_ >= 0);
  }
  EnableCommand(kExportSelected, any);
  // Starting from any keeps deletion off for an empty selection. One event that was not downloaded
  // turns it off for all: downloaded values of 1, 0, 1 give true, false, false.
  bool allDownloaded = any;
  for (uint16_t i : selected) allDownloaded = allDownloaded && Module().model.events[i].downloaded != 0;
  EnableCommand(kDeleteSelected, allDownloaded);
  EnableCommand(kRename, GetCurrentEventIndex() >= 0);
  Button(kFilter)->setEnabled(CanFilter());
  modkit_ui::PostHostMessage(HostMain(), modkit::WM_MODULE_PRINT);
}

void CVelDllMain::Sort(bool ascending) {
  // Every row carries its event index; the sort orders by it and the current
  // row follows its item.
  QTreeWidgetItem* current = currentRow_ >= 0 ? list_->topLevelItem(currentRow_) : nullptr;
  // Taking out the rows one by one would move the current item each time and redraw the view for
  // events nobody chose.
  QSignalBlocker block(list_);
  std::vector<QTreeWidgetItem*> items;
  while (list_->topLevelItemCount()) items.push_back(list_->takeTopLevelItem(0));
  std::stable_sort(items.begin(), items.end(), [ascending](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    int ia = a->data(0, kItemIndexRole).toInt(), ib = b->data(0, kItemIndexRole).toInt();
    return ascending ? ia < ib : ia > ib;
  });
  for (QTreeWidgetItem* i : items) list_->addTopLevelItem(i);
  if (current) {
    list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    // The signals are blocked, so the row is corrected by hand. With three events and event 0
    // current at row 0, a reversal puts it at row 2 while its stored index stays 0.
    currentRow_ = list_->indexOfTopLevelItem(current);
  }
}

// --- views --------------------------------------------------------------------

void CVelDllMain::ShowView(View v) {
  // Switches visibility and button frames only; filling the view is RefreshActiveView's work.
  view_ = v;
  summary_->setVisible(v == kViewSummary);
  grid_->setVisible(v == kViewSheet);
  chart_->setVisible(v == kViewGraph);
  tool_->setVisible(v == kViewGraph);
  twaGrid_->setVisible(v == kViewTwaStel);
  // The ids stand in the order of the View values, since the loop compares its index with v. A new
  // view has to keep both in step.
  const int ids[] = {kSummary, kSheet, kGraph, kTwaStel};
  for (int i = 0; i < 4; ++i) Button(ids[i])->SetFrame(i == v);
  // The summary has no filter, so the button is off there even for an event that could be
  // filtered.
  Button(kFilter)->setEnabled(v != kViewSummary && CanFilter());
  if (v == kViewGraph) tool_->SyncWithChart();
}

// Brings the view in view_ up to date and shows it. lastShown_ keeps, for each view, the row it
// was last filled for, so going back to an unchanged view does not build it again.
void CVelDllMain::RefreshActiveView(bool force) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // force is for new data under the same row, as after a download. The value -2 set elsewhere
  // matches neither a row nor the -1 of no event, so it also causes a rebuild.
  if (force || lastShown_[view_] != currentRow_) {
    switch (view_) {
      case kViewSummary: DisplayEventSummary(); break;
      case kViewSheet: DisplayEventGrid(false); break;
      case kViewGraph: DisplayEventGraph(); break;
      case kViewTwaStel: DisplayEventGrid(true); break;
    }
    lastShown_[view_] = currentRow_;
  }
  // Needed even when nothing was rebuilt, because OnCommand changes view_ before calling here.
  ShowView(view_);
  QApplication::restoreOverrideCursor();
}

void CVelDllMain::DisplayEventSummary() {
  ++rebuilds_[kViewSummary];
  summary_->ClearReport();
  logbook::EventAll* event = CurrentEvent();
  if (!event) {
    summary_->AppendText(Q(LangOr(u"str_no_current_event", u"No current event.")), bodyFormat_);
    summary_->SyncView();
    return;
  }
  std::vector<int> widths;
  // The summary hook returns the text and fills widths with the tab stops it was laid out for, so
  // both have to come from the same call.
  std::u16string text = Module().hooks.summary(*event, widths);
  summary_->SetTabStops(widths);
  summary_->AppendText(Q(text), bodyFormat_);
  summary_->SyncView();
}

// Gives each column its starting filter entry after a new sheet. Column 0 carries the row count,
// the time column the event's time span, and the columns from leading on the values stored with
// the event.
void CVelDllMain::BuildGridFilters(CMultiLineHeaderGridCtrl* grid, const logbook::EventAll& event, bool twaStel,
                                   size_t dataRows, int leading) {
  // Built from nothing each time, so choices made in the grid for the sheet shown before do not
  // carry over.
  logbook::views::FilterMap filters;
  logbook::EventFilter& first = filters[0];
  first.column = 0;
  first.second = static_cast<int>(dataRows);
  // A fourth of 1 marks an entry that is not in effect; TimeFilterOf reads 0 as in effect.
  first.fourth = 1;
  const size_t columns = grid->Sheet()->Table().Columns();
  const int dateColumn = grid->Sheet()->Table().timeColumn;
  // Column 0 already has its entry, so a time column counts only from 1 on and only if the table
  // has it.
  if (dateColumn >= 1 && static_cast<size_t>(dateColumn) < columns) {
    logbook::EventFilter& date = filters[dateColumn];
    date.column = dateColumn;
    date.kind = logbook::views::kFilterDates;
    date.fourth = 1;
    date.ranges.push_back({event.sheet.firstRowTime, event.sheet.lastRowTime, {}, 0});
    // The record sheet shows the records of the event's time filter, as
    // the graph does.
    if (const auto range = TimeFilterOf(event); range && !twaStel) {
      // Narrows the span to the chosen times. For an event running from 100 to 500 with a filter
      // of 200 to 300, the entry becomes 200 to 300 with fourth 0.
      date.ranges.front().from = range->first;
      date.ranges.front().to = range->second;
      date.fourth = 0;
    }
  }
  const auto& stored = twaStel ? event.sheet.twaStelFilters : event.sheet.valueFilters;
  for (size_t c = static_cast<size_t>(std::max(leading, 0)); c < columns; ++c) {
    logbook::EventFilter& f = filters[static_cast<int>(c)];
    f.column = static_cast<int>(c);
    f.kind = logbook::views::kFilterNumbers;
    f.fourth = 1;
    // The stored filters start at the first column after the leading ones: with leading 2, column
    // 3 uses stored[1]. Columns beyond the stored list get an empty range.
    size_t k = c - static_cast<size_t>(leading);
    logbook::FILTER_PAIRS range = k < stored.size() ? stored[k] : logbook::FILTER_PAIRS{};
    // A column of states offers them all checked: the entry starts out
    // selecting every text the event holds.
    f.selected.assign(range.values.begin(), range.values.end());
    // range is a copy, so the extra choice for invalid readings is not added to the filters kept
    // in the event.
    if (range.hasInvalid) range.values.push_back(u"---");
    f.ranges.push_back(range);
  }
  grid->Sheet()->SetFilters(filters);
}

// Fills either grid by the same steps; twaStel chooses the grid, the table builder and the stored
// filters.
void CVelDllMain::DisplayEventGrid(bool twaStel) {
  ++rebuilds_[twaStel ? kViewTwaStel : kViewSheet];
  CMultiLineHeaderGridCtrl* grid = twaStel ? twaGrid_ : grid_;
  logbook::EventAll* event = CurrentEvent();
  if (!event) {
    grid->Sheet()->SetMessage(Q(LangOr(u"str_no_current_event", u"No current event.")));
    grid->FitColumns();
    return;
  }
  const auto ctx = Module().Context();
  // Has to precede the table, which is made from the event's sheet. An event not yet downloaded
  // has nothing to build and goes on to the message branch if its table is empty.
  if (event->downloaded) Module().hooks.buildSheet(*event, ctx);
  logbook::views::SheetTable table =
      twaStel ? logbook::views::TwaStelSheetTable(*event, ctx) : logbook::views::RecordSheetTable(*event, ctx);
  if (table.Columns() == 0 || table.Rows() == 0) {
    // Why the event cannot be shown is the table builder's to say.
    grid->Sheet()->SetMessage(Q(table.message.empty() ? LangOr(u"str_zero_record", u"0 record.") : table.message));
  } else {
    // The sheet goes in first because BuildGridFilters reads the column count and the time column
    // back from the grid's model.
    grid->Sheet()->SetSheet(table);
    BuildGridFilters(grid, *event, twaStel, table.Rows(), table.leading);
  }
  grid->FitColumns();
}

// Tells why an event has no graph, or nullopt when it can be drawn. The null test comes first as
// the others read the event. Screen and print both ask here, so they show the same note.
std::optional<std::u16string> CVelDllMain::GraphMessage(const logbook::EventAll* event) {
  if (!event) return LangOr(u"str_no_current_event", u"No current event.");
  if (!event->downloaded) return LangOr(u"str_data_not_download", u"Data has not been downloaded.");
  if (event->GetRecordCount() == 0 || event->sensors.empty()) return LangOr(u"str_zero_record", u"0 record.");
  if (event->GetRecordCount() == 1) return LangOr(u"str_only_one_record", u"Only 1 record.");
  return std::nullopt;
}

void CVelDllMain::DisplayEventGraph() {
  ++rebuilds_[kViewGraph];
  logbook::EventAll* event = CurrentEvent();
  if (const auto message = GraphMessage(event)) chart_->ShowMessage(Q(*message));
  else {
    const auto ctx = Module().Context();
    // Reached only once GraphMessage has ruled out a null, undownloaded or nearly empty event.
    Module().hooks.buildSheet(*event, ctx);
    chart_->ShowEvent(*event, logbook::views::RecordSheetTable(*event, ctx), ctx);
  }
  tool_->SyncWithChart();
}

// --- commands -----------------------------------------------------------------

void CVelDllMain::OnCommand(int id) {
  // While the erase runs, its event loop keeps user input out but still delivers posted messages,
  // and those can carry commands.
  if (busy_) return;
  switch (id) {
    case kOrder: Sort(true); break;
    case kReverse: Sort(false); break;
    case kUpdateEventInfo: OnUpdateEventInfo(); break;
    case kExpandCollapse:
      collapsed_ = !collapsed_;
      // The picture pair follows the state: 1024 and 1042 when collapsed, 1028 and 1046 when the
      // list is visible.
      Button(kExpandCollapse)
          ->SetBitmaps(ModuleBitmap(collapsed_ ? 1024 : 1028), ModuleBitmap(collapsed_ ? 1042 : 1046));
      list_->setVisible(!collapsed_);
      // The views take over the room of the hidden list, or give it back.
      LayoutControls();
      break;
    case kDownloadAll:
    case kDownloadSelected:
    case kDownloadCurrent:
    case kDumpAll:
    case kParseRaw: OnDownload(id); break;
    // The view is chosen first, then filled only if its row has changed, and finally shown by
    // ShowView.
    case kSummary: view_ = kViewSummary; RefreshActiveView(false); break;
    case kSheet: view_ = kViewSheet; RefreshActiveView(false); break;
    case kGraph: view_ = kViewGraph; RefreshActiveView(false); break;
    case kTwaStel: view_ = kViewTwaStel; RefreshActiveView(false); break;
    case kExportOption: OnExportOption(); break;
    case kRename: OnRename(); break;
    case kFilter: OnFilter(); break;
    case kErase: OnEraseDatalog(); break;
    case kPrint: PrintEvents(true); break;
    case kDisplayRecordCount:
      // The button's frame is the switch itself: framed means that the rows show record counts.
      Button(kDisplayRecordCount)->SetFrame(!Button(kDisplayRecordCount)->Frame());
      showRecordCount_ = Button(kDisplayRecordCount)->Frame();
      // The row texts depend on the switch, so the rows have to be written again.
      FillEventList(currentRow_);
      break;
    case kExportSelected: OnExportSelected(); break;
    case kDeleteSelected: OnDeleteSelected(); break;
    default: break;
  }
}

// Runs the process dialog for one kind of job and returns its result, 0 for success. Mode 2 uses
// index, modes 3 and 4 use indexes, and the others ignore both.
int CVelDllMain::RunProcess(int mode, uint16_t index, const std::vector<uint16_t>& indexes) {
  ModuleState& m = Module();
  modkit_ui::CProcessDlg dlg(HostMain());
  dlg.LoadTexts(m.langFile, m.language, "download_datalog", "Download Datalog");
  // Passes the highest byte of the record's id: 0x12345678 gives 0x12.
  dlg.SetInstrumentModel((m.record.id >> 24) & 0xFF);
  switch (mode) {
    case 0: dlg.SetModeUpdateList(); break;
    case 1: dlg.SetModeDownloadAll(); break;
    case 2: dlg.SetModeDownloadEvent(index); break;
    case 3: dlg.SetModeDownloadSelected(indexes); break;
    case 4: dlg.SetModeDeleteEvents(indexes); break;
    // Modes 5 and 6 both work on the raw file; the argument is true only for 6, the parsing.
    default: dlg.SetModeRawFile(mode == 6); break;
  }
  // Without the download beside it the module can only say it could not
  // reach the instrument.
  dlg.SetJob(m.hooks.downloadJob ? m.hooks.downloadJob : [](const modkit_ui::ProcessJob&) { return 770; });
  // The run owns the model until it ends: no view keeps reading its cells.
  grid_->Sheet()->Clear();
  // The grid models read cells in place from the event, so both must let go of them before the run
  // can change the model.
  twaGrid_->Sheet()->Clear();
  // No row is -2, so each view is filled anew the next time it is shown.
  lastShown_ = {-2, -2, -2, -2};
  // The pointer leads to a dialog on this stack frame, so it is valid during DoModal only and is
  // cleared right after.
  m.process = &dlg;
  int rc = dlg.DoModal();
  // This widget may have been destroyed while the dialog ran. From here on only locals and the
  // module state are used, and callers check a QPointer before touching members.
  m.process = nullptr;
  return rc;
}

// Runs one of the five download and raw data commands, then brings the list and the active view in
// line with the model.
void CVelDllMain::OnDownload(int id) {
  QPointer<CVelDllMain> self(this);
  int rc = 0;
  std::vector<int> rows;
  switch (id) {
    case kDownloadAll: rc = RunProcess(1, 0, {}); break;
    case kDownloadSelected: {
      // Rows are noted before the run for RefreshRowImages; the dialog gets the event indexes,
      // which differ from the rows in a reversed list.
      for (int r = 0; r < list_->topLevelItemCount(); ++r)
        if (list_->topLevelItem(r)->isSelected()) rows.push_back(r);
      rc = RunProcess(3, 0, SelectedEventIndexes());
      break;
    }
    case kDownloadCurrent: {
      int index = GetCurrentEventIndex();
      if (index < 0) return;
      rows.push_back(currentRow_);
      rc = RunProcess(2, static_cast<uint16_t>(index), {});
      break;
    }
    case kDumpAll: rc = RunProcess(5, 0, {}); break;
    case kParseRaw: rc = RunProcess(6, 0, {}); break;
  }
  if (!self) return;  // the module went while the dialog ran
  // These jobs concern the whole log, so the list is filled again and no event stays current. rows
  // is empty for them and the final icon refresh does nothing.
  if (id == kDownloadAll || id == kDumpAll || id == kParseRaw) FillEventList(-1);
  if (rc != 0) {
    ShowResultMessage(rc);
  } else {
    // The row is the same as before the run but its data is new, so the refresh is forced.
    RefreshActiveView(true);
  }
  // Done after a failed run as well, so the icons show the state the events are in now.
  RefreshRowImages(rows);
}

// Runs the download for the events named in the module's selection instead of those selected in
// the list. The copy keeps the indexes steady while the dialog runs.
void CVelDllMain::OnRunDownload() {
  QPointer<CVelDllMain> self(this);
  std::vector<uint16_t> indexes = Module().selection;
  int rc = RunProcess(3, 0, indexes);
  if (!self) return;
  FillEventList(-1);
  if (rc != 0) ShowResultMessage(rc);
}

void CVelDllMain::OnUpdateEventInfo() {
  if (QMessageBox::question(this, Q(Text("msgbox_prompt")), Q(Text("prompt_to_update_event"))) != QMessageBox::Yes)
    return;
  QPointer<CVelDllMain> self(this);
  int rc = RunProcess(0, 0, {});
  if (!self) return;
  if (rc == 0) {
    // The run left the list it read in the module's download model.
    CEventListDlg dlg(Module().model, Module().download, this, HostMain(), Module().langFile, Module().language);
    dlg.exec();
  } else {
    ShowResultMessage(rc);
  }
  // Checked a second time because the dialogs above run event loops of their own, in which the
  // window can go away.
  if (self) FillEventList(-1);
}

namespace {

// "<name>(<serial>)" of the docking-station controller record, both texts
// in the code page the station writes.
std::string StationName(const InputModuleData& rec) {
  if (!rec.stationControllers) return "Ombrel 2 Controller";
  // Reads a field of at most 36 bytes. strnlen stops at the field's end when the text fills it
  // without a terminator.
  auto text = [&](size_t off) {
    const char* p = reinterpret_cast<const char*>(rec.stationControllers + off);
    return velmora::utf16ToUtf8(velmora::ansiToUtf16(std::string_view(p, strnlen(p, 36))));
  };
  // The name lies at offset 36 and the serial at 0 of the first controller record: "Dock" and "A1"
  // give "Dock(A1)".
  return text(36) + "(" + text(0) + ")";
}

}  // namespace

// Deletes the selected events on the station, then drops from the model the ones whose entry bytes
// mark them.
void CVelDllMain::OnDeleteSelected() {
  const auto& rec = Module().record;
  const std::string station = StationName(rec);
  std::string prompt = modkit::FormatLangText(Text("prompt_to_delete_datalog"), EnglishOf("prompt_to_delete_datalog"),
                                              station);
  if (QMessageBox::question(this, Q(Text("msgbox_prompt")), Q(prompt)) != QMessageBox::Yes) return;
  QPointer<CVelDllMain> self(this);
  int rc = RunProcess(4, 0, SelectedEventIndexes());
  if (!self) return;
  auto& events = Module().model.events;
  // An entry with bit 0x10 also gets 0x04. The removal below tests both bits, so either is enough.
  for (auto& e : events)
    if (e.listEntry[0] & 0x10) e.listEntry[0] |= 0x04;
  // This runs whatever rc is. The remaining events keep their order but move up: with 1 and 3 of
  // five removed, events 0, 2 and 4 become 0, 1 and 2. The list's stored indexes are stale until
  // the refill that follows.
  events.erase(std::remove_if(events.begin(), events.end(),
                              [](const logbook::EventAll& e) { return (e.listEntry[0] & (0x04 | 0x10)) != 0; }),
               events.end());
  FillEventList(-1);
  if (rc != 0) ShowResultMessage(rc);
  else RefreshActiveView(true);
}

// Erases the whole log on a worker thread while a nested event loop keeps the window painting. The
// outcome comes back in locals that the worker holds by reference.
void CVelDllMain::OnEraseDatalog() {
  if (QMessageBox::question(this, Q(Text("msgbox_prompt")), Q(Text("prompt_to_erase_datalog"))) != QMessageBox::Yes)
    return;
  // The exchange runs on a worker; the window takes no input meanwhile.
  const InputModuleData rec = Module().record;
  int rc = 0;
  std::atomic<bool> done{false};
  QEventLoop loop;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // busy_ stops commands that arrive as messages; disabling the widget stops its controls.
  busy_ = true;
  setEnabled(false);
  std::string openProblem;
  // A failed erase is told by the code the exchange ended with: the
  // instrument's refusal, or 0 when no reply came.
  bool eraseFailed = false;
  int eraseCode = 0;
  // The captured locals outlive the thread because it is joined before the function returns.
  std::jthread worker([&rec, &rc, &done, &loop, &openProblem, &eraseFailed, &eraseCode] {
    CDeviceLink link;
    link.SetDxbHeader(rec.link);
    int r = link.OpenDevice(nullptr, rec.dumpEnabled, 1);
    // The serial is compared before anything is erased, so another instrument on the same
    // connection is left alone. Each step runs only if the one before gave 0.
    if (r == 0) r = link.GetAndCompareTheSN(0, rec.serial);
    if (r == 0) {
      const uint8_t all = 0xFF;
      uint16_t replyCode = 0;
      uint8_t* reply = nullptr;
      int replyLength = 0;
      if (!link.SendAndRecv(0, 0x2288, &all, 1, &replyCode, &reply, &replyLength, 3)) {
        eraseFailed = true;
        eraseCode = replyCode;
      }
    }
    // Taken while the link is still open, and on the failing paths too, since the message for a
    // failed connection uses it.
    openProblem = link.OpenProblem();
    link.CloseDevice();
    rc = r;
    // Nothing built here crosses to the window's thread: a flag, and a
    // queued quit by name.
    done = true;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  // A worker that has already finished needs no loop. If it finishes just after this test, its
  // queued quit is waiting and ends the loop as soon as it starts.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The join makes the worker's plain variables readable here; only done is atomic.
  worker.join();
  setEnabled(true);
  busy_ = false;
  QApplication::restoreOverrideCursor();
  // Stored before ShowResultMessage, which adds it to the texts of codes 769 and 770.
  Module().openProblem = openProblem;
  // rc tells of a failure before the erase was sent, eraseFailed of the erase itself, so at most
  // one message appears.
  if (rc != 0) ShowResultMessage(rc);
  else if (eraseFailed) ShowUnknownError(eraseCode);
}

// Asks for a new name, starting from the present one, and leaves the event alone if the dialog is
// cancelled.
void CVelDllMain::OnRename() {
  logbook::EventAll* event = CurrentEvent();
  if (!event) return;
  std::u16string name = event->NameText();
  modkit_ui::CRenameDlg dlg(name, this, Module().langFile, Module().language);
  if (dlg.exec() != QDialog::Accepted) return;
  OnRenameEvent(name);
}

// Stores a name for the current event, whether it comes from the dialog or from a host message.
void CVelDllMain::OnRenameEvent(const std::u16string& name) {
  logbook::EventAll* event = CurrentEvent();
  if (!event) return;
  event->SetNameText(name);
  // With record counts on, the row does not show the bare name, so its text is left. The item
  // exists because CurrentEvent found the event through the same row.
  if (!showRecordCount_) list_->topLevelItem(currentRow_)->setText(1, Q(event->NameText()));
  ShowCurrentEventCaption(GetCurrentEventIndex());
  modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
}

void CVelDllMain::OnExportOption() {
  CExportOption dlg(this, InputModuleData_IsFumigation(&Module().record) != 0, Module().langFile, Module().language);
  // The dialog works on its own copies, so cancelling it leaves the options as they were.
  dlg.m_bExportTwaStel = optExportTwaStel_;
  dlg.m_bUseTab = optUseTab_;
  dlg.m_bPrintSummary = optPrintSummary_;
  dlg.m_bPrintSheet = optPrintSheet_;
  dlg.m_bPrintGraph = optPrintGraph_;
  dlg.m_bPrintTwaStel = optPrintTwaStel_;
  if (dlg.exec() != QDialog::Accepted) return;
  optExportTwaStel_ = dlg.m_bExportTwaStel;
  optUseTab_ = dlg.m_bUseTab;
  optPrintSummary_ = dlg.m_bPrintSummary;
  optPrintSheet_ = dlg.m_bPrintSheet;
  optPrintGraph_ = dlg.m_bPrintGraph;
  optPrintTwaStel_ = dlg.m_bPrintTwaStel;
  const std::pair<const char*, const char*> keys[] = {
      {"export_option", "export_twa_stel"}, {"export_option", "use_tab_of_comma"}, {"datalog_print_option", "summary"},
      {"datalog_print_option", "sheet"},    {"datalog_print_option", "graph"},     {"datalog_print_option", "twa_stel"}};
  // Must stay in the same order as keys, since the loop pairs them by position.
  const bool values[] = {optExportTwaStel_, optUseTab_,     optPrintSummary_,
                         optPrintSheet_,    optPrintGraph_, optPrintTwaStel_};
  bool ok = true;
  // The write stands left of the &&, so the remaining options are still written after one has
  // failed.
  for (int i = 0; i < 6; ++i) ok = velmora::ini::writeString(settings_, keys[i].first, keys[i].second, values[i] ? "1" : "0") && ok;
  if (!ok) QMessageBox::critical(this, Q(Module().msgError), Q(Text("saving_failed")));
}

void CVelDllMain::OnExportSelected() {
  QString proposed = Q(logbook::views::DefaultExportName(std::time(nullptr)) + ".txt");
  QFileDialog dlg(HostMain(), QString(), proposed, "TXT (*.txt);;CSV (*.csv)");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix("txt");
  // A name typed without an extension takes that of the type chosen.
  connect(&dlg, &QFileDialog::filterSelected, &dlg,
          [&dlg](const QString& filter) { dlg.setDefaultSuffix(filter.contains("*.csv") ? "csv" : "txt"); });
  dlg.setObjectName("logbook_export_dialog");
  modkit_ui::StartFileDialog(dlg, proposed);
  // The overwrite question is the dialog's own.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  // Kept in a member because the export does not run here: the host is asked for a waiting state
  // and given WM_MODULE_EXPORT, which leads to OnRunExport.
  exportPath_ = dlg.selectedFiles().front().toStdString();
  modkit_ui::SendHostMessage(HostMain(), modkit::WM_HOST_RUN_WAITING, reinterpret_cast<quintptr>(this),
                             modkit::WM_MODULE_EXPORT);
}

// Writes the selected events in row order and returns 0 on success.
int CVelDllMain::ExportSelectedEvents(const std::filesystem::path& path) {
  const auto selected = SelectedEventIndexes();
  if (selected.empty()) return kResultFailed;
  std::vector<logbook::EventAll*> events;
  for (uint16_t i : selected) events.push_back(&Module().model.events[i]);
  logbook::ExportOptions options;
  options.useTabOfComma = optUseTab_;
  options.exportTwaStel = optExportTwaStel_;
  // The file appears whole or not at all; the old one stays on failure.
  int rc = logbook::ExportEvents(events, path, options, Module().Context());
  // Events are queued for upload only once the file was written, and only if the module has an
  // uploader.
  if (rc == 0 && Module().uploader)
    for (logbook::EventAll* e : events) Module().uploader->QueueUpload(*e);
  return rc;
}

void CVelDllMain::OnRunExport() {
  if (ExportSelectedEvents(exportPath_) != 0)
    QMessageBox::critical(this, Q(Module().msgError), Q(Text("saving_failed")));
  // Sent after success and failure alike, since it ends the waiting state that OnExportSelected
  // asked for.
  modkit_ui::SendHostMessage(HostMain(), modkit::WM_HOST_END_WAITING);
}

// Works as a switch: an active time filter is removed at once, otherwise the dialog asks for one.
void CVelDllMain::OnFilter() {
  if (!CanFilter()) {
    QMessageBox::information(this, Q(Module().msgInformation), Q(Text("need_not_filter")));
    return;
  }
  logbook::EventAll* event = CurrentEvent();
  auto& filter = event->sheet.gridFilter;
  // An event without a range gets its full span first, so ranges[0] exists for both branches.
  if (filter.ranges.empty()) filter.ranges.push_back({event->sheet.firstRowTime, event->sheet.lastRowTime, {}, 0});
  if (chart_->FilterActive()) {
    filter.ranges[0].from = event->sheet.firstRowTime;
    filter.ranges[0].to = event->sheet.lastRowTime;
    filter.fourth = 1;
    chart_->SetFilterActive(false);
  } else {
    // The dialog edits a copy, and cancelling leaves the event's filter untouched.
    logbook::EventFilter copy = filter;
    CTimeFilter dlg(&copy, this);
    if (dlg.exec() != QDialog::Accepted) return;
    filter = copy;
    chart_->SetFilterActive(true);
  }
  Button(kFilter)->SetFrame(chart_->FilterActive());
  // The record sheet follows the time filter when it is next shown.
  lastShown_[kViewSheet] = -2;
  // Called directly because the row has not changed, and RefreshActiveView(false) could take the
  // graph as up to date.
  DisplayEventGraph();
}

// The event's time filter as a pair of times. A filter not in effect, without ranges or with one
// end unset counts as none.
std::optional<std::pair<double, double>> CVelDllMain::TimeFilterOf(const logbook::EventAll& event) {
  const auto& filter = event.sheet.gridFilter;
  if (filter.fourth != 0 || filter.ranges.empty()) return std::nullopt;
  const auto& r = filter.ranges.front();
  if (!r.from || !r.to) return std::nullopt;
  return std::make_pair(*r.from, *r.to);
}

void CVelDllMain::ShowResultMessage(int code) {
  // A raw file that could not be written was reported, with its path and
  // the system's reason, while the run went on.
  if (code == logbook::download::kCopyFailed) return;
  const ModuleState& m = Module();
  auto it = m.resultTexts.find(code);
  QString text;
  // These two codes are shown as information, other known codes as errors.
  bool info = code == 518 || code == 521;
  // A station may hold the port for another connection: say which.
  if ((code == 769 || code == 770) && m.record.hostLink && m.record.stationControllers) {
    m.record.hostLink->SetDxbHeader(m.record.link);
    // Zeroed first, so that flags reads 0 and the usual text follows if the call fills nothing in.
    StationInfo info{};
    Linkhelp_IsDeviceAvailable(m.record.hostLink->handle, &info);
    const std::string name = StationName(m.record);
    std::string connected;
    // The USB bit is tested first, so flags of 3 are told as a USB connection.
    if (info.flags & 2) {
      connected = modkit::FormatLangText(Text("msg_connected_usb"), EnglishOf("msg_connected_usb"), name);
    } else if (info.flags & 1) {
      const std::string peer(info.reportedIp, strnlen(info.reportedIp, sizeof info.reportedIp));
      connected = modkit::FormatLangText(Text("msg_connected_tcp"), EnglishOf("msg_connected_tcp"), name, peer);
    }
    // Knowing who holds the station replaces the general text. With neither bit set the code's own
    // text is used below.
    if (!connected.empty()) {
      QMessageBox::critical(HostMain(), Q(m.msgError), Q(connected));
      return;
    }
  }
  if (it == m.resultTexts.end()) {
    ShowUnknownError(code);
    return;
  }
  text = Q(code == 769 || code == 770 ? modkit::WithOpenProblem(it->second, m.openProblem) : it->second);
  if (info) QMessageBox::information(HostMain(), Q(m.msgInformation), text);
  else QMessageBox::critical(HostMain(), Q(m.msgError), text);
}

// The text stored under -1 carries the %d for the code. With the English fallback, code 600 reads
// "Unknown Error(600)."
void CVelDllMain::ShowUnknownError(int code) {
  const ModuleState& m = Module();
  auto unknown = m.resultTexts.find(-1);
  const QString text = Q(modkit::FormatLangText(unknown != m.resultTexts.end() ? unknown->second : "Unknown Error(%d).",
                                                "Unknown Error(%d).", code));
  QMessageBox::information(HostMain(), Q(m.msgInformation), text);
}

// --- print -----------------------------------------------------------------------

int CVelDllMain::BuildPrintReport() {
  // The print layout can call this again for another printer, so each build starts from an empty
  // report.
  print_->ClearReport();
  modkit::ReportDocument& doc = print_->Report();
  std::vector<logbook::EventAll*> events;
  for (uint16_t index : SelectedEventIndexes()) events.push_back(&Module().model.events[index]);
  // Filled by position: summary, sheet, graph, TWA/STEL.
  logbook::views::PrintOptions options{optPrintSummary_, optPrintSheet_, optPrintGraph_, optPrintTwaStel_};
  logbook::views::PrintTexts texts;
  texts.title = velmora::utf8ToUtf16(Text("datalog_title"));
  texts.currentEvent = velmora::utf8ToUtf16(Text("current_event"));
  texts.sheet = velmora::utf8ToUtf16(Text("btn_sheet"));
  texts.graph = velmora::utf8ToUtf16(Text("btn_graph"));
  texts.twaStel = velmora::utf8ToUtf16(Text("btn_twa_stel"));
  texts.noData = LangOr(u"str_data_not_download", u"Data has not been downloaded.");
  texts.noTwaStel = LangOr(u"str_twastel_na_for_snap", u"TWA/STEL is not available.");
  const logbook::views::PrintFormats formats{titleFormat_, headingFormat_, bodyFormat_};
  const auto ctx = Module().Context();
  logbook::views::PrintSources sources;
  sources.summary = Module().hooks.summary;
  sources.records = [ctx](logbook::EventAll& e) {
    if (e.downloaded) Module().hooks.buildSheet(e, ctx);
    logbook::views::SheetTable table = logbook::views::RecordSheetTable(e, ctx);
    // The printed records follow the event's time filter as the record grid does. The TWA/STEL
    // table below takes none, also like its grid.
    table.timeFilter = TimeFilterOf(e);
    return table;
  };
  sources.twaStel = [ctx](logbook::EventAll& e) {
    if (e.downloaded) Module().hooks.buildSheet(e, ctx);
    return logbook::views::TwaStelSheetTable(e, ctx);
  };
  // Each event's own graph, drawn apart from the one on the screen.
  sources.graph = [ctx](logbook::EventAll& e, int widthTwips, int heightTwips) {
    // Twips are 1440 to the inch and the picture is drawn at 96 pixels to the inch: a width of
    // 10080 twips, or 7 inches, gives 672 pixels.
    const int w = widthTwips * 96 / 1440, h = heightTwips * 96 / 1440;
    // A local chart with no parent, so the chart on screen keeps its event and settings.
    CChartVEL2 chart;
    chart.resize(w, h);
    // An event that cannot be graphed prints the note the graph view shows.
    if (const auto message = GraphMessage(&e)) {
      chart.ShowMessage(Q(*message));
    } else {
      Module().hooks.buildSheet(e, ctx);
      chart.ShowEvent(e, logbook::views::RecordSheetTable(e, ctx), ctx);
    }
    QImage img = chart.RenderToBitmap(w, h);
    modkit::ReportPicture pic;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    pic.png.assign(png.constData(), static_cast<size_t>(png.size()));
    pic.widthPx = img.width();
    pic.heightPx = img.height();
    // The size on paper is the one asked for, so rounding to whole pixels does not change it.
    pic.widthTwips = widthTwips;
    pic.heightTwips = heightTwips;
    return pic;
  };
  const int n = logbook::views::AssemblePrintReport(doc, events, options, texts, formats, sources);
  print_->SyncView();
  return n;
}

void CVelDllMain::PrintEvents(bool printDirectly) {
  // Requires a current event, although the report itself is made from the selected ones.
  if (GetCurrentEventIndex() < 0) return;
  modkit_ui::CMyFrame frame(print_, printDirectly);
  // The graphs are as wide as the page: the report is built for the page
  // of the printer it goes to.
  frame.SetLayout([this](const QPrinter&) { BuildPrintReport(); });
  frame.Run();
}

// --- layout, paint and messages ---------------------------------------------------

void CVelDllMain::LayoutControls() {
  // Fills the container. If that changes the size, resizeEvent calls back in here, and it settles
  // once the sizes agree.
  if (parentWidget()) setGeometry(parentWidget()->rect());
  const int w = width(), h = height();
  list_->setGeometry(2, 88, 186, std::max(0, h - 90));
  // At a width of 1000 the views are 809 wide beside the list, and 998 when it is collapsed.
  const int left = collapsed_ ? 1 : 190;
  const int vw = std::max(0, w - left - 1);
  summary_->setGeometry(left, 87, vw, std::max(0, h - 88));
  grid_->setGeometry(left, 87, vw, std::max(0, h - 88));
  twaGrid_->setGeometry(left, 87, vw, std::max(0, h - 88));
  // Starts 36 lower than the other views, which is the height of the tool bar above it.
  chart_->setGeometry(left, 123, vw, std::max(0, h - 124));
  tool_->setGeometry(left, 87, vw, 36);
}

void CVelDllMain::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  LayoutControls();
  lastSize_ = e->size();
}

void CVelDllMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  // Covers everything first, because the widget is marked opaque and Qt leaves old pixels in
  // place.
  p.fillRect(rect(), palette().window());
  p.setPen(Qt::black);
  // These frames run one pixel outside the list and view positions set in LayoutControls, so
  // numbers changed there must change here.
  p.drawRect(1, 87, 188, h - 88);
  p.drawRect(190, 87, w - 191, h - 88);
  p.drawRect(1, 44, w - 3, 41);
  QLinearGradient title(0, 10, w, 10);
  title.setColorAt(0, QColor(0xB4, 0xB4, 0xFF, 0x64));
  title.setColorAt(1, QColor(0xFF, 0xFF, 0xFF, 0x64));
  p.fillRect(QRect(1, 1, w - 2, 42), title);
  QLinearGradient band(1, 44, 1, 84);
  band.setColorAt(0, QColor(0xFE, 0xFE, 0xFD));
  band.setColorAt(1, QColor(0xE4, 0xE1, 0xDC));
  p.fillRect(QRect(2, 45, w - 4, 40), band);
  p.setPen(QColor(128, 128, 128));
  for (int x : separators_) p.drawLine(x, 44, x, 85);
  QFont big("Arial");
  big.setPixelSize(24);
  p.setFont(big);
  p.setPen(QColor(0xC0, 0xC0, 0xC0));
  // The grey text is drawn one pixel lower and to the right, then the black one over it, which
  // gives the title a shadow.
  p.drawText(QPoint(9, 6 + 24), Q(Text("datalog_title")));
  p.setPen(Qt::black);
  p.drawText(QPoint(8, 5 + 24), Q(Text("datalog_title")));
  QFont small("Arial");
  small.setPixelSize(12);
  p.setFont(small);
  p.drawText(QRect(200, 10, 400, 25), Qt::AlignLeft | Qt::AlignTop, caption_);
}

// Handles the host's messages and leaves all other events to QWidget.
bool CVelDllMain::event(QEvent* e) {
  if (e->type() != modkit_ui::HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<modkit_ui::HostMessage*>(e);
  switch (m->message()) {
    case kWmCommand: OnCommand(static_cast<int>(m->wParam())); break;
    case modkit::WM_MODULE_DATA_CHANGED:
      FillEventList(-1);
      Sort(true);
      break;
    case modkit::WM_MODULE_RENAME_EVENT:
      // lParam is a pointer to the name, so the sender must keep the string alive until the
      // message has been handled.
      if (m->lParam()) OnRenameEvent(*reinterpret_cast<const std::u16string*>(m->lParam()));
      break;
    case modkit::WM_MODULE_RUN_DOWNLOAD: OnRunDownload(); break;
    case modkit::WM_MODULE_SET_SUMMARY_FONT: break;
    case modkit::WM_MODULE_EXPORT: OnRunExport(); break;
    case modkit::WM_MODULE_PRINT: {
      const auto l = static_cast<qintptr>(m->lParam());
      // A positive lParam only asks whether printing is possible: it comes back unchanged if there
      // is a current event, else 0. With zero or less the events are printed, and wParam chooses
      // direct printing.
      if (l > 0) {
        m->setResult(GetCurrentEventIndex() >= 0 ? m->lParam() : 0);
      } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        PrintEvents(m->wParam() != 0);
        QApplication::restoreOverrideCursor();
        m->setResult(0);
      }
      break;
    }
    case 0x0005: LayoutControls(); break;  // the host's WM_SIZE
    default: break;
  }
  // A host message counts as handled even if its number is unknown here.
  return true;
}

}  // namespace logbook_ui
