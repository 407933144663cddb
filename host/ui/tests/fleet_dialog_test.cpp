// The fleet-service dialog: the login test decides what is kept; the HTTPS
// byte follows the URL's scheme; unchecking keeps only the switch.
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <map>

#include "hostui/fleet_dialog.h"
#include "hostui/prompter.h"

using namespace hostui;

namespace {

struct FleetFixture : ::testing::Test {
  FleetFixture() : ctx(HostPaths{"/nonexistent", "/nonexistent", "/nonexistent", "/nonexistent/config.ini",
                                 "/nonexistent/VEL2_LANG.ini"}) {
    Prompter::setCurrent(&prompts);
    services.checkLogin = [this](const std::string& url, const std::string& user, const std::string& pw,
                                 const HttpsSettings& s) {
      seenHttps.push_back(s.HTTPS);
      seenUrl = url;
      return accept && user == "ann" && pw == "secret";
    };
    services.store = [this](const std::string& sec, const std::string& key, const std::string& value, bool) {
      stored[sec + "/" + key] = value;
    };
  }
  ~FleetFixture() override { Prompter::setCurrent(nullptr); }
  HostContext ctx;
  FleetDialogServices services;
  ScriptedPrompter prompts;
  std::vector<uint8_t> seenHttps;
  std::string seenUrl;
  std::map<std::string, std::string> stored;
  bool accept = true;
};

TEST_F(FleetFixture, AcceptedLoginKeepsSettingsAndHttpsFollowsScheme) {
  struct Case {
    const char* url;
    uint8_t https;
  } cases[] = {{"HTTPS://fleet.local/svc", 1}, {"http://127.0.0.1:9092/", 0}, {" https://x/", 0}};
  for (const auto& c : cases) {
    stored.clear();
    FleetServiceDialog dlg(nullptr, ctx, services);
    dlg.saveToDatabase()->setChecked(true);
    dlg.url()->setText(c.url);
    dlg.user()->setText("ann");
    dlg.password()->setText("secret");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.url;
    EXPECT_EQ(seenHttps.back(), c.https) << c.url;
    EXPECT_EQ(stored["Security/HTTPS"], std::to_string(c.https));
    EXPECT_EQ(stored["CommonDatabaseSvc/SOAPURL"], c.url);
    EXPECT_EQ(stored["CommonDatabaseSvc/UserName"], "ann");
    EXPECT_EQ(stored["CommonDatabaseSvc/SaveToDatabase"], "1");
    EXPECT_EQ(stored.count("CommonDatabaseSvc/Password"), 0u);  // the password is kept nowhere
    EXPECT_EQ(ctx.fleet.saveToDatabase, 1);
    EXPECT_EQ(ctx.fleet.https.HTTPS, c.https);
    // The core's fleet thread sends with what the dialog accepted.
    EXPECT_EQ(ctx.core().Fleet().saveToDatabase, 1);
    EXPECT_EQ(ctx.core().Fleet().serviceUrl, c.url);
    EXPECT_EQ(ctx.core().Fleet().userName, "ann");
  }
}

TEST_F(FleetFixture, RefusedLoginStaysOpenAndWritesNothing) {
  ctx.fleet.serviceUrl = "http://old/";
  FleetServiceDialog dlg(nullptr, ctx, services);
  dlg.saveToDatabase()->setChecked(true);
  dlg.url()->setText("http://new/");
  dlg.user()->setText("ann");
  dlg.password()->setText("wrong");
  dlg.accept();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.seen.size(), 1u);
  EXPECT_EQ(prompts.seen[0].text, "Failed to login.");
  EXPECT_EQ(prompts.seen[0].caption, "ERROR");
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(ctx.fleet.serviceUrl, "http://old/");
  EXPECT_EQ(dlg.password()->text(), "wrong");
}

TEST_F(FleetFixture, UncheckedWritesOnlyTheSwitch) {
  ctx.fleet.saveToDatabase = 1;
  ctx.fleet.serviceUrl = "http://kept/";
  FleetServiceDialog dlg(nullptr, ctx, services);
  EXPECT_TRUE(dlg.url()->isEnabled());
  dlg.saveToDatabase()->setChecked(false);
  EXPECT_FALSE(dlg.url()->isEnabled());
  dlg.url()->setText("http://typed/");
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored["CommonDatabaseSvc/SaveToDatabase"], "0");
  EXPECT_EQ(ctx.fleet.saveToDatabase, 0);
  EXPECT_EQ(ctx.fleet.serviceUrl, "http://kept/");
  EXPECT_EQ(ctx.core().Fleet().saveToDatabase, 0);
  EXPECT_TRUE(seenHttps.empty());
}

}  // namespace
