// A 256 MiB file from the loopback fixture, fetched by the product download
// job and by `curl -s -o` in the same run; then a download that the server
// cuts at half, resumed. Counters:
//   job_vs_curl      the job's rate over curl's (goal >= 0.9)
//   resume_bytes     bytes asked on resume over bytes missing (goal 1.0)
//   resume_time      resume time over a full download's (goal <= 0.55)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "testing/http_fixture.h"
#include "update_engine/download_jobs.h"

extern char** environ;

namespace {

using namespace velmora::update;
using velmora::testing::HttpFault;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kSize = 256u * 1024 * 1024;

struct Env {
  HttpFixture server;
  fs::path dir;
  std::shared_ptr<const std::vector<uint8_t>> data = velmora::testing::MakeTestData(kSize);
  Env() {
    server.setResource("/f/setup.run", HttpResource{data, std::string("Wed, 21 Oct 2026 07:28:00 GMT")});
    server.start();
    char tmpl[] = "/tmp/velmora-dlbench-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Env() {
    server.stop();
    fs::remove_all(dir);
  }
  std::string url() { return server.url("/f/setup.run"); }
};

Env& env() {
  static Env e;
  return e;
}

void clean(const std::string& target) {
  for (auto p : {target, DataPathFor(target), IndexPathFor(target)}) fs::remove(p);
}

double runJob(const std::string& target) {
  auto* job = new CProductDownloadThreadJob();
  job->SetUrl(env().url());
  job->SetTargetPath(target);
  auto t0 = Clock::now();
  job->Start();
  job->Wait();
  job->Release();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double runCurl(const std::string& out) {
  std::string url = env().url();
  const char* argv[] = {"/usr/bin/curl", "-s", "-o", out.c_str(), url.c_str(), nullptr};
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  int status;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_JobVersusCurl(benchmark::State& state) {
  std::string target = (env().dir / "job.run").string();
  std::string curlOut = (env().dir / "curl.run").string();
  double job = 0, curl = 0;
  for (auto _ : state) {
    clean(target);
    fs::remove(curlOut);
    curl += runCurl(curlOut);
    job += runJob(target);
  }
  state.counters["job_MiBps"] = double(kSize) * state.iterations() / job / (1 << 20);
  state.counters["curl_MiBps"] = double(kSize) * state.iterations() / curl / (1 << 20);
  state.counters["job_vs_curl"] = curl / job;
}

void BM_ResumeAfterCutAtHalf(benchmark::State& state) {
  std::string target = (env().dir / "resume.run").string();
  double full = 0, resumed = 0, ratioBytes = 0;
  for (auto _ : state) {
    clean(target);
    full += runJob(target);
    clean(target);
    // The cut: the server drops the link at half and answers the retry
    // within the run with a wrong range, so the run ends half done.
    env().server.addFault("/f/setup.run", HttpFault{HttpFault::DropAfter, kSize / 2, true});
    env().server.addFault("/f/setup.run", HttpFault{HttpFault::WrongContentRange, 0, true});
    runJob(target);
    env().server.clearFaults();
    env().server.clearLog();
    resumed += runJob(target);
    uint64_t asked = 0;
    for (auto& r : env().server.log())
      if (r.ranged) asked += r.last - r.first + 1;
    ratioBytes += double(asked) / double(kSize - kSize / 2);
  }
  state.counters["resume_bytes"] = ratioBytes / state.iterations();
  state.counters["resume_time"] = resumed / full;
}

}  // namespace

BENCHMARK(BM_JobVersusCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResumeAfterCutAtHalf)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
