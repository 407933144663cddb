// The update web-service client against the loopback update service.
#include <cstring>

#include "corehelp/vel2register.h"
#include "soapfixtures/soap_fixtures.h"
#include "web_test_support.h"

using velmora::testing::HttpProxy;
using velmora::testing::TestPki;
using velmora::testing::TlsServerConfig;
using velmora::testing::UpdateService;
using webtest::Bstr;

namespace {

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// Gives each test one client handle. The handle lives for the whole test, so tests with several
// cases also show that one query's settings or failure do not spoil the next.
class UpdateClient : public webtest::WebTest {
protected:
  void SetUp() override {
    WebTest::SetUp();
    h = Vel2Register_create();
    ASSERT_NE(h, nullptr);
  }
  void TearDown() override {
    // The handle goes before the base class removes the data folder, the reverse of the order in
    // SetUp.
    Vel2Register_destroy(h);
    WebTest::TearDown();
  }
  // A record with inputs only; outputs are marked so that "unchanged" shows.
  SWLatestInfo record(const char16_t* guid, const char16_t* key) {
    SWLatestInfo r;
    std::memset(&r, 0, sizeof r);
    // Replacing guid_ and key_ frees the strings of the previous record, so the GUID and key of a
    // record are good only until the next call of record().
    guid_ = std::make_unique<Bstr>(guid);
    key_ = std::make_unique<Bstr>(key);
    r.GUID = guid_->get();
    r.key = key_->get();
    // A value no case here sends as an answer: finding -77 afterwards proves that the client did
    // not write the record.
    r.result_code = -77;
    return r;
  }
  // Frees the six output strings only; GUID and key belong to guid_ and key_. The pointers are
  // nulled so that the record can go into another query, and a record that was never filled is
  // fine too, since SysFreeString accepts null.
  static void release(SWLatestInfo& r) {
    for (BSTR* b : {&r.product_name, &r.product_desc, &r.version_name, &r.version_desc, &r.download_url,
                    &r.release_note_url})
      SysFreeString(*b), *b = nullptr;
  }
  void* h = nullptr;
  std::unique_ptr<Bstr> guid_, key_;
};

// Null and empty both come out as an empty string, so a test that cares about the difference
// compares the BSTR itself with nullptr.
std::u16string text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

TEST_F(UpdateClient, GetSWLatestInfoSendsRpcEncodedRequestAndCopiesTheAnswer) {
  UpdateService svc;
  UpdateService::SWAnswer a;
  a.result_code = 3;
  // The client does not copy the GUID of the answer; the record keeps the pointer the caller put
  // there.
  a.GUID = "{ignored}";
  a.product_name = "Velmora Studio";
  a.product_desc = "Caf\xC3\xA9 \xCE\xA9";  // "Café Ω": Ω is not in the code page
  a.version_name = "2.1.0";
  a.major = 2;
  a.minor = 1;
  a.revision = 7;
  a.release_timestamp = 1700000000;
  // Above 2147483647, the largest signed 32-bit value, so a size squeezed through a signed int on
  // the way would show up as a wrong number.
  a.package_size = 4000000000u;
  a.download_url = "http://example.invalid/pkg";
  svc.queueSW(a);
  Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
  SWLatestInfo r = record(u"{5A1B}", nullptr);
  ASSERT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 1);
  EXPECT_EQ(r.result_code, 3);
  EXPECT_EQ(text(r.product_name), u"Velmora Studio");
  // The two bytes C3 A9 arrive as one character, while the Greek letter has become a question
  // mark.
  EXPECT_EQ(text(r.product_desc), u"Caf\u00E9 ?");
  // The answer sets neither version_desc nor release_note_url, and the client turns a missing text
  // into null rather than an empty BSTR.
  EXPECT_EQ(r.version_desc, nullptr) << "absent text gives a null BSTR";
  EXPECT_EQ(r.release_note_url, nullptr);
  EXPECT_EQ(r.major, 2);
  EXPECT_EQ(r.minor, 1);
  EXPECT_EQ(r.revision, 7);
  EXPECT_EQ(r.release_timestamp, 1700000000);
  EXPECT_EQ(r.package_size, 4000000000u);
  EXPECT_EQ(text(r.download_url), u"http://example.invalid/pkg");
  release(r);

  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_TRUE(q.hasSoapAction);
  // The quotes are part of the header value: the service namespace, a hash sign and the operation
  // name stand between them.
  EXPECT_EQ(q.soapAction, "\"qelsystems:hjw.soap#GetSWLatestInfo\"");
  EXPECT_FALSE(q.hasAuthorization);
  const auto& b = q.body;
  EXPECT_TRUE(contains(b, "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""));
  EXPECT_TRUE(contains(b, "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""));
  EXPECT_TRUE(contains(b, "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""));
  EXPECT_TRUE(contains(b, "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""));
  EXPECT_TRUE(contains(b, "xmlns:ns1=\"qelsystems:hjw.soap\""));
  EXPECT_TRUE(contains(b, "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"));
  EXPECT_TRUE(contains(b, "<ns1:GetSWLatestInfo>"));
  // The client has no user name or password to send, yet both elements must be present and marked
  // nil instead of being left out.
  EXPECT_TRUE(contains(b, "<user_name xsi:type=\"xsd:string\" xsi:nil=\"true\"/>"));
  EXPECT_TRUE(contains(b, "<password xsi:type=\"xsd:string\" xsi:nil=\"true\"/>"));
  EXPECT_TRUE(contains(b, "<GUID xsi:type=\"xsd:string\">{5A1B}</GUID>"));
  EXPECT_TRUE(contains(b, "<key xsi:type=\"xsd:string\" xsi:nil=\"true\"/>")) << "a null BSTR goes as nil";
  EXPECT_EQ(q.fields.at("GUID"), "{5A1B}");
}

TEST_F(UpdateClient, CheckFirmwareUpdateSendsEncodedArrayAndAppendsItems) {
  UpdateService svc;
  UpdateService::FWAnswer a;
  UpdateService::FWItem one;
  one.instrument_id = "QX-1";
  one.product_name = "Meter";
  one.version_name = "1.2.3";
  one.download_url = "http://example.invalid/fw1";
  one.release_date = 1650000000;
  one.major = 1;
  one.minor = 2;
  one.revision = 3;
  // Sent by the service but not checked below: the client takes major, minor and revision from the
  // version and drops the build number.
  one.build = 99;
  UpdateService::FWItem two;
  two.instrument_id = "QX-2";
  two.major = 4;
  a.items = {one, two};
  a.result_code = 12;
  svc.queueFW(a);
  Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
  // The ids vector holds bare pointers into these three objects, so they have to outlive the
  // query.
  Bstr p1(u"A1"), p2(u"B2"), p3(u"C3");
  std::vector<BSTR> ids = {p1.get(), p2.get(), p3.get()};
  std::vector<FirmwareUpdateInfo> out(1);
  std::memset(out.data(), 0, sizeof(FirmwareUpdateInfo));
  // Marks the entry that is there before the call. One old entry plus two answered ones must give
  // three, with 555 still in front.
  out[0].major = 555;
  ASSERT_EQ(Vel2Register_GetLatestFWInfo(h, out, ids, 7), 1);
  ASSERT_EQ(out.size(), 3u) << "appended, earlier entries kept";
  EXPECT_EQ(out[0].major, 555u);
  EXPECT_EQ(text(out[1].instrument_id), u"QX-1");
  EXPECT_EQ(text(out[1].product_name), u"Meter");
  EXPECT_EQ(text(out[1].version_name), u"1.2.3");
  EXPECT_EQ(text(out[1].download_url), u"http://example.invalid/fw1");
  EXPECT_EQ(out[1].release_date, 1650000000);
  EXPECT_EQ(out[1].major, 1u);
  EXPECT_EQ(out[1].minor, 2u);
  EXPECT_EQ(out[1].revision, 3u);
  EXPECT_EQ(text(out[2].instrument_id), u"QX-2");
  EXPECT_EQ(out[2].major, 4u);
  // Also runs over the zeroed first entry and over texts the second item never had; those pointers
  // are null and freeing them does nothing.
  for (auto& f : out) {
    for (BSTR b : {f.instrument_id, f.product_name, f.version_name, f.download_url, f.release_notes_url})
      SysFreeString(b);
  }

  auto reqs = svc.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  EXPECT_EQ(q.soapAction, "\"qelsystems:hjw.soap#CheckFirmwareUpdate\"");
  EXPECT_TRUE(contains(q.body, "<ns1:CheckFirmwareUpdate>"));
  // The number in brackets is the count of ids passed in, here three.
  EXPECT_TRUE(contains(q.body, "SOAP-ENC:arrayType=\"ns1:ProductCommonInfo[3]\""));
  EXPECT_TRUE(contains(q.body, "<user_name xsi:type=\"xsd:string\" xsi:nil=\"true\"/>"));
  EXPECT_TRUE(contains(q.body, "<item xsi:type=\"ns1:ProductCommonInfo\"><product_id xsi:type=\"xsd:string\">A1</product_id><product_type xsi:type=\"xsd:int\">7</product_type></item>"));
  EXPECT_EQ(q.fields.at("count"), "3");
  // The field names count from zero, so product_id2 is the third id.
  EXPECT_EQ(q.fields.at("product_id2"), "C3");
}

TEST_F(UpdateClient, MissingResponseElementIsSuccessWithRecordUnchanged) {
  UpdateService svc;
  UpdateService::SWAnswer a;
  // The service answers without the inner element. The call itself went through, hence 1, but
  // there is nothing to copy and the marker in the record must survive.
  a.omitInfo = true;
  svc.queueSW(a);
  Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
  SWLatestInfo r = record(u"g", u"k");
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 1);
  EXPECT_EQ(r.result_code, -77);
  EXPECT_EQ(r.product_name, nullptr);
}

TEST_F(UpdateClient, FailuresLeaveTheRecordAlone) {
  // Wraps a complete HTTP response, status line included, so that a case can send what a
  // well-behaved service would not.
  auto raw = [](std::string http) {
    UpdateService::SWAnswer a;
    a.rawHttp = std::move(http);
    return a;
  };
  UpdateService::SWAnswer fault;
  fault.fault = true;
  struct Case {
    const char* name;
    UpdateService::SWAnswer answer;
  };
  // Each Content-Length matches its body, 5 for "hello", so the query fails on the content or the
  // status and not on a truncated transfer.
  const std::vector<Case> cases = {
      {"SOAP fault", fault},
      {"empty body", raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")},
      {"not XML", raw("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello")},
      {"HTTP 500", raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case has its own address, so the endpoint is set again on the same
    // handle.
    UpdateService svc;
    svc.queueSW(c.answer);
    Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
    SWLatestInfo r = record(u"g", u"k");
    EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 0);
    EXPECT_EQ(r.result_code, -77);
  }
  SWLatestInfo r = record(u"g", u"k");
  // An empty address is refused before a connection is tried.
  Vel2Register_SetSoapEndpoint(h, "");
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 0) << "empty endpoint";
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(nullptr, &r), 0);
  std::vector<FirmwareUpdateInfo> out;
  // The endpoint is still empty here, and that is what makes this call fail; it says nothing about
  // an empty id list.
  EXPECT_EQ(Vel2Register_GetLatestFWInfo(h, out, {}, 0), 0);
  EXPECT_TRUE(out.empty());
}

TEST_F(UpdateClient, ProxyWithCredentials) {
  UpdateService svc;
  // The password contains a colon on purpose. Basic credentials are joined as user:password, so
  // "puser:p:ss" must be split at the first colon only.
  HttpProxy proxy("puser", "p:ss");
  Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
  ProxyInfo p;
  std::memset(&p, 0, sizeof p);
  p.useProxy = 1;
  std::strcpy(p.host, "127.0.0.1");
  p.port = proxy.port();
  std::strcpy(p.user, "puser");
  std::strcpy(p.password, "p:ss");
  // useProxy picks the route; this second switch decides whether user and password are handed over
  // at all.
  p.enableAuthorization = 1;
  Vel2Register_SetProxyInfo(h, &p);
  SWLatestInfo r = record(u"g", u"k");
  ASSERT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 1);
  // Frees the outputs of the first answer before r is passed in again. Its GUID and key stay valid
  // because record() is not called in between.
  release(r);
  ASSERT_EQ(proxy.seen().size(), 1u);
  EXPECT_TRUE(proxy.seen()[0].authorized);
  EXPECT_EQ(svc.requests().size(), 1u);

  std::strcpy(p.password, "wrong");
  // The handle keeps its own copy of the proxy settings, so a change to p has no effect until it
  // is set again.
  Vel2Register_SetProxyInfo(h, &p);
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 0);
  p.enableAuthorization = 0;
  Vel2Register_SetProxyInfo(h, &p);
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 0);
  auto seen = proxy.seen();
  // All three queries reached the proxy, but the count at the service stays at one: the wrong
  // password and the missing one were both stopped on the way.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[1].authorized);
  EXPECT_FALSE(seen[2].authorized);
  EXPECT_EQ(svc.requests().size(), 1u);
}

TEST_F(UpdateClient, TlsVerifiesAgainstTheSystemStoreAndChecksTheHost) {
  const auto& pki = TestPki::get();
  struct Case {
    const char* name;
    std::string serverPem;
    std::string systemStore;  // SSL_CERT_FILE: the system's default trust store
    std::string caFile;       // named by SetHTTPS, which the queries do not use
    bool expectOk;
  };
  // The second case shows that a bad CA file given to SetHTTPS does no harm, the fourth that a
  // good one does not help. The last three have the test CA in the system store, so only the
  // server's certificate can be the reason for the refusal.
  const std::vector<Case> cases = {
      {"public-style chain, root in the system store", pki.publicChainPem, pki.publicRootFile, "", true},
      {"same, with an HTTPS CA file that does not exist", pki.publicChainPem, pki.publicRootFile, "/nonexistent/ca.pem",
       true},
      {"test CA in the system store", pki.serverPem, pki.caFile, "", true},
      {"test CA named by SetHTTPS only", pki.serverPem, "/nonexistent", pki.caFile, false},
      {"unknown CA", pki.unknownCaPem, pki.caFile, "", false},
      {"wrong host name", pki.wrongHostPem, pki.caFile, "", false},
      {"expired", pki.expiredPem, pki.caFile, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before the query, which looks up the default store. The fixture's TearDown
    // unsets it again.
    setenv("SSL_CERT_FILE", c.systemStore.c_str(), 1);
    TlsServerConfig tls;
    tls.keyFile = c.serverPem;
    UpdateService svc(tls);
    Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
    HttpsSettings s;
    std::memset(&s, 0, sizeof s);
    // The struct was zeroed and the last byte is left out of the copy, so the path ends in a zero
    // even if it had to be cut.
    std::strncpy(s.CAFile, c.caFile.c_str(), sizeof s.CAFile - 1);
    Vel2Register_SetHTTPS(h, &s);
    SWLatestInfo r = record(u"g", u"k");
    // The HTTPS flag is zero in these settings; the https address alone makes the query use TLS.
    EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), c.expectOk ? 1 : 0);
    // A rejected certificate must end the connection before the request is sent, so the service
    // counts none.
    EXPECT_EQ(svc.requests().size(), c.expectOk ? 1u : 0u);
    release(r);
  }
}

TEST_F(UpdateClient, HttpsFlagRefusesAPlainEndpoint) {
  UpdateService svc;
  Vel2Register_SetSoapEndpoint(h, svc.url().c_str());
  HttpsSettings s;
  std::memset(&s, 0, sizeof s);
  // Demands https while the endpoint is a plain http address. The client has to refuse it up
  // front, which is why the service must see no request at all.
  s.HTTPS = 1;
  Vel2Register_SetHTTPS(h, &s);
  SWLatestInfo r = record(u"g", u"k");
  EXPECT_EQ(Vel2Register_GetSWLatestInfo(h, &r), 0);
  EXPECT_TRUE(svc.requests().empty());
}

}  // namespace
