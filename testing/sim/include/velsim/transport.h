#pragma once
// Carries a node's bytes over a pty (the simulator holds the master side, the
// suite opens the slave path) or TCP on 127.0.0.1 (a server the suite's
// client link connects to, or a client of the suite's station server). Each
// runs one thread that stops when the object goes away.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "velsim/node.h"

namespace velsim {

class Transport {
public:
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  bool ok() const { return fd_ >= 0 || listen_ >= 0; }

protected:
  explicit Transport(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  void start();
  void stop();
  // Writes what the node answered, paced by its slow-byte and baud faults.
  void answer(int fd, const Bytes& bytes);
  virtual void run(std::stop_token st) = 0;
  void pump(std::stop_token st, int fd);  // until the peer goes or a stop

  std::shared_ptr<Node> node_;
  int fd_ = -1;
  int listen_ = -1;
  std::jthread thread_;
};

class PtyTransport : public Transport {
public:
  explicit PtyTransport(std::shared_ptr<Node> node);
  ~PtyTransport() override;
  const std::string& slavePath() const { return slave_; }

private:
  void run(std::stop_token st) override;
  std::string slave_;
  int slaveKeep_ = -1;  // keeps the pair alive between the suite's opens
};

// Listens on 127.0.0.1 (port 0 picks one) and serves one connection at a time.
class TcpServerTransport : public Transport {
public:
  TcpServerTransport(std::shared_ptr<Node> node, uint16_t port = 0);
  ~TcpServerTransport() override;
  uint16_t port() const { return port_; }

private:
  void run(std::stop_token st) override;
  uint16_t port_ = 0;
};

// Connects to the suite's station server at 127.0.0.1:port, as a station
// controller does, and answers what the server sends.
class TcpClientTransport : public Transport {
public:
  TcpClientTransport(std::shared_ptr<Node> node, uint16_t port);
  ~TcpClientTransport() override;
  uint16_t localPort() const { return localPort_; }

private:
  void run(std::stop_token st) override;
  uint16_t localPort_ = 0;
};

// Answers the discovery text on 127.0.0.1:port (port 0 picks one) with a
// station reply: text, port, flags and the address it reports.
class DiscoveryResponder {
public:
  DiscoveryResponder(Bytes reply, uint16_t port = 0, int answersPerQuery = 1);
  ~DiscoveryResponder();
  uint16_t port() const { return port_; }
  static Bytes stationReply(const std::string& text, uint16_t stationPort, uint16_t flags, const uint8_t reported[4]);

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  Bytes reply_;
  int answers_;
  std::jthread thread_;
};

}  // namespace velsim
