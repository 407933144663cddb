// 64 station controllers on loopback, each doing request/reply exchanges of
// 64 bytes, against CTcpServer (answering from its receive callback) and
// against a minimal Asio echo server with the same number of threads.
// Reports exchanges per second and the p50/p99 round trip, and RATIO
// station_vs_asio: the station server's median time for the same exchanges
// over the echo server's (goal: 1.5 or less).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

#include "velbench/ratio.h"
#include "linkhelp/tcp_server.h"

namespace {

constexpr int kClients = 64;
constexpr int kMessage = 64;
constexpr int kWorkingThreads = 4;

uint16_t freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

struct Result {
  double seconds = 0;
  std::vector<double> latencyUs;
};

// Every client connects first, then all start together.
Result runClients(uint16_t port, int exchanges) {
  std::vector<std::vector<double>> lat(kClients);
  std::vector<int> fds(kClients, -1);
  for (int c = 0; c < kClients; ++c) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && tries < 50; ++tries) {
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fd = socket(AF_INET, SOCK_STREAM, 0);
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds[c] = fd;
  }
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      lat[c].reserve(static_cast<size_t>(exchanges));
      uint8_t req[kMessage], rep[kMessage];
      for (int i = 0; i < kMessage; ++i) req[i] = static_cast<uint8_t>(c + i);
      auto exchange = [&] {
        if (send(fds[c], req, kMessage, MSG_NOSIGNAL) != kMessage) return false;
        for (int got = 0; got < kMessage;) {
          ssize_t r = recv(fds[c], rep + got, kMessage - got, 0);
          if (r <= 0) return false;
          got += static_cast<int>(r);
        }
        return true;
      };
      // One untimed exchange first: a connection the server has not taken
      // from its listen queue yet is not served, and the wait for it (64
      // clients at once against a short queue) is not the exchanges' time.
      const bool served = exchange();
      ++ready;
      if (!served) return;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < exchanges; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!exchange()) return;
        lat[c].push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      }
    });
  }
  while (ready < kClients) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  for (auto& t : threads) t.join();
  Result r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& l : lat) r.latencyUs.insert(r.latencyUs.end(), l.begin(), l.end());
  for (int fd : fds) close(fd);
  return r;
}

void report(benchmark::State& state, Result r, int exchanges) {
  const double expected = static_cast<double>(kClients) * exchanges;
  std::sort(r.latencyUs.begin(), r.latencyUs.end());
  auto pct = [&](double p) {
    return r.latencyUs.empty() ? 0.0 : r.latencyUs[static_cast<size_t>(p * static_cast<double>(r.latencyUs.size() - 1))];
  };
  state.counters["exchanges_per_s"] = static_cast<double>(r.latencyUs.size()) / r.seconds;
  state.counters["p50_us"] = pct(0.50);
  state.counters["p99_us"] = pct(0.99);
  state.counters["completed"] = static_cast<double>(r.latencyUs.size()) / expected;
  state.SetIterationTime(r.seconds);
}

// The station server answers each arrival from its receive callback.
std::optional<Result> runStation(int exchanges) {
  const uint16_t port = freePort();
  linkhelp::CTcpServer server;
  server.SetReceiveCallback([&server](const linkhelp::TCPCLIENT& c, const uint8_t* bytes, long n) {
    long sent = 0;
    server.SendDataToServer(c.strIp, c.dwTcpPort, n, bytes, &sent);
  });
  linkhelp::DevicePara2 para;
  para.DevicePara.dwDataPort = port;
  para.DevicePara.dwMaxClient = kClients;
  if (server.StartServer(para) != linkhelp::S_OK) return std::nullopt;
  return runClients(port, exchanges);
}

void BM_StationServer(benchmark::State& state) {
  const int exchanges = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto r = runStation(exchanges);
    if (!r) {
      state.SkipWithError("server did not start");
      return;
    }
    report(state, *r, exchanges);
  }
}

// The reference: the smallest Asio echo server, same thread count.
class EchoSession : public std::enable_shared_from_this<EchoSession> {
public:
  explicit EchoSession(asio::ip::tcp::socket s) : socket_(std::move(s)) {}
  void Read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buf_), [self](std::error_code ec, size_t n) {
      if (!ec) self->Write(n);
    });
  }

private:
  void Write(size_t n) {
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(buf_, n), [self](std::error_code ec, size_t) {
      if (!ec) self->Read();
    });
  }
  asio::ip::tcp::socket socket_;
  uint8_t buf_[16384];
};

Result runAsio(int exchanges) {
    const uint16_t port = freePort();
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    std::function<void()> accept = [&] {
      acceptor.async_accept([&](std::error_code ec, asio::ip::tcp::socket s) {
        if (ec) return;
        s.set_option(asio::ip::tcp::no_delay(true));
        std::make_shared<EchoSession>(std::move(s))->Read();
        accept();
      });
    };
    accept();
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkingThreads; ++i) threads.emplace_back([&] { io.run(); });
    Result r = runClients(port, exchanges);
    io.stop();
    for (auto& t : threads) t.join();
    return r;
}

void BM_AsioEchoReference(benchmark::State& state) {
  const int exchanges = static_cast<int>(state.range(0));
  for (auto _ : state) report(state, runAsio(exchanges), exchanges);
}

// The station server's time for the same exchanges over the echo server's,
// run alternately, medians of the exchanges' own time (from the start signal
// to the last reply); every exchange must have completed.
void BM_RatioToAsio(benchmark::State& state) {
  const int exchanges = velbench::Smoke() ? 200 : velbench::Pick(10000, 2000);
  const size_t expected = static_cast<size_t>(kClients) * static_cast<size_t>(exchanges);
  velbench::Medians m;
  for (auto _ : state) {
    std::vector<double> station, echo;
    for (int i = 0, reps = velbench::Pick(5, 3); i < reps; ++i) {
      auto s = runStation(exchanges);
      if (!s || s->latencyUs.size() != expected) m.ok = false;
      if (s) station.push_back(s->seconds);
      const Result a = runAsio(exchanges);
      if (a.latencyUs.size() != expected) m.ok = false;
      echo.push_back(a.seconds);
    }
    m.ours = velbench::Median(station);
    m.reference = velbench::Median(echo);
  }
  velbench::Report(state, "station_vs_asio", m, "<=1.5", "exchanges went missing");
}

BENCHMARK(BM_RatioToAsio)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationServer)->Arg(velbench::Smoke() ? 200 : 10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsioEchoReference)->Arg(velbench::Smoke() ? 200 : 10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
