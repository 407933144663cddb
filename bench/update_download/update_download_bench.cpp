// A 256 MiB file (32 MiB with VELMORA_BENCH_QUICK) from the loopback
// fixture, fetched by the product download job and by `curl -s -o` in the
// same run, alternately; then a download of a 256 MiB file (64 MiB quick)
// that the server cuts at half, resumed. Every run is checked: the job's file
// must be complete and hold the served bytes, curl must end with 0 and a file
// of the full size. RATIO lines (medians of the repetitions):
//   job_vs_curl_rate  the job's rate over curl's (goal >= 0.9)
//   served_bytes      body bytes the server sent for one download of the job
//                     (size query included) over the file's size (goal <= 1.0:
//                     the size query's HEAD takes no body)
//   resume_bytes      bytes asked on resume over bytes missing (goal <= 1.0)
//   resume_time       resume time over a full download's (goal <= 0.55)
//   installer_check_memory
//                     the installer check's peak memory growth over the
//                     installer's size, for a 1 GiB installer (128 MiB quick)
//                     with a valid signature (goal <= 0.1: it reads in blocks
//                     and holds no copy; a whole copy in memory gives 1.0)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "velbench/ratio.h"
#include "testing/http_fixture.h"
#include "update_engine/download_jobs.h"
#include "update_engine/installer.h"

extern char** environ;

namespace {

using namespace velmora::update;
using velmora::testing::HttpFault;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const size_t kSize = velbench::Pick<size_t>(256u * 1024 * 1024, 32u * 1024 * 1024);
// Every download has a fixed cost besides its bytes: the size query and the
// range request are two loopback requests, each handed from the fixture's
// accepting thread to a worker, and the job and its section start a thread
// each. On two busy cores that is some 5 ms, a tenth of a 16 MiB resume,
// which lifted the quick figure to 0.52-0.53 (a full run: 0.49-0.50), within
// its spread of the goal. The quick resume takes a 64 MiB file, on which
// that cost weighs half as much, and fifteen repetitions; the full run keeps
// the one file of 256 MiB and five.
const size_t kResumeSize = velbench::Pick<size_t>(256u * 1024 * 1024, 64u * 1024 * 1024);

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct Env {
  HttpFixture server;
  fs::path dir;
  Bytes data = velmora::testing::MakeTestData(kSize);
  // A full run resumes the same file; a quick one a file of its own.
  Bytes resumeData = kResumeSize == kSize ? data : velmora::testing::MakeTestData(kResumeSize);
  std::string resumePath = kResumeSize == kSize ? "/f/setup.run" : "/f/resume.run";
  Env() {
    const std::string modified = "Wed, 21 Oct 2026 07:28:00 GMT";
    server.setResource("/f/setup.run", HttpResource{data, modified});
    if (resumeData != data) server.setResource(resumePath, HttpResource{resumeData, modified});
    server.start();
    char tmpl[] = "/tmp/velmora-dlbench-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~Env() {
    server.stop();
    fs::remove_all(dir);
  }
  std::string url() { return server.url("/f/setup.run"); }
  std::string resumeUrl() { return server.url(resumePath); }
};

Env& env() {
  static Env e;
  return e;
}

void clean(const std::string& target) {
  for (auto p : {target, DataPathFor(target), IndexPathFor(target)}) fs::remove(p);
}

// The file holds exactly the served bytes.
bool sameAsServed(const std::string& path, const std::vector<uint8_t>& served) {
  const size_t size = served.size();
  std::error_code ec;
  if (fs::file_size(path, ec) != size || ec) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  size_t at = 0;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    if (at + n > size || std::memcmp(buf.data(), served.data() + at, n) != 0) return false;
    at += n;
  }
  return at == size;
}

// The job's time; *complete says whether it left the whole file.
double runJob(const std::string& url, const Bytes& served, const std::string& target, bool* complete = nullptr) {
  auto* job = new CProductDownloadThreadJob();
  job->SetUrl(url);
  job->SetTargetPath(target);
  auto t0 = Clock::now();
  const bool started = job->Start() != 0;
  job->Wait();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  job->Release();
  if (complete) *complete = started && sameAsServed(target, *served);
  return s;
}

double runCurl(const std::string& out, bool* ok) {
  std::string url = env().url();
  const char* argv[] = {"/usr/bin/curl", "-s", "-o", out.c_str(), url.c_str(), nullptr};
  auto t0 = Clock::now();
  pid_t pid;
  *ok = false;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::error_code ec;
  *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::file_size(out, ec) == kSize && !ec;
  return s;
}

void BM_JobVersusCurl(benchmark::State& state) {
  std::string target = (env().dir / "job.run").string();
  std::string curlOut = (env().dir / "curl.run").string();
  std::vector<double> job, curl, served;
  bool allOk = true;
  for (auto _ : state) {
    for (int i = 0; i < velbench::Pick(5, 3); ++i) {
      clean(target);
      fs::remove(curlOut);
      bool curlOk = false, jobOk = false;
      curl.push_back(runCurl(curlOut, &curlOk));
      const uint64_t before = env().server.totalBodyBytes();
      job.push_back(runJob(env().url(), env().data, target, &jobOk));
      served.push_back(double(env().server.totalBodyBytes() - before) / double(kSize));
      allOk = allOk && curlOk && jobOk;
    }
  }
  if (!allOk) {
    state.SkipWithError("a download failed or came out incomplete");
    velbench::PrintFailed("job_vs_curl_rate", ">=0.9");
    velbench::PrintFailed("served_bytes", "<=1.0");
    return;
  }
  const double j = velbench::Median(job), c = velbench::Median(curl);
  state.counters["job_MiBps"] = double(kSize) / j / (1 << 20);
  state.counters["curl_MiBps"] = double(kSize) / c / (1 << 20);
  velbench::PrintRatio("job_vs_curl_rate", c / j, ">=0.9");
  velbench::PrintRatio("served_bytes", velbench::Median(served), "<=1.0");
}

void BM_ResumeAfterCutAtHalf(benchmark::State& state) {
  std::string target = (env().dir / "resume.run").string();
  const std::string url = env().resumeUrl();
  const Bytes& served = env().resumeData;
  const size_t size = kResumeSize;
  std::vector<double> full, resumed, bytes;
  bool allOk = true;
  for (auto _ : state) {
    // A run that another process delays moves a median of few by a tenth:
    // the quick run, whose runs are short, takes more of them.
    for (int i = 0; i < velbench::Pick(5, 15); ++i) {
      bool ok = false;
      clean(target);
      full.push_back(runJob(url, served, target, &ok));
      allOk = allOk && ok;
      clean(target);
      // The cut: the server drops the link at half and answers the retry
      // within the run with a wrong range, so the run ends half done.
      env().server.addFault(env().resumePath, HttpFault{HttpFault::DropAfter, size / 2, true});
      env().server.addFault(env().resumePath, HttpFault{HttpFault::WrongContentRange, 0, true});
      runJob(url, served, target);
      env().server.clearFaults();
      env().server.clearLog();
      resumed.push_back(runJob(url, served, target, &ok));
      allOk = allOk && ok;
      uint64_t asked = 0;
      for (auto& r : env().server.log())
        if (r.ranged) asked += r.last - r.first + 1;
      bytes.push_back(double(asked) / double(size - size / 2));
    }
  }
  if (!allOk) {
    state.SkipWithError("a download failed or came out incomplete");
    velbench::PrintFailed("resume_bytes", "<=1.0");
    velbench::PrintFailed("resume_time", "<=0.55");
    return;
  }
  velbench::PrintRatio("resume_bytes", velbench::Median(bytes), "<=1.0");
  velbench::PrintRatio("resume_time", velbench::Median(resumed) / velbench::Median(full), "<=0.55");
}

// Resident memory of this process from /proc/self/status (KiB).
long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  return -1;
}

void BM_InstallerCheckMemory(benchmark::State& state) {
  const uint64_t size = velbench::Pick<uint64_t>(1ull << 30, 128ull << 20);
  const fs::path file = env().dir / "installer.run", key = env().dir / "maker.key", pem = env().dir / "maker.pem";
  {
    // Sparse: the bench's own memory and disk stay small.
    std::ofstream out(file, std::ios::binary);
    out << "#!/bin/sh\nexit 0\n";
    out.seekp(std::streamoff(size - 1));
    out.put('\n');
  }
  const std::string q = "'" + file.string() + "'";
  const std::string sign = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + key.string() +
                           "' 2>/dev/null && openssl pkey -in '" + key.string() + "' -pubout -out '" + pem.string() +
                           "' 2>/dev/null && d=$(sha256sum " + q +
                           " | cut -d' ' -f1) && printf 'velmora-installer-signature 1\\nproduct: G-BENCH\\n"
                           "version: 1.0.0\\nsha256: %s\\n' \"$d\" | openssl dgst -sha256 -sign '" + key.string() +
                           "' -out " + q.substr(0, q.size() - 1) + ".sig'";
  bool ok = std::system(sign.c_str()) == 0;
  long peakKb = 0;
  for (auto _ : state) {
    if (!ok) break;
    std::ofstream("/proc/self/clear_refs") << "5";
    const long baseKb = statusKb("VmRSS:");
    ok = VerifyAndStartInstaller(file, pem, InstallerIdentity{"G-BENCH", 1, 0, 0}) == InstallerStart::Started;
    peakKb = std::max(peakKb, statusKb("VmHWM:") - baseKb);
  }
  std::error_code ec;
  fs::remove(file, ec);
  if (!ok) {
    state.SkipWithError("the signed installer was not started");
    velbench::PrintFailed("installer_check_memory", "<=0.1");
    return;
  }
  state.counters["peak_MiB"] = double(peakKb) / 1024;
  velbench::PrintRatio("installer_check_memory", double(peakKb) * 1024 / double(size), "<=0.1");
}

}  // namespace

BENCHMARK(BM_JobVersusCurl)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResumeAfterCutAtHalf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallerCheckMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
