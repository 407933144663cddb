/*
 * Asks the web service for the latest installer of a product and for the latest firmware of the
 * known instruments. The firmware check first gathers models from the fleet and the local
 * database, merges them by product id, then fills in versions from the service's answer. Each web
 * query sets up its own client and ties the stop token to it, so a stop cancels a call in
 * progress. Texts that arrive as BSTR are copied into UTF-8 strings and freed before the query
 * returns.
 */
#include "update_engine/checks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "corehelp/database.h"
#include "corehelp/vel2register.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "schemas/commondatabase.pb.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/system_services.h"

namespace velmora::update {
namespace {

// Eight upper-case hex digits with leading zeros, so 0x1A2B gives "00001A2B". CheckFirmwareUpdates
// compares this text exactly with the service's instrument id, so a change of format would leave
// the models without versions.
std::string idText(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

std::string u16(BSTR b, bool) { return b ? velmora::utf16ToUtf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }

// A web-service client set up as every query of the check wants it.
struct WebClient {
  // The handle can stay null, so a user of this type must test it before any call. The proxy
  // record is set even with the proxy off: it is then all zero, with useProxy 0.
  WebClient() : handle(Vel2Register_create()) {
    if (!handle) return;
    Vel2Register_SetSoapEndpoint(handle, GetWebServiceUrl().c_str());
    Vel2Register_SetTimeouts(handle, kWebServiceTimeoutSeconds);
    ProxyInfo proxy{};
    if (IsProxyEnabled()) {
      proxy.useProxy = 1;
      velmora::copyToBuffer(velmora::toAnsi(GetProxyHost().value_or("")), proxy.host, sizeof proxy.host);
      proxy.port = static_cast<uint16_t>(GetProxyPort());
      std::string user = GetProxyUser().value_or(""), password = GetProxyPassword().value_or("");
      velmora::copyToBuffer(velmora::toAnsi(user), proxy.user, sizeof proxy.user);
      velmora::copyToBuffer(velmora::toAnsi(password), proxy.password, sizeof proxy.password);
      // A user name alone decides on authorization; a password without one does not switch it on.
      proxy.enableAuthorization = user.empty() ? 0 : 1;
      proxy.flags = PROXY_TYPE_PROXY;
    }
    Vel2Register_SetProxyInfo(handle, &proxy);
  }
  ~WebClient() { Vel2Register_destroy(handle); }
  // A copy would share the handle, and the second destructor would destroy it again.
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;
  void* handle;
};

}  // namespace

// Fills out and returns true only for a call that succeeded with result code 0 or 1; otherwise out
// is left as it was. If no client can be created, failure is left untouched as well.
bool QueryLatestSoftware(const std::string& productGuid, LatestSoftwareInfo& out, bool* reached,
                         QueryFailure* failure, std::stop_token stop) {
  if (reached) *reached = false;
  WebClient client;
  if (!client.handle) return false;
  // Must be declared after client: it is then destroyed first, and its destructor waits for a
  // callback running on another thread, so the cancel cannot meet a destroyed handle.
  std::stop_callback cut(stop, [&client] { Vel2Register_Cancel(client.handle); });
  SWLatestInfo info{};
  std::u16string guid = velmora::utf8ToUtf16(productGuid);
  info.GUID = SysAllocStringLen(guid.data(), static_cast<uint32_t>(guid.size()));
  bool ok = Vel2Register_GetSWLatestInfo(client.handle, &info) != 0;
  int code = Vel2Register_GetLastResultCode(client.handle);
  if (reached) *reached = ok || code >= 0;
  if (failure) {
    failure->resultCode = code;
    // Here ok is still the outcome of the call itself; it is narrowed by the code further down. A
    // call that succeeded with code 3 gives kRefusedByService and "result code 3", one with -1
    // gives VEL2REGISTER_FAIL_ANSWER, and 0 or 1 give kind 0 with no text.
    failure->kind = ok ? (code > 1 ? kRefusedByService : code < 0 ? VEL2REGISTER_FAIL_ANSWER : 0)
                       : Vel2Register_GetLastFailureKind(client.handle);
    failure->text = ok ? (code > 1 ? "result code " + std::to_string(code)
                                   : code < 0 ? std::string("the answer holds no product information") : "")
                       : Vel2Register_GetLastErrorText(client.handle);
  }
  // No answer element reads as -1, a refusal as above 1.
  ok = ok && code >= 0 && code <= 1;
  if (ok) {
    out.guid = productGuid;
    out.productName = u16(info.product_name, true);
    out.productDescription = u16(info.product_desc, true);
    out.versionName = u16(info.version_name, true);
    out.versionDescription = u16(info.version_desc, true);
    out.major = info.major;
    out.minor = info.minor;
    out.revision = info.revision;
    out.packageSize = info.package_size;
    out.releaseTime = static_cast<int64_t>(info.release_timestamp);
    out.downloadUrl = u16(info.download_url, true);
    out.releaseNotesUrl = u16(info.release_note_url, true);
  }
  // Runs on success and failure alike. GUID was allocated above and is freed here with the strings
  // of the answer.
  for (BSTR b : {info.GUID, info.key, info.product_name, info.product_desc, info.version_name, info.version_desc,
                 info.download_url, info.release_note_url})
    SysFreeString(b);
  return ok;
}

// Leaves size unchanged when it returns false, which includes an empty URL and deps without a
// remoteInfo function.
bool QueryRemoteSize(const std::string& url, uint32_t& size, const CheckDeps& deps) {
  if (url.empty() || !deps.remoteInfo) return false;
  uint64_t total = 0;
  if (!deps.remoteInfo(url, total)) return false;
  size = static_cast<uint32_t>(total);
  return true;
}

// Appends to the list without clearing it, unlike CollectLocalModels. On failure nothing is added.
bool CollectFleetModels(std::vector<FirmwareItem>& list, FleetSender& fleet, std::stop_token stop) {
  message::commondatabase::GetSupportedInstrumentList request;
  message::commondatabase::GetSupportedInstrumentListResponse response;
  if (!fleet.Send(request, &response, stop) || response.error_code() != 0) return false;
  for (const auto& info : response.instrument_info()) {
    FirmwareItem item;
    item.idText = idText(info.product_id());
    item.displayName = info.product_name() + "(" + info.model_name() + ")";
    item.productId = info.product_id();
    list.push_back(std::move(item));
  }
  return true;
}

bool CollectLocalModels(std::vector<FirmwareItem>& list, const std::string& databasePath) {
  list.clear();
  CVel2DatabaseInternal* db = Vel2Database_create(databasePath.c_str());
  if (!db) return false;
  std::vector<InstrumentModelRow> rows;
  bool ok = Vel2Database_GetSupportedInstrumentList(db, &rows) != 0;
  // The database can be closed here because the rows lie in our own vector.
  Vel2Database_destroy(db);
  if (!ok) return false;
  for (const auto& row : rows) {
    std::string name = velmora::utf16ToUtf8(row.Name), model = velmora::utf16ToUtf8(row.Model);
    if (name == "{" || model == "{") continue;
    // A row without a name would show as "(Model)": it names no instrument.
    if (name.empty()) continue;
    FirmwareItem item;
    item.displayName = name + "(" + model + ")";
    item.idText = idText(row.ID);
    item.productId = row.ID;
    list.push_back(std::move(item));
  }
  return true;
}

// Has no result of its own: a source that fails just adds no models, and a service that fails
// leaves the models without versions. After a stop the list may be incomplete, so the caller has
// to test its token.
void CheckFirmwareUpdates(std::vector<FirmwareItem>& list, const CheckDeps& deps, std::stop_token stop) {
  std::map<uint32_t, FirmwareItem> models;
  list.clear();
  CollectFleetModels(list, deps.fleet ? *deps.fleet : FleetSender::instance(), stop);
  if (stop.stop_requested()) return;
  // Must come before CollectLocalModels, which clears the list.
  for (auto& m : list) models[m.productId] = m;
  CollectLocalModels(list, deps.localDatabasePath.empty() ? LocalDatabaseFile().string() : deps.localDatabasePath);
  // The local entry replaces the fleet's for the same id. With 7 and 3 from the fleet and 7 from
  // the database, the list becomes 3, 7, in id order, and 7 carries the local name.
  for (auto& m : list) models[m.productId] = m;
  list.clear();
  for (auto& [id, m] : models) list.push_back(std::move(m));

  if (stop.stop_requested()) return;
  WebClient client;
  if (!client.handle) return;
  std::stop_callback cut(stop, [&client] { Vel2Register_Cancel(client.handle); });
  std::vector<FirmwareUpdateInfo> answers;
  bool ok = Vel2Register_GetLatestFWInfo(client.handle, answers, {}, 0) != 0;
  int code = Vel2Register_GetLastResultCode(client.handle);
  if (ok && code >= 0 && code <= 1) {
    for (const auto& a : answers) {
      const std::string id = u16(a.instrument_id, true);
      for (auto& m : list) {
        // The map left each id in the list once, so the search can end at the first match.
        if (m.idText != id) continue;
        m.downloadUrl = u16(a.download_url, true);
        m.versionName = u16(a.version_name, true);
        m.releaseNotesUrl = u16(a.release_notes_url, true);
        m.releaseDate = a.release_date;
        uint32_t size = 0;
        // The size takes a request of its own for each matched model, so a stop is tested before
        // it. Without a known size sizeText stays as it was.
        if (!m.downloadUrl.empty() && !stop.stop_requested() && QueryRemoteSize(m.downloadUrl, size, deps) && size > 0)
          m.sizeText = FormatSizeText(size);
        m.releaseDateText = FormatReleaseDate(m.releaseDate);
        break;
      }
    }
  }
  for (auto& a : answers)
    for (BSTR b : {a.instrument_id, a.product_name, a.version_name, a.download_url, a.release_notes_url})
      SysFreeString(b);
}

}  // namespace velmora::update
