#include "linkhelp/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/manual_reset_event.h"

namespace linkhelp {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often an empty wait looks at the exit event.
constexpr int kIdleSliceMs = 50;

long long elapsedMs(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

std::optional<speed_t> speedOf(uint32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    default: return std::nullopt;
  }
}

}  // namespace

CSerialPort::CSerialPort(Resolver resolver) : resolver_(std::move(resolver)) {
  if (!resolver_) resolver_ = [](uint32_t n) { return SerialPortMap().pathOf(n); };
}

CSerialPort::~CSerialPort() { Close(); }

size_t CSerialPort::EnumSerialPorts(uint32_t* ports, size_t capacity, const SerialPortMap& map) {
  if (!ports) return 0;
  size_t n = 0;
  for (auto& e : map.ports()) {
    if (n >= capacity) break;
    ports[n++] = e.number;
  }
  return n;
}

void CSerialPort::modemLines(bool raise) {
  // A pty has no modem lines; failing here is expected and harmless.
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  unsigned long req = raise ? TIOCMBIS : TIOCMBIC;
  (void)ioctl(fd_, req, &dtr);
  (void)ioctl(fd_, req, &rts);
}

int CSerialPort::Open(uint8_t port, uint32_t baud) {
  if (fd_ >= 0 && port == port_ && baud == baud_) return 1;
  if (fd_ >= 0) Close();
  port_ = port;
  baud_ = baud;
  auto path = resolver_(port);
  auto speed = speedOf(baud);
  openProblem_.clear();
  if (!path) {
    openProblem_ = SerialOpenProblem(port, path, 0);
    return 0;
  }
  if (!speed) {
    openProblem_ = SerialPortLabel(port, *path) + ": unsupported baud rate " + std::to_string(baud);
    return 0;
  }
  int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    openProblem_ = SerialOpenProblem(port, path, errno);
    return 0;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
    ::close(fd);
    openProblem_ = SerialPortLabel(port, *path) + ": not a serial device";
    return 0;
  }
  // Nobody else may open the port while we hold it.
  (void)ioctl(fd, TIOCEXCL);
  termios previous{};
  if (tcgetattr(fd, &previous) != 0) {
    ::close(fd);
    return 0;
  }
  termios t = previous;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | INPCK | IGNPAR);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0 || tcsetattr(fd, TCSANOW, &t) != 0) {
    tcsetattr(fd, TCSANOW, &previous);
    ::close(fd);
    return 0;
  }
  fd_ = fd;
  previous_ = previous;
  timeouts_ = {100, 100, 2000, 100, 2000};
  tcflush(fd_, TCIOFLUSH);
  modemLines(true);
  return 1;
}

void CSerialPort::Close() {
  if (fd_ < 0) return;
  // What is still queued for the line (a relay's switch command written just
  // before the close) goes out under the settings and modem lines it was
  // written with. Bounded: a line that never drains cannot hold the close.
  for (int i = 0; i < 100; ++i) {
    int pending = 0;
    if (ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) break;
    usleep(2000);
  }
  modemLines(false);
  tcsetattr(fd_, TCSANOW, &previous_);
  (void)ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
  timeouts_ = {};
}

long CSerialPort::queued() const {
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) return 0;
  return n;
}

long CSerialPort::Read(uint8_t* buffer, long length) {
  const auto start = SteadyClock::now();
  if (fd_ < 0 || !buffer || length <= 0 || length > kMaxRead || !exit_) return 0;
  if (exit_->isSet()) return 0;
  const long long wait = readTotalWait_;
  // The quiet gap that ends a burst: a third of the poll interval.
  const int slice = static_cast<int>(std::max<uint32_t>(1, pollInterval_ / 3));
  long got = 0;
  // Bytes are taken off the line as they come, so that the wait for the next
  // one can sleep on the descriptor: a burst ends after one quiet gap with no
  // new byte, not after a sampling sleep that overshoots it.
  auto take = [&] {
    while (got < length) {
      const size_t asked = static_cast<size_t>(length - got);
      ssize_t n = ::read(fd_, buffer + got, asked);
      if (n > 0) {
        got += static_cast<long>(n);
        if (static_cast<size_t>(n) < asked) break;  // the queue is empty now
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // nothing more for now (EAGAIN), or a hung-up line
    }
  };
  take();
  while (got < length && !exit_->isSet()) {
    long long spent = elapsedMs(start);
    if (spent > wait) break;
    pollfd p{fd_, POLLIN, 0};
    if (got == 0) {
      // Nothing yet: the first byte ends the wait at once. Waking only to
      // look at the exit event, a few times a second, keeps an idle wait
      // nearly free.
      int timeout = static_cast<int>(std::min<long long>(std::max(slice, kIdleSliceMs), wait - spent + 1));
      int r = ::poll(&p, 1, timeout);
      if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && queued() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));  // a hung-up line must not spin
      take();
      continue;
    }
    // A burst is in: it goes on while bytes keep coming within the gap.
    int timeout = static_cast<int>(std::min<long long>(slice, wait - spent + 1));
    int r = ::poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const long before = got;
    take();
    if (got == before) break;  // woken by a hang-up or an error, not by bytes
  }
  // A signalled exit event ends the waiting, but what is already queued is
  // still handed out.
  take();
  return got;
}

long CSerialPort::Write(const uint8_t* buffer, long length) {
  if (fd_ < 0 || !exit_ || !buffer || length <= 0) return 0;
  long long budget = static_cast<long long>(timeouts_.writeMultiplier) * length + timeouts_.writeConstant;
  if (budget <= 0) budget = 100LL * length + 2000;  // never wait without end
  const auto start = SteadyClock::now();
  long done = 0;
  while (done < length) {
    ssize_t n = ::write(fd_, buffer + done, static_cast<size_t>(length - done));
    if (n > 0) {
      done += static_cast<long>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    long long left = budget - elapsedMs(start);
    if (left <= 0) break;
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) break;
    if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLOUT)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
  }
  return done == length ? length : 0;
}

void CSerialPort::Purge() {
  if (fd_ < 0) return;
  tcflush(fd_, TCIOFLUSH);
}

void CSerialPort::SetReadTimeout(uint32_t ms) {
  timeouts_.readMultiplier = 0;
  timeouts_.readConstant = ms;
  readTotalWait_ = ms;
}

void CSerialPort::SetWriteTimeout(uint32_t ms) {
  timeouts_.writeMultiplier = 0;
  timeouts_.writeConstant = ms;
}

}  // namespace linkhelp
