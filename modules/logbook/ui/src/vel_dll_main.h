#pragma once
// The datalog module's main window: title and toolbar bands, the event list,
// and one of four views of the current event (summary, record sheet, graph,
// TWA/STEL sheet) beside it.
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "logbook/sheet_data.h"
#include "modkit/report_document.h"

class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace modkit_ui {
class CBmpButton;
class CReportCtrl;
}  // namespace modkit_ui

namespace logbook {
class EventAll;
}

namespace logbook_ui {

class CChartVEL2;
class CChartToolVEL2;
class CMultiLineHeaderGridCtrl;

class CVelDllMain : public QWidget {
  Q_OBJECT
public:
  // Commands.
  enum : int {
    kOrder = 13401, kReverse = 13402, kUpdateEventInfo = 13403, kExpandCollapse = 13404, kDownloadAll = 13405,
    kDownloadSelected = 13406, kDownloadCurrent = 13407, kSummary = 13408, kSheet = 13409, kGraph = 13410,
    kExportOption = 13414, kRename = 13416, kFilter = 13417, kErase = 13418, kTwaStel = 13419, kPrint = 13420,
    kDisplayRecordCount = 13421, kExportSelected = 13512, kDeleteSelected = 13618, kDumpAll = 13619,
    kParseRaw = 13620
  };
  // Controls.
  enum : int { kEventList = 13500, kRecordGrid = 13501, kTwaStelGrid = 13502, kSummaryView = 13503,
               kPrintReport = 13504, kGraphId = 13511, kGraphTool = 13513 };
  enum View { kViewSummary = 0, kViewSheet = 1, kViewGraph = 2, kViewTwaStel = 3 };

  explicit CVelDllMain(QWidget* container);
  ~CVelDllMain() override;

  // --- state the tests and the exports read ---
  int CurrentRow() const { return currentRow_; }
  int GetCurrentEventIndex() const;
  logbook::EventAll* CurrentEvent() const;
  bool HasEventList() const;
  bool CanFilter() const;
  View ActiveView() const { return view_; }
  modkit_ui::CBmpButton* Button(int id) const;
  QAction* MenuAction(int id) const;
  QMenu* PopupMenu() const { return popup_; }
  QTreeWidget* EventList() const { return list_; }
  modkit_ui::CReportCtrl* SummaryView() const { return summary_; }
  modkit_ui::CReportCtrl* PrintReport() const { return print_; }
  CMultiLineHeaderGridCtrl* RecordGrid() const { return grid_; }
  CMultiLineHeaderGridCtrl* TwaStelGrid() const { return twaGrid_; }
  CChartVEL2* Graph() const { return chart_; }
  CChartToolVEL2* GraphTool() const { return tool_; }
  QString Caption() const { return caption_; }
  int RebuildCount(View v) const { return rebuilds_[v]; }
  std::vector<int> SeparatorXs() const { return separators_; }
  const std::filesystem::path& SettingsFile() const { return settings_; }

  // --- commands and views ---
  void OnCommand(int id);
  void FillEventList(int row);
  void ResetCurrentEvent();
  void RefreshActiveView(bool force);
  void DisplayEventSummary();
  void DisplayEventGrid(bool twaStel);
  void DisplayEventGraph();
  void SelectRow(int row, bool extend = false);
  void ShowResultMessage(int code);
  // "Unknown Error(%d)." with the code, under the information caption.
  void ShowUnknownError(int code);
  // The graph's note for an event it cannot draw (none, not downloaded, no
  // records or sensors, one record); nothing when it can.
  static std::optional<std::u16string> GraphMessage(const logbook::EventAll* event);
  // The event's time filter while it is on, for the record sheet.
  static std::optional<std::pair<double, double>> TimeFilterOf(const logbook::EventAll& event);
  // The print report of the selected events into the hidden report control;
  // returns the number of events put in.
  int BuildPrintReport();
  void PrintEvents(bool printDirectly);
  // 0 or 0xFFFD.
  int ExportSelectedEvents(const std::filesystem::path& path);
  void LayoutControls();
  std::vector<uint16_t> SelectedEventIndexes() const;

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void CreateButtons();
  void CreatePopupMenu();
  void ReadTexts();
  void ShowView(View v);
  void OnListCurrentChanged();
  void OnListSelectionChanged();
  void UpdateCommandStates();
  void Sort(bool ascending);
  void ShowCurrentEventCaption(int eventIndex);
  int RunProcess(int mode, uint16_t index, const std::vector<uint16_t>& indexes);
  void OnDownload(int id);
  void OnRunDownload();
  void OnUpdateEventInfo();
  void OnDeleteSelected();
  void OnEraseDatalog();
  void OnRename();
  void OnRenameEvent(const std::u16string& name);
  void OnExportOption();
  void OnExportSelected();
  void OnRunExport();
  void OnFilter();
  void RefreshRowImages(const std::vector<int>& rows);
  QWidget* HostMain() const;
  void EnableCommand(int id, bool on);
  std::string Text(const char* key) const;
  void BuildGridFilters(CMultiLineHeaderGridCtrl* grid, const logbook::EventAll& event, bool twaStel,
                        size_t dataRows, int leading);

  QTreeWidget* list_ = nullptr;
  modkit_ui::CReportCtrl* summary_ = nullptr;
  modkit_ui::CReportCtrl* print_ = nullptr;
  CMultiLineHeaderGridCtrl* grid_ = nullptr;
  CMultiLineHeaderGridCtrl* twaGrid_ = nullptr;
  CChartVEL2* chart_ = nullptr;
  CChartToolVEL2* tool_ = nullptr;
  std::map<int, modkit_ui::CBmpButton*> buttons_;
  QMenu* popup_ = nullptr;
  std::map<int, QAction*> actions_;
  std::vector<int> separators_;
  int currentRow_ = -1;
  std::array<int, 4> lastShown_{-2, -2, -2, -2};
  std::array<int, 4> rebuilds_{0, 0, 0, 0};
  View view_ = kViewSummary;
  bool showRecordCount_ = false;
  bool collapsed_ = false;
  bool busy_ = false;
  QString caption_;
  std::map<std::string, std::string> texts_;
  std::filesystem::path settings_;
  std::filesystem::path exportPath_;
  bool optExportTwaStel_ = false, optUseTab_ = false, optPrintSummary_ = true, optPrintSheet_ = true,
       optPrintGraph_ = true, optPrintTwaStel_ = true;
  modkit::ReportTextFormat titleFormat_, headingFormat_, bodyFormat_;
  QSize lastSize_;
};

}  // namespace logbook_ui
