#pragma once
// What the update program does before its main window: its settings, the
// single-instance guard, the system proxy and the fleet sender.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <optional>
#include <string>
#include <vector>

#include "corehelp/web_pbmsg_sender.h"
#include "platform/app_channel.h"

namespace google::protobuf {
class Message;
}

namespace velmora::update {

// The name the host posts to: the update program's product identifier.
inline constexpr char kUpdateChannelName[] = "7E7B9783-99FB-4718-8524-987B7912EAF4";
// "Come forward", as the host posts it.
inline constexpr uint32_t WM_APP = 0x8000;

// TLS settings of the fleet database service, from [Security] of the fleet
// server's shared settings.
struct SoapSecuritySettings {
  int https = 0;
  int requireClientAuthentication = 0;
  std::string caFile;          // default: program folder + "/cert/cacert.pem"
  std::string clientKeyFile;   // default: program folder + "/cert/client.pem"
  std::string clientKeyPassword;  // default: the suite's key-file pass phrase setting

  SoapSecuritySettings();
  void Load(const std::string& settingsFileUtf8);
  // The sender settings of a fleet client at that endpoint.
  NS_PBMSGCLIENT::SoapSenderSettings ToSenderSettings(const std::string& url) const;
};

// The application object's own settings.
struct AppSettings {
  std::string webServiceUrl;    // lower case
  std::string fleetServiceUrl;  // lower case
  SoapSecuritySettings security;
};

// Config.ini [hjw] "ServerURL" and the fleet server's settings; fills the
// AppDescriptor's endpoints. Missing ServerURL: everything keeps its default.
void LoadAppSettings(AppSettings& app);
// The system proxy and the proxy credentials of the shared settings; true
// when a proxy server was found.
bool SetupProxyFromSystem();

// One value of Config.ini; out is set only when the value is not empty.
bool ReadConfigString(const std::string& section, const std::string& key, std::string& out);
bool WriteConfigString(const std::string& section, const std::string& key, const std::string& value);

// One instance per user: the first listens on the program's channel, a later
// one finds the listener there.
class SingleInstanceGuard {
public:
  enum State : int { kFirst = 0, kOther = 1, kFailed = 2 };
  explicit SingleInstanceGuard(std::string name = kUpdateChannelName);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // 0 listening; 1 another instance listens; 2 failure. A second call gives
  // 2 and does nothing.
  int Acquire();
  int state() const { return state_; }
  // Where the first instance's messages go (the main window's sink); messages
  // that came before a sink was set are handed over when it is. Null stops
  // delivery. False unless this is the first instance.
  bool SetWindow(std::function<void(const velmora::AppMessage&)> sink);
  // For a later instance: asks the first to come forward. False when no
  // instance listens any more.
  bool BringFirstForward() const;

private:
  void deliver(const velmora::AppMessage& m);
  std::string name_;
  int state_ = kFailed;
  bool acquired_ = false;
  std::mutex lock_;
  std::function<void(const velmora::AppMessage&)> sink_;
  std::vector<velmora::AppMessage> pending_;
  std::unique_ptr<velmora::AppChannelServer> server_;
};

// The process-wide sender of fleet messages: a registered client copy whose
// sessions the helper library's holder keeps per endpoint.
class FleetSender {
public:
  static FleetSender& instance();
  void RegisterClient(const NS_PBMSGCLIENT::CPBMsgSenderClient& client);
  void Clear();
  // Sends the request under its full type name; with a response, parses the
  // reply into it. False on any failure, no client included.
  // A stop request cuts the send's calls in flight.
  bool Send(const google::protobuf::Message& request, google::protobuf::Message* response, std::stop_token stop = {});

private:
  std::mutex lock_;
  std::unique_ptr<NS_PBMSGCLIENT::CPBMsgSenderClient> client_;
};

// The engine's part of start-up: settings, the guard, the system proxy, the
// fleet sender. Returns the guard's state; on 1 the first instance has been
// asked to come forward and the caller ends, on 2 it ends silently.
int StartEngine(AppSettings& app, SingleInstanceGuard& guard);

}  // namespace velmora::update
