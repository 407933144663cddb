// Both web-service clients against peers that misbehave on purpose: a reply
// far above any real one, and one that trickles a byte at a time.
#include <chrono>
#include <cstring>

#include "corehelp/commondb.h"
#include "corehelp/vel2register.h"
#include "corehelp/web_pbmsg_sender.h"
#include "corehelp/web_settings.h"
#include "soapfixtures/soap_fixtures.h"
#include "web_test_support.h"

using webtest::Bstr;
using webtest::MisbehavingServer;

namespace {

enum class Client { Update, Fleet };

struct ClientCase {
  const char* name;
  Client client;
};
const ClientCase kClients[] = {{"update query", Client::Update}, {"fleet send", Client::Fleet}};

// One call of the client against url; the update client's failure text too.
int callOnce(Client client, const std::string& url, std::string* why = nullptr) {
  if (client == Client::Update) {
    void* h = Vel2Register_create();
    Vel2Register_SetSoapEndpoint(h, url.c_str());
    SWLatestInfo r;
    // Zeroing makes every string pointer null, so the frees below are harmless for fields a failed
    // call leaves alone.
    std::memset(&r, 0, sizeof r);
    Bstr guid(u"{G}");
    r.GUID = guid.get();
    int rc = Vel2Register_GetSWLatestInfo(h, &r);
    // The text is fetched while the handle still exists and copied into the caller's string.
    if (why) *why = Vel2Register_GetLastErrorText(h);
    // Frees the strings the call may have returned. GUID is missing from the list because guid
    // owns it.
    for (BSTR b : {r.product_name, r.product_desc, r.version_name, r.version_desc, r.download_url, r.release_note_url})
      SysFreeString(b);
    Vel2Register_destroy(h);
    return rc;
  }
  // The fleet branch leaves why untouched, which is why the tests check the text for the update
  // client alone.
  void* h = CommonDatabaseService_create();
  CommonDatabaseService_SetSoapURL(h, url.c_str());
  Bstr cls(u"c"), data(u"d");
  BSTR out = nullptr;
  int rc = CommonDatabaseService_UpdateData(h, cls.get(), data.get(), 1, &out);
  SysFreeString(out);
  CommonDatabaseService_destroy(h);
  return rc;
}

// Builds an answer split around the text of one element, so the server can put any amount of
// filler between the halves. The fleet answer is that of the session start, the first request of a
// send.
MisbehavingServer::Script answerOf(Client client) {
  MisbehavingServer::Script s;
  if (client == Client::Update) {
    s.bodyStart = webtest::soapAnswerStart("qelsystems:hjw.soap", "GetSWLatestInfoResponse", "GetSWLatestInfoResponse",
                                           "product_name");
    s.bodyEnd = webtest::soapAnswerEnd("GetSWLatestInfoResponse", "GetSWLatestInfoResponse", "product_name");
  } else {
    s.bodyStart = webtest::soapAnswerStart("urn:commondbsvc", "StartSessionResponse", "ns:ErrorCode", "x");
    s.bodyEnd = webtest::soapAnswerEnd("StartSessionResponse", "ns:ErrorCode", "x");
  }
  return s;
}

class CallLimits : public webtest::WebTest {};

// The bound lies between the two outcomes: 100 << 20 bytes is 102400 KiB, so holding the whole
// reply would break the limit of 81920 KiB, while the fleet service's default cap of 16 MiB leaves
// ample room below it.
TEST_F(CallLimits, AHundredMegabyteReplyIsRefusedInBoundedMemory) {
  for (const auto& c : kClients) {
    SCOPED_TRACE(c.name);
    MisbehavingServer::Script s = answerOf(c.client);
    s.fillBytes = 100ull << 20;
    MisbehavingServer server(s);
    // Measured after the server has been set up, so that its start does not count as growth.
    const long before = webtest::residentKiB();
    webtest::resetPeakResident();
    std::string why;
    EXPECT_EQ(callOnce(c.client, server.url(), &why), 0);
    const long grew = webtest::peakResidentKiB() - before;
    EXPECT_LT(grew, 80 * 1024) << "peak resident memory grew by " << grew << " KiB";
    // The fleet send goes on after a failed session start, as it always does.
    EXPECT_LE(server.requests(), c.client == Client::Update ? 1u : 2u);
    // 2097152 is 2 << 20, the update service's default cap, so this also shows that the default
    // was in force.
    if (c.client == Client::Update) EXPECT_NE(why.find("larger than the limit of 2097152 bytes"), std::string::npos) << why;
  }
}

TEST_F(CallLimits, ATricklingPeerEndsTheCallAtItsDeadline) {
  // The 0 leaves the reply cap at its default, since readLimits takes zero as unset; only the
  // deadline changes, to 2 s. Thus the size cap cannot be what ends the call.
  ASSERT_TRUE(velmora::web::setUpdateServiceLimits({0, 2}));
  ASSERT_TRUE(velmora::web::setFleetServiceLimits({0, 2}));
  for (const auto& c : kClients) {
    SCOPED_TRACE(c.name);
    MisbehavingServer::Script s = answerOf(c.client);
    // A byte every 200 ms: each far inside the 30 s stall time-out, the
    // whole answer far beyond the deadline.
    s.gap = std::chrono::milliseconds(200);
    // 10000 bytes at 200 ms each take 2000 s, about 33 minutes, and stay far below both size caps.
    s.fillBytes = 10000;
    MisbehavingServer server(s);
    std::string why;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(callOnce(c.client, server.url(), &why), 0);
    // A steady clock is used so that a change of the system time cannot distort the result.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Only a hang is caught here: the call would otherwise take half an hour.
    EXPECT_LT(took, 25.0);
    // The text comes from callFailureText, which turns the 2000 ms deadline back into 2 s.
    if (c.client == Client::Update) EXPECT_NE(why.find("deadline of 2 s"), std::string::npos) << why;
  }
}

// The first four checks need settings in which no limit is stored, so this test must not see what
// the trickling test wrote.
TEST_F(CallLimits, LimitsAreSettingsWithDefaults) {
  EXPECT_EQ(velmora::web::updateServiceLimits().maxReplyBytes, 2u << 20);
  EXPECT_EQ(velmora::web::updateServiceLimits().deadlineSeconds, 60);
  EXPECT_EQ(velmora::web::fleetServiceLimits().maxReplyBytes, 16u << 20);
  EXPECT_EQ(velmora::web::fleetServiceLimits().deadlineSeconds, 120);
  ASSERT_TRUE(velmora::web::setFleetServiceLimits({1000, 7}));
  EXPECT_EQ(velmora::web::fleetServiceLimits().maxReplyBytes, 1000u);
  EXPECT_EQ(velmora::web::fleetServiceLimits().deadlineSeconds, 7);
  // The keys carry the service's name as a prefix, so writing the fleet limits must leave the
  // update limits at their defaults.
  EXPECT_EQ(velmora::web::updateServiceLimits().deadlineSeconds, 60) << "each service keeps its own";
}

// Both clients against `openssl s_server` as the TLS peer: a public-style
// chain (leaf and intermediate, the root in a test system store), and the
// fleet sender with a private CA named by its CA file.
TEST_F(CallLimits, BothClientsVerifyAgainstOpensslServer) {
  const auto& pki = velmora::testing::TestPki::get();
  const std::string chain = (pki.folder / "publicinter.pem").string();
  const std::string updateAnswer = webtest::httpAnswer(
      webtest::soapAnswerStart("qelsystems:hjw.soap", "GetSWLatestInfoResponse", "GetSWLatestInfoResponse",
                               "product_name") +
      "Via s_server" + webtest::soapAnswerEnd("GetSWLatestInfoResponse", "GetSWLatestInfoResponse", "product_name"));
  struct Case {
    const char* name;
    std::string systemStore;
    bool expectOk;
  } cases[] = {
      {"root in the system store", pki.publicRootFile, true},
      {"system store without the root", "/nonexistent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // OpenSSL takes its default CA file from this variable, so it stands in for the system store.
    // It is set before the client makes its call; the 1 replaces the value of the previous round.
    setenv("SSL_CERT_FILE", c.systemStore.c_str(), 1);
    webtest::OpensslServer server(pki.publicChainPem, chain, {updateAnswer});
    ASSERT_TRUE(server.up());
    void* h = Vel2Register_create();
    Vel2Register_SetSoapEndpoint(h, server.url("/soap/soap.service.php").c_str());
    SWLatestInfo r;
    std::memset(&r, 0, sizeof r);
    EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), c.expectOk ? 1 : 0) << Vel2Register_GetLastErrorText(h);
    // Because the text comes from the server's answer, a match proves that the reply travelled
    // over the verified connection; in the failing case the field must stay empty.
    EXPECT_EQ(webtest::take(r.product_name), c.expectOk ? u"Via s_server" : u"");
    // product_name is absent here because it was already handed to take above.
    for (BSTR b : {r.product_desc, r.version_name, r.version_desc, r.download_url, r.release_note_url})
      SysFreeString(b);
    Vel2Register_destroy(h);
    // Zero answers in the failing case show that the client gave up during the handshake, before
    // any request was served.
    EXPECT_EQ(server.answered(), c.expectOk ? 1u : 0u);
  }

  // The fleet sender: a private CA through the CA file, no client
  // authentication, the system store empty.
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  const std::string fleetNs = "urn:commondbsvc";
  auto fleetBody = [&](const std::string& response, const std::string& fields) {
    return webtest::httpAnswer("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
                               "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns=\"" +
                               fleetNs + "\"><SOAP-ENV:Body><ns:" + response + ">" + fields + "</ns:" + response +
                               "></SOAP-ENV:Body></SOAP-ENV:Envelope>");
  };
  // The answers are listed in the order the sender asks: first the session start, which yields a
  // session ID, then the message itself.
  webtest::OpensslServer fleet(
      pki.serverPem, pki.caFile,
      {fleetBody("StartSessionResponse", "<ns:ErrorCode>0</ns:ErrorCode><ns:SessionID>S-1</ns:SessionID>"),
       fleetBody("SendMessageResponse", "<ns:ErrorCode>0</ns:ErrorCode><ns:MessageOutput>out</ns:MessageOutput>")});
  ASSERT_TRUE(fleet.up());
  void* f = CommonDatabaseService_create();
  HttpsSettings s;
  // The zeroed structure leaves the options not set below empty, and strncpy stops one byte short
  // of the field, so the path always ends in a zero.
  std::memset(&s, 0, sizeof s);
  s.HTTPS = 1;
  std::strncpy(s.CAFile, pki.caFile.c_str(), sizeof s.CAFile - 1);
  CommonDatabaseService_SetHTTPS(f, &s);
  CommonDatabaseService_SetSoapURL(f, fleet.url().c_str());
  Bstr cls(u"c"), data(u"d");
  BSTR out = nullptr;
  // With the system store pointing at a file that does not exist, success here can only come from
  // the CA file named in the settings.
  EXPECT_EQ(CommonDatabaseService_UpdateData(f, cls.get(), data.get(), 1, &out), 1);
  EXPECT_EQ(webtest::take(out), u"out");
  // Two answers mean that session start and send both passed the certificate check; a send that
  // went on after a failed start would show fewer.
  EXPECT_EQ(fleet.answered(), 2u);
  CommonDatabaseService_destroy(f);
}

}  // namespace
