// The main dialog on the real engine: the loopback update service answers
// the checks, the loopback HTTP server serves the downloads, the products
// come from a registry store of the test's own, and every message box is
// answered by a recording prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "corehelp/database.h"
#include "corehelp/web_settings.h"
#include "platform/app_channel.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "soapfixtures/soap_fixtures.h"
#include "testing/http_fixture.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/engine_glue.h"
#include "update_engine/system_services.h"
#include "update_ui/main_dialog.h"
#include "update_ui/ui_texts.h"

using namespace velmora::update;
using namespace velmora::update::ui;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
using velmora::testing::UpdateService;
namespace fs = std::filesystem;

namespace {

struct Prompt {
  std::string text;
  PromptIcon icon;
};

// Answers at once instead of showing a box, so no test hangs on a modal window. Yes/No questions
// get the answer field, which a test may switch between steps; other boxes get Ok. Each call is
// recorded, which lets the tests count boxes as well as read them.
class RecordingPrompter : public Prompter {
public:
  PromptAnswer Ask(QWidget*, const std::string& text, const std::string&, PromptIcon icon, PromptButtons buttons) override {
    prompts.push_back({text, icon});
    return buttons == PromptButtons::YesNo ? answer : PromptAnswer::Ok;
  }
  std::vector<Prompt> prompts;
  PromptAnswer answer = PromptAnswer::Yes;
};

// Quotes a path for the shell commands below. Spaces are fine; a single quote inside the path
// would end the quoting, as none is escaped.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A file that does not exist reads as an empty string, so a wait can poll for content before the
// file is there.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the event loop until the condition holds, because posted messages reach the dialog only
// while events are processed. The condition is tested before the clock, so one that already holds
// returns true without handling any event. With a condition that is false throughout, this is a
// pause of the given length during which the window stays live.
bool waitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

constexpr char kStudio[] = "Velmora Studio II";

class Dialog : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Writing to a socket whose other end has closed would otherwise end the whole test process;
    // with the signal ignored, the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
  }
  void SetUp() override {
    root = *velmora::makeTempFolder("velmora-update-ui-test");
    for (const char* d : {"data", "home", "run", "keys"}) fs::create_directories(root / d);
    // The variables are set before the resets and before the dialog exists, so paths taken from
    // them lie in this test's folder, which TearDown() removes. They stay set in the process, and
    // the next SetUp() overwrites them.
    setenv("VELMORA_DATA_DIR", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ResetAppDescriptorForTest();
    ResetDownloadFolderForTest();
    ASSERT_TRUE(http.start());
    SetServiceUrls(web.url().c_str(), "");
    registry = std::make_unique<velmora::RegistryStore>(root / "registry.ini");
    // The 2 is the product's Index, not its row. Tests rely on it in WM_DOWNLOAD_PROGRESS + 2, in
    // downloadRunning(2) and when they select the product through the channel.
    addProduct("G-STUDIO", kStudio, "1.0.0", 2);
    const std::string db = (root / "VEL2.data").string();
    // Leaves a database without instruments for the check to open; the firmware test opens the
    // same path and adds some.
    Vel2Database_destroy(Vel2Database_create(db.c_str()));
    // A fresh key pair for each test: serveInstaller() signs with the private half, and open()
    // hands the public half to the dialog as its signing key.
    ASSERT_EQ(std::system(("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                           q(root / "keys/maker.key") + " 2>/dev/null && openssl pkey -in " + q(root / "keys/maker.key") +
                           " -pubout -out " + q(root / "keys/maker.pem") + " 2>/dev/null")
                              .c_str()),
              0);
  }
  void TearDown() override {
    // The order matters. The dialog goes first because it holds pointers to the registry and the
    // prompter; then the job threads must end, since they may still be writing into the folder
    // that is removed last.
    dialog.reset();
    // Nothing a test started may outlive it.
    EXPECT_TRUE(waitFor([] { return CThreadJob::RunningCount() == 0; }, 15000));
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void addProduct(const std::string& guid, const std::string& name, const std::string& version, unsigned index) {
    const std::string key = std::string(kProductsKey) + guid;
    registry->setString(key, "ProductName", name);
    registry->setString(key, "Version", version);
    registry->setString(key, "IconPath", "");
    registry->setDword(key, "Index", index);
  }
  // The answer for one check of the one product.
  void answer(const std::string& downloadPath, const std::string& notes = "http://127.0.0.1/notes.html") {
    UpdateService::SWAnswer a;
    // Only the major part is set, and the row shows it as 2.0.0. The signed statement in
    // serveInstaller() names the same version, so the two have to change together. The size given
    // here is a fixed 4096, whatever the served file really measures.
    a.major = 2;
    a.package_size = 4096;
    a.release_timestamp = 1767225600;
    a.download_url = http.url(downloadPath);
    a.release_note_url = notes;
    web.queueSW(a);
  }
  void serveInstaller(const std::string& path, size_t padding, bool signed_) {
    const fs::path staged = root / "staged.sh";
    // The script's only effect is ran.txt, which is how the tests tell whether an installer was
    // really started.
    std::string script = "#!/bin/sh\necho installed > " + q(root / "ran.txt") + "\nexit 0\n";
    // The padding is a shell comment: it makes the file longer, and a rate-limited download
    // slower, without changing what the script does.
    script += "#" + std::string(padding, 'x') + "\n";
    // The same bytes go to disk and to the server: sha256sum reads the staged file, while the
    // dialog downloads the copy in memory, and the hash has to fit both.
    std::ofstream(staged, std::ios::binary) << script;
    auto bytes = std::make_shared<const std::vector<uint8_t>>(script.begin(), script.end());
    http.setResource(path, HttpResource{bytes, "Wed, 21 Oct 2026 07:28:00 GMT"});
    if (!signed_) return;
    // As the maker signs: the statement for the product and the version
    // that answer() announces.
    ASSERT_EQ(std::system(("d=$(sha256sum " + q(staged) + " | cut -d' ' -f1) && printf "
                           "'velmora-installer-signature 1\\nproduct: G-STUDIO\\nversion: 2.0.0\\nsha256: %s\\n' "
                           "\"$d\" | openssl dgst -sha256 -sign " + q(root / "keys/maker.key") + " -out " +
                           q(root / "staged.sig"))
                              .c_str()),
              0);
    // The signature is served at the installer's own path with .sig added. For an unsigned
    // installer the function has returned before this, so a request for that address finds
    // nothing.
    const std::string sig = readAll(root / "staged.sig");
    http.setResource(path + ".sig", HttpResource{std::make_shared<const std::vector<uint8_t>>(sig.begin(), sig.end())});
  }
  void open(bool check = true, SingleInstanceGuard* guard = nullptr) {
    DialogOptions o;
    // The dialog gets plain pointers to the fixture's registry and prompter, so both must outlive
    // it.
    o.registry = registry.get();
    CheckDeps deps = DefaultCheckDeps();
    deps.localDatabasePath = (root / "VEL2.data").string();
    o.checkDeps = deps;
    o.signingKey = root / "keys/maker.pem";
    o.prompter = &prompter;
    // Addresses are collected instead of opened, so no browser starts; returning true tells the
    // dialog that the opening worked.
    o.openUrl = [this](const QUrl& u) {
      opened.push_back(u.toString().toStdString());
      return true;
    };
    o.guard = guard;
    o.checkAtStart = check;
    dialog = std::make_unique<CtestUIDlg>(std::move(o));
    dialog->show();
    if (check) {
      // Waits for the rows as well as for the end of the check, since the tests read row 0 right
      // after this.
      ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->softwareList()->GetRowCount() > 0; }));
    }
  }
  // Dereferences what the model returns, so the row has to exist; open() with a check and
  // checkAgain() both wait for at least one.
  const ListRow& row(int r = 0) { return *dialog->softwareList()->model().row(r); }
  // Returns a copy of the product's state at this moment, so a wait has to call it anew on each
  // pass. If the product is not in the list, the result is a default item.
  ProductItem product() {
    for (const auto& p : dialog->products())
      if (p.productName == kStudio) return p;
    return {};
  }
  void checkAgain() {
    // The wait below depends on the check counting as running once this call returns; otherwise
    // rows left from the previous check could satisfy it at once.
    dialog->handleMessage(WM_CHECK_UPDATES);
    ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->softwareList()->GetRowCount() > 0; }));
  }

  fs::path root;
  HttpFixture http;
  UpdateService web;
  std::unique_ptr<velmora::RegistryStore> registry;
  RecordingPrompter prompter;
  std::vector<std::string> opened;
  // Declared last and so destroyed first, should TearDown() not have reset it already.
  std::unique_ptr<CtestUIDlg> dialog;
};

TEST_F(Dialog, CheckFillsTheRowAndTheLastCheckLine) {
  answer("/pkg/setup.sh");
  open();
  const ListRow& r = row();
  EXPECT_EQ(r.name, kStudio);
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(r.latestVersion, "2.0.0");
  EXPECT_EQ(r.secondLine, "Installed Version: 1.0.0");
  EXPECT_EQ(r.linkText, "New Features");
  EXPECT_EQ(r.caption, "Download");
  EXPECT_EQ(r.buttonDisabled, 0);
  EXPECT_EQ(r.folderIcon, 1);
  EXPECT_EQ(dialog->softwareList()->model().secondCaption(), "Cancel");
  EXPECT_EQ(dialog->progressPane(), nullptr);
  EXPECT_TRUE(dialog->checkLabel()->isVisible());
  const std::string line = dialog->lastCheckLabel()->text().toStdString();
  // Matches for example "Last check for updates: January 5, 2026 at 9:07 AM": day and hour may
  // have one digit, the minutes need two.
  EXPECT_TRUE(std::regex_match(line, std::regex("Last check for updates: [A-Z][a-z]+ \\d{1,2}, \\d{4} at \\d{1,2}:\\d\\d [AP]M")))
      << line;
  std::string saved;
  ASSERT_TRUE(ReadConfigString("date", "update_time", saved));
  EXPECT_EQ(saved, line);

  // A check without an answer shows the saved line, and the pane it made
  // while it ran says which tab it checks.
  WriteConfigString("date", "update_time", "Last check for updates: earlier");
  UpdateService::SWAnswer none;
  none.fault = true;
  web.queueSW(none);
  // The tab has to be chosen before the check starts, because the pane picks its text from the tab
  // number when it is made; 1 gives the firmware text.
  dialog->tabs()->setCurrentIndex(1);
  dialog->handleMessage(WM_CHECK_UPDATES);
  // No events are processed between the message and this line, so the pane must be made while the
  // message is handled, not later.
  ASSERT_NE(dialog->progressPane(), nullptr);
  EXPECT_EQ(dialog->progressPane()->text(), "Checking firmware updates...");
  ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->softwareList()->GetRowCount() > 0; }));
  EXPECT_EQ(dialog->lastCheckLabel()->text().toStdString(), "Last check for updates: earlier");
  EXPECT_EQ(row().buttonHidden, 1);  // no answer: no button
}

TEST_F(Dialog, DownloadPauseResumeAndVerifiedInstall) {
  serveInstaller("/pkg/setup.sh", 60000, true);
  http.setRateLimit(60000);
  answer("/pkg/setup.sh");
  open();
  dialog->handleMessage(WM_ROW_ACTION, 0);
  EXPECT_EQ(row().caption, "Pause");
  // In these tests rowState 0 goes with the caption Download, 1 with Pause, 2 with Resume and 3
  // with Install or Re-Install.
  EXPECT_EQ(product().rowState, 1);
  // Matches "7.25%" or "42.10%" but not "100%", so the wait below can only succeed on a row that
  // is still partway through.
  std::regex percent("\\d{1,2}\\.\\d\\d%");
  ASSERT_TRUE(waitFor([&] { return std::regex_match(row().progressText, percent); })) << row().progressText;

  dialog->handleMessage(WM_ROW_ACTION, 0);
  EXPECT_EQ(row().caption, "Resume");
  EXPECT_EQ(product().rowState, 2);
  waitFor([] { return false; }, 300);  // what was in flight lands
  const uint64_t paused = product().bytesDownloaded;
  // A download that was still running would add bytes during this half second, so an unchanged
  // count shows that the pause holds.
  waitFor([] { return false; }, 500);
  EXPECT_EQ(product().bytesDownloaded, paused);

  dialog->handleMessage(WM_ROW_ACTION, 0);
  EXPECT_EQ(row().caption, "Pause");
  ASSERT_TRUE(waitFor([&] { return product().rowState == 3; }));
  EXPECT_EQ(row().caption, "Install");
  EXPECT_EQ(row().progressText, "100%");
  EXPECT_EQ(row().started, 0);
  EXPECT_EQ(row().folderIcon, 1);
  EXPECT_TRUE(prompter.prompts.empty());

  dialog->handleMessage(WM_ROW_ACTION, 0);
  ASSERT_EQ(prompter.prompts.size(), 1u);
  // Text 19 with the product's name: "Please ensure Velmora Studio II is closed and not running on
  // this computer." The recorded answer is Yes, so the installation goes on.
  EXPECT_EQ(prompter.prompts[0].text, FormatUiText(19, kStudio));
  // Compares the content, not just the file's existence: the shell creates ran.txt empty before
  // echo writes to it, and an early look would find it without the word.
  ASSERT_TRUE(waitFor([&] { return readAll(root / "ran.txt") == "installed\n"; }, 10000));
  EXPECT_EQ(prompter.prompts.size(), 1u);

  // Open folder: the folder as a file URL, nothing else.
  dialog->handleMessage(WM_ROW_OPEN_FOLDER, 0);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(*GetDownloadFolder(kStudio))).toString().toStdString());
}

TEST_F(Dialog, SameVersionDownloadsForReInstall) {
  // Set before open(), so that the first check already compares 2.0.0 installed with 2.0.0
  // offered. The row still says Download at first; Re-Install appears only once the file is
  // complete.
  registry->setString(std::string(kProductsKey) + "G-STUDIO", "Version", "2.0.0");
  serveInstaller("/pkg/setup.sh", 1000, true);
  answer("/pkg/setup.sh");
  open();
  EXPECT_EQ(product().comparison, 2);
  EXPECT_EQ(row().caption, "Download");
  dialog->handleMessage(WM_ROW_ACTION, 0);
  ASSERT_TRUE(waitFor([&] { return product().rowState == 3; }));
  EXPECT_EQ(row().caption, "Re-Install");
  // The next check finds the complete download and offers it at once.
  answer("/pkg/setup.sh");
  checkAgain();
  EXPECT_EQ(product().rowState, 3);
  EXPECT_EQ(row().caption, "Re-Install");
  EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(Dialog, FirmwareRowsAndTheirAddresses) {
  {
    // The inner block closes the database before open() lets the dialog use the same file.
    CVel2DatabaseInternal* db = Vel2Database_create((root / "VEL2.data").c_str());
    struct Model {
      uint32_t id;
      const char* name;
      const char* model;
      const char* serial;
    } models[] = {{0x05030000, "Simulated instrument", "SIM-1", "0123456789"},
                  {0x04010000, "Docking station", "DS-1", "1111111111"},
                  {0x02000000, "Relay", "RL-1", "2222222222"}};
    // Added from the highest id to the lowest, the reverse of the expected rows. The answer below
    // has that order too, so the list can match only if it sorts: 0x02000000 comes first,
    // 0x05030000 last.
    for (const auto& m : models) {
      InstrumentDbRecord r;
      r.ID = m.id;
      // Plain copies into the record's character arrays, so names, models and serial numbers added
      // to the table must stay short enough to fit.
      std::strcpy(r.Name, m.name);
      std::strcpy(r.Model, m.model);
      std::strcpy(r.SerialNum, m.serial);
      ASSERT_EQ(Vel2Database_AddInstrument(db, &r), 1) << Vel2Database_GetLastError(db);
    }
    Vel2Database_destroy(db);
  }
  http.setResource("/fw/sim.bin", HttpResource{std::make_shared<const std::vector<uint8_t>>(3000, 0x5A)});
  UpdateService::FWAnswer fw;
  auto item = [](const char* id, std::string url, std::string notes) {
    UpdateService::FWItem i;
    // The service names an instrument by its id as eight hex digits: "05030000" belongs to the
    // record with ID 0x05030000.
    i.instrument_id = id;
    i.download_url = std::move(url);
    i.version_name = "1.24";
    i.release_notes_url = std::move(notes);
    i.release_date = 1767225600;
    return i;
  };
  // The answer's order is not the list's: rows come out by product id.
  fw.items = {item("05030000", http.url("/fw/sim.bin"), "http://127.0.0.1/sim.html"),
              item("04010000", "file:///etc/passwd", "file:///etc/passwd"), item("02000000", "", "")};
  web.queueFW(fw);
  answer("/pkg/setup.sh");
  open();
  CFWDlgCustomList* list = dialog->firmwareList();
  ASSERT_EQ(list->GetRowCount(), 3);
  // A firmware row's key is the name with the model in brackets. WM_FIRMWARE_OPEN takes the row
  // number, while OpenFirmwareNotes() takes this key.
  EXPECT_EQ(list->GetRowKey(0), "Relay(RL-1)");
  EXPECT_EQ(list->GetRowKey(1), "Docking station(DS-1)");
  EXPECT_EQ(list->GetRowKey(2), "Simulated instrument(SIM-1)");
  const ListRow& sim = *list->model().row(2);
  EXPECT_EQ(sim.secondLine, "1.24");
  EXPECT_EQ(sim.caption, "Download");
  EXPECT_EQ(sim.buttonHidden, 0);
  EXPECT_EQ(list->model().row(0)->buttonHidden, 1);  // no address, no button

  dialog->handleMessage(WM_FIRMWARE_OPEN, 2);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], http.url("/fw/sim.bin"));
  dialog->OpenFirmwareNotes("Simulated instrument(SIM-1)");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], "http://127.0.0.1/sim.html");
  // Row 1 has file: addresses for both its download and its notes. Each attempt must end in a box
  // and leave the list of opened addresses at two.
  dialog->handleMessage(WM_FIRMWARE_OPEN, 1);
  dialog->OpenFirmwareNotes("Docking station(DS-1)");
  EXPECT_EQ(opened.size(), 2u);
  ASSERT_EQ(prompter.prompts.size(), 2u);
  for (const auto& p : prompter.prompts) EXPECT_EQ(p.text, "Network parameter is not correct.");
}

TEST_F(Dialog, FailuresAreReported) {
  {
    SCOPED_TRACE("an installer without a signature is not started");
    serveInstaller("/pkg/unsigned.sh", 100, false);
    answer("/pkg/unsigned.sh");
    open();
    dialog->handleMessage(WM_ROW_ACTION, 0);
    // The missing signature does not stop the download: the row still reaches Install, and the
    // failure comes only when the installer is to be started.
    ASSERT_TRUE(waitFor([&] { return product().rowState == 3; }));
    prompter.answer = PromptAnswer::No;
    dialog->handleMessage(WM_ROW_ACTION, 0);  // the question declined: nothing
    EXPECT_EQ(prompter.prompts.size(), 1u);
    prompter.answer = PromptAnswer::Yes;
    dialog->handleMessage(WM_ROW_ACTION, 0);
    // The hand-off runs on a job thread; the window answers meanwhile.
    ASSERT_TRUE(waitFor([&] { return prompter.prompts.size() == 3u; }));
    EXPECT_FALSE(dialog->installerStarting());
    EXPECT_EQ(prompter.prompts[2].text, "Installation of unsigned.sh has failed.\n\nNo signature could be fetched from " +
                                            http.url("/pkg/unsigned.sh") + ".sig.");
    EXPECT_EQ(prompter.prompts[2].icon, PromptIcon::Error);
    // Gives a script that was started after all the time to write ran.txt before the test looks
    // for it.
    QThread::msleep(100);
    EXPECT_FALSE(fs::exists(root / "ran.txt"));
  }
  {
    SCOPED_TRACE("a download that ends short");
    prompter.prompts.clear();
    // Nothing was put on the server at this path, so the download gets a 404.
    answer("/pkg/missing.sh");
    checkAgain();
    dialog->handleMessage(WM_ROW_ACTION, 0);
    ASSERT_TRUE(waitFor([&] { return !prompter.prompts.empty(); }));
    // The job says why, in words the user can act on.
    EXPECT_EQ(prompter.prompts[0].text, "Download of missing.sh has failed.\n\nThe server answered 404 to the request for " +
                                            http.url("/pkg/missing.sh") + ".");
    EXPECT_EQ(prompter.prompts[0].icon, PromptIcon::Error);
    EXPECT_EQ(product().rowState, 1);  // the row keeps its state; Cancel brings it back
    dialog->handleMessage(WM_ROW_CANCEL, 0);
    EXPECT_EQ(product().rowState, 0);
    EXPECT_EQ(row().caption, "Download");
    // A download's last messages, late behind the cancel or a new check,
    // find no download and say nothing.
    dialog->handleMessage(WM_DOWNLOAD_PROGRESS + 2, 0, 100);
    dialog->handleMessage(WM_DOWNLOAD_PROGRESS + 2, uint64_t(-1), -1);
    EXPECT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(product().bytesDownloaded, 0u);
  }
  {
    SCOPED_TRACE("server addresses other than web pages");
    prompter.prompts.clear();
    answer("/pkg/x.sh", "file:///etc/passwd");
    checkAgain();
    dialog->OpenSoftwareNotes(kStudio);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Network parameter is not correct.");
    // Still empty from the start of the test, since no earlier step here opens an address.
    EXPECT_TRUE(opened.empty());
    answer("/pkg/x.sh", "https://127.0.0.1/notes.html");
    checkAgain();
    dialog->OpenSoftwareNotes(kStudio);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://127.0.0.1/notes.html");
  }
  {
    SCOPED_TRACE("a download address without a file name");
    prompter.prompts.clear();
    // The path ends in a slash, so no file name is left to save under. The dialog refuses while
    // handling the message, which is why no wait is needed, and the row stays in state 0.
    answer("/pkg/");
    checkAgain();
    dialog->handleMessage(WM_ROW_ACTION, 0);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, "Network parameter is not correct.");
    EXPECT_EQ(product().rowState, 0);
  }
}

// No service at the address: the check ends without a box, and the window
// names the address below its lists; a check that reaches the service
// takes the line away again.
TEST_F(Dialog, UnreachableServiceIsNamedInTheWindow) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is zero, so the system picks a free one at bind, and getsockname tells
  // which; closing the socket then frees it again.
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(fd);  // nothing listens there now: the connection is refused
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/service.asmx";
  SetServiceUrls(url.c_str(), "");
  open(false);
  dialog->handleMessage(WM_CHECK_UPDATES);
  // With no service to answer, rows cannot be relied on, so this waits for the pane to go instead
  // of for a row as checkAgain() does.
  ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->progressPane() == nullptr; }));
  // The streamed prompts[0] is evaluated only when the expectation fails, and then the list is not
  // empty.
  EXPECT_TRUE(prompter.prompts.empty()) << prompter.prompts[0].text;
  ASSERT_TRUE(dialog->serviceLine()->isVisibleTo(dialog.get()));
  // Built by ServiceLineText(): the engine's detail is cut at its first colon, and what is left,
  // "Connection refused", goes in brackets before the closing full stop.
  EXPECT_EQ(dialog->serviceLine()->text().toStdString(),
            "The update service at " + GetWebServiceUrl() + " cannot be reached (Connection refused).");
  // Makes sure that the address in the expected text is really the one set above, as both sides of
  // the comparison take it from GetWebServiceUrl().
  EXPECT_NE(GetWebServiceUrl().find(std::to_string(ntohs(a.sin_port))), std::string::npos);
  // The line sits below the tabs, not over them.
  EXPECT_LE(dialog->tabs()->geometry().bottom(), dialog->serviceLine()->geometry().top());

  SetServiceUrls(web.url().c_str(), "");
  dialog->handleMessage(WM_CHECK_UPDATES);
  ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->progressPane() == nullptr; }));
  EXPECT_FALSE(dialog->serviceLine()->isVisibleTo(dialog.get()));
  EXPECT_TRUE(prompter.prompts.empty());
}

// A check that gets no usable answer says in the window what happened:
// each way the service can fail has its own line.
TEST_F(Dialog, TheServiceLineTellsWhatHappened) {
  // The 2 is the deadline in seconds that the line for the trickling answer quotes; it also keeps
  // that case short.
  ASSERT_TRUE(velmora::web::setUpdateServiceLimits({0, 2}));
  const auto& pki = velmora::testing::TestPki::get();
  velmora::testing::TlsServerConfig tls;
  tls.keyFile = pki.serverPem;
  UpdateService tlsWeb(tls);
  // OpenSSL takes its default CA file from this variable. With a path that does not exist it finds
  // no issuer there for the test server's certificate, so the last case fails on trust.
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string url;
    std::string starts;  // how the line begins
  };
  // 3u << 20 is 3145728 characters for the name alone, against a cap of 2097152 bytes.
  UpdateService::SWAnswer huge;
  // Far above the answer cap of 2 MiB.
  huge.product_name = std::string(3u << 20, 'x');
  // Data keeps coming every 100 ms, so a limit on silence would not end this call; the deadline
  // for the whole answer has to.
  UpdateService::SWAnswer trickling;
  trickling.trickleGap = std::chrono::milliseconds(100);
  UpdateService::SWAnswer refused;
  refused.result_code = 2;
  UpdateService::SWAnswer broken;
  // A complete HTTP answer with an error status and no body, so the failure lies in the answer and
  // not in the connection.
  broken.rawHttp = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string at = "The update service at " + web.url();
  // The scripts hold references to the answers above and run in the loop below, each queueing its
  // answer just before its check. The certificate case queues nothing, because the connection
  // fails before a query is sent.
  const Case cases[] = {
      {"an answer above the cap", [&] { web.queueSW(huge); }, web.url(),
       "The answer of the update service at " + web.url() + " is too large (the answer is larger than the limit"},
      {"an answer that trickles past the deadline", [&] { web.queueSW(trickling); }, web.url(),
       at + " did not answer in time (no complete answer within the call's deadline of 2 s)."},
      {"a refusal by the service", [&] { web.queueSW(refused); }, web.url(), at + " refused the query (result code 2)."},
      {"an HTTP error instead of an answer", [&] { web.queueSW(broken); }, web.url(),
       "The answer of the update service at " + web.url() + " cannot be used ("},
      {"a certificate the system does not trust", [] {}, tlsWeb.url(),
       "The certificate of the update service at " + tlsWeb.url() + " is not trusted ("},
  };
  // One dialog serves all the cases, so each check must also replace the line that the case before
  // it left.
  open(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    SetServiceUrls(c.url.c_str(), "");
    dialog->handleMessage(WM_CHECK_UPDATES);
    ASSERT_TRUE(waitFor([&] { return !dialog->checkRunning() && dialog->progressPane() == nullptr; }, 30000));
    EXPECT_TRUE(prompter.prompts.empty());
    ASSERT_TRUE(dialog->serviceLine()->isVisibleTo(dialog.get()));
    const std::string line = dialog->serviceLine()->text().toStdString();
    // rfind with position 0 looks only at the start, so this is a prefix test. Some expected texts
    // stop inside the bracket, where the engine's own wording follows.
    EXPECT_EQ(line.rfind(c.starts, 0), 0u) << line;
  }
  unsetenv("SSL_CERT_FILE");
}

TEST_F(Dialog, AboutBoxFromTheWindowMenu) {
  open(false);
  // With this policy Qt builds the context menu from the widget's actions, so being in actions()
  // is what puts the entry in the menu.
  EXPECT_EQ(dialog->contextMenuPolicy(), Qt::ActionsContextMenu);
  QAction* about = dialog->findChild<QAction*>("about");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(dialog->actions().contains(about));
  QString title, texts;
  bool hasOk = false;
  // Queued before the trigger, since the about box blocks there in its own event loop. The timer
  // fires inside that loop, reads the box and accepts it, which lets trigger() return. If no modal
  // box is up, the texts stay empty and the checks below fail.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    title = box->windowTitle();
    for (auto* l : box->findChildren<QLabel*>()) texts += l->text();
    // Button texts may carry an & for the keyboard shortcut, so it is removed before the
    // comparison.
    for (auto* b : box->findChildren<QPushButton*>()) hasOk = hasOk || b->text().remove('&') == "OK";
    static_cast<QDialog*>(box)->accept();
  });
  about->trigger();
  EXPECT_EQ(title, "About Velmora Update");
  EXPECT_TRUE(texts.contains("Velmora Update V" VELMORA_VERSION_TEXT));
  EXPECT_TRUE(hasOk);
}

TEST_F(Dialog, CancelStopsTheDownload) {
  serveInstaller("/pkg/setup.sh", 400000, true);
  http.setRateLimit(40000);
  answer("/pkg/setup.sh");
  open();
  dialog->handleMessage(WM_ROW_ACTION, 0);
  // Waits for the first bytes, so the cancel meets a transfer that is really under way.
  ASSERT_TRUE(waitFor([&] { return product().bytesDownloaded > 0; }));
  dialog->handleMessage(WM_ROW_CANCEL, 0);
  // The row is back to its start as soon as the message has been handled; the job thread may take
  // longer and gets up to 10 s further down.
  EXPECT_EQ(row().caption, "Download");
  EXPECT_EQ(row().started, 0);
  EXPECT_EQ(row().folderIcon, 1);
  EXPECT_EQ(product().rowState, 0);
  EXPECT_FALSE(dialog->downloadRunning(2));
  EXPECT_TRUE(waitFor([] { return CThreadJob::RunningCount() == 0; }, 10000));
  // A cancelled download ends early as well, but must not be reported as a failed one.
  EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(Dialog, CheckDuringADownloadKeepsTheRow) {
  serveInstaller("/pkg/setup.sh", 150000, true);
  http.setRateLimit(100000);
  answer("/pkg/setup.sh");
  open();
  dialog->handleMessage(WM_ROW_ACTION, 0);
  ASSERT_TRUE(waitFor([&] { return product().bytesDownloaded > 0; }));
  // The second check needs an answer of its own, queued while the first download is still running.
  answer("/pkg/setup.sh");
  checkAgain();
  EXPECT_EQ(product().rowState, 1);
  // The finished check must carry over the running download's state and file name, or the later
  // messages of the job would have no download to belong to.
  EXPECT_EQ(product().fileName, "setup.sh");
  EXPECT_EQ(row().caption, "Pause");
  EXPECT_EQ(row().started, 1);
  ASSERT_TRUE(waitFor([&] { return product().rowState == 3; }));
  EXPECT_EQ(row().caption, "Install");
  EXPECT_TRUE(prompter.prompts.empty());  // no failure with an empty file name
}

TEST_F(Dialog, HandOverThroughTheChannel) {
  // A second product, with Index 1, whose offered version 1.1.1 equals the installed one. The
  // check asks about each product, hence two queued answers.
  addProduct("7E7B9783-99FB-4718-8524-987B7912EAF4", "Velmora Update", "1.1.1", 1);
  UpdateService::SWAnswer same;
  same.major = 1;
  same.minor = 1;
  same.revision = 1;
  web.queueSW(same);
  web.queueSW(same);
  SingleInstanceGuard guard;
  // The guard must be the first holder for the channel to be this test's; SetUp() has given each
  // test its own runtime folder.
  ASSERT_EQ(guard.Acquire(), SingleInstanceGuard::kFirst);
  open(true, &guard);
  ASSERT_EQ(dialog->softwareList()->GetRowCount(), 2);
  const int studioRow = dialog->softwareList()->FindRow(kStudio);
  // Sends a message by way of the channel, as another process would, so it passes through
  // Deliver() before it can reach the dialog.
  auto post = [](uint32_t m, uint64_t w) {
    velmora::AppMessage msg{m, w, 0};
    return velmora::postAppMessages(kUpdateChannelName, &msg, 1);
  };
  // Index 0, an Index no product has, and a message the window does not take
  // change nothing.
  ASSERT_TRUE(post(WM_UPDATER_SELECT_PRODUCT, 0));
  // 3 lies within the range that Deliver() lets through, so it reaches the dialog and fails to
  // match a product there. Only 0, 77 and 0x0010 are dropped, which makes the count below 3 and
  // not 4.
  ASSERT_TRUE(post(WM_UPDATER_SELECT_PRODUCT, 3));
  ASSERT_TRUE(post(WM_UPDATER_SELECT_PRODUCT, 77));
  ASSERT_TRUE(post(0x0010, 0));  // a close request from outside
  ASSERT_TRUE(waitFor([&] { return dialog->handover().dropped() == 3; }));
  // Dropped messages are counted at once, but the 3 still sits in the event queue; this pause lets
  // the dialog handle it before the selection is checked.
  waitFor([] { return false; }, 200);
  EXPECT_EQ(dialog->softwareList()->model().selected(), -1);
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_TRUE(post(WM_APP_FRONT, 0));
  ASSERT_TRUE(post(WM_UPDATER_SELECT_PRODUCT, 2));
  ASSERT_TRUE(waitFor([&] { return dialog->softwareList()->model().selected() == studioRow; }));
  // The last row can be selected.
  const int last = dialog->softwareList()->GetRowCount() - 1;
  // The message carries the product's Index, not a row number, so the Index is read from the last
  // row first.
  dialog->handleMessage(WM_UPDATER_SELECT_PRODUCT, uint64_t(dialog->softwareList()->GetRowIndexValue(last)));
  EXPECT_EQ(dialog->softwareList()->model().selected(), last);
  dialog.reset();  // it holds the guard, which ends with this test
}

TEST_F(Dialog, ClosingDuringADownloadEndsInBoundedTime) {
  serveInstaller("/pkg/setup.sh", 2000000, true);
  // The installer is a hundred times the rate limit, so the download is far from its end when the
  // window closes.
  http.setRateLimit(20000);
  answer("/pkg/setup.sh");
  open();
  dialog->handleMessage(WM_ROW_ACTION, 0);
  ASSERT_TRUE(waitFor([&] { return product().bytesDownloaded > 0; }));
  QElapsedTimer t;
  // Started before close(), so time spent inside that call counts too; the 10 s of the wait alone
  // would not cover it.
  t.start();
  dialog->close();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(waitFor([] { return CThreadJob::RunningCount() == 0; }, 10000));
  EXPECT_LT(t.elapsed(), 10000);
}

}  // namespace
