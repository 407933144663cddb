/*
 * Ties a record list and two report controls to one module state that the window refers to but
 * does not own. A command arrives as an id, and the private handlers cover downloading, renaming,
 * erasing, printing and exporting. BuildDocument fills a document from one record and a report
 * kind. Change notifications can come from a worker thread, so they are posted instead of touching
 * widgets directly. The selection and print options stay in members between calls.
 */
#pragma once
// The calibration report module's main window: title band, toolbar, the
// kept records on the left, the current record's document on the right, and
// the commands behind them.
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calreport/download.h"
#include "calreport/lang_manager.h"
#include "calreport/report_builders.h"
#include "calreport/storage.h"
#include "prompts.h"

class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace modkit_ui {
class CBmpButton;
class CReportCtrl;
}  // namespace modkit_ui

namespace calreport {
class ModuleState;
}

namespace calreport::ui {

// Control and command ids.
enum : int {
  kIdOrder = 13401, kIdReverse = 13402, kIdUpdateList = 13403, kIdCollapse = 13404, kIdDownloadAll = 13405,
  kIdDownloadSelected = 13406, kIdDownloadCurrent = 13407, kIdCalReport = 13410, kIdBumpReport = 13411,
  kIdViolationReport = 13412, kIdPrintOptions = 13414, kIdRename = 13416, kIdErase = 13418,
  kIdExportRaw = 13456, kIdRecordList = 13500, kIdReportView = 13503, kIdDocumentBuffer = 13504,
  kIdExportReports = 13512,
};

class CVelDllMain : public QWidget, public ModelNotifier {
  Q_OBJECT
public:
  // Keeps a reference to state, so the state must outlive the window.
  CVelDllMain(ModuleState& state, QWidget* container);
  ~CVelDllMain() override;

  // ModelNotifier: posted, so a worker thread may tell.
  void DataChanged() override;
  void ContentModified() override;

  // Takes ownership and destroys the previous prompts, so no call into those may still be running.
  void SetPrompts(std::unique_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
  void OnLinkHeaderChanged();

  void FillRecordList();
  void ResetSelection();
  void SetCurrentRecordText(int index);
  void ShowReport(int kind);
  void RefreshReport();
  void ShowDeviceError(int code);
  void PrintCurrentRecord(bool direct);
  // 0, or 0xFFFD when nothing is selected or the file cannot be written.
  uint16_t ExportSelectedReports(const std::filesystem::path& path);
  void OnCommand(int id);

  // Read by tests and the UI driver.
  QTreeWidget* RecordList() const { return list_; }
  modkit_ui::CReportCtrl* ReportView() const { return view_; }
  modkit_ui::CReportCtrl* DocumentBuffer() const { return buffer_; }
  modkit_ui::CBmpButton* Button(int id) const;
  QAction* MenuItem(int id) const;
  QMenu* PopupMenu() const { return popup_; }
  int CurrentItem() const { return currentItem_; }
  bool Collapsed() const { return collapsed_; }
  // Refers to the member itself, so a caller that needs the text after the selection changes must
  // copy it.
  const QString& CurrentRecordText() const { return currentText_; }
  QRect CurrentTextRect() const { return currentRect_; }
  std::array<int, 3> PrintOptions() const { return printOptions_; }
  bool StationSystemMode() const;
  // The language text the title band draws.
  const QString& Title() const { return title_; }

protected:
  // Posted events arrive here. What is not handled must go on to QWidget::event, which also
  // dispatches painting and resizing.
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void CreateToolbar();
  void CreateMenu();
  void LayoutChildren();
  void OnItemChanged();
  void OnReportButton(int kind);
  QString Main(const char* key, const char* def, size_t size) const;
  QWidget* HostMain() const;
  int RunProcess(DownloadRequest request);
  void SetRowImage(QTreeWidgetItem* item);
  // Indexes are 16-bit here, while currentItem_ is an int starting at -1; converting that -1 would
  // give 65535, so test for it first.
  std::vector<uint16_t> SelectedIndexes() const;
  ReportContext Context();
  void BuildDocument(int kind, const EventAll& r, modkit::ReportDocument& doc);

  // Commands.
  void OnUpdateList();
  void OnDownloadAll();
  void OnDownloadSelected();
  void OnDownloadCurrent();
  void OnRunDownload(std::vector<uint16_t> indexes);
  void OnPrintOptions();
  void OnRename();
  void OnRenamed(const std::u16string& name);
  void OnEraseStationRecords();
  void OnExportRawData();
  void OnExportReports();
  void OnExportMessage();
  bool ChooseCradles(const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice, std::stop_token stop);

  ModuleState& state_;
  std::unique_ptr<Prompts> prompts_;
  modkit_ui::CReportCtrl* view_ = nullptr;
  modkit_ui::CReportCtrl* buffer_ = nullptr;
  QTreeWidget* list_ = nullptr;
  // Look ids up with find: operator[] would insert a null button for an unknown id.
  std::map<int, modkit_ui::CBmpButton*> buttons_;
  std::vector<int> separators_;
  QMenu* popup_ = nullptr;
  std::map<int, QAction*> menuItems_;
  int currentItem_ = -1;
  // Starts at -2, not -1, so it differs from currentItem_ even before a record is current.
  int shownItem_ = -2;
  bool collapsed_ = false;
  int checkedReport_ = 0;
  QString currentText_;
  // Left, top, width and height: the initial area covers x 200 to 599 and y 10 to 34.
  QRect currentRect_{200, 10, 400, 25};
  std::filesystem::path configIni_;
  std::array<int, 3> printOptions_{1, 1, 1};
  std::filesystem::path exportPath_;
  QString title_;
  int labelWidth_ = 20;
  std::string productNameLabel_;
  std::unique_ptr<CLangManager> fallbackLabels_;
  // A default QSize is -1 by -1, so it equals no real widget size.
  QSize lastSize_;
};

}  // namespace calreport::ui
