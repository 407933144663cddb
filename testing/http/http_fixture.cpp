/*
 * Serves HTTP on the loopback address for download tests and can give deliberately wrong or broken
 * answers. One thread accepts links and queues them; workers take them and serve one request each,
 * and a worker is added when waiting links outnumber idle workers. An answer is chosen from the
 * resource and queued faults of its path, logged, then sent, at a limited rate if one is set.
 * Queue, open links, resources, faults and log share one mutex, which is not held during network
 * transfers. Shutting down ends the accepting thread first, then the links, then the workers.
 */
#include "testing/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::testing {
namespace {

std::optional<uint64_t> digits(const std::string& s) {
  // The largest 19-digit number still fits in 64 bits, so the loop below cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char can hold.
  for (auto& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The same size and seed give the same bytes, and a shorter result is a prefix of a longer one
// with that seed. Eight bytes are made per step and the last step is cut to fit: size 20 is filled
// as 8, 8 and 4.
std::shared_ptr<const std::vector<uint8_t>> MakeTestData(size_t size, uint32_t seed) {
  auto data = std::make_shared<std::vector<uint8_t>>(size);
  // The seed has 32 bits and cannot clear the upper half of the constant, so the state never
  // starts at zero, where the shifts below would keep it forever.
  uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    size_t n = std::min<size_t>(8, size - i);
    std::memcpy(data->data() + i, &x, n);
  }
  return data;
}

HttpFixture::HttpFixture() = default;
HttpFixture::~HttpFixture() { stop(); }

bool HttpFixture::start() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one, for url to
  // use.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(addr.sin_port);
  {
    // Two workers wait from the start, so a request is answered without a
    // thread being made for it: a new thread's first run can lag its
    // creation by milliseconds, a server-side delay that would land in
    // every timed request.
    std::lock_guard lock(mutex_);
    for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { workerLoop(); });
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpFixture::stop() {
  // Only the first call does the work, so the destructor may follow an explicit stop. The flag is
  // not reset, so a stopped fixture does not serve again.
  if (stopping_.exchange(true)) return;
  // Shutting the listener down wakes the blocked accept4. The descriptor is closed only after the
  // join, so its number cannot be reused while the acceptor still uses it.
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Links not yet taken by a worker are ended the same way: their worker
    // finds them shut and closes them.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    // The acceptor has ended, so no more workers can be added. The threads are moved out to be
    // joined without the mutex, which workers need in order to finish.
    threads.swap(workers_);
  }
  // No wake-up is lost: stopping_ was set before the mutex was taken above, so a worker that had
  // still seen it false is already waiting by now.
  work_.notify_all();
  for (auto& t : threads) t.join();
}

std::string HttpFixture::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpFixture::setResource(const std::string& path, HttpResource resource) {
  std::lock_guard lock(mutex_);
  resources_[path] = std::move(resource);
}

void HttpFixture::addFault(const std::string& path, HttpFault fault) {
  std::lock_guard lock(mutex_);
  faults_[path].push_back(fault);
}

void HttpFixture::clearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<HttpRequestRecord> HttpFixture::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void HttpFixture::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void HttpFixture::acceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::lock_guard lock(mutex_);
    // Checked again under the mutex, so a link accepted while stopping is closed here and not
    // queued.
    if (stopping_) {
      ::close(fd);
      return;
    }
    openFds_.push_back(fd);
    pending_.push_back(fd);
    // Keeps a stalled link from holding up others. With two idle workers, two queued links need no
    // new thread and a third one does; with both workers stalled, the next link gets its own.
    if (idleWorkers_ < pending_.size()) workers_.emplace_back([this] { workerLoop(); });
    work_.notify_one();
  }
}

void HttpFixture::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleWorkers_;
    work_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    --idleWorkers_;
    // Even when stopping, a worker leaves only once the queue is empty, so queued links still pass
    // through serve and are closed.
    if (pending_.empty()) return;
    const int fd = pending_.front();
    pending_.pop_front();
    // serve takes the mutex itself and may run long, so it must be called unlocked.
    lock.unlock();
    serve(fd);
    lock.lock();
  }
}

bool HttpFixture::sendAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a departed peer into an error; the default SIGPIPE would end
    // the test process. send may also take only part of the data, hence the loop.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void HttpFixture::serve(int fd) {
  // One request per connection ("Connection: close"), which is all the
  // downloader needs and keeps the log one line per link.
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    head.append(buf, size_t(r));
  }
  // Each way out of serve must go through here once. Forgetting the descriptor and closing it
  // under one lock keeps stop from shutting down a number that has since been reused.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
  };
  size_t eol = head.find("\r\n");
  // An incomplete or overlong head is dropped without an answer or a log entry.
  if (head.find("\r\n\r\n") == std::string::npos || eol == std::string::npos) return finish();
  HttpRequestRecord rec;
  {
    std::string line = head.substr(0, eol);
    // The path lies between the first and last space: in "GET /a HTTP/1.1" these are at 3 and 6,
    // giving the two characters from 4. A query string remains part of the path and so of the
    // lookup key.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string::npos || b == a) return finish();
    rec.method = line.substr(0, a);
    rec.path = line.substr(a + 1, b - a - 1);
  }
  std::optional<std::string> rangeText;
  for (size_t pos = eol + 2; pos < head.size();) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos || e == pos) break;
    std::string field = head.substr(pos, e - pos);
    size_t colon = field.find(':');
    if (colon != std::string::npos && lower(field.substr(0, colon)) == "range") {
      std::string v = field.substr(colon + 1);
      // A value of blanks only makes the search return npos, which erases it all.
      v.erase(0, v.find_first_not_of(' '));
      rangeText = v;
    }
    pos = e + 2;
  }

  HttpResource res;
  std::optional<HttpFault> fault;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(rec.path);
    if (it != resources_.end()) {
      // Works on a copy, so a later setResource does not replace the entry this answer is using.
      res = it->second;
      found = true;
      auto& q = faults_[rec.path];
      // Faults are used up in order, one per request, HEAD included. One meant for ranged requests
      // stays at the front until such a request comes, holding back those behind it.
      if (!q.empty() && (!q.front().rangedOnly || rangeText)) {
        fault = q.front();
        q.pop_front();
      }
    }
  }
  const uint64_t size = found && res.data ? res.data->size() : 0;
  std::string out;
  uint64_t first = 0, last = size ? size - 1 : 0, bodyLen = size;
  if (!found) {
    rec.status = 404;
    bodyLen = 0;
  } else if (res.redirectTo) {
    rec.status = 302;
    bodyLen = 0;
  } else if (res.headStatus && rec.method == "HEAD") {
    rec.status = res.headStatus;
    bodyLen = 0;
  } else if (rangeText && !(fault && (fault->kind == HttpFault::IgnoreRange ||
                                       fault->kind == HttpFault::LengthOneShort ||
                                       fault->kind == HttpFault::LengthOneOver))) {
    rec.ranged = true;
    std::optional<uint64_t> a, b;
    if (rangeText->rfind("bytes=", 0) == 0) {
      std::string want = rangeText->substr(6);
      size_t dash = want.find('-');
      if (dash != std::string::npos) {
        a = digits(want.substr(0, dash));
        // An open end means the last byte. For size 1000, "bytes=900-" and "bytes=900-2000" both
        // give 900 to 999, 100 bytes, while "bytes=1000-" has its start past its end and gets 416.
        b = dash + 1 == want.size() ? std::optional<uint64_t>(size ? size - 1 : 0) : digits(want.substr(dash + 1));
      }
    }
    if (!a || !b || *a > *b || *a >= size) {
      rec.status = 416;
      bodyLen = 0;
    } else {
      first = *a;
      last = std::min(*b, size - 1);
      bodyLen = last - first + 1;
      rec.status = 206;
    }
  } else {
    // Also reached by ranged requests whose fault forces a full answer: the log then shows ranged
    // with status 200.
    rec.ranged = bool(rangeText);
    rec.status = 200;
  }
  rec.first = first;
  rec.last = last;
  const char* reason = rec.status == 200   ? "OK"
                       : rec.status == 206 ? "Partial Content"
                       : rec.status == 404 ? "Not Found"
                       : rec.status == 302 ? "Found"
                       : rec.status == 403 ? "Forbidden"
                       : rec.status == 405 ? "Method Not Allowed"
                       : rec.status == 416 ? "Range Not Satisfiable"
                                           : "Refused";
  out = "HTTP/1.1 " + std::to_string(rec.status) + " " + reason + "\r\n";
  uint64_t claimed = bodyLen;
  if (rec.status == 200 && fault && fault->kind == HttpFault::LengthOneShort && bodyLen > 0) claimed = bodyLen - 1;
  // Promises one byte that never comes: a body of 1000 is announced as 1001, and the link closes
  // after 1000.
  if (rec.status == 200 && fault && fault->kind == HttpFault::LengthOneOver) claimed = bodyLen + 1;
  // One short: no more body than the header claims.
  bodyLen = std::min(bodyLen, claimed);
  out += "Content-Length: " + std::to_string(claimed) + "\r\n";
  out += "Accept-Ranges: bytes\r\nConnection: close\r\n";
  if (rec.status == 302) out += "Location: " + *res.redirectTo + "\r\n";
  if (found && res.lastModified) out += "Last-Modified: " + *res.lastModified + "\r\n";
  if (rec.status == 206) {
    // Only the header is falsified, the body still being the range asked for. For 0-99/1000,
    // WrongRangeFirst gives 1-99/1000, WrongRangeLast 0-100/1000, WrongContentRange 1-100/1000 and
    // WrongRangeTotal 0-99/1001.
    const auto off = [&](HttpFault::Kind k) -> uint64_t {
      return fault && (fault->kind == k || fault->kind == HttpFault::WrongContentRange) ? 1 : 0;
    };
    const uint64_t firstShift = off(HttpFault::WrongRangeFirst), lastShift = off(HttpFault::WrongRangeLast);
    const uint64_t totalShift = fault && fault->kind == HttpFault::WrongRangeTotal ? 1 : 0;
    out += "Content-Range: bytes " + std::to_string(first + firstShift) + "-" + std::to_string(last + lastShift) +
           "/" + std::to_string(size + totalShift) + "\r\n";
  }
  if (rec.status == 416) out += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
  out += "\r\n";

  size_t logIndex;
  {
    std::lock_guard lock(mutex_);
    // Logged before anything is sent, so a test that has its answer also finds the record.
    log_.push_back(rec);
    logIndex = log_.size() - 1;
  }
  if (!sendAll(fd, out.data(), out.size()) || rec.method == "HEAD" || bodyLen == 0) return finish();

  uint64_t limit = bodyLen;
  // The header has already promised the full length, so the peer can tell that the body was cut
  // short.
  if (fault && (fault->kind == HttpFault::DropAfter || fault->kind == HttpFault::Stall))
    limit = std::min(limit, fault->bytes);
  const auto began = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (sent < limit && !stopping_) {
    size_t n = size_t(std::min<uint64_t>(limit - sent, 256 * 1024));
    uint64_t rate = rate_.load();
    if (rate) {
      // About a twentieth of a second's worth per piece, but at least 1024 bytes: a rate of
      // 1000000 sends 50000 at a time.
      n = size_t(std::min<uint64_t>(n, std::max<uint64_t>(rate / 20, 1024)));
      // Due times count from the start of the body, so a late wake-up does not add to later ones.
      // At a rate of 1000000, the piece after 500000 bytes is due at 500 ms.
      auto due = began + std::chrono::microseconds(sent * 1000000 / rate);
      std::this_thread::sleep_until(due);
    }
    if (!sendAll(fd, res.data->data() + first + sent, n)) break;
    sent += n;
    totalBytes_ += n;
    std::lock_guard lock(mutex_);
    // Updated after each piece so log() shows progress; it counts bytes handed to the socket, not
    // bytes the peer has read.
    log_[logIndex].bodyBytesSent = sent;
  }
  if (fault && fault->kind == HttpFault::Stall) {
    // Holds the link open and silent until the fixture stops or the peer leaves.
    while (!stopping_) {
      char c;
      // Does not block: EAGAIN means the peer is still there but silent, and 0 that it has closed
      // or stop has shut the link.
      ssize_t r = ::recv(fd, &c, 1, MSG_DONTWAIT);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  finish();
}

}  // namespace velmora::testing
