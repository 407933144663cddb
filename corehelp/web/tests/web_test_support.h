#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "corehelp/web_bstr.h"

namespace webtest {

// A BSTR the test owns.
class Bstr {
public:
  Bstr() = default;
  explicit Bstr(const char16_t* s) : b_(SysAllocString(s)) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* out() { SysFreeString(b_); b_ = nullptr; return &b_; }
  std::u16string str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

private:
  BSTR b_ = nullptr;
};

inline std::u16string take(BSTR& b) {
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  b = nullptr;
  return s;
}

// Every test gets its own data folder (the web settings live there) and no
// inherited trust-store override.
class WebTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dataDir;
};

// A loopback peer that misbehaves on purpose. Every request is answered with
// `head` (status line and headers as they stand), then `bodyStart`,
// `fillBytes` copies of `fill` made on the fly (so a huge reply costs this
// process nothing), then `bodyEnd`; with a gap, one byte at a time, a gap
// apart. It stops when the peer leaves or the server is destroyed.
class MisbehavingServer {
public:
  struct Script {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n";
    std::string bodyStart;
    char fill = 'A';
    uint64_t fillBytes = 0;
    std::string bodyEnd;
    std::chrono::milliseconds gap{0};
  };
  explicit MisbehavingServer(Script script);
  ~MisbehavingServer();
  std::string url(const std::string& path = "/") const;
  size_t requests() const { return requests_; }

private:
  void serve(int fd);
  Script script_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

// `openssl s_server` on 127.0.0.1 as the TLS peer: it presents certFile
// (with the chain file's certificates), and for each SOAP request that
// arrives writes the next of `answers` (whole HTTP responses) back.
class OpensslServer {
public:
  OpensslServer(const std::string& certAndKeyFile, const std::string& chainFile, std::vector<std::string> answers);
  ~OpensslServer();
  bool up() const { return port_ > 0; }
  std::string url(const std::string& path = "/") const;
  // Requests answered so far.
  size_t answered() const { return answered_; }

private:
  void pump();
  int pid_ = -1;
  int toServer_ = -1, fromServer_ = -1;
  uint16_t port_ = 0;
  std::vector<std::string> answers_;
  std::atomic<size_t> answered_{0};
  std::atomic<bool> stop_{false};
  std::thread pumper_;
};

// A whole HTTP response carrying body as text/xml, the link kept open.
std::string httpAnswer(const std::string& body);

// The envelope of a SOAP answer up to the text of one element, and its end.
std::string soapAnswerStart(const std::string& ns, const std::string& response, const std::string& inner,
                            const std::string& field);
std::string soapAnswerEnd(const std::string& response, const std::string& inner, const std::string& field);

// This process's resident memory and its peak since the last reset, in KiB.
long residentKiB();
long peakResidentKiB();
void resetPeakResident();

}  // namespace webtest
