#include "velsim/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace velsim {

using namespace std::chrono;

LinePacer::Clock::time_point LinePacer::through(size_t bytes, Clock::time_point ready) {
  if (!baud_) return ready;
  const auto start = std::max(ready, free_);
  free_ = start + nanoseconds(static_cast<int64_t>(bytes * 10'000'000'000ull / baud_));
  return free_;
}

size_t LinePacer::burst() const { return std::max<size_t>(1, baud_ / 10 / 1000); }

Transport::~Transport() = default;

void Transport::start() {
  thread_ = std::jthread([this](std::stop_token st) {
    // The pacing sleeps end when a byte would have crossed the line; the
    // kernel's default timer slack would let every one of them run late.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    run(st);
  });
}

void Transport::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
}

void Transport::answer(int fd, const Bytes& bytes, const Faults& f, LinePacer::Clock::time_point heard) {
  auto writeAll = [this, fd](const uint8_t* p, size_t n) {
    // Counted before they go: the peer may act on the bytes before this
    // thread runs again, and a count read then must already hold them.
    bytesOut_ += n;
    while (n) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          std::this_thread::sleep_for(milliseconds(1));
          continue;
        }
        bytesOut_ -= n;
        return;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  };
  if (f.byteDelayMicros) {
    for (uint8_t b : bytes) {
      writeAll(&b, 1);
      std::this_thread::sleep_for(microseconds(f.byteDelayMicros));
    }
    return;
  }
  tx_.setBaud(f.baud);
  // Each burst leaves when its last byte would have crossed the line. The
  // answer goes on the line when the request was heard on it, not when this
  // thread got round to it: a late wake-up or the time spent building the
  // answer is the simulator's, not the line's, and the bursts that follow
  // make it up. A node that takes longer than that on purpose (a slow
  // instrument) answers from when it is done.
  const auto now = LinePacer::Clock::now();
  const auto ready = std::min(now, std::max(heard, now - kAnswerLatency));
  const size_t burst = f.baud ? tx_.burst() : std::max<size_t>(1, bytes.size());
  for (size_t i = 0; i < bytes.size(); i += burst) {
    size_t n = std::min(burst, bytes.size() - i);
    std::this_thread::sleep_until(tx_.through(n, ready));
    writeAll(bytes.data() + i, n);
  }
}

void Transport::receive(int fd, const uint8_t* data, size_t size) {
  bytesIn_ += size;
  rx_.setBaud(node_->currentFaults().baud);
  // A pty or socket hands over at once what the suite wrote; a serial line
  // would still be carrying it, so the node hears each burst only when it
  // would have arrived, and cannot answer a request it has not yet heard.
  const auto ready = LinePacer::Clock::now();
  const size_t burst = rx_.baud() ? rx_.burst() : std::max<size_t>(1, size);
  for (size_t i = 0; i < size; i += burst) {
    size_t n = std::min(burst, size - i);
    const auto heard = rx_.through(n, ready);
    std::this_thread::sleep_until(heard);
    Bytes out = node_->feed(data + i, n);
    // The reply leaves at the rate the request came in at, but a switch it
    // asked for is the node's state before the reply is out: the suite may
    // act on the reply and look at the node before this thread runs again.
    const Faults f = node_->currentFaults();
    const auto moved = node_->applyBaudAfterReply();
    if (!out.empty()) answer(fd, out, f, rx_.baud() ? heard : LinePacer::Clock::now());
    if (moved) rx_.setBaud(*moved);
  }
}

void Transport::pump(std::stop_token st, int fd) {
  uint8_t buf[4096];
  while (!st.stop_requested()) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 20);
    if (r <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == EIO) {  // the pty's other side is closed for now
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    if (n <= 0) return;
    receive(fd, buf, static_cast<size_t>(n));
  }
}

PtyTransport::PtyTransport(std::shared_ptr<Node> node) : Transport(std::move(node)) {
  // The same as posix_openpt, but opened by name so that ThreadSanitizer
  // tracks the master like the slave: what the simulator stored before it
  // answered is then seen as written before the suite read the answer.
  fd_ = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  char name[128] = {};
  if (::ptsname_r(fd_, name, sizeof name) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  slave_ = name;
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
  termios t{};
  if (slaveKeep_ >= 0 && ::tcgetattr(slaveKeep_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slaveKeep_, TCSANOW, &t);
  }
  start();
}

PtyTransport::~PtyTransport() {
  stop();
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
  if (fd_ >= 0) ::close(fd_);
}

void PtyTransport::run(std::stop_token st) { pump(st, fd_); }

TcpServerTransport::TcpServerTransport(std::shared_ptr<Node> node, uint16_t port) : Transport(std::move(node)) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return;
  int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listen_);
    listen_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  start();
}

TcpServerTransport::~TcpServerTransport() {
  stop();
  if (listen_ >= 0) ::close(listen_);
}

void TcpServerTransport::run(std::stop_token st) {
  while (!st.stop_requested()) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    int on = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pump(st, c);
    ::close(c);
  }
}

TcpClientTransport::TcpClientTransport(std::shared_ptr<Node> node, uint16_t port) : Transport(std::move(node)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  localPort_ = ntohs(a.sin_port);
  start();
}

TcpClientTransport::~TcpClientTransport() {
  stop();
  if (fd_ >= 0) ::close(fd_);
}

void TcpClientTransport::run(std::stop_token st) { pump(st, fd_); }

DiscoveryResponder::DiscoveryResponder(Bytes reply, uint16_t port, int answersPerQuery)
    : reply_(std::move(reply)), answers_(answersPerQuery) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::jthread([this](std::stop_token st) {
    uint8_t buf[512];
    while (!st.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      static const char kText[] = "Velmora Studio II for Ombrel 2\r\n";
      if (n != static_cast<ssize_t>(sizeof kText - 1) || std::memcmp(buf, kText, sizeof kText - 1) != 0) continue;
      for (int i = 0; i < answers_; ++i)
        ::sendto(fd_, reply_.data(), reply_.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
  });
}

DiscoveryResponder::~DiscoveryResponder() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

Bytes DiscoveryResponder::stationReply(const std::string& text, uint16_t stationPort, uint16_t flags,
                                       const uint8_t reported[4]) {
  Bytes b(32, 0);
  for (size_t i = 0; i < text.size() && i < 10; ++i) b[i] = static_cast<uint8_t>(text[i]);
  b[10] = static_cast<uint8_t>(stationPort >> 8);
  b[11] = static_cast<uint8_t>(stationPort);
  b[12] = static_cast<uint8_t>(flags >> 8);
  b[13] = static_cast<uint8_t>(flags);
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(14 + i)] = reported[i];
  return b;
}

}  // namespace velsim
