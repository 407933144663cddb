// The update check against the loopback update and fleet services.
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "corehelp/database.h"
#include "engine_test_support.h"
#include "schemas/commondatabase.pb.h"
#include "soapfixtures/soap_fixtures.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/checks.h"
#include "update_engine/thread_job.h"
#include "update_engine/system_services.h"

using namespace velmora::update;
using velmora::testing::FleetService;
using velmora::testing::HttpProxy;
using velmora::testing::TestPki;
using velmora::testing::TlsServerConfig;
using velmora::testing::UpdateService;

namespace {

// Helpers for a fleet answer and a local database. Each call of fleetLists queues one answer and
// points the process-wide sender at the service, so a test that needs a second answer calls it
// again. The database has a fixed name under the test's root folder.
class Checks : public enginetest::EngineTest {
protected:
  // A fleet service that lists these models, and the sender pointed at it.
  void fleetLists(FleetService& svc, const std::vector<std::tuple<uint32_t, std::string, std::string>>& models,
                  int errorCode = 0) {
    message::commondatabase::GetSupportedInstrumentListResponse r;
    r.set_error_code(errorCode);
    for (const auto& [id, name, model] : models) {
      auto* info = r.add_instrument_info();
      info->set_product_id(id);
      info->set_product_name(name);
      info->set_model_name(model);
    }
    std::string bytes = r.SerializeAsString();
    FleetService::Answer a;
    // The service hands out the serialized message as Base64 text, so the test encodes it here.
    a.output = Base64Encode(bytes.data(), bytes.size());
    svc.queueSendMessage(a);
    // These are default security settings. The fleet TLS test registers a client of its own after
    // calling this helper.
    SoapSecuritySettings security;
    FleetSender::instance().RegisterClient(NS_PBMSGCLIENT::CPBMsgSoapSenderClient(security.ToSenderSettings(svc.url())));
  }
  // VEL2.data with these instruments.
  std::string localDatabase(const std::vector<std::tuple<uint32_t, std::string, std::string>>& rows) {
    const std::string path = (root / "VEL2.data").string();
    CVel2DatabaseInternal* db = Vel2Database_create(path.c_str());
    int n = 0;
    for (const auto& [id, name, model] : rows) {
      InstrumentDbRecord r;
      r.ID = id;
      std::snprintf(r.Name, sizeof r.Name, "%s", name.c_str());
      std::snprintf(r.Model, sizeof r.Model, "%s", model.c_str());
      // The serial number counts up, so two rows with the same ID, name and model still differ.
      // snprintf cuts the texts to the fixed arrays and terminates them.
      std::snprintf(r.SerialNum, sizeof r.SerialNum, "SN%d", ++n);
      EXPECT_EQ(Vel2Database_AddInstrument(db, &r), 1);
    }
    // Closed before the path is returned, so the code under test opens the finished database
    // itself.
    Vel2Database_destroy(db);
    return path;
  }
};

// The expected results are 0 for older, 1 for newer and 2 for equal. The table covers comparison
// by number instead of by text (1.10.0 against 1.9.9), missing and empty parts, trailing letters
// and a number too large for int, which is held at 2147483647. "v1.2.3" reads as 0.2.3, because a
// part that starts with a letter is 0.
TEST(VersionText, Comparison) {
  struct Case {
    const char* installed;
    int major, minor, revision;
    int result;
  } cases[] = {
      {"1.2.3", 1, 2, 4, 0},     {"1.10.0", 1, 9, 9, 1},   {"1.2.3.7", 1, 2, 3, 2}, {"1.2", 1, 2, 0, 2},
      {"", 0, 0, 0, 2},          {" 2. 3 .4x", 2, 3, 4, 2}, {"1..3", 1, 0, 3, 2},   {"v1.2.3", 0, 2, 3, 2},
      {"99999999999.0.0", 2147483647, 0, 0, 2}, {"1.2.3", -1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    LatestSoftwareInfo latest;
    latest.major = c.major;
    latest.minor = c.minor;
    latest.revision = c.revision;
    // Starts at a value that is no outcome, so a result left untouched fails the test.
    int result = -1;
    CompareInstalledVersion(c.installed, latest, result);
    EXPECT_EQ(result, c.result) << c.installed;
  }
  auto v = ParseVersionText("4.5.6.7.8");
  EXPECT_EQ(v.major, 4);
  EXPECT_EQ(v.minor, 5);
  EXPECT_EQ(v.revision, 6);
  EXPECT_EQ(v.build, 7);  // all after the third '.'; reading stops at the next
}

// Separators count whether they are slashes, backslashes or percent-encoded, but those in the
// query do not. The control character from "%01" becomes an underscore, a broken escape stays as
// text, and "..." is rewritten while "." and ".." give no name.
TEST(DownloadFileName, OneSafeComponentOrNone) {
  struct Case {
    const char* url;
    const char* name;  // null: no name
  } cases[] = {
      {"http://h.example/pkg/setup.exe", "setup.exe"},
      {"http://h.example/pkg\\sub\\setup.exe", "setup.exe"},
      {"https://h.example/a/My%20Setup.exe?token=a/b#frag", "My Setup.exe"},
      {"http://h.example/a/..%2F..%2Fescape.sh", "escape.sh"},
      {"http://h.example/a/%2E%2E", nullptr},
      {"http://h.example/a/.", nullptr},
      {"http://h.example/dir/", nullptr},
      {"http://h.example", nullptr},
      {"", nullptr},
      {"setup.exe", "setup.exe"},
      {"http://h.example/a%01b", "a_b"},
      {"http://h.example/x/%zz.bin", "%zz.bin"},
      {"http://h.example/x/...", "__."},
  };
  for (const auto& c : cases) {
    auto got = DownloadFileNameFromUrl(c.url);
    if (!c.name) {
      EXPECT_EQ(got, std::nullopt) << c.url;
    } else {
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(*got, c.name) << c.url;
    }
  }
}

// Result codes 0 and 1 both count as an answer. A refusal, a missing element, a SOAP fault and an
// HTTP error each make the query return false.
TEST_F(Checks, LatestSoftwareAnswers) {
  struct Case {
    const char* name;
    int resultCode;
    bool omitInfo;
    bool fault;
    std::string raw;
    bool ok;
  } cases[] = {
      {"answer 0", 0, false, false, "", true},
      {"answer 1", 1, false, false, "", true},
      {"refusal 2", 2, false, false, "", false},
      {"no answer element", 0, true, false, "", false},
      {"SOAP fault", 0, false, true, "", false},
      {"broken HTTP", 0, false, false, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", false},
  };
  UpdateService svc;
  SetServiceUrls(svc.url().c_str(), "");
  for (const auto& c : cases) {
    // The fields are filled in for the failing cases too, so the refusal has to come from the
    // result code and not from missing data.
    UpdateService::SWAnswer a;
    a.result_code = c.resultCode;
    a.omitInfo = c.omitInfo;
    a.fault = c.fault;
    a.rawHttp = c.raw;
    a.product_name = "Velmora Studio II";
    a.version_name = "2.3.4";
    a.major = 2;
    a.minor = 3;
    a.revision = 4;
    a.release_timestamp = -5;
    // Above 2147483647, so a size handled as a signed 32-bit number would come out wrong.
    a.package_size = 3000000000u;
    a.download_url = "http://dl.example/v2/setup.exe";
    a.release_note_url = "http://dl.example/notes";
    svc.queueSW(a);
    LatestSoftwareInfo info;
    EXPECT_EQ(QueryLatestSoftware("{GUID-1}", info), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(info.guid, "{GUID-1}");
      EXPECT_EQ(info.productName, "Velmora Studio II");
      EXPECT_EQ(info.major, 2);
      EXPECT_EQ(info.releaseTime, -5);  // sign-extended
      EXPECT_EQ(info.packageSize, 3000000000u);
      EXPECT_EQ(info.downloadUrl, "http://dl.example/v2/setup.exe");
      EXPECT_EQ(info.releaseNotesUrl, "http://dl.example/notes");
    }
  }
  auto requests = svc.requests();
  // One request per case: a failed query is not sent again.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].fields["GUID"], "{GUID-1}");
  EXPECT_EQ(requests[0].fields["SoapUser"], "present");
}

// Three queries take different ways. The first passes the proxy and reaches the service, the
// second stops at the proxy for its wrong password, and the third goes straight to the service.
// Proxy and service therefore see two requests each, but not the same two.
TEST_F(Checks, QueriesGoThroughTheProxyWithItsCredentials) {
  UpdateService svc;
  // The password holds a colon. Basic credentials are split at the first one, so the rest has to
  // stay in the password.
  HttpProxy proxy("puser", "p:ss");
  SetServiceUrls(svc.url().c_str(), "");
  LatestSoftwareInfo info;

  SetProxySettings("127.0.0.1", "puser", "p:ss", proxy.port(), 1);
  EXPECT_TRUE(QueryLatestSoftware("g", info));
  SetProxySettings("127.0.0.1", "puser", "wrong", proxy.port(), 1);
  EXPECT_FALSE(QueryLatestSoftware("g", info));
  SetProxySettings("127.0.0.1", "puser", "p:ss", proxy.port(), 0);  // stored, not in use
  EXPECT_TRUE(QueryLatestSoftware("g", info));

  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].authorized);
  EXPECT_FALSE(seen[1].authorized);
  EXPECT_EQ(svc.requests().size(), 2u);
}

// SSL_CERT_FILE names the file OpenSSL takes its default authorities from. The first query finds
// the test authority there; the second finds no file and fails before its request reaches the
// service, which leaves the count at 1.
TEST_F(Checks, WebServiceTlsTrustsTheSystemStore) {
  const auto& pki = TestPki::get();
  TlsServerConfig tls;
  tls.keyFile = pki.serverPem;
  UpdateService svc(tls);
  SetServiceUrls(svc.url().c_str(), "");
  LatestSoftwareInfo info;
  setenv("SSL_CERT_FILE", pki.caFile.c_str(), 1);
  EXPECT_TRUE(QueryLatestSoftware("g", info));
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  EXPECT_FALSE(QueryLatestSoftware("g", info));
  EXPECT_EQ(svc.requests().size(), 1u);
}

// The system store is pointed at a missing file, so trust can come only from the CA file in the
// settings. The other cases cover a required client certificate, missing files and a server signed
// by an unknown authority. A missing client key file fails the query even though that server does
// not ask for a certificate.
TEST_F(Checks, FleetTlsFollowsTheSecuritySettings) {
  const auto& pki = TestPki::get();
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  struct Case {
    const char* name;
    std::string caFile, keyFile;
    bool requireClientCertificate;
    bool ok;
  } cases[] = {
      {"test CA file", pki.caFile, pki.clientPem, false, true},
      {"client certificate required", pki.caFile, pki.clientPem, true, true},
      {"CA file missing", (root / "missing-ca.pem").string(), pki.clientPem, false, false},
      {"client key file missing", pki.caFile, (root / "missing-key.pem").string(), false, false},
      {"server from another CA", pki.caFile, pki.clientPem, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the sessions of the shared holder, so that each case has to make its own connection.
    NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
    TlsServerConfig tls;
    // The choice hangs on the text of the case name, so renaming that case in the table also means
    // changing it here.
    tls.keyFile = std::string(c.name) == "server from another CA" ? pki.unknownCaPem : pki.serverPem;
    tls.caFile = pki.caFile;
    tls.requireClientCertificate = c.requireClientCertificate;
    FleetService svc(tls);
    fleetLists(svc, {{0x00050000, "Five", "F5"}});
    SoapSecuritySettings security;
    security.https = 1;
    security.caFile = c.caFile;
    security.clientKeyFile = c.keyFile;
    security.clientKeyPassword = pki.clientPassword;
    // Has to come after fleetLists, which registers a client with default security; this one
    // carries the settings of the case.
    FleetSender::instance().RegisterClient(NS_PBMSGCLIENT::CPBMsgSoapSenderClient(security.ToSenderSettings(svc.url())));
    std::vector<FirmwareItem> list;
    EXPECT_EQ(CollectFleetModels(list, FleetSender::instance()), c.ok);
    EXPECT_EQ(list.size(), c.ok ? 1u : 0u);
    if (!c.ok) {
      EXPECT_EQ(svc.requests().size(), 0u) << "nothing is sent without TLS";
    }
  }
}

// The ID becomes eight upper-case hex digits with leading zeros, and 0xAB000001 checks this with
// the top bit set. An empty model name still leaves its brackets, as in "Odd()".
TEST_F(Checks, FleetModels) {
  FleetService svc;
  fleetLists(svc, {{0x00050000, "Five", "F5"}, {0xAB000001u, "Odd", ""}});
  std::vector<FirmwareItem> list;
  ASSERT_TRUE(CollectFleetModels(list, FleetSender::instance()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].idText, "00050000");
  EXPECT_EQ(list[0].displayName, "Five(F5)");
  EXPECT_EQ(list[1].idText, "AB000001");
  EXPECT_EQ(list[1].displayName, "Odd()");
  auto sent = svc.requests().back();
  EXPECT_EQ(sent.fields["MessageClass"], "message.commondatabase.GetSupportedInstrumentList");

  // The answer carries a model along with error code 3, so an empty list shows that the code is
  // looked at before the models are taken.
  fleetLists(svc, {{0x00050000, "Five", "F5"}}, 3);
  list.clear();
  EXPECT_FALSE(CollectFleetModels(list, FleetSender::instance()));
  EXPECT_TRUE(list.empty());

  // With no client registered the query fails instead of waiting for an answer.
  FleetSender::instance().Clear();
  EXPECT_FALSE(CollectFleetModels(list, FleetSender::instance()));
}

// The fleet gives models 5 and 7, and the local database gives 7, 9, A twice and B. The list ends
// as 5, 7, A in ID order: 7 takes its local name, A appears once, and the rows with the model "{"
// and with an empty name are left out.
TEST_F(Checks, FirmwareCheckMergesModelsAndMatchesAnswers) {
  FleetService fleet;
  fleetLists(fleet, {{0x00050000, "Fleet5", "F5"}, {0x00070000, "Fleet7", "F7"}});
  CheckDeps deps;
  deps.localDatabasePath = localDatabase(
      {{0x00070000, "Local7", "L7"}, {0x00090000, "Nine", "{"}, {0x000A0000, "Ten", "T10"}, {0x000A0000, "Ten", "T10"},
       {0x000B0000, "", "B11"}});
  std::vector<std::string> sizeAsked;
  std::mutex lock;
  // Stands in for the HTTP query. The lock allows calls from several threads, and the URL is noted
  // before the failing one returns, so failed attempts count as well.
  deps.remoteInfo = [&](const std::string& url, uint64_t& size) {
    std::lock_guard<std::mutex> g(lock);
    sizeAsked.push_back(url);
    if (url.find("fail") != std::string::npos) return false;
    // The low 32 bits are 1572864, which is 1.5 times 1048576 and shows as "1.50MB".
    size = (uint64_t(1) << 32) + 1572864;  // the low 32 bits count
    return true;
  };
  UpdateService web;
  SetServiceUrls(web.url().c_str(), fleet.url().c_str());
  UpdateService::FWAnswer answer;
  auto item = [](const char* id, const char* url, const char* version, int date) {
    UpdateService::FWItem i;
    i.instrument_id = id;
    i.download_url = url;
    i.version_name = version;
    i.release_notes_url = std::string("notes-") + id;
    i.release_date = date;
    return i;
  };
  // The date is midnight UTC at the start of 17 June 2026. IDs are matched exactly, so the
  // lower-case "000a0000" is passed over and model A gets 10.1 from the last item.
  answer.items = {item("00070000", "http://dl.example/fw7.bin", "7.1", 1781654400),
                  item("000a0000", "http://dl.example/fw10.bin", "10.0", 0),  // not "%08X": no match
                  item("DEADBEEF", "http://dl.example/x.bin", "1.0", 0),
                  item("00050000", "", "5.5", 0),
                  item("000A0000", "http://dl.example/fail.bin", "10.1", 0)};
  web.queueFW(answer);

  std::vector<FirmwareItem> list;
  CheckFirmwareUpdates(list, deps);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].idText, "00050000");
  EXPECT_EQ(list[0].displayName, "Fleet5(F5)");
  EXPECT_EQ(list[0].versionName, "5.5");
  EXPECT_EQ(list[0].sizeText, "");
  EXPECT_EQ(list[1].idText, "00070000");
  EXPECT_EQ(list[1].displayName, "Local7(L7)");  // the local row wins
  EXPECT_EQ(list[1].versionName, "7.1");
  EXPECT_EQ(list[1].downloadUrl, "http://dl.example/fw7.bin");
  EXPECT_EQ(list[1].releaseNotesUrl, "notes-00070000");
  EXPECT_EQ(list[1].sizeText, "1.50MB");
  EXPECT_EQ(list[1].releaseDateText, "Jun 17, 2026");
  EXPECT_EQ(list[2].idText, "000A0000");
  EXPECT_EQ(list[2].versionName, "10.1");
  EXPECT_EQ(list[2].sizeText, "");  // the size query failed
  // Two sizes are asked for, those of fw7.bin and fail.bin. Items that match no model and the item
  // without a URL cause no query.
  EXPECT_EQ(sizeAsked.size(), 2u);
  auto fwRequest = web.requests().back();
  EXPECT_EQ(fwRequest.fields["count"], "0");

  // A refusal keeps the models without firmware information.
  UpdateService::FWAnswer refused = answer;
  // The copy keeps all the firmware items, so empty version names prove that a refused answer is
  // not used.
  refused.result_code = 2;
  web.queueFW(refused);
  // The first check used up the queued fleet answer. Model 7 is no longer in this one and comes
  // from the local database alone, so there are still three models.
  fleetLists(fleet, {{0x00050000, "Fleet5", "F5"}});
  list.clear();
  CheckFirmwareUpdates(list, deps);
  ASSERT_EQ(list.size(), 3u);
  for (const auto& m : list) EXPECT_EQ(m.versionName, "") << m.idText;
}

// The list starts with one entry, which must be gone afterwards: the check replaces the contents
// instead of adding to them. The folder "missing" is not made here, so there is no database at
// that path.
TEST_F(Checks, NoFleetAndNoDatabaseGiveAnEmptyList) {
  CheckDeps deps;
  std::filesystem::create_directories(root / "ro");
  deps.localDatabasePath = (root / "ro" / "missing" / "VEL2.data").string();
  std::vector<FirmwareItem> list{FirmwareItem{}};
  CheckFirmwareUpdates(list, deps);
  EXPECT_TRUE(list.empty());
}

// Two products share an index but have different GUIDs, and each must still be asked about. The
// three answers are identical, so it does not matter which query gets which. The firmware answer
// has no items, so the one model listed comes from the local database.
TEST_F(Checks, ProductCheckAsksOncePerProduct) {
  UpdateService web;
  SetServiceUrls(web.url().c_str(), "");
  for (int i = 0; i < 3; ++i) {
    UpdateService::SWAnswer a;
    a.major = 3;
    // The backslash must come out as a slash, both in the stored URL and in the one handed to
    // isComplete.
    a.download_url = "http://dl.example/pkg\\setup.exe";
    web.queueSW(a);
  }
  web.queueFW({});
  std::vector<ProductItem> products(3);
  const char* names[] = {"Velmora Studio II", "Velmora Update", "Velmora Other"};
  for (int i = 0; i < 3; ++i) {
    products[i].productGuid = "G" + std::to_string(i);
    products[i].productName = names[i];
    products[i].index = i == 2 ? 3 : 1;  // two products share Index 1
  }
  // Contains the folder of the first product, so isComplete holds for that product alone although
  // all three share a URL.
  const std::string wanted = *GetDownloadFolder("Velmora Studio II") + "setup.exe";
  CheckDeps deps;
  deps.localDatabasePath = localDatabase({{0x00050000, "Five", "F5"}});
  deps.isComplete = [&](const std::string& path, const std::string& url) {
    return path == wanted && url == "http://dl.example/pkg/setup.exe";
  };
  std::vector<FirmwareItem> firmware;
  std::stop_source stop;
  ASSERT_TRUE(RunProductCheck(products, firmware, stop.get_token(), deps));
  // A set, because the order of the requests is not part of the test. The service also receives
  // the firmware request, which the operation name filters out.
  std::set<std::string> asked;
  for (auto& r : web.requests())
    if (r.operation == "GetSWLatestInfo") asked.insert(r.fields["GUID"]);
  EXPECT_EQ(asked, (std::set<std::string>{"G0", "G1", "G2"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(products[i].latestValid, 1) << i;
    EXPECT_EQ(products[i].checkDone, 1) << i;
    EXPECT_EQ(products[i].latest.major, 3) << i;
    EXPECT_EQ(products[i].latest.downloadUrl, "http://dl.example/pkg/setup.exe");
    EXPECT_EQ(products[i].installerComplete, i == 0 ? 1 : 0) << i;
  }
  ASSERT_EQ(firmware.size(), 1u);
  EXPECT_EQ(firmware[0].displayName, "Five(F5)");
}

// checkDone says that the query has ended and latestValid that it gave an answer. A refusal sets
// the first and not the second, leaves the version at its default, and does not make the whole
// check return false.
TEST_F(Checks, FailedQueryLeavesTheProductWithoutResult) {
  UpdateService web;
  SetServiceUrls(web.url().c_str(), "");
  UpdateService::SWAnswer refused;
  refused.result_code = 5;
  web.queueSW(refused);
  std::vector<ProductItem> products(1);
  products[0].productGuid = "G";
  std::vector<FirmwareItem> firmware;
  CheckDeps deps;
  deps.localDatabasePath = localDatabase({});
  std::stop_source stop;
  ASSERT_TRUE(RunProductCheck(products, firmware, stop.get_token(), deps));
  EXPECT_EQ(products[0].latestValid, 0);
  EXPECT_EQ(products[0].checkDone, 1);
  EXPECT_EQ(products[0].installerComplete, 0);
  EXPECT_EQ(products[0].latest.major, 0);
}

// The answer takes 1500 ms and the stop comes after 100 ms, so the check is still waiting at that
// moment. The test then waits up to 200 times 50 ms, or 10 seconds, for the sub-jobs; this also
// keeps the local service alive while they use it.
TEST_F(Checks, StoppingEndsTheWaitAndLeavesTheQueriesToFinish) {
  UpdateService web;
  SetServiceUrls(web.url().c_str(), "");
  UpdateService::SWAnswer slow;
  slow.delay = std::chrono::milliseconds(1500);
  web.queueSW(slow);
  std::vector<ProductItem> products(1);
  products[0].productGuid = "G";
  std::vector<FirmwareItem> firmware{FirmwareItem{}};
  CheckDeps deps;
  deps.localDatabasePath = localDatabase({});
  std::stop_source stop;
  // The stop has to come from another thread, since RunProductCheck blocks this one until it
  // returns.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  EXPECT_FALSE(RunProductCheck(products, firmware, stop.get_token(), deps));
  stopper.join();
  EXPECT_EQ(products[0].checkDone, 0);  // nothing copied after the stop
  // The sub-jobs run on to their end and leave the job registry.
  for (int i = 0; i < 200 && CThreadJob::RunningCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CThreadJob::RunningCount(), 0u);
  EXPECT_EQ(web.requests().size(), 2u);  // the query and the firmware check still ran
}

// An empty URL and a missing HTTP client both fail. The size is cut to its low 32 bits, so
// 0x100000005 gives 5; the starting value 7 tells that result from a variable left untouched.
TEST_F(Checks, RemoteSize) {
  CheckDeps deps;
  uint32_t size = 7;
  EXPECT_FALSE(QueryRemoteSize("", size, deps));
  EXPECT_FALSE(QueryRemoteSize("http://x/y", size, deps));  // no HTTP client given
  deps.remoteInfo = [](const std::string&, uint64_t& s) {
    s = 0x100000005ull;
    return true;
  };
  EXPECT_TRUE(QueryRemoteSize("http://x/y", size, deps));
  EXPECT_EQ(size, 5u);
}

}  // namespace
