#include "hostui/setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "corehelp/input_parameters.h"
#include "hostui/prompter.h"

using namespace hostui;

TEST(SetupAddresses, SplitNormaliseJoin) {
  EXPECT_EQ(SplitStationAddresses("10.0.0.1:9801;10.0.0.2", 9800),
            (std::vector<std::string>{"10.0.0.2:9800", "10.0.0.1:9801"}));
  EXPECT_EQ(SplitStationAddresses(";;", 9800), std::vector<std::string>{});
  struct Case { const char* typed; const char* port; std::optional<std::string> expect; } cases[] = {
      {"10.1.2.3:9000", "9800", "10.1.2.3:9000"},
      {"10.1.2.3", "9801", "10.1.2.3:9801"},
      {"10.1.2.300", "9801", std::nullopt},
      {"10.1.2.3:70000", "9800", std::nullopt},
      {"10.1.2", "9800", std::nullopt},
      {"host.example", "9800", std::nullopt},
      {"10.1.2.3", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseStationAddress(c.typed, c.port), c.expect) << c.typed;
  EXPECT_EQ(JoinStationAddresses({"a", "b"}), "a;b");
  EXPECT_EQ(JoinStationAddresses(std::vector<std::string>(200, "10.10.10.10:9800")).size(), 1023u);
}

class SetupDialogTest : public ::testing::Test {
protected:
  void SetUp() override { Prompter::setCurrent(&prompts_); }
  void TearDown() override { Prompter::setCurrent(nullptr); }
  SetupDialogRecord record() {
    SetupDialogRecord r;
    r.link = corehelp::dxbDefault();
    std::u16string com = u"COM3";
    InputParameters_ParseParameters(&r.link, com.data());
    r.link.baudRate = 38400;
    r.autoBaud = 0;
    r.clientAddress = "192.168.1.10:9801;192.168.1.11";
    r.tcpPort = 9800;
    r.dateFormat = "yyyy/MM/dd";
    r.timeFormat = "HH:mm:ss";
    return r;
  }
  SetupDialogServices services() {
    SetupDialogServices s;
    s.listDevices = [] { return std::vector<std::string>{"COM1", "COM3", "Station(ABC123)"}; };
    s.sample = [](const std::string& p, bool date) { return (date ? "D:" : "T:") + p; };
    return s;
  }
  ScriptedPrompter prompts_;
};

TEST_F(SetupDialogTest, OpensWithTheRecordAndStoresOnOk) {
  SetupDialog dlg(nullptr, record(), services());
  EXPECT_EQ(dlg.deviceList()->currentText(), "COM3");
  EXPECT_EQ(dlg.baudList()->currentText(), "38400");
  EXPECT_TRUE(dlg.baudList()->isEnabled());
  ASSERT_EQ(dlg.addressList()->count(), 2);
  EXPECT_EQ(dlg.addressList()->itemText(0), "192.168.1.11:9800");
  EXPECT_EQ(dlg.dateSample()->text(), "D:yyyy/MM/dd");
  // changing only the baud rate needs no restart
  dlg.baudList()->setCurrentIndex(4);
  dlg.accept();
  const auto& r = dlg.result();
  EXPECT_EQ(r.baudRate, 115200u);
  EXPECT_EQ(r.link.transport, DXB_TRANSPORT_SERIAL);
  EXPECT_EQ(r.link.serialPort, 3);
  EXPECT_EQ(r.clientAddress, "192.168.1.11:9800;192.168.1.10:9801");
  EXPECT_FALSE(r.restartNoted);
  EXPECT_TRUE(prompts_.seen.empty());
}

TEST_F(SetupDialogTest, UnitChangeAsksForRestart) {
  SetupDialog dlg(nullptr, record(), services());
  dlg.svRadio()->setChecked(true);
  dlg.accept();
  EXPECT_TRUE(dlg.result().restartNoted);
  EXPECT_EQ(dlg.result().useSvUnit, 1u);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "Some changes need to restart to take effect.");
}

TEST_F(SetupDialogTest, TypedAddressesAndPortField) {
  SetupDialog dlg(nullptr, record(), services());
  dlg.addressList()->setEditText("10.0.0.300");
  EXPECT_FALSE(dlg.addRemoveButton()->isEnabled());
  dlg.portField()->setText("9801");
  dlg.addressList()->setEditText("10.0.0.30");
  EXPECT_TRUE(dlg.addRemoveButton()->isEnabled());
  EXPECT_EQ(dlg.addRemoveButton()->text(), "Add");
  dlg.addOrRemoveAddress();
  EXPECT_EQ(dlg.addressList()->currentText(), "10.0.0.30:9801");
  EXPECT_EQ(dlg.addRemoveButton()->text(), "Delete");
  // a port above 65535 takes back the keystroke
  dlg.portField()->setFocus();
  dlg.portField()->setText("");
  QTest::keyClicks(dlg.portField(), "70000");
  EXPECT_EQ(dlg.portField()->text(), "7000");
}

TEST_F(SetupDialogTest, AutoBaudDisablesTheListAndUnknownLinkIsAdded) {
  auto r = record();
  r.autoBaud = 1;
  std::u16string com = u"COM9";
  InputParameters_ParseParameters(&r.link, com.data());
  SetupDialog dlg(nullptr, r, services());
  EXPECT_TRUE(dlg.autoBaud()->isChecked());
  EXPECT_FALSE(dlg.baudList()->isEnabled());
  EXPECT_EQ(dlg.deviceList()->currentText(), "COM9");
  EXPECT_EQ(dlg.deviceList()->count(), 4);
  dlg.autoBaud()->click();
  EXPECT_TRUE(dlg.baudList()->isEnabled());
}
