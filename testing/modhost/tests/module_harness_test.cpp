// The harness driving a small module on the kit: loading through the host's
// loader, the exports, clicks, the host's wait, the project file, message
// boxes, and a link to the simulator on a pty.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTextEdit>

#include <cstdio>
#include <memory>
#include <string>

#include "modcontract/module_contract.h"
#include "hostcore/project_file.h"
#include "modkit_ui/host_message.h"
#include "modhost/module_test.h"
#include "velsim/node.h"
#include "test_support.h"

namespace {

using modcontract::WM_HOST_CONTENT_MODIFIED;
using modcontract::WM_HOST_END_WAITING;
using modcontract::WM_HOST_RUN_WAITING;
using modhost::ModuleHarness;

// These ids have to match the controls of the module under test. The first three are read back
// through Text(), the second row is pressed through Click().
constexpr int kIdentity = 13400, kStatus = 13401, kReport = 13402;
constexpr int kAddLine = 13405, kExport = 13410, kClear = 13420, kCheckSerial = 13430;


class HarnessModule : public modhost::ModuleTest {
protected:
  // An empty string can mean an empty control, but also an id with no control or one that is
  // neither label nor text edit, since qobject_cast turns null and foreign types into null.
  QString Text(int id) {
    QWidget* w = harness.FindControl(id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
    return QString();
  }
  // ASSERT_TRUE needs a void function, and a failure here returns from this helper alone; the
  // calling test goes on with its next line.
  void LoadAndShow() {
    // The first load message explains a failure. The empty check comes first because indexing an
    // empty list would be undefined.
    ASSERT_TRUE(harness.Load(HARNESS_MODULE)) << (harness.loadMessages().empty() ? "" : harness.loadMessages()[0]);
    ASSERT_TRUE(harness.Show());
  }
};

TEST_F(HarnessModule, LoadsThroughTheHostWithTheIdentityTheTestSet) {
  // The serial number and the access mask are set before Load so that the identity label, checked
  // below, shows them.
  std::snprintf(harness.instrument().serial, sizeof harness.instrument().serial, "%s", "SN-HARNESS-1");
  // 0x0D is 13 in decimal, which the label prints as "mask 13"; the link test leaves the mask
  // alone and reads 255.
  harness.host().accessMask = 0x0D;
  ASSERT_TRUE(harness.Load(HARNESS_MODULE));
  EXPECT_EQ(harness.caption(), "Harness Module");
  EXPECT_TRUE(harness.hasProjectData());
  ASSERT_NE(harness.moduleWindow(), nullptr);
  EXPECT_EQ(harness.moduleWindow()->parentWidget(), harness.container());
  EXPECT_EQ(harness.record().hostWindow, harness.container());
  EXPECT_EQ(harness.container()->parentWidget(), harness.mainWindow());
  EXPECT_EQ(harness.mainWindow()->objectName(), "VEL2");
  EXPECT_EQ(harness.mainWindow()->windowTitle(), "VEL2");
  // The property carries a bare void*, so this compares addresses: the module must get the very
  // printer object the harness owns.
  EXPECT_EQ(harness.mainWindow()->property("velPrintSetup").value<void*>(), static_cast<void*>(harness.printer()));
  // Hidden until its button is pressed.
  EXPECT_TRUE(harness.moduleWindow()->isHidden());
  EXPECT_TRUE(harness.Show());
  EXPECT_TRUE(harness.moduleWindow()->isVisible());
  EXPECT_EQ(harness.moduleWindow()->size(), harness.container()->size());
  EXPECT_EQ(Text(kIdentity), "Simulated instrument SN-HARNESS-1 COM0 mask 13");
  EXPECT_EQ(Text(kStatus), "shown 1");
  // The host passes its size on.
  harness.mainWindow()->resize(900, 640);
  // Nothing waits between the resize and this check, so the new size has to reach the module while
  // resize() is still running.
  EXPECT_EQ(Text(kStatus), "size 900 x 640");
}

TEST_F(HarnessModule, ALibraryThatIsNotThereIsReported) {
  // The suffix makes a path next to the real module. Load must return false, leave exactly one
  // message and create no module window.
  EXPECT_FALSE(harness.Load(std::string(HARNESS_MODULE) + ".missing"));
  ASSERT_EQ(harness.loadMessages().size(), 1u);
  EXPECT_NE(harness.loadMessages()[0].find("cannot be loaded"), std::string::npos);
  EXPECT_EQ(harness.moduleWindow(), nullptr);
}

TEST_F(HarnessModule, ClicksByControlIdAndTheMessagesTheyCause) {
  LoadAndShow();
  // The return value tells whether something was printed: 0 while the report is empty, 1 for the
  // same message at the end of the test, when two lines exist.
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 1), 0u) << "nothing to print yet";
  ASSERT_TRUE(harness.Click(kAddLine));
  ASSERT_TRUE(harness.Click(kAddLine));
  // An id without a control makes Click return false, so a mistyped id shows up in the ASSERT_TRUE
  // around the other clicks.
  EXPECT_FALSE(harness.Click(99999));
  // The report and the message counts are read only after this wait, so work the clicks left
  // queued is included.
  ASSERT_TRUE(harness.WaitIdle());
  EXPECT_EQ(Text(kReport), "line 1\nline 2\n");
  EXPECT_EQ(harness.Count(WM_HOST_CONTENT_MODIFIED), 2u);
  EXPECT_EQ(harness.Count(modcontract::WM_MODULE_PRINT), 2u);
  EXPECT_EQ(harness.SendToModule(modcontract::WM_MODULE_PRINT, 0, 1), 1u);
}

TEST_F(HarnessModule, AnExportRunsUnderTheHostsWait) {
  LoadAndShow();
  ASSERT_TRUE(harness.Click(kAddLine));
  ASSERT_TRUE(harness.WaitIdle());
  // Drops what the click on kAddLine recorded. The checks below index messages 0 and 1 and rely on
  // the export's two being the only ones.
  harness.ClearMessages();
  // The wait is modal: the click returns once the module ended it.
  ASSERT_TRUE(harness.Click(kExport));
  ASSERT_EQ(harness.messages().size(), 2u);
  const auto& run = harness.messages()[0];
  const auto& end = harness.messages()[1];
  EXPECT_EQ(run.message, WM_HOST_RUN_WAITING);
  // The message carries the address of the waiting module's window as an integer; the next test
  // sends a value that belongs to no window.
  EXPECT_EQ(run.wParam, reinterpret_cast<quintptr>(harness.moduleWindow()));
  EXPECT_EQ(run.lParam, 1159u);
  EXPECT_EQ(end.message, WM_HOST_END_WAITING);
  // Only a lower bound is checked, because a busy machine can stretch the wait but must not
  // shorten it.
  EXPECT_GE(end.atMs - run.atMs, ModuleHarness::kRunWaitingDelayMs);
  // The export adds its own line after the existing one and counts the lines it found, here one.
  EXPECT_EQ(Text(kReport), "line 1\nexported 1 lines\n");
}

TEST_F(HarnessModule, AWaitNamingNoWindowIsAProblem) {
  harness.ClearMessages();
  QWidget* main = harness.mainWindow();
  // sendEvent delivers at once and does not take ownership, so the temporary unique_ptr, which
  // lives to the end of this statement, is enough. No module is loaded; the harness's main window
  // handles the message by itself.
  QCoreApplication::sendEvent(main, std::make_unique<modkit_ui::HostMessage>(WM_HOST_RUN_WAITING, 0x1234, 1159).get());
  auto problems = harness.TakeProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("names no window"), std::string::npos) << problems[0];
  // A faulty wait request is still recorded like any other message, besides being reported as a
  // problem.
  EXPECT_EQ(harness.Count(WM_HOST_RUN_WAITING), 1u);
}

TEST_F(HarnessModule, SaveDataAndLoadDataRoundTripThroughTheProjectFile) {
  LoadAndShow();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(harness.Click(kAddLine));
  // SaveData and LoadData return 0 on success; the load from the bare project at the end gives
  // 0xFFFD.
  ASSERT_EQ(harness.SaveData(), 0);

  // The host's own storage is there and reads back as the instrument.
  hostcore::InstrumentInfoToGet back;
  hostcore::StationTopology topology;
  std::string why;
  ASSERT_TRUE(hostcore::ReadProjectGeneral(harness.projectPath(), back, topology, &why)) << why;
  // The test never sets the id or the serial number, so these are the values the harness's
  // instrument starts with.
  EXPECT_EQ(back.idValue(), 0x05030000u);
  EXPECT_STREQ(back.serial, "123-456789");
  // Both storages, as another reader of compound files sees them.
  std::string listing = velmora::testsupport::python(
                            "import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
                            "print(sorted('/'.join(e) for e in f.listdir())); "
                            "print(f.openstream('HARNESS/LINES').read().decode())",
                            {harness.projectPath().string()}).out;
  // The single quotes belong to the search text: Python prints the sorted list with each path in
  // quotes. The lines themselves come from the second print.
  EXPECT_NE(listing.find("'GENERAL/S1'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("'HARNESS/LINES'"), std::string::npos) << listing;
  EXPECT_NE(listing.find("line 1\nline 2\nline 3\n"), std::string::npos) << listing;

  // The answer has to be scripted before the click, because the box opens and is answered while
  // Click is running.
  harness.AnswerBox(QMessageBox::Yes, "clear");
  ASSERT_TRUE(harness.Click(kClear));
  // The report must be empty before LoadData; otherwise the lines found afterwards could be the
  // ones that were never removed.
  EXPECT_EQ(Text(kReport), "");
  ASSERT_EQ(harness.LoadData(), 0);
  EXPECT_EQ(Text(kReport), "line 1\nline 2\nline 3\n");

  // A project without the module's storage: failure, the lines stay.
  ASSERT_TRUE(hostcore::WriteProjectGeneral(harness.dataFolder() / "bare.vel", harness.instrument(),
                                            hostcore::StationTopology{}, true));
  EXPECT_EQ(harness.LoadData(harness.dataFolder() / "bare.vel"), 0xFFFD);
  EXPECT_EQ(Text(kReport), "line 1\nline 2\nline 3\n");
}

TEST_F(HarnessModule, MessageBoxesAreAnsweredFromTheScript) {
  LoadAndShow();
  ASSERT_TRUE(harness.Click(kAddLine));
  harness.AnswerBox(QMessageBox::No, "clear the report");
  ASSERT_TRUE(harness.Click(kClear));
  EXPECT_EQ(Text(kReport), "line 1\n");
  // Without a text the answer is not tied to any wording; the same question now gets Yes and the
  // report is emptied.
  harness.AnswerBox(QMessageBox::Yes);
  ASSERT_TRUE(harness.Click(kClear));
  EXPECT_EQ(Text(kReport), "");
  // Boxes are recorded in the order they were asked, so index 0 is the one answered No.
  ASSERT_EQ(harness.boxes().size(), 2u);
  EXPECT_EQ(harness.boxes()[0].title, "PROMPT");
  EXPECT_EQ(harness.boxes()[0].text, "Do you want to clear the report?");
  EXPECT_EQ(harness.boxes()[0].answer, QMessageBox::No);
  EXPECT_TRUE(harness.boxes()[0].expected);
  EXPECT_EQ(harness.boxes()[1].answer, QMessageBox::Yes);
}

// EXPECT_NONFATAL_FAILURE takes no locals: the harness of the running test.
ModuleHarness* gHarness = nullptr;
// Turns each problem into a non-fatal failure that the macro can intercept.
// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text, so a second problem
// would fail the calling test.
void ReportProblems() {
  for (const auto& p : gHarness->TakeProblems()) ADD_FAILURE() << p;
}

TEST_F(HarnessModule, AnUnexpectedBoxFailsTheTestAndIsClosed) {
  LoadAndShow();
  ASSERT_TRUE(harness.Click(kAddLine));
  // No answer scripted: the click still returns, the box closed as Escape
  // would (No), and the test fails.
  ASSERT_TRUE(harness.Click(kClear));
  EXPECT_EQ(Text(kReport), "line 1\n");
  ASSERT_EQ(harness.boxes().size(), 1u);
  EXPECT_FALSE(harness.boxes()[0].expected);
  EXPECT_EQ(harness.boxes()[0].answer, QMessageBox::No);
  // The pointer refers to this test's fixture, which ends with the test; each test that calls
  // ReportProblems therefore sets it anew.
  gHarness = &harness;
  EXPECT_NONFATAL_FAILURE(ReportProblems(), "unexpected message box: \"Do you want to clear the report?\"");
}

TEST_F(HarnessModule, AScriptedAnswerNoBoxUsedFailsTheTest) {
  LoadAndShow();
  harness.AnswerBox(QMessageBox::Yes, "never asked");
  // Adding a line asks nothing, so the scripted Yes is still waiting when the problems are
  // collected.
  ASSERT_TRUE(harness.Click(kAddLine));
  gHarness = &harness;
  EXPECT_NONFATAL_FAILURE(ReportProblems(), "never used");
}

TEST_F(HarnessModule, TheLinkHeaderPointsAtTheSimulatorOnAPty) {
  auto node = std::make_shared<velsim::Node>();
  // The simulator is attached before the module loads, and its port number 7 turns up as COM7 in
  // the label; the first test, without a simulator, shows COM0.
  ASSERT_TRUE(harness.UseSimulator(node, 7));
  LoadAndShow();
  EXPECT_EQ(Text(kIdentity), "Simulated instrument 123-456789 COM7 mask 255");
  ASSERT_TRUE(harness.Click(kCheckSerial));
  EXPECT_EQ(Text(kStatus), "serial check 0");

  // Another instrument's serial number on the same link.
  std::snprintf(harness.instrument().serial, sizeof harness.instrument().serial, "%s", "999-000000");
  // Loading again on the same harness makes the module take the changed serial number, while the
  // node on the link stays the same. The check, 0 before, now gives 516.
  LoadAndShow();
  ASSERT_TRUE(harness.Click(kCheckSerial));
  EXPECT_EQ(Text(kStatus), "serial check 516");

  // A new header reaches a loaded module through SetModuleParameter.
  DxbHeader moved = harness.instrument().link;
  // The header is a copy, so the change reaches the module only through the call below. The label
  // then shows COM9 without another load.
  moved.serialPort = 9;
  EXPECT_EQ(harness.SetModuleParameter(moved), 1);
  EXPECT_EQ(Text(kIdentity), "Simulated instrument 999-000000 COM9 mask 255");
}

}  // namespace
