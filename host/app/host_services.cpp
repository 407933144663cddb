#include "host_services.h"

#include <cstring>

#include "corehelp/vel2register.h"
#include "hostcore/ini_config.h"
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
}

WebServiceClient::~WebServiceClient() {
  if (handle_) Vel2Register_destroy(handle_);
}

int WebServiceClient::CheckVersion(const std::string& softwareName) {
  if (!handle_) return hostui::kUpdateCheckFailed;
  SWLatestInfo info{};
  // The product the query names: our update program's product identifier.
  std::u16string guid = velmora::utf8ToUtf16(hostui::kUpdateProgramId);
  info.GUID = SysAllocString(guid.c_str());
  info.key = SysAllocString(u"VEL2");
  int ok = Vel2Register_GetSWLatestInfo(handle_, &info);
  int result = ok ? hostui::CompareSoftwareVersion(softwareName, info.major, info.minor, info.revision)
                  : hostui::kUpdateCheckFailed;
  for (BSTR b : {info.GUID, info.key, info.product_name, info.product_desc, info.version_name, info.version_desc,
                 info.download_url, info.release_note_url})
    if (b) SysFreeString(b);
  return result;
}

void WebServiceClient::EditProxy(QWidget* parent) {
  if (!handle_) return;
  ProxyInfo proxy{};
  if (Vel2Register_SetProxyServer(handle_, parent, &proxy)) Vel2Register_SetProxyInfo(handle_, &proxy);
}

void ReadFleetSettings(hostui::HostContext& ctx) {
  const std::string file = (ctx.paths().dataFolder / "Velmora Watch" / "VelmoraWatch.dat").string();
  auto& f = ctx.fleet;
  std::string url;
  hostcore::IniConfig_GetString(file, "CommonDatabaseSvc", "SOAPURL", url, "");
  f.serviceUrl = velmora::cutToBytes(url, 1024);
  int save = 0;
  if (!url.empty()) hostcore::IniConfig_GetInt(file, "CommonDatabaseSvc", "SaveToDatabase", save, 1);
  f.saveToDatabase = save ? 1 : 0;
  hostcore::IniConfig_GetString(file, "CommonDatabaseSvc", "UserName", f.userName, "");
  int https = 0, clientAuth = 0;
  hostcore::IniConfig_GetInt(file, "Security", "HTTPS", https, 0);
  hostcore::IniConfig_GetInt(file, "Security", "RequireClientAuthentication", clientAuth, 0);
  f.https.HTTPS = https ? 1 : 0;
  f.https.RequireClientAuthentication = clientAuth ? 1 : 0;
  std::string folder = ctx.paths().programFolder.string();
  std::string ca;
  hostcore::IniConfig_GetString(file, "Security", "CAFile", ca, folder + "/cert/cacert.pem");
  velmora::copyToBuffer(velmora::cutToBytes(ca, 260), f.https.CAFile, sizeof f.https.CAFile);
}

hostui::MainWindowServices MakeServices(hostui::HostContext& ctx, WebServiceClient& web,
                                        velmora::ManualResetEvent& stop, hostui::MainWindow** window) {
  hostui::MainWindowServices s;
  s.versionCheck = [&web](const std::string& name) { return web.CheckVersion(name); };
  s.startUpdate = [&stop] {
    velmora::RegistryStore registry(velmora::RegistryStore::defaultPath());
    hostui::UpdateLaunchOptions options;
    options.registry = &registry;
    options.stop = &stop;
    return hostui::StartUpdateProgram(options) == hostui::UpdateLaunchResult::Signalled;
  };
  s.proxyServer = [&web, window] { web.EditProxy(*window); };
  (void)ctx;
  return s;
}

}  // namespace vel2
