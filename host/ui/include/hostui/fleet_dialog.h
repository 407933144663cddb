#pragma once
// The fleet-service settings dialog: whether detected stations go to the
// fleet database, the service's URL and a user whose login is tested before
// the settings are kept.
#include <QDialog>

#include <functional>
#include <string>

#include "hostui/host_context.h"

class QCheckBox;
class QLineEdit;

namespace hostui {

struct FleetDialogServices {
  // The login test: true when the service accepted the user. why receives
  // why the send failed on the way (empty when the service answered).
  std::function<bool(const std::string& url, const std::string& user, const std::string& password,
                     const HttpsSettings& security, std::string* why)>
      checkLogin;
};

// The login test over the host core's fleet client.
FleetDialogServices DefaultFleetDialogServices(const HostContext& ctx);

// The dialog shows the core's fleet settings and hands what the user
// confirmed back to the core, which keeps them and writes the shared
// settings file.

class FleetServiceDialog : public QDialog {
  Q_OBJECT
public:
  FleetServiceDialog(QWidget* main, HostContext& ctx, FleetDialogServices services);
  QCheckBox* saveToDatabase() const { return save_; }
  QLineEdit* url() const { return url_; }
  QLineEdit* user() const { return user_; }
  QLineEdit* password() const { return password_; }

public Q_SLOTS:
  void accept() override;

private:
  void updateEnabling();
  HostContext& ctx_;
  FleetDialogServices services_;
  QCheckBox* save_;
  QLineEdit* url_;
  QLineEdit* user_;
  QLineEdit* password_;
};

}  // namespace hostui
