#pragma once
// The detection dialog (automatic or manual) and the device-location dialog
// shown after a project file was opened. Both run the host core's detection
// passes; rows come from the probe threads as copies posted to the dialog,
// which alone touches its widgets.
#include <QDialog>
#include <QStringList>

#include <memory>

#include "hostcore/detection.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace hostui {

class MainWindow;

class DetectionDialogBase : public QDialog, public hostcore::DetectionSink {
  Q_OBJECT
public:
  ~DetectionDialogBase() override;
  QTreeWidget* list() const { return list_; }
  QLabel* status() const { return status_; }
  hostcore::DetectionPass& pass() { return *pass_; }

  // hostcore::DetectionSink, called from the pass's threads.
  void OnInstrumentFound(const hostcore::DetectionRow& row) override;
  void OnPassFinished(bool found) override;
  void OnProbesFinished() override;
  void OnPortProblem(const std::string& problem) override;

protected:
  DetectionDialogBase(MainWindow* main, const char* section);
  QString text(const char* key, const char* dflt, size_t size = 20) const;
  void makeList();
  void startPass(hostcore::DetectionMode mode, const DxbHeader& link);
  virtual void rowAdded() {}
  virtual void passFinished(bool found) = 0;
  virtual void probesFinished() {}
  void done(int r) override;

  MainWindow* main_;
  const char* section_;
  QTreeWidget* list_ = nullptr;
  QLabel* status_ = nullptr;
  // The serial ports of this pass that did not open, and why.
  QStringList portProblems_;
  std::unique_ptr<hostcore::DetectionPass> pass_;
};

class DetectionDialog : public DetectionDialogBase {
  Q_OBJECT
public:
  DetectionDialog(MainWindow* main, bool automatic);
  QPushButton* selectButton() const { return select_; }
  QPushButton* refreshButton() const { return refresh_; }
  void refresh();
  void select();

protected:
  void passFinished(bool found) override;

private:
  void selectionChanged();
  bool automatic_;
  QPushButton* select_;
  QPushButton* refresh_;
};

class DeviceLocationDialog : public DetectionDialogBase {
  Q_OBJECT
public:
  explicit DeviceLocationDialog(MainWindow* main);
  QPushButton* applyButton() const { return apply_; }
  void detect();
  void apply();

protected:
  void passFinished(bool found) override;
  void probesFinished() override;

private:
  void selectionChanged();
  bool applyRecord(const hostcore::DetectedInstrument& record, bool sameSerial);
  QPushButton* apply_;
};

}  // namespace hostui
