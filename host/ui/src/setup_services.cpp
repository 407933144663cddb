#include "hostui/setup_services.h"

#include <QDateTime>
#include <QFileDialog>

#include <vector>

#include "corehelp/linkhelp_api.h"
#include "platform/text.h"

namespace hostui {

SetupDialogServices DefaultSetupServices() {
  SetupDialogServices s;
  s.listDevices = [] {
    std::vector<std::string> out;
    LinkhelpHandle h = Linkhelp_create();
    if (!h) return out;
    std::vector<linkhelp::DevicePara> list(255);
    long count = static_cast<long>(list.size());
    if (Linkhelp_EnumDevice(h, 255, list.data(), &count) == 1) {
      for (long i = 0; i < count && i < static_cast<long>(list.size()); ++i) {
        const auto& d = list[static_cast<size_t>(i)];
        if (d.DeviceType == 1) out.push_back("COM" + std::to_string(d.bySerialPort));
        else if (d.DeviceType == 2)
          out.push_back(velmora::utf16ToUtf8(d.strDisplayName) + "(" + velmora::utf16ToUtf8(d.strParentDeviceID) + ")");
      }
    }
    Linkhelp_destroy(h);
    return out;
  };
  s.sample = [](const std::string& picture, bool date) {
    QDateTime now = QDateTime::currentDateTime();
    return (date ? now.date().toString(QString::fromStdString(picture))
                 : now.time().toString(QString::fromStdString(picture)))
        .toStdString();
  };
  s.chooseFolder = [](const std::string& current) {
    return QFileDialog::getExistingDirectory(nullptr, QString(), QString::fromStdString(current)).toStdString();
  };
  return s;
}

}  // namespace hostui
