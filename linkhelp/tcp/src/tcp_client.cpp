/*
 * Holds one outgoing TCP connection and exchanges requests and answers over it. Connect opens the
 * socket and starts a reader thread, which appends incoming bytes to the ring and sets
 * receiveEvent_. SendDataToClient empties the ring before it writes, and ReadDataFromClient waits
 * for the event and drains the ring. The reader reports the end of the connection through
 * peerClosed_ but leaves the descriptors open; CloseConnection wakes it through an eventfd, joins
 * it and then closes them.
 */
#include "linkhelp/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "debug_output.h"

namespace linkhelp {

namespace {
constexpr uint32_t kLongestClientReadWait = 2000;
constexpr size_t kReadChunk = 8191;
constexpr int kReaderPollMs = 3000;

// Joins surrogate pairs before encoding: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
// written as F0 9F 98 80. A surrogate without its partner is encoded alone in three bytes.
std::string toUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool resolveIPv4(const std::u16string& host, uint32_t port, sockaddr_in& out) {
  if (port > 0xFFFF) return false;
  const std::string name = toUtf8(host);
  // An embedded NUL would end the name early at c_str() and look up a different host.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  // The AF_INET hint makes the address a sockaddr_in; only the first result is used.
  std::memcpy(&out, result->ai_addr, sizeof(sockaddr_in));
  out.sin_port = htons(static_cast<uint16_t>(port));
  freeaddrinfo(result);
  return true;
}

// A connect that gives up at the time-out or as soon as the exit event is
// set, instead of blocking for as long as the system keeps retrying.
bool connectWithin(int fd, const sockaddr_in& addr, std::chrono::milliseconds timeout, ExitEvent exitEvent) {
  // The old flags come back only on success, so the caller has to close the descriptor after a
  // failure, as Connect does.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (exitEvent && exitEvent->isSet()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      // Waits in slices of at most 20 ms so that the exit event is noticed soon.
      const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    // poll also reports a failed connect as ready; SO_ERROR tells the two apart.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  return fcntl(fd, F_SETFL, flags) == 0;
}
}  // namespace

CTcpClient::CTcpClient() = default;

CTcpClient::~CTcpClient() { CloseConnection(); }

// fd_ stays open after the peer has gone, until CloseConnection runs, so it is not enough by
// itself.
bool CTcpClient::IsConnected() const { return fd_ >= 0 && !peerClosed_; }

HRESULT CTcpClient::Connect(const DevicePara2& para, ExitEvent ownEvent) {
  const uint32_t port = para.DevicePara.dwDataPort;
  const ExitEvent exitEvent = para.DevicePara.hExitEvent ? para.DevicePara.hExitEvent : ownEvent;
  // An open connection to the same address and port is kept; only the read wait and the exit event
  // are renewed.
  if (IsConnected() && port == remotePort_ && para.strIpAddress == remoteAddress_) {
    readWait_ = para.DevicePara.ReadTotalTimeout;
    exitEvent_ = exitEvent;
    return S_OK;
  }
  // Also needed when the peer closed first: the old reader must be joined, because assigning to a
  // joinable std::thread terminates the process.
  CloseConnection();

  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return S_FALSE;
  remotePort_ = port;
  remoteAddress_ = para.strIpAddress.substr(0, 31);

  // Closing resets the connection at once instead of lingering.
  linger lg{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  sockaddr_in addr{};
  if (!resolveIPv4(para.strIpAddress, port, addr) || !connectWithin(fd, addr, connectTimeout_, exitEvent)) {
    close(fd);
    return S_FALSE;
  }
  // A peer that stops reading must not hold a send forever.
  timeval tv{static_cast<time_t>(connectTimeout_.count() / 1000),
             static_cast<suseconds_t>((connectTimeout_.count() % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    close(fd);
    return S_FALSE;
  }
  // Set only once the socket and the eventfd both exist, because CloseConnection takes fd_ >= 0 to
  // mean that there is something to shut down, wake and close.
  fd_ = fd;
  wakeFd_ = wake;
  // Cleared before the thread starts, or it could overwrite a close the reader has already seen.
  peerClosed_ = false;
  try {
    reader_ = std::thread([this, fd, wake] { ReaderLoop(fd, wake); });
  } catch (const std::system_error&) {
    close(fd_);
    close(wakeFd_);
    fd_ = wakeFd_ = -1;
    return S_FALSE;
  }
  readWait_ = para.DevicePara.ReadTotalTimeout;
  exitEvent_ = exitEvent;
  return S_OK;
}

void CTcpClient::CloseConnection() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // The eventfd cannot be full after one write; nothing else to do.
  }
  // The reader is gone before its descriptor is closed and can be reused.
  if (reader_.joinable()) reader_.join();
  close(fd_);
  close(wakeFd_);
  fd_ = wakeFd_ = -1;
  peerClosed_ = false;
}

void CTcpClient::ReaderLoop(int fd, int wakeFd) {
  uint8_t buffer[kReadChunk];
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int r = poll(fds, 2, kReaderPollMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      peerClosed_ = true;
      break;
    }
    if (r == 0) continue;
    // Tested before the data, so a peer that keeps sending cannot delay the close.
    if (fds[1].revents) break;  // the owner closes the connection
    if (fds[0].revents) {
      // The socket is back in blocking mode, and poll can report it readable with nothing to
      // fetch. A blocking recv would then leave the reader deaf to the wake-up.
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        ring_.Append(buffer, static_cast<size_t>(n), &receiveEvent_);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      peerClosed_ = true;  // orderly close or a network error
      break;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "Exit Thread_ClientRead(%X)!\n", static_cast<unsigned>(syscall(SYS_gettid)));
  tcp::DebugOutput(text);
}

HRESULT CTcpClient::Disconnect() {
  CloseConnection();
  return S_OK;
}

// Returns S_OK only when every byte was handed to the socket. If 100 of 300 bytes go out before a
// failure, the result is S_FALSE and the reported count stays 0.
HRESULT CTcpClient::SendDataToClient(long length, const uint8_t* data, long* actualBytes) {
  if (!actualBytes) return E_POINTER;
  *actualBytes = 0;
  if (length < 0) return E_INVALIDARG;
  if (!data && length > 0) return E_POINTER;
  if (!IsConnected()) return S_FALSE;
  // Earlier bytes are dropped before the request leaves, so a reply that
  // comes back at once is never thrown away with them.
  ring_.Clear(&receiveEvent_);
  size_t sent = 0;
  while (sent < static_cast<size_t>(length)) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
    const ssize_t n = send(fd_, data + sent, static_cast<size_t>(length) - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return S_FALSE;
    sent += static_cast<size_t>(n);
  }
  *actualBytes = length;
  return S_OK;
}

HRESULT CTcpClient::ReadDataFromClient(long maxBytes, uint8_t* data, long* actualBytes) {
  if (!actualBytes) return E_POINTER;
  *actualBytes = 0;
  if (maxBytes < 0) return E_INVALIDARG;
  if (!data && maxBytes > 0) return E_POINTER;
  // After the peer closed, what it sent last is still handed out.
  if (!IsConnected() && ring_.Size() == 0) return S_FALSE;
  if (readWait_ > kLongestClientReadWait) readWait_ = kLongestClientReadWait;
  // The order matters: index 0 means data, index 1 the exit event, and the test on which relies on
  // it.
  std::vector<const velmora::ManualResetEvent*> events{&receiveEvent_};
  if (exitEvent_) events.push_back(exitEvent_);
  // A wake-up that yields no bytes leads to another wait, three at most, while a time-out or the
  // exit event ends the call at once. With the wait capped at 2000 ms, the waits add up to about 6
  // seconds at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto which = velmora::ManualResetEvent::waitAny(events, std::chrono::milliseconds(readWait_));
    if (!which || *which != 0) return S_FALSE;
    const size_t n = ring_.Drain(data, static_cast<size_t>(maxBytes), &receiveEvent_);
    if (n > 0) {
      *actualBytes = static_cast<long>(n);
      return S_OK;
    }
  }
  return S_FALSE;
}

}  // namespace linkhelp
