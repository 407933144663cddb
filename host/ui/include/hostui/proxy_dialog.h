#pragma once
// The "Proxy Server" dialog on Qt: shows the proxy record's values and, on
// OK, hands the edits back to corehelp, which decides what OK stores.
#include <QDialog>

#include <filesystem>

#include "corehelp/web_proxy_dialog.h"
#include "hostcore/host_core.h"

class QCheckBox;
class QLineEdit;

namespace hostui {

class ProxyDialog : public QDialog {
  Q_OBJECT
public:
  ProxyDialog(QWidget* parent, velmora::web::ProxyDialogModel& model);

  QWidget* control(int id) const;

public Q_SLOTS:
  void accept() override;

private:
  void updateEnabling();

  velmora::web::ProxyDialogModel& model_;
  QCheckBox* enableProxy_;
  QLineEdit* address_;
  QLineEdit* port_;
  QCheckBox* enableAuth_;
  QLineEdit* user_;
  QLineEdit* password_;
};

// Makes corehelp's Vel2Register_SetProxyServer show this dialog, its texts
// translated from section DLG_551 of the language file when one is given.
void InstallProxyDialog(const std::filesystem::path& langFile = {}, int languageIndex = 0);

// The Proxy Server command over the host core: the core's record is read
// from the settings, edited in the dialog and, on OK, written back and
// handed to the core's web-service client. False when the user cancelled
// or the core has no client.
bool EditProxySettings(hostcore::HostCore& core, QWidget* parent);

}  // namespace hostui
