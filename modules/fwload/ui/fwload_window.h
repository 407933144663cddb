#pragma once
// The firmware module's window, "FirmwareDLLMain": the instrument's firmware
// parts with their versions, a button per part that starts the programmer
// (direct connection) or, through a docking station, package pickers, the
// upload options and the upload button.
#include <QWidget>

#include <vector>

#include "fwload_module.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace fwload {

class FirmwareWindow : public QWidget {
public:
  FirmwareWindow(FwloadModule& module, QWidget* container);
  ~FirmwareWindow() override;

  // The part list and the controls; false when a control could not be made.
  bool CreateControls();
  // AboutToShow: the station view is read once, again after a failure.
  int AboutToShow();
  void ShowResult(int code, const std::string& detail = {});

protected:
  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

private:
  QPushButton* MakeButton(int id, const QString& text);
  void Layout();
  void OnPartButton(int id);
  void LaunchProgrammer(int id);
  void StartStationUpload(int id);
  void PickPackage(int k);
  void RecheckChoices();
  // The station's lists; `openProblem` gets why its serial port did not open.
  int PrepareStationView(std::string& openProblem);
  void Box(const QString& caption, const QString& text, int icon);
  QString T(const char* key, size_t size = 100) const;

  FwloadModule& m_;
  std::vector<QPushButton*> partButtons_;
  QGroupBox* options_ = nullptr;
  QCheckBox* specificSn_ = nullptr;
  QCheckBox* force_ = nullptr;
  QCheckBox* readBack_ = nullptr;
  QComboBox* serials_ = nullptr;
  struct Picker {
    QLineEdit* path = nullptr;
    QPushButton* pick = nullptr;
    QLineEdit* version = nullptr;
  };
  std::vector<Picker> pickers_;
  // Top of each part's drawn group, by part.
  std::vector<int> groupTop_;
};

}  // namespace fwload
