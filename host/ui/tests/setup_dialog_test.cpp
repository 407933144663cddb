/*
 * Covers the setup dialog from its address helpers up to its live services. The dialog gets a
 * record and a set of service callbacks, shows the record in its widgets and builds a result on
 * accept. Most dialog tests use canned services and a scripted prompter that collects messages
 * instead of showing them. The live tests check the real date and time formatting, and use pseudo
 * terminals with a temporary config file to follow a port number from assignment to the next
 * device listing.
 */
#include "hostui/setup_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "corehelp/input_parameters.h"
#include "corehelp/shared_files.h"
#include "hostui/prompter.h"
#include "hostui/setup_services.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

using namespace hostui;

TEST(SetupAddresses, SplitNormaliseJoin) {
  // The list comes back in reverse order, and an entry without a port gets the default: the second
  // address leads with 9800 added, and the first keeps its own 9801.
  EXPECT_EQ(SplitStationAddresses("10.0.0.1:9801;10.0.0.2", 9800),
            (std::vector<std::string>{"10.0.0.2:9800", "10.0.0.1:9801"}));
  // Empty pieces between separators are dropped, so separators alone give an empty list.
  EXPECT_EQ(SplitStationAddresses(";;", 9800), std::vector<std::string>{});
  // A typed port wins over the port field, which is used only when none is typed. Rejected are an
  // octet above 255, a port above 65535, three octets, a host name, and a missing port with an
  // empty field.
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
  // 200 entries of 16 characters and 199 separators would make 3399 characters. The limit of 1023
  // is on length, not on whole entries: 60 of them end at 1019 and 61 would need 1036.
  EXPECT_EQ(JoinStationAddresses(std::vector<std::string>(200, "10.10.10.10:9800")).size(), 1023u);
}

// The current prompter is a global pointer to a member of the fixture, so TearDown clears it
// before that member is destroyed.
class SetupDialogTest : public ::testing::Test {
protected:
  void SetUp() override { Prompter::setCurrent(&prompts_); }
  void TearDown() override { Prompter::setCurrent(nullptr); }
  SetupDialogRecord record() {
    SetupDialogRecord r;
    r.link = corehelp::dxbDefault();
    // The parser takes a mutable character pointer, so the text needs a buffer of its own and
    // can't be passed as a literal.
    std::u16string com = u"COM3";
    InputParameters_ParseParameters(&r.link, com.data());
    // Set after the parse, which writes into the same link record.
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
    // Echoes the picture behind a D or T mark, so a label shows both which picture it was given
    // and whether it was treated as a date.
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
  // The stored order is the list's, so the record's two addresses come back swapped, with 9800
  // filled in where no port was given.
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
  // The port is set before the address because adding an entry without a port takes it from this
  // field.
  dlg.portField()->setText("9801");
  dlg.addressList()->setEditText("10.0.0.30");
  EXPECT_TRUE(dlg.addRemoveButton()->isEnabled());
  EXPECT_EQ(dlg.addRemoveButton()->text(), "Add");
  dlg.addOrRemoveAddress();
  EXPECT_EQ(dlg.addressList()->currentText(), "10.0.0.30:9801");
  // One button does both jobs: it reads Delete as soon as the address shown is already in the
  // list.
  EXPECT_EQ(dlg.addRemoveButton()->text(), "Delete");
  // a port above 65535 takes back the keystroke
  dlg.portField()->setFocus();
  dlg.portField()->setText("");
  // The field checks after each key: 7, 70, 700 and 7000 pass, and the fifth digit would make
  // 70000, so it is taken back.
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
  // Three devices come from the service, and the record's COM9, which is not among them, makes the
  // fourth.
  EXPECT_EQ(dlg.deviceList()->count(), 4);
  dlg.autoBaud()->click();
  EXPECT_TRUE(dlg.baudList()->isEnabled());
}

TEST_F(SetupDialogTest, SerialEntriesShowTheirDeviceAndTakeANumber) {
  auto r = record();
  std::u16string com = u"COM1";
  InputParameters_ParseParameters(&r.link, com.data());
  // COM12 comes first on purpose: a search by the bare prefix COM1 would stop at it.
  std::vector<std::string> live = {"COM12 - /dev/ttyUSB0", "COM1 - /dev/ttyS0", "Station(ABC123)"};
  std::vector<std::pair<uint32_t, std::string>> assigned;
  auto s = services();
  s.listDevices = [&] { return live; };
  // An empty string means success and other text is the message to show. On success the fake
  // rewrites the live list, so the dialog's next listing carries the new number.
  s.assignPort = [&](uint32_t number, const std::string& path) -> std::string {
    if (number == 1) return "COM1 is already the number of /dev/ttyS0.";
    assigned.emplace_back(number, path);
    live[0] = "COM" + std::to_string(number) + " - " + path;
    return {};
  };
  SetupDialog dlg(nullptr, r, s);
  // COM1 is the device behind COM1, not COM12's.
  EXPECT_EQ(dlg.deviceList()->currentText(), "COM1 - /dev/ttyS0");
  EXPECT_EQ(dlg.deviceList()->count(), 3);
  // The number field names the chosen device's number.
  EXPECT_EQ(dlg.portNumber()->value(), 1);

  dlg.deviceList()->setCurrentIndex(0);
  EXPECT_EQ(dlg.portNumber()->value(), 12);
  dlg.portNumber()->setValue(1);
  // The refusal text reaches the prompter unchanged and nothing is assigned.
  dlg.assignButton()->click();
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "COM1 is already the number of /dev/ttyS0.");
  EXPECT_TRUE(assigned.empty());

  dlg.portNumber()->setValue(7);
  dlg.assignButton()->click();
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_EQ(assigned[0], (std::pair<uint32_t, std::string>{7, "/dev/ttyUSB0"}));
  EXPECT_EQ(dlg.deviceList()->currentText(), "COM7 - /dev/ttyUSB0");
  EXPECT_EQ(dlg.portNumber()->value(), 7);
  // Maps the old number to the new one, so 12 leads to 7.
  EXPECT_EQ(dlg.renumbered(), (std::map<uint32_t, uint32_t>{{12, 7}}));
  // A station entry has no device to number.
  dlg.deviceList()->setCurrentIndex(2);
  // The count stays at one, which shows that the service isn't called for an entry without a
  // device path.
  dlg.assignButton()->click();
  EXPECT_EQ(assigned.size(), 1u);
  dlg.deviceList()->setCurrentIndex(0);
  dlg.accept();
  EXPECT_EQ(dlg.result().link.transport, DXB_TRANSPORT_SERIAL);
  EXPECT_EQ(dlg.result().link.serialPort, 7);
}

// The live services over real ptys: the transport server lists each mapped
// port with its device, and a new number lands in config.ini where the
// modules and the programmer read it.
// The samples come from the suite's own picture formatting, as the modules
// show times: "tt" is the AM/PM mark, never a time zone.
TEST(SetupServicesLive, SamplesFollowTheModulesFormatting) {
  // An afternoon hour tells 12-hour from 24-hour pictures, and the single-digit month, day, minute
  // and second show where zeros are padded.
  const QDateTime when(QDate(2026, 3, 9), QTime(15, 4, 5));
  struct Case {
    const char* picture;
    bool date;
    const char* shown;
  } cases[] = {
      {"h:mm:ss tt", false, "3:04:05 PM"},
      {"HH:mm:ss", false, "15:04:05"},
      {"hh:mm tt", false, "03:04 PM"},
      {"yyyy-MM-dd", true, "2026-03-09"},
      {"dd/MM/yyyy", true, "09/03/2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSample(when, c.picture, c.date), c.shown) << c.picture;
}

TEST(SetupServicesLive, AssigningANumberWritesTheMapTheTransportServerReads) {
  auto tmp = velmora::makeTempFolder("hostui-ports");
  ASSERT_TRUE(tmp);
  // Holds the master side open for the whole test, since the terminal's device path goes away when
  // the master closes. ptsname may reuse one static buffer, so path() returns a string copy. An
  // empty path means that opening, granting or unlocking failed.
  struct Pty {
    int fd = posix_openpt(O_RDWR | O_NOCTTY);
    std::string path() const { return fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0 ? ptsname(fd) : ""; }
    ~Pty() { if (fd >= 0) close(fd); }
  } first, second;
  const std::string a = first.path(), b = second.path();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const char* old = std::getenv("VELMORA_DATA_DIR");
  // Copied because the setenv below may invalidate the text behind the pointer; later the pointer
  // serves only to tell set from unset.
  const std::string saved = old ? old : "";
  setenv("VELMORA_DATA_DIR", tmp->c_str(), 1);
  // Asked for after the variable is set, so the path falls inside the temporary folder.
  const auto config = corehelp::HostSettingsFile();
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // services read it.
  std::ofstream(config, std::ios::binary) << "[serial_ports]\r\nCOM207=" << a << "\r\nCOM220=" << b << "\r\n";

  SetupDialogServices live = DefaultSetupServices();
  // Fetches the list anew on each call, so it sees the numbers assigned in between.
  auto listed = [&](const std::string& entry) {
    auto all = live.listDevices();
    return std::find(all.begin(), all.end(), entry) != all.end();
  };
  EXPECT_TRUE(listed("COM207 - " + a));
  EXPECT_TRUE(listed("COM220 - " + b));
  EXPECT_EQ(live.assignPort(220, a), "COM220 is already the number of " + b + ".");
  // Assigning moves the device: COM209 is written and its old COM207 key is removed, so it keeps a
  // single number.
  EXPECT_EQ(live.assignPort(209, a), "");
  EXPECT_EQ(velmora::ini::getString(config, "serial_ports", "COM209", ""), a);
  // The fallback text comes back only if the key is absent, which proves its removal.
  EXPECT_EQ(velmora::ini::getString(config, "serial_ports", "COM207", "gone"), "gone");
  EXPECT_TRUE(listed("COM209 - " + a));
  EXPECT_FALSE(listed("COM207 - " + a));

  if (old) setenv("VELMORA_DATA_DIR", saved.c_str(), 1);
  else unsetenv("VELMORA_DATA_DIR");
  std::filesystem::remove_all(*tmp);
}
