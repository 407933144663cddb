/*
 * Starts the update program and gives its jobs one shared way to send messages to the fleet
 * service. StartEngine reads the configured addresses and TLS settings, publishes the addresses in
 * the descriptor table and claims the single-instance channel. Only the first instance goes on to
 * set up the proxy and register a fleet client; a later one signals the first and returns.
 * Messages arriving on the channel are queued until a window sink is set, and FleetSender clones
 * the registered client for each send.
 */
#include "update_engine/app_settings.h"

#include "corehelp/web_cancel.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <cctype>

#include "corehelp/vel2register.h"
#include "corehelp/web_settings.h"
#include "hostcore/ini_config.h"
#include "hostcore/security_settings.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/system_services.h"

namespace velmora::update {
namespace {

constexpr char kDefaultFleetUrl[] = "http://127.0.0.1:9092/";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string programFolderNoSlash() { return velmora::programFolder().string(); }

}  // namespace

SoapSecuritySettings::SoapSecuritySettings()
    : caFile(programFolderNoSlash() + "/cert/cacert.pem"),
      clientKeyFile(programFolderNoSlash() + "/cert/client.pem"),
      clientKeyPassword(hostcore::loadSecuritySettings(velmora::commonDataFolder() / "config.ini").keyFilePassPhrase) {}

// Each member's present value is passed as the default, so a key missing from the file keeps what
// the constructor set. Load therefore works as an overlay on those defaults.
void SoapSecuritySettings::Load(const std::string& file) {
  hostcore::IniConfig_GetInt(file, "Security", "HTTPS", https, https);
  hostcore::IniConfig_GetInt(file, "Security", "RequireClientAuthentication", requireClientAuthentication,
                             requireClientAuthentication);
  std::string v;
  if (hostcore::IniConfig_GetString(file, "Security", "CAFile", v, caFile)) caFile = v;
  if (hostcore::IniConfig_GetString(file, "Security", "ClientKeyFile", v, clientKeyFile)) clientKeyFile = v;
  if (hostcore::IniConfig_GetString(file, "Security", "ClientKeyFilePassword", v, clientKeyPassword))
    clientKeyPassword = v;
}

NS_PBMSGCLIENT::SoapSenderSettings SoapSecuritySettings::ToSenderSettings(const std::string& url) const {
  NS_PBMSGCLIENT::SoapSenderSettings s;
  s.url = url;
  s.https = https > 0;
  // With https at 0 or below, the key file, its pass phrase and the CA file are not copied into
  // the sender's settings.
  if (s.https) {
    // The program presents its key and trusts the CA file (beside the
    // system's store) whenever it speaks TLS to the fleet service; requiring
    // client authentication is the server's side of the same set-up.
    s.clientAuthentication = true;
    s.caFile = caFile;
    s.clientKeyFile = clientKeyFile;
    s.clientKeyPassword = clientKeyPassword;
  }
  return s;
}

// An empty value counts as missing. out is written only on success, so a caller can preset its own
// default; the text is cut to 260 UTF-16 units.
bool ReadConfigString(const std::string& section, const std::string& key, std::string& out) {
  auto ini = velmora::IniFile::load(ConfigIniFile());
  if (!ini) return false;
  auto v = ini->get(section, key);
  if (!v || v->empty()) return false;
  out = velmora::cutToUtf16Units(*v, 260);
  return true;
}

// Loads the whole file, changes one key and saves it again, so the other entries are carried over.
// The folder is created first because the file is saved into it.
bool WriteConfigString(const std::string& section, const std::string& key, const std::string& value) {
  const auto file = ConfigIniFile();
  if (!CreateFolderForUsers(file.parent_path(), false)) return false;
  auto ini = velmora::IniFile::load(file);
  if (!ini || !ini->set(section, key, value)) return false;
  return ini->save(file);
}

void LoadAppSettings(AppSettings& app) {
  auto ini = velmora::IniFile::load(ConfigIniFile());
  std::string serverUrl;
  if (ini) serverUrl = velmora::cutToUtf16Units(ini->getString("hjw", "ServerURL", ""), 256);
  // Without a ServerURL nothing is changed: app keeps its values, the descriptor table keeps its
  // default endpoint, and the fleet settings are not read either.
  if (serverUrl.empty()) return;
  app.webServiceUrl = lower(serverUrl);
  const std::string fleetFile = FleetSettingsFile().string();
  std::string soapUrl;
  hostcore::IniConfig_GetString(fleetFile, "CommonDatabaseSvc", "SOAPURL", soapUrl, kDefaultFleetUrl);
  app.security.Load(fleetFile);
  app.fleetServiceUrl = lower(soapUrl);
  SetServiceUrls(app.webServiceUrl.c_str(), app.fleetServiceUrl.c_str());
}

// Host and port come from the system's proxy settings, the credentials from the shared settings
// file, where the password is kept as Base64. On false the descriptor table is untouched.
bool SetupProxyFromSystem() {
  const std::string proxyFile = ProxySettingsFile().string();
  std::string user, passwordBase64;
  hostcore::IniConfig_GetString(proxyFile, "ProxyServer", "UserName", user, "");
  hostcore::IniConfig_GetString(proxyFile, "ProxyServer", "Password", passwordBase64, "");
  auto bytes = Base64Decode(passwordBase64);
  std::string password(bytes.begin(), bytes.end());

  auto options = velmora::web::systemProxyOptions();
  if (!options || options->server.empty()) return false;
  const std::string& text = options->server;
  size_t colon = text.find(':');
  // "proxy:3128" gives host "proxy" and port 3128. Without a colon, substr with npos takes the
  // whole text as the host and the port stays 0.
  std::string host = velmora::cutToBytes(text.substr(0, colon), 256);
  int port = 0;
  if (colon != std::string::npos) port = static_cast<int>(std::strtol(text.c_str() + colon + 1, nullptr, 10));
  // The host is stored even when the system has its proxy switched off; the flag decides only
  // whether it is marked as enabled.
  SetProxySettings(host.c_str(), user.c_str(), password.c_str(), port,
                   (options->flags & PROXY_TYPE_PROXY) ? 1 : 0);
  return true;
}

SingleInstanceGuard::SingleInstanceGuard(std::string name) : name_(std::move(name)) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The channel's thread may be handing a message over; stop it first.
  server_.reset();
}

// Works once per guard: a second call gives kFailed and leaves state_ as it was. When listening
// fails, an existing channel of that name means another instance holds it; otherwise the failure
// is a real one.
int SingleInstanceGuard::Acquire() {
  if (acquired_) return kFailed;
  acquired_ = true;
  server_ = velmora::AppChannelServer::listen(name_, [this](const velmora::AppMessage& m) { deliver(m); });
  if (server_) state_ = kFirst;
  else state_ = velmora::appChannelExists(name_) ? kOther : kFailed;
  return state_;
}

void SingleInstanceGuard::deliver(const velmora::AppMessage& m) {
  std::function<void(const velmora::AppMessage&)> sink;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!sink_) {
      // Bounded: a peer posting without end cannot grow this.
      if (pending_.size() < 64) pending_.push_back(m);
      return;
    }
    // The sink is copied under the lock and called after it is released, so a sink that calls
    // SetWindow does not deadlock.
    sink = sink_;
  }
  sink(m);
}

bool SingleInstanceGuard::SetWindow(std::function<void(const velmora::AppMessage&)> sink) {
  if (state_ != kFirst || !server_) return false;
  std::vector<velmora::AppMessage> pending;
  {
    std::lock_guard<std::mutex> g(lock_);
    sink_ = sink;
    // Setting the sink and taking the queue happen under one lock, so a message is either replayed
    // below or goes straight to the sink, not lost between. An empty sink leaves the queue alone,
    // and later messages are queued again.
    if (sink_) pending.swap(pending_);
  }
  for (const auto& m : pending) sink(m);
  return true;
}

bool SingleInstanceGuard::BringFirstForward() const {
  const velmora::AppMessage m{WM_APP, 0, 0};
  return velmora::postAppMessages(name_, &m, 1);
}

FleetSender& FleetSender::instance() {
  // Never destroyed, as the settings table: the firmware job sends through it.
  static FleetSender* s = new FleetSender;
  return *s;
}

void FleetSender::RegisterClient(const NS_PBMSGCLIENT::CPBMsgSenderClient& client) {
  // The copy lets the caller's client go away; StartEngine registers a local one that ends with
  // its return.
  std::unique_ptr<NS_PBMSGCLIENT::CPBMsgSenderClient> copy(client.Clone());
  std::lock_guard<std::mutex> g(lock_);
  client_ = std::move(copy);
}

void FleetSender::Clear() {
  std::lock_guard<std::mutex> g(lock_);
  client_.reset();
}

// Serializes the request, sends it as Base64 under its type name, and decodes the reply into
// response. False when no client is registered, or when serializing, sending or parsing fails.
bool FleetSender::Send(const google::protobuf::Message& request, google::protobuf::Message* response,
                       std::stop_token stop) {
  std::unique_ptr<NS_PBMSGCLIENT::CPBMsgSenderClient> client;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!client_) return false;
    // Sending on a private clone keeps the lock short: RegisterClient and Clear need not wait for
    // a slow call, and cannot destroy the client in use.
    client.reset(client_->Clone());
  }
  std::string bytes;
  if (!client || !request.SerializeToString(&bytes)) return false;
  std::string output;
  velmora::web::CallCanceller canceller;
  // Must be declared after canceller: it is destroyed first, and its destructor waits for a
  // callback running on another thread, so the callback cannot reach a dead canceller. If stop was
  // already requested, the callback runs right here.
  std::stop_callback cut(stop, [&canceller] { canceller.Cancel(); });
  if (!NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().SendWithSession(*client, request.GetTypeName(),
                                                                      Base64Encode(bytes.data(), bytes.size()),
                                                                      response != nullptr, output, nullptr, &canceller))
    return false;
  if (!response) return true;
  auto reply = Base64Decode(output);
  return response->ParseFromArray(reply.data(), static_cast<int>(reply.size()));
}

int StartEngine(AppSettings& app, SingleInstanceGuard& guard) {
  EnsureAppDescriptor();
  LoadAppSettings(app);
  // The instance is claimed before the proxy and fleet client are set up, so a second instance
  // leaves without doing either.
  int state = guard.Acquire();
  if (state == SingleInstanceGuard::kOther) {
    guard.BringFirstForward();
    return state;
  }
  if (state != SingleInstanceGuard::kFirst) return state;
  SetupProxyFromSystem();
  NS_PBMSGCLIENT::CPBMsgSoapSenderClient client(app.security.ToSenderSettings(app.fleetServiceUrl));
  FleetSender::instance().RegisterClient(client);
  return state;
}

}  // namespace velmora::update
