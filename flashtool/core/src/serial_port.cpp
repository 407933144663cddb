// termios2 rather than <termios.h>: the boot loaders run at rates that have
// no B-constant, and BOTHER sets any rate the driver accepts.
#include <asm/ioctls.h>
#include <asm/termbits.h>

// The modem-line bits of <termios.h>, which cannot sit beside termbits.h.
#ifndef TIOCM_DTR
#define TIOCM_DTR 0x002
#define TIOCM_RTS 0x004
#endif
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "flashtool/serial_port.h"
#include "linkhelp/serial_port_map.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace flashtool {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A wait of zero or less returns at once, so callers may pass a computed delay without testing it
// first.
Sleeper RealSleeper() {
  return [](int ms) {
    if (ms > 0) std::this_thread::sleep_for(milliseconds(ms));
  };
}

PortResolver SystemPortResolver() {
  return [](int number) -> std::optional<std::string> {
    // The range is tested before the cast, since a negative number would turn into a huge unsigned
    // one.
    if (number < 1 || number > 255) return std::nullopt;
    return linkhelp::SerialPortMap().pathOf(static_cast<uint32_t>(number));
  };
}

// Holds the line settings as Open found them. configure starts from this copy and Close writes it
// back, so it must be filled before either runs.
struct CSerialPort::Saved {
  termios2 tio{};
};

CSerialPort::CSerialPort(bool softwareFlowControl)
    : softwareFlow_(softwareFlowControl), resolver_(SystemPortResolver()), sleeper_(RealSleeper()) {}

CSerialPort::~CSerialPort() {
  if (fd_ >= 0) {
    // No settling pause on the way out: nobody reopens this object.
    sleeper_ = [](int) {};
    // Close ends with a pause of 1000 ms, which the empty sleeper turns into nothing. It must also
    // run before saved_ is deleted, because it restores from it.
    Close();
  }
  delete saved_;
}

void CSerialPort::pause(int ms) {
  if (sleeper_) sleeper_(ms);
}

// Asking again for the port and rate already open succeeds without touching the line. Another port
// or rate closes first, including the pause in Close. After a failure fd_ is negative, so the
// remembered numbers cannot make the next call look like success.
bool CSerialPort::Open(int port, int baud) {
  if (fd_ >= 0 && port == port_ && baud == baud_) return true;
  if (fd_ >= 0) Close();
  port_ = port;
  baud_ = baud;
  openProblem_.clear();
  if (port < 1 || port > 255 || baud <= 0) return false;
  auto path = resolver_ ? resolver_(port) : std::nullopt;
  if (!path) {
    openProblem_ = linkhelp::SerialOpenProblem(static_cast<uint32_t>(port), path, 0);
    return false;
  }
  // O_NONBLOCK keeps open from waiting for a carrier signal and lets Read and Write keep their own
  // deadlines with poll. O_NOCTTY stops the port from becoming the controlling terminal of the
  // process.
  int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openProblem_ = linkhelp::SerialOpenProblem(static_cast<uint32_t>(port), path, errno);
    return false;
  }
  // Exclusive: a second program on the same line would corrupt both.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    ::close(fd);
    return false;
  }
  if (!saved_) saved_ = new Saved;
  if (::ioctl(fd, TCGETS2, &saved_->tio) != 0) {
    ::close(fd);
    return false;
  }
  // Set only once the old settings are saved, since Close restores them. The failures above
  // therefore close the local descriptor themselves.
  fd_ = fd;
  if (!configure(baud)) {
    Close();
    return false;
  }
  ::ioctl(fd_, TCFLSH, TCIOFLUSH);
  // A pty has no modem lines; their failure means nothing there.
  int lines = TIOCM_DTR;
  ::ioctl(fd_, TIOCMBIS, &lines);
  lines = TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIS, &lines);
  return true;
}

bool CSerialPort::configure(int baud) {
  termios2 t = saved_->tio;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK);
  if (softwareFlow_) t.c_iflag |= IXON | IXOFF;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Both rate fields are emptied, output and input. Bits left from an old B-constant would mix
  // with BOTHER, and c_ispeed and c_ospeed would not be taken as plain numbers.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(baud);
  t.c_ospeed = static_cast<speed_t>(baud);
  // With both at zero a read never waits and may return 0 on an empty queue. Read takes that as
  // "nothing yet", not as the end of the line.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (softwareFlow_) {
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
  }
  return ::ioctl(fd_, TCSETS2, &t) == 0;
}

void CSerialPort::Close() {
  if (fd_ < 0) return;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lines);
  if (saved_) ::ioctl(fd_, TCSETS2, &saved_->tio);
  // The exclusive mark outlives this descriptor while anyone else holds the
  // device (a pty's other side), and would lock us out of our own reopen.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  // Marked closed before the pause, so a second Close does nothing.
  fd_ = -1;
  // The device on the other end needs the lines down a while to notice.
  pause(1000);
}

int CSerialPort::pending() const {
  int n = 0;
  if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return -1;
  return n;
}

// With immediate set, it collects bytes until max or the read time-out. Otherwise it watches the
// input queue until its length settles and then takes what is there. A closed port, a request
// above kMaxRead and silence all give 0.
int CSerialPort::Read(void* buffer, unsigned max, bool immediate, bool returnWhenStable) {
  if (fd_ < 0 || max > kMaxRead) return 0;
  if (max == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  if (immediate) {
    const auto deadline = Clock::now() + milliseconds(readTimeoutMs_);
    unsigned got = 0;
    while (got < max) {
      ssize_t r = ::read(fd_, out + got, max - got);
      if (r > 0) {
        got += static_cast<unsigned>(r);
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) break;
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      // Tested after the read, so even a time-out of zero makes one attempt.
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
    return static_cast<int>(got);
  }
  const auto deadline = Clock::now() + milliseconds(readWindowMs_);
  int n = 0;
  while (Clock::now() < deadline) {
    int q = pending();
    if (q < 0) return 0;
    if (q == 0) {
      std::this_thread::sleep_for(milliseconds(5));
    } else if (q != n) {
      // A changed count starts a new settling wait. If 3 bytes are queued and then 8, n goes from
      // 3 to 8, and only a second look that still finds 8 counts as stable. Without
      // returnWhenStable the whole window is waited out.
      n = q;
      std::this_thread::sleep_for(milliseconds(settleMs_));
    } else if (returnWhenStable) {
      break;
    } else {
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
  if (n == 0) return 0;
  // Bytes beyond max, or arriving after the last count, stay queued for the next Read.
  unsigned want = std::min<unsigned>(static_cast<unsigned>(n), max);
  unsigned got = 0;
  while (got < want) {
    ssize_t r = ::read(fd_, out + got, want - got);
    if (r > 0) {
      got += static_cast<unsigned>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return static_cast<int>(got);
}

// Returns length or 0, never a partial count: after a 0 some bytes may already have gone out. One
// deadline covers the whole buffer, and success means the driver accepted the bytes, not that they
// have crossed the line.
int CSerialPort::Write(const void* data, int length) {
  if (fd_ < 0 || length < 0 || (length > 0 && !data)) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  const auto deadline = Clock::now() + milliseconds(writeTimeoutMs_);
  int done = 0;
  while (done < length) {
    ssize_t w = ::write(fd_, p + done, static_cast<size_t>(length - done));
    if (w > 0) {
      done += static_cast<int>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) return 0;
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd pf{fd_, POLLOUT, 0};
    ::poll(&pf, 1, static_cast<int>(left));
  }
  return length;
}

void CSerialPort::Purge() {
  if (fd_ >= 0) ::ioctl(fd_, TCFLSH, TCIOFLUSH);
}

// Unlike Purge, this leaves output that is still waiting to be sent.
void CSerialPort::PurgeInput() {
  if (fd_ >= 0) ::ioctl(fd_, TCFLSH, TCIFLUSH);
}

}  // namespace flashtool
