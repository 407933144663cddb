#pragma once
// The update check as thread jobs: the product job runs one latest-version
// job per product and the firmware job beside them, and posts the filled
// lists when it is done.
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "update_engine/checks.h"
#include "update_engine/products.h"
#include "update_engine/thread_job.h"

namespace velmora::update {

// The payload of WM_PRODUCTS_READY: the receiver's own copy of both lists.
struct ProductCheckResult {
  std::vector<ProductItem> products;
  std::vector<FirmwareItem> firmware;
};

class CGetLatestVersionThreadJob : public CThreadJob {
public:
  explicit CGetLatestVersionThreadJob(std::string productGuid, std::shared_ptr<JobMessageSink> sink = {});
  // Read by the owner once the job ended.
  const LatestSoftwareInfo& Info() const { return info_; }
  const QueryFailure& Failure() const { return failure_; }

protected:
  // 0 answered, 1 no usable answer, 2 the service did not answer at all.
  int Run() override;

private:
  LatestSoftwareInfo info_;
  QueryFailure failure_;
  std::string productGuid_;
};

class CGetLatestFirmwareVersionThreadJob : public CThreadJob {
public:
  explicit CGetLatestFirmwareVersionThreadJob(CheckDeps deps, std::shared_ptr<JobMessageSink> sink = {});
  const std::vector<FirmwareItem>& Firmware() const { return firmware_; }

protected:
  int Run() override;

private:
  std::vector<FirmwareItem> firmware_;
  CheckDeps deps_;
};

class CGetProuductThreadJob : public CThreadJob {
public:
  // deps: whatever the callables and the fleet pointer refer to must outlive
  // every job of the check (a cancelled check leaves its queries running).
  CGetProuductThreadJob(std::vector<ProductItem> products, std::shared_ptr<JobMessageSink> sink,
                        CheckDeps deps);
  CGetProuductThreadJob(std::vector<ProductItem> products, std::shared_ptr<JobMessageSink> sink = {});

  void SetResultMessage(uint32_t message) { resultMessage_ = message; }
  // The job stops waiting for its queries and posts nothing.
  void Cancel() { cancel_.request_stop(); }

  // Read by the owner once the job ended.
  const std::vector<ProductItem>& Products() const { return products_; }
  const std::vector<FirmwareItem>& Firmware() const { return firmware_; }
  // The web service answered none of the products' queries.
  bool ServiceUnreachable() const { return unreachable_; }
  // Why the first product's query failed when none got a usable answer
  // (kind 0 when one did).
  const QueryFailure& ServiceFailure() const { return failure_; }

protected:
  int Run() override;

private:
  bool unreachable_ = false;
  QueryFailure failure_;
  std::vector<ProductItem> products_;
  std::vector<FirmwareItem> firmware_;
  std::stop_source cancel_;
  uint32_t resultMessage_ = WM_PRODUCTS_READY;
  CheckDeps deps_;
};

}  // namespace velmora::update
