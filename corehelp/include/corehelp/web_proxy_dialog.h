#pragma once
// The logic of the "Proxy Server" dialog (dialog 551): which controls are
// enabled, and what OK writes back. The window itself belongs to the UI,
// which registers a runner; without one the dialog counts as cancelled.
#include <cstdint>
#include <functional>
#include <string>

#include "corehelp/vel2register.h"

#pragma GCC visibility push(default)
namespace velmora::web {

enum ProxyDialogControl : int {
  IDC_ENABLE_PROXY = 1022,
  IDC_ADDRESS_LABEL = 1170,
  IDC_ADDRESS = 1015,
  IDC_PORT_LABEL = 1171,
  IDC_PORT = 1027,
  IDC_ENABLE_AUTH = 1024,
  IDC_USER_LABEL = 1172,
  IDC_USER = 1000,
  IDC_PASSWORD_LABEL = 1173,
  IDC_PASSWORD = 1020,
};
constexpr int IDD_PROXY_SERVER = 551;

class ProxyDialogModel {
public:
  explicit ProxyDialogModel(const ProxyInfo& record);

  bool enableProxy = false;
  std::string address;
  std::string portText;
  bool enableAuthentication = false;
  std::string user;
  std::string password;

  // Whether the control is enabled for the current check boxes.
  bool isEnabled(int controlId) const;
  // OK: the edited values go into out (flags kept except PROXY_TYPE_PROXY)
  // and the per-connection proxy options are written to our store.
  void accept(ProxyInfo& out) const;

private:
  uint32_t flags_;
};

// Shows the dialog modally over parent; true on OK (model holds the edits).
using ProxyDialogRunner = std::function<bool(HWND parent, ProxyDialogModel& model)>;
void setProxyDialogRunner(ProxyDialogRunner runner);

}  // namespace velmora::web
#pragma GCC visibility pop
