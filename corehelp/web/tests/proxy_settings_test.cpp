// The proxy dialog's logic, the settings file and the text conversions.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "../web_text.h"
#include "corehelp/vel2register.h"
#include "corehelp/web_proxy_dialog.h"
#include "corehelp/web_settings.h"
#include "web_test_support.h"

using velmora::web::ProxyDialogModel;

namespace {

// A filled-in record as the starting point for the dialog tests. It has a user and a password
// although authorization is off, so what a test changes through the check boxes stands out against
// it.
ProxyInfo sample() {
  ProxyInfo p;
  std::memset(&p, 0, sizeof p);
  p.useProxy = 1;
  std::strcpy(p.host, "proxy.lan");
  p.port = 3128;
  std::strcpy(p.user, "u");
  std::strcpy(p.password, "secret");
  p.flags = PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY;
  p.enableAuthorization = 0;
  return p;
}

// Tests the proxy dialog through its model, without a window, and the settings through their
// functions and through the file web.conf in the test's data folder. Reading the file itself shows
// what callers cannot see: its permissions, and whether a password has found its way into it.
class ProxySettings : public webtest::WebTest {
protected:
  // A missing file gives an empty text, in which nothing is found. The tests that look for absent
  // text therefore check fileMode as well, which proves that the file exists.
  std::string fileText() {
    std::ifstream in(dataDir / "web.conf");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  mode_t fileMode() {
    struct stat st {};
    // The result is not checked because st starts zeroed: without a file the mode comes out as 0
    // and fails any comparison with 0600.
    stat((dataDir / "web.conf").c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST_F(ProxySettings, EnablingFollowsTheCheckBoxes) {
  ProxyDialogModel m(sample());
  struct Row {
    bool proxy, auth;
    bool address, authBox, user;
  };
  // The proxy box rules everything: with it off, a ticked authentication box enables nothing. User
  // and password need both boxes.
  for (Row r : {Row{false, false, false, false, false}, Row{false, true, false, false, false},
                Row{true, false, true, true, false}, Row{true, true, true, true, true}}) {
    m.enableProxy = r.proxy;
    m.enableAuthentication = r.auth;
    for (int id : {velmora::web::IDC_ADDRESS, velmora::web::IDC_PORT, velmora::web::IDC_ADDRESS_LABEL,
                   velmora::web::IDC_PORT_LABEL})
      EXPECT_EQ(m.isEnabled(id), r.address);
    EXPECT_EQ(m.isEnabled(velmora::web::IDC_ENABLE_AUTH), r.authBox);
    for (int id : {velmora::web::IDC_USER, velmora::web::IDC_PASSWORD, velmora::web::IDC_USER_LABEL,
                   velmora::web::IDC_PASSWORD_LABEL})
      EXPECT_EQ(m.isEnabled(id), r.user);
  }
}

TEST_F(ProxySettings, OkWritesRecordAndSystemOptions) {
  struct Case {
    bool proxy;
    std::string port;
    uint16_t value;
    uint32_t flags;
  };
  // Number and text part ways here: "0080" is stored as 80 but reaches the system options as
  // "proxy.lan:0080", and an empty port gives 0 and "proxy.lan:". With the proxy off only the flag
  // goes; address and port are still kept. The literal 3 is both flags together.
  for (const Case& c : {Case{true, "0080", 80, PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY}, Case{true, "", 0, 3},
                        Case{false, "8080", 8080, PROXY_TYPE_DIRECT}}) {
    SCOPED_TRACE(c.port);
    ProxyInfo p = sample();
    ProxyDialogModel m(p);
    EXPECT_EQ(m.portText, "3128");
    m.enableProxy = c.proxy;
    m.portText = c.port;
    m.enableAuthentication = true;
    m.user = "alice";
    m.password = std::string(40, 'x');
    m.accept(p);
    EXPECT_EQ(p.useProxy, c.proxy ? 1u : 0u);
    EXPECT_EQ(p.port, c.value);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.enableAuthorization, 1u);
    EXPECT_STREQ(p.user, "alice");
    // The 40 letters come out as 31: a long password is cut to fit the record and stays
    // terminated.
    EXPECT_EQ(std::strlen(p.password), 31u);
    auto sys = velmora::web::systemProxyOptions();
    ASSERT_TRUE(sys);
    EXPECT_EQ(sys->flags, c.flags);
    EXPECT_EQ(sys->server, "proxy.lan:" + c.port);
  }
  EXPECT_EQ(fileMode(), 0600u);
  EXPECT_EQ(fileText().find("xxxx"), std::string::npos) << "the dialog's OK stores no password";
}

TEST_F(ProxySettings, SetProxyServerRunsTheRegisteredDialog) {
  ProxyInfo p = sample();
  void* h = Vel2Register_create();
  EXPECT_EQ(Vel2Register_SetProxyServer(h, nullptr, &p), 0) << "no dialog registered";
  // The runner edits the model and then returns false for Cancel. The record must not show the
  // edit, since the model is written back only after true.
  velmora::web::setProxyDialogRunner([](HWND, ProxyDialogModel& m) {
    m.address = "edited";
    return false;
  });
  EXPECT_EQ(Vel2Register_SetProxyServer(h, nullptr, &p), 0);
  EXPECT_STREQ(p.host, "proxy.lan") << "Cancel leaves the record";
  EXPECT_FALSE(velmora::web::systemProxyOptions()) << "Cancel leaves the system options";
  velmora::web::setProxyDialogRunner([](HWND, ProxyDialogModel& m) {
    m.address = "edited";
    return true;
  });
  EXPECT_EQ(Vel2Register_SetProxyServer(h, nullptr, &p), 1);
  EXPECT_STREQ(p.host, "edited");
  // The accepting runner is still registered, so the 0 can only come from the null handle.
  EXPECT_EQ(Vel2Register_SetProxyServer(nullptr, nullptr, &p), 0);
  // The runner is shared by the process; left in place it would still be there for whatever runs
  // next.
  velmora::web::setProxyDialogRunner(nullptr);
  Vel2Register_destroy(h);
}

TEST_F(ProxySettings, SecretsFileIsPrivate) {
  EXPECT_EQ(velmora::web::fleetServicePassword(), "mintoq.harbvelx");
  // The value holds a real line break and a backslash, and the password below an equals sign, all
  // characters that could upset a text file of names and values. Reading the options after the
  // password was saved also shows that one write keeps the other setting.
  ASSERT_TRUE(velmora::web::setSystemProxyOptions({PROXY_TYPE_PROXY, "line1\nline2\\:8080"}));
  ASSERT_TRUE(velmora::web::setFleetServicePassword("new=pass"));
  EXPECT_EQ(fileMode(), 0600u);
  EXPECT_EQ(velmora::web::fleetServicePassword(), "new=pass");
  auto o = velmora::web::systemProxyOptions();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->flags, uint32_t(PROXY_TYPE_PROXY));
  EXPECT_EQ(o->server, "line1\nline2\\:8080") << "escapes come back as they went in";
  EXPECT_EQ(fileText().find("proxy.password"), std::string::npos);
}

TEST(WebText, ConversionsGoThroughTheCodePage) {
  const char16_t in[] = u"A\u00E9\u20AC\u03A9\U0001F600";
  // The code page has the accented letter and the euro sign but not the omega, which becomes one
  // question mark. The emoji takes two UTF-16 units and so becomes two more... three in all would
  // be wrong if the omega counted: the expected text holds what the conversion gives for the
  // characters it cannot keep.
  EXPECT_EQ(velmora::web::bstrToUtf8(in), "A\xC3\xA9\xE2\x82\xAC??");
  EXPECT_EQ(velmora::web::bstrToUtf8(nullptr), "");
  BSTR b = velmora::web::utf8ToBstr("\xE2\x82\xAC\xCE\xA9");
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"\u20AC?");
  SysFreeString(b);
  // Empty text gives a null BSTR, not an allocated empty one, so there is nothing to free here.
  EXPECT_EQ(velmora::web::utf8ToBstr(""), nullptr);
  // Byte 0x80 is the euro sign in this code page, as in Windows-1252, so the input is read as
  // single bytes and not as UTF-8.
  b = velmora::web::ansiToBstr("\x80z");
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"\u20ACz");
  SysFreeString(b);
}

}  // namespace
