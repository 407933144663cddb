#pragma once
// corehelp's own web settings, kept in "web.conf" in the common data folder
// (mode 0600, since it holds secrets): the fleet service password, the
// default update endpoint and the per-connection proxy options that stand in
// for the system's proxy store. Secrets read from here are never logged. The
// proxy's user and password are not kept here: the host keeps them with its
// own proxy settings, and this file never holds a proxy password.
#include <cstdint>
#include <optional>
#include <string>

#pragma GCC visibility push(default)
namespace velmora::web {

// The password sent with "system" when a fleet session is opened.
std::string fleetServicePassword();
bool setFleetServicePassword(const std::string& password);

// The endpoint of the maker's update web service for a new client.
std::string defaultUpdateEndpoint();

// What one call to a service may take: the largest reply it reads and its
// overall deadline (connect, request and answer together). Kept as
// "<service>.max_reply_bytes" and "<service>.deadline_seconds"; a missing,
// zero or unreadable value gives the default.
struct ServiceLimits {
  uint64_t maxReplyBytes = 0;
  int deadlineSeconds = 0;
};
// The update web service: 2 MiB, 60 s.
ServiceLimits updateServiceLimits();
bool setUpdateServiceLimits(const ServiceLimits& limits);
// The fleet database service: 16 MiB, 120 s.
ServiceLimits fleetServiceLimits();
bool setFleetServiceLimits(const ServiceLimits& limits);

// Per-connection proxy options of the default connection: the flags
// (PROXY_TYPE_* bits) and the proxy server text ("host:port").
struct ProxyOptions {
  uint32_t flags = 0;
  std::string server;
};
bool setSystemProxyOptions(const ProxyOptions& options);
std::optional<ProxyOptions> systemProxyOptions();

}  // namespace velmora::web
#pragma GCC visibility pop
