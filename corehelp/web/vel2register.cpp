// The Vel2Register family: GetSWLatestInfo and CheckFirmwareUpdate on the
// maker's update web service, SOAP 1.1 RPC/encoded, one engine context per
// query.
#include "corehelp/vel2register.h"

#include <cstring>
#include <new>
#include <string>

#include "Vel2RegH.h"
#include "corehelp/web_cancel.h"
#include "corehelp/web_proxy_dialog.h"
#include "corehelp/web_settings.h"
#include "soap_support.h"
#include "web_text.h"

namespace {

using velmora::web::SoapPtr;

// Defaults in seconds; setTimeouts replaces all three with one value.
constexpr int kSendTimeout = 30;
constexpr int kRecvTimeout = 30;
constexpr int kConnectTimeout = 30;

}  // namespace

// What a handle points to. It holds the settings between queries and the outcome of the last one,
// while the engine context is made anew for each query. Since that context borrows pointers to
// members, neither the object nor those members may change or go away while a query runs.
class CVel2RegisterInteral {
public:
  // Zeroing proxy_ means no proxy until setProxy is called, and leaves its strings empty.
  CVel2RegisterInteral() : endpoint_(velmora::web::defaultUpdateEndpoint()) { std::memset(&proxy_, 0, sizeof proxy_); }

  // Null does not bring back the default address: it becomes an empty one, which the next query
  // refuses. Not to be called during a query, which holds a pointer into endpoint_.
  void setEndpoint(const char* url) { endpoint_ = url ? url : ""; }
  void setParent(HWND parent) { parent_ = parent; }
  // Copies whole arrays and then forces a zero into the last byte, because a caller may have
  // filled an array to the end. The strings can therefore be read as C strings later.
  void setProxy(const ProxyInfo& p) {
    proxy_.useProxy = p.useProxy;
    std::memcpy(proxy_.host, p.host, sizeof proxy_.host);
    proxy_.host[sizeof proxy_.host - 1] = 0;
    proxy_.port = p.port;
    std::memcpy(proxy_.user, p.user, sizeof proxy_.user);
    proxy_.user[sizeof proxy_.user - 1] = 0;
    std::memcpy(proxy_.password, p.password, sizeof proxy_.password);
    proxy_.password[sizeof proxy_.password - 1] = 0;
    proxy_.flags = p.flags;
    proxy_.enableAuthorization = p.enableAuthorization;
  }
  void setHttps(const HttpsSettings& s) {
    // This flag does not switch TLS on; the scheme of the address does that. It only makes a query
    // refuse an address that is not https.
    https_ = s.HTTPS != 0;
    clientAuth_ = s.RequireClientAuthentication != 0;
    // Kept, never used: the queries trust the system's store alone, as the
    // maker's service has a public certificate.
    caFile_.assign(s.CAFile, strnlen(s.CAFile, sizeof s.CAFile));
    // strnlen stops at the end of the array, so a field without a closing zero is taken at full
    // length and not read past.
    clientKeyFile_.assign(s.ClientKeyFile, strnlen(s.ClientKeyFile, sizeof s.ClientKeyFile));
    clientKeyPassword_.assign(s.ClientKeyFilePassword, strnlen(s.ClientKeyFilePassword, sizeof s.ClientKeyFilePassword));
  }

  // Sets the limits for sending, receiving and connecting. The deadline for the whole query is not
  // among them; it comes from updateServiceLimits. The exported function lets only positive values
  // through.
  void setTimeouts(int seconds) { sendTimeout_ = recvTimeout_ = connectTimeout_ = seconds; }
  int lastResultCode() const { return lastResultCode_; }
  const std::string& lastErrorText() const { return lastErrorText_; }
  int lastFailureKind() const { return lastFailureKind_; }

  // Works through the canceller that each query hands to its CallScope along with the running
  // context.
  void cancel() { canceller_.Cancel(); }
  int getSWLatestInfo(SWLatestInfo& info);
  int getLatestFWInfo(std::vector<FirmwareUpdateInfo>& out, const std::vector<BSTR>& ids, int productType);

private:
  // Checks the settings and returns a context ready for one call, or null if the query must not or
  // cannot start.
  SoapPtr PrepareWebSoapContext();
  // Keeps why the call on soap failed; 0.
  int failed(struct soap* soap);

  std::string endpoint_;
  HWND parent_ = nullptr;
  int sendTimeout_ = kSendTimeout, recvTimeout_ = kRecvTimeout, connectTimeout_ = kConnectTimeout;
  // The result_code of the last answer; -1 when the last query got none.
  int lastResultCode_ = -1;
  // Why the last query failed; empty after one that went through.
  std::string lastErrorText_;
  // Reset at the start of each query together with the text, so both describe the latest query
  // only.
  int lastFailureKind_ = VEL2REGISTER_FAIL_NONE;
  ProxyInfo proxy_;
  // Strings the engine context points at while a query runs.
  std::string proxyHost_, proxyUser_, proxyPassword_;
  bool https_ = false;
  bool clientAuth_ = false;
  std::string caFile_, clientKeyFile_, clientKeyPassword_;
  // No CA file and no client key: the system's store, no certificate shown.
  const velmora::web::TlsOptions tls_;
  velmora::web::CallCanceller canceller_;
  // The credentials element of every query: both texts nil.
  Vel2Reg::ns1__SoapUser soapUser_;
};

SoapPtr CVel2RegisterInteral::PrepareWebSoapContext() {
  // Clears the reason of the previous query first, so an old failure is not reported after a
  // success.
  lastErrorText_.clear();
  lastFailureKind_ = VEL2REGISTER_FAIL_NONE;
  if (endpoint_.empty()) {
    lastErrorText_ = "no address of the update service is set";
    lastFailureKind_ = VEL2REGISTER_FAIL_SETUP;
    return nullptr;
  }
  // An https address is accepted whatever the flag says, an http address only while https_ is off,
  // and any other scheme not at all.
  bool tls = velmora::web::isHttpsUrl(endpoint_);
  // With HTTPS asked for, the query never goes out in clear.
  if (!tls && (https_ || !velmora::web::isHttpUrl(endpoint_))) {
    lastErrorText_ = "the address " + endpoint_ + " is not an https address";
    lastFailureKind_ = VEL2REGISTER_FAIL_SETUP;
    return nullptr;
  }
  // Nil elements for null texts: the service reads the credentials and any
  // missing input as xsi:nil.
  SoapPtr soap = velmora::web::newSoapContext(SOAP_XML_NIL, velmora::web::kUpdateNamespaces);
  if (!soap) return nullptr;
  // Reply size and total deadline are fixed for this service; the three timeouts come from the
  // handle.
  const auto limits = velmora::web::updateServiceLimits();
  velmora::web::armCall(soap.get(), velmora::web::callLimits(sendTimeout_, recvTimeout_, connectTimeout_,
                                                             limits.maxReplyBytes, limits.deadlineSeconds));
  // failed() is called only to record the reason, while the context still exists; its 0 is not
  // needed here.
  if (tls && !velmora::web::setUpClientTls(soap.get(), endpoint_, tls_)) {
    failed(soap.get());
    return nullptr;
  }
  // The context stores bare pointers, so the texts are copied into members that outlive it instead
  // of into locals of this method, which would be gone before the call is made.
  if (proxy_.useProxy) {
    proxyHost_ = proxy_.host;
    soap->proxy_host = proxyHost_.c_str();
    soap->proxy_port = proxy_.port;
    // User and password stay out of the context unless authorization is switched on, even if they
    // are filled in.
    if (proxy_.enableAuthorization) {
      proxyUser_ = proxy_.user;
      proxyPassword_ = proxy_.password;
      soap->proxy_userid = proxyUser_.c_str();
      soap->proxy_passwd = proxyPassword_.c_str();
    }
  }
  return soap;
}

// Has to run before the context is released, as text and kind are read from it. The constant 0
// lets a query end with a single return statement.
int CVel2RegisterInteral::failed(struct soap* soap) {
  lastErrorText_ = velmora::web::callFailureText(soap);
  lastFailureKind_ = velmora::web::callFailureKind(soap);
  return 0;
}

namespace {

// Holds a converted input text; null stays null so it goes out as nil.
struct InText {
  // The flag is kept apart from the text because an empty string and a null differ: the first goes
  // out as an empty element, the second as nil.
  explicit InText(const char16_t* b) : isNull(b == nullptr), text(velmora::web::bstrToUtf8(b)) {}
  // Points into this object's own string, so the object has to stay alive until the call is over.
  char* get() { return isNull ? nullptr : text.data(); }
  bool isNull;
  std::string text;
};

// A missing and an empty text both become null, so the caller cannot tell them apart. Anything
// else is a new BSTR that the caller must free.
BSTR outText(const char* s) { return s && *s ? velmora::web::utf8ToBstr(s) : nullptr; }

}  // namespace

// Returns 1 once the service has answered, even if the answer holds no information or carries a
// result code that reports a problem; 0 means the query failed and the record is untouched.
int CVel2RegisterInteral::getSWLatestInfo(SWLatestInfo& info) {
  // Set before the settings are checked, so a query that is refused there does not leave the code
  // of an earlier one.
  lastResultCode_ = -1;
  SoapPtr soap = PrepareWebSoapContext();
  if (!soap) return 0;
  InText guid(info.GUID), key(info.key);
  Vel2Reg::ns1__SWIDInfo id;
  id.GUID = guid.get();
  id.key = key.get();
  Vel2Reg::ns1__GetSWLatestInfoResponse response;
  // Declared after soap and therefore destroyed before it, so the scope ends while the context
  // still exists.
  velmora::web::CallScope scope(&canceller_, soap.get());
  if (Vel2Reg::soap_call_ns1__GetSWLatestInfo(soap.get(), endpoint_.c_str(), nullptr, &soapUser_, &id, response) !=
      SOAP_OK)
    return failed(soap.get());
  // Without this element the method still returns 1, but the record stays as it was and the last
  // result code remains -1.
  if (const auto* r = response.GetSWLatestInfoResponse) {
    lastResultCode_ = r->result_USCOREcode;
    // Convert everything before touching the record, so that a failure on
    // the way leaves it as it was.
    BSTR texts[6] = {outText(r->product_USCOREname), outText(r->product_USCOREdesc),
                     outText(r->version_USCOREname), outText(r->version_USCOREdesc),
                     outText(r->download_USCOREurl), outText(r->release_USCOREnote_USCOREurl)};
    // The string pointers are overwritten, not freed. A caller who reuses a record must release
    // its old strings first. GUID and key are left alone.
    info.result_code = r->result_USCOREcode;
    info.product_name = texts[0];
    info.product_desc = texts[1];
    info.version_name = texts[2];
    info.version_desc = texts[3];
    info.major = r->major;
    info.minor = r->minor;
    info.revision = r->revision;
    info.release_timestamp = r->release_USCOREtimestamp;
    info.package_size = r->package_USCOREsize;
    info.download_url = texts[4];
    info.release_note_url = texts[5];
  }
  return 1;
}

// Asks about all ids in one request, each with the same productType, and appends what comes back
// to out. Returns 1 for any answer, also for one without items, and 0 with out unchanged if the
// query fails.
int CVel2RegisterInteral::getLatestFWInfo(std::vector<FirmwareUpdateInfo>& out, const std::vector<BSTR>& ids,
                                          int productType) {
  lastResultCode_ = -1;
  SoapPtr soap = PrepareWebSoapContext();
  if (!soap) return 0;
  std::vector<std::string> idTexts;
  // All texts are in place before the next loop takes pointers to them. Adding to the vector later
  // could move the strings and leave those pointers dangling.
  idTexts.reserve(ids.size());
  for (BSTR b : ids) idTexts.push_back(velmora::web::bstrToUtf8(b));
  std::vector<Vel2Reg::ns1__ProductCommonInfo> items(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    items[i].product_USCOREid = idTexts[i].data();
    items[i].product_USCOREtype = productType;
  }
  Vel2Reg::ArrayOfProductCommonInfo array;
  // An empty id list is sent as a null pointer with size 0.
  array.__ptr = items.empty() ? nullptr : items.data();
  array.__size = static_cast<int>(items.size());
  Vel2Reg::ns1__CheckFirmwareUpdateResponse response;
  velmora::web::CallScope scope(&canceller_, soap.get());
  if (Vel2Reg::soap_call_ns1__CheckFirmwareUpdate(soap.get(), endpoint_.c_str(), nullptr, &soapUser_, &array,
                                                  response) != SOAP_OK)
    return failed(soap.get());
  const auto* r = response.CheckFirmwareUpdateResponse;
  // The code is kept even if the answer has no list, so the caller can still ask for it.
  if (r) lastResultCode_ = r->result_USCOREcode;
  if (r && r->response && r->response->__ptr) {
    // Items are gathered here first, so out does not get half an answer if a conversion throws.
    std::vector<FirmwareUpdateInfo> found;
    for (int i = 0; i < r->response->__size; ++i) {
      const auto& item = r->response->__ptr[i];
      FirmwareUpdateInfo f;
      std::memset(&f, 0, sizeof f);
      f.instrument_id = outText(item.instrument_USCOREid);
      f.product_name = outText(item.product_USCOREname);
      f.version_name = outText(item.version_USCOREname);
      f.download_url = outText(item.download_USCOREurl);
      f.release_notes_url = outText(item.release_USCOREnotes_USCOREurl);
      // An item without a version keeps the zeros from memset in major, minor and revision.
      if (item.firmware_USCOREversion) {
        f.major = static_cast<uint32_t>(item.firmware_USCOREversion->major);
        f.minor = static_cast<uint32_t>(item.firmware_USCOREversion->minor);
        f.revision = static_cast<uint32_t>(item.firmware_USCOREversion->revision);
      }
      f.release_date = item.release_USCOREdate;
      // Copies the BSTR pointers, not the strings. They pass on to the entries in out, and the
      // caller frees them there.
      found.push_back(f);
    }
    out.insert(out.end(), found.begin(), found.end());
  }
  return 1;
}

void* Vel2Register_create() {
  // No exception leaves the exported functions that may allocate; here a failure shows as a null
  // handle.
  try {
    return new CVel2RegisterInteral();
  } catch (...) {
    return nullptr;
  }
}

// A null handle is fine, as delete ignores it. No query may still be running on the handle.
void Vel2Register_destroy(void* handle) { delete static_cast<CVel2RegisterInteral*>(handle); }

void Vel2Register_SetSoapEndpoint(void* handle, const char* url) {
  if (handle) static_cast<CVel2RegisterInteral*>(handle)->setEndpoint(url);
}

void Vel2Register_SetParent(void* handle, HWND parent) {
  if (handle) static_cast<CVel2RegisterInteral*>(handle)->setParent(parent);
}

void Vel2Register_SetProxyInfo(void* handle, const ProxyInfo* proxy) {
  if (handle && proxy) static_cast<CVel2RegisterInteral*>(handle)->setProxy(*proxy);
}

void Vel2Register_SetTimeouts(void* handle, int seconds) {
  // Zero and negative values are ignored and the earlier timeouts stay in force.
  if (handle && seconds > 0) static_cast<CVel2RegisterInteral*>(handle)->setTimeouts(seconds);
}

int Vel2Register_GetLastResultCode(void* handle) {
  // -1 stands for a null handle as well as for a last query that brought no result.
  return handle ? static_cast<CVel2RegisterInteral*>(handle)->lastResultCode() : -1;
}

const char* Vel2Register_GetLastErrorText(void* handle) {
  // The pointer leads into the handle's own string. The next query clears it and destroying the
  // handle frees it, so a caller who needs the text longer must copy it.
  return handle ? static_cast<CVel2RegisterInteral*>(handle)->lastErrorText().c_str() : "";
}

int Vel2Register_GetLastFailureKind(void* handle) {
  return handle ? static_cast<CVel2RegisterInteral*>(handle)->lastFailureKind() : VEL2REGISTER_FAIL_NONE;
}

void Vel2Register_Cancel(void* handle) {
  // Changes none of the settings, unlike the setters, and has no effect on a null handle.
  if (handle) static_cast<CVel2RegisterInteral*>(handle)->cancel();
}

void Vel2Register_SetHTTPS(void* handle, const HttpsSettings* settings) {
  if (handle && settings) static_cast<CVel2RegisterInteral*>(handle)->setHttps(*settings);
}

int Vel2Register_GetSWLatestInfo(void* handle, SWLatestInfo* info) {
  if (!handle || !info) return 0;
  // An exception, such as one for lack of memory, is reported like any other failed query.
  try {
    return static_cast<CVel2RegisterInteral*>(handle)->getSWLatestInfo(*info);
  } catch (...) {
    return 0;
  }
}

int Vel2Register_GetLatestFWInfo(void* handle, std::vector<FirmwareUpdateInfo>& out,
                                 const std::vector<BSTR>& productIds, int productType) {
  // Checked before out is touched, so a null handle leaves the caller's list as it is.
  if (!handle) return 0;
  try {
    return static_cast<CVel2RegisterInteral*>(handle)->getLatestFWInfo(out, productIds, productType);
  } catch (...) {
    return 0;
  }
}
