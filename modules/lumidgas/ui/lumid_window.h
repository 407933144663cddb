#pragma once
// The custom-gas window: the view button, Get, Set and the grid (a table
// view over a model; the end of a cell edit is ApplyEdit).
#include <QWidget>

#include <filesystem>
#include <string>

#include "corehelp/input_module_data.h"
#include "lumidgas/lumid_table.h"
#include "modkit_ui/window_lifetime.h"

class QRadioButton;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace lumidgas {

namespace ctl {
constexpr int kView = 2000;
constexpr int kGrid = 2004;
constexpr int kGet = 2010;
constexpr int kSet = 2011;
}  // namespace ctl

struct LumidModule {
  InputModuleData record;
  std::filesystem::path languageFile;
  int languageIndex = 0;
  Table current{}, incoming{};
  bool dataPresent = false;
  std::string Text(const char* section, const char* key, size_t size = 100) const;
};

class LumidWindow : public QWidget {
public:
  LumidWindow(LumidModule& module, QWidget* container);
  // Download or upload under the progress dialog; the result code.
  int RunDialog(bool upload);
  void ShowLinkErrorMessage(int code);
  void RefreshGasGrid();
  // Outlives an unload that comes while one of its dialogs runs.
  modkit_ui::WindowLifetime<LumidModule>& Lifetime() { return lifetime_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  QString T(const char* key, size_t size = 100) const;
  QWidget* HostMain() const;
  bool Administrator() const { return (m_.record.accessMask & 0x02) != 0; }
  bool ValidateGasGrid(int kind, int row, bool messages);
  void ReadGasGridInto(Table& t, int kind, int row, int column);
  void ApplyEdit(int row, int column);
  void OnGet();
  void OnSet();

  LumidModule& m_;
  QRadioButton* view_;
  QPushButton *get_, *set_;
  QTableView* grid_;
  QStandardItemModel* model_;
  bool filling_ = false;
  modkit_ui::WindowLifetime<LumidModule> lifetime_{this};
  // Why the serial port of the last run did not open, for its error box.
  std::string openProblem_;
};

}  // namespace lumidgas
