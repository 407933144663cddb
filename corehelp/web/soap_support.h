#pragma once
// What both web-service clients share: the engine's namespace tables, TLS
// set-up that always checks the chain and the host name, and URL helpers.
#include <stdsoap2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::web {

extern struct Namespace kUpdateNamespaces[];
extern struct Namespace kFleetNamespaces[];

struct SoapFree {
  void operator()(struct soap* s) const;
};
using SoapPtr = std::unique_ptr<struct soap, SoapFree>;

// A new engine context with the namespace table; TLS support is initialised
// once per process first. Null when memory runs out.
SoapPtr newSoapContext(int mode, struct Namespace* table);

// What one call may take: the engine's stall time-outs (seconds), an
// overall deadline from the moment the call is armed, and the largest reply.
struct CallLimits {
  int sendTimeout = 30;
  int recvTimeout = 30;
  int connectTimeout = 30;
  std::chrono::milliseconds deadline{60000};
  uint64_t maxReplyBytes = 4u << 20;
};

// The limits of a call with these stall time-outs (seconds) under a
// service's settings (web_settings.h).
CallLimits callLimits(int sendTimeout, int recvTimeout, int connectTimeout, uint64_t maxReplyBytes,
                      int deadlineSeconds);

// Arms the next call on this context. The stall time-outs restart with every
// byte, so a peer that trickles would hold a call for ever; the deadline cuts
// each wait to what is left of it. A reply above maxReplyBytes ends the call
// with the engine's size error before it is held in memory.
void armCall(struct soap* soap, const CallLimits& limits);
// The same with the deadline given: calls that make up one operation (a
// session start and the send after it) share one.
void armCall(struct soap* soap, const CallLimits& limits, std::chrono::steady_clock::time_point deadline);
// From any thread: ends the call in flight on this context (its socket is
// shut, so a wait for a silent peer returns at once) and every later call
// until it is armed again. The context must stay alive meanwhile.
void abortCall(struct soap* soap);
// Whether the last call on this context was ended by abortCall.
bool callAborted(struct soap* soap);
// After a failed call (the engine's error code is in soap->error): what
// went wrong in words a user can act on (the deadline, the size cap, the
// engine's fault).
std::string callFailureText(struct soap* soap);
// What kind of failure that was (the values of Vel2Register_GetLastFailureKind).
int callFailureKind(struct soap* soap);

struct TlsOptions {
  // Trust anchors: the system's store, plus this CA file when it is given.
  std::string caFile;
  // Client key and certificate in one PEM file, presented when not empty.
  std::string clientKeyFile;
  std::string clientKeyPassword;
};

// Sets up TLS for a call to url. The strings of options must outlive the
// context. False (with the engine's error set) when it cannot be set up,
// a CA file that is named but cannot be read included.
bool setUpClientTls(struct soap* soap, const std::string& url, const TlsOptions& options);

bool isHttpsUrl(std::string_view url);
bool isHttpUrl(std::string_view url);
// The host part of an http(s) URL, without brackets or port; empty if none.
std::string urlHost(std::string_view url);

}  // namespace velmora::web
