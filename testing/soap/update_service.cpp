// The loopback update web service (RPC/encoded).
#include <deque>
#include <mutex>

#include "Vel2RegH.h"
#include "server_core.h"

namespace velmora::testing {

// lock guards both queues and requests, since the test fills and reads them while connection
// threads use them. core is not owned; scripted() needs it for delays.
struct UpdateService::State {
  mutable std::mutex lock;
  std::deque<SWAnswer> sw;
  std::deque<FWAnswer> fw;
  std::vector<RecordedRequest> requests;
  ServerCore* core = nullptr;
};

namespace {

// The cast holds because the constructor hands ServerCore a State pointer.
UpdateService::State& updateStateOf(struct soap* soap) {
  return *static_cast<UpdateService::State*>(ServerCore::service(soap));
}

// An empty string becomes a null pointer, so the answer carries no text for it. Other copies
// belong to the soap context and are freed with its data.
char* dup(struct soap* soap, const std::string& s) { return s.empty() ? nullptr : soap_strdup(soap, s.c_str()); }

// True means that the answer is decided and the handler must return *rc. The delay comes first and
// applies to every kind of answer, and so does the gap, which stays set on the connection while a
// normal answer is sent. rawHttp wins over fault when both are set.
bool scripted(struct soap* soap, UpdateService::State& st, const ScriptCommon& a, int* rc) {
  // The result is not needed: when the server stops, the wait just ends early.
  if (a.delay.count() > 0) st.core->pause(a.delay);
  ServerCore::trickle(soap, a.trickleGap);
  if (!a.rawHttp.empty()) {
    *rc = ServerCore::sendRaw(soap, a.rawHttp);
    return true;
  }
  if (a.fault) {
    *rc = soap_receiver_fault(soap, "scripted fault", nullptr);
    return true;
  }
  return false;
}

}  // namespace

// State must exist before the core, whose threads get a pointer to it.
UpdateService::UpdateService(std::optional<TlsServerConfig> tls) : state_(std::make_unique<State>()) {
  core_ = std::make_unique<ServerCore>(kFixtureUpdateNamespaces, Vel2Reg::soap_serve, state_.get(), tls);
  state_->core = core_.get();
}
// Destroying the core joins its threads, which still use State, so it has to go first.
UpdateService::~UpdateService() { core_.reset(); }
uint16_t UpdateService::port() const { return core_->port(); }
std::string UpdateService::url() const {
  return std::string(core_->tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         "/soap/soap.service.php";
}
void UpdateService::queueSW(SWAnswer a) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->sw.push_back(std::move(a));
}
void UpdateService::queueFW(FWAnswer a) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->fw.push_back(std::move(a));
}
// Returns a copy made under the lock, so the caller can read it while more requests arrive.
std::vector<RecordedRequest> UpdateService::requests() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->requests;
}

}  // namespace velmora::testing

using velmora::testing::ServerCore;
using velmora::testing::UpdateService;

// Records the request, takes the next scripted answer and builds the reply from it. With an empty
// queue the default SWAnswer is used: code 0, zero numbers and no texts.
int Vel2Reg::ns1__GetSWLatestInfo(struct soap* soap, ns1__SoapUser* SoapUser, ns1__SWIDInfo* SWIDInfo,
                                  ns1__GetSWLatestInfoResponse& result) {
  auto& st = velmora::testing::updateStateOf(soap);
  // Comes before scripted(), because take() would wipe the gap set there.
  auto rec = ServerCore::take(soap, "GetSWLatestInfo");
  rec.fields["SoapUser"] = SoapUser ? "present" : "absent";
  if (SWIDInfo && SWIDInfo->GUID) rec.fields["GUID"] = SWIDInfo->GUID;
  if (SWIDInfo && SWIDInfo->key) rec.fields["key"] = SWIDInfo->key;
  UpdateService::SWAnswer a;
  {
    // Recording and taking the answer share one lock, so with parallel connections the first
    // recorded request still gets the first queued answer. The lock ends before scripted(), whose
    // delay would otherwise block requests() and the other connections.
    std::lock_guard<std::mutex> g(st.lock);
    st.requests.push_back(rec);
    if (!st.sw.empty()) {
      a = st.sw.front();
      st.sw.pop_front();
    }
  }
  int rc = SOAP_OK;
  if (velmora::testing::scripted(soap, st, a, &rc)) return rc;
  if (a.omitInfo) return SOAP_OK;
  // Owned by the soap context, which deletes it after the answer. _USCORE is how gSOAP writes an
  // underscore of the XML name, so this field is result_code on the wire.
  auto* r = soap_new_ns1__SWLatestInfoResponse(soap);
  r->result_USCOREcode = a.result_code;
  r->GUID = velmora::testing::dup(soap, a.GUID);
  r->product_USCOREname = velmora::testing::dup(soap, a.product_name);
  r->product_USCOREdesc = velmora::testing::dup(soap, a.product_desc);
  r->version_USCOREname = velmora::testing::dup(soap, a.version_name);
  r->version_USCOREdesc = velmora::testing::dup(soap, a.version_desc);
  r->major = a.major;
  r->minor = a.minor;
  r->revision = a.revision;
  r->release_USCOREtimestamp = a.release_timestamp;
  r->package_USCOREsize = a.package_size;
  r->download_USCOREurl = velmora::testing::dup(soap, a.download_url);
  r->release_USCOREnote_USCOREurl = velmora::testing::dup(soap, a.release_note_url);
  result.GetSWLatestInfoResponse = r;
  return SOAP_OK;
}

// Works like ns1__GetSWLatestInfo, with its own queue. Products are recorded under numbered names:
// two of them give count "2", then product_id0, product_type0, product_id1 and product_type1.
int Vel2Reg::ns1__CheckFirmwareUpdate(struct soap* soap, ns1__SoapUser* SoapUser, ArrayOfProductCommonInfo* ProductGuid,
                                      ns1__CheckFirmwareUpdateResponse& result) {
  auto& st = velmora::testing::updateStateOf(soap);
  auto rec = ServerCore::take(soap, "CheckFirmwareUpdate");
  rec.fields["SoapUser"] = SoapUser ? "present" : "absent";
  // A missing array counts as empty, so the loop never touches a null pointer.
  int n = ProductGuid ? ProductGuid->__size : 0;
  rec.fields["count"] = std::to_string(n);
  for (int i = 0; i < n; ++i) {
    const auto& it = ProductGuid->__ptr[i];
    // A missing id is recorded as an empty string, so each counted product has both fields.
    rec.fields["product_id" + std::to_string(i)] = it.product_USCOREid ? it.product_USCOREid : "";
    rec.fields["product_type" + std::to_string(i)] = std::to_string(it.product_USCOREtype);
  }
  UpdateService::FWAnswer a;
  {
    std::lock_guard<std::mutex> g(st.lock);
    st.requests.push_back(rec);
    if (!st.fw.empty()) {
      a = st.fw.front();
      st.fw.pop_front();
    }
  }
  int rc = SOAP_OK;
  if (velmora::testing::scripted(soap, st, a, &rc)) return rc;
  auto* r = soap_new_ns1__FirmwareUpdateResponse(soap);
  r->result_USCOREcode = a.result_code;
  // omitResponse drops just the array and the result code is still sent, whereas omitInfo above
  // leaves out the whole child.
  if (!a.omitResponse) {
    auto* arr = soap_new_ArrayOfFirmwareInfo(soap);
    arr->__size = static_cast<int>(a.items.size());
    // No items gives an array of size 0 without storage, which differs from leaving the array out.
    arr->__ptr = a.items.empty() ? nullptr : soap_new_ns1__FirmwareInfo(soap, arr->__size);
    for (int i = 0; i < arr->__size; ++i) {
      const auto& s = a.items[i];
      auto& d = arr->__ptr[i];
      d.instrument_USCOREid = velmora::testing::dup(soap, s.instrument_id);
      d.product_USCOREname = velmora::testing::dup(soap, s.product_name);
      d.product_USCOREtype = s.product_type;
      d.download_USCOREurl = velmora::testing::dup(soap, s.download_url);
      d.version_USCOREname = velmora::testing::dup(soap, s.version_name);
      d.release_USCOREnotes_USCOREurl = velmora::testing::dup(soap, s.release_notes_url);
      d.release_USCOREdate = s.release_date;
      // The version is a separate object behind a pointer, so it has to be allocated before its
      // numbers are set.
      d.firmware_USCOREversion = soap_new_ns1__FirmwareVersion(soap);
      d.firmware_USCOREversion->major = s.major;
      d.firmware_USCOREversion->minor = s.minor;
      d.firmware_USCOREversion->revision = s.revision;
      d.firmware_USCOREversion->build = s.build;
    }
    r->response = arr;
  }
  result.CheckFirmwareUpdateResponse = r;
  return SOAP_OK;
}
