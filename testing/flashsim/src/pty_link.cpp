// termios2 to read the rate the programmer set, whatever it is; this file
// keeps <asm/termbits.h> away from <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "flashsim/flashsim.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace flashsim {

using namespace std::chrono;

Bytes Garble(const uint8_t* data, size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(0xF8 | (data[i] & 7));
  return out;
}

PtyLink::PtyLink(std::shared_ptr<BytePeer> peer) : peer_(std::move(peer)) {
  // Non-blocking: a read that finds nothing tells the reader that every
  // byte written so far has been taken (the kernel hands pending bytes over
  // before it answers so).
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  char name[128] = {};
  if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0 || ::ptsname_r(fd_, name, sizeof name) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  slave_ = name;
  slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios2 t{};
  if (slaveKeep_ >= 0 && ::ioctl(slaveKeep_, TCGETS2, &t) == 0) {
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8 | CREAD;
    ::ioctl(slaveKeep_, TCSETS2, &t);
  }
  thread_ = std::jthread([this](std::stop_token st) {
    // The pacing sleeps end when a byte would have crossed the line; the
    // default timer slack would let each of them run late.
    (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    run(st);
  });
}

PtyLink::~PtyLink() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  if (slaveKeep_ >= 0) ::close(slaveKeep_);
  if (fd_ >= 0) ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

bool PtyLink::waitTaken(milliseconds limit) const {
  if (fd_ < 0 || wake_ < 0 || !thread_.joinable()) return false;
  std::unique_lock lock(takenMutex_);
  const uint64_t mine = ++asked_;
  const uint64_t one = 1;
  if (::write(wake_, &one, sizeof one) != sizeof one && errno != EAGAIN) return false;
  return takenChanged_.wait_for(lock, limit, [&] { return taken_ >= mine; });
}

uint32_t PtyLink::lineBaud() const {
  termios2 t{};
  if (slaveKeep_ < 0 || ::ioctl(slaveKeep_, TCGETS2, &t) != 0) return 0;
  if ((t.c_cflag & CBAUD) == BOTHER) return t.c_ospeed;
  static const std::pair<unsigned, uint32_t> table[] = {
      {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},      {B19200, 19200},
      {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
      {B921600, 921600},
  };
  for (auto& [code, rate] : table)
    if ((t.c_cflag & CBAUD) == code) return rate;
  return t.c_ospeed;
}

void PtyLink::run(std::stop_token st) {
  uint8_t buf[4096];
  auto writeAll = [this](const Bytes& out) {
    size_t at = 0;
    while (at < out.size()) {
      ssize_t w = ::write(fd_, out.data() + at, out.size() - at);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          std::this_thread::sleep_for(milliseconds(1));
          continue;
        }
        return;
      }
      at += static_cast<size_t>(w);
    }
  };
  while (!st.stop_requested()) {
    bool waited = false;
    {
      std::lock_guard lock(takenMutex_);
      waited = asked_ > taken_;
    }
    // A quiet line still gets its look below, which answers waitTaken; one
    // that is waited for gets it at once.
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(p, wake_ >= 0 ? 2 : 1, waited ? 0 : 20) < 0) continue;
    if (p[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
    uint64_t asked = 0;
    {
      std::lock_guard lock(takenMutex_);
      asked = asked_;
    }
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN) {
      // Nothing left unread: every waitTaken asked before this read is done.
      std::lock_guard lock(takenMutex_);
      if (asked > taken_) {
        taken_ = asked;
        takenChanged_.notify_all();
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) {  // nobody holds the slave side just now
      std::this_thread::sleep_for(milliseconds(10));
      continue;
    }
    if (n <= 0) return;
    bytesIn_ += static_cast<uint64_t>(n);
    const uint32_t baud = lineBaud();
    const bool paced = throttle_.load();
    rx_.setBaud(paced ? baud : 0);
    tx_.setBaud(paced ? baud : 0);
    const auto ready = velsim::LinePacer::Clock::now();
    const size_t burst = paced ? rx_.burst() : static_cast<size_t>(n);
    // When the last byte fed so far has crossed the line: the answer starts
    // on the line from then, not from whenever this thread woke up.
    auto heard = ready;
    for (size_t i = 0; i < static_cast<size_t>(n); i += burst) {
      size_t k = std::min(burst, static_cast<size_t>(n) - i);
      if (paced) {
        heard = rx_.through(k, ready);
        std::this_thread::sleep_until(heard);
      }
      const uint32_t want = peer_->listenBaud();
      Bytes in = want && want != baud ? Garble(buf + i, k) : Bytes(buf + i, buf + i + k);
      Bytes out = peer_->feed(in.data(), in.size(), baud);
      if (out.empty()) continue;
      if (!paced) {
        writeAll(out);
        continue;
      }
      // A node that takes longer on purpose (an erase delay) answers from
      // when it is done, so its answer is still paced.
      const auto now = velsim::LinePacer::Clock::now();
      const auto start = std::min(now, std::max(heard, now - velsim::Transport::kAnswerLatency));
      const size_t ob = tx_.burst();
      for (size_t j = 0; j < out.size(); j += ob) {
        size_t m = std::min(ob, out.size() - j);
        std::this_thread::sleep_until(tx_.through(m, start));
        writeAll(Bytes(out.begin() + static_cast<long>(j), out.begin() + static_cast<long>(j + m)));
      }
    }
  }
}

}  // namespace flashsim
