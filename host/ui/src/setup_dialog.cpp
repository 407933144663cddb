/*
 * Lets the user choose device, baud rate, station addresses, date and time formats and dose unit,
 * starting from a record and ending in a separate result. The constructor fills each list before
 * connecting its signals, then shows the dependent values by hand, so filling does not run the
 * handlers. Devices, samples, port numbers and folders come through service callbacks, and the
 * handlers check for an absent one before calling it. The address helpers turn the stored
 * semicolon list into rows and back. accept() gathers the controls into result_ and tells the user
 * when a restart is needed.
 */
#include "hostui/setup_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#include "corehelp/input_parameters.h"
#include "modkit/lang_text.h"
#include "modkit_ui/lang_translate.h"
#include "hostui/prompter.h"
#include "platform/text.h"

namespace hostui {

// The position here is also the row in the baud list, and accept() maps the row back through this
// array, so both must keep the same order.
const uint32_t SetupDialog::kBaudRates[5] = {9600, 19200, 38400, 57600, 115200};

namespace {

constexpr size_t kAddressListMax = 1023;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Selects the first entry that begins with text (without regard to case);
// adds the text when none does.
void selectOrAdd(QComboBox* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i) {
    // The prefix match lets assignPortNumber() pass "COM7 - " and land on "COM7 - /dev/ttyUSB0";
    // the separator keeps it from matching "COM70 - ...".
    if (list->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      list->setCurrentIndex(i);
      return;
    }
  }
  list->addItem(text);
  list->setCurrentIndex(list->count() - 1);
}

bool scanAddress(const std::string& s, int n[4], unsigned* port) {
  char tail;
  if (port && std::sscanf(s.c_str(), "%d.%d.%d.%d:%u%c", &n[0], &n[1], &n[2], &n[3], port, &tail) == 5) return true;
  return !port && std::sscanf(s.c_str(), "%d.%d.%d.%d%c", &n[0], &n[1], &n[2], &n[3], &tail) == 4;
}

}  // namespace

std::vector<std::string> SplitStationAddresses(const std::string& stored, uint16_t tcpPort) {
  std::vector<std::string> out;
  size_t start = 0;
  // When start equals the size, the last piece is empty and is skipped; end + 1 then passes the
  // size and ends the loop.
  while (start <= stored.size()) {
    size_t end = stored.find(';', start);
    if (end == std::string::npos) end = stored.size();
    std::string piece = stored.substr(start, end - start);
    if (!piece.empty()) {
      if (piece.find(':') == std::string::npos) piece += ":" + std::to_string(tcpPort);
      out.insert(out.begin(), piece);  // each piece goes to the top
    }
    start = end + 1;
  }
  return out;
}

std::optional<std::string> NormaliseStationAddress(const std::string& typed, const std::string& portField) {
  int n[4];
  unsigned port = 0;
  bool five = scanAddress(typed, n, &port);
  if (!five) {
    if (!scanAddress(typed, n, nullptr)) return std::nullopt;
    char tail;
    long p = 0;
    // An empty port field converts nothing and is refused, as is one with text after the number.
    if (std::sscanf(portField.c_str(), "%ld%c", &p, &tail) != 1 || p < 0) return std::nullopt;
    port = static_cast<unsigned>(p);
  }
  for (int v : n)
    if (v < 0 || v > 255) return std::nullopt;
  if (port > 65535) return std::nullopt;
  if (five) return typed;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d:%u", n[0], n[1], n[2], n[3], port);
  return std::string(buf);
}

std::string JoinStationAddresses(const std::vector<std::string>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ';';
    out += e;
  }
  return velmora::cutToUtf16Units(out, kAddressListMax + 1);
}

// The constructor inserts each picture at row 0, so the list shows them in reverse, with
// "yyyy/MM/dd" on top.
const std::vector<std::string>& DatePictures() {
  static const std::vector<std::string> pictures = {"M/d/yyyy",   "M/d/yy",     "MM/dd/yy",  "MM/dd/yyyy",
                                                     "yy/MM/dd",   "yyyy-MM-dd", "dd-MMM-yy", "dd/MM/yyyy",
                                                     "dd.MM.yyyy", "yyyy/MM/dd"};
  return pictures;
}

const std::vector<std::string>& TimePictures() {
  static const std::vector<std::string> pictures = {"h:mm:ss tt", "hh:mm:ss tt", "H:mm:ss", "HH:mm:ss"};
  return pictures;
}

// Refills the device list and then selects what the link names. A link with transport 0 leaves the
// first device selected, and stationAddresses may be null when only the devices matter.
void FillDeviceCombo(QComboBox* devices, QComboBox* stationAddresses, const DxbHeader& link,
                     const std::vector<std::string>& liveDevices) {
  devices->clear();
  for (const auto& d : liveDevices) devices->addItem(qs(d));
  if (devices->count()) devices->setCurrentIndex(0);
  if (link.transport != 0 && link.transport <= DXB_TRANSPORT_DRIVE) {
    char16_t text[260] = {};
    InputParameters_ToString(&link, text, 260);
    QString own = QString::fromStdU16String(text);
    // "COM1" names "COM1 - /dev/ttyS0", never "COM12 - ...".
    if (link.transport == DXB_TRANSPORT_SERIAL) {
      for (int i = 0; i < devices->count(); ++i) {
        if (devices->itemText(i) == own || devices->itemText(i).startsWith(own + " - ")) {
          devices->setCurrentIndex(i);
          return;
        }
      }
    }
    selectOrAdd(devices, own);
  } else if (link.transport == DXB_TRANSPORT_STATION && stationAddresses) {
    selectOrAdd(stationAddresses, QString::fromStdU16String(corehelp::dxbIpAddress(link)));
  }
}

SetupDialog::SetupDialog(QWidget* parent, const SetupDialogRecord& record, SetupDialogServices services)
    : QDialog(parent), record_(record), services_(std::move(services)) {
  setWindowTitle(text("title", "Configuration"));
  auto* layout = new QVBoxLayout(this);
  // Handing the widget back lets a label be created, tagged and placed in one expression.
  auto tag = [](QWidget* w, int id) {
    w->setProperty(modkit_ui::kControlIdProperty, id);
    return w;
  };

  auto* com = new QGroupBox(text("static_comsetup", "Communication Setup"), this);
  tag(com, 1021);
  auto* cg = new QGridLayout(com);
  device_ = new QComboBox(com);
  tag(device_, 1003);
  auto* refresh = new QPushButton(text("button_refresh", "&Refresh"), com);
  tag(refresh, 1004);
  baud_ = new QComboBox(com);
  tag(baud_, 1008);
  autoBaud_ = new QCheckBox(text("check_br_auto", "&Auto"), com);
  tag(autoBaud_, 1009);
  cg->addWidget(tag(new QLabel(text("static_comport", "COM port"), com), 1022), 0, 0);
  cg->addWidget(device_, 0, 1);
  cg->addWidget(refresh, 0, 2);
  cg->addWidget(tag(new QLabel(text("static_baudrate", "Baudrate"), com), 1023), 2, 0);
  cg->addWidget(baud_, 2, 1);
  cg->addWidget(autoBaud_, 2, 2);
  // A serial device gets a COM number of the user's choice, kept in
  // config.ini for the host, the modules and the programmer alike.
  portNumber_ = new QSpinBox(com);
  portNumber_->setRange(1, 255);
  portNumber_->setPrefix("COM");
  tag(portNumber_, 1090);
  assign_ = new QPushButton(text("button_assign_port", "Assign &number"), com);
  tag(assign_, 1091);
  cg->addWidget(tag(new QLabel(text("static_port_number", "Number of the device"), com), 1092), 1, 0);
  cg->addWidget(portNumber_, 1, 1);
  cg->addWidget(assign_, 1, 2);
  connect(assign_, &QPushButton::clicked, this, &SetupDialog::assignPortNumber);
  layout->addWidget(com);

  auto* station = new QGroupBox(text("ombrel2", "Ombrel 2 Controller"), this);
  tag(station, 1045);
  auto* sg = new QGridLayout(station);
  addresses_ = new QComboBox(station);
  addresses_->setEditable(true);
  addresses_->setInsertPolicy(QComboBox::NoInsert);
  tag(addresses_, 1200);
  addRemove_ = new QPushButton(text("button_remove", "Delete", 64), station);
  tag(addRemove_, 1007);
  port_ = new QLineEdit(station);
  port_->setMaxLength(5);
  // Five-digit numbers up to 99999 pass here, so portEdited() is what enforces the limit of 65535.
  port_->setValidator(new QIntValidator(0, 99999, port_));
  tag(port_, 1061);
  sg->addWidget(tag(new QLabel(text("ombrel2_ip", "IP List"), station), 1028), 0, 0);
  sg->addWidget(addresses_, 0, 1);
  sg->addWidget(addRemove_, 0, 2);
  sg->addWidget(tag(new QLabel(text("ombrel2_port", "TCP Port"), station), 1029), 1, 0);
  sg->addWidget(port_, 1, 1);
  layout->addWidget(station);

  auto* fmt = new QGroupBox(text("date_time_format", "Date/Time Format"), this);
  tag(fmt, 1044);
  auto* fg = new QGridLayout(fmt);
  date_ = new QComboBox(fmt);
  tag(date_, 1005);
  time_ = new QComboBox(fmt);
  tag(time_, 1006);
  dateSample_ = new QLabel(fmt);
  tag(dateSample_, 1026);
  timeSample_ = new QLabel(fmt);
  tag(timeSample_, 1027);
  fg->addWidget(tag(new QLabel(text("date_format", "Date Format"), fmt), 1024), 0, 0);
  fg->addWidget(date_, 0, 1);
  fg->addWidget(dateSample_, 0, 2);
  fg->addWidget(tag(new QLabel(text("time_format", "Time Format"), fmt), 1025), 1, 0);
  fg->addWidget(time_, 1, 1);
  fg->addWidget(timeSample_, 1, 2);
  layout->addWidget(fmt);

  auto* unit = new QGroupBox(text("dose_eq_unit", "Dose Equivalent Unit", 64), this);
  tag(unit, 1041);
  auto* ul = new QHBoxLayout(unit);
  urem_ = new QRadioButton(text("radio_urem", "Microrem(uR)", 48), unit);
  usv_ = new QRadioButton(text("radio_usv", "Microsievert(uSV)", 48), unit);
  tag(urem_, 1042);
  tag(usv_, 1043);
  ul->addWidget(urem_);
  ul->addWidget(usv_);
  layout->addWidget(unit);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(text("ok", "&OK"), QDialogButtonBox::AcceptRole);
  tag(ok, 1);
  tag(buttons->addButton(text("cancel", "&Cancel"), QDialogButtonBox::RejectRole), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Baud rates; the record's own rate selected when it is one of them.
  for (uint32_t r : kBaudRates) baud_->addItem(QString::number(r));
  // A rate outside the table, such as 14400, leaves 9600 selected.
  baud_->setCurrentIndex(0);
  for (int i = 0; i < 5; ++i)
    if (kBaudRates[i] == static_cast<uint32_t>(record_.link.baudRate)) baud_->setCurrentIndex(i);
  ok->setFocus();

  // The addresses go in before FillDeviceCombo() runs, so it can select the record's station among
  // them instead of adding it again.
  for (const auto& a : SplitStationAddresses(record_.clientAddress, record_.tcpPort)) addresses_->addItem(qs(a));
  if (addresses_->count()) addresses_->setCurrentIndex(0);
  addRemove_->setEnabled(addresses_->count() > 0);
  port_->setText(QString::number(record_.tcpPort));
  // The first text portEdited() can fall back to.
  lastPortText_ = port_->text();

  FillDeviceCombo(device_, addresses_, record_.link,
                  services_.listDevices ? services_.listDevices() : std::vector<std::string>{});
  // The number field starts at the chosen device's own number.
  connect(device_, &QComboBox::currentIndexChanged, this, &SetupDialog::showDeviceNumber);
  // The list was filled before the signal was connected, so the first number has to be shown by
  // hand.
  showDeviceNumber();
  // setChecked() does not emit clicked, so the baud list is disabled here and not by the handler
  // connected below.
  if (record_.autoBaud) {
    autoBaud_->setChecked(true);
    baud_->setEnabled(false);
  }
  (record_.useSvUnit ? usv_ : urem_)->setChecked(true);

  for (const auto& p : DatePictures()) date_->insertItem(0, qs(p));
  for (const auto& p : TimePictures()) time_->insertItem(0, qs(p));
  for (auto [list, current] : {std::pair{date_, record_.dateFormat}, std::pair{time_, record_.timeFormat}}) {
    // Case matters in a picture, where M is the month and m the minute. A format the list lacks is
    // added on top, so the user's own picture stays selected.
    int i = list->findText(qs(current), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
      list->insertItem(0, qs(current));
      i = 0;
    }
    list->setCurrentIndex(i);
  }
  // The format lists are not connected yet, so selecting their rows has drawn no samples.
  showSample(true);
  showSample(false);

  connect(autoBaud_, &QCheckBox::clicked, this, [this](bool on) { baud_->setEnabled(!on); });
  connect(date_, &QComboBox::currentIndexChanged, this, [this] { showSample(true); });
  connect(time_, &QComboBox::currentIndexChanged, this, [this] { showSample(false); });
  connect(refresh, &QPushButton::clicked, this, &SetupDialog::browseFolder);
  // textEdited reports only the user's typing, so the setText() in portEdited() does not call it
  // again.
  connect(port_, &QLineEdit::textEdited, this, &SetupDialog::portEdited);
  connect(addresses_, &QComboBox::activated, this, &SetupDialog::addressSelected);
  connect(addresses_, &QComboBox::editTextChanged, this, &SetupDialog::addressEdited);
  connect(addRemove_, &QPushButton::clicked, this, &SetupDialog::addOrRemoveAddress);
}

QString SetupDialog::text(const char* key, const char* dflt, size_t size) const {
  return qs(modkit::ReadLangString(services_.langFile, services_.languageIndex, "dlg_options", key, dflt, size));
}

void SetupDialog::showSample(bool date) {
  QComboBox* list = date ? date_ : time_;
  QLabel* sample = date ? dateSample_ : timeSample_;
  std::string picture = velmora::cutToUtf16Units(list->currentText().toStdString(), 100);
  // Without a sample service the label stays blank.
  sample->setText(services_.sample ? qs(services_.sample(picture, date)) : QString());
}

void SetupDialog::portEdited() {
  // A port above 65535 takes back the last keystroke.
  if (port_->text().toLong() > 65535) {
    // Typing a 6 after "6553" would give 65536, so the field goes back to "6553".
    port_->setText(lastPortText_);
    return;
  }
  lastPortText_ = port_->text();
}

// A chosen row can be deleted; without one the button offers to add the text.
void SetupDialog::addressSelected(int index) {
  addRemove_->setText(index < 0 ? text("button_add", "Add", 64) : text("button_remove", "Delete", 64));
  addRemove_->setEnabled(true);
}

void SetupDialog::addressEdited(const QString& typed) {
  // Typing makes a new entry: nothing is selected until it is added.
  if (addresses_->currentIndex() >= 0 && addresses_->itemText(addresses_->currentIndex()) == typed) return;
  {
    // Clearing the index empties the edit line, which would call this handler again with empty
    // text. Signals stay blocked until the typed text is back.
    const QSignalBlocker quiet(addresses_);
    addresses_->setCurrentIndex(-1);
    addresses_->setEditText(typed);
  }
  auto normal = NormaliseStationAddress(typed.toStdString(), port_->text().toStdString());
  addRemove_->setText(text("button_add", "Add", 64));
  // Add is open only to a valid address that no row already spells the same way.
  addRemove_->setEnabled(normal && addresses_->findText(typed, Qt::MatchExactly) < 0);
}

// One button does both jobs: without a selected row it adds the typed text, otherwise it deletes
// the row.
void SetupDialog::addOrRemoveAddress() {
  int index = addresses_->currentIndex();
  if (index < 0) {
    std::string typed = velmora::cutToUtf16Units(addresses_->currentText().toStdString(), 256);
    // Checked again because the port field may have changed since the button was enabled, and
    // editing the port does not update the button.
    auto normal = NormaliseStationAddress(typed, port_->text().toStdString());
    if (!normal) return;
    addresses_->addItem(qs(*normal));
    addresses_->setCurrentIndex(addresses_->count() - 1);
    addRemove_->setText(text("button_remove", "Delete", 64));
  } else {
    addresses_->removeItem(index);
    // The first remaining row takes over; with none left, the button stays disabled until an
    // address is typed.
    if (addresses_->count()) addresses_->setCurrentIndex(0);
    addRemove_->setEnabled(addresses_->count() > 0);
  }
}

void SetupDialog::browseFolder() {
  if (!services_.chooseFolder) return;
  std::string folder = services_.chooseFolder(device_->currentText().toStdString());
  if (folder.empty()) return;
  // Counted in UTF-16 units, the form in which accept() hands the device text to the parser.
  if (velmora::utf16Length(folder) > 130) {
    QApplication::beep();  // too long for a drive link
    return;
  }
  selectOrAdd(device_, qs(folder));
}

namespace {

// "COM7 - /dev/ttyUSB0" -> (7, "/dev/ttyUSB0"); nullopt for other entries.
std::optional<std::pair<uint32_t, std::string>> serialEntry(const QString& entry) {
  // Only an absolute path after the separator counts, so a bare "COM7" or a folder gives nullopt.
  static const QRegularExpression form("^COM(\\d{1,3}) - (/.+)$");
  auto m = form.match(entry);
  if (!m.hasMatch()) return std::nullopt;
  return std::make_pair(m.captured(1).toUInt(), m.captured(2).toStdString());
}

}  // namespace

void SetupDialog::assignPortNumber() {
  auto entry = serialEntry(device_->currentText());
  if (!entry || !services_.assignPort) {
    QApplication::beep();  // only a serial device with its path can be numbered
    return;
  }
  const uint32_t number = static_cast<uint32_t>(portNumber_->value());
  // An empty text means success; anything else is the message for the user, and the list stays as
  // it was.
  std::string problem = services_.assignPort(number, entry->second);
  if (!problem.empty()) {
    ShowMessage(this, qs(problem), text("title", "Configuration"), PromptIcon::Warning);
    return;
  }
  // Keyed by the number the entry showed before: moving COM7 to COM12 stores 12 under 7.
  renumbered_[entry->first] = number;
  // The labels contain the numbers, so the list is read again. The null station list and empty
  // link keep this to the devices.
  FillDeviceCombo(device_, nullptr, DxbHeader{}, services_.listDevices ? services_.listDevices() : std::vector<std::string>{});
  selectOrAdd(device_, QString("COM%1 - ").arg(number));
  showDeviceNumber();
}

// The pattern admits 0 to 999 but the field only 1 to 255, hence the clamp. An entry that is not
// serial leaves the number alone.
void SetupDialog::showDeviceNumber() {
  if (auto entry = serialEntry(device_->currentText()))
    portNumber_->setValue(static_cast<int>(std::clamp<uint32_t>(entry->first, 1, 255)));
}

void SetupDialog::accept() {
  SetupDialogResult r;
  r.link = DxbHeader{};
  // With no device selected the link keeps its empty header, apart from the baud rate.
  if (device_->currentIndex() >= 0) {
    std::u16string t = device_->currentText().toStdU16String();
    t.push_back(u'\0');
    InputParameters_ParseParameters(&r.link, t.data());
  }
  int b = baud_->currentIndex();
  r.baudRate = b >= 0 ? kBaudRates[b] : 9600;
  // Set after the parse, so the rate chosen in the list stands over anything the device text gave.
  r.link.baudRate = static_cast<int32_t>(r.baudRate);
  r.autoBaud = autoBaud_->isChecked() ? 1 : 0;
  r.useSvUnit = usv_->isChecked() ? 1 : 0;
  // Only the unit and the two formats ask for a restart; device, rate and addresses do not.
  bool restart = r.useSvUnit != record_.useSvUnit;
  r.dateFormat = velmora::cutToUtf16Units(date_->currentText().toStdString(), 100);
  r.timeFormat = velmora::cutToUtf16Units(time_->currentText().toStdString(), 100);
  restart = restart || r.dateFormat != record_.dateFormat || r.timeFormat != record_.timeFormat;
  // The comparison above needs the longer texts, so the cut to the record's size comes after it.
  r.dateFormat = velmora::cutToUtf16Units(r.dateFormat, 24);
  r.timeFormat = velmora::cutToUtf16Units(r.timeFormat, 24);
  std::vector<std::string> entries;
  for (int i = 0; i < addresses_->count(); ++i) entries.push_back(addresses_->itemText(i).toStdString());
  r.clientAddress = JoinStationAddresses(entries);
  // portEdited() holds typed numbers to 65535, so the cast loses nothing; an empty field gives 0.
  r.tcpPort = static_cast<uint16_t>(port_->text().toUInt());
  r.restartNoted = restart;
  // Stored before the message and before QDialog::accept(), so the result is complete once the
  // dialog closes.
  result_ = r;
  if (restart)
    ShowMessage(this, text("msg_must_restart", "Some changes need to restart to take effect.", 128),
                text("msg_information", "INFORMATION", 48), PromptIcon::Information);
  QDialog::accept();
}

}  // namespace hostui
