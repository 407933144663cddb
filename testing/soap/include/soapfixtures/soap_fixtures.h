#pragma once
// Loopback stand-ins for the two SOAP services corehelp talks to, a small
// HTTP proxy and a test certificate authority. The services are gSOAP
// servers generated from the same headers as corehelp's clients; they bind
// 127.0.0.1 on an ephemeral port, record every request as received and
// answer from a script. Test tools only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

struct TlsServerConfig {
  std::string keyFile;  // server key followed by its certificate, PEM
  std::string keyPassword;
  std::string caFile;   // trust anchors for client certificates
  bool requireClientCertificate = false;
};

struct RecordedRequest {
  std::string operation;  // element name of the request, e.g. "SendMessage"
  std::string head;       // request line and headers as received
  std::string body;       // the XML as received
  bool hasSoapAction = false;
  std::string soapAction;  // header value, quotes included
  bool hasAuthorization = false;
  std::string user, password;  // from HTTP Basic
  std::map<std::string, std::string> fields;  // decoded request values
  size_t connection = 0;  // which accepted connection carried it (1-based)
};

// Answers that every scripted reply may use instead of the normal one.
struct ScriptCommon {
  std::chrono::milliseconds delay{0};
  std::string rawHttp;  // sent as it stands (status line on), then the connection closes
  bool fault = false;   // a SOAP fault
  // The answer goes out one byte at a time with this gap between bytes:
  // each byte well inside any stall time-out, the whole far beyond a
  // deadline.
  std::chrono::milliseconds trickleGap{0};
};

class ServerCore;

class FleetService {
public:
  explicit FleetService(std::optional<TlsServerConfig> tls = std::nullopt);
  ~FleetService();
  FleetService(const FleetService&) = delete;
  FleetService& operator=(const FleetService&) = delete;

  uint16_t port() const;
  std::string url() const;  // http(s)://127.0.0.1:<port>/

  struct Answer : ScriptCommon {
    std::optional<int> errorCode = 0;  // nullopt: no ErrorCode element
    bool omitSessionId = false;
    std::optional<std::string> output;  // nullopt: the normal output
  };
  // Scripted answers are used in order; without one the service answers
  // normally: StartSession opens session "S<port>-<n>"; SendMessage answers error
  // code 0 for a live session (with output "reply:<class>:<input size>" when
  // asked) and error code 17 for any other id.
  void queueStartSession(Answer a);
  void queueSendMessage(Answer a);
  void expireSessions();
  // When set, StartSession without these Basic credentials gets HTTP 401.
  void requireCredentials(std::string user, std::string password);

  std::vector<RecordedRequest> requests() const;
  size_t count(const std::string& operation) const;
  int maxStartSessionsInFlight() const;
  size_t connectionsAccepted() const;
  size_t tlsHandshakesFailed() const;

  struct State;

private:
  std::unique_ptr<State> state_;
  std::unique_ptr<ServerCore> core_;
};

class UpdateService {
public:
  explicit UpdateService(std::optional<TlsServerConfig> tls = std::nullopt);
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  uint16_t port() const;
  std::string url() const;  // http(s)://127.0.0.1:<port>/soap/soap.service.php

  struct SWAnswer : ScriptCommon {
    bool omitInfo = false;  // answer without GetSWLatestInfoResponse's child
    int result_code = 0;
    std::string GUID, product_name, product_desc, version_name, version_desc;
    int major = 0, minor = 0, revision = 0, release_timestamp = 0;
    unsigned package_size = 0;
    std::string download_url, release_note_url;
  };
  struct FWItem {
    std::string instrument_id, product_name;
    int product_type = 0;
    std::string download_url, version_name, release_notes_url;
    int release_date = 0;
    int major = 0, minor = 0, revision = 0, build = 0;
  };
  struct FWAnswer : ScriptCommon {
    bool omitResponse = false;
    int result_code = 0;
    std::vector<FWItem> items;
  };
  void queueSW(SWAnswer a);
  void queueFW(FWAnswer a);

  std::vector<RecordedRequest> requests() const;

  struct State;

private:
  std::unique_ptr<State> state_;
  std::unique_ptr<ServerCore> core_;
};

// A forward proxy for http targets on 127.0.0.1 (absolute-URI requests and
// CONNECT) that wants Basic Proxy-Authorization.
class HttpProxy {
public:
  HttpProxy(std::string user, std::string password);
  ~HttpProxy();
  uint16_t port() const;
  struct Seen {
    std::string requestLine;
    bool authorized = false;
  };
  std::vector<Seen> seen() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Keys and certificates made with the openssl command line, once per process,
// in a private temporary folder.
struct TestPki {
  std::filesystem::path folder;
  std::string caFile;            // the test CA
  std::string serverPem;         // key + certificate for 127.0.0.1
  std::string wrongHostPem;      // valid chain, name "wrong.example"
  std::string expiredPem;        // for 127.0.0.1, expired
  std::string unknownCaPem;      // for 127.0.0.1, from another CA
  std::string clientPem;         // client key (encrypted) + certificate
  std::string clientPassword;
  std::string otherClientPem;    // client certificate from the other CA
  std::string publicRootFile;    // a root that stands for a public CA in a test system store
  std::string publicChainPem;    // key, certificate for 127.0.0.1 and the intermediate below that root
  static const TestPki& get();   // aborts the test program when openssl fails
};

}  // namespace velmora::testing
