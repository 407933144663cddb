#pragma once
// Runs one module plug-in the way VEL2 does, without VEL2: the library is
// bound through the host's own module loader, InitModule gets a record built
// by the host's own builder, the module's window lives in a container inside
// a stand-in for the host's main window, and the project file it reads and
// writes starts with the host's own storage.
//
// The stand-in main window (object name and title "VEL2", with a printer in
// its "velPrintSetup" property) logs every private message it receives and
// answers WM_HOST_RUN_WAITING as the host's wait dialog does: after 500 ms it
// posts the message named by lParam back to the window named by wParam, and
// the wait lasts until WM_HOST_END_WAITING.
//
// Message boxes are answered from a script; a box the script did not expect
// is closed with its escape button and reported as a problem, as is a
// scripted answer that no box used. Tests read the problems at their end
// (see module_test.h).
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostcore/instrument_info.h"
#include "hostcore/module_host.h"
#include "hostcore/module_record.h"

class QPrinter;
class QWidget;
class CDeviceLink;

namespace velsim {
class Node;
class PtyTransport;
}  // namespace velsim

namespace uidriver {
class EventSettle;
}

namespace modhost {

struct LoggedMessage {
  unsigned message = 0;
  quintptr wParam = 0;
  quintptr lParam = 0;
  qint64 atMs = 0;  // since the harness was made
};

struct SeenBox {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
  bool expected = false;
};

class FakeHostWindow;
class HarnessUi;

class ModuleHarness {
public:
  // How long a wait started by WM_HOST_RUN_WAITING may last before it is
  // given up as a problem, and how long the Wait* helpers wait by default.
  static constexpr int kWaitLimitMs = 30000;
  static constexpr int kRunWaitingDelayMs = 500;

  // Makes a fresh data folder (VELMORA_DATA_DIR while the harness lives), the
  // stand-in main window and an instrument record like the simulator's.
  ModuleHarness();
  ~ModuleHarness();
  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  // --- What the module is given; change before Load(). ---
  hostcore::InstrumentInfoToGet& instrument() { return instrument_; }
  // Access mask, language, date formats, fleet URL and the like.
  hostcore::ModuleRecordHost& host() { return recordHost_; }
  // The supported-instrument entry the record carries (none by default).
  void SetSupportedEntry(const InputModuleExtra& entry);
  // Serves `node` on a pty mapped to COM<port> in the data folder's
  // config.ini and points the instrument's link header at it. A module
  // already loaded is handed the new header through SetModuleParameter.
  bool UseSimulator(std::shared_ptr<velsim::Node> node, int comPort = 7);

  // --- Loading. ---
  // Binds the library (a path) in slot 0 as the host would: false when the
  // library cannot be loaded, lacks an export, or InitModule or
  // GetModuleInfo fail; loadMessages() says why.
  bool Load(const std::filesystem::path& library);
  void Unload();
  const std::vector<std::string>& loadMessages() const;
  const InputModuleData& record() const { return record_; }
  QWidget* moduleWindow() const;
  QString caption() const { return caption_; }
  bool hasProjectData() const;

  // --- The exports and the host's messages. ---
  // The module's button was pressed: AboutToShow, and the window shown when
  // it answers non-zero. Returns that answer as a bool.
  bool Show();
  // The host's save road (hostcore::SaveProject) into a fresh file:
  // "GENERAL", then SaveData, then the one write of the file; a module that
  // fails leaves nothing written. Returns SaveData's result, or -1 when the
  // host's part failed. The path defaults to projectPath().
  int SaveData();
  int SaveData(const std::filesystem::path& path);
  int LoadData();
  int LoadData(const std::filesystem::path& path);
  int SetModuleParameter(const DxbHeader& header);
  std::filesystem::path projectPath() const { return dataFolder_ / "project.vel"; }
  // Sends a private message to the module's window and gives its answer.
  quintptr SendToModule(unsigned message, quintptr wParam = 0, quintptr lParam = 0);

  // --- Controls, by the "velControlId" the module puts on them. ---
  // The visible control with that id: in the open modal dialog first, then
  // in the module's window, then in any other window.
  QWidget* FindControl(int id) const;
  // Clicks it as a user would (a button is clicked, anything else gets a
  // left press and release in its middle); returns when the click's handler
  // has. False when no enabled control has the id.
  bool Click(int id);
  // Turns the event loop until nothing moves for a while; false when that
  // does not happen within the limit.
  bool WaitIdle(int limitMs = kWaitLimitMs);
  bool WaitFor(const std::function<bool()>& done, int limitMs = kWaitLimitMs);

  // --- Private messages the main window received. ---
  const std::vector<LoggedMessage>& messages() const { return messages_; }
  size_t Count(unsigned message) const;
  void ClearMessages() { messages_.clear(); }

  // --- Message boxes. ---
  // The next box is answered with `button`; when `textContains` is given
  // the box must show that text, else it counts as unexpected.
  void AnswerBox(QMessageBox::StandardButton button, const QString& textContains = {});
  const std::vector<SeenBox>& boxes() const { return boxes_; }

  // What went wrong that the test did not check itself: unexpected boxes,
  // scripted answers left over, waits that never ended, messages naming no
  // window. Taking them empties the list (and the answers left over).
  std::vector<std::string> TakeProblems();

  QWidget* mainWindow() const;
  QWidget* container() const;
  QPrinter* printer() const;
  // Where the printer prints (a PDF file in the data folder).
  std::filesystem::path printerOutput() const { return dataFolder_ / "printed.pdf"; }
  const std::filesystem::path& dataFolder() const { return dataFolder_; }

private:
  friend class FakeHostWindow;
  friend class BoxWatcher;
  void OnHostMessage(unsigned message, quintptr wParam, quintptr lParam);
  void RunWaiting(QObject* target, unsigned message);
  void OnBox(QMessageBox* box);
  void RebuildRecord();
  qint64 Elapsed() const;

  struct Answer {
    QMessageBox::StandardButton button;
    QString textContains;
  };

  std::filesystem::path dataFolder_;
  std::string oldDataDir_;
  bool hadDataDir_ = false;
  std::unique_ptr<FakeHostWindow> main_;
  std::unique_ptr<HarnessUi> ui_;
  std::unique_ptr<CDeviceLink> hostLink_;
  std::unique_ptr<hostcore::ModuleHost> modules_;
  std::unique_ptr<QObject> boxWatcher_;
  std::unique_ptr<uidriver::EventSettle> settle_;
  std::shared_ptr<velsim::Node> simNode_;
  std::unique_ptr<velsim::PtyTransport> simPty_;
  hostcore::InstrumentInfoToGet instrument_;
  hostcore::ModuleRecordHost recordHost_;
  std::unique_ptr<InputModuleExtra> entry_;
  InputModuleData record_;
  QString caption_;
  std::vector<LoggedMessage> messages_;
  std::deque<Answer> answers_;
  std::vector<SeenBox> boxes_;
  std::vector<QPointer<QMessageBox>> handledBoxes_;
  std::vector<std::string> problems_;
  // Open waits, innermost last: each flag says its wait was ended.
  std::vector<std::shared_ptr<bool>> waits_;
  qint64 startMs_ = 0;
};

}  // namespace modhost
