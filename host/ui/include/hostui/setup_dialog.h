#pragma once
// The setup dialog: the device for manual detection, baud rate, the docking-
// station controller addresses with their TCP port, the dose unit and the
// date and time formats handed to modules.
#include <QDialog>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corehelp/dxb_header.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace hostui {

struct SetupDialogRecord {
  DxbHeader link{};
  uint32_t autoBaud = 1;
  uint32_t useSvUnit = 0;
  std::string clientAddress;  // "a.b.c.d:port;a.b.c.d"
  uint16_t tcpPort = 9800;
  std::string dateFormat;
  std::string timeFormat;
};

// What OK stores into the host's settings.
struct SetupDialogResult {
  DxbHeader link{};
  uint32_t baudRate = 9600;
  uint32_t autoBaud = 0;
  uint32_t useSvUnit = 0;
  std::string dateFormat;
  std::string timeFormat;
  std::string clientAddress;
  uint16_t tcpPort = 0;
  bool restartNoted = false;
};

// The address list as the dialog shows it: pieces of the stored text in
// reverse order, each with ":port" appended when it has none.
std::vector<std::string> SplitStationAddresses(const std::string& stored, uint16_t tcpPort);
// A typed address: "a.b.c.d:port" as typed, or "a.b.c.d" with the port
// field's number appended; nullopt when a number is outside 0..255 or the
// port above 65535.
std::optional<std::string> NormaliseStationAddress(const std::string& typed, const std::string& portField);
// Entries top to bottom joined with ';', cut to 1023 characters.
std::string JoinStationAddresses(const std::vector<std::string>& entries);

struct SetupDialogServices {
  // Texts of the live devices: "COM%d - <device>" and "%s(%s)".
  std::function<std::vector<std::string>()> listDevices;
  // The sample of a date (or time) picture for now; empty when invalid.
  std::function<std::string(const std::string& picture, bool date)> sample;
  // A chosen folder for a drive link, or empty.
  std::function<std::string(const std::string& current)> chooseFolder;
  // Gives the serial device `path` the COM number `number` in config.ini's
  // [serial_ports] (its other numbers go); empty when done, else why not.
  std::function<std::string(uint32_t number, const std::string& path)> assignPort;
  std::filesystem::path langFile;
  int languageIndex = 0;
};

class SetupDialog : public QDialog {
  Q_OBJECT
public:
  static const uint32_t kBaudRates[5];

  SetupDialog(QWidget* parent, const SetupDialogRecord& record, SetupDialogServices services);

  const SetupDialogResult& result() const { return result_; }
  // The serial numbers given to other devices while the dialog was open, old
  // number -> new one (written at once, whether the dialog ends with OK or not).
  const std::map<uint32_t, uint32_t>& renumbered() const { return renumbered_; }
  QComboBox* deviceList() const { return device_; }
  QComboBox* baudList() const { return baud_; }
  QCheckBox* autoBaud() const { return autoBaud_; }
  QComboBox* addressList() const { return addresses_; }
  QPushButton* addRemoveButton() const { return addRemove_; }
  QLineEdit* portField() const { return port_; }
  QRadioButton* svRadio() const { return usv_; }
  QComboBox* dateList() const { return date_; }
  QComboBox* timeList() const { return time_; }
  QLabel* dateSample() const { return dateSample_; }

  void browseFolder();
  void addOrRemoveAddress();
  // Maps the selected serial device to the number in the number field.
  void assignPortNumber();
  void showDeviceNumber();
  QSpinBox* portNumber() const { return portNumber_; }
  QPushButton* assignButton() const { return assign_; }

public Q_SLOTS:
  void accept() override;

private:
  QString text(const char* key, const char* dflt, size_t size = 40) const;
  void addressEdited(const QString& typed);
  void addressSelected(int index);
  void portEdited();
  void showSample(bool date);

  SetupDialogRecord record_;
  SetupDialogServices services_;
  SetupDialogResult result_;
  std::map<uint32_t, uint32_t> renumbered_;
  QComboBox* device_;
  QSpinBox* portNumber_;
  QPushButton* assign_;
  QComboBox* baud_;
  QCheckBox* autoBaud_;
  QComboBox* addresses_;
  QPushButton* addRemove_;
  QLineEdit* port_;
  QString lastPortText_;
  QRadioButton* urem_;
  QRadioButton* usv_;
  QComboBox* date_;
  QComboBox* time_;
  QLabel* dateSample_;
  QLabel* timeSample_;
};

// Lists the devices and selects the link's own text (adding it when no
// entry begins with it). The station-address list takes a TCP link's text.
void FillDeviceCombo(QComboBox* devices, QComboBox* stationAddresses, const DxbHeader& link,
                     const std::vector<std::string>& liveDevices);

// The short date and time pictures offered.
const std::vector<std::string>& DatePictures();
const std::vector<std::string>& TimePictures();

}  // namespace hostui
