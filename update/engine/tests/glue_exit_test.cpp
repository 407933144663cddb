// Program exit while a check job waits on a web service that does not
// answer: exit stops the job and waits for every job thread, in bounded
// time. Its own program, since exit closes the job registry for good.
#include <chrono>

#include "corehelp/database.h"
#include "engine_test_support.h"
#include "message_log.h"
#include "soapfixtures/soap_fixtures.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/check_jobs.h"
#include "update_engine/engine_glue.h"

using namespace velmora::update;
using velmora::testing::UpdateService;

namespace {

class GlueExit : public enginetest::EngineTest {};

TEST_F(GlueExit, ExitDuringACheckEndsInBoundedTime) {
  UpdateService web;
  UpdateService::SWAnswer stalled;
  stalled.delay = std::chrono::seconds(60);
  web.queueSW(stalled);
  UpdateService::FWAnswer fwStalled;
  fwStalled.delay = std::chrono::seconds(60);
  web.queueFW(fwStalled);
  SetServiceUrls(web.url().c_str(), "");

  auto sink = std::make_shared<test::MessageLog>();
  CheckDeps deps = DefaultCheckDeps();
  const std::string db = (root / "VEL2.data").string();
  Vel2Database_destroy(Vel2Database_create(db.c_str()));
  deps.localDatabasePath = db;
  std::vector<ProductItem> products(1);
  products[0].productGuid = "G";
  auto* job = new CGetProuductThreadJob(products, sink, deps);
  ASSERT_EQ(job->Start(), 1);
  // Let the queries reach the stalled service.
  for (int i = 0; i < 100 && web.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(web.requests().empty());
  EXPECT_EQ(CThreadJob::RunningCount(), 3u);

  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(CThreadJob::ShutdownAll(std::chrono::seconds(40)));
  const auto took = std::chrono::steady_clock::now() - t0;
  // The web-service time-out bounds the queries the stop cannot cut short.
  EXPECT_LT(took, std::chrono::seconds(kWebServiceTimeoutSeconds + 8));
  EXPECT_EQ(CThreadJob::RunningCount(), 0u);
  EXPECT_EQ(sink->size(), 0u);  // a stopped check posts nothing
  EXPECT_EQ(job->ExitCode(), 0);
  job->Release();

  auto* late = new CGetProuductThreadJob(products, sink, deps);
  EXPECT_EQ(late->Start(), 0);  // nothing starts once the program is closing
  late->Release();
}

}  // namespace
