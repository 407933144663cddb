/*
 * Drives the update window: it reads the installed products, has a job ask for their latest
 * versions, and takes a product through download, pause and installer start. The jobs post their
 * answers through a shared sink; event() hands them to handleMessage(), which picks the handler.
 * Clicks and download messages both go by a product's rowState: 0 idle, 1 downloading, 2 paused, 3
 * ready to install. The product and firmware records are shared state under a recursive lock, and
 * a new check replaces them while running downloads carry on. ShutDown() has to come before the
 * window's end, as it releases the jobs and cuts the ways back into the window.
 */
#include "update_ui/main_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <strings.h>

#include "platform/registry_store.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/engine_glue.h"
#include "update_engine/system_services.h"
#include "update_ui/skin_access.h"
#include "update_ui/ui_texts.h"

namespace velmora::update::ui {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// "December 17, 2026 at 4:05 PM" in English whatever the user's locale:
// the line is stored in Config.ini and read back as it is.
std::string lastCheckText(std::time_t now) {
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  std::tm tm{};
  // localtime_r fills the caller's own struct, so another thread's time conversion cannot change
  // it halfway.
  localtime_r(&now, &tm);
  // Hours 0 and 12 both become 12, and 16 becomes 4. AM or PM is chosen below from the unconverted
  // hour.
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char buf[128];
  // tm_year counts from 1900, so 126 prints as 2026; the modulo keeps the month inside the table.
  std::snprintf(buf, sizeof buf, "Last check for updates: %s %d, %d at %d:%02d %s", kMonths[tm.tm_mon % 12],
                tm.tm_mday, tm.tm_year + 1900, hour12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

// The tabs give up this many pixels at the bottom while the service line shows.
constexpr int kServiceLineHeight = 20;

// Opened on first use and kept for the rest of the process, so the reference stays good; used when
// the options bring no registry of their own.
const velmora::RegistryStore& defaultRegistry() {
  static velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
  return store;
}

}  // namespace

CtestUIDlg::CtestUIDlg(DialogOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)), handover_(this) {
  // Jobs get a share of the sink rather than the window's address, so one that runs on after the
  // window let go of it still holds a valid object to post to. ShutDown() detaches it.
  sink_ = std::make_shared<WindowMessageSink>(this);
  setWindowTitle(kWindowTitle);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  // The guard now holds a callback into this window, which ShutDown() takes back.
  if (options_.guard) options_.guard->SetWindow([this](const velmora::AppMessage& m) { handover_.Deliver(m); });
  // The About box's place in the window's own menu: the context menu of a
  // right click on the window.
  auto* about = new QAction("About Velmora Update...", this);
  about->setObjectName("about");
  connect(about, &QAction::triggered, this, [this] {
    CAboutDlg box(this);
    box.exec();
  });
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // The widgets must exist before the first check: startCheck() uses the tabs and the software
  // list without testing for them.
  layoutStep();
  if (options_.checkAtStart) startCheck(false);
}

CtestUIDlg::~CtestUIDlg() {
  // A window destroyed without a close event still has its jobs running; after closeEvent() the
  // flag is set and nothing is done twice.
  if (!shutDown_) ShutDown();
}

// Builds the widgets at absolute positions, which hold because the window's size is fixed. Later
// code relies on these members, so this runs once, from the constructor.
void CtestUIDlg::layoutStep() {
  setFixedSize(790, 590);
  const int W = width(), H = height();
  banner_ = new QLabel(this);
  banner_->setGeometry(5, 0, W - 10, 130);
  if (const QImage* art = SkinGetImage("Banner.png"))
    banner_->setPixmap(QPixmap::fromImage(art->scaled(banner_->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));

  lastCheck_ = new QLabel(this);
  lastCheck_->setFont(CDlgCustomList::RegularFont());
  lastCheck_->setGeometry(W / 2 - 130, 140, 350, 16);
  lastCheck_->hide();

  checkLabel_ = new CMyStatic("Check for Updates", this, this);
  checkLabel_->setFont(CDlgCustomList::HeadingFont());
  // Wider than its text by 80 pixels, and placed from the right: a text of 120 pixels gives a
  // width of 200 and a left edge at 790 - 5 - 200 = 585.
  const int width = checkLabel_->fontMetrics().horizontalAdvance(checkLabel_->text()) + 80;
  checkLabel_->setGeometry(W - 5 - width, 136, width, 26);
  checkLabel_->hide();

  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(5, 157, W - 10, H - 5 - 157);
  serviceLine_ = new QLabel(this);
  serviceLine_->setObjectName("serviceLine");
  serviceLine_->setFont(CDlgCustomList::RegularFont());
  serviceLine_->setStyleSheet("color: rgb(192, 0, 0);");
  serviceLine_->setGeometry(5, H - 5 - kServiceLineHeight, W - 10, kServiceLineHeight);
  serviceLine_->hide();
  tabs_->setFont(CDlgCustomList::HeadingFont());
  software_ = new CDlgCustomList(tabs_);
  firmware_ = new CFWDlgCustomList(tabs_);
  // The order of the two tabs matters: startCheck() takes tab index 1 for the firmware list.
  tabs_->addTab(software_, qstr(UiString(112)));
  tabs_->addTab(firmware_, qstr(UiString(113)));
  software_->Clear();
  firmware_->Clear();
  software_->SetOwner(this);
  firmware_->SetOwner(this);

  // The pane is there from the start, so the check begun by the constructor needs none of its own;
  // onProductsReady() removes it.
  progress_ = new CAnProgress(software_, 0);
  progress_->setGeometry(software_->rect());
  progress_->show();
}

// A left press in the top 100 pixels starts a move by the window system. There is no handle to
// move before the native window has been created.
void CtestUIDlg::mousePressEvent(QMouseEvent* e) {
  // The banner is the window's handle.
  if (e->button() == Qt::LeftButton && e->position().y() < 100 && windowHandle()) windowHandle()->startSystemMove();
  QDialog::mousePressEvent(e);
}

// Job and list messages arrive as Qt events of one registered type; returning true ends their
// handling here.
bool CtestUIDlg::event(QEvent* e) {
  if (e->type() == UpdateMessageEvent::eventType()) {
    handleMessage(static_cast<UpdateMessageEvent*>(e)->message());
    return true;
  }
  return QDialog::event(e);
}

quintptr CtestUIDlg::handleMessage(const JobMessage& m) {
  switch (m.message) {
    case WM_CHECK_UPDATES:
      startCheck(true);
      return 1;
    case WM_PRODUCTS_READY:
      onProductsReady();
      return 0;
    // The offset is the product's Index: WM_DOWNLOAD_PROGRESS + 2 belongs to the product with
    // Index 2. rowAction() gives each download job its numbers in the same way, so the two must
    // change together.
    case WM_DOWNLOAD_PROGRESS + 1:
    case WM_DOWNLOAD_PROGRESS + 2:
    case WM_DOWNLOAD_PROGRESS + 3:
      downloadProgress(int(m.message - WM_DOWNLOAD_PROGRESS), m.wParam, m.lParam, m.payload);
      return 0;
    case WM_DOWNLOAD_SIZE + 1:
    case WM_DOWNLOAD_SIZE + 2:
    case WM_DOWNLOAD_SIZE + 3:
      downloadSize(int(m.message - WM_DOWNLOAD_SIZE), m);
      return 0;
    case WM_ROW_ACTION:
      rowAction(int(m.wParam));
      return 1;
    case WM_INSTALLER_DONE:
      installerDone(m);
      return 1;
    case WM_ROW_CANCEL:
      rowCancel(int(m.wParam));
      return 1;
    case WM_ROW_OPEN_FOLDER:
      openFolder(int(m.wParam));
      return 1;
    case WM_FIRMWARE_OPEN:
      firmwareOpen(int(m.wParam));
      return 1;
    case WM_APP_FRONT:
      bringToFront();
      return 1;
    case WM_UPDATER_SELECT_PRODUCT:
      selectProduct(m.wParam);
      return 1;
    default:
      return 0;
  }
}

void CtestUIDlg::PostListMessage(uint32_t message, int row) { PostUpdateMessage(this, message, uint64_t(row)); }

PromptAnswer CtestUIDlg::prompt(const std::string& text, PromptIcon icon, PromptButtons buttons) {
  // A prompter given in the options takes the place of the window's own.
  Prompter* p = options_.prompter ? options_.prompter : &defaultPrompter_;
  const std::string caption = icon == PromptIcon::Error ? GetUiText(21) : GetUiText(20);
  return p->Ask(this, text, caption, icon, buttons);
}

// Returns a copy made under the lock, so the caller can read it while a check replaces the
// records.
std::vector<ProductItem> CtestUIDlg::products() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return products_;
}

std::vector<FirmwareItem> CtestUIDlg::firmwareItems() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return firmwareItems_;
}

// Index 1 to 3 maps to slot 0 to 2. A finished job can stay in its slot until it is replaced or
// released, so a filled slot alone does not mean a running download.
bool CtestUIDlg::downloadRunning(int index) const {
  return index >= 1 && index <= 3 && downloads_[size_t(index - 1)] && !downloads_[size_t(index - 1)]->Finished();
}

// The pointer leads into products_ and is good only until that vector is replaced, so callers take
// the lock first and do not keep it. With a duplicate Index the first record wins; with none the
// result is null.
ProductItem* CtestUIDlg::firstProductWithIndex(int index) {
  for (auto& p : products_)
    if (p.index == index) return &p;
  return nullptr;
}

void CtestUIDlg::carryDownloadState(const std::vector<ProductItem>& from, std::vector<ProductItem>& to) const {
  // A check while a download runs must not hand the download's messages to
  // a fresh record: the running download's state follows its product.
  for (auto& t : to) {
    for (const auto& f : from) {
      // The Index must match as well as the GUID, because both the job slot and the message
      // numbers go by it.
      if (f.productGuid != t.productGuid || f.index != t.index) continue;
      const bool running = f.rowState == 1 || f.rowState == 2;
      const bool held = f.index >= 1 && f.index <= 3 && downloads_[size_t(f.index - 1)] != nullptr;
      // A record that is neither downloading nor paused, or has no job in its slot, is not carried
      // over, and the fresh one stands as it is.
      if (!running || !held) break;
      t.rowState = f.rowState;
      // The count has to come along because downloadProgress() adds to it: with 300 of 1000 bytes
      // done, a fresh zero would leave the total short of 1000 and the row would never complete.
      t.bytesDownloaded = f.bytesDownloaded;
      t.bytesTotal = f.bytesTotal;
      t.fileName = f.fileName;
      t.localPath = f.localPath;
      break;
    }
  }
}

// Reads the products from the registry, stops a check still under way and starts a new job; the
// answer comes back as WM_PRODUCTS_READY. A check from the label puts a progress pane over the tab
// in view, while the first check uses the one layoutStep() made.
void CtestUIDlg::startCheck(bool fromLabel) {
  if (closing_) return;
  if (fromLabel && !progress_) {
    CDlgCustomList* list = tabs_->currentIndex() == 1 ? static_cast<CDlgCustomList*>(firmware_) : software_;
    progress_ = new CAnProgress(list, tabs_->currentIndex());
    progress_->setGeometry(list->rect());
    progress_->show();
    tabs_->setEnabled(false);
  }
  std::vector<ProductItem> fresh;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const velmora::RegistryStore& store = options_.registry ? *options_.registry : defaultRegistry();
    if (!CRegistry::EnumProducts(store, kProductsKey, fresh)) {
      prompt(UiString(200), PromptIcon::Information);
      return;
    }
    carryDownloadState(products_, fresh);
    // The window keeps a copy, as the fresh list also goes to the job below.
    products_ = fresh;
    firmwareItems_.clear();
  }
  tabs_->setEnabled(false);
  // Redrawing stays off until fillLists() has put the rows back, so the emptied list is not shown
  // in between.
  software_->SetRedraw(false);
  software_->Clear();
  if (productJob_) {
    // The earlier check's answer would be stale: it is stopped, and once
    // released it posts nothing more.
    productJob_->Cancel();
    // The wait comes before the release so that the old job has ended when the new one starts.
    productJob_->Wait();
    productJob_->Release();
    productJob_ = nullptr;
  }
  CheckDeps deps = options_.checkDeps ? *options_.checkDeps : DefaultCheckDeps();
  productJob_ = new CGetProuductThreadJob(fresh, sink_, deps);
  // Set before Start(), as the job's thread may post its answer at any time after that.
  productJob_->SetResultMessage(WM_PRODUCTS_READY);
  if (!productJob_->Start()) {
    productJob_->Release();
    productJob_ = nullptr;
  }
}

// Takes the job's records over, keeps the state of running downloads, drops rows whose product is
// gone and refills both lists.
void CtestUIDlg::onProductsReady() {
  // Only the current check's answer counts; a stopped one's may still be queued.
  if (!productJob_) return;
  // The job posts as its last act; its thread ends right after, so the
  // wait is short, and the progress pane stays until it is over.
  productJob_->Wait();
  software_->SetRedraw(false);
  QueryFailure failure;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The job worked from the list as it was when the check began. Bytes counted since then are in
    // the window's own records, so these are set aside to be carried into the answer.
    std::vector<ProductItem> old = std::move(products_);
    // The failure and both lists are read before Release(), after which the job must not be
    // touched.
    failure = productJob_->ServiceFailure();
    products_ = productJob_->Products();
    firmwareItems_ = productJob_->Firmware();
    productJob_->Release();
    productJob_ = nullptr;
    carryDownloadState(old, products_);
  }
  if (closing_) return;
  std::sort(products_.begin(), products_.end(), [](const ProductItem& a, const ProductItem& b) { return a.index < b.index; });
  // Collected first and removed afterwards: taking a row out during the walk would shift the row
  // numbers behind it. The index value still names the right row after a removal.
  std::vector<int> gone;
  for (int r = 0; r < software_->GetRowCount(); ++r) {
    const std::string key = software_->GetRowKey(r);
    if (std::none_of(products_.begin(), products_.end(), [&](const ProductItem& p) { return p.productName == key; }))
      gone.push_back(software_->GetRowIndexValue(r));
  }
  for (int index : gone) software_->RemoveRowByIndex(index);
  // fillLists() adds firmware rows without looking for existing ones, so the list must be empty or
  // they would appear twice.
  firmware_->Clear();
  checkLabel_->show();
  fillLists();
  if (progress_) {
    progress_->hide();
    delete progress_;
  }
  showServiceLine(failure);
  update();
}

void CtestUIDlg::showServiceLine(const QueryFailure& failure) {
  // A check that reached nobody says so in the window, below the lists,
  // rather than in a box every offline start would have to dismiss; it
  // says what happened, as the user can act on each differently.
  const int H = height(), W = width();
  if (failure.kind != 0) {
    serviceLine_->setText(qstr(ServiceLineText(failure.kind, failure.text, GetWebServiceUrl())));
    // The tabs shrink from 428 to 408 pixels and end at 157 + 408 = 565, just where the service
    // line begins.
    tabs_->setGeometry(5, 157, W - 10, H - 5 - 157 - kServiceLineHeight);
    serviceLine_->show();
  } else {
    serviceLine_->hide();
    tabs_->setGeometry(5, 157, W - 10, H - 5 - 157);
  }
}

// Brings the rows in line with the records. The button is decided in steps, each overriding the
// one before: whether there is a valid answer, how the versions compare, then whether a download
// is running or an installer is ready.
void CtestUIDlg::fillLists() {
  bool anyAnswer = false;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& p : products_) {
    if (p.latestValid == 1) anyAnswer = true;
    FormatLatestInfo(p);
    CompareInstalledVersion(p.installedVersion, p.latest, p.comparison);
    bool enabled = false, hidden = false;
    std::string caption = UiString(204), link;
    if (p.latestValid != 1) hidden = true;
    else link = UiString(121);
    // Comparison 1 leaves the button disabled; with another result, such as 2, it can be clicked
    // and offers the download.
    if (p.comparison != 1) {
      enabled = true;
      hidden = false;
      caption = UiString(203);
    }
    // A check during a download must leave its row usable, so a running or paused download keeps
    // an enabled button whatever the comparison says.
    const bool running = p.rowState == 1 || p.rowState == 2;
    if (running) {
      enabled = true;
      hidden = false;
      caption = p.rowState == 1 ? GetUiText(10) : GetUiText(11);
    } else if (p.installerComplete) {
      // State 3 makes the next click start the installer instead of a download. Whether the button
      // is enabled still follows from the comparison above.
      p.rowState = 3;
      caption = p.comparison == 2 ? UiString(124) : UiString(123);
    }
    const std::string second = UiString(122) + ": " + p.installedVersion;
    const int hasNotes = p.latest.releaseNotesUrl.empty() ? 0 : 1;
    // Rows are found by product name, so filling again updates a row instead of adding a second
    // one.
    int row = software_->FindRow(p.productName);
    if (row < 0) {
      row = software_->AddRow(p.index, p.iconPath, p.productName, link, second, p.sizeText, p.latestVersionText,
                              p.releaseDateText, hasNotes);
      software_->SetFolderMode(row, false, true);
    } else {
      software_->SetRow(row, p.iconPath, p.productName, second, p.latestVersionText, p.sizeText, link,
                        p.releaseDateText, hasNotes);
    }
    software_->SetButtonStates(row, enabled, hidden);
    software_->SetButtonText(row, caption);
    if (running) {
      software_->SetStarted(row, true);
      software_->SetFolderMode(row, true, false);
      // Skips an unknown size, which would divide by zero, and a count beyond the total. 250 of
      // 1000 bytes gives "25.00%" and a bar at 25.
      if (p.bytesTotal && p.bytesDownloaded <= p.bytesTotal) {
        const double percent = double(p.bytesDownloaded) * 100.0 / double(p.bytesTotal);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f%%", double(float(percent)));
        software_->SetRowProgress(row, int(percent), text);
      }
    }
  }
  for (const auto& f : firmwareItems_) {
    const int row = firmware_->AddRow(int(f.productId), f.downloadUrl, f.displayName, f.releaseNotesUrl, f.versionName,
                                      f.sizeText, f.versionName, f.releaseDateText, 1);
    firmware_->SetFolderMode(row, false, true);
  }
  software_->SetSecondButtonText(UiString(118));
  software_->SetRedraw(true);
  firmware_->SetRedraw(true);
  software_->setEnabled(true);
  firmware_->setEnabled(true);
  std::string line;
  // The date moves on only when at least one product got a valid answer; otherwise the line stored
  // by an earlier check is read back.
  if (anyAnswer) {
    line = lastCheckText(std::time(nullptr));
    WriteConfigString("date", "update_time", line);
  } else {
    ReadConfigString("date", "update_time", line);
  }
  lastCheck_->hide();
  lastCheck_->setText(qstr(line));
  lastCheck_->show();
  checkLabel_->show();
  tabs_->setEnabled(true);
}

// One button serves the whole course of a product: by rowState a click starts, pauses or resumes
// the download, or starts the installer. The row leads to its record through the product name.
void CtestUIDlg::rowAction(int row) {
  currentRow_ = row;
  const std::string key = software_->GetRowKey(row);
  currentFileName_.clear();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto& p : products_) {
    if (p.productName != key) continue;
    if (!p.latest.downloadUrl.empty()) {
      currentFileName_ = DownloadFileNameFromUrl(p.latest.downloadUrl).value_or("");
      p.fileName = currentFileName_;
    }
    currentRowState_ = p.rowState;
    // Without a file name there is nothing to save or to start, so the user is told and the state
    // stays as it was.
    if (p.fileName.empty()) {
      prompt(UiString(125), PromptIcon::Information);
      return;
    }
    // Index 1 to 3 gives slot 0 to 2. A product with Index 4 would get slot 3, which does not
    // exist, and its download is not started.
    const int slot = p.index - 1;
    const bool hasSlot = slot >= 0 && slot < 3;
    switch (p.rowState) {
      case 0: {
        // downloadProgress() adds to the count, so bytes left from an earlier attempt would spoil
        // the new total.
        p.bytesDownloaded = p.bytesTotal = 0;
        auto folder = GetDownloadFolder(p.productName);
        if (!folder || !hasSlot) break;
        // Folder and name are joined as they stand; no separator is added here.
        p.localPath = *folder + p.fileName;
        auto* job = new CProductDownloadThreadJob(sink_, options_.downloadOptions ? *options_.downloadOptions
                                                                                   : DownloadOptionsFromDescriptor());
        job->SetInfoMessage(WM_DOWNLOAD_SIZE + uint32_t(p.index));
        job->SetProgressMessage(WM_DOWNLOAD_PROGRESS + uint32_t(p.index));
        job->SetUrl(p.latest.downloadUrl);
        job->SetTargetPath(p.localPath);
        // The folder is this product's: another version's partial files there
        // can never be resumed.
        job->SetRemoveOtherPartials(true);
        // Only a started job takes the slot. After a failed start the state is still 0, so another
        // click tries again.
        if (!job->Start()) {
          job->Release();
          break;
        }
        // The slot can still hold the finished job of an earlier download, which is let go before
        // the new one takes its place.
        if (downloads_[size_t(slot)]) downloads_[size_t(slot)]->Release();
        downloads_[size_t(slot)] = job;
        software_->SetButtonText(row, GetUiText(10));
        // Messages the job has already posted wait until this method returns to the event loop, so
        // they find state 1 and are not dropped.
        p.rowState = 1;
        break;
      }
      case 1:
        software_->SetButtonText(row, GetUiText(11));
        // The job stays in its slot while paused, so that state 2 can resume the same one.
        if (hasSlot && downloads_[size_t(slot)]) downloads_[size_t(slot)]->Pause();
        p.rowState = 2;
        break;
      case 2:
        software_->SetButtonText(row, GetUiText(10));
        if (hasSlot && downloads_[size_t(slot)]) downloads_[size_t(slot)]->Resume();
        p.rowState = 1;
        break;
      case 3: {
        // A product named like this window is started without a question; the others need a Yes
        // first.
        if (p.productName != kWindowTitle &&
            prompt(FormatUiText(19, p.productName), PromptIcon::Information, PromptButtons::YesNo) != PromptAnswer::Yes)
          return;
        if (installerJob_) return;  // one hand-off at a time
        auto folder = GetDownloadFolder(p.productName);
        const std::filesystem::path keyFile = options_.signingKey.empty() ? SigningKeyFile() : options_.signingKey;
        if (!folder) {
          prompt(FormatUiText(17, currentFileName_) + "\n\n" +
                     InstallerStartText(InstallerStart::CopyFailed, keyFile, p.latest.downloadUrl),
                 PromptIcon::Error);
          break;
        }
        // Nothing runs that does not verify against the maker's key. The
        // signature fetch waits on the network: it runs on a job thread and
        // the answer comes back as WM_INSTALLER_DONE. The signature must be
        // the maker's word for this product and the version offered.
        const InstallerIdentity id{p.latest.guid.empty() ? p.productGuid : p.latest.guid, p.latest.major,
                                   p.latest.minor, p.latest.revision};
        auto* job = new CInstallerStartThreadJob(
            sink_, p.latest.downloadUrl, *folder + p.fileName, keyFile, id,
            options_.downloadOptions ? *options_.downloadOptions : DownloadOptionsFromDescriptor(), WM_INSTALLER_DONE,
            0);
        if (!job->Start()) {
          job->Release();
          break;
        }
        installerJob_ = job;
        // Kept apart from currentFileName_, which the next click on a row changes, possibly before
        // the installer job has answered.
        installerFileName_ = currentFileName_;
        break;
      }
      default:
        break;
    }
  }
}

void CtestUIDlg::installerDone(const JobMessage& m) {
  // The message may still be queued after ShutDown() has released the job.
  if (!installerJob_) return;
  installerJob_->Wait();  // it posts as its last act
  installerJob_->Release();
  installerJob_ = nullptr;
  // A started installer needs no word from here; another result is shown together with the job's
  // reason, if it sent one.
  if (closing_ || static_cast<InstallerStart>(m.wParam) == InstallerStart::Started) return;
  std::string text = FormatUiText(17, installerFileName_);
  // The pointer form of any_cast gives null when the payload holds no string, where the other form
  // would throw.
  if (const auto* why = std::any_cast<std::string>(&m.payload); why && !why->empty()) text += "\n\n" + *why;
  prompt(text, PromptIcon::Error);
}

void CtestUIDlg::rowCancel(int row) {
  software_->SetFolderMode(row, false, true);
  software_->SetButtonText(row, UiString(203));
  software_->SetStarted(row, false);
  const std::string key = software_->GetRowKey(row);
  for (auto& p : products_) {
    if (p.productName != key) continue;
    // Back at state 0 the row takes no more of the old download's messages, and the next click
    // begins a new one.
    p.rowState = 0;
    const int slot = p.index - 1;
    if (slot >= 0 && slot < 3 && downloads_[size_t(slot)]) {
      downloads_[size_t(slot)]->Release();  // stops it
      downloads_[size_t(slot)] = nullptr;
    }
    break;
  }
  software_->SetRedraw(true);
}

void CtestUIDlg::openFolder(int row) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The row's key is the product name, so this asks for the same folder that rowAction() downloads
  // into. Without a folder nothing is opened.
  auto folder = GetDownloadFolder(software_->GetRowKey(row));
  QApplication::restoreOverrideCursor();
  // The folder as a URL: no command line, and the file name in no argument.
  if (folder) (options_.openUrl ? options_.openUrl : OpenUrlOnDesktop)(QUrl::fromLocalFile(qstr(*folder)));
}

void CtestUIDlg::openServerUrl(const std::string& url) {
  const QUrl u(qstr(url), QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  // Addresses come from the server: only web pages go to the desktop.
  if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty()) {
    prompt(UiString(125), PromptIcon::Information);
    return;
  }
  (options_.openUrl ? options_.openUrl : OpenUrlOnDesktop)(u);
}

void CtestUIDlg::firmwareOpen(int row) {
  const std::string key = firmware_->GetRowKey(row);
  std::vector<std::string> urls;
  {
    // The addresses are copied under the lock and opened after it, as openServerUrl() may put up a
    // prompt. Entries sharing a name, whatever its case, are all opened.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& f : firmwareItems_)
      if (strcasecmp(f.displayName.c_str(), key.c_str()) == 0) urls.push_back(f.downloadUrl);
  }
  for (const auto& u : urls) openServerUrl(u);
}

// The name must match exactly; a product without a notes address opens nothing and says nothing.
void CtestUIDlg::OpenSoftwareNotes(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const auto& p : products_)
    if (p.productName == name && !p.latest.releaseNotesUrl.empty()) openServerUrl(p.latest.releaseNotesUrl);
}

void CtestUIDlg::OpenFirmwareNotes(const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const auto& f : firmwareItems_)
    if (f.displayName == name && !f.releaseNotesUrl.empty()) openServerUrl(f.releaseNotesUrl);
}

void CtestUIDlg::downloadSize(int index, const JobMessage& m) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Each size goes to the product of its own Index.
  ProductItem* p = firstProductWithIndex(index);
  // Only a downloading product takes a download's messages; the last ones
  // of a download that ended may still be queued behind a new check.
  if (!p || (p->rowState != 1 && p->rowState != 2)) return;
  const auto* info = std::any_cast<RemoteFileInfo>(&m.payload);
  // A payload without file information leaves the total at 0, which downloadProgress() takes as
  // size not known.
  p->bytesTotal = info ? info->size : 0;
}

// Handles two kinds of message: a block of bytes to add to the count, or -1 in both values for the
// end of the download.
void CtestUIDlg::downloadProgress(int index, uint64_t wParam, int64_t lParam, const std::any& payload) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ProductItem* p = firstProductWithIndex(index);
  if (!p || (p->rowState != 1 && p->rowState != 2)) return;
  const int row = software_->FindRow(p->productName);
  const std::string installCaption = p->comparison == 2 ? UiString(124) : UiString(123);
  if (wParam == uint64_t(-1) && lParam == -1) {
    // At the end marker the count decides: a known total reached in full is a success, anything
    // else is reported. When the last block has already set state 3, the marker is dropped by the
    // test above.
    if (p->bytesDownloaded == p->bytesTotal && p->bytesTotal != 0) {
      software_->SetButtonText(row, installCaption);
      p->rowState = 3;
    } else {
      // The job's own words say why: the server, the deadline, the disk.
      std::string text = FormatUiText(14, p->fileName);
      if (const auto* why = std::any_cast<std::string>(&payload); why && !why->empty()) text += "\n\n" + *why;
      prompt(text, PromptIcon::Error);
    }
    return;
  }
  // The block's size comes in two halves, the upper 32 bits in wParam and the lower in lParam: 1
  // and 5 add 4294967301. The cast keeps a negative lParam from spreading its sign into the upper
  // half.
  p->bytesDownloaded += (wParam << 32) | uint32_t(lParam);
  // Before the size is known there is nothing to measure against.
  if (p->bytesTotal == 0) return;
  // The last byte completes the row at once, without waiting for the end marker.
  if (p->bytesDownloaded == p->bytesTotal) {
    software_->SetRowProgress(row, 100, "100%");
    software_->SetFolderMode(row, false, true);
    software_->SetButtonText(row, installCaption);
    software_->SetStarted(row, false);
    p->rowState = 3;
  } else if (p->bytesDownloaded < p->bytesTotal) {
    // The bar gets the percentage cut to a whole number: 999 of 1000 bytes reads "99.90%" with the
    // bar at 99.
    const double percent = double(p->bytesDownloaded) * 100.0 / double(p->bytesTotal);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", double(float(percent)));
    software_->SetRowProgress(row, int(percent), text);
  }
}

void CtestUIDlg::bringToFront() {
  // A minimised window has to be restored first, or raising it would show nothing.
  showNormal();
  raise();
  activateWindow();
}

// Index 0 selects nothing. Before the lists are filled there may be no row for the product, and
// the request then ends without effect.
void CtestUIDlg::selectProduct(uint64_t index) {
  if (index == 0) return;
  std::string name;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const auto& p : products_)
      if (uint64_t(p.index) == index) name = p.productName;
  }
  if (name.empty()) return;
  const int row = software_->FindRow(name);
  if (row < 0) return;
  software_->SelectRow(row);
  software_->SetRedraw(true);
}

void CtestUIDlg::closeEvent(QCloseEvent* e) {
  if (!shutDown_) {
    // ShutDown() can block for up to ten seconds on each of two jobs, so a notice is shown
    // meanwhile.
    CDlgPleaseWait wait(this);
    wait.Show();
    ShutDown();
    wait.Close();
  }
  e->accept();
  QDialog::closeEvent(e);
}

void CtestUIDlg::ShutDown() {
  // Set first, so that a check asked for or an answer handled from here on stops early.
  closing_ = true;
  for (auto*& job : downloads_) {
    if (!job) continue;
    job->Stop();
    job->Release();
    job = nullptr;
  }
  if (installerJob_) {
    installerJob_->RequestStop();
    installerJob_->Wait(std::chrono::seconds(10));
    // Released even when the wait ran out; main() calls CThreadJob::ShutdownAll() before it takes
    // the skin and the settings sender away.
    installerJob_->Release();
    installerJob_ = nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (productJob_) {
      productJob_->Cancel();
      // Every wait inside the job observes the cancel; the limit only keeps
      // a stuck peer from holding the window open.
      productJob_->Wait(std::chrono::seconds(10));
      productJob_->Release();
      productJob_ = nullptr;
    }
  }
  // The jobs have been let go by now. Next the three ways back into the window are cut: the
  // guard's callback, the hand-over and the sink, so that nothing later reaches a window that is
  // going away.
  if (options_.guard) options_.guard->SetWindow(nullptr);
  handover_.Detach();
  sink_->detach();
  shutDown_ = true;
}

}  // namespace velmora::update::ui
