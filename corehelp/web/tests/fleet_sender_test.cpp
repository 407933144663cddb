// The fleet database sender against the loopback fleet service.
#include <atomic>
#include <set>
#include <vector>
#include <cstring>
#include <thread>
#include <tuple>

#include "corehelp/commondb.h"
#include "corehelp/web_pbmsg_sender.h"
#include "corehelp/web_settings.h"
#include "platform/folders.h"
#include "soapfixtures/soap_fixtures.h"
#include "web_test_support.h"

using velmora::testing::FleetService;
using velmora::testing::TestPki;
using velmora::testing::TlsServerConfig;
using webtest::Bstr;

namespace {

// Drives the C interface of the fleet sender end to end against services that the tests start on
// loopback. A test makes a Handle, gives it the service's address with SetSoapURL, calls send, and
// then checks both the result and what the service recorded through requests() and count().
// Sessions belong to a holder shared by the whole process, not to a handle, so two handles on one
// address meet the same session. Tests that go through several services in a loop therefore reset
// the sessions before each round.
class FleetSender : public webtest::WebTest {
protected:
  // Ties the C handle to a scope, so that it is destroyed even when a failed ASSERT leaves the
  // test early. Do not copy a Handle: both copies would destroy the same pointer.
  struct Handle {
    void* h = CommonDatabaseService_create();
    ~Handle() { CommonDatabaseService_destroy(h); }
  };

  // One UpdateData through h; returns the result and the reply text.
  static int send(void* h, const char16_t* cls, const char16_t* data, bool want, std::u16string* reply = nullptr) {
    Bstr c(cls), d(data);
    // Starts as null so that "no reply written" has a defined value. The text made from it no
    // longer tells a null reply from an empty one, so a test that cares about the difference has
    // to call UpdateData itself.
    BSTR out = nullptr;
    int r = CommonDatabaseService_UpdateData(h, c.get(), d.get(), want ? 1 : 0, &out);
    std::u16string text = webtest::take(out);
    if (reply) *reply = text;
    return r;
  }

  static HttpsSettings https(bool tls, bool clientAuth, const std::string& ca, const std::string& key,
                             const std::string& pass) {
    HttpsSettings s;
    // The zero fill is what terminates the strings below: each strncpy stops one byte short of its
    // field, so a value that is too long is cut and still ends in the zero set here.
    std::memset(&s, 0, sizeof s);
    s.HTTPS = tls;
    s.RequireClientAuthentication = clientAuth;
    std::strncpy(s.CAFile, ca.c_str(), sizeof s.CAFile - 1);
    std::strncpy(s.ClientKeyFile, key.c_str(), sizeof s.ClientKeyFile - 1);
    std::strncpy(s.ClientKeyFilePassword, pass.c_str(), sizeof s.ClientKeyFilePassword - 1);
    return s;
  }
};

bool containsText(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Two sends make three requests: one StartSession, then two SendMessage calls with the same
// session id. The whole wire format is pinned here, so a change of prefix, namespace or element
// order shows up in this test first.
TEST_F(FleetSender, FirstSendOpensSessionWithBasicAuthAndLaterSendsReuseIt) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  std::u16string reply;
  ASSERT_EQ(send(a.h, u"message.commondatabase.Ping", u"QUJD", true, &reply), 1);
  // The service answers with the message class and a number that follows the length of the data: 4
  // for "QUJD" here, 1 for the "d" used in other tests.
  EXPECT_EQ(reply, u"reply:message.commondatabase.Ping:4");
  ASSERT_EQ(send(a.h, u"message.commondatabase.Ping", u"REVG", false), 1);

  auto reqs = svc.requests();
  // Must be an ASSERT, since the lines below index up to reqs[2].
  ASSERT_EQ(reqs.size(), 3u);
  const auto& start = reqs[0];
  EXPECT_EQ(start.operation, "StartSession");
  EXPECT_TRUE(start.hasAuthorization);
  EXPECT_EQ(start.user, "system");
  EXPECT_EQ(start.password, "mintoq.harbvelx");
  EXPECT_FALSE(start.hasSoapAction);
  EXPECT_TRUE(containsText(start.body, "xmlns:ns=\"urn:commondbsvc\""));
  // An element without content may be written in either form; both mean the same in XML.
  EXPECT_TRUE(containsText(start.body, "<ns:StartSession>") || containsText(start.body, "<ns:StartSession/>"));
  EXPECT_FALSE(containsText(start.body, "encodingStyle"));

  for (size_t i : {1u, 2u}) {
    const auto& s = reqs[i];
    EXPECT_EQ(s.operation, "SendMessage");
    EXPECT_FALSE(s.hasAuthorization) << "only StartSession carries credentials";
    EXPECT_FALSE(s.hasSoapAction);
    EXPECT_FALSE(containsText(s.body, "encodingStyle"));
    // The service builds its ids from "S", its port and a running number, so "-1" is the first
    // session of this very service. Having the port in the id lets other tests see which service
    // issued it.
    EXPECT_TRUE(containsText(s.body, "<ns:SessionID>S" + std::to_string(svc.port()) + "-1</ns:SessionID>"));
    EXPECT_TRUE(containsText(s.body, "<ns:MessageClass>message.commondatabase.Ping</ns:MessageClass>"));
  }
  // Response carries the caller's wish for a reply: 1 for the first send, 0 for the second.
  // Matching both elements in one string also fixes their order, with nothing between them.
  EXPECT_TRUE(containsText(reqs[1].body, "<ns:MessageInput>QUJD</ns:MessageInput><ns:Response>1</ns:Response>"));
  EXPECT_TRUE(containsText(reqs[2].body, "<ns:Response>0</ns:Response>"));
}

TEST_F(FleetSender, ServicePasswordIsASetting) {
  FleetService svc;
  svc.requireCredentials("system", "changed-pass");
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0) << "the default password is refused here";
  // The new password has to work for the existing handle, without a new SetSoapURL. The refused
  // start left no session behind, so the next send logs in again and picks the password up.
  ASSERT_TRUE(velmora::web::setFleetServicePassword("changed-pass"));
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
}

// A refusal is taken as a sign that the session may be stale: the sender opens a new one and
// repeats the message once. If the repeat is refused too, the send fails instead of looping.
TEST_F(FleetSender, ErrorCodeBringsExactlyOneRenewalAndOneResend) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  FleetService::Answer refused;
  refused.errorCode = 5;
  // Queued answers are used up in order, one for each SendMessage; once the queue is empty the
  // service answers normally. One refusal here thus meets the first try and spares the resend.
  svc.queueSendMessage(refused);
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
  EXPECT_EQ(svc.count("StartSession"), 2u);
  EXPECT_EQ(svc.count("SendMessage"), 2u);
  auto reqs = svc.requests();
  // The resend must carry the id of the renewed session, "-2", not the one that was just refused.
  EXPECT_EQ(reqs.back().fields["SessionID"], "S" + std::to_string(svc.port()) + "-2");

  // The totals run on from above. This send finds a session open, so it makes SendMessage 3
  // (refused), StartSession 3 and SendMessage 4 (refused), and then gives up with 0.
  svc.queueSendMessage(refused);
  svc.queueSendMessage(refused);
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0);
  EXPECT_EQ(svc.count("StartSession"), 3u);
  EXPECT_EQ(svc.count("SendMessage"), 4u);
}

TEST_F(FleetSender, ExpiredSessionIsRenewed) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  ASSERT_EQ(send(a.h, u"c", u"d", false), 1);
  // The sender is not told. It learns of the expiry only from the answer to its next message,
  // which is why three SendMessage calls are counted for two sends: the good one, the rejected one
  // and its resend.
  svc.expireSessions();
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
  EXPECT_EQ(svc.count("StartSession"), 2u);
  EXPECT_EQ(svc.count("SendMessage"), 3u);
}

// A start that succeeds without an id is not treated as a failure in itself. The message goes out
// with an empty id, the service rejects it, and the ordinary renewal puts things right, giving
// four requests in the order checked below.
TEST_F(FleetSender, StartSessionWithoutIdSendsEmptyIdThenRenews) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  FleetService::Answer noId;
  noId.omitSessionId = true;
  svc.queueStartSession(noId);
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].operation, "SendMessage");
  EXPECT_TRUE(containsText(reqs[1].body, "<ns:SessionID></ns:SessionID>") || containsText(reqs[1].body, "<ns:SessionID/>"));
  EXPECT_EQ(reqs[2].operation, "StartSession");
  // The running number has reached 2 although the first start handed no id to the client.
  EXPECT_EQ(reqs[3].fields["SessionID"], "S" + std::to_string(svc.port()) + "-2");
}

// Renewal is kept for a readable answer that carries an error code. When the answer cannot be
// understood, the service may already have acted on the message, so the send fails at once and the
// message is not repeated.
TEST_F(FleetSender, BrokenRepliesAreFailures) {
  struct Case {
    const char* name;
    FleetService::Answer answer;
  };
  // Wraps a complete HTTP response, headers included, to be sent as it stands in place of the
  // answer the service would compose.
  auto raw = [](std::string http) {
    FleetService::Answer a;
    a.rawHttp = std::move(http);
    return a;
  };
  FleetService::Answer noCode;
  noCode.errorCode = std::nullopt;
  FleetService::Answer fault;
  fault.fault = true;
  const std::vector<Case> cases = {
      {"empty body", raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")},
      {"not XML", raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot a xml")},
      {"empty envelope",
       raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body></SOAP-ENV:Body></"
           "SOAP-ENV:Envelope>")},
      {"response without ErrorCode", noCode},
      {"SOAP fault", fault},
      {"HTTP 500", raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FleetService svc;
    Handle a;
    CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
    svc.queueSendMessage(c.answer);
    // Each case runs its own service, and a port may come round again. Without the reset, a
    // session kept from an earlier case could be used for the new service and change the number of
    // requests.
    NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
    EXPECT_EQ(send(a.h, u"c", u"d", true), 0);
    EXPECT_EQ(svc.count("SendMessage"), 1u) << "no resend after a broken reply";
  }
}

// Calls UpdateData directly because send() would hide the difference between a null reply and an
// empty one, which is the point here.
TEST_F(FleetSender, ReplyIsWrittenOnlyWhenWantedAndNotEmpty) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  Bstr c(u"c"), d(u"d");
  FleetService::Answer withOutput;
  withOutput.output = "unwanted";
  svc.queueSendMessage(withOutput);
  BSTR reply = nullptr;
  // The service does send output, but the caller passed 0 for the reply flag, so the pointer must
  // stay untouched.
  EXPECT_EQ(CommonDatabaseService_UpdateData(a.h, c.get(), d.get(), 0, &reply), 1);
  EXPECT_EQ(reply, nullptr);

  FleetService::Answer empty;
  empty.output = "";
  svc.queueSendMessage(empty);
  // Now a reply is wanted but is empty. The pointer is still null from above and has to stay so:
  // callers get null for "nothing to read", not an empty string.
  EXPECT_EQ(CommonDatabaseService_UpdateData(a.h, c.get(), d.get(), 1, &reply), 1);
  EXPECT_EQ(reply, nullptr);
}

// Guards against an endpoint shared between handles. Both addresses are set before anything is
// sent, so if the last one set won, the first send through a would arrive at the second service.
TEST_F(FleetSender, EachHandleKeepsItsOwnEndpoint) {
  FleetService one, two;
  Handle a, b;
  CommonDatabaseService_SetSoapURL(a.h, one.url().c_str());
  CommonDatabaseService_SetSoapURL(b.h, two.url().c_str());
  Handle c;  // a new handle (default endpoint) redirects nobody
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
  EXPECT_EQ(one.count("SendMessage"), 1u);
  EXPECT_EQ(two.count("SendMessage"), 0u);
  EXPECT_EQ(send(b.h, u"c", u"d", false), 1);
  EXPECT_EQ(two.count("SendMessage"), 1u);
  // A session id goes back only to the endpoint that issued it.
  for (const auto& r : two.requests()) {
    if (r.operation == "SendMessage") {
      EXPECT_EQ(r.fields.at("SessionID"), "S" + std::to_string(two.port()) + "-1");
    }
  }
  // Going back to the first service after using the second must not cost a new session: sessions
  // are kept side by side, one for each endpoint.
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1);
  EXPECT_EQ(one.count("StartSession"), 1u) << "one's session is still good for one";
}

// SetHTTPS only stores the settings; the SetSoapURL after it puts them in force. The first send
// therefore still goes out over http, and the same send fails once the address has been set again.
TEST_F(FleetSender, HttpsSettingsTakeEffectWithTheNextUrl) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  HttpsSettings s = https(true, false, "", "", "");
  CommonDatabaseService_SetHTTPS(a.h, &s);
  EXPECT_EQ(send(a.h, u"c", u"d", false), 1) << "not yet in force";
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  // HTTPS asked for, but the URL is http: nothing goes out in clear.
  size_t before = svc.requests().size();
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0);
  // The count is unchanged, so not even a StartSession, which would carry the password, has left.
  EXPECT_EQ(svc.requests().size(), before);
}

// The calls on a null handle without a result to check are here to show that they return.
// UpdateData reports the null handle as an ordinary failure, 0.
TEST_F(FleetSender, NullHandleAndEmptyEndpointFail) {
  Bstr c(u"c"), d(u"d");
  EXPECT_EQ(CommonDatabaseService_UpdateData(nullptr, c.get(), d.get(), 0, nullptr), 0);
  CommonDatabaseService_SetSoapURL(nullptr, "http://127.0.0.1:1/");
  CommonDatabaseService_SetHTTPS(nullptr, nullptr);
  CommonDatabaseService_destroy(nullptr);
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, "");
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0);
}

TEST_F(FleetSender, EightThreadsShareOneSessionStart) {
  FleetService svc;
  FleetService::Answer slow;
  // Keeps the one StartSession open for 300 ms, long enough for the other threads to arrive while
  // it is under way. With an instant answer they might find the session ready and prove nothing.
  slow.delay = std::chrono::milliseconds(300);
  svc.queueStartSession(slow);
  std::atomic<int> ok{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  const std::string url = svc.url();
  for (int i = 0; i < 8; ++i) {
    // Captures the locals by reference, which holds because the threads are joined before any of
    // them goes out of scope.
    threads.emplace_back([&] {
      Handle h;
      CommonDatabaseService_SetSoapURL(h.h, url.c_str());
      // A starting line: each thread sets up its handle first and then spins until all eight have
      // counted themselves in, so the sends begin almost together.
      ++ready;
      while (ready < 8) std::this_thread::yield();
      ok += send(h.h, u"c", u"d", true);
    });
  }
  for (auto& t : threads) t.join();
  // All eight sends must succeed, those that waited included; sharing the start must not turn a
  // waiting send into a failure.
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(svc.count("StartSession"), 1u);
  EXPECT_EQ(svc.maxStartSessionsInFlight(), 1);
  EXPECT_EQ(svc.count("SendMessage"), 8u);
}

TEST_F(FleetSender, SequentialSendsReuseTheConnection) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send(a.h, u"c", u"d", false), 1);
  EXPECT_EQ(svc.connectionsAccepted(), 1u);
  std::set<size_t> conns;
  // Five sends make six requests, the session start included, and all six have to name the same
  // connection.
  for (const auto& r : svc.requests()) conns.insert(r.connection);
  EXPECT_EQ(conns.size(), 1u);
}

// TLS: the chain and the host name are always checked, against the system's
// store plus the configured CA file, client authentication or not.
struct TlsCase {
  const char* name;
  std::string serverPem;
  bool requireClientCert;
  bool clientAuth;        // handle's client-authentication flag
  std::string clientPem;  // presented when clientAuth
  std::string systemStore;  // SSL_CERT_FILE: the system's default trust store
  std::string caFile;       // the configured CA file
  bool expectOk;
};

TEST_F(FleetSender, TlsTable) {
  const auto& pki = TestPki::get();
  // A path with no file behind it. As the system store it leaves nothing trusted there, so that
  // only the configured CA file can vouch for the server.
  const std::string none = "/nonexistent";
  // Rows are best read in pairs that differ in one thing. With the test CA in the system store,
  // the chain passes when no CA file is set, yet fails when the configured file cannot be read: a
  // bad setting must not quietly widen to the store. The one exception is the default path under
  // the program folder, which may be absent without harm.
  const std::vector<TlsCase> cases = {
      {"private CA via CA file, client auth on", pki.serverPem, false, true, pki.clientPem, none, pki.caFile, true},
      {"private CA via CA file, client auth off", pki.serverPem, false, false, "", none, pki.caFile, true},
      {"test CA via the default store", pki.serverPem, false, false, "", pki.caFile, "", true},
      {"public-style chain via the default store", pki.publicChainPem, false, false, "", pki.publicRootFile, "", true},
      {"public-style chain, default store beside a CA file", pki.publicChainPem, false, false, "",
       pki.publicRootFile, pki.caFile, true},
      {"default store without the test CA", pki.serverPem, false, false, "", none, "", false},
      {"CA file that cannot be read: no fall-back to the store", pki.serverPem, false, false, "", pki.caFile,
       "/nonexistent/ca.pem", false},
      {"the default CA file, not installed: the store alone", pki.publicChainPem, false, false, "",
       pki.publicRootFile, (velmora::programFolder() / "cert" / "cacert.pem").string(), true},
      {"unknown CA", pki.unknownCaPem, false, true, pki.clientPem, none, pki.caFile, false},
      {"wrong host name", pki.wrongHostPem, false, true, pki.clientPem, none, pki.caFile, false},
      {"expired certificate", pki.expiredPem, false, true, pki.clientPem, none, pki.caFile, false},
      {"client certificate required and given", pki.serverPem, true, true, pki.clientPem, none, pki.caFile, true},
      {"client certificate required, none given", pki.serverPem, true, false, "", pki.caFile, "", false},
      {"client certificate from a stranger", pki.serverPem, true, true, pki.otherClientPem, none, pki.caFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NS_PBMSGCLIENT::CPBMsgSenderHolder::instance().ResetSessions();
    // The environment belongs to the whole process, so this is set before the row's service and
    // handle exist and after those of the last row are gone. The final 1 overwrites the previous
    // row's value.
    setenv("SSL_CERT_FILE", c.systemStore.c_str(), 1);
    TlsServerConfig tls;
    tls.keyFile = c.serverPem;
    // This is the server's side: the CA against which it checks client certificates. It is
    // separate from c.caFile, which the client uses to check the server.
    tls.caFile = pki.caFile;
    tls.requireClientCertificate = c.requireClientCert;
    FleetService svc(tls);
    Handle a;
    // Only the regular client key gets the password; the other key and the rows without one are
    // given an empty string.
    std::string pass = c.clientPem == pki.clientPem ? pki.clientPassword : "";
    HttpsSettings s = https(true, c.clientAuth, c.caFile, c.clientPem, pass);
    // Must come before SetSoapURL, which is what brings the settings into force.
    CommonDatabaseService_SetHTTPS(a.h, &s);
    CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
    std::u16string reply;
    EXPECT_EQ(send(a.h, u"c", u"d", true, &reply), c.expectOk ? 1 : 0);
    if (c.expectOk) {
      EXPECT_EQ(reply, u"reply:c:1");
    } else {
      // A failed row must fail before the message leaves, not merely report an error afterwards.
      EXPECT_EQ(svc.count("SendMessage"), 0u);
    }
  }
}

// One send is one call to the user, however many calls it makes on the
// wire: a session start that trickles past the deadline ends the send there,
// and no message goes out after it.
TEST_F(FleetSender, OneDeadlineCoversTheWholeSend) {
  // The first value is the reply cap in bytes, the second the deadline of a whole send in seconds.
  ASSERT_TRUE(velmora::web::setFleetServiceLimits({0, 2}));
  FleetService svc;
  FleetService::Answer slow;
  // About 45 s for the answer, a byte every 100 ms: each byte far inside the
  // 30 s stall time-out.
  slow.trickleGap = std::chrono::milliseconds(100);
  svc.queueStartSession(slow);
  // Queued twice so that a wrongful second start would be just as slow and would show up in the
  // count, instead of succeeding quickly.
  svc.queueStartSession(slow);
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(svc.count("StartSession"), 1u);
  EXPECT_EQ(svc.count("SendMessage"), 0u) << "nothing is sent once the send's deadline has passed";
  // The bound is loose on purpose: far above the 2 s deadline, so a busy machine does not fail the
  // test, and far below the 45 s that the full answer would take.
  EXPECT_LT(took, 15.0) << "the send outlived its deadline of 2 s";
  const std::string why = CommonDatabaseService_GetLastErrorText(a.h);
  EXPECT_TRUE(containsText(why, "deadline of 2 s")) << why;
}

// A send to a fast endpoint never waits for one to a slow endpoint, not
// even while that one's session is being opened.
TEST_F(FleetSender, ASlowEndpointHoldsUpNoOtherSend) {
  // With 4 s the slow send lasts long enough for the fast one to finish beside it, but ends well
  // before its answer would be complete.
  ASSERT_TRUE(velmora::web::setFleetServiceLimits({0, 4}));
  FleetService slowSvc, fastSvc;
  FleetService::Answer slow;
  slow.trickleGap = std::chrono::milliseconds(100);
  slowSvc.queueStartSession(slow);
  Handle a, b;
  CommonDatabaseService_SetSoapURL(a.h, slowSvc.url().c_str());
  CommonDatabaseService_SetSoapURL(b.h, fastSvc.url().c_str());
  std::atomic<bool> slowDone{false};
  // Starts at -1, a value that is neither success nor failure, so an unfinished send cannot pass
  // for either.
  std::atomic<int> slowResult{-1};
  std::thread slowSend([&] {
    slowResult = send(a.h, u"c", u"slow", false);
    slowDone = true;
  });
  // The slow send is inside its session start once the service has it.
  for (int i = 0; i < 400 && slowSvc.count("StartSession") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above also ends after 400 rounds of 10 ms, about 4 s; this tells a start that was
  // seen from a wait that ran out.
  ASSERT_EQ(slowSvc.count("StartSession"), 1u);
  std::u16string reply;
  EXPECT_EQ(send(b.h, u"c", u"fast", true, &reply), 1);
  EXPECT_EQ(reply, u"reply:c:4");
  // Checked after the fast send has returned. If the slow one is still running then, the fast one
  // cannot have waited for it, whatever the timing was.
  EXPECT_FALSE(slowDone.load()) << "the fast send waited until the slow one had ended";
  EXPECT_EQ(slowSvc.count("SendMessage"), 0u);
  slowSend.join();
  // The slow send ends at its own deadline while still opening the session, hence 0.
  EXPECT_EQ(slowResult.load(), 0);
}

// Sends to one endpoint that find its session being opened wait for it and
// use it: one StartSession however many sends start at once.
TEST_F(FleetSender, SendsThatMeetAnOpeningSessionShareIt) {
  FleetService svc;
  FleetService::Answer slowish;
  // There is no starting line here; the 300 ms delay alone gives the later threads time to meet
  // the start in progress.
  slowish.delay = std::chrono::milliseconds(300);
  svc.queueStartSession(slowish);
  Handle h[4];
  for (auto& x : h) CommonDatabaseService_SetSoapURL(x.h, svc.url().c_str());
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  // x is a reference to an array element, so capturing it by reference stays valid after the loop
  // moves on. With a copy as loop variable the thread would be left with a dead object.
  for (auto& x : h) threads.emplace_back([&ok, &x] { ok += send(x.h, u"c", u"d", false); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(svc.count("StartSession"), 1u);
  EXPECT_EQ(svc.maxStartSessionsInFlight(), 1);
}

// The reason of a failure reaches the caller: a CA file that cannot be
// read, a refusal, a service that cannot be reached.
TEST_F(FleetSender, TheReasonOfAFailureIsKept) {
  const auto& pki = TestPki::get();
  TlsServerConfig tls;
  tls.keyFile = pki.serverPem;
  FleetService tlsSvc(tls);
  Handle a;
  HttpsSettings s = https(true, false, "/nonexistent/ca.pem", "", "");
  CommonDatabaseService_SetHTTPS(a.h, &s);
  CommonDatabaseService_SetSoapURL(a.h, tlsSvc.url().c_str());
  // The server itself is in order. The failure comes from the client's own settings, and the text
  // has to name the file so that a user can correct it.
  EXPECT_EQ(send(a.h, u"c", u"d", false), 0);
  EXPECT_TRUE(containsText(CommonDatabaseService_GetLastErrorText(a.h), "cannot read the CA file /nonexistent/ca.pem"))
      << CommonDatabaseService_GetLastErrorText(a.h);

  FleetService svc;
  Handle b;
  CommonDatabaseService_SetSoapURL(b.h, svc.url().c_str());
  ASSERT_EQ(send(b.h, u"c", u"d", false), 1);
  // A successful send leaves the text empty, so any text found after a later call belongs to that
  // call.
  EXPECT_STREQ(CommonDatabaseService_GetLastErrorText(b.h), "");
  FleetService::Answer refused;
  refused.errorCode = 5;
  // Two refusals are needed for one failure, because the first is answered by a renewal and a
  // resend. Only the second reaches the caller as a reason.
  svc.queueSendMessage(refused);
  svc.queueSendMessage(refused);
  EXPECT_EQ(send(b.h, u"c", u"d", false), 0);
  EXPECT_STREQ(CommonDatabaseService_GetLastErrorText(b.h), "the service refused the message");
}

}  // namespace

namespace {

// The reply cap holds to the byte: an answer of exactly the cap is read, one
// byte more is refused, whatever part of it (headers or envelope) is long.
TEST_F(FleetSender, TheReplyCapHoldsToTheByte) {
  FleetService svc;
  Handle a;
  CommonDatabaseService_SetSoapURL(a.h, svc.url().c_str());
  // The handles made below share this session, so each of their sends is a single SendMessage and
  // the cap is tried against the prepared answer alone.
  ASSERT_EQ(send(a.h, u"c", u"d", false), 1);  // the session is open
  // Grows the output one letter at a time until headers and body together reach the wanted size.
  // Content-Length is part of that size: when the body goes from 999 to 1000 bytes the header
  // gains a digit too, and the total jumps by 2. Some sizes can thus be stepped over, which is why
  // the caller checks the exact size afterwards.
  auto answerOfSize = [](size_t total) {
    const std::string start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns=\"urn:commondbsvc\"><SOAP-ENV:Body>"
        "<ns:SendMessageResponse><ns:ErrorCode>0</ns:ErrorCode><ns:MessageOutput>";
    const std::string end = "</ns:MessageOutput></ns:SendMessageResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    for (size_t fill = 0;; ++fill) {
      const std::string body = start + std::string(fill, 'o') + end;
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      if (head.size() + body.size() >= total) return head + body;
    }
  };
  // The second value is added to 4095, giving answers of 4095, 4096 and 4097 bytes.
  for (const auto& [name, extra, ok] : {std::tuple<const char*, size_t, bool>{"one byte below the cap", 0, true},
                                        {"exactly the cap", 1, true},
                                        {"one byte over the cap", 2, false}}) {
    SCOPED_TRACE(name);
    constexpr uint64_t kCap = 4096;
    ASSERT_TRUE(velmora::web::setFleetServiceLimits({kCap, 10}));
    Handle h;
    CommonDatabaseService_SetSoapURL(h.h, svc.url().c_str());
    FleetService::Answer raw;
    raw.rawHttp = answerOfSize(kCap - 1 + extra);
    ASSERT_EQ(raw.rawHttp.size(), kCap - 1 + extra);
    svc.queueSendMessage(raw);
    std::u16string reply;
    EXPECT_EQ(send(h.h, u"c", u"d", true, &reply), ok ? 1 : 0) << CommonDatabaseService_GetLastErrorText(h.h);
    if (!ok)
      EXPECT_TRUE(containsText(CommonDatabaseService_GetLastErrorText(h.h), "larger than the limit of 4096 bytes"))
          << CommonDatabaseService_GetLastErrorText(h.h);
  }
}

}  // namespace
