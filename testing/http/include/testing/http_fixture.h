#pragma once
// A loopback HTTP/1.1 server for the download tests: whole files and single
// byte ranges, with faults scripted per request (a link dropped after N
// bytes, a stall, 200 to a range, a wrong Content-Range) and a rate cap. It
// keeps a log of every request and the body bytes it sent.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct HttpResource {
  std::shared_ptr<const std::vector<uint8_t>> data;
  std::optional<std::string> lastModified = std::nullopt;
  // When set, every request gets "302 Found" with this Location instead.
  std::optional<std::string> redirectTo = std::nullopt;
  // When not 0, HEAD is answered with this status and no body: 405 as
  // servers that do not allow HEAD, 403 as addresses signed for GET alone.
  int headStatus = 0;
};

struct HttpFault {
  // WrongContentRange shifts the whole range named in a 206 by one byte;
  // WrongRangeFirst, WrongRangeLast and WrongRangeTotal each get only that
  // field of Content-Range wrong by one, the body being the right bytes.
  // LengthOneShort and LengthOneOver answer 200 with the whole file (the
  // range ignored) under a Content-Length one below or one above its size,
  // the body as long as the header says (one over: the file, then the link
  // closes).
  enum Kind {
    DropAfter,
    Stall,
    IgnoreRange,
    WrongContentRange,
    WrongRangeFirst,
    WrongRangeLast,
    WrongRangeTotal,
    LengthOneShort,
    LengthOneOver
  };
  Kind kind = DropAfter;
  uint64_t bytes = 0;     // body bytes sent before a drop or a stall
  bool rangedOnly = false;  // only requests with a Range header take it
};

struct HttpRequestRecord {
  std::string method;
  std::string path;
  bool ranged = false;
  uint64_t first = 0;  // the range asked for (inclusive); for a whole file 0..size-1
  uint64_t last = 0;
  int status = 0;
  uint64_t bodyBytesSent = 0;
};

class HttpFixture {
public:
  HttpFixture();
  ~HttpFixture();
  HttpFixture(const HttpFixture&) = delete;
  HttpFixture& operator=(const HttpFixture&) = delete;

  // Listens on 127.0.0.1 with a port of the system's choosing.
  bool start();
  void stop();
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

  void setResource(const std::string& path, HttpResource resource);
  // Faults apply to the next matching requests of the path, one each, in order.
  void addFault(const std::string& path, HttpFault fault);
  void clearFaults();
  // Body bytes per second for every response; 0 lifts the cap.
  void setRateLimit(uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }

  std::vector<HttpRequestRecord> log() const;
  void clearLog();
  uint64_t totalBodyBytes() const { return totalBytes_.load(); }

private:
  void acceptLoop();
  void workerLoop();
  void serve(int fd);
  bool sendAll(int fd, const void* data, size_t n);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> rate_{0};
  std::atomic<uint64_t> totalBytes_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::map<std::string, HttpResource> resources_;
  std::map<std::string, std::deque<HttpFault>> faults_;
  std::vector<HttpRequestRecord> log_;
  // Connections are served by workers that wait for the next one; a worker
  // is added only when every one is busy, so links are still served side by
  // side.
  std::vector<std::thread> workers_;
  std::deque<int> pending_;
  size_t idleWorkers_ = 0;
  std::condition_variable work_;
  std::vector<int> openFds_;
};

// Deterministic bytes for a test file of the given size.
std::shared_ptr<const std::vector<uint8_t>> MakeTestData(size_t size, uint32_t seed = 1);

}  // namespace velmora::testing
