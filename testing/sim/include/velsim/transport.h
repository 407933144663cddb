#pragma once
// Carries a node's bytes over a pty (the simulator holds the master side, the
// suite opens the slave path) or TCP on 127.0.0.1 (a server the suite's
// client link connects to, or a client of the suite's station server). Each
// runs one thread that stops when the object goes away.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "velsim/node.h"

namespace velsim {

// Holds bytes back as a serial line of a given baud rate would: ten bits a
// byte, one byte after the other, in one direction. Each direction of a
// link has its own pacer, as a UART sends and receives at once. A simulator
// that moves bytes through a pipe or socket of its own uses it the same way:
// ask when a burst is through the line and hand it on no sooner.
class LinePacer {
public:
  using Clock = std::chrono::steady_clock;
  explicit LinePacer(uint32_t baud = 0) : baud_(baud) {}
  // The baud rate may change between bursts; 0 lets bytes through at once.
  void setBaud(uint32_t baud) { baud_ = baud; }
  uint32_t baud() const { return baud_; }
  // When the last of `bytes` more bytes, put on the line at `ready` (or when
  // the bytes before them are through, if later), has been carried.
  Clock::time_point through(size_t bytes, Clock::time_point ready = Clock::now());
  // About a millisecond of bytes at the rate: the size of the bursts a paced
  // writer hands on, so that bytes trickle as they would from a UART.
  size_t burst() const;

private:
  uint32_t baud_;
  Clock::time_point free_{};
};

class Transport {
public:
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  bool ok() const { return fd_ >= 0 || listen_ >= 0; }
  // Bytes the node was fed and bytes it answered, over the transport's life.
  uint64_t bytesIn() const { return bytesIn_; }
  uint64_t bytesOut() const { return bytesOut_; }

  // How late after a request was heard its answer may still go on the line
  // as if at once: the simulator's own wake-up and work, which a line does
  // not have.
  static constexpr std::chrono::milliseconds kAnswerLatency{2};

protected:
  explicit Transport(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  void start();
  void stop();
  // Writes what the node answered, paced by the slow-byte and baud faults
  // the node had when it answered, from `heard` on: when the request's last
  // byte had crossed the line.
  void answer(int fd, const Bytes& bytes, const Faults& f, LinePacer::Clock::time_point heard);
  // Hands what the suite wrote to the node no sooner than the node's baud
  // rate would have carried it, and writes the answers.
  void receive(int fd, const uint8_t* data, size_t size);
  virtual void run(std::stop_token st) = 0;
  void pump(std::stop_token st, int fd);  // until the peer goes or a stop

  std::shared_ptr<Node> node_;
  int fd_ = -1;
  int listen_ = -1;
  std::jthread thread_;
  LinePacer rx_, tx_;  // what the suite sends, and what the node answers
  std::atomic<uint64_t> bytesIn_{0}, bytesOut_{0};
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
