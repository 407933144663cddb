/*
 * Connects the main window's service callbacks to a web-service handle and to the update launcher.
 * The constructor configures the handle once from the host settings, and version queries and proxy
 * edits then reuse it. A failed creation leaves the handle null, which later calls check for. The
 * callbacks hold references, so the context, client and stop event must outlive them.
 */
#include "host_services.h"

#include <cstring>

#include "corehelp/vel2register.h"
#include "hostui/proxy_dialog.h"
#include "hostui/update_launcher.h"
#include "platform/manual_reset_event.h"
#include "platform/registry_store.h"
#include "platform/text.h"

namespace vel2 {

namespace fs = std::filesystem;

WebServiceClient::WebServiceClient(const hostui::HostContext& ctx) : handle_(Vel2Register_create()) {
  if (!handle_) return;
  Vel2Register_SetSoapEndpoint(handle_, velmora::cutToBytes(ctx.settings.serverUrl, 1024).c_str());
  HttpsSettings https{};
  velmora::copyToBuffer(velmora::cutToBytes(ctx.settings.caFile, 260), https.CAFile, sizeof https.CAFile);
  Vel2Register_SetHTTPS(handle_, &https);
  Vel2Register_SetProxyInfo(handle_, &ctx.core().proxySettings);
}

WebServiceClient::~WebServiceClient() {
  if (handle_) Vel2Register_destroy(handle_);
}

int WebServiceClient::CheckVersion(const std::string& softwareName) {
  if (!handle_) return hostui::kUpdateCheckFailed;
  // Zeroed so that string members the query leaves unset stay null and are skipped when freeing.
  SWLatestInfo info{};
  // The product the query names: our update program's product identifier.
  std::u16string guid = velmora::utf8ToUtf16(hostui::kUpdateProgramId);
  info.GUID = SysAllocString(guid.c_str());
  info.key = SysAllocString(u"VEL2");
  int ok = Vel2Register_GetSWLatestInfo(handle_, &info);
  int result = ok ? hostui::CompareSoftwareVersion(softwareName, info.major, info.minor, info.revision)
                  : hostui::kUpdateCheckFailed;
  // Frees the two strings allocated here along with those the query returned, on failure too; the
  // comparison above needed only the numbers.
  for (BSTR b : {info.GUID, info.key, info.product_name, info.product_desc, info.version_name, info.version_desc,
                 info.download_url, info.release_note_url})
    if (b) SysFreeString(b);
  return result;
}

void WebServiceClient::EditProxy(hostcore::HostCore& core, QWidget* parent) {
  // The version check runs on this client: it gets the record too.
  if (hostui::EditProxySettings(core, parent) && handle_) Vel2Register_SetProxyInfo(handle_, &core.proxySettings);
}

hostui::MainWindowServices MakeServices(hostui::HostContext& ctx, WebServiceClient& web,
                                        velmora::ManualResetEvent& stop, hostui::MainWindow** window) {
  hostui::MainWindowServices s;
  s.versionCheck = [&web](const std::string& name) { return web.CheckVersion(name); };
  // Yields true only for Signalled; every other launch result becomes false.
  s.startUpdate = [&stop] {
    velmora::RegistryStore registry(velmora::RegistryStore::defaultPath());
    hostui::UpdateLaunchOptions options;
    options.registry = &registry;
    options.stop = &stop;
    return hostui::StartUpdateProgram(options) == hostui::UpdateLaunchResult::Signalled;
  };
  // Reads *window at call time: main builds these services while that pointer is still null and
  // sets it after constructing the window.
  s.proxyServer = [&ctx, &web, window] { web.EditProxy(ctx.core(), *window); };
  return s;
}

}  // namespace vel2
