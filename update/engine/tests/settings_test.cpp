/*
 * Exercises the engine's settings from the stored files up to the start of the program. The
 * getters read one process-wide descriptor, which SetProxySettings, SetServiceUrls,
 * LoadAppSettings and SetupProxyFromSystem change, so the order of calls within a test matters.
 * Files are placed under the fixture's root before the call that reads them. The last tests cover
 * the single instance guard, where a second start passes a message to the first through a named
 * channel.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "corehelp/vel2register.h"
#include "corehelp/web_settings.h"
#include "engine_test_support.h"
#include "hostcore/ini_config.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/system_services.h"

using namespace velmora::update;
using enginetest::EngineTest;

namespace {

class Settings : public EngineTest {};

TEST_F(Settings, DescriptorStartsWithItsDefaults) {
  EXPECT_EQ(GetWebServiceUrl(), velmora::web::defaultUpdateEndpoint());
  EXPECT_NE(GetWebServiceUrl().find("/soap/soap.service.php"), std::string::npos);
  EXPECT_EQ(GetFleetServiceUrl(), "");
  EXPECT_EQ(IsProxyEnabled(), 0);
  EXPECT_EQ(GetProxyHost(), std::optional<std::string>(""));
  EXPECT_EQ(GetProxyPort(), 0);  // present but empty
  EXPECT_EQ(GetLanguageIndex(), 0);
  // A missing key also reads as 0, so only HasDescriptorKey can tell an unset language from index
  // 0.
  EXPECT_FALSE(HasDescriptorKey(kKeyLanguageIndex));
  EXPECT_EQ(GetProductFolderName(), std::optional<std::string>("Velmora Update"));
}

TEST_F(Settings, ProxySettingsAreStoredAsTheTableWantsThem) {
  struct Case {
    int port, enabled;
    const char* portText;
    const char* enabledText;
    int readPort;
  } cases[] = {
      {8080, 1, "8080", "TRUE", 8080},
      {70000, 1, "4464", "TRUE", 4464},  // taken as an unsigned 16-bit number
      {-1, 2, "65535", "FALSE", 65535},  // only 1 enables
      {0, 0, "0", "FALSE", 0},
  };
  for (const auto& c : cases) {
    // The port keeps its low 16 bits: 70000 - 65536 is 4464, and -1 becomes 65535. A null password
    // is still stored as a present value, so its getter returns a filled optional.
    SetProxySettings("proxy.example", "u", nullptr, c.port, c.enabled);
    EXPECT_EQ(GetProxyPort(), c.readPort) << c.portText;
    EXPECT_EQ(IsProxyEnabled(), std::string(c.enabledText) == "TRUE" ? 1 : 0) << c.enabledText;
    EXPECT_EQ(GetProxyHost(), std::optional<std::string>("proxy.example"));
    EXPECT_EQ(GetProxyPassword(), std::optional<std::string>(""));
  }
  SetServiceUrls(nullptr, "http://127.0.0.1:1/");
  EXPECT_EQ(GetWebServiceUrl(), "");
  EXPECT_EQ(GetFleetServiceUrl(), "http://127.0.0.1:1/");
}

TEST_F(Settings, DescriptorIsSafeToReadWhileItIsWritten) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      auto h = GetProxyHost();
      ASSERT_TRUE(h);
      // The host is the default until the first write and one of the two names after it. A mixture
      // of both, or a missing value, would mean the reader saw a half-finished update.
      ASSERT_TRUE(h->empty() || *h == "a.example" || *h == "b.example");
    }
  });
  for (int i = 0; i < 2000; ++i) SetProxySettings(i % 2 ? "a.example" : "b.example", "", "", i, 1);
  stop = true;
  // The reader holds references to this function's locals, and destroying a thread that is still
  // joinable ends the process, so it is stopped and joined here.
  reader.join();
}

// Decoding is lenient about padding. Each character carries 6 bits and only whole bytes come out:
// QU has 12 bits, gives one byte and drops four bits, while a lone Q gives none.
TEST_F(Settings, Base64) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QU", "A"},     {"Q", ""},           {"", ""},
      {"QUJD=QUJD", "ABC"},  // stops at the first '='
      {"QUJD!QUJD", "ABC"},  // and at the first character outside the alphabet
      {"QUJDRA==", "ABCD"}, {"/+/+", "\xff\xef\xfe"},
  };
  for (const auto& c : cases) {
    auto got = Base64Decode(c.text);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.bytes) << c.text;
  }
  // The last sample is given an explicit length because it starts with a zero byte, which would
  // otherwise end the string at once.
  for (const std::string& s : std::vector<std::string>{"", "A", "AB", "ABC", "ABCD", std::string("\0\xff\x10", 3)}) {
    std::string enc = Base64Encode(s.data(), s.size());
    // Encoding always pads to groups of four, unlike what decoding accepts: one byte becomes 4
    // characters, four bytes become 8.
    EXPECT_EQ(enc.size() % 4, 0u);
    auto back = Base64Decode(enc);
    EXPECT_EQ(std::string(back.begin(), back.end()), s);
  }
  EXPECT_EQ(Base64Encode("AB", 2), "QUI=");
}

TEST_F(Settings, Crc16IsModbus) {
  EXPECT_EQ(Crc16("123456789", 9), 0x4B37);
  EXPECT_EQ(Crc16("", 0), 0xFFFF);
}

TEST_F(Settings, DataFoldersLieBelowTheMakerFolder) {
  const std::string maker = GetCompanyDataFolder();
  ASSERT_FALSE(maker.empty());
  // rfind with position 0 only matches at the start, so this tests for a prefix. The maker folder
  // ends with a slash, as the lines below append to it directly.
  EXPECT_EQ(maker.rfind((root / "data").string(), 0), 0u);
  EXPECT_EQ(GetUpdateDataFolder(), maker + "Velmora Update/");
  EXPECT_EQ(GetWatchDataFolder(), maker + "Velmora Watch/");
  EXPECT_EQ(FleetSettingsFile(), std::filesystem::path(maker) / "Velmora Watch/VelmoraWatch.dat");
  EXPECT_EQ(ProxySettingsFile(), std::filesystem::path(maker) / "Shared Data/common.dat");
  EXPECT_EQ(ConfigIniFile(), std::filesystem::path(maker) / "Velmora Update/Config.ini");
  // The host's models: the same VEL2.data the host writes.
  EXPECT_EQ(LocalDatabaseFile(), std::filesystem::path(maker) / "Velmora Studio II/VEL2.data");
}

TEST_F(Settings, DownloadFolders) {
  const auto docs = root / "home" / "Docs Here";
  // Sets a documents folder with a blank in its name, given relative to $HOME, so both the quotes
  // and the variable must be handled.
  writeFile(root / "home" / ".config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\n");
  const std::string base = (docs / "Norvale Ltd Inc" / "Velmora Update").string() + "/";
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {"Velmora Studio II", base + "Velmora Studio II/"},
      {"../../escape", base + "______escape/"},
      {"..", base + "__/"},
      {"a/b\\c", base + "a_b_c/"},
      {"", base},
  };
  for (const auto& c : cases) {
    // The product name may add just one folder level. Separators and the dots of a parent
    // reference turn into underscores, so the six characters of ../../ become six underscores and
    // the path stays below base.
    auto got = GetDownloadFolder(c.name);
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.folder) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(*got)) << c.name;
    // Nothing the user's umask does not already give.
    struct stat st {};
    ASSERT_EQ(::stat(got->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << c.name;
  }
  // An existing folder is fine.
  EXPECT_EQ(GetDownloadFolder("Velmora Studio II"), std::optional<std::string>(base + "Velmora Studio II/"));
}

TEST_F(Settings, DownloadFolderFallsBackToTheLastOne) {
  EXPECT_FALSE(GetDownloadFolderOrLast("x") == std::nullopt);
  // Makes a second folder after x, so the fallback below also shows that the latest success is the
  // one remembered.
  const auto first = GetDownloadFolderOrLast("first");
  ASSERT_TRUE(first);
  // A file where the next folder would go: that folder cannot be made.
  const std::string blocked = first->substr(0, first->size() - std::string("first/").size()) + "blocked";
  writeFile(blocked, "not a folder");
  EXPECT_EQ(GetDownloadFolder("blocked"), std::nullopt);
  EXPECT_EQ(GetDownloadFolderOrLast("blocked"), first);
}

TEST_F(Settings, NoDownloadFolderWhenNoneCanBeMade) {
  // With no user-dirs file the documents folder is home/Documents. A plain file there stops every
  // folder below it, and with no earlier success there is nothing to fall back on.
  writeFile(root / "home" / "Documents", "a file, not a folder");
  EXPECT_EQ(GetDownloadFolder("p"), std::nullopt);
  EXPECT_EQ(GetDownloadFolderOrLast("p"), std::nullopt);
}

TEST_F(Settings, WithoutServerUrlEverythingKeepsItsDefaults) {
  // A fleet address is stored on purpose: without a ServerURL in Config.ini it must not be picked
  // up.
  hostcore::IniConfig_SetString(FleetSettingsFile().string(), "CommonDatabaseSvc", "SOAPURL",
                                "http://127.0.0.1:4444/", true);
  // The null entry stands for no Config.ini at all and has to come first, because the later rounds
  // leave the file in place.
  for (const char* config : std::vector<const char*>{nullptr, "[hjw]\r\nOther=1\r\n", "[hjw]\r\nServerURL=\r\n"}) {
    if (config) writeFile(ConfigIniFile(), config);
    AppSettings app;
    LoadAppSettings(app);
    EXPECT_EQ(GetWebServiceUrl(), velmora::web::defaultUpdateEndpoint());
    EXPECT_EQ(GetFleetServiceUrl(), "");
    EXPECT_EQ(app.fleetServiceUrl, "");
    EXPECT_EQ(app.security.https, 0);
    auto sender = app.security.ToSenderSettings(app.fleetServiceUrl);
    EXPECT_EQ(sender.url, "");
    EXPECT_FALSE(sender.https);
  }
}

TEST_F(Settings, ServerUrlAndFleetSettingsAreRead) {
  // Service addresses are lowered as a whole, path included, while a file name such as CAFile is
  // checked in the case it was written.
  writeFile(ConfigIniFile(), "[hjw]\r\nServerURL=HTTP://Updates.Example/SOAP/Soap.Service.PHP\r\n");
  const std::string fleet = FleetSettingsFile().string();
  ASSERT_TRUE(hostcore::IniConfig_SetString(fleet, "CommonDatabaseSvc", "SOAPURL", "HTTPS://127.0.0.1:9443/", true));
  ASSERT_TRUE(hostcore::IniConfig_SetString(fleet, "Security", "HTTPS", "1", true));
  ASSERT_TRUE(hostcore::IniConfig_SetString(fleet, "Security", "CAFile", "/x/ca.pem", true));
  AppSettings app;
  LoadAppSettings(app);
  EXPECT_EQ(app.webServiceUrl, "http://updates.example/soap/soap.service.php");
  EXPECT_EQ(GetWebServiceUrl(), "http://updates.example/soap/soap.service.php");
  EXPECT_EQ(GetFleetServiceUrl(), "https://127.0.0.1:9443/");
  EXPECT_EQ(app.security.https, 1);
  EXPECT_EQ(app.security.caFile, "/x/ca.pem");
  EXPECT_EQ(app.security.clientKeyPassword, "kovatrelin");  // the setting's default
  EXPECT_NE(app.security.clientKeyFile.find("/cert/client.pem"), std::string::npos);
}

TEST_F(Settings, FleetUrlDefaultsToTheLocalService) {
  // ServerURL is present but no fleet address is stored, so the default on port 9092 applies. Bare
  // line feeds are read like the CRLF endings used above.
  writeFile(ConfigIniFile(), "[hjw]\nServerURL=http://u.example/soap/soap.service.php\n");
  AppSettings app;
  LoadAppSettings(app);
  EXPECT_EQ(GetFleetServiceUrl(), "http://127.0.0.1:9092/");
}

TEST_F(Settings, ConfigStrings) {
  std::string v = "kept";
  // A failed read leaves the caller's string as it was, so callers can put their default in it
  // beforehand.
  EXPECT_FALSE(ReadConfigString("hjw", "LastCheck", v));
  EXPECT_EQ(v, "kept");
  ASSERT_TRUE(WriteConfigString("hjw", "LastCheck", "2026-12-17"));
  EXPECT_TRUE(ReadConfigString("hjw", "LastCheck", v));
  EXPECT_EQ(v, "2026-12-17");
  ASSERT_TRUE(WriteConfigString("hjw", "LastCheck", ""));
  EXPECT_FALSE(ReadConfigString("hjw", "LastCheck", v));  // empty leaves out alone
  EXPECT_EQ(v, "2026-12-17");
  // A line break would split the value over two lines of the file, so the write is refused.
  EXPECT_FALSE(WriteConfigString("hjw", "Bad", "two\r\nlines"));
}

TEST_F(Settings, SystemProxy) {
  const std::string proxyFile = ProxySettingsFile().string();
  ASSERT_TRUE(hostcore::IniConfig_SetString(proxyFile, "ProxyServer", "UserName", "alice", true));
  // The shared file keeps the password in Base64, and the getter below hands it out decoded.
  ASSERT_TRUE(hostcore::IniConfig_SetString(proxyFile, "ProxyServer", "Password", "czNjcjN0", true));  // "s3cr3t"
  struct Case {
    uint32_t flags;
    const char* server;
    bool found;
    const char* host;
    int port;
    int enabled;
  } cases[] = {
      {PROXY_TYPE_PROXY | PROXY_TYPE_DIRECT, "proxy.example:8080", true, "proxy.example", 8080, 1},
      {PROXY_TYPE_PROXY, "proxy.example", true, "proxy.example", 0, 1},
      {PROXY_TYPE_DIRECT, "proxy.example:3128", true, "proxy.example", 3128, 0},
      {PROXY_TYPE_PROXY, "http=a.example:80;https=b.example:443", true, "http=a.example", 80, 1},
      {PROXY_TYPE_PROXY, "", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    // Without the reset, the case that finds no server would still see the host left by the one
    // before it.
    ResetAppDescriptorForTest();
    ASSERT_TRUE(velmora::web::setSystemProxyOptions({c.flags, c.server}));
    EXPECT_EQ(SetupProxyFromSystem(), c.found) << c.server;
    EXPECT_EQ(GetProxyHost().value_or("?"), c.host) << c.server;
    // Enabled follows the proxy flag, not the server text: with only the direct flag, host and
    // port are still taken over but the proxy stays off. A server without a port gives port 0.
    EXPECT_EQ(IsProxyEnabled(), c.enabled) << c.server;
    if (c.found) {
      EXPECT_EQ(GetProxyPort(), c.port) << c.server;
      EXPECT_EQ(GetProxyUser().value_or(""), "alice");
      EXPECT_EQ(GetProxyPassword().value_or(""), "s3cr3t");
    }
  }
}

// A sink that collects what the first instance is told.
struct Inbox {
  std::mutex lock;
  std::condition_variable cv;
  std::vector<velmora::AppMessage> got;
  // Runs on whichever thread delivers the message, so the list is changed under the lock before
  // the waiter is woken.
  void operator()(const velmora::AppMessage& m) {
    std::lock_guard<std::mutex> g(lock);
    got.push_back(m);
    cv.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> g(lock);
    // The condition is tested before sleeping, so messages that came in earlier count too. After
    // ten seconds the result is false and the test fails instead of hanging.
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

TEST_F(Settings, SecondInstanceBringsTheFirstForwardAndEnds) {
  const std::string name = "velmora-update-test";
  SingleInstanceGuard first(name);
  ASSERT_EQ(first.Acquire(), SingleInstanceGuard::kFirst);
  EXPECT_EQ(first.Acquire(), SingleInstanceGuard::kFailed);  // a second call does nothing
  Inbox inbox;
  ASSERT_TRUE(first.SetWindow([&](const velmora::AppMessage& m) { inbox(m); }));

  AppSettings app;
  SingleInstanceGuard second(name);
  // Only the guard that came first may set a window. The second start sends WM_APP with both
  // parameters zero and reports kOther.
  EXPECT_EQ(StartEngine(app, second), SingleInstanceGuard::kOther);
  EXPECT_FALSE(second.SetWindow([](const velmora::AppMessage&) {}));
  ASSERT_TRUE(inbox.waitFor(1));
  EXPECT_EQ(inbox.got[0].message, WM_APP);
  EXPECT_EQ(inbox.got[0].wParam, 0u);
  EXPECT_EQ(inbox.got[0].lParam, 0u);
  // The inbox was declared after the guard and is destroyed before it, so the callback that refers
  // to it must be taken out first.
  ASSERT_TRUE(first.SetWindow(nullptr));
}

TEST_F(Settings, MessagesBeforeTheWindowAreHandedOverLater) {
  const std::string name = "velmora-update-early";
  SingleInstanceGuard first(name);
  ASSERT_EQ(first.Acquire(), SingleInstanceGuard::kFirst);
  const velmora::AppMessage sent[] = {{WM_APP, 0, 0}, {WM_APP + 1, 2, 0}};
  // No window is set yet, so the guard has to keep both messages and later deliver them in the
  // order they were sent.
  ASSERT_TRUE(velmora::postAppMessages(name, sent, 2));
  // Give the channel time to take them in before the window exists.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Inbox inbox;
  ASSERT_TRUE(first.SetWindow([&](const velmora::AppMessage& m) { inbox(m); }));
  ASSERT_TRUE(inbox.waitFor(2));
  EXPECT_EQ(inbox.got[1].message, WM_APP + 1);
  EXPECT_EQ(inbox.got[1].wParam, 2u);
  first.SetWindow(nullptr);
}

TEST_F(Settings, FirstInstanceRegistersTheFleetSender) {
  writeFile(ConfigIniFile(), "[hjw]\nServerURL=http://u.example/soap/soap.service.php\n");
  AppSettings app;
  SingleInstanceGuard guard("velmora-update-start");
  ASSERT_EQ(StartEngine(app, guard), SingleInstanceGuard::kFirst);
  // StartEngine fills the settings itself when it is the first instance; the test does not call
  // LoadAppSettings.
  EXPECT_EQ(app.fleetServiceUrl, "http://127.0.0.1:9092/");
}

}  // namespace
