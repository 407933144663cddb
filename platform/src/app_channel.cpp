/*
 * Passes small fixed-size messages between processes over a Unix stream socket whose path is
 * derived from a channel name. The server binds that path and runs one thread, which takes
 * connections one after another, gathers a sender's bytes and hands the whole messages to the
 * handler on that same thread. A client connects, writes its records and closes, and the close is
 * what normally ends a request. Shutdown goes through a pipe polled beside the socket, so the
 * thread has ended before its descriptors are closed.
 */
#include "platform/app_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/byte_io.h"
#include "platform/folders.h"

namespace velmora {

namespace {

constexpr size_t kMessageBytes = 20;  // u32 message, u64 wParam, u64 lParam
constexpr size_t kMaxMessages = 64;   // per connection; a request is a handful

// A path that does not fit with its terminator is refused, since a cut one would name a different
// socket. On Linux sun_path holds 108 bytes, so 107 characters fit and 108 do not.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

int connectTo(std::string_view name) {
  sockaddr_un addr;
  if (!fillAddress(appChannelPath(name), addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Server and client each work the path out for themselves, so they meet only when both see the
// same XDG_RUNTIME_DIR. An empty variable counts as unset.
std::filesystem::path appChannelPath(std::string_view name) {
  std::filesystem::path dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
    dir = run;
  else
    dir = commonDataFolder();
  return dir / (sanitizeFileName(name, 80) + ".sock");
}

struct AppChannelServer::Impl {
  int listenFd = -1;
  int wakeFds[2] = {-1, -1};
  std::filesystem::path path;
  Handler handler;
  std::thread thread;

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The pipe is looked at before the listener, so a shutdown wins over connections still
      // waiting.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      handleConnection(fd);
      ::close(fd);
    }
  }

  void handleConnection(int fd) {
    // Only our own user may steer us.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
    std::vector<uint8_t> buf;
    uint8_t chunk[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // A sender writes its few messages at once; one that stalls is dropped
      // so the channel never hangs on it.
      if (::poll(&p, 1, 2000) <= 0) break;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buf.insert(buf.end(), chunk, chunk + n);
      // Tested after the append, so the buffer can pass 1280 bytes by up to 255; the message count
      // in the loop below still holds the limit.
      if (buf.size() >= kMessageBytes * kMaxMessages) break;
    }
    ByteReader r(buf.data(), buf.size());
    // A cut record at the end is ignored: 50 bytes give two messages and leave 10 unused.
    for (size_t i = 0; i < kMaxMessages && r.remaining() >= kMessageBytes; ++i) {
      AppMessage m;
      r.u32le(m.message);
      r.u64le(m.wParam);
      r.u64le(m.lParam);
      if (handler) handler(m);
    }
  }
};

std::unique_ptr<AppChannelServer> AppChannelServer::listen(std::string_view name, Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->path = appChannelPath(name);
  std::error_code ec;
  std::filesystem::create_directories(impl->path.parent_path(), ec);
  sockaddr_un addr;
  if (!fillAddress(impl->path, addr)) return nullptr;
  if (appChannelExists(name)) return nullptr;  // a live listener keeps its name
  ::unlink(impl->path.c_str());                // a stale socket of a program that died
  impl->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->listenFd < 0) return nullptr;
  // The socket file gets its permissions at bind, so the mask must be in place by then. It belongs
  // to the whole process and is put back at once.
  mode_t old = ::umask(0077);
  int rc = ::bind(impl->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (rc != 0 || ::listen(impl->listenFd, 8) != 0 || ::pipe2(impl->wakeFds, O_CLOEXEC) != 0) {
    ::close(impl->listenFd);
    return nullptr;
  }
  impl->handler = std::move(handler);
  // The Impl stays at its heap address when the unique_ptr moves into the server, so this pointer
  // holds until the destructor has joined the thread. The handler is set before the thread starts.
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<AppChannelServer>(new AppChannelServer(std::move(impl)));
}

AppChannelServer::AppChannelServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AppChannelServer::~AppChannelServer() {
  // Wake, join, then close: closing first could let a descriptor number be reused while the thread
  // still polls it. The join waits for a connection being handled, so the server must not be
  // destroyed from its own handler.
  const char wake = 1;
  if (::write(impl_->wakeFds[1], &wake, 1) < 0) {
    // the pipe cannot be full with one byte; nothing else to do
  }
  impl_->thread.join();
  ::close(impl_->listenFd);
  ::close(impl_->wakeFds[0]);
  ::close(impl_->wakeFds[1]);
  ::unlink(impl_->path.c_str());
}

// Probes by really connecting; the listener sees a connection without bytes and calls no handler.
bool appChannelExists(std::string_view name) {
  int fd = connectTo(name);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool postAppMessages(std::string_view name, const AppMessage* messages, size_t count) {
  int fd = connectTo(name);
  if (fd < 0) return false;
  ByteWriter w;
  for (size_t i = 0; i < count; ++i) {
    w.u32le(messages[i].message);
    w.u64le(messages[i].wParam);
    w.u64le(messages[i].lParam);
  }
  const auto& bytes = w.buffer();
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. A send may take
    // part of the bytes, hence the loop; success means the socket took them, not that the handler
    // has run.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(fd);
  return sent == bytes.size();
}

}  // namespace velmora
