/*
 * Runs the proxy dialog on its own, behind the register's SetProxyServer call, and behind the
 * command that edits the host core's settings. The last two block while the dialog is open, so a
 * callback queued beforehand fills in the fields and closes it. Accepted edits reach the caller's
 * record or the core, and rejected ones leave them as they were. VELMORA_DATA_DIR points at a
 * temporary folder before any register or core is created, and that folder goes away only after
 * they are finished.
 */
#include "hostui/proxy_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "corehelp/vel2register.h"
#include "hostcore/host_core.h"
#include "platform/folders.h"

using namespace hostui;
using namespace velmora::web;

namespace {

// Value initialisation zeroes the remaining fields, so authentication starts off and the user name
// is empty.
ProxyInfo sampleProxy() {
  ProxyInfo p{};
  p.useProxy = 1;
  std::strcpy(p.host, "10.0.0.5");
  p.port = 3128;
  return p;
}

// Runs fn on the dialog that opens next, then lets it finish.
void onNextDialog(std::function<void(ProxyDialog*)> fn) {
  // A zero timer fires only once an event loop runs, here the one of the open dialog. So this must
  // be called before the blocking call, and fn must end with accept or reject or that call won't
  // return.
  QTimer::singleShot(0, [fn] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<ProxyDialog*>(w); d && d->isVisible()) return fn(d);
    ADD_FAILURE() << "no proxy dialog";
  });
}

}  // namespace

TEST(ProxyDialog, EnablingFollowsTheCheckBoxes) {
  ProxyInfo info = sampleProxy();
  ProxyDialogModel model(info);
  ProxyDialog dlg(nullptr, model);
  EXPECT_TRUE(dlg.control(IDC_ADDRESS)->isEnabled());
  EXPECT_FALSE(dlg.control(IDC_USER)->isEnabled());  // authentication off
  static_cast<QCheckBox*>(dlg.control(IDC_ENABLE_AUTH))->click();
  EXPECT_TRUE(dlg.control(IDC_USER)->isEnabled());
  EXPECT_TRUE(dlg.control(IDC_PASSWORD_LABEL)->isEnabled());
  // The authentication box is still checked at this point, yet the user field goes grey: it needs
  // both boxes on.
  static_cast<QCheckBox*>(dlg.control(IDC_ENABLE_PROXY))->click();
  EXPECT_FALSE(dlg.control(IDC_ADDRESS)->isEnabled());
  EXPECT_FALSE(dlg.control(IDC_USER)->isEnabled());
  EXPECT_FALSE(dlg.control(IDC_ENABLE_AUTH)->isEnabled());
}

TEST(ProxyDialog, OkHandsTheEditsBackAndCancelKeepsTheRecord) {
  auto dir = *velmora::makeTempFolder("proxydlg");
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  InstallProxyDialog();
  void* reg = Vel2Register_create();
  ProxyInfo info = sampleProxy();

  // The edits match those of the accepted run below, so the way the dialog closes is the sole
  // difference between the two results.
  onNextDialog([](ProxyDialog* d) {
    static_cast<QLineEdit*>(d->control(IDC_PORT))->setText("0080");
    static_cast<QLineEdit*>(d->control(IDC_ADDRESS))->setText("proxy.local");
    d->reject();
  });
  EXPECT_EQ(Vel2Register_SetProxyServer(reg, nullptr, &info), 0);
  EXPECT_STREQ(info.host, "10.0.0.5");

  onNextDialog([](ProxyDialog* d) {
    static_cast<QLineEdit*>(d->control(IDC_PORT))->setText("0080");
    static_cast<QLineEdit*>(d->control(IDC_ADDRESS))->setText("proxy.local");
    d->accept();
  });
  EXPECT_EQ(Vel2Register_SetProxyServer(reg, nullptr, &info), 1);
  EXPECT_STREQ(info.host, "proxy.local");
  EXPECT_EQ(info.port, 80);  // leading zeros read as decimal
  Vel2Register_destroy(reg);
  unsetenv("VELMORA_DATA_DIR");
  std::filesystem::remove_all(dir);
}

// The Proxy Server command: the core's record read from the settings and the
// system, edited, written back on OK and read again by a later run.
TEST(ProxyDialog, CommandReadsAndWritesTheCoresSettings) {
  auto dir = *velmora::makeTempFolder("proxycore");
  setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
  InstallProxyDialog();
  hostcore::HostCoreConfig config;
  config.programFolder = dir;
  config.pluginFolder = dir;
  config.commonDataFolder = dir;
  config.makeHostLink = false;
  // Stands in for the system's proxy settings and gives host and port as one string. The core
  // splits it: the address field shows proxy.local and 8080 ends up as the port number.
  config.systemProxy = [] {
    ProxyOptions o;
    o.flags = PROXY_TYPE_PROXY;
    o.server = "proxy.local:8080";
    return std::optional<ProxyOptions>(o);
  };
  {
    // The inner scope ends the first core before the second one is built, so the second has to get
    // the edits from what was stored.
    hostcore::HostCore core(config);
    onNextDialog([](ProxyDialog* d) {
      EXPECT_EQ(static_cast<QLineEdit*>(d->control(IDC_ADDRESS))->text(), "proxy.local");
      static_cast<QCheckBox*>(d->control(IDC_ENABLE_AUTH))->setChecked(true);
      static_cast<QLineEdit*>(d->control(IDC_USER))->setText("alice");
      d->reject();
    });
    EXPECT_FALSE(EditProxySettings(core, nullptr));
    EXPECT_STREQ(core.webClient().proxy.user, "");

    onNextDialog([](ProxyDialog* d) {
      static_cast<QCheckBox*>(d->control(IDC_ENABLE_AUTH))->setChecked(true);
      static_cast<QLineEdit*>(d->control(IDC_USER))->setText("alice");
      static_cast<QLineEdit*>(d->control(IDC_PASSWORD))->setText("s3cret");
      d->accept();
    });
    // An accepted edit must reach both the core's own record and the web client's copy, hence the
    // checks on each.
    ASSERT_TRUE(EditProxySettings(core, nullptr));
    EXPECT_STREQ(core.proxySettings.user, "alice");
    EXPECT_STREQ(core.webClient().proxy.user, "alice");
    EXPECT_STREQ(core.webClient().proxy.host, "proxy.local");
    core.Exit();
  }
  hostcore::HostCore again(config);
  // Starts zeroed, so the values checked below come from the read. The system proxy sets just
  // flags and server, which leaves the stored settings as the source of the user, password and
  // authorization flag.
  ProxyInfo read{};
  again.ReadProxySettings(read);
  EXPECT_STREQ(read.user, "alice");
  EXPECT_STREQ(read.password, "s3cret");
  EXPECT_EQ(read.enableAuthorization, 1u);
  EXPECT_STREQ(read.host, "proxy.local");
  EXPECT_EQ(read.port, 8080);
  again.Exit();
  unsetenv("VELMORA_DATA_DIR");
  std::filesystem::remove_all(dir);
}
