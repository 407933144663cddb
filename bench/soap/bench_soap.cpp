// 1,000 SendMessage calls of a 2 KiB message on one session, over HTTP and
// HTTPS, with and without keeping the connection between calls. The gap
// between the two kinds is the cost of connection (and TLS) set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include "corehelp/web_pbmsg_sender.h"
#include "soapfixtures/soap_fixtures.h"

namespace {

using velmora::testing::FleetService;
using velmora::testing::TestPki;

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
}

}  // namespace

BENCHMARK(BM_SendMessage)
    ->ArgNames({"tls", "keepalive"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
