// The engine as one: a check job against the loopback update service, the
// download it leads to from the loopback HTTP server, and the installer
// started once its signature, fetched beside it, verifies.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "corehelp/database.h"
#include "engine_test_support.h"
#include "message_log.h"
#include "soapfixtures/soap_fixtures.h"
#include "testing/http_fixture.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/check_jobs.h"
#include "update_engine/download_jobs.h"
#include "update_engine/engine_glue.h"

using namespace velmora::update;
using velmora::testing::HttpFixture;
using velmora::testing::HttpProxy;
using velmora::testing::HttpResource;
using velmora::testing::UpdateService;
namespace fs = std::filesystem;

namespace {

// Single quotes keep spaces and shell characters in the path literal. This holds only for a path
// with no single quote of its own.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A file that cannot be opened reads as "", so waitForRun can poll for one that does not exist
// yet.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies byte for byte through the string's length, so the zero bytes a binary signature may hold
// are kept.
std::shared_ptr<const std::vector<uint8_t>> bytes(const std::string& s) {
  return std::make_shared<const std::vector<uint8_t>>(s.begin(), s.end());
}

// Adds a loopback HTTP server and a fresh P-256 key pair to the folders of EngineTest. The private
// half signs in serveInstaller and the public half is the key the engine is told to trust. Both
// lie under root, so the base TearDown removes them.
class Glue : public enginetest::EngineTest {
protected:
  void SetUp() override {
    // Has to come first: root is set there, and the key folder is built from it.
    EngineTest::SetUp();
    ASSERT_TRUE(http.start());
    keys = root / "keys";
    fs::create_directories(keys);
    // The && makes the exit status cover both commands, so a failure to create the key or to
    // export its public half stops the test here.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                           q(keys / "maker.key") + " 2>/dev/null && openssl pkey -in " + q(keys / "maker.key") +
                           " -pubout -out " + q(keys / "maker.pem") + " 2>/dev/null")
                              .c_str()),
              0);
  }
  // Serves a stub installer at path and, when signed, its signature at
  // path + ".sig" (made by the openssl command line).
  void serveInstaller(const std::string& path, const std::string& tag, bool signed_) {
    // One staged script is rewritten by each call, but staged.sig is renewed only by a signed
    // call. A test that copies either file must do so before the next call.
    const fs::path staged = root / "staged.sh";
    // The script's only effect is ran.txt, so that file existing is the proof that an installer
    // ran, and its text tells which one.
    writeFile(staged, "#!/bin/sh\necho " + tag + " > " + q(root / "ran.txt") + "\n");
    http.setResource(path, HttpResource{bytes(readAll(staged)), "Wed, 21 Oct 2026 07:28:00 GMT"});
    // Returning here leaves nothing set at path + ".sig", which is how a test gets an installer
    // without a signature on the server.
    if (!signed_) return;
    // As the maker signs: the statement for product G-STUDIO version 2.0.0.
    ASSERT_EQ(std::system(("d=$(sha256sum " + q(staged) + " | cut -d' ' -f1) && printf "
                           "'velmora-installer-signature 1\\nproduct: G-STUDIO\\nversion: 2.0.0\\nsha256: %s\\n' "
                           "\"$d\" | openssl dgst -sha256 -sign " + q(keys / "maker.key") + " -out " +
                           q(root / "staged.sig"))
                              .c_str()),
              0);
    // What was signed is the statement with the script's SHA-256 in it, not the script itself, so
    // product, version and content are all bound by it.
    http.setResource(path + ".sig", HttpResource{bytes(readAll(root / "staged.sig"))});
  }
  // Polls 200 times at 50 ms, about 10 s in all, and gives "" when nothing ran. The shell creates
  // ran.txt before echo fills it, so only text ending in a newline counts as complete.
  std::string waitForRun() {
    for (int i = 0; i < 200; ++i) {
      std::string s = readAll(root / "ran.txt");
      if (!s.empty() && s.back() == '\n') return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  // The handle is given back before the path is returned, so the check gets a database that this
  // test no longer holds open.
  std::string emptyDatabase() {
    const std::string path = (root / "VEL2.data").string();
    Vel2Database_destroy(Vel2Database_create(path.c_str()));
    return path;
  }
  // One product check through the job; its only message, the job released.
  ProductCheckResult check(UpdateService& web, std::vector<ProductItem> products) {
    SetServiceUrls(web.url().c_str(), "");
    auto sink = std::make_shared<test::MessageLog>();
    CheckDeps deps = DefaultCheckDeps();
    // Only the database path is replaced; the other dependencies stay the defaults the program
    // itself uses.
    deps.localDatabasePath = emptyDatabase();
    auto* job = new CGetProuductThreadJob(std::move(products), sink, deps);
    EXPECT_EQ(job->Start(), 1);
    EXPECT_TRUE(job->Wait(std::chrono::seconds(30)));
    job->Release();  // the payload must not depend on the job
    auto messages = sink->messages();
    EXPECT_EQ(messages.size(), 1u);
    // EXPECT_EQ lets the function go on, and ASSERT cannot be used in one that returns a value, so
    // this guard keeps messages[0] from being read in an empty list.
    if (messages.size() != 1) return {};
    EXPECT_EQ(messages[0].message, WM_PRODUCTS_READY);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].lParam, 0);
    // The pointer form of any_cast yields null for a payload of another type instead of throwing.
    // The result is copied out below because messages is local.
    auto* result = std::any_cast<ProductCheckResult>(&messages[0].payload);
    EXPECT_NE(result, nullptr);
    return result ? *result : ProductCheckResult{};
  }

  HttpFixture http;
  fs::path keys;
};

// Follows one product from check to running installer: the first check finds no download, the
// download fills the target, the second check sees it complete, and only then is the signature
// fetched and the script started.
TEST_F(Glue, CheckDownloadAndVerifiedInstall) {
  serveInstaller("/pkg/setup.sh", "installed", true);
  UpdateService web;
  // Queues one software and one firmware answer, and is called once before each of the two checks.
  auto answer = [&] {
    UpdateService::SWAnswer a;
    a.major = 2;
    a.download_url = http.url("/pkg\\setup.sh");  // the server's '\' become '/'
    web.queueSW(a);
    web.queueFW({});
  };
  ProductItem product;
  product.productGuid = "G-STUDIO";
  product.productName = "Velmora Studio II";
  // The row number is added to the base message numbers below, so row 2 posts its size as
  // WM_DOWNLOAD_SIZE + 2.
  product.index = 2;

  answer();
  ProductCheckResult first = check(web, {product});
  ASSERT_EQ(first.products.size(), 1u);
  const ProductItem& p = first.products[0];
  EXPECT_EQ(p.latestValid, 1);
  EXPECT_EQ(p.checkDone, 1);
  EXPECT_EQ(p.latest.downloadUrl, http.url("/pkg/setup.sh"));
  EXPECT_EQ(p.installerComplete, 0);

  // The download of that row, with the row's message numbers.
  const fs::path target = *GetDownloadFolder(p.productName) + "setup.sh";
  auto sink = std::make_shared<test::MessageLog>();
  auto* dl = new CProductDownloadThreadJob(sink, DownloadOptionsFromDescriptor());
  dl->SetUrl(p.latest.downloadUrl);
  dl->SetTargetPath(target.string());
  dl->SetInfoMessage(WM_DOWNLOAD_SIZE + p.index);
  dl->SetProgressMessage(WM_DOWNLOAD_PROGRESS + p.index);
  ASSERT_EQ(dl->Start(), 1);
  ASSERT_TRUE(dl->Wait(std::chrono::seconds(30)));
  dl->Release();
  auto m = sink->messages();
  // The shortest run is four messages: the size, the bytes already on disk, one block of progress
  // and the end mark.
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[0].message, WM_DOWNLOAD_SIZE + 2);
  auto* info = std::any_cast<RemoteFileInfo>(&m[0].payload);
  ASSERT_NE(info, nullptr);
  const uint64_t size = fs::file_size(target);
  EXPECT_EQ(info->size, size);
  EXPECT_EQ(m[1].message, WM_DOWNLOAD_PROGRESS + 2);
  EXPECT_EQ(m[1].lParam, 0);  // nothing on disk before
  uint64_t added = 0;
  // Skips the two opening messages and the end mark, whose lParam of -1 would spoil the sum. With
  // four messages only m[2] is added, and it must then equal the whole file size.
  for (size_t i = 2; i + 1 < m.size(); ++i) added += uint64_t(m[i].lParam);
  EXPECT_EQ(added, size);
  EXPECT_EQ(m.back().wParam, uint64_t(-1));
  EXPECT_EQ(m.back().lParam, -1);

  // The next check finds it complete, through the section file's index.
  answer();
  ProductCheckResult second = check(web, {product});
  ASSERT_EQ(second.products.size(), 1u);
  EXPECT_EQ(second.products[0].installerComplete, 1);

  fs::remove(root / "ran.txt");
  // Taken from the check's answer, as the program would do it. It has to come out as G-STUDIO
  // 2.0.0, the identity serveInstaller signed, or the start is refused.
  const InstallerIdentity announced{p.productGuid, p.latest.major, p.latest.minor, p.latest.revision};
  EXPECT_EQ(FetchSignatureAndStartInstaller(p.latest.downloadUrl, target, keys / "maker.pem", announced,
                                            DownloadOptionsFromDescriptor()),
            InstallerStart::Started);
  EXPECT_EQ(waitForRun(), "installed\n");
  EXPECT_TRUE(fs::exists(target.string() + ".sig"));
}

// Whatever keeps the signature from being fetched, the result is NoSignature, nothing runs, and no
// signature file stays beside the installer.
TEST_F(Glue, NoUsableSignatureNothingRuns) {
  struct Case {
    const char* name;
    std::string url;              // the download URL the product names
    // Unset keeps what serveInstaller put on the server. 0 serves an empty body, and
    // kMaxSignatureDownload + 1 is the smallest size over the limit.
    std::optional<size_t> sigSize;  // a signature of junk this large instead of a real one
    bool signed_;
  } cases[] = {
      {"no signature on the server", http.url("/a/setup.sh"), std::nullopt, false},
      {"an empty signature", http.url("/b/setup.sh"), 0, true},
      {"a signature past the cap", http.url("/c/setup.sh"), kMaxSignatureDownload + 1, true},
      {"a scheme other than http", "file://" + (root / "local.sh").string(), std::nullopt, true},
  };
  const fs::path target = root / "downloads" / "setup.sh";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the server's base off the URL, so http.url("/a/setup.sh") gives "/a/setup.sh". The file
    // case still needs a path so that serveInstaller produces the staged script and signature.
    const std::string path = c.url.rfind("http", 0) == 0 ? c.url.substr(http.url("").size()) : "/unused";
    serveInstaller(path, "unverified", c.signed_);
    if (c.sigSize) http.setResource(path + ".sig", HttpResource{bytes(std::string(*c.sigSize, 'x'))});
    // In the file case this is a matching script and signature on disk, so the refusal comes from
    // the scheme and not from a missing or bad signature.
    writeFile(root / "local.sh", readAll(root / "staged.sh"));
    writeFile(root / "local.sh.sig", readAll(root / "staged.sig"));
    // The file itself, and a signature left from an earlier download that
    // would verify: the failed fetch must not let it stand.
    writeFile(target, readAll(root / "staged.sh"));
    if (c.signed_) writeFile(target.string() + ".sig", readAll(root / "staged.sig"));
    fs::remove(root / "ran.txt");
    EXPECT_EQ(FetchSignatureAndStartInstaller(c.url, target, keys / "maker.pem", InstallerIdentity{"G-STUDIO", 2, 0, 0},
                                              DownloadOptionsFromDescriptor()),
              InstallerStart::NoSignature);
    EXPECT_FALSE(fs::exists(target.string() + ".sig"));
    EXPECT_FALSE(fs::exists(target.string() + ".sig.part"));
    // A script started by mistake would run in its own process, so it gets a moment to write
    // ran.txt before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(root / "ran.txt"));
  }
}

TEST_F(Glue, DownloadOptionsFollowTheDescriptor) {
  struct Case {
    const char* name;
    const char* host;
    const char* user;
    const char* password;
    int port, enabled;
    bool proxy;
    // Unset and "" compare equal below, so a proxy without credentials may report its user either
    // way.
    std::optional<std::string> wantUser;
  } cases[] = {
      {"no proxy in use", "proxy.example", "u", "p", 3128, 0, false, std::nullopt},
      {"proxy with credentials", "proxy.example", "u", "p:w", 3128, 1, true, "u"},
      {"proxy without credentials", "proxy.example", nullptr, nullptr, 8081, 1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the settings of the case before, so each row shows the effect of its own values
    // alone.
    ResetAppDescriptorForTest();
    SetProxySettings(c.host, c.user, c.password, c.port, c.enabled);
    DownloadOptions o = DownloadOptionsFromDescriptor();
    EXPECT_EQ(o.proxyEnabled, c.proxy);
    // With the proxy off, its host, port and user are left unchecked; only the flag matters.
    if (c.proxy) {
      EXPECT_EQ(o.proxyHost, c.host);
      EXPECT_EQ(o.proxyPort, c.port);
      EXPECT_EQ(o.proxyUser.value_or(""), c.wantUser.value_or(""));
    }
    // These limits must be the same in every row, with or without a proxy.
    EXPECT_EQ(o.connectTimeout, std::chrono::milliseconds(5000));
    EXPECT_EQ(o.connectTries, 3);
    EXPECT_EQ(o.connectRetryDelay, std::chrono::milliseconds(1000));
  }
}

TEST_F(Glue, RemoteSizeGoesThroughTheProxyWithItsCredentials) {
  http.setResource("/fw.bin", HttpResource{bytes(std::string(3 * 1024 * 1024 / 2, 'f'))});
  // The password holds a colon on purpose: where user and password are joined by one, only the
  // first colon may separate them.
  HttpProxy proxy("puser", "p:ss");
  SetProxySettings("127.0.0.1", "puser", "p:ss", proxy.port(), 1);
  uint32_t size = 0;
  EXPECT_TRUE(QueryRemoteSize(http.url("/fw.bin"), size, DefaultCheckDeps()));
  // One and a half MiB, 1572864 bytes, so a size rounded to whole MiB would show.
  EXPECT_EQ(size, 3u * 1024 * 1024 / 2);
  SetProxySettings("127.0.0.1", "puser", "wrong", proxy.port(), 1);
  EXPECT_FALSE(QueryRemoteSize(http.url("/fw.bin"), size, DefaultCheckDeps()));
  auto seen = proxy.seen();
  // A query may take more than one request, so the first and last entries are compared: the first
  // belongs to the right password, the last to the wrong one.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen.front().authorized);
  EXPECT_FALSE(seen.back().authorized);
}

}  // namespace
