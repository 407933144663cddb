// The dialog offscreen: locks by switch, a run from Start to the result
// box against the simulated instrument, and config.ini across two starts.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

#include "fixture.h"
#include "main_dlg.h"
#include "platform/folders.h"

namespace fttest {
namespace {

using namespace flashtool;
using namespace flashtool::ui;

// Stands in for the message boxes: records what each would have said and replies at once, so a
// test never blocks in a modal loop.
class ScriptedPrompts : public PromptService {
public:
  PromptAnswer Ask(QWidget*, const QString& caption, const QString& text, PromptIcon, PromptButtons b,
                   PromptAnswer) override {
    asked.emplace_back(caption, text);
    if (!answers.empty()) {
      auto a = answers.front();
      answers.pop_front();
      return a;
    }
    // With the script used up, a yes/no question is declined and everything else gets Ok, an
    // Ok/Cancel box included. Tests therefore script only the answers that matter to them.
    return b == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
  }
  // Oldest first, so asked[0] is the first box since the last clear.
  std::vector<std::pair<QString, QString>> asked;
  std::deque<PromptAnswer> answers;
};

// Dialogs built here keep a pointer to prompts and read and write files in ws, so they must not
// outlive the fixture. Two dialogs made in one test share the same config.ini, which is what lets
// a test look at settings across starts.
struct DialogCase : ::testing::Test {
  qfwtest::Workspace ws;
  ScriptedPrompts prompts;
  DialogEnvironment env(PortResolver resolver = {}, const SimLine* line = nullptr) {
    DialogEnvironment e;
    e.configIni = ws / "config.ini";
    // The workspace itself plays the program folder: relay.bin and package_cert.pem written into
    // ws are the ones the dialog finds.
    e.programFolder = ws.dir();
    e.prompts = &prompts;
    e.resolver = std::move(resolver);
    e.sleeper = NoSleep(line);
    return e;
  }
  // Files the dialog should pick up at start, relay.bin and config.ini, have to be written before
  // this call, because the tests check their effect straight after construction.
  std::unique_ptr<CMainDlg> dialog(const char* commandLine, PortResolver resolver = {},
                                   const SimLine* line = nullptr) {
    Switches sw;
    ParseCommandLine(commandLine, sw);
    return std::make_unique<CMainDlg>(sw, env(std::move(resolver), line));
  }
  void writeRelays() {
    qfwtest::writeText(ws / "relay.bin",
                       "[Summary]\nRelayAmount=2\n[Relay1]\nName=Mux\nRelayType=1\nTotalPort=2\n[Relay2]\nName=Other\n");
  }
};

struct LockCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* line;
  bool relays;
  // The first three and relayId, useRelayEnabled and list1 are expected enabled states;
  // useRelayChecked is the tick, held separately because a box can be ticked and locked at once.
  bool com, host, unit, relayId, useRelayEnabled, useRelayChecked, list1;
};

// WithParamInterface rather than TestWithParam, since DialogCase already derives from Test and a
// second Test base would be ambiguous.
class Locks : public DialogCase, public ::testing::WithParamInterface<LockCase> {};

TEST_P(Locks, BySwitch) {
  const auto& c = GetParam();
  if (c.relays) writeRelays();
  auto d = dialog(c.line);
  EXPECT_EQ(d->control(1001)->isEnabled(), c.com);
  EXPECT_EQ(d->control(1016)->isEnabled(), c.host);
  EXPECT_EQ(d->control(1017)->isEnabled(), c.unit);
  EXPECT_EQ(d->control(1019)->isEnabled(), c.relayId);
  EXPECT_EQ(d->control(1011)->isEnabled(), c.useRelayEnabled);
  EXPECT_EQ(static_cast<QCheckBox*>(d->control(1011))->isChecked(), c.useRelayChecked);
  EXPECT_EQ(d->control(1018)->isEnabled(), c.list1);
  // isHidden tells whether the log itself was hidden. isVisible would be false in every case, as
  // the dialog is never shown here.
  EXPECT_EQ(d->control(1003)->isHidden(), std::string(c.line).find("-p") == std::string::npos);
}

// After the line come relays, com, host, unit, relayId, useRelayEnabled, useRelayChecked and
// list1. In module_shape the port, host and unit given by switches are locked while the relay ID
// stays editable; relay_id is the reverse. Both leave the relay box ticked and locked. Only
// relays_free lets the user change that box.
INSTANTIATE_TEST_SUITE_P(
    Cases, Locks,
    ::testing::Values(LockCase{"none_no_relays", "", false, true, true, true, false, false, false, false},
                      LockCase{"module_shape", "-h 1 -u 5 -c 3 -t 1,2, ", true, false, false, false, true, false, true,
                               false},
                      LockCase{"relays_free", "-p", true, true, true, true, false, true, false, false},
                      LockCase{"device_number", "-s 4", true, true, true, true, false, false, false, false},
                      LockCase{"relay_id", "-r 9 -t 1", true, true, true, true, false, false, true, false}),
    [](const auto& i) { return std::string(i.param.name); });

// In "1,2," the first number picks relay 1, which is index 0 of the first list, and the second
// picks port 2 in the next list. The relay file gives no unit names, and the entry reads "Unit02".
TEST_F(DialogCase, ModuleShapeFillsTheLists) {
  writeRelays();
  auto d = dialog("-h 1 -u 5 -c 3 -t 1,2, ");
  EXPECT_EQ(static_cast<QLineEdit*>(d->control(1001))->text(), "3");
  auto* l1 = static_cast<QComboBox*>(d->control(1018));
  auto* l2 = static_cast<QComboBox*>(d->control(1013));
  ASSERT_EQ(l1->count(), 2);
  EXPECT_EQ(l1->itemText(0), "01  Mux");
  EXPECT_EQ(l1->currentIndex(), 0);
  EXPECT_EQ(l2->currentText(), "Unit02");
}

TEST_F(DialogCase, StartWithoutPackageShowsCodeOne) {
  auto d = dialog("");
  prompts.answers = {PromptAnswer::Ok};
  EXPECT_FALSE(d->Start());
  // Two boxes: the backup prompt answered with Ok, then the error. The missing package is noticed
  // only after the prompt.
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[1].first, "ERROR");
  EXPECT_EQ(prompts.asked[1].second, "CODE[1]: QFW doesn't exist or cannot be opened.");
  EXPECT_TRUE(d->control(1005)->isEnabled());
}

// No package is open here either, yet a single box appears: Cancel ends the start before the
// package is looked at.
TEST_F(DialogCase, CancelAtTheBackupPromptStartsNothing) {
  auto d = dialog("");
  prompts.answers = {PromptAnswer::Cancel};
  EXPECT_FALSE(d->Start());
  EXPECT_EQ(prompts.asked.size(), 1u);
}

// The box keeps its text and says which of the trust failures it was.
TEST_F(DialogCase, InvalidPackageSaysWhy) {
  auto signedPkg = MakePackage(ws, "trust", {{0, {EntryIni("P"), MakeHex({{0, {1}}})}}});
  qfwtest::writeText(ws / "bad.qfw", "not a package");
  struct Case {
    const char* name;
    fs::path package;
    const char* certificate;  // copied to package_cert.pem; empty: none there
    std::string lead;         // the box's first line
    // Each case breaks one thing only: a good package without a certificate, the same package with
    // another certificate, and a damaged file with the right one.
    std::string why;
  } cases[] = {
      {"no_certificate", signedPkg, "", "No package certificate is installed.",
       "No usable certificate at " + (ws / "package_cert.pem").string() +
           " (named by Certificate in the [Security] section of config.ini)"},
      {"other_certificate", signedPkg, "B", "This package file is invalid.", "The package's signature does not verify."},
      {"damaged", ws / "bad.qfw", "A", "This package file is invalid.", "The package is damaged: "},
  };
  for (const Case& c : cases) {
    // Clears the previous case's certificate. Without this the first case could find one, and
    // copy_file would throw on an existing target.
    fs::remove(ws / "package_cert.pem");
    if (*c.certificate) fs::copy_file(ws.cert(c.certificate), ws / "package_cert.pem");
    prompts.asked.clear();
    auto d = dialog("");
    EXPECT_FALSE(d->OpenPackage(QString::fromStdString(c.package.string()), true)) << c.name;
    ASSERT_EQ(prompts.asked.size(), 1u) << c.name;
    const std::string text = prompts.asked[0].second.toStdString();
    // The text must begin with the lead and a blank line. The reason is only searched for, since
    // the damaged case goes on with details after its colon.
    EXPECT_EQ(text.rfind(c.lead + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << c.name << ": " << text;
  }
}

// The information captions are shown whole, and the values beside them
// start after them.
TEST_F(DialogCase, InformationCaptionsAreNotCut) {
  auto d = dialog("");
  d->show();
  // Widths are measured in a bold copy of the dialog's font, so a caption passes only if bold text
  // would fit.
  QFont bold = d->font();
  bold.setBold(true);
  const QFontMetrics bfm(bold);
  const char* names[4] = {"Product Name", "Product Vendor", "Firmware Version", "Created Date Time"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    // Captions 1023 to 1026 pair with values 1031 to 1034 by the same offset.
    auto* caption = qobject_cast<QLabel*>(d->control(1023 + i));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), names[i]);
    EXPECT_GE(caption->width(), bfm.horizontalAdvance(QString(names[i])));
    EXPECT_LE(caption->geometry().right(), d->control(1031 + i)->geometry().left());
  }
}

TEST_F(DialogCase, RunToTheResultBoxAndTheDialogStaysOpenMeanwhile) {
  fs::copy_file(ws.cert("A"), ws / "package_cert.pem");
  // The zero-terminated version mark goes into the image at 0x100. The simulated instrument
  // reporting V7.00A at the end shows that the image really was written.
  std::vector<uint8_t> ver{'F', 'W', 'V', 'E', 'R', '=', 'V', '7', '.', '0', '0', 'A', 0};
  auto pkg = MakePackage(ws, "dlg", {{0, {EntryIni("Dialog run"), MakeHex({{0, std::vector<uint8_t>(64, 5)}, {0x100, ver}})}}});
  auto sim = std::make_shared<flashsim::Instrument>(flashsim::Instrument::Config{});
  SimLine line(sim);
  auto d = dialog("-c 7 -h 1 -u 5 -p", line.resolver(), &line);
  ASSERT_TRUE(d->OpenPackage(QString::fromStdString(pkg.string()), true));
  EXPECT_EQ(static_cast<QComboBox*>(d->control(1041))->currentText(), "Dialog run");
  // Connected before Start, so the end of the run cannot be missed.
  QSignalSpy done(d.get(), &CMainDlg::runFinished);
  // Answers the backup prompt; the result box later gets the fallback Ok.
  prompts.answers = {PromptAnswer::Ok};
  d->show();
  ASSERT_TRUE(d->Start());
  EXPECT_FALSE(d->control(1005)->isEnabled());
  // The test has run no event loop since Start, so a queued end of the run has not been handled
  // and the dialog must still refuse to close.
  d->close();
  EXPECT_TRUE(d->isVisible());  // no closing while the run lives
  // Spins the event loop that the worker's queued calls need to reach the dialog, for at most a
  // minute.
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(done.at(0).at(0).toInt(), 0);
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[1].first, "INFORMATION");
  EXPECT_EQ(prompts.asked[1].second, "Upgrade Firmware Result\r\n\r\nDialog run\tSucceeded\r\n");
  EXPECT_TRUE(d->control(1005)->isEnabled());
  EXPECT_EQ(sim->firmware(), "V7.00A");
  auto* log = static_cast<QPlainTextEdit*>(d->control(1003));
  EXPECT_TRUE(log->toPlainText().contains("Device is working under bootloader mode."));
  d->close();
  EXPECT_FALSE(d->isVisible());
}

// A port that does not open: the result names its device and the reason,
// and the port box names the device behind its number.
TEST_F(DialogCase, APortThatDoesNotOpenIsNamedWithItsDeviceAndReason) {
  fs::copy_file(ws.cert("A"), ws / "package_cert.pem");
  std::vector<uint8_t> ver{'F', 'W', 'V', 'E', 'R', '=', 'V', '7', '.', '0', '0', 'A', 0};
  auto pkg = MakePackage(ws, "dlg", {{0, {EntryIni("Dialog run"), MakeHex({{0, std::vector<uint8_t>(64, 5)}, {0x100, ver}})}}});
  // A path inside the workspace that is never created, so port 7 resolves to a device but opening
  // it fails.
  const std::string unplugged = (ws / "ttyUSB9").string();
  auto d = dialog("-c 7 -h 1 -u 5", [unplugged](int n) -> std::optional<std::string> {
    if (n == 7) return unplugged;
    return std::nullopt;
  });
  EXPECT_EQ(d->control(1001)->toolTip(), QString::fromStdString("COM7 - " + unplugged));
  ASSERT_TRUE(d->OpenPackage(QString::fromStdString(pkg.string()), true));
  QSignalSpy done(d.get(), &CMainDlg::runFinished);
  prompts.answers = {PromptAnswer::Ok};
  // Start still returns true: the port is opened by the run, and the failure arrives through
  // runFinished as code 4.
  ASSERT_TRUE(d->Start());
  ASSERT_TRUE(done.wait(60000));
  EXPECT_EQ(done.at(0).at(0).toInt(), 4);
  ASSERT_FALSE(prompts.asked.empty());
  const QString result = prompts.asked.back().second;
  EXPECT_TRUE(result.contains("Failed to open COM port.")) << result.toStdString();
  // The device and reason form the last line, with no line break after them.
  EXPECT_TRUE(result.endsWith(QString::fromStdString("\r\nCOM7 - " + unplugged + ": no such device."))) << result.toStdString();
}

// The port goes from 9 in the file to 11 typed in the box, the unit from 6 to 8 by switch, and the
// host stays 2. The second dialog has no switches, so what it shows can come only from the file.
TEST_F(DialogCase, ConfigIniRoundTrip) {
  qfwtest::writeText(ws / "config.ini", "[Basic Information]\nCOM Port=9\nHost ID=2\nUnit ID=6\nRelay ID=4\n");
  {
    auto d = dialog("-u 8");
    EXPECT_EQ(static_cast<QLineEdit*>(d->control(1001))->text(), "9");
    EXPECT_EQ(static_cast<QLineEdit*>(d->control(1017))->text(), "8");
    static_cast<QLineEdit*>(d->control(1001))->setText("11");
    prompts.answers = {PromptAnswer::Ok};
    d->Start();  // takes the boxes; fails for want of a package
  }
  auto d = dialog("");
  EXPECT_EQ(static_cast<QLineEdit*>(d->control(1001))->text(), "11");
  EXPECT_EQ(static_cast<QLineEdit*>(d->control(1016))->text(), "2");
  EXPECT_EQ(static_cast<QLineEdit*>(d->control(1017))->text(), "8");  // a given value becomes the next default
}

}  // namespace
}  // namespace fttest

int main(int argc, char** argv) {
  // Must precede QApplication, which loads the platform plug-in in its constructor; offscreen lets
  // the tests run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
