#pragma once
// The equivalent-dose window: five buttons over the history list. The
// instrument actions run here on the UI thread, one short bounded exchange
// at a time, under the wait cursor.
#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

#include "corehelp/input_module_data.h"
#include "dosecalc/dose_history.h"

class QPushButton;
class QTimer;
class QTreeWidget;

namespace dosecalc {

namespace ctl {
constexpr int kGet = 15101;
constexpr int kClearDose = 15102;
constexpr int kClearList = 15103;
constexpr int kCopy = 15104;
constexpr int kShutDown = 15105;
constexpr int kList = 15201;
}  // namespace ctl

// Posted to the window itself once a history has been loaded.
constexpr unsigned WM_DOSE_DATA_LOADED = 2980;

struct DoseModule {
  InputModuleData record;
  std::filesystem::path languageFile;
  int languageIndex = 0;
  DoseHistory history;
  std::string Text(const char* key, size_t bufferSize = 50) const;
};

class DoseWindow : public QWidget {
public:
  DoseWindow(DoseModule& module, QWidget* container);

  bool doneShown() const { return done_; }
  void RebuildList();

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  QPushButton* Button(const QString& text, int id, int x, int y, int w);
  QString T(const char* key, size_t size = 50) const;
  QString DoseCaption() const;
  QWidget* HostMain() const;
  void AddRow(const DoseRecord& r);
  void Added(const DoseRecord& r);
  void Fail(const char* key);
  bool Ask(const char* key);

  void OnGet();
  void OnClearDose();
  void OnClearList();
  void OnCopy();
  void OnShutDown();

  DoseModule& m_;
  QTreeWidget* list_ = nullptr;
  QTimer* doneTimer_ = nullptr;
  bool done_ = false;
};

}  // namespace dosecalc
