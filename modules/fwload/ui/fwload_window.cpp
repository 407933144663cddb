/*
 * Builds and runs the module's window for two cases: an instrument connected directly, where each
 * button starts the external programmer, and a docking station, where chosen packages are uploaded
 * together. CreateControls turns the instrument record into the list of firmware parts, and the
 * picker rows, the group positions and the painting all go by the index in that list. Layout
 * places the widgets and the groups that paintEvent draws, so it must run whenever the parts or
 * the size change. In the station view AboutToShow reads the station first, PickPackage stores a
 * package in its part, RecheckChoices decides whether uploading is allowed, and StartStationUpload
 * passes a copy of it all to a progress dialog. Failures of the station work end in ShowResult,
 * which turns a result code into a message.
 */
#include "fwload_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLinearGradient>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include <cerrno>
#include <cstring>

#include "corehelp/station.h"
#include "fwload/programmer_launch.h"
#include "fwload/station_upload.h"
#include "modcontract/module_contract.h"
#include "modkit/device_link.h"
#include "modkit/device_link_station.h"
#include "modkit/lang_text.h"
#include "modkit_ui/file_folder.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/link_error_box.h"
#include "modkit_ui/process_dlg.h"
#include "platform/text.h"
#include "station/ombrel2.h"

namespace fwload {

namespace {

struct KeyText {
  const char* key;
  const char* text;
};

// The texts with %s are filled by calls in this file with as many values as they have marks:
// operation_ok gets the station's name twice, msg_select_dependence a name and a version. Change
// the marks and the call together.
constexpr KeyText kTexts[] = {
    {"modulename", "Firmware"},
    {"curr_fw_ver", "Current Firmware Ver :"},
    {"qfw_file", "QFW File :"},
    {"qfw_fw_ver", "Target Firmware Ver :"},
    {"application_part", "Application Firmware"},
    {"sensor_part", "Sensor Firmware"},
    {"wireless_part", "Wireless Firmware"},
    {"operation_ok", "The firmware file is uploaded to %s. Please follow instructions in %s."},
    {"msg_select_dependence", "Please select %s %s!"},
    {"msg_connected_tcp", "%s is connected to %s!"},
    {"msg_connected_usb", "%s is connected with USB connection!"},
    {"option", "Option"},
    {"upgrade_specific_sn", "Upgrade for specific SN"},
    {"force_execution_operation", "Forcible execution operation"},
    {"readback_check", "Read-Back Check"},
    {"launch_button", "Run programmer"},
    {"upload_firmware", "Upload firmware"},
    {"opening_file", "Opening Firmware File..."},
    {"writing_file", "Writing Firmware File..."},
    {"err_file_inexistence", "QFW doesn't exist or cannot be opened."},
    {"err_create_temp_file", "Create temp file failed(Not enough authority)."},
    {"err_unmatched_firmware", "The firmware doesn't match this device."},
    {"err_firmware_too_high", "The firmware version of Ombrel 2 Controller is too high."},
    {"err_start_programmer", "Cannot start the programmer %s."},
};

enum Icon { kError, kInformation, kWarning };

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Both forms stop at the first zero or after max characters, so a record field filled to its last
// character without a terminator is not read past its end.
std::string Narrow(const char* p, size_t max) { return std::string(p, strnlen(p, max)); }
std::string Narrow(const char16_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return velmora::utf16ToUtf8(std::u16string_view(p, n));
}

// The values 1, 5, 'A' give V1.05A and 1, 30, 0 give V1.30: the second number has at least two
// digits, and a zero or blank third value adds no letter.
std::string VersionText(const VersionValue& v) {
  char text[20];
  std::snprintf(text, sizeof text, "V%d.%02d", v[0], v[1]);
  std::string s = text;
  if (v[2] && v[2] != ' ') s += static_cast<char>(v[2]);
  return s;
}

}  // namespace

// The module's own table is searched first, so an entry here wins over a link error text with the
// same key. The result is never null, which lets callers build strings from it directly.
const char* DefaultText(std::string_view key) {
  for (const auto& t : kTexts)
    if (key == t.key) return t.text;
  const char* box = modkit_ui::LinkErrorDefaultText(std::string(key).c_str());
  return box ? box : "";
}

std::string FwloadModule::Text(const char* key, size_t bufferSize) const {
  return modkit::ReadLangString(languageFile, languageIndex, "main", key, DefaultText(key), bufferSize);
}

FirmwareWindow::FirmwareWindow(FwloadModule& module, QWidget* container) : QWidget(container), m_(module) {
  setObjectName("FirmwareDLLMain");
  // With this attribute Qt does not clear the background before painting, so paintEvent has to
  // cover every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Read once for each window, so the programmer's folder and path must be set in the module
  // before the window is made.
  ReadRelayList(ProgrammerRelayFile(m_.programmerFolder, m_.programmerPath), m_.relays);
}

// This clears a list in the shared module, not in the window. A window deleted after its successor
// was made would empty the successor's list, so the old one has to go first.
FirmwareWindow::~FirmwareWindow() { m_.relays.clear(); }

QString FirmwareWindow::T(const char* key, size_t size) const { return Q(m_.Text(key, size)); }

QPushButton* FirmwareWindow::MakeButton(int id, const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setFlat(true);
  // Layout and the click handlers find a button again by this property, not by its place in
  // partButtons_.
  b->setProperty("velControlId", id);
  return b;
}

// Runs once for each window, since the pickers are appended to their list. The application part is
// always at index 0, and Layout, the painting and the launching rely on that.
bool FirmwareWindow::CreateControls() {
  InputModuleData& r = m_.record;
  m_.parts.clear();
  const bool station = m_.stationView();

  FirmwarePart app;
  app.button = ctl::kPartButton;
  app.instrumentId = NormaliseInstrumentId(r.id);
  // In the station view the cradle number picks the kind: 129 gives 2, 90 gives 1 and 0 gives 0. A
  // direct connection always gives 0.
  app.kind = !station ? 0 : r.link.cradle > 128 ? 2 : r.link.cradle >= 1 ? 1 : 0;
  app.currentText = Narrow(r.firmwareText, std::size(r.firmwareText));
  app.current = ParseVersionText(app.currentText);
  app.shown = true;
  m_.parts.push_back(app);

  if (m_.settings.mergedFirmware && !InputModuleData_IsKorrin2(&r)) {
    // One merged image carries every part: only the application is offered.
    std::memset(r.subBoardFirmware, 0, sizeof r.subBoardFirmware);
    // With the count at zero in the module's record, the loop below adds no part and
    // LaunchProgrammer turns down any sub-module's button.
    r.subModuleCount = 0;
  } else if (r.subBoardFirmware[0]) {
    FirmwarePart sensor;
    sensor.button = ctl::kPartButton + 1;
    sensor.commandLine = CommandLineKind::Sensor;
    sensor.instrumentId = app.instrumentId;
    sensor.kind = 3;
    sensor.currentText = Narrow(r.subBoardFirmware, sizeof r.subBoardFirmware);
    sensor.current = ParseVersionText(sensor.currentText);
    sensor.shown = true;
    m_.parts.push_back(sensor);
  }
  for (int i = 0; r.subModules && i < r.subModuleCount && m_.parts.size() < kMaxParts; ++i) {
    const SubModuleInfo& s = r.subModules[i];
    if (!s.hasSerial) continue;
    FirmwarePart sub;
    // The id follows the entry's place in the record, not the number of parts found. If entry 1
    // has no firmware of its own, entries 0 and 2 get 1102 and 1104, and LaunchProgrammer can work
    // the entry out from the id again.
    sub.button = ctl::kPartButton + 2 + i;
    sub.instrumentId = NormaliseInstrumentId(s.id);
    sub.currentText = Narrow(s.serial, sizeof s.serial);
    sub.current = ParseVersionText(sub.currentText);
    // The normalised id separates the two sorts of sub-module: 768 makes a sensor of kind 3, 17 a
    // wireless part of kind 4.
    sub.commandLine = sub.instrumentId > 255 ? CommandLineKind::Sensor : CommandLineKind::Wireless;
    sub.kind = sub.instrumentId > 255 ? 3 : 4;
    sub.subModule = i;
    // Only the record's first two entries can be shown, and one with an id up to 255 also needs
    // kind 1. A part that is not shown stays in the list and is still passed to an upload.
    sub.shown = i < 2 && (sub.instrumentId > 255 || s.kind == 1);
    m_.parts.push_back(sub);
  }

  const QString buttonText = station ? T("upload_firmware", 64) : T("launch_button", 64);
  partButtons_.clear();
  for (const auto& p : m_.parts) {
    // In the station view one button uploads every part's package.
    if (station && p.button != ctl::kPartButton) continue;
    QPushButton* b = MakeButton(p.button, buttonText);
    const int id = p.button;
    connect(b, &QPushButton::clicked, this, [this, id] { OnPartButton(id); });
    // Hiding the button explicitly keeps it hidden when the window itself is shown, because Qt
    // shows the other children along with their parent.
    b->setVisible(p.shown && p.button <= ctl::kLastHandledButton);
    partButtons_.push_back(b);
  }
  if (station) {
    // These heights are provisional: the Layout call at the end sets them again. The x positions
    // of the group and the check boxes and their sizes stay as given here.
    const int y = m_.parts.size() > 1 && m_.parts[1].commandLine == CommandLineKind::Sensor ? 460 : 220;
    options_ = new QGroupBox(T("option", 64), this);
    options_->setProperty("velControlId", ctl::kOptionGroup);
    options_->setGeometry(154, y, 500, 115);
    specificSn_ = new QCheckBox(T("upgrade_specific_sn", 64), this);
    specificSn_->setProperty("velControlId", ctl::kSpecificSn);
    specificSn_->setGeometry(174, y + 20, 200, 24);
    // The list is created just below. That is early enough, because the box is first toggled when
    // the station has been read or the user clicks it.
    connect(specificSn_, &QCheckBox::toggled, this, [this](bool on) { serials_->setEnabled(on); });
    serials_ = new QComboBox(this);
    serials_->setProperty("velControlId", ctl::kSerialList);
    serials_->setGeometry(384, y + 20, 200, 24);
    force_ = new QCheckBox(T("force_execution_operation", 64), this);
    force_->setProperty("velControlId", ctl::kForce);
    force_->setGeometry(174, y + 50, 200, 24);
    readBack_ = new QCheckBox(T("readback_check", 64), this);
    readBack_->setProperty("velControlId", ctl::kReadBack);
    readBack_->setGeometry(174, y + 80, 200, 24);
    // The check boxes and the list are siblings of the group box, not its children. It has to lie
    // beneath them, or it would cover them and take their clicks.
    options_->lower();
    for (size_t k = 0; k < m_.parts.size(); ++k) {
      Picker p;
      // Each part gets three ids in a row, for path, button and version: the part at index 2 has
      // 1306, 1307 and 1308. Hidden parts get a row too, so that pickers_ and m_.parts keep the
      // same index.
      const int base = ctl::kPackagePath + 3 * static_cast<int>(k);
      p.path = new QLineEdit(this);
      p.path->setReadOnly(true);
      p.path->setProperty("velControlId", base);
      p.pick = MakeButton(base + 1, "...");
      p.pick->setFlat(false);
      if (k < static_cast<size_t>(kMaxPickers)) {
        const int part = static_cast<int>(k);
        connect(p.pick, &QPushButton::clicked, this, [this, part] { PickPackage(part); });
      }
      p.version = new QLineEdit(this);
      p.version->setReadOnly(true);
      p.version->setFrame(false);
      p.version->setProperty("velControlId", base + 2);
      const bool visible = m_.parts[k].shown;
      p.path->setVisible(visible);
      p.pick->setVisible(visible);
      p.version->setVisible(visible);
      pickers_.push_back(p);
    }
    // In the station view this is the only button. It stays disabled until RecheckChoices finds no
    // open dependency after a package was picked.
    partButtons_.front()->setEnabled(false);
  }
  Layout();
  return true;
}

bool FirmwareWindow::event(QEvent* e) {
  if (e->type() == modkit_ui::HostMessage::eventType()) {
    auto* msg = static_cast<modkit_ui::HostMessage*>(e);
    // The host's size message carries no size that is used here; the window takes that of its
    // parent. The resize then brings Layout in through resizeEvent.
    if (msg->message() == modcontract::WM_SIZE && parentWidget()) resize(parentWidget()->size());
    // Messages of the host end here, whether or not they were acted on, and do not reach QWidget.
    return true;
  }
  return QWidget::event(e);
}

void FirmwareWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

// Called at the end of CreateControls and on every resize. A group position of -1 marks a part
// that is not drawn, and paintEvent skips it.
void FirmwareWindow::Layout() {
  const int w = width();
  groupTop_.assign(m_.parts.size(), -1);
  // A resize can arrive before CreateControls has filled the list.
  if (m_.parts.empty()) return;
  auto button = [&](int id) -> QPushButton* {
    for (auto* b : partButtons_)
      if (b->property("velControlId").toInt() == id) return b;
    return nullptr;
  };
  // Each part shown draws its group 130 pixels below the one before.
  int shownIndex = 0;
  for (size_t k = 0; k < m_.parts.size(); ++k)
    if (m_.parts[k].shown) groupTop_[k] = 130 * shownIndex++;
  if (!m_.stationView()) {
    // With a sensor part and two sub-modules all shown, the buttons stand at 150, 310, 440 and
    // 600: the step after a sub-module is 30 wider.
    int y = 180;
    for (size_t k = 0; k < m_.parts.size(); ++k) {
      const FirmwarePart& p = m_.parts[k];
      if (!p.shown) continue;
      QPushButton* b = button(p.button);
      if (k == 0) {
        if (b) b->setGeometry(398, 150, 220, 24);
        continue;
      }
      y += 130;
      if (b) b->setGeometry(398, y, 220, 24);
      if (p.subModule >= 0) y += 30;
    }
    return;
  }
  if (!options_) return;
  if (QPushButton* b = button(ctl::kPartButton)) b->setGeometry(w - 160, 80, 120, 24);
  // With the application alone y stays 160 and the option group stands at 220. A second part shown
  // has its path at 321 and its version at 294, leaves y at 300 and moves the group to 360.
  int y = 160;
  for (size_t k = 0; k < m_.parts.size() && k < pickers_.size(); ++k) {
    const FirmwarePart& p = m_.parts[k];
    if (!p.shown) continue;
    if (k > 0) {
      y += 130;
      // The path box takes what the fixed columns leave: 392 pixels in a window 800 wide, and
      // never less than 40 in a narrow one.
      pickers_[k].path->setGeometry(308, y + 31, std::max(40, w - 408), 24);
      pickers_[k].pick->setGeometry(w - 80, y + 31, 40, 24);
      pickers_[k].version->setGeometry(588, y + 4, 60, 24);
      y += 10;
    } else {
      pickers_[0].path->setGeometry(308, 181, std::max(40, w - 408), 24);
      pickers_[0].pick->setGeometry(w - 80, 181, 40, 24);
      pickers_[0].version->setGeometry(588, 154, 60, 24);
    }
  }
  y += 60;
  options_->move(options_->x(), y);
  y += 20;
  specificSn_->move(specificSn_->x(), y);
  force_->move(force_->x(), y + 30);
  readBack_->move(readBack_->x(), y + 60);
  serials_->setGeometry(398, y, 220, 24);
}

void FirmwareWindow::paintEvent(QPaintEvent*) {
  // Everything is drawn into an image first and copied to the window in one step, so half-drawn
  // groups do not show.
  QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), palette().color(QPalette::Window));
  const int w = width();
  QLinearGradient band(1, 0, w - 1, 0);
  band.setColorAt(0, QColor(255, 255, 255, 100));
  band.setColorAt(1, QColor(180, 180, 255, 100));
  p.fillRect(QRect(1, 1, w - 2, 50), band);

  QFont big("Arial");
  big.setPixelSize(24);
  p.setFont(big);
  const QString product = QString::fromStdU16String(
      std::u16string(m_.record.productName, std::u16string_view(m_.record.productName).find(u'\0') == std::u16string_view::npos
                                                ? std::size(m_.record.productName)
                                                : std::u16string_view(m_.record.productName).find(u'\0')));
  // The grey copy, one pixel right and down, must be drawn before the black one to look like a
  // shadow. The height is the baseline of the text, hence the added font size.
  p.setPen(QColor(192, 192, 192));
  p.drawText(9, 11 + 24, product);
  p.setPen(Qt::black);
  p.drawText(8, 10 + 24, product);
  // The picture belongs to the record and is only borrowed here; without one the place stays
  // empty.
  if (auto* picture = static_cast<const QImage*>(m_.record.extra.picture)) p.drawImage(8, 80, *picture);

  QFont heading("Arial");
  heading.setPixelSize(18);
  QFont small("Arial");
  small.setPixelSize(14);
  const bool station = m_.stationView();
  for (size_t k = 0; k < m_.parts.size() && k < groupTop_.size(); ++k) {
    if (groupTop_[k] < 0) continue;
    const FirmwarePart& part = m_.parts[k];
    const int dy = groupTop_[k];
    // The first part is the application and a later one without a sub-module is the sensor board.
    // For a sub-module the id decides, by the same limit of 255 as in CreateControls.
    const char* key = k == 0                      ? "application_part"
                      : part.subModule < 0        ? "sensor_part"
                      : part.instrumentId > 255   ? "sensor_part"
                                                  : "wireless_part";
    p.setFont(heading);
    p.setPen(QColor(192, 192, 192));
    p.drawText(139, 81 + dy + 18, T(key, 64));
    p.setPen(Qt::black);
    p.drawText(138, 80 + dy + 18, T(key, 64));
    QLinearGradient line(138, 0, w - 20, 0);
    line.setColorAt(0, Qt::white);
    line.setColorAt(0.8, QColor(100, 100, 255));
    line.setColorAt(1, QColor(100, 100, 255));
    p.fillRect(QRect(138, 120 + dy, std::max(0, w - 20 - 138), 4), line);
    p.setFont(small);
    p.drawText(QRect(148, 154 + dy, 160, 24), Qt::AlignRight | Qt::AlignVCenter, T("curr_fw_ver", 64) + "  ");
    p.drawText(QRect(308, 154 + dy, 60, 24), Qt::AlignLeft | Qt::AlignVCenter, Q(part.currentText));
    if (station) {
      p.drawText(QRect(428, 154 + dy, 160, 24), Qt::AlignRight | Qt::AlignVCenter, T("qfw_fw_ver", 64) + "  ");
      p.drawText(QRect(148, 184 + dy, 160, 24), Qt::AlignRight | Qt::AlignVCenter, T("qfw_file", 64));
    }
  }
  // Painting on the image has to be finished before the image is drawn elsewhere.
  p.end();
  QPainter out(this);
  out.drawImage(0, 0, canvas);
}

void FirmwareWindow::Box(const QString& caption, const QString& text, int icon) {
  QMessageBox box(icon == kError         ? QMessageBox::Critical
                  : icon == kWarning     ? QMessageBox::Warning
                                         : QMessageBox::Information,
                  caption, text, QMessageBox::Ok, this);
  box.exec();
}

// Callers pass only codes other than 0. The cases that break set a key for the box at the end,
// while the others show their own box and return.
void FirmwareWindow::ShowResult(int code, const std::string& detail) {
  const QString error = T("msgbox_error", 20);
  const char* key = nullptr;
  switch (code) {
    case 516: key = "err_sn_incorrect"; break;
    case 517: key = "err_recv_data"; break;
    // Stopping is the user's own choice, so it is told as information and without the detail.
    case 518: Box(T("msgbox_information", 20), T("err_stop_by_user"), kInformation); return;
    case 530: key = "err_communication_mode"; break;
    case 531: key = "err_firmware_too_high"; break;
    case 2049: key = "err_file_inexistence"; break;
    case 2050: key = "err_create_temp_file"; break;
    case 2054: key = "err_unmatched_firmware"; break;
    case 769:
    case 770: {
      QString text = code == 769 ? T("err_cannot_open_com") : T("err_cannot_communicate");
      // When the port could not be opened or did not answer, the host's link, if there is one, is
      // asked how the station can be reached. Its answer replaces the general text.
      if (m_.record.hostLink && m_.record.stationControllers) {
        StationRecord controller;
        // The name is taken from the first controller record, copied whole into a local one.
        std::memcpy(controller.data(), m_.record.stationControllers, controller.size());
        const std::string name = StationName(controller);
        // The link needs this station's header before it is asked, or the answer would be for the
        // header it had before.
        m_.record.hostLink->SetDxbHeader(m_.record.link);
        StationInfo info;
        m_.record.hostLink->IsDeviceAvailable(&info);
        // A USB connection is tested first and wins: flags of 3 give the USB text, flags of 1 the
        // one with the reported IP address, and 0 keeps the general text.
        if (info.flags & 2) {
          const std::string t = m_.Text("msg_connected_usb");
          text = Q(modkit::FormatLangText(t, DefaultText("msg_connected_usb"), name));
        } else if (info.flags & 1) {
          const std::string t = m_.Text("msg_connected_tcp");
          text = Q(modkit::FormatLangText(t, DefaultText("msg_connected_tcp"), name,
                                          Narrow(info.reportedIp, sizeof info.reportedIp)));
        }
      }
      // Why the port did not open, when the link knows, under either text.
      Box(error, Q(modkit::WithOpenProblem(text.toStdString(), detail)), kError);
      return;
    }
    default: {
      const std::string t = m_.Text("err_unknown");
      Box(error, Q(modkit::FormatLangText(t, DefaultText("err_unknown"), code)), kError);
      return;
    }
  }
  // The code's own text, then why when the caller knows it.
  Box(error, detail.empty() ? T(key) : T(key) + "\n\n" + Q(detail), kError);
}

void FirmwareWindow::OnPartButton(int id) {
  if (id < ctl::kPartButton || id > ctl::kLastHandledButton) return;
  if (m_.stationView())
    StartStationUpload(id);
  else
    LaunchProgrammer(id);
}

void FirmwareWindow::LaunchProgrammer(int id) {
  QPushButton* pressed = nullptr;
  for (auto* b : partButtons_)
    if (b->property("velControlId").toInt() == id) pressed = b;
  // Each way out below has to enable the button again, the early return for an unknown sub-module
  // included.
  if (pressed) pressed->setEnabled(false);

  const DxbHeader& h = m_.record.link;
  LaunchRequest request;
  request.address1 = h.address1;
  request.address2 = h.address2;
  request.selector = h.cradle;
  // The application button, 1100, keeps the defaults of the request. 1101 is the sensor board, and
  // from 1102 on the rest is the index into the record's sub-modules, so 1103 means entry 1.
  if (id == ctl::kPartButton + 1) {
    request.kind = CommandLineKind::Sensor;
    request.extractTargets = true;
  } else if (id >= ctl::kPartButton + 2) {
    const int i = id - ctl::kPartButton - 2;
    if (!m_.record.subModules || i >= m_.record.subModuleCount) {
      if (pressed) pressed->setEnabled(true);
      return;
    }
    const SubModuleInfo& s = m_.record.subModules[i];
    request.kind = NormaliseInstrumentId(s.id) > 255 ? CommandLineKind::Sensor : CommandLineKind::Wireless;
    request.extractTargets = true;
    request.subModuleFirstByte = s.flags0;
  }
  const std::string line = BuildProgrammerCommandLine(request, m_.settings);
  const std::vector<std::string> args = ProgrammerArguments(line, h.serialPort);
  // The programmer is looked for only now: a missing one is told with the
  // path it was expected at.
  const auto exe = ResolveProgrammerExe(m_.programmerFolder, m_.settings.exe);
  // The result is taken as an errno number. A programmer that was not found gets ENOENT, so both
  // failures can use strerror below.
  int rc = exe ? StartProgrammer(*exe, args) : ENOENT;
  if (rc != 0) {
    // The path is put together from the settings, because exe is empty when nothing was found.
    const std::string where = (m_.programmerFolder / m_.settings.exe).string();
    const std::string t = m_.Text("err_start_programmer");
    Box(T("msgbox_error", 20),
        Q(modkit::FormatLangText(t, DefaultText("err_start_programmer"), where) + "\n\n" + std::strerror(rc)), kError);
  }
  if (pressed) pressed->setEnabled(true);
}

void FirmwareWindow::StartStationUpload(int id) {
  if (!options_) return;
  QPushButton* pressed = nullptr;
  for (auto* b : partButtons_)
    if (b->property("velControlId").toInt() == id) pressed = b;

  // The job gets copies of the choices, settings, keys and station lists, so it reads neither the
  // widgets nor the module while it runs. The shared pointer keeps them alive as long as the job
  // exists.
  auto params = std::make_shared<UploadParams>();
  params->flags = specificSn_->isChecked() ? kUploadOneSerial : kUploadAllSerials;
  if (force_->isChecked()) params->flags |= kUploadForced;
  // At most the first 16 bytes of the serial number are sent. Without the tick it stays empty and
  // the flag stands for all serial numbers.
  if (specificSn_->isChecked()) params->serial = serials_->currentText().toStdString().substr(0, 16);
  params->readBack = readBack_->isChecked();
  params->debug = m_.record.debugEnabled != 0;
  // Parts without a chosen package go along with an empty path.
  for (const auto& p : m_.parts) {
    UploadPart u;
    u.packagePath = p.packagePath;
    u.instrumentId = p.instrumentId;
    u.kind = p.kind;
    u.currentVersion = p.current;
    u.commandLine = p.commandLine;
    params->parts.push_back(u);
  }
  params->settings = m_.settings;
  params->relays = m_.relays;
  params->lists = m_.station;
  params->keys = m_.keys;
  UploadLink link;
  link.header = m_.record.link;
  link.dump = m_.record.dumpEnabled;
  const std::string opening = m_.Text("opening_file"), writing = m_.Text("writing_file");

  if (pressed) pressed->setEnabled(false);
  modkit_ui::CProcessDlg dialog(this);
  dialog.LoadTexts(m_.languageFile, m_.languageIndex, "upload_firmware", DefaultText("upload_firmware"));
  std::string openProblem;
  // This has to be set before SetJob, because the lambda copies link. The text itself is a local
  // variable that the job writes to, so it must outlive DoModal.
  link.openProblem = &openProblem;
  dialog.SetJob([params, link, opening, writing](const modkit_ui::ProcessJob& job) mutable {
    UploadReport report;
    report.progress = [&job](int pos) { job.SetProgressPos(pos); };
    // Only the key writing_file shows the writing text; any other status shows the opening text.
    report.status = [&](std::string_view key) { job.SetStatusText(key == "writing_file" ? writing : opening); };
    report.stopped = [&job] { return job.StopRequested(); };
    // The cancel event comes from the running job and is stored in the lambda's own copy of link,
    // which is why the lambda is mutable.
    link.stopEvent = job.CancelEvent();
    return UploadToStation(*params, link, report);
  });
  const int rc = dialog.DoModal();
  if (rc != 0) {
    ShowResult(rc, openProblem);
  } else {
    const QString name = Q(StationName(m_.station.controller));
    const std::string t = m_.Text("operation_ok", 1024);
    Box(T("msgbox_information", 20),
        Q(modkit::FormatLangText(t, DefaultText("operation_ok"), name.toStdString(), name.toStdString())),
        kInformation);
  }
  if (pressed) pressed->setEnabled(true);
}

void FirmwareWindow::PickPackage(int k) {
  if (k < 0 || static_cast<size_t>(k) >= m_.parts.size() || static_cast<size_t>(k) >= pickers_.size()) return;
  QFileDialog dialog(this, QString(), QString(), "QFW Files (*.QFW *.qfw)");
  dialog.setObjectName("fwload_package_dialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("QFW");
  modkit_ui::StartFileDialog(dialog);
  // Cancelling leaves the package chosen before, and with it the state of the upload button, as
  // they were.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::filesystem::path path = dialog.selectedFiles().front().toStdString();

  FirmwarePart& part = m_.parts[k];
  FirmwarePackageInfo info;
  std::vector<Dependence> dependencies;
  std::string refusal;
  // The package is read into local variables first, so a refused one changes nothing in the part
  // and the earlier choice stays in force.
  if (int rc = ReadPackageInfo(info, path, part.instrumentId, dependencies, 0, m_.keys, &refusal)) {
    ShowResult(rc, refusal);
    return;
  }
  part.packagePath = path;
  std::memcpy(part.packageVersion.data(), info.mapImage.data() + map::kFwVer, 4);
  part.project = Narrow(reinterpret_cast<const char*>(info.mapImage.data() + map::kProject), 32);
  part.versionText = VersionText(part.packageVersion);
  part.dependencies = std::move(dependencies);
  part.selfSatisfied.clear();
  // RecheckChoices overwrites the satisfied flags at each run, so what the package fulfils by
  // itself is kept apart as its starting point.
  for (const auto& d : part.dependencies) part.selfSatisfied.push_back(d.satisfied);
  pickers_[k].path->setText(QString::fromStdString(path.string()));
  pickers_[k].version->setText(Q(part.versionText));
  // This comes last, since it compares the new version, project and dependencies with those of the
  // other parts.
  RecheckChoices();
}

// Every flag is worked out afresh from all choices, so a later choice can
// neither leave a stale flag set nor clear one an earlier choice still
// fulfils.
void FirmwareWindow::RecheckChoices() {
  bool forced = false;
  for (const auto& p : m_.parts) {
    const int current = VersionNumber(p.current);
    // One part is enough: with V1.23A installed, a package V1.30 forces the operation and V1.20
    // does not. An installed version that counts as 0 or less never forces it.
    if (current > 0 && current < VersionNumber(p.packageVersion)) {
      forced = true;
      break;
    }
  }
  if (forced) {
    force_->setEnabled(false);
    force_->setChecked(true);
  } else {
    force_->setEnabled(true);
  }

  for (auto& p : m_.parts) {
    for (size_t d = 0; d < p.dependencies.size(); ++d) {
      Dependence& dep = p.dependencies[d];
      dep.satisfied = d < p.selfSatisfied.size() && p.selfSatisfied[d];
      // The wanted version is a minimum. A dependency on Radio V1.00 is met by a chosen package
      // whose project is exactly Radio and whose version is V1.00 or later.
      const int wanted = VersionNumber(ParseVersionText(dep.version));
      for (const auto& other : m_.parts)
        if (!other.packagePath.empty() && other.project == dep.name && VersionNumber(other.packageVersion) >= wanted)
          dep.satisfied = true;
    }
  }
  // A separate pass, because any part's package may fulfil a dependency. The first open one is
  // named in a box and keeps the button disabled; others come up after later choices.
  for (const auto& p : m_.parts) {
    for (const auto& dep : p.dependencies) {
      if (dep.satisfied) continue;
      const std::string t = m_.Text("msg_select_dependence");
      Box(T("msgbox_information", 20),
          Q(modkit::FormatLangText(t, DefaultText("msg_select_dependence"), dep.name, dep.version)), kWarning);
      partButtons_.front()->setEnabled(false);
      return;
    }
  }
  partButtons_.front()->setEnabled(true);
}

// Opens a link of its own and closes it again before returning, whether the reading succeeded or
// not. A direct connection returns 0 without opening anything.
int FirmwareWindow::PrepareStationView(std::string& openProblem) {
  if (!m_.stationView()) return 0;
  CDeviceLink link;
  link.SetDxbHeader(m_.record.link);
  int rc = link.OpenDevice(nullptr, m_.record.dumpEnabled, 0);
  if (rc == 0) {
    modkit::DeviceLinkStation view(link);
    station::COmbrel2 model(&view);
    rc = ReadStationLists(model, m_.station);
  }
  openProblem = link.OpenProblem();
  link.CloseDevice();
  // On failure the serial list and the check boxes keep what they showed.
  if (rc) return rc;
  if (serials_) {
    int selected = 0;
    const auto choices = SerialChoices(m_.station, m_.record.link.cradle, m_.record.id,
                                       Narrow(m_.record.serial, sizeof m_.record.serial), &selected);
    serials_->clear();
    for (const auto& s : choices) serials_->addItem(Q(s));
    serials_->setCurrentIndex(selected);
    specificSn_->setChecked(true);
    force_->setChecked(false);
    readBack_->setChecked(false);
    // Ticking a box that was already ticked sends no toggled signal, so the list is enabled here
    // directly.
    serials_->setEnabled(true);
  }
  return 0;
}

int FirmwareWindow::AboutToShow() {
  if (m_.stationViewPending) {
    std::string openProblem;
    const int rc = PrepareStationView(openProblem);
    // A failed reading stays pending, so every later show tries again and reports again. After a
    // success the station is not read anew until the next InitModule.
    m_.stationViewPending = rc != 0;
    if (rc) ShowResult(rc, openProblem);
  }
  return 1;
}

}  // namespace fwload
