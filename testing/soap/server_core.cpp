/*
 * Serves SOAP requests with one accept thread and one worker thread per connection, each worker on
 * its own copy of the master gSOAP context. A ConnState reached through soap->user ties that copy
 * to the server, and its hooks record what arrives and can slow down what is sent. A service
 * operation calls take() first, which cuts the recorded bytes into a request and resets the
 * connection for its answer, then trickle() or sendRaw() if the answer is special. lock_ guards
 * the workers and live sockets, and makes stopping and accepting exclude each other.
 */
#include "server_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace velmora::testing {

// gSOAP expects these four entries first and in this order. The third column is a pattern for
// incoming names, so SOAP 1.2 envelopes match as well.
#define FIXTURE_NS_COMMON                                                                                  \
  {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr}, \
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr}, \
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr}, \
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr}

struct Namespace kFixtureUpdateNamespaces[] = {
    FIXTURE_NS_COMMON, {"ns1", "qelsystems:hjw.soap", nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
struct Namespace kFixtureFleetNamespaces[] = {
    FIXTURE_NS_COMMON, {"ns", "urn:commondbsvc", nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};

namespace {

// Runs on the worker's thread, so captured needs no lock. A result of 0 means end or error and
// adds nothing.
size_t capturingRecv(struct soap* soap, char* buf, size_t len) {
  auto* c = static_cast<ConnState*>(soap->user);
  size_t n = c->origRecv(soap, buf, len);
  if (n > 0) c->captured.append(buf, n);
  return n;
}

// Waits before each byte, so 200 bytes with a gap of 50 ms take at least 10 s. A server that stops
// ends the wait and the send with SOAP_EOF, so the destructor need not wait for the rest.
int tricklingSend(struct soap* soap, const char* buf, size_t len) {
  auto* c = static_cast<ConnState*>(soap->user);
  if (c->trickleGap.count() <= 0) return c->origSend(soap, buf, len);
  for (size_t i = 0; i < len; ++i) {
    if (!c->core->pause(c->trickleGap)) return SOAP_EOF;
    if (int rc = c->origSend(soap, buf + i, 1)) return rc;
  }
  return SOAP_OK;
}

// Starts after the first line break, so the request line is never taken for a header. Names match
// in any case. *found tells an empty value from a missing header, since both return an empty
// string.
std::string headerValue(const std::string& head, const std::string& name, bool* found) {
  size_t pos = 0;
  *found = false;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    // The length test comes first and keeps the look at the colon inside the string.
    if (head.size() - pos >= name.size() + 1 && strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
        head[pos + name.size()] == ':') {
      size_t start = pos + name.size() + 1;
      while (start < head.size() && head[start] == ' ') ++start;
      size_t end = head.find("\r\n", start);
      *found = true;
      return head.substr(start, end - start);
    }
  }
  return {};
}

}  // namespace

// The accept thread starts last because soap_copy passes on the settings made here and the loop
// reads the other members. Failures of set-up throw.
ServerCore::ServerCore(struct Namespace* table, ServeFn serve, void* service,
                       const std::optional<TlsServerConfig>& tls)
    : serve_(serve), service_(service) {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
  master_ = soap_new1(SOAP_IO_KEEPALIVE);
  if (!master_) throw std::runtime_error("no memory for the loopback service");
  soap_set_namespaces(master_, table);
  master_->bind_flags = SO_REUSEADDR;
  master_->socket_flags = MSG_NOSIGNAL;
  master_->accept_timeout = -100000;  // 100 ms, to look at the stop flag
  master_->send_timeout = 10;
  master_->recv_timeout = 10;
  master_->max_keep_alive = 100000;
  if (tls) {
    tls_ = true;
    // The engine keeps pointers to these strings rather than copies, so they live as long as the
    // server does.
    keyFile_ = tls->keyFile;
    keyPassword_ = tls->keyPassword;
    caFile_ = tls->caFile;
    int flags = SOAP_SSL_DEFAULT | SOAP_TLSv1;
    if (tls->requireClientCertificate) flags |= SOAP_SSL_REQUIRE_CLIENT_AUTHENTICATION;
    if (soap_ssl_server_context(master_, flags, keyFile_.c_str(), keyPassword_.c_str(),
                                caFile_.empty() ? nullptr : caFile_.c_str(), nullptr, nullptr, nullptr,
                                "velmora-loopback")) {
      soap_print_fault(master_, stderr);
      throw std::runtime_error("loopback service: TLS set-up failed");
    }
  }
  if (!soap_valid_socket(soap_bind(master_, "127.0.0.1", 0, 64))) {
    soap_print_fault(master_, stderr);
    throw std::runtime_error("loopback service: cannot bind 127.0.0.1");
  }
  // Port 0 lets the system choose, so the real port has to be read back from the socket.
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(master_->master, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// stop_ is set under lock_, so a connection is either in liveSockets_ and shut down here, or
// acceptLoop sees the flag and drops it.
ServerCore::~ServerCore() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = true;
    // Wake connections that wait for a next request on a kept connection.
    for (int s : liveSockets_) ::shutdown(s, SHUT_RDWR);
  }
  stopped_.notify_all();
  // After this join nobody adds workers, so the list taken below is complete.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> g(lock_);
    workers.swap(workers_);
  }
  // Joined without lock_, because each worker takes it to remove its socket before it ends.
  for (auto& t : workers) t.join();
  soap_destroy(master_);
  soap_end(master_);
  soap_free(master_);
}

void ServerCore::acceptLoop() {
  while (!stop_) {
    SOAP_SOCKET s = soap_accept(master_);
    if (!soap_valid_socket(s)) continue;
    struct soap* conn = soap_copy(master_);
    // The copy now uses this socket; master_ must not hold on to it as well.
    master_->socket = SOAP_INVALID_SOCKET;
    if (!conn) {
      ::close(s);
      continue;
    }
    std::lock_guard<std::mutex> g(lock_);
    // The flag may have been set while soap_accept was returning, so it is read again under the
    // lock.
    if (stop_) {
      soap_free(conn);
      continue;
    }
    liveSockets_.insert(conn->socket);
    workers_.emplace_back([this, conn] { serveConnection(conn); });
  }
}

// Owns conn and frees it. ConnState is on this thread's stack and conn->user points to it, so conn
// must not outlive this call.
void ServerCore::serveConnection(struct soap* conn) {
  ConnState state;
  state.core = this;
  state.service = service_;
  // The first connection gets 1. Connections whose handshake fails later count too.
  state.index = ++connections_;
  state.origRecv = conn->frecv;
  state.origSend = conn->fsend;
  conn->user = &state;
  conn->frecv = capturingRecv;
  conn->fsend = tricklingSend;
  // Kept now because the engine may have closed and reset conn->socket by the time the set is
  // updated.
  int fd = conn->socket;
  // The handshake runs on the worker, so a slow client does not hold up accepting others.
  if (tls_ && soap_ssl_accept(conn) != SOAP_OK) {
    ++failedHandshakes_;
  } else {
    serve_(conn);
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    liveSockets_.erase(fd);
  }
  soap_destroy(conn);
  soap_end(conn);
  soap_free(conn);
}

// For "POST / HTTP/1.1", "Host: a" and a blank line, split is 24: the head is the first 26 bytes,
// with its last line break so that headerValue finds the end of each line, and the body starts at
// 28. Without a blank line everything goes into body and no header is found.
RecordedRequest ServerCore::take(struct soap* soap, const std::string& operation) {
  auto* c = static_cast<ConnState*>(soap->user);
  RecordedRequest r;
  r.operation = operation;
  r.connection = c->index;
  size_t split = c->captured.find("\r\n\r\n");
  if (split == std::string::npos) {
    r.body = c->captured;
  } else {
    r.head = c->captured.substr(0, split + 2);
    r.body = c->captured.substr(split + 4);
  }
  c->captured.clear();
  // A gap set for the previous answer on a kept connection must not slow this one.
  c->trickleGap = std::chrono::milliseconds(0);
  r.soapAction = headerValue(r.head, "SOAPAction", &r.hasSoapAction);
  headerValue(r.head, "Authorization", &r.hasAuthorization);
  if (soap->userid) r.user = soap->userid;
  if (soap->passwd) r.password = soap->passwd;
  return r;
}

void* ServerCore::service(struct soap* soap) { return static_cast<ConnState*>(soap->user)->service; }

// True after the full time. The wait gives up lock_ meanwhile, and the predicate covers a stop
// that came before it.
bool ServerCore::pause(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> g(lock_);
  return !stopped_.wait_for(g, d, [this] { return stop_.load(); });
}

// Call after take(), which sets the gap back to zero.
void ServerCore::trickle(struct soap* soap, std::chrono::milliseconds gap) {
  static_cast<ConnState*>(soap->user)->trickleGap = gap;
}

// fsend is the trickling hook, so a gap applies here too. SOAP_STOP tells the engine that the
// answer is already out; an empty raw just closes the connection.
int ServerCore::sendRaw(struct soap* soap, const std::string& raw) {
  // The engine's own send goes through TLS when the connection has it.
  if (!raw.empty()) soap->fsend(soap, raw.data(), raw.size());
  soap->keep_alive = 0;
  return SOAP_STOP;
}

}  // namespace velmora::testing
