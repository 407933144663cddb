#pragma once
// The part both loopback services share: accept on 127.0.0.1, a thread per
// connection, TLS when configured, and a copy of every byte received.
#include <stdsoap2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "soapfixtures/soap_fixtures.h"

namespace velmora::testing {

extern struct Namespace kFixtureUpdateNamespaces[];
extern struct Namespace kFixtureFleetNamespaces[];

class ServerCore;

struct ConnState {
  ServerCore* core = nullptr;
  void* service = nullptr;
  size_t index = 0;
  std::string captured;
  size_t (*origRecv)(struct soap*, char*, size_t) = nullptr;
  int (*origSend)(struct soap*, const char*, size_t) = nullptr;
  std::chrono::milliseconds trickleGap{0};
};

class ServerCore {
public:
  using ServeFn = int (*)(struct soap*);
  ServerCore(struct Namespace* table, ServeFn serve, void* service, const std::optional<TlsServerConfig>& tls);
  ~ServerCore();

  uint16_t port() const { return port_; }
  bool tls() const { return tls_; }
  size_t connections() const { return connections_; }
  size_t failedHandshakes() const { return failedHandshakes_; }

  // What the current request on this context looked like; clears the copy.
  static RecordedRequest take(struct soap* soap, const std::string& operation);
  static void* service(struct soap* soap);
  // Sleeps, or returns false at once when the server stops.
  bool pause(std::chrono::milliseconds d);
  // The answer to the current request goes out a byte per gap.
  static void trickle(struct soap* soap, std::chrono::milliseconds gap);
  // Sends bytes as the whole answer and ends the connection.
  static int sendRaw(struct soap* soap, const std::string& raw);

private:
  void acceptLoop();
  void serveConnection(struct soap* conn);

  struct soap* master_ = nullptr;
  ServeFn serve_;
  void* service_;
  bool tls_ = false;
  std::string keyFile_, keyPassword_, caFile_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> connections_{0};
  std::atomic<size_t> failedHandshakes_{0};
  std::thread acceptThread_;
  std::mutex lock_;
  std::condition_variable stopped_;
  std::vector<std::thread> workers_;
  std::set<int> liveSockets_;
};

}  // namespace velmora::testing
