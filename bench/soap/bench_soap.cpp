// 1,000 SendMessage calls of a 2 KiB message on one session, over HTTP and
// HTTPS, with and without keeping the connection between calls. The gap
// between the two kinds is the cost of connection (and TLS) set-up. RATIO
// keepalive_vs_new_<http|https>: the median call keeping its connection over
// the median call opening a fresh one, in the same run, every call answered
// (goals: 1.0 or less over HTTP, 0.5 or less over HTTPS, where the handshake
// is most of a call). 200 calls each with VELMORA_BENCH_QUICK.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <vector>

#include "velbench/ratio.h"
#include "corehelp/web_pbmsg_sender.h"
#include "soapfixtures/soap_fixtures.h"

namespace {

using velmora::testing::FleetService;
using velmora::testing::TestPki;

// Median call time (µs) by {tls, keepalive}; nothing when a call failed.
std::map<std::pair<bool, bool>, std::optional<double>> g_median;

void BM_SendMessage(benchmark::State& state) {
  std::signal(SIGPIPE, SIG_IGN);
  const bool tls = state.range(0) != 0;
  const bool keepAlive = state.range(1) != 0;
  std::optional<velmora::testing::TlsServerConfig> serverTls;
  NS_PBMSGCLIENT::SoapSenderSettings settings;
  if (tls) {
    const auto& pki = TestPki::get();
    serverTls = velmora::testing::TlsServerConfig{pki.serverPem, "", pki.caFile, false};
    settings.https = true;
    settings.clientAuthentication = true;
    settings.caFile = pki.caFile;
    settings.clientKeyFile = pki.clientPem;
    settings.clientKeyPassword = pki.clientPassword;
  }
  FleetService svc(serverTls);
  settings.url = svc.url();
  settings.keepAlive = keepAlive;
  NS_PBMSGCLIENT::CPBMsgSoapSenderClient sender(settings);
  auto& holder = NS_PBMSGCLIENT::CPBMsgSenderHolder::instance();
  holder.ResetSessions();
  // 2 KiB of Base64 text, as a serialised message travels.
  const std::string message(2048, 'Q');
  std::string output;
  // The session is opened before timing starts: the benchmark is about sends.
  if (!holder.SendWithSession(sender, "bench.Message", message, false, output)) {
    state.SkipWithError("loopback service did not answer");
    return;
  }
  std::vector<double> micros;
  micros.reserve(size_t(state.max_iterations));
  size_t failures = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    failures += !holder.SendWithSession(sender, "bench.Message", message, true, output);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["calls_per_s"] = benchmark::Counter(double(micros.size()), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["connections"] = double(svc.connectionsAccepted());
  state.counters["failures"] = double(failures);
  g_median[{tls, keepAlive}] = failures ? std::nullopt : std::optional<double>(velbench::Median(micros));
  if (g_median.count({tls, !keepAlive})) {
    const std::string name = std::string("keepalive_vs_new_") + (tls ? "https" : "http");
    const std::string goal = tls ? "<=0.5" : "<=1.0";
    const auto kept = g_median[{tls, true}], fresh = g_median[{tls, false}];
    if (kept && fresh && *fresh > 0) velbench::PrintRatio(name, *kept / *fresh, goal);
    else velbench::PrintFailed(name, goal);
  }
}

}  // namespace

BENCHMARK(BM_SendMessage)
    ->ArgNames({"tls", "keepalive"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(velbench::Pick(1000, 200))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
