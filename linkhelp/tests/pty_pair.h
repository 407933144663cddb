/*
 * Stands in for a serial device by opening a pseudo-terminal master and handing out the slave's
 * path for the code under test to open. What send() writes arrives as the slave's input, and
 * receive() collects what was written there. The termios helpers use the master descriptor too,
 * which on Linux reads and changes the slave's line settings.
 */
#pragma once
// A pseudo-terminal pair: the link under test opens the slave as its serial
// port, the test plays the instrument on the master.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace linkhelp::testing {

class PtyPair {
public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
    slave_ = name;
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slavePath() const { return slave_; }

  void send(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      // The kernel may take fewer bytes than offered, so the loop goes on from `done`. The
      // descriptor is blocking: with a full pty this waits until the other side reads.
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("pty write failed");
      done += static_cast<size_t>(n);
    }
  }
  void send(const std::string& text) const { send(std::vector<uint8_t>(text.begin(), text.end())); }

  // Everything the link wrote, collected until `expected` bytes came or the
  // time ran out.
  std::vector<uint8_t> receive(size_t expected, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::vector<uint8_t> out;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < expected && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      // Short waits of 50 ms bring the loop back to check the deadline.
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
      uint8_t buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      // A whole chunk is kept, so the result can be longer than `expected`; after a timeout it is
      // shorter, with no error.
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  termios slaveSettings() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  void setSlaveSettings(const termios& t) const { tcsetattr(master_, TCSANOW, &t); }

private:
  int master_ = -1;
  std::string slave_;
};

inline long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace linkhelp::testing
