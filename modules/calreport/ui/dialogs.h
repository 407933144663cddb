#pragma once
// The module's dialogs: the remote test choices per cradle, the event list
// that merges listed records and picks what to download, and the report
// print options.
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <vector>

class QComboBox;
class QCheckBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace calreport {
class ModuleState;
}

namespace calreport::ui {

class CRemoteTestDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1075;
  static constexpr int kFirstCombo = 1024;
  // choices: one byte per cradle, 1 = may be tested; after OK the chosen
  // test (0 none, 1 bump, 2 calibration, 0xFF no selection).
  CRemoteTestDlg(QWidget* owner, std::vector<uint8_t>& choices);
  QComboBox* Combo(int cradle) const { return combos_[cradle]; }
  void accept() override;

private:
  std::vector<uint8_t>& choices_;
  QComboBox* combos_[10] = {};
};

class CEventListDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1020;
  static constexpr int kListId = 1002, kAutomaticId = 1003, kSelectionId = 1005, kDownloadAllId = 1006,
                       kJustUpdateId = 1008, kCancelId = 2;
  static constexpr int kMenuCheck = 41000, kMenuUncheck = 41001, kMenuCheckAll = 41002, kMenuUncheckAll = 41003;
  // hostMain gets 2668, moduleWindow 1155 and 1157.
  CEventListDlg(ModuleState& state, QWidget* hostMain, QWidget* moduleWindow);
  QTreeWidget* List() const { return list_; }
  QMenu* Menu() const { return menu_; }
  void reject() override;

private:
  void Automatic();
  void SelectionOnly();
  void JustUpdate();
  void Merge();
  void RunDownload();
  void SetChecks(bool checked, bool all);

  ModuleState& state_;
  // The host may unload the module while the dialog is open: a post then
  // finds no window and is dropped.
  QPointer<QWidget> hostMain_;
  QPointer<QWidget> module_;
  QTreeWidget* list_;
  QMenu* menu_;
  bool dateListChanged_ = false;
  bool modifiedPosted_ = false;
};

class CExportOption : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1074;
  static constexpr int kCalibrationId = 1036, kBumpId = 1037, kViolationId = 1035, kTwaStelId = 1033, kTabId = 1034;
  CExportOption(QWidget* owner, const std::filesystem::path& langFile, int languageIndex);
  bool calibration = true, bump = true, violation = true;
  int DoModal();
  void accept() override;

private:
  QCheckBox* Box(int id) const;
};

}  // namespace calreport::ui
