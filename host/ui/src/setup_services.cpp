/*
 * Supplies the working callbacks behind the setup dialog: listing devices, formatting samples,
 * storing port numbers and choosing a folder. Samples go through corehelp's own formatter with a
 * throwaway record. Port numbers live in the serial_ports section of the host settings file, with
 * the COM name as key and the device path as value. Failures come back as values the dialog can
 * handle, such as an empty list or a message text.
 */
#include "hostui/setup_services.h"

#include <QDateTime>
#include <QFileDialog>

#include <memory>
#include <vector>

#include "corehelp/input_module_data.h"

#include "corehelp/linkhelp_api.h"
#include "corehelp/shared_files.h"
#include "platform/ini_file.h"
#include "linkhelp/serial_port_map.h"
#include "platform/text.h"

namespace hostui {

std::string FormatSample(const QDateTime& when, const std::string& picture, bool date) {
  // The modules format the record's pictures through corehelp, so the sample
  // does too: the other half of the date-and-time text is a quoted literal,
  // cut off again.
  auto record = std::make_unique<InputModuleData>();
  // Cut before the copy, because std::copy writes as many units as the text has and does not look
  // at the size of the record's field.
  const std::u16string pic = velmora::cutToUnits(velmora::utf8ToUtf16(picture), 24);
  const std::u16string other = u"'#'";
  std::copy(pic.begin(), pic.end(), date ? record->dateFormat : record->timeFormat);
  std::copy(other.begin(), other.end(), date ? record->timeFormat : record->dateFormat);
  SystemTime t;
  const QDate d = when.date();
  const QTime c = when.time();
  t.wYear = static_cast<uint16_t>(d.year());
  t.wMonth = static_cast<uint16_t>(d.month());
  // Qt counts Monday as 1 to Sunday as 7, while SystemTime starts with Sunday as 0, so 7 % 7 gives
  // 0 and the other days keep their number.
  t.wDayOfWeek = static_cast<uint16_t>(d.dayOfWeek() % 7);
  t.wDay = static_cast<uint16_t>(d.day());
  t.wHour = static_cast<uint16_t>(c.hour());
  t.wMinute = static_cast<uint16_t>(c.minute());
  t.wSecond = static_cast<uint16_t>(c.second());
  char16_t text[256] = {};
  // The buffer starts zeroed, so a failure that wrote nothing gives an empty sample.
  if (!InputModuleData_FormatDateTime(record.get(), t, text, 256)) return velmora::utf16ToUtf8(text);
  std::u16string shown(text);
  if (date && shown.size() >= 2) shown.resize(shown.size() - 2);          // "<date> #"
  else if (!date && shown.size() >= 2) shown.erase(0, 2);                 // "# <time>"
  return velmora::utf16ToUtf8(shown);
}

SetupDialogServices DefaultSetupServices() {
  SetupDialogServices s;
  s.listDevices = [] {
    std::vector<std::string> out;
    LinkhelpHandle h = Linkhelp_create();
    if (!h) return out;
    std::vector<linkhelp::DevicePara> list(255);
    long count = static_cast<long>(list.size());
    // count goes in as the capacity and comes back as the number found. The loop checks the list's
    // size too, so a larger count cannot read past the end.
    if (Linkhelp_EnumDevice(h, 255, list.data(), &count) == 1) {
      for (long i = 0; i < count && i < static_cast<long>(list.size()); ++i) {
        const auto& d = list[static_cast<size_t>(i)];
        // Type 1 is labelled by port number and path, type 2 as "name(parent id)"; other types are
        // left out.
        if (d.DeviceType == 1) out.push_back(linkhelp::SerialPortLabel(d.bySerialPort, velmora::utf16ToUtf8(d.strDevicePath)));
        else if (d.DeviceType == 2)
          out.push_back(velmora::utf16ToUtf8(d.strDisplayName) + "(" + velmora::utf16ToUtf8(d.strParentDeviceID) + ")");
      }
    }
    Linkhelp_destroy(h);
    return out;
  };
  s.sample = [](const std::string& picture, bool date) { return FormatSample(QDateTime::currentDateTime(), picture, date); };
  // Returns an empty text on success. The conflict check comes before any change, so a refused
  // number leaves the file untouched; giving a device the number it already has is no conflict.
  s.assignPort = [](uint32_t number, const std::string& path) -> std::string {
    const auto config = corehelp::HostSettingsFile();
    // A number another device holds would take that device's number away.
    for (const auto& port : linkhelp::SerialPortMap().ports())
      if (port.number == number && port.path != path)
        return "COM" + std::to_string(number) + " is already the number of " + port.path + ".";
    // Old keys for the path go first, so a device has one number: moving it from COM7 to COM12
    // deletes COM7 and then writes COM12.
    for (const std::string& key : velmora::ini::keys(config, "serial_ports"))
      if (velmora::ini::getString(config, "serial_ports", key, "") == path)
        velmora::ini::deleteKey(config, "serial_ports", key);
    if (!velmora::ini::writeString(config, "serial_ports", "COM" + std::to_string(number), path))
      return "The port numbers cannot be written to " + config.string() + ".";
    return {};
  };
  // Cancelling gives an empty text, which browseFolder() takes as no choice.
  s.chooseFolder = [](const std::string& current) {
    return QFileDialog::getExistingDirectory(nullptr, QString(), QString::fromStdString(current)).toStdString();
  };
  return s;
}

}  // namespace hostui
