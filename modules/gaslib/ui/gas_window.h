#pragma once
// The gas library window: the title, library version and calibration
// reference index, four view buttons over four grids, Get and Set.
#include <QWidget>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "gaslib/gas_data.h"
#include "gaslib/gas_grids.h"
#include "modkit_ui/window_lifetime.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QStandardItem;
class QStandardItemModel;
class QTableView;

namespace gaslib {

class GasCellDelegate;

namespace ctl {
constexpr int kViewCustom = 2000;
constexpr int kViewCalReference = 2001;
constexpr int kViewMyGasList = 2002;
constexpr int kViewLastTen = 2003;
constexpr int kGridCustom = 2004;
constexpr int kGridCalReference = 2005;
constexpr int kGridMyGasList = 2006;
constexpr int kGridLastTen = 2007;
constexpr int kGet = 2010;
constexpr int kSet = 2011;
// Our own ids for the spin edit and the labels, so tests can find them.
constexpr int kCalRefIndex = 2020;
constexpr int kVersionLabel = 2021;
constexpr int kCalRefLabel = 2022;
}  // namespace ctl

struct GasModule {
  InputModuleData record{};
  std::filesystem::path languageFile;
  int languageIndex = 0;
  CModuleData current, incoming;
  std::string Text(const char* section, const char* key, size_t size = 100) const;
};

class GasWindow : public QWidget {
public:
  GasWindow(GasModule& module, QWidget* container);
  // Download or upload under the progress dialog; the result code.
  int RunDialog(bool upload);
  void ShowLinkErrorMessage(int code);
  // After a load or a download: the labels, the spin edit and all grids.
  void RefreshAll();
  // Outlives an unload that comes while one of its dialogs runs.
  modkit_ui::WindowLifetime<GasModule>& Lifetime() { return lifetime_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  enum Grid { kCustom, kCalReference, kMyGasList, kLastTen };

  QString T(const char* key, size_t size = 100) const;
  // Column headings read by their keys.
  QStringList Headings(const std::vector<const char*>& keys) const;
  QString NameText(const NameResult& name) const;
  QString SourceShown(GasRef ref) const;
  bool ShowsCustomSource(const QStandardItem* item) const;
  QWidget* HostMain() const;
  QWidget* BoxOwner() const;
  bool Administrator() const { return (m_.record.accessMask & 0x02) != 0; }
  bool Fumigation() const { return InputModuleData_IsFumigation(&m_.record) != 0; }
  void ShowGrid(Grid g);
  void RefreshVersionLabel();

  void FillCustomGasGrid();
  void FillCalReferenceGrid();
  void FillMyGasListGrid();
  void FillLastTenGrid();
  void RefreshMyGasName(int row, bool fromCell);
  void RefreshLastTenName(int row);
  void SetMyIndexChoices(int row, bool custom);

  GridTexts CollectTexts() const;
  void PutBackTexts(const GridTexts& g);
  bool ValidateEdits(int kind, int row, int column);
  void ReadGridsInto(CModuleData& record, int kind, int row, int column);
  void ApplyEdit(int kind, int row, int column);
  void OnMyGasListEdited(int row, int column);
  void OnGet();
  void OnSet();

  GasModule& m_;
  std::array<QPushButton*, 4> views_{};
  std::array<QTableView*, 4> grids_{};
  std::array<QStandardItemModel*, 4> models_{};
  GasCellDelegate* delegate_;
  QPushButton *get_, *set_;
  QSpinBox* calRefIndex_;
  QLabel *versionLabel_, *calRefLabel_;
  bool filling_ = false;
  bool showMessages_ = true;
  modkit_ui::WindowLifetime<GasModule> lifetime_{this};
  // Why the serial port of the last run did not open, for its error box.
  std::string openProblem_;
};

}  // namespace gaslib
