// The fleet-service dialog: the login test decides what is kept; the HTTPS
// byte follows the URL's scheme; unchecking keeps only the switch.
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "hostui/fleet_dialog.h"
#include "hostcore/aes_util.h"
#include "hostcore/ini_config.h"
#include "hostui/prompter.h"
#include "platform/folders.h"

using namespace hostui;

namespace {

namespace fs = std::filesystem;

// What the fleet server would read from the shared settings file: a store of
// its own that loads the file from disk.
std::map<std::string, std::string> ReadSharedFile(const fs::path& file) {
  // Keys have the form section/item, as in "Security/HTTPS". A file that does not load gives an
  // empty map, so a lookup in it yields an empty string.
  std::map<std::string, std::string> out;
  hostcore::CAesUtil aes;
  hostcore::NS_IniConfig::CIniConfig store(aes, hostcore::SecuritySettings{}, {});
  hostcore::NS_IniConfig::IniFileHeader record;
  if (!store.Load(file.string(), record)) return out;
  for (const auto& sec : record.config.section())
    for (const auto& item : sec.section_item()) out[sec.section_name() + "/" + item.item_key()] = item.item_value();
  return out;
}

// A core over a folder of its own, with a settings store whose shadow
// copies stay in that folder too.
hostcore::HostCoreConfig CoreConfig(const fs::path& dir, hostcore::NS_IniConfig::CIniConfig& store) {
  hostcore::HostCoreConfig c;
  c.programFolder = dir / "program";
  c.pluginFolder = dir / "plugins";
  c.commonDataFolder = dir;
  // The tests need only the settings side of the core, so no link to instruments is made.
  c.makeHostLink = false;
  // The core gets a pointer to the store, so the store has to outlive it.
  c.settingsStore = &store;
  c.security = hostcore::SecuritySettings{};
  return c;
}

// Gives each test its own folder, settings store, core and host context, plus a fake login check
// that accepts one user and password. Members are built in the order of their declaration, and
// each of dir, aes, store, core and ctx is used by a later one, so that order must be kept.
struct FleetFixture : ::testing::Test {
  FleetFixture()
      : dir(velmora::makeTempFolder("fleet-dialog").value()),
        store(aes, hostcore::SecuritySettings{}, dir / "shadow"),
        core(CoreConfig(dir, store)),
        ctx(HostPaths{dir / "program", dir / "plugins", dir, dir / "config.ini", dir / "VEL2_LANG.ini"},
            hostcore::DefaultPackageReader(), &core) {
    Prompter::setCurrent(&prompts);
    // Records the HTTPS byte and URL of each attempt before it answers, so refused logins are
    // recorded too. A test can also refuse every login by clearing accept.
    services.checkLogin = [this](const std::string& url, const std::string& user, const std::string& pw,
                                 const HttpsSettings& s, std::string*) {
      seenHttps.push_back(s.HTTPS);
      seenUrl = url;
      return accept && user == "ann" && pw == "secret";
    };
  }
  ~FleetFixture() override {
    Prompter::setCurrent(nullptr);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Reads back from disk rather than from the core's memory, so it shows what was really saved.
  std::map<std::string, std::string> stored() { return ReadSharedFile(ctx.core().fleetSettingsPath()); }
  // Sets the core's values in memory without creating the shared file; the refused login test
  // relies on this when it expects no file.
  void startWith(uint8_t save, const std::string& url) {
    hostcore::FleetSettings f = ctx.core().Fleet();
    f.saveToDatabase = save;
    f.serviceUrl = url;
    ctx.core().SetFleet(f);
  }
  fs::path dir;
  hostcore::CAesUtil aes;
  hostcore::NS_IniConfig::CIniConfig store;
  hostcore::HostCore core;
  HostContext ctx;
  FleetDialogServices services;
  ScriptedPrompter prompts;
  std::vector<uint8_t> seenHttps;
  std::string seenUrl;
  bool accept = true;
};

TEST_F(FleetFixture, AcceptedLoginKeepsSettingsAndHttpsFollowsScheme) {
  struct Case {
    const char* url;
    uint8_t https;
  } cases[] = {{"HTTPS://fleet.local/svc", 1}, {"http://127.0.0.1:9092/", 0}, {" https://x/", 0}};
  // The cases share one core and one file, so each later case also shows that the values of the
  // one before are overwritten.
  for (const auto& c : cases) {
    FleetServiceDialog dlg(nullptr, ctx, services);
    dlg.saveToDatabase()->setChecked(true);
    dlg.url()->setText(c.url);
    dlg.user()->setText("ann");
    dlg.password()->setText("secret");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.url;
    EXPECT_EQ(seenHttps.back(), c.https) << c.url;
    // A copy of the file's content; operator[] on it adds missing keys, which is harmless here
    // because each case reads the file again.
    auto file = stored();
    EXPECT_EQ(file["Security/HTTPS"], std::to_string(c.https));
    EXPECT_EQ(file["CommonDatabaseSvc/SOAPURL"], c.url);
    EXPECT_EQ(file["CommonDatabaseSvc/UserName"], "ann");
    EXPECT_EQ(file["CommonDatabaseSvc/SaveToDatabase"], "1");
    for (const auto& [key, value] : file) EXPECT_NE(value, "secret") << key;  // the password is kept nowhere
    // The core's fleet thread sends with what the dialog accepted.
    const hostcore::FleetSettings f = ctx.core().Fleet();
    EXPECT_EQ(f.saveToDatabase, 1);
    EXPECT_EQ(f.https.HTTPS, c.https);
    EXPECT_EQ(f.serviceUrl, c.url);
    EXPECT_EQ(f.userName, "ann");
  }
}

// A refused login must leave three things as they were: the file, the core's settings and the text
// the user typed.
TEST_F(FleetFixture, RefusedLoginStaysOpenAndWritesNothing) {
  startWith(0, "http://old/");
  FleetServiceDialog dlg(nullptr, ctx, services);
  EXPECT_EQ(dlg.url()->text(), "http://old/");
  dlg.saveToDatabase()->setChecked(true);
  dlg.url()->setText("http://new/");
  dlg.user()->setText("ann");
  dlg.password()->setText("wrong");
  dlg.accept();
  // accept() returned without closing the dialog, so the result was never set to Accepted.
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.seen.size(), 1u);
  EXPECT_EQ(prompts.seen[0].text, "Failed to login.");
  EXPECT_EQ(prompts.seen[0].caption, "ERROR");
  // The file did not exist before the attempt, so its absence proves that nothing was written, not
  // even the switch.
  EXPECT_FALSE(fs::exists(ctx.core().fleetSettingsPath()));
  EXPECT_EQ(ctx.core().Fleet().serviceUrl, "http://old/");
  EXPECT_EQ(ctx.core().Fleet().saveToDatabase, 0);
  // The typed password stays in its field, so the user can correct it and try again.
  EXPECT_EQ(dlg.password()->text(), "wrong");
}

// Through the real sender: a login that never reached the service says why
// under the failure text, a CA file that cannot be read first of all.
TEST_F(FleetFixture, ALoginThatNeverReachedTheServiceSaysWhy) {
  hostcore::FleetSettings f = ctx.core().Fleet();
  // Copies at most one byte less than the array holds, because strncpy adds no terminator when the
  // text fills the space.
  std::strncpy(f.https.CAFile, "/nonexistent/velmora-ca.pem", sizeof f.https.CAFile - 1);
  ctx.core().SetFleet(f);
  // Uses the default services in place of the fixture's fake check, so seenHttps and seenUrl stay
  // untouched here.
  FleetServiceDialog dlg(nullptr, ctx, DefaultFleetDialogServices(ctx));
  dlg.saveToDatabase()->setChecked(true);
  // Nothing listens on the discard port of the loopback address.
  dlg.url()->setText("https://127.0.0.1:9/");
  dlg.user()->setText("ann");
  dlg.password()->setText("secret");
  dlg.accept();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.seen.size(), 1u);
  const std::string text = prompts.seen[0].text.toStdString();
  // The failure text comes first and the reason starts on the next line; rfind with position 0
  // matches only at the start of the string.
  EXPECT_EQ(text.rfind("Failed to login.\n", 0), 0u) << text;
  EXPECT_NE(text.find("cannot read the CA file /nonexistent/velmora-ca.pem"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(ctx.core().fleetSettingsPath()));
}

// Turning the service off needs no login, and whatever was typed in the other fields is dropped.
TEST_F(FleetFixture, UncheckedWritesOnlyTheSwitch) {
  startWith(1, "http://kept/");
  FleetServiceDialog dlg(nullptr, ctx, services);
  EXPECT_TRUE(dlg.saveToDatabase()->isChecked());
  EXPECT_TRUE(dlg.url()->isEnabled());
  dlg.saveToDatabase()->setChecked(false);
  // The URL field follows the check box at once, before the dialog is accepted.
  EXPECT_FALSE(dlg.url()->isEnabled());
  // setText works on a disabled field too, so this puts in a URL that accept() must ignore.
  dlg.url()->setText("http://typed/");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  auto file = stored();
  // Exactly one key in the file: the URL must not be written, neither the typed one nor the one
  // kept in the core.
  EXPECT_EQ(file.size(), 1u) << ::testing::PrintToString(file);
  EXPECT_EQ(file["CommonDatabaseSvc/SaveToDatabase"], "0");
  EXPECT_EQ(ctx.core().Fleet().saveToDatabase, 0);
  EXPECT_EQ(ctx.core().Fleet().serviceUrl, "http://kept/");
  // The login check was not called at all.
  EXPECT_TRUE(seenHttps.empty());
}

}  // namespace
