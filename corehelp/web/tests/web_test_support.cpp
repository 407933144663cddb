/*
 * Runs the shared fixture and the two loopback peers that web tests talk to. The fixture isolates
 * a test through environment variables and a temporary folder. Both peers listen on a port the
 * system picks, work on background threads and tell the test their address through url(). Their
 * destructors set a stop flag and join those threads before closing the descriptors the threads
 * use. The remaining functions build HTTP and SOAP answers as plain strings and report the memory
 * use of the process.
 */
#include "web_test_support.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "corehelp/web_pbmsg_sender.h"
#include "platform/folders.h"
#include "test_support.h"

namespace webtest {

void WebTest::SetUp() {
  // A peer that drops a connection must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  auto dir = velmora::makeTempFolder("velmora-webtest");
  ASSERT_TRUE(dir);
  dataDir = *dir;
  setenv("VELMORA_DATA_DIR", dataDir.c_str(), 1);
  unsetenv("SSL_CERT_FILE");
  // The holder is a single instance for the whole process, so sessions from an earlier test would
  // otherwise carry over into this one.
  NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
}

void WebTest::TearDown() {
  std::error_code ec;
  // The error_code form does not throw: a folder that cannot be removed does not fail the test.
  std::filesystem::remove_all(dataDir, ec);
  unsetenv("SSL_CERT_FILE");
}

MisbehavingServer::MisbehavingServer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is zero, so bind takes any free one and getsockname writes the chosen port
  // back into addr. On failure port_ stays 0 and no thread is started.
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1";
    return;
  }
  port_ = ntohs(addr.sin_port);
  // One thread accepts and gives each connection a worker of its own. Only this thread adds to
  // workers_, so the vector needs no lock as long as the destructor joins it first.
  acceptor_ = std::thread([this] {
    for (;;) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 || stop_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

MisbehavingServer::~MisbehavingServer() {
  // The order matters. The flag comes first so that the acceptor sees it when shutdown wakes it
  // from accept4; after its join workers_ can no longer grow and can be walked; the socket is
  // closed last, so its number cannot be reused while accept4 still has it.
  stop_ = true;
  if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : workers_) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

std::string MisbehavingServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void MisbehavingServer::serve(int fd) {
  // The request itself does not matter: its head, then what its length says.
  std::string in;
  char buf[4096];
  size_t headEnd = std::string::npos;
  // Reads until the blank line that ends the head, and gives up looking once 64 KiB have come
  // without one.
  while ((headEnd = in.find("\r\n\r\n")) == std::string::npos && in.size() < 65536) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    in.append(buf, size_t(r));
  }
  if (headEnd != std::string::npos) {
    size_t want = 0;
    size_t at = in.find("Content-Length:");
    if (at == std::string::npos) at = in.find("content-length:");
    // 15 is the length of "Content-Length:"; strtoul skips the space after it. Without the header
    // want stays 0 and no body is awaited.
    if (at != std::string::npos) want = std::strtoul(in.c_str() + at + 15, nullptr, 10);
    // The part after the head is what has already come of the body: with headEnd 200 and 254 bytes
    // read that is 50, so a length of 80 means 30 more. Closing a socket with unread input can
    // reset the connection and cost the client the answer.
    while (in.size() - headEnd - 4 < want) {
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      in.append(buf, size_t(r));
    }
  }
  // Counted before the first byte of the answer, so a client that has its reply finds the request
  // already in requests().
  ++requests_;
  // Returns false once the peer has gone or the server is stopping, which ends the whole answer.
  // Without a gap it loops because send may take only part of the data.
  auto sendPart = [&](const char* p, size_t n) {
    if (script_.gap.count() == 0) {
      while (n > 0 && !stop_) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
      }
      return !stop_;
    }
    for (size_t i = 0; i < n; ++i) {
      if (stop_ || ::send(fd, p + i, 1, MSG_NOSIGNAL) != 1) return false;
      std::this_thread::sleep_for(script_.gap);
    }
    return true;
  };
  bool ok = sendPart(script_.head.data(), script_.head.size()) &&
            sendPart(script_.bodyStart.data(), script_.bodyStart.size());
  // One 64 KiB block is sent over and over. For fillBytes of 200000 that makes three full blocks
  // and a last one of 3392 bytes.
  std::vector<char> fill(64 * 1024, script_.fill);
  for (uint64_t left = script_.fillBytes; ok && left > 0;) {
    size_t n = size_t(std::min<uint64_t>(left, fill.size()));
    ok = sendPart(fill.data(), n);
    left -= n;
  }
  if (ok) sendPart(script_.bodyEnd.data(), script_.bodyEnd.size());
  ::close(fd);
}

OpensslServer::OpensslServer(const std::string& certAndKeyFile, const std::string& chainFile,
                             std::vector<std::string> answers)
    : answers_(std::move(answers)) {
  int in[2], out[2];
  // Every early return in this constructor leaves port_ at 0, which is how up() tells the test
  // that there is no server.
  if (pipe(in) != 0 || pipe(out) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The child reads its input from one pipe and writes both output and errors to the other, so
    // whatever the parent writes is sent on to the TLS client.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    ::close(in[1]);
    ::close(out[0]);
    execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert",
           certAndKeyFile.c_str(), "-key", certAndKeyFile.c_str(), "-cert_chain", chainFile.c_str(), nullptr);
    // Reached only if openssl could not be started. _exit skips the exit handlers and buffered
    // output the child inherited from the test program.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  // The port it took: "ACCEPT 127.0.0.1:<port>".
  std::string seen;
  char buf[512];
  // Waits for the end of the line as well, since a read may stop in the middle of the port number.
  // Each wait for more output lasts at most ten seconds.
  while (seen.find("ACCEPT 127.0.0.1:") == std::string::npos || seen.find('\n', seen.find("ACCEPT")) == std::string::npos) {
    pollfd p{fromServer_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return;
    ssize_t n = ::read(fromServer_, buf, sizeof buf);
    if (n <= 0) return;
    seen.append(buf, size_t(n));
  }
  port_ = uint16_t(std::atoi(seen.c_str() + seen.find("ACCEPT 127.0.0.1:") + 17));
  pumper_ = std::thread([this] { pump(); });
}

void OpensslServer::pump() {
  // What the client sends comes back on s_server's output; each complete
  // envelope is one request.
  std::string seen;
  char buf[4096];
  size_t envelopes = 0;
  while (!stop_ && answered_ < answers_.size()) {
    pollfd p{fromServer_, POLLIN, 0};
    // The short timeout lets the loop look at stop_ ten times a second, so the destructor does not
    // hang on a silent client.
    int r = poll(&p, 1, 100);
    if (r < 0) return;
    if (r == 0) continue;
    ssize_t n = ::read(fromServer_, buf, sizeof buf);
    if (n <= 0) return;
    seen.append(buf, size_t(n));
    // Only a closing tag ends in ":Envelope>"; the opening one has attributes.
    size_t count = 0;
    // Counts over everything seen so far, not just the last read, so a closing tag split between
    // two reads is still found. Two envelopes in one read get two answers.
    for (size_t at = seen.find(":Envelope>"); at != std::string::npos; at = seen.find(":Envelope>", at + 1)) ++count;
    while (envelopes < count && answered_ < answers_.size()) {
      ++envelopes;
      // Counted before it goes out: the client may have read it and the
      // test looked at the count before this thread runs again.
      const std::string& a = answers_[answered_++];
      if (::write(toServer_, a.data(), a.size()) != ssize_t(a.size())) return;
    }
  }
}

OpensslServer::~OpensslServer() {
  stop_ = true;
  // The pumper uses both pipes, so it is joined before the child is ended and the pipes are
  // closed; waitpid then keeps the child from staying behind as a zombie.
  if (pumper_.joinable()) pumper_.join();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (toServer_ >= 0) ::close(toServer_);
  if (fromServer_ >= 0) ::close(fromServer_);
}

std::string OpensslServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string httpAnswer(const std::string& body) {
  // The length is that of the body in bytes, as HTTP wants it, not in characters.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: keep-alive\r\n\r\n" + body;
}

// Only the response element carries the ns prefix; inner and field go without. Names and namespace
// are inserted as they are, with no escaping.
std::string soapAnswerStart(const std::string& ns, const std::string& response, const std::string& inner,
                            const std::string& field) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns=\"" +
         ns + "\"><SOAP-ENV:Body><ns:" + response + "><" + inner + "><" + field + ">";
}

// Closes the elements in reverse order, so it must get the same three names as the start.
std::string soapAnswerEnd(const std::string& response, const std::string& inner, const std::string& field) {
  return "</" + field + "></" + inner + "></ns:" + response + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

long residentKiB() { return velmora::testsupport::residentKiB(); }
long peakResidentKiB() { return velmora::testsupport::peakResidentKiB(); }
void resetPeakResident() { velmora::testsupport::resetPeakResident(); }

}  // namespace webtest
