// The logic of the "Proxy Server" dialog. The system's proxy store that the
// dialog writes on OK is our own settings file.
#include <cstring>
#include <mutex>

#include "corehelp/vel2register.h"
#include "corehelp/web_proxy_dialog.h"
#include "corehelp/web_settings.h"

namespace velmora::web {
namespace {

std::mutex& runnerLock() {
  static std::mutex m;
  return m;
}
ProxyDialogRunner& runner() {
  static ProxyDialogRunner r;
  return r;
}

void copyText(char* field, size_t size, const std::string& text) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, size - n);
}

// The port edit takes digits only; its value is read as a decimal number
// kept to 16 bits, an empty text being 0.
uint16_t portValue(const std::string& text) {
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = (v * 10 + uint32_t(c - '0')) & 0xFFFFFFu;
  }
  return static_cast<uint16_t>(v);
}

}  // namespace

ProxyDialogModel::ProxyDialogModel(const ProxyInfo& r)
    : enableProxy(r.useProxy != 0),
      address(r.host, strnlen(r.host, sizeof r.host)),
      portText(std::to_string(r.port)),
      enableAuthentication(r.enableAuthorization != 0),
      user(r.user, strnlen(r.user, sizeof r.user)),
      password(r.password, strnlen(r.password, sizeof r.password)),
      flags_(r.flags) {}

bool ProxyDialogModel::isEnabled(int id) const {
  switch (id) {
    case IDC_ADDRESS_LABEL:
    case IDC_PORT_LABEL:
    case IDC_ADDRESS:
    case IDC_PORT:
    case IDC_ENABLE_AUTH:
      return enableProxy;
    case IDC_USER_LABEL:
    case IDC_PASSWORD_LABEL:
    case IDC_USER:
    case IDC_PASSWORD:
      return enableProxy && enableAuthentication;
    default:
      return true;
  }
}

void ProxyDialogModel::accept(ProxyInfo& out) const {
  out.flags = enableProxy ? (flags_ | PROXY_TYPE_PROXY) : (flags_ & ~PROXY_TYPE_PROXY);
  out.useProxy = enableProxy ? 1 : 0;
  copyText(out.host, sizeof out.host, address);
  out.port = portValue(portText);
  // The server text is written even with the proxy off, so that switching it
  // back on finds the address again. A failure to write is not the user's.
  std::string digits;
  for (char c : portText) {
    if (c < '0' || c > '9') break;
    digits += c;
  }
  setSystemProxyOptions(ProxyOptions{out.flags, std::string(out.host) + ":" + digits});
  out.enableAuthorization = enableAuthentication ? 1 : 0;
  copyText(out.user, sizeof out.user, user);
  copyText(out.password, sizeof out.password, password);
}

void setProxyDialogRunner(ProxyDialogRunner r) {
  std::lock_guard<std::mutex> g(runnerLock());
  runner() = std::move(r);
}

}  // namespace velmora::web

int Vel2Register_SetProxyServer(void* handle, HWND parent, ProxyInfo* proxy) {
  if (!handle || !proxy) return 0;
  velmora::web::ProxyDialogRunner run;
  {
    std::lock_guard<std::mutex> g(velmora::web::runnerLock());
    run = velmora::web::runner();
  }
  if (!run) return 0;
  try {
    velmora::web::ProxyDialogModel model(*proxy);
    if (!run(parent, model)) return 0;
    model.accept(*proxy);
    return 1;
  } catch (...) {
    return 0;
  }
}
