#pragma once
// The datalog window's small modal dialogs: time and value filters, the
// event list shown after an event-list update, the export/print options and
// the graph properties.
#include <QDialog>

#include <filesystem>
#include <vector>

#include "logbook/module_data.h"
#include "logbook/sheet_data.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace logbook_ui {

class CChartVEL2;

// A command posted to the module window: wParam is the command id.
inline constexpr unsigned kWmCommand = 0x0111;

// Edits the first range of a date filter in place.
class CTimeFilter : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1080;
  CTimeFilter(logbook::EventFilter* filter, QWidget* parent);
  void accept() override;
  QDateTimeEdit* From() const { return from_; }
  QDateTimeEdit* To() const { return to_; }

private:
  logbook::EventFilter* filter_;
  QDateTimeEdit* from_;
  QDateTimeEdit* to_;
};

// Edits the first range of a number filter, or the set of texts it keeps.
class CValueFilter : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1081;
  CValueFilter(logbook::EventFilter* filter, QWidget* parent);
  void accept() override;
  QListWidget* List() const { return list_; }
  QLineEdit* Lower() const { return lower_; }
  QLineEdit* Upper() const { return upper_; }

private:
  void OnListChanged();
  void EnableEdits();
  logbook::EventFilter* filter_;
  QLineEdit* lower_;
  QLineEdit* upper_;
  QListWidget* list_;
};

// After the instrument's event list was read: what to download.
class CEventListDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1020;
  static constexpr int kList = 1002, kAutomatic = 1003, kSelectionOnly = 1005, kDownloadAll = 1006,
                       kJustUpdate = 1008, kCancel = 2;
  static constexpr int kCheck = 41000, kUncheck = 41001, kCheckAll = 41002, kUncheckAll = 41003;
  // current: the kept model; fresh: the list just read; mainWindow: the
  // module window that receives the download request; host: the host's
  // main window.
  CEventListDlg(logbook::CModuleData& current, logbook::CModuleData& fresh, QWidget* mainWindow, QWidget* host,
                const std::filesystem::path& langFile, int language);
  QTreeWidget* List() const { return list_; }
  void SetChecked(int item, bool on);
  void OnCheckSelected(bool on);
  void OnCheckAll(bool on);

private:
  void OnAutomatic();
  void OnSelectionOnly();
  void OnDownloadAll();
  void OnJustUpdate();
  void Merge();
  logbook::CModuleData& current_;
  logbook::CModuleData& fresh_;
  QWidget* main_;
  QWidget* host_;
  QTreeWidget* list_;
};

class CExportOption : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1074;
  CExportOption(QWidget* parent, bool fumigation, const std::filesystem::path& langFile, int language);
  bool m_bUseTab = false, m_bExportTwaStel = false, m_bPrintSummary = true, m_bPrintSheet = true,
       m_bPrintGraph = true, m_bPrintTwaStel = true;
  int exec() override;
  void accept() override;

private:
  QCheckBox* Box(int id) const;
  bool fumigation_;
};

class CPropertyChart : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 432;
  // The group and its label have no ids of their own in the dialog's
  // layout; these give each its own key in the dialog's language section,
  // so the two are not translated by one shared static id.
  static constexpr int kSensorGroupId = 4009;
  static constexpr int kSensorNameLabelId = 4010;
  CPropertyChart(CChartVEL2* chart, QWidget* parent);
  QComboBox* Series() const { return combo_; }
  void OnColor();
  void OnHideAll();
  void OnShowAll();
  void OnToggle();
  void accept() override;

private:
  void UpdateButtons();
  CChartVEL2* chart_;
  QComboBox* combo_;
  QPushButton* hide_;
  QPushButton* show_;
  QCheckBox* grid_;
  QCheckBox* marks_;
  QCheckBox* trace_;
};

}  // namespace logbook_ui
