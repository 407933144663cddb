// The serial link over a pty: how long after a reply's last byte ReadBytes
// returns (the goal: within one poll interval, 20 ms by default), and what a
// read costs in CPU while it waits for bytes that do not come. RATIO
// return_vs_poll_<bytes>: the median wait over the poll interval (goal: 1.0
// or less), every reply read whole.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velbench/ratio.h"
#include "linkhelp/serial_port.h"
#include "platform/manual_reset_event.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    char name[128] = {};
    ptsname_r(master, name, sizeof name);
    slave = name;
  }
  ~Pty() { close(master); }
};

// Plays the instrument: on each request it waits a moment, then writes the
// reply in `chunks` pieces 1 ms apart and notes when the last byte went out.
class Responder {
public:
  Responder(int fd, size_t replyBytes, int chunks) : fd_(fd), reply_(replyBytes, 0x5A), chunks_(chunks) {
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void request() {
    std::lock_guard lock(m_);
    ++requests_;
    cv_.notify_all();
  }
  Clock::time_point lastByteAt() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return answered_ == requests_; });
    return lastByte_;
  }

private:
  void run() {
    std::unique_lock lock(m_);
    while (true) {
      cv_.wait(lock, [&] { return stop_ || answered_ < requests_; });
      if (stop_) return;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      size_t per = (reply_.size() + chunks_ - 1) / chunks_;
      Clock::time_point last{};
      for (size_t off = 0; off < reply_.size(); off += per) {
        if (off) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        size_t n = std::min(per, reply_.size() - off);
        if (::write(fd_, reply_.data() + off, n) != static_cast<ssize_t>(n)) break;
        last = Clock::now();
      }
      lock.lock();
      lastByte_ = last;
      ++answered_;
      cv_.notify_all();
    }
  }

  int fd_;
  std::vector<uint8_t> reply_;
  size_t chunks_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t requests_ = 0, answered_ = 0;
  Clock::time_point lastByte_{};
  bool stop_ = false;
};

void BM_ReplyToReadReturn(benchmark::State& state) {
  const size_t replyBytes = static_cast<size_t>(state.range(0));
  const int chunks = static_cast<int>(state.range(1));
  Pty pty;
  linkhelp::CSerialPort port([&](uint32_t) { return std::optional<std::string>(pty.slave); });
  velmora::ManualResetEvent exit;
  if (port.Open(1, 115200) != 1) {
    state.SkipWithError("pty did not open");
    return;
  }
  port.SetExitEvent(&exit);
  Responder responder(pty.master, replyBytes, chunks);
  std::vector<uint8_t> buf(linkhelp::CSerialPort::kMaxRead);
  std::vector<double> latencies;
  size_t shortReads = 0, incomplete = 0;
  for (auto _ : state) {
    responder.request();
    size_t got = 0;
    Clock::time_point done{};
    while (got < replyBytes) {
      long n = port.Read(buf.data(), static_cast<long>(buf.size()));
      done = Clock::now();
      if (n <= 0) break;
      if (got + static_cast<size_t>(n) < replyBytes) ++shortReads;
      got += static_cast<size_t>(n);
    }
    if (got != replyBytes) ++incomplete;
    auto last = responder.lastByteAt();
    double ms = std::chrono::duration<double, std::milli>(done - last).count();
    latencies.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double p) { return latencies[std::min(latencies.size() - 1, size_t(p * latencies.size()))]; };
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = latencies.back();
  state.counters["poll_interval_ms"] = port.PollInterval();
  state.counters["split_replies"] = static_cast<double>(shortReads);
  // The median wait after the reply's last byte over the poll interval it
  // is held to.
  const std::string name = "return_vs_poll_" + std::to_string(replyBytes);
  if (incomplete || port.PollInterval() == 0) velbench::PrintFailed(name, "<=1.0");
  else velbench::PrintRatio(name, velbench::Median(latencies) / port.PollInterval(), "<=1.0");
}
BENCHMARK(BM_ReplyToReadReturn)->Args({64, 1})->Args({512, 4})->UseManualTime()->Iterations(200);

double threadCpuMs() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A read that waits its whole total wait for nothing: CPU per second waited.
void BM_IdleWaitCpu(benchmark::State& state) {
  Pty pty;
  linkhelp::CSerialPort port([&](uint32_t) { return std::optional<std::string>(pty.slave); });
  velmora::ManualResetEvent exit;
  if (port.Open(1, 19200) != 1) {
    state.SkipWithError("pty did not open");
    return;
  }
  port.SetExitEvent(&exit);
  port.SetReadTotalWait(1000);
  uint8_t buf[64];
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = threadCpuMs();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(port.Read(buf, sizeof buf));
    wall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    cpu += threadCpuMs() - c0;
  }
  state.counters["cpu_ms_per_s_waited"] = wall > 0 ? cpu / wall * 1000.0 : 0;
}
BENCHMARK(BM_IdleWaitCpu)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
