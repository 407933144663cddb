#pragma once
// The fleet message sender behind CommonDatabaseService_*: a SOAP client of
// the fleet database service, and the holder of the sessions it opened.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::web {
class CallCanceller;
}

#define COREHELP_WEB_CLASS __attribute__((visibility("default")))

namespace NS_PBMSGCLIENT {

class COREHELP_WEB_CLASS CPBMsgSenderClient {
public:
  virtual ~CPBMsgSenderClient();
  virtual CPBMsgSenderClient* Clone() const = 0;
  virtual bool StartSession(std::string& sessionId) = 0;
  // 0 the call failed (transport, TLS, SOAP fault, broken reply), 1 success,
  // 2 the service answered with a nonzero error code.
  virtual int SendMessage(const std::string& sessionId, const std::string& messageClass,
                          const std::string& messageInput, bool wantOutput, std::string& output) = 0;
  // The endpoint that issues this sender's sessions; a session id is only
  // ever sent back to the endpoint that issued it.
  virtual std::string SessionEndpoint() const = 0;
  // Every later call of this sender ends by then: the calls of one send
  // (a session start, the message, a renewal and the resend) share one
  // deadline.
  virtual void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  std::chrono::steady_clock::time_point Deadline() const { return deadline_; }
  // Why the last call of this sender failed, in words a user can act on;
  // empty when it went through or the service answered with an error code.
  const std::string& LastErrorText() const { return lastError_; }
  // Calls of this sender can be cut through canceller (null: none); it must
  // outlive them.
  void SetCanceller(velmora::web::CallCanceller* canceller) { canceller_ = canceller; }

protected:
  velmora::web::CallCanceller* canceller_ = nullptr;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::string lastError_;
};

struct SoapSenderSettings {
  std::string url = "http://127.0.0.1:9092/";
  bool https = false;
  bool clientAuthentication = false;
  std::string caFile;
  std::string clientKeyFile;
  std::string clientKeyPassword;
  // Reuse connections between calls where the service keeps them open.
  bool keepAlive = true;
};

class ConnectionPool;

class COREHELP_WEB_CLASS CPBMsgSoapSenderClient : public CPBMsgSenderClient {
public:
  explicit CPBMsgSoapSenderClient(SoapSenderSettings settings);
  ~CPBMsgSoapSenderClient() override;
  CPBMsgSenderClient* Clone() const override;
  bool StartSession(std::string& sessionId) override;
  int SendMessage(const std::string& sessionId, const std::string& messageClass, const std::string& messageInput,
                  bool wantOutput, std::string& output) override;
  std::string SessionEndpoint() const override { return settings_.url; }
  const SoapSenderSettings& settings() const { return settings_; }

private:
  CPBMsgSoapSenderClient(SoapSenderSettings settings, std::shared_ptr<ConnectionPool> pool);
  SoapSenderSettings settings_;
  // Clones share the idle connections of the sender they came from.
  std::shared_ptr<ConnectionPool> pool_;
};

// One per process: the sessions opened so far, one per endpoint, and the lock
// under which a session is opened, so at most one StartSession runs at a time
// and threads that find a session renewed meanwhile use it.
class COREHELP_WEB_CLASS CPBMsgSenderHolder {
public:
  static CPBMsgSenderHolder& instance();

  // Sends on a clone of the prototype with the endpoint's session, opening
  // one first when there is none; on a service error code renews the session
  // once and resends once.
  // The whole send, renewal included, ends within the fleet service's
  // deadline from its start. why (when given) receives the reason of a
  // failure.
  bool SendWithSession(const CPBMsgSenderClient& prototype, const std::string& messageClass,
                       const std::string& messageInput, bool wantOutput, std::string& output,
                       std::string* why = nullptr, velmora::web::CallCanceller* canceller = nullptr);
  // sessionId is the id the caller last used; on return it holds the
  // endpoint's current id. False when a new session could not be opened.
  // No lock is held while the session is opened: sends to other endpoints
  // go on, and those to the same endpoint wait (within their own deadline)
  // for the one being opened.
  bool RenewSession(CPBMsgSenderClient& sender, std::string& sessionId);

  // For tests: forget every session.
  void ResetSessions();

private:
  struct Session {
    std::string id;
    bool opening = false;
  };
  std::mutex lock_;
  std::condition_variable opened_;
  std::map<std::string, Session> sessions_;
};

}  // namespace NS_PBMSGCLIENT
