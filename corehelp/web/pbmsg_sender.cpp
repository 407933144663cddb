// The SOAP sender of fleet messages: StartSession and SendMessage on
// "urn:commondbsvc", document/literal, no SOAPAction. Engine contexts are kept
// between calls (one per call in flight) so that a connection the service
// keeps open is used again; each call still has a context of its own.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "CommonDbH.h"
#include "corehelp/web_cancel.h"
#include "corehelp/web_pbmsg_sender.h"
#include "corehelp/web_settings.h"
#include "platform/folders.h"
#include "soap_support.h"

namespace NS_PBMSGCLIENT {

namespace {
constexpr int kSendTimeout = 30;
constexpr int kRecvTimeout = 30;
constexpr int kConnectTimeout = 5;
constexpr size_t kMaxIdleContexts = 8;
constexpr const char* kServiceUser = "system";
}  // namespace

class ConnectionPool {
public:
  explicit ConnectionPool(const SoapSenderSettings& s) : settings_(s), limits_(velmora::web::fleetServiceLimits()) {
    // A fleet server with a private CA is reached with its CA file, client
    // authentication or not; the system's store is trusted beside it. The
    // settings' default names the installation's own CA file: an
    // installation that has none trusts the system's store alone, while a
    // file named anywhere else must be there.
    tls_.caFile = s.caFile;
    std::error_code ec;
    if (s.caFile == (velmora::programFolder() / "cert" / "cacert.pem").string() &&
        !std::filesystem::exists(s.caFile, ec))
      tls_.caFile.clear();
    if (s.clientAuthentication) {
      tls_.clientKeyFile = s.clientKeyFile;
      tls_.clientKeyPassword = s.clientKeyPassword;
    }
  }
  ~ConnectionPool() {
    for (struct soap* s : idle_) velmora::web::SoapFree()(s);
  }

  // A context ready for a call, or null when TLS cannot be set up (the
  // engine's fault text is in faultText then).
  velmora::web::SoapPtr acquire(std::chrono::steady_clock::time_point deadline, std::string* faultText) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!idle_.empty()) {
        velmora::web::SoapPtr s(idle_.back());
        idle_.pop_back();
        arm(s.get(), deadline);
        return s;
      }
    }
    const std::string& url = settings_.url;
    bool tls = velmora::web::isHttpsUrl(url);
    // With the HTTPS flag set the message never goes out in clear.
    if (!tls && (settings_.https || !velmora::web::isHttpUrl(url))) {
      if (faultText) *faultText = "the address " + url + " is not an https address";
      return nullptr;
    }
    velmora::web::SoapPtr s =
        velmora::web::newSoapContext(settings_.keepAlive ? SOAP_IO_KEEPALIVE : SOAP_IO_DEFAULT,
                                     velmora::web::kFleetNamespaces);
    if (!s) return nullptr;
    arm(s.get(), deadline);
    if (tls && !velmora::web::setUpClientTls(s.get(), url, tls_)) {
      if (faultText) *faultText = velmora::web::callFailureText(s.get());
      return nullptr;
    }
    return s;
  }

  // After a call: the context's data is freed; the context (and its open
  // connection) is kept only after a call that went through.
  void release(velmora::web::SoapPtr s, bool reusable) {
    if (!s) return;
    s->userid = nullptr;
    s->passwd = nullptr;
    soap_destroy(s.get());
    soap_end(s.get());
    if (!reusable || !settings_.keepAlive || !soap_valid_socket(s->socket)) {
      soap_closesock(s.get());
      if (!reusable) return;
    }
    std::lock_guard<std::mutex> g(lock_);
    if (idle_.size() < kMaxIdleContexts) idle_.push_back(s.release());
  }

private:
  // A call ends at the send's deadline; one made outside a send gets the
  // whole deadline from the moment it is handed out.
  void arm(struct soap* s, std::chrono::steady_clock::time_point deadline) const {
    const auto limits = velmora::web::callLimits(kSendTimeout, kRecvTimeout, kConnectTimeout, limits_.maxReplyBytes,
                                                 limits_.deadlineSeconds);
    if (deadline == std::chrono::steady_clock::time_point::max())
      deadline = std::chrono::steady_clock::now() + limits.deadline;
    velmora::web::armCall(s, limits, deadline);
  }

  const SoapSenderSettings settings_;
  const velmora::web::ServiceLimits limits_;
  velmora::web::TlsOptions tls_;
  std::mutex lock_;
  std::vector<struct soap*> idle_;
};

CPBMsgSenderClient::~CPBMsgSenderClient() = default;

CPBMsgSoapSenderClient::CPBMsgSoapSenderClient(SoapSenderSettings settings)
    : settings_(std::move(settings)), pool_(std::make_shared<ConnectionPool>(settings_)) {}

CPBMsgSoapSenderClient::CPBMsgSoapSenderClient(SoapSenderSettings settings, std::shared_ptr<ConnectionPool> pool)
    : settings_(std::move(settings)), pool_(std::move(pool)) {}

CPBMsgSoapSenderClient::~CPBMsgSoapSenderClient() = default;

CPBMsgSenderClient* CPBMsgSoapSenderClient::Clone() const { return new CPBMsgSoapSenderClient(settings_, pool_); }

bool CPBMsgSoapSenderClient::StartSession(std::string& sessionId) {
  sessionId.clear();
  lastError_.clear();
  std::string fault;
  velmora::web::SoapPtr soap = pool_->acquire(deadline_, &fault);
  if (!soap) {
    if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
    lastError_ = fault.empty() ? "the call cannot be set up" : fault;
    return false;
  }
  // The password is read here, not kept: it changes in the settings file.
  const std::string password = velmora::web::fleetServicePassword();
  soap->userid = kServiceUser;
  soap->passwd = password.c_str();
  CommonDb::ns__StartSessionResponse response;
  int rc;
  {
    velmora::web::CallScope scope(canceller_, soap.get());
    rc = CommonDb::soap_call_ns__StartSession(soap.get(), settings_.url.c_str(), nullptr, response);
  }
  bool ok = rc == SOAP_OK && response.ErrorCode && *response.ErrorCode == 0 && response.SessionID;
  if (ok) sessionId = response.SessionID;
  if (rc != SOAP_OK) lastError_ = velmora::web::callFailureText(soap.get());
  else if (!response.ErrorCode) lastError_ = "the answer to the session start holds no error code";
  pool_->release(std::move(soap), rc == SOAP_OK);
  return ok;
}

int CPBMsgSoapSenderClient::SendMessage(const std::string& sessionId, const std::string& messageClass,
                                        const std::string& messageInput, bool wantOutput, std::string& output) {
  output.clear();
  lastError_.clear();
  std::string fault;
  velmora::web::SoapPtr soap = pool_->acquire(deadline_, &fault);
  if (!soap) {
    if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
    lastError_ = fault.empty() ? "the call cannot be set up" : fault;
    return 0;
  }
  std::string sid = sessionId, cls = messageClass, input = messageInput;
  CommonDb::ns__SendMessageResponse response;
  int rc;
  {
    velmora::web::CallScope scope(canceller_, soap.get());
    rc = CommonDb::soap_call_ns__SendMessage(soap.get(), settings_.url.c_str(), nullptr, sid.data(), cls.data(),
                                             input.data(), wantOutput ? 1 : 0, response);
  }
  int result;
  if (rc != SOAP_OK || !response.ErrorCode) {
    // No error code means a reply that is not the service's answer.
    result = 0;
    lastError_ = rc != SOAP_OK ? velmora::web::callFailureText(soap.get()) : "the answer holds no error code";
  } else if (*response.ErrorCode != 0) {
    result = 2;
  } else {
    if (wantOutput && response.MessageOutput) output = response.MessageOutput;
    result = 1;
  }
  pool_->release(std::move(soap), rc == SOAP_OK);
  return result;
}

CPBMsgSenderHolder& CPBMsgSenderHolder::instance() {
  static CPBMsgSenderHolder holder;
  return holder;
}

bool CPBMsgSenderHolder::SendWithSession(const CPBMsgSenderClient& prototype, const std::string& messageClass,
                                         const std::string& messageInput, bool wantOutput, std::string& output,
                                         std::string* why, velmora::web::CallCanceller* canceller) {
  // One deadline for the whole send, however many calls it takes.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(velmora::web::fleetServiceLimits().deadlineSeconds);
  std::unique_ptr<CPBMsgSenderClient> sender;
  std::string sessionId;
  {
    std::lock_guard<std::mutex> g(lock_);
    sender.reset(prototype.Clone());
    if (!sender) return false;
    auto it = sessions_.find(sender->SessionEndpoint());
    if (it != sessions_.end()) sessionId = it->second.id;
  }
  sender->SetDeadline(deadline);
  sender->SetCanceller(canceller);
  auto failed = [&] {
    if (why) *why = sender->LastErrorText().empty() ? "the service refused the message" : sender->LastErrorText();
    return false;
  };
  // A failed start leaves the id empty; the send still goes and the
  // service's refusal brings the one renewal below, unless the start
  // already used up the deadline.
  if (sessionId.empty() && !RenewSession(*sender, sessionId) && std::chrono::steady_clock::now() >= deadline)
    return failed();
  int r = sender->SendMessage(sessionId, messageClass, messageInput, wantOutput, output);
  if (r == 1) return true;
  if (r != 2) return failed();
  if (!RenewSession(*sender, sessionId)) return failed();
  if (sender->SendMessage(sessionId, messageClass, messageInput, wantOutput, output) == 1) return true;
  return failed();
}

bool CPBMsgSenderHolder::RenewSession(CPBMsgSenderClient& sender, std::string& sessionId) {
  const std::string endpoint = sender.SessionEndpoint();
  std::unique_lock<std::mutex> g(lock_);
  // Another send opens this endpoint's session: its result is ours. The
  // entry is looked up afresh after each wait (ResetSessions may drop it).
  while (sessions_[endpoint].opening) {
    if (opened_.wait_until(g, sender.Deadline()) == std::cv_status::timeout && sessions_[endpoint].opening)
      return false;
  }
  Session& current = sessions_[endpoint];
  if (sessionId != current.id) {
    // Renewed meanwhile.
    sessionId = current.id;
    return true;
  }
  current.opening = true;
  g.unlock();
  std::string fresh;
  const bool ok = sender.StartSession(fresh);
  g.lock();
  current.opening = false;
  current.id = ok ? fresh : std::string();
  sessionId = current.id;
  opened_.notify_all();
  return ok;
}

void CPBMsgSenderHolder::ResetSessions() {
  std::lock_guard<std::mutex> g(lock_);
  // A session being opened keeps its entry: its opener writes to it.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.opening) {
      it->second.id.clear();
      ++it;
    } else {
      it = sessions_.erase(it);
    }
  }
}

}  // namespace NS_PBMSGCLIENT
