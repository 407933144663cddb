// The loopback fleet database service.
#include <deque>
#include <mutex>
#include <set>

#include "CommonDbH.h"
#include "server_core.h"

namespace velmora::testing {

// Answers the fleet database's SOAP calls from a script that a test queues up, and keeps a record
// of what was asked. Each handler notes the request under the lock; the start and send handlers
// also pop the next queued answer there, then play its delay, raw reply or fault with the lock
// released. Session ids are issued by StartSession, looked up by SendMessage and dropped by
// StopSession or expireSessions(). With no answer queued, the handlers behave like a plain working
// service.
struct FleetService::State {
  mutable std::mutex lock;
  std::deque<Answer> startAnswers, sendAnswers;
  std::set<std::string> sessions;
  int nextSession = 1;
  int inFlight = 0;
  int maxInFlight = 0;
  std::vector<RecordedRequest> requests;
  std::optional<std::pair<std::string, std::string>> credentials;
  ServerCore* core = nullptr;
};

namespace {

// Relies on the constructor having given ServerCore the State pointer; the cast is unchecked.
FleetService::State& stateOf(struct soap* soap) { return *static_cast<FleetService::State*>(ServerCore::service(soap)); }

// The caller must hold the lock. Each answer is used once, in the order queued, and an empty queue
// means default behaviour.
std::optional<FleetService::Answer> nextAnswer(std::deque<FleetService::Answer>& q) {
  if (q.empty()) return std::nullopt;
  FleetService::Answer a = q.front();
  q.pop_front();
  return a;
}

// Common script steps; returns true when the answer is already decided.
bool scripted(struct soap* soap, FleetService::State& st, const FleetService::Answer& a, int* rc) {
  // Runs without the state lock, so a delayed call does not hold up others and overlapping calls
  // can be counted.
  if (a.delay.count() > 0) st.core->pause(a.delay);
  ServerCore::trickle(soap, a.trickleGap);
  // A raw reply takes precedence over a fault when an answer has both.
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

// The result fields are pointers read after the handler has returned, so the value must live in
// gSOAP's per-request memory and not on the stack.
int* intValue(struct soap* soap, int v) {
  int* p = static_cast<int*>(soap_malloc(soap, sizeof(int)));
  *p = v;
  return p;
}

}  // namespace

FleetService::FleetService(std::optional<TlsServerConfig> tls) : state_(std::make_unique<State>()) {
  core_ = std::make_unique<ServerCore>(kFixtureFleetNamespaces, CommonDb::soap_serve, state_.get(), tls);
  // The handlers reach pause() and port() through this pointer.
  state_->core = core_.get();
}

// The server goes first because its handlers use the State by raw pointer.
FleetService::~FleetService() { core_.reset(); }

uint16_t FleetService::port() const { return core_->port(); }
std::string FleetService::url() const {
  return std::string(core_->tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/";
}
void FleetService::queueStartSession(Answer a) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->startAnswers.push_back(std::move(a));
}
void FleetService::queueSendMessage(Answer a) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->sendAnswers.push_back(std::move(a));
}
void FleetService::expireSessions() {
  std::lock_guard<std::mutex> g(state_->lock);
  // The counter is left alone, so an expired id is not issued again and a client still using one
  // gets code 17.
  state_->sessions.clear();
}
void FleetService::requireCredentials(std::string user, std::string password) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Checked by StartSession; the other two calls go by session id.
  state_->credentials = std::make_pair(std::move(user), std::move(password));
}
std::vector<RecordedRequest> FleetService::requests() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->requests;
}
size_t FleetService::count(const std::string& op) const {
  std::lock_guard<std::mutex> g(state_->lock);
  size_t n = 0;
  for (const auto& r : state_->requests) n += r.operation == op;
  return n;
}
int FleetService::maxStartSessionsInFlight() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->maxInFlight;
}
size_t FleetService::connectionsAccepted() const { return core_->connections(); }
size_t FleetService::tlsHandshakesFailed() const { return core_->failedHandshakes(); }

}  // namespace velmora::testing

using velmora::testing::FleetService;
using velmora::testing::ServerCore;

int CommonDb::ns__StartSession(struct soap* soap, ns__StartSessionResponse& result) {
  auto& st = velmora::testing::stateOf(soap);
  auto rec = ServerCore::take(soap, "StartSession");
  std::optional<FleetService::Answer> a;
  bool refused = false;
  {
    std::lock_guard<std::mutex> g(st.lock);
    st.requests.push_back(rec);
    a = velmora::testing::nextAnswer(st.startAnswers);
    // Counted before the scripted delay and released after it, so two calls that overlap in their
    // delays give a maximum of 2.
    st.maxInFlight = std::max(st.maxInFlight, ++st.inFlight);
    refused = st.credentials && (rec.user != st.credentials->first || rec.password != st.credentials->second);
  }
  int rc = SOAP_OK;
  bool decided = a && velmora::testing::scripted(soap, st, *a, &rc);
  std::lock_guard<std::mutex> g(st.lock);
  // Must come before every return below, or a scripted or refused call would stay counted as in
  // flight.
  --st.inFlight;
  if (decided) return rc;
  // A scripted raw reply or fault has already won over this. A refused call has still used up its
  // queued answer. gSOAP sends the value as the HTTP status.
  if (refused) return 401;
  // On port 40000 the first id is "S40000-1"; the port keeps the ids of two running services
  // apart.
  std::string id = "S" + std::to_string(st.core->port()) + "-" + std::to_string(st.nextSession++);
  // Stored even when the answer leaves the id out of the reply or carries an error code.
  st.sessions.insert(id);
  FleetService::Answer answer = a.value_or(FleetService::Answer{});
  result.ErrorCode = answer.errorCode ? velmora::testing::intValue(soap, *answer.errorCode) : nullptr;
  result.SessionID = answer.omitSessionId ? nullptr : soap_strdup(soap, id.c_str());
  return SOAP_OK;
}

int CommonDb::ns__SendMessage(struct soap* soap, char* SessionID, char* MessageClass, char* MessageInput,
                              int Response, ns__SendMessageResponse& result) {
  auto& st = velmora::testing::stateOf(soap);
  auto rec = ServerCore::take(soap, "SendMessage");
  // A missing argument is recorded as an empty string, which is never an issued id, so it counts
  // as no live session.
  rec.fields["SessionID"] = SessionID ? SessionID : "";
  rec.fields["MessageClass"] = MessageClass ? MessageClass : "";
  rec.fields["MessageInput"] = MessageInput ? MessageInput : "";
  rec.fields["Response"] = std::to_string(Response);
  std::optional<FleetService::Answer> a;
  bool live;
  {
    std::lock_guard<std::mutex> g(st.lock);
    st.requests.push_back(rec);
    a = velmora::testing::nextAnswer(st.sendAnswers);
    live = st.sessions.count(rec.fields["SessionID"]) > 0;
  }
  int rc = SOAP_OK;
  if (a && velmora::testing::scripted(soap, st, *a, &rc)) return rc;
  int code = live ? 0 : 17;
  // Class "Ping" with a five-byte input gives "reply:Ping:5", so a test can see that both arrived.
  std::string output =
      "reply:" + rec.fields["MessageClass"] + ":" + std::to_string(rec.fields["MessageInput"].size());
  if (a) {
    // A queued answer overrides the session check: its code stands even for a dead session, and
    // having none becomes -1, which turns into a null ErrorCode below.
    if (!a->errorCode) code = -1;
    else code = *a->errorCode;
    if (a->output) output = *a->output;
  }
  result.ErrorCode = code == -1 ? nullptr : velmora::testing::intValue(soap, code);
  // Text goes back with code 0 alone, and then if the caller asked for a response or the script
  // supplied one.
  result.MessageOutput = (Response || (a && a->output)) && code == 0 ? soap_strdup(soap, output.c_str()) : nullptr;
  return SOAP_OK;
}

int CommonDb::ns__StopSession(struct soap* soap, char* SessionID, ns__StopSessionResponse& result) {
  auto& st = velmora::testing::stateOf(soap);
  auto rec = ServerCore::take(soap, "StopSession");
  std::lock_guard<std::mutex> g(st.lock);
  st.requests.push_back(rec);
  // Stopping an unknown or already stopped session succeeds too; no script is consulted here.
  if (SessionID) st.sessions.erase(SessionID);
  result.ErrorCode = velmora::testing::intValue(soap, 0);
  return SOAP_OK;
}
