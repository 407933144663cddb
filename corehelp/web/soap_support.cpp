/*
 * Creates gSOAP contexts and puts each call on them under a time limit, a size limit and a way to
 * cancel. armCall installs a plugin that replaces the engine's open, send, receive and close
 * callbacks; these check the shared LimitsData before handing on to the originals. A context comes
 * from newSoapContext, gets TLS from setUpClientTls where needed, and is armed before each call.
 * CallCanceller reaches running calls from other threads through abortCall. After a failure,
 * callFailureText and callFailureKind read the same LimitsData to tell a cancel, a deadline or an
 * oversized reply from the engine's own errors.
 */
#include "soap_support.h"

#include "corehelp/vel2register.h"
#include "corehelp/web_cancel.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

// The engine library refers to a global namespace table; every context
// installs its own table, so this one stays empty. Exported: it is the one
// table of the process (see sources.cmake).
__attribute__((visibility("default"))) SOAP_NMAC struct Namespace namespaces[] = {{nullptr, nullptr, nullptr, nullptr}};

namespace velmora::web {

// gSOAP reads rows up to the null one and expects the envelope and encoding rows first. The third
// column is a pattern also accepted in incoming messages, which lets other versions of the same
// namespace match.
struct Namespace kUpdateNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "qelsystems:hjw.soap", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

struct Namespace kFleetNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns", "urn:commondbsvc", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// The order matters: managed C++ objects go first, then the engine's temporary data, then the
// context. Freeing the context also runs deleteLimits if the call was ever armed, so no other
// thread may still use it.
void SoapFree::operator()(struct soap* s) const {
  if (!s) return;
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
}

SoapPtr newSoapContext(int mode, struct Namespace* table) {
  static std::once_flag once;
  std::call_once(once, [] { soap_ssl_init(); });
  SoapPtr s(soap_new1(mode));
  if (!s) return s;
  // The engine keeps the pointer and does not copy the table, so the table must outlive the
  // context; the two tables above are globals.
  soap_set_namespaces(s.get(), table);
  // A peer that closes early must give an error, not a signal that ends the
  // process.
  s->socket_flags = MSG_NOSIGNAL;
  return s;
}

namespace {

const char kLimitsPlugin[] = "velmora-call-limits";

// State of one context. The calling thread alone uses limits, deadline and expired; another thread
// may touch only aborted and, under socketLock, socket. The four pointers hold the engine's own
// callbacks, to which the hooks pass the work on.
struct LimitsData {
  size_t (*recv)(struct soap*, char*, size_t) = nullptr;
  int (*send)(struct soap*, const char*, size_t) = nullptr;
  SOAP_SOCKET (*open)(struct soap*, const char*, const char*, int) = nullptr;
  int (*closeSocket)(struct soap*, SOAP_SOCKET) = nullptr;
  CallLimits limits;
  std::chrono::steady_clock::time_point deadline{};
  bool expired = false;
  // Written by abortCall from another thread: the socket is kept here,
  // under the lock, because the engine's own field is not safe to read
  // from there, and a socket is shut only while it is still ours.
  std::atomic<bool> aborted{false};
  std::mutex socketLock;
  SOAP_SOCKET socket = SOAP_INVALID_SOCKET;
};

// Null until the first armCall. The hooks need no check, since they are installed together with
// the data.
LimitsData* limitsOf(struct soap* soap) {
  return static_cast<LimitsData*>(soap_lookup_plugin(soap, kLimitsPlugin));
}

// The stall time-out for the next wait: the configured one, but never past
// the deadline. Negative values are microseconds to the engine.
bool cutTimeout(LimitsData& d, int configuredSeconds, int& timeout) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(d.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    d.expired = true;
    return false;
  }
  long long us = left.count();
  if (configuredSeconds > 0) us = std::min<long long>(us, configuredSeconds * 1000000LL);
  // With 30 s configured and 5 s left, us is 5000000 and the time-out -5000000. The lower bound of
  // 1 matters because 0 would tell the engine to wait without limit.
  timeout = -int(std::max<long long>(1, std::min<long long>(us, INT_MAX)));
  return true;
}

// Runs before every read, so each wait is cut anew to what remains of the deadline. Returning 0 is
// how a receive callback reports failure or end of data.
size_t limitedRecv(struct soap* soap, char* buf, size_t len) {
  LimitsData* d = limitsOf(soap);
  if (d->aborted) {
    soap->errnum = ECANCELED;
    return 0;
  }
  if (!cutTimeout(*d, d->limits.recvTimeout, soap->recv_timeout)) {
    soap->errnum = ETIMEDOUT;
    return 0;
  }
  size_t n = d->recv(soap, buf, len);
  // A wait cut short by the deadline ends in the engine's own time-out.
  if (n == 0 && std::chrono::steady_clock::now() + std::chrono::milliseconds(20) >= d->deadline) d->expired = true;
  return n;
}

// The sending twin of limitedRecv; this callback reports failure as an error code instead of a
// byte count.
int limitedSend(struct soap* soap, const char* buf, size_t len) {
  LimitsData* d = limitsOf(soap);
  if (d->aborted) {
    soap->errnum = ECANCELED;
    return SOAP_EOF;
  }
  if (!cutTimeout(*d, d->limits.sendTimeout, soap->send_timeout)) {
    soap->errnum = ETIMEDOUT;
    return SOAP_EOF;
  }
  int rc = d->send(soap, buf, len);
  // A wait may end slightly early by this clock, hence 20 ms of tolerance: a failure 15 ms before
  // the deadline counts as expired, one 100 ms before it stays the engine's error.
  if (rc != SOAP_OK && std::chrono::steady_clock::now() + std::chrono::milliseconds(20) >= d->deadline)
    d->expired = true;
  return rc;
}

SOAP_SOCKET trackedOpen(struct soap* soap, const char* endpoint, const char* host, int port) {
  LimitsData* d = limitsOf(soap);
  if (d->aborted) {
    soap->errnum = ECANCELED;
    soap_set_receiver_error(soap, "Cancelled", "the call was cancelled", SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
  }
  SOAP_SOCKET s = d->open(soap, endpoint, host, port);
  // The lock is taken only after connecting, so abortCall is not held up by a slow connect.
  // Whichever side gets the lock second sees what the other wrote, so either abortCall or this
  // function shuts the socket.
  std::lock_guard<std::mutex> g(d->socketLock);
  d->socket = s;
  // A cancel that came while the connection was made finds it here.
  if (d->aborted && soap_valid_socket(s)) ::shutdown(s, SHUT_RDWR);
  return s;
}

int trackedCloseSocket(struct soap* soap, SOAP_SOCKET s) {
  LimitsData* d = limitsOf(soap);
  {
    std::lock_guard<std::mutex> g(d->socketLock);
    // The number must be forgotten before the close, because the system may give it to another
    // file or socket at once, and abortCall would then shut that one.
    if (d->socket == s) d->socket = SOAP_INVALID_SOCKET;
  }
  return d->closeSocket(soap, s);
}

void deleteLimits(struct soap*, struct soap_plugin* p) { delete static_cast<LimitsData*>(p->data); }

// Saves the engine's callbacks before replacing them; if memory runs out, nothing on the context
// has changed yet.
int createLimits(struct soap* soap, struct soap_plugin* p, void*) {
  auto* d = new (std::nothrow) LimitsData;
  if (!d) return SOAP_EOM;
  d->recv = soap->frecv;
  d->send = soap->fsend;
  d->open = soap->fopen;
  d->closeSocket = soap->fclosesocket;
  soap->frecv = limitedRecv;
  soap->fsend = limitedSend;
  soap->fopen = trackedOpen;
  soap->fclosesocket = trackedCloseSocket;
  p->id = kLimitsPlugin;
  p->data = d;
  p->fcopy = nullptr;
  p->fdelete = deleteLimits;
  return SOAP_OK;
}

}  // namespace

CallLimits callLimits(int sendTimeout, int recvTimeout, int connectTimeout, uint64_t maxReplyBytes,
                      int deadlineSeconds) {
  CallLimits c;
  c.sendTimeout = sendTimeout;
  c.recvTimeout = recvTimeout;
  c.connectTimeout = connectTimeout;
  c.deadline = std::chrono::seconds(deadlineSeconds);
  c.maxReplyBytes = maxReplyBytes;
  return c;
}

void armCall(struct soap* soap, const CallLimits& limits) {
  armCall(soap, limits, std::chrono::steady_clock::now() + limits.deadline);
}

// Clears an earlier abort, so CallCanceller::Enter has to come after this call: it applies a
// pending cancel again, which arming would otherwise wipe out.
void armCall(struct soap* soap, const CallLimits& limits, std::chrono::steady_clock::time_point deadline) {
  LimitsData* d = limitsOf(soap);
  // The plugin is registered once per context. Later calls reuse its data, so the hooks never save
  // themselves as the engine's callbacks.
  if (!d) {
    if (soap_register_plugin(soap, createLimits) != SOAP_OK) return;
    d = limitsOf(soap);
  }
  d->limits = limits;
  d->deadline = deadline;
  d->expired = false;
  d->aborted = false;
  soap->send_timeout = limits.sendTimeout;
  soap->recv_timeout = limits.recvTimeout;
  // The connect wait is cut here, the only place it is read.
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
  // With a connect time-out of 30 s and 10 s left this is 10000000, stored below as a negative
  // number for microseconds.
  long long connectUs = std::min<long long>(limits.connectTimeout * 1000000LL, left.count());
  // Past the deadline already: the connect wait is the shortest there is,
  // and the first send ends the call.
  soap->connect_timeout = -int(std::clamp<long long>(connectUs, 1, INT_MAX));
  soap->recv_maxlength = limits.maxReplyBytes;
}

// Does nothing for a null context or one never armed. shutdown wakes a blocked read or write but
// leaves the descriptor open, so closing it remains the calling thread's job.
void abortCall(struct soap* soap) {
  LimitsData* d = soap ? limitsOf(soap) : nullptr;
  if (!d) return;
  std::lock_guard<std::mutex> g(d->socketLock);
  d->aborted = true;
  if (soap_valid_socket(d->socket)) ::shutdown(d->socket, SHUT_RDWR);
}

// Holds lock_ while it aborts, so a concurrent Leave waits and the contexts stay valid throughout.
// The flag stays set: later calls are aborted as they enter.
void CallCanceller::Cancel() {
  std::lock_guard<std::mutex> g(lock_);
  cancelled_ = true;
  for (struct soap* s : live_) abortCall(s);
}

bool CallCanceller::Cancelled() const {
  std::lock_guard<std::mutex> g(lock_);
  return cancelled_;
}

// Inserting and checking under one lock leaves no gap: a Cancel either finds the context in live_
// or has already set cancelled_.
void CallCanceller::Enter(struct soap* soap) {
  std::lock_guard<std::mutex> g(lock_);
  live_.insert(soap);
  if (cancelled_) abortCall(soap);
}

// Must run before the context is freed, or Cancel would use a dangling pointer.
void CallCanceller::Leave(struct soap* soap) {
  std::lock_guard<std::mutex> g(lock_);
  live_.erase(soap);
}

bool callAborted(struct soap* soap) {
  LimitsData* d = soap ? limitsOf(soap) : nullptr;
  return d && d->aborted;
}

// The plugin's own reasons come first, because the engine sees a cancel or a deadline merely as a
// failed read or write.
std::string callFailureText(struct soap* soap) {
  if (LimitsData* d = limitsOf(soap)) {
    if (d->aborted) return "the call was cancelled";
    if (d->expired) {
      char text[96];
      // The deadline is in milliseconds and is rounded up to seconds: 2000 gives 2999 / 1000 = 2,
      // and 1500 gives 2499 / 1000 = 2.
      std::snprintf(text, sizeof text, "no complete answer within the call's deadline of %lld s",
                    static_cast<long long>((d->limits.deadline.count() + 999) / 1000));
      return text;
    }
    if (d->limits.maxReplyBytes && soap->count > d->limits.maxReplyBytes) {
      char text[96];
      std::snprintf(text, sizeof text, "the answer is larger than the limit of %llu bytes",
                    static_cast<unsigned long long>(d->limits.maxReplyBytes));
      return text;
    }
  }
  const char* f = soap->error ? *soap_faultstring(soap) : nullptr;
  const char** detail = soap->error ? soap_faultdetail(soap) : nullptr;
  std::string text = f ? f : "the call failed";
  if (detail && *detail) text += std::string(": ") + *detail;
  return text;
}

// Tests in the same order as callFailureText, so that kind and words agree; change both together.
int callFailureKind(struct soap* soap) {
  if (LimitsData* d = limitsOf(soap)) {
    if (d->aborted) return VEL2REGISTER_FAIL_CANCELLED;
    if (d->expired) return VEL2REGISTER_FAIL_DEADLINE;
    if (d->limits.maxReplyBytes && soap->count > d->limits.maxReplyBytes) return VEL2REGISTER_FAIL_TOO_LARGE;
  }
  if (soap->error == SOAP_SSL_ERROR) return VEL2REGISTER_FAIL_TLS;
  if (soap->error == SOAP_TCP_ERROR) return VEL2REGISTER_FAIL_UNREACHABLE;
  return VEL2REGISTER_FAIL_ANSWER;
}

bool isHttpsUrl(std::string_view url) {
  return url.size() >= 8 && strncasecmp(url.data(), "https://", 8) == 0;
}

bool isHttpUrl(std::string_view url) { return url.size() >= 7 && strncasecmp(url.data(), "http://", 7) == 0; }

// After the scheme, "u@example:8443/p" gives "example" and "[::1]:80" gives "::1". Text without
// "://" or with an unclosed bracket gives an empty string, which setUpClientTls reports as an
// error.
std::string urlHost(std::string_view url) {
  size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  // The path is cut off before the search for '@', so an '@' in a path or query is not taken for
  // the end of a user name.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

bool setUpClientTls(struct soap* soap, const std::string& url, const TlsOptions& options) {
  // The engine's own name check only knows DNS names; OpenSSL's check below
  // covers names and addresses alike, so it takes over that job.
  int flags = SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION | SOAP_SSL_SKIP_HOST_CHECK | SOAP_TLSv1;
  // The system's store always; a configured CA file adds to it. A file that
  // is named but cannot be read is an error, never a quiet fall-back.
  const char* caFile = nullptr;
  if (!options.caFile.empty()) {
    caFile = options.caFile.c_str();
    if (FILE* f = std::fopen(caFile, "rb")) {
      std::fclose(f);
    } else {
      // The fault refers to this text after the function returns, so it cannot be a local string;
      // thread_local gives each thread its own.
      static thread_local std::string why;
      why = "cannot read the CA file " + options.caFile;
      return soap_set_sender_error(soap, "TLS", why.c_str(), SOAP_SSL_ERROR), false;
    }
  }
  const char* keyFile = options.clientKeyFile.empty() ? nullptr : options.clientKeyFile.c_str();
  const char* password = keyFile ? options.clientKeyPassword.c_str() : nullptr;
  if (soap_ssl_client_context(soap, flags, keyFile, password, caFile, nullptr, nullptr) != SOAP_OK) return false;
  if (!soap->ctx) return soap_set_receiver_error(soap, "TLS", "no TLS context", SOAP_SSL_ERROR), false;
  std::string host = urlHost(url);
  if (host.empty()) return soap_set_sender_error(soap, "TLS", "endpoint has no host name", SOAP_SSL_ERROR), false;
  // The name check is set on the context that soap_ssl_client_context has just made, so it must
  // follow that call and precede the connection.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(soap->ctx);
  unsigned char addr[16];
  bool isAddress = inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
  // Refuses certificate names with a wildcard inside a label, such as "w*.example"; a whole-label
  // "*.example" still matches.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // A certificate lists addresses apart from DNS names, so a literal address needs its own check.
  // inet_pton only tells which form the host has; addr itself is not used.
  int ok = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                     : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  if (ok != 1) return soap_set_sender_error(soap, "TLS", "cannot check the host name", SOAP_SSL_ERROR), false;
  return true;
}

}  // namespace velmora::web
