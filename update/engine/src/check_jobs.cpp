/*
 * Checks a list of products and the instrument firmware for newer versions, with one job per
 * product and one for the firmware running side by side. RunProductCheck starts them all, waits
 * for them in product order and merges their answers into the caller's lists.
 * CGetProuductThreadJob wraps that in a job of its own and posts the merged lists to its owner
 * unless it was cancelled. A stop token runs through every wait, so a stopped check returns
 * without waiting for its sub-jobs.
 */
#include "update_engine/check_jobs.h"

#include <chrono>
#include <utility>

#include "update_engine/engine_glue.h"
#include "update_engine/system_services.h"

namespace velmora::update {
namespace {

// Waits for a sub-job's end, giving up when the check is stopped. True when
// the job ended.
bool waitFor(CThreadJob& job, std::stop_token stop) {
  // Waits in steps of 50 ms so that a stop is noticed soon. A job that has ended counts as ended
  // even when a stop came too.
  while (!job.Wait(std::chrono::milliseconds(50)))
    if (stop.stop_requested()) return false;
  return true;
}

// A job this one holds: released whatever way the check ends, so a stopped
// check leaves its sub-jobs to finish and delete themselves.
template <typename Job>
struct Held {
  Job* job = nullptr;
  explicit Held(Job* j) : job(j) {}
  // Empties the source, so that a vector moving its elements as it grows does not release a job
  // twice.
  Held(Held&& o) noexcept : job(std::exchange(o.job, nullptr)) {}
  Held(const Held&) = delete;
  ~Held() {
    if (job) job->Release();
  }
};

}  // namespace

CGetLatestVersionThreadJob::CGetLatestVersionThreadJob(std::string productGuid, std::shared_ptr<JobMessageSink> sink)
    : CThreadJob(std::move(sink)), productGuid_(std::move(productGuid)) {}

int CGetLatestVersionThreadJob::Run() {
  bool reached = false;
  // Exit code 0 means an answer was taken, 1 that the service was reached without a usable one, 2
  // that it was not reached. RunProductCheck counts by these codes.
  if (!QueryLatestSoftware(productGuid_, info_, &reached, &failure_, StopToken())) return reached ? 1 : 2;
  for (char& c : info_.downloadUrl)
    if (c == '\\') c = '/';
  return 0;
}

CGetLatestFirmwareVersionThreadJob::CGetLatestFirmwareVersionThreadJob(CheckDeps deps,
                                                                       std::shared_ptr<JobMessageSink> sink)
    : CThreadJob(std::move(sink)), deps_(std::move(deps)) {}

int CGetLatestFirmwareVersionThreadJob::Run() {
  CheckFirmwareUpdates(firmware_, deps_, StopToken());
  return 0;
}

// Returns false just for a stop, and products may then be partly updated. Failed queries still
// return true and show in unreachable, failure and each product's latestValid.
bool RunProductCheck(std::vector<ProductItem>& products, std::vector<FirmwareItem>& firmware, std::stop_token stop,
                     const CheckDeps& deps, bool* unreachable, QueryFailure* failure) {
  if (unreachable) *unreachable = false;
  if (failure) *failure = {};
  size_t silent = 0, answered = 0;
  QueryFailure first;
  // One job per product: products that share an Index each get their own.
  std::vector<Held<CGetLatestVersionThreadJob>> queries;
  for (const auto& p : products) {
    if (stop.stop_requested()) break;
    queries.emplace_back(new CGetLatestVersionThreadJob(p.productGuid));
    // The slot stays, with a null job, because queries[i] must keep belonging to products[i]. It
    // is later counted as code 1, neither silent nor answered.
    if (!queries.back().job->Start()) {
      queries.back().job->Release();
      queries.back().job = nullptr;
    }
  }
  Held<CGetLatestFirmwareVersionThreadJob> fw(new CGetLatestFirmwareVersionThreadJob(deps));
  const bool fwStarted = fw.job->Start() != 0;

  for (size_t i = 0; i < queries.size(); ++i) {
    if (stop.stop_requested()) return false;
    auto* job = queries[i].job;
    if (job && !waitFor(*job, stop)) return false;
    const int code = job ? job->ExitCode() : 1;
    if (code == 2) ++silent;
    if (code == 0) ++answered;
    // Only the first product's failure is kept, and it is handed out below only if no product
    // answered.
    if (code != 0 && job && i == 0) first = job->Failure();
    if (code == 0) products[i].latest = job->Info();
    products[i].checkDone = products[i].latestValid = code == 0 ? 1 : 0;
  }
  if (stop.stop_requested()) return false;
  // One product that got any reply clears this: with three products, codes 2, 2 and 1 give silent
  // 2, so the service counts as reachable.
  if (unreachable) *unreachable = !products.empty() && silent == products.size();
  if (failure && !products.empty() && answered == 0) *failure = first;
  for (auto& p : products) {
    auto folder = GetDownloadFolderOrLast(p.productName);
    auto name = DownloadFileNameFromUrl(p.latest.downloadUrl);
    p.installerComplete =
        folder && name && deps.isComplete && deps.isComplete(*folder + *name, p.latest.downloadUrl) ? 1 : 0;
    p.checkDone = 1;
  }
  firmware.clear();
  if (fwStarted) {
    if (!waitFor(*fw.job, stop)) return false;
    firmware = fw.job->Firmware();
  }
  return !stop.stop_requested();
}

CGetProuductThreadJob::CGetProuductThreadJob(std::vector<ProductItem> products, std::shared_ptr<JobMessageSink> sink,
                                             CheckDeps deps)
    : CThreadJob(std::move(sink)), products_(std::move(products)), deps_(std::move(deps)) {}

CGetProuductThreadJob::CGetProuductThreadJob(std::vector<ProductItem> products, std::shared_ptr<JobMessageSink> sink)
    : CGetProuductThreadJob(std::move(products), std::move(sink), DefaultCheckDeps()) {}

int CGetProuductThreadJob::Run() {
  // A stop of the job (program exit) cancels the check as Cancel does.
  std::stop_callback onStop(StopToken(), [this] { cancel_.request_stop(); });
  // Tests cancel_ again because a cancel can arrive after RunProductCheck made its last test.
  if (RunProductCheck(products_, firmware_, cancel_.get_token(), deps_, &unreachable_, &failure_) &&
      !cancel_.stop_requested())
    PostToOwner(resultMessage_, 0, 0, ProductCheckResult{products_, firmware_});
  return 0;
}

}  // namespace velmora::update
