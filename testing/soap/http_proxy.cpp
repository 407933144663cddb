// A forward proxy for the proxy tests: Basic Proxy-Authorization checked,
// targets limited to 127.0.0.1, bytes relayed both ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "soapfixtures/soap_fixtures.h"

namespace velmora::testing {

struct HttpProxy::Impl {
  int listenFd = -1;
  uint16_t port = 0;
  std::string expected;  // "Basic <base64>"
  std::atomic<bool> stop{false};
  mutable std::mutex lock;
  std::vector<Seen> seen;
  std::vector<std::thread> workers;
  std::thread acceptThread;

  void acceptLoop();
  void serve(int client);
};

namespace {

// Tested before each read, so the head can pass it by less than one 4096-byte buffer.
constexpr size_t kMaxHead = 64 * 1024;

// send() may take part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// return; otherwise SIGPIPE could end the whole test process.
bool sendAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// The caller owns the returned descriptor; a failed connect closes it here and gives -1.
int connectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// "127.0.0.1:<port>" -> port; 0 for any other host.
uint16_t loopbackPort(const std::string& hostPort) {
  const std::string prefix = "127.0.0.1:";
  if (hostPort.compare(0, prefix.size(), prefix) != 0) return 0;
  unsigned long p = std::strtoul(hostPort.c_str() + prefix.size(), nullptr, 10);
  // The range is checked before narrowing: 70000 would otherwise wrap to port 4464. Text without
  // digits parses as 0 and is refused.
  return p > 0 && p < 65536 ? static_cast<uint16_t>(p) : 0;
}

void relay(int a, int b, const std::atomic<bool>& stop) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (!stop) {
    // The timeout lets an idle connection notice `stop`.
    int r = ::poll(fds, 2, 200);
    if (r < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors are read as well: recv() then reports the end and the loop returns,
      // where ignoring them would make poll() spin.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n <= 0 || !sendAll(fds[1 - i].fd, buf, size_t(n))) return;
      }
    }
  }
}

}  // namespace

HttpProxy::HttpProxy(std::string user, std::string password) : impl_(std::make_unique<Impl>()) {
  std::string creds = user + ":" + password;
  // Base64 takes four characters per started group of three bytes, plus the NUL that
  // EVP_EncodeBlock appends. Seven bytes of credentials need 13; the call returns 12 and the
  // resize drops the NUL.
  std::string b64(4 * ((creds.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(creds.data()), int(creds.size()));
  b64.resize(size_t(n));
  impl_->expected = "Basic " + b64;
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and getsockname() reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (impl_->listenFd < 0 || ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(impl_->listenFd, 16) != 0 ||
      ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("proxy: cannot listen on 127.0.0.1");
  impl_->port = ntohs(a.sin_port);
  // Started last, because the loop uses the listening socket at once.
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

HttpProxy::~HttpProxy() {
  impl_->stop = true;
  // The accept thread must be joined before the workers: it is the one that adds to `workers`,
  // which has no lock. The socket is closed once nobody polls it.
  impl_->acceptThread.join();
  for (auto& t : impl_->workers) t.join();
  ::close(impl_->listenFd);
}

uint16_t HttpProxy::port() const { return impl_->port; }

std::vector<HttpProxy::Seen> HttpProxy::seen() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->seen;
}

void HttpProxy::Impl::acceptLoop() {
  while (!stop) {
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // The worker now owns the client descriptor and closes it on every path.
    workers.emplace_back([this, c] { serve(c); });
  }
}

void HttpProxy::Impl::serve(int client) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead && !stop) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    // A client that leaves before the blank line has no complete head, and is closed without a
    // reply.
    if (n <= 0) break;
    head.append(buf, size_t(n));
  }
  size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    ::close(client);
    return;
  }
  // Reads do not stop at the blank line, so the start of a body or of tunnelled data may already
  // be here and has to be passed on.
  std::string rest = head.substr(end + 4);
  // Keeps the last header's line end, so the search in the loop below finds one for every line.
  head.resize(end + 2);
  std::string requestLine = head.substr(0, head.find("\r\n"));
  // Header lines, with the proxy's own header taken out.
  std::string auth, forwarded;
  size_t pos = requestLine.size() + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    std::string line = head.substr(pos, e - pos);
    pos = e + 2;
    // Header names ignore case; 20 is the length of the name with its colon.
    if (strncasecmp(line.c_str(), "Proxy-Authorization:", 20) == 0) {
      auth = line.substr(20);
      while (!auth.empty() && auth[0] == ' ') auth.erase(0, 1);
    } else {
      forwarded += line + "\r\n";
    }
  }
  // Without the header `auth` is empty, which cannot match, as the expected text starts with
  // "Basic ".
  bool ok = auth == expected;
  {
    // Recorded before any reply is sent, so a client that has its answer can already find the
    // entry in seen().
    std::lock_guard<std::mutex> g(lock);
    seen.push_back({requestLine, ok});
  }
  if (!ok) {
    static const char k407[] =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"loopback\"\r\n"
        "Content-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(client, k407, sizeof k407 - 1);
    ::close(client);
    return;
  }
  std::string method = requestLine.substr(0, requestLine.find(' '));
  std::string target = requestLine.substr(method.size() + 1);
  std::string version = target.substr(target.find(' '));
  target.resize(target.find(' '));
  int upstream = -1;
  if (method == "CONNECT") {
    uint16_t port = loopbackPort(target);
    // Port 0 stands for a target that is not on loopback; `upstream` stays -1 and the client gets
    // a 502.
    if (port) upstream = connectLoopback(port);
    const char* reply = upstream >= 0 ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                      : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    sendAll(client, reply, strlen(reply));
    // Early tunnel data must reach the target before relay() sends anything newer.
    if (upstream >= 0 && !rest.empty()) sendAll(upstream, rest.data(), rest.size());
  } else if (target.compare(0, 7, "http://") == 0) {
    size_t slash = target.find('/', 7);
    std::string hostPort = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    std::string path = slash == std::string::npos ? "/" : target.substr(slash);
    uint16_t port = loopbackPort(hostPort);
    if (port) upstream = connectLoopback(port);
    if (upstream >= 0) {
      // The target sees "GET /a HTTP/1.1" and the client's headers without the proxy credentials.
      std::string out = method + " " + path + version + "\r\n" + forwarded + "\r\n" + rest;
      sendAll(upstream, out.data(), out.size());
    } else {
      const char* reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      sendAll(client, reply, strlen(reply));
    }
  }
  if (upstream >= 0) {
    // Blocks until either side ends or the proxy stops; both sockets are closed after it.
    relay(client, upstream, stop);
    ::close(upstream);
  }
  ::close(client);
}

}  // namespace velmora::testing
