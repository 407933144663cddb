/*
 * Builds the module's window and turns tree choices, button presses, control edits and host
 * messages into work on the attached context. The constructor makes the controls without a
 * context; Attach must follow before BuildTree can fill the tree, and most handlers return early
 * while none is attached. Edits go through ApplyPageEdits into the context's work data and from
 * there into the summary report, while commands go to RunPageOperation for one page or to
 * RunTransfer for a job behind a modal dialog. commBusy keeps edits out while either runs, and a
 * QPointer to the window tells whether it survived the dialog.
 */
#include "main_window.h"

#include <QDate>
#include <algorithm>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>

#include "cfgpro/comm_threads.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/item_tables.h"
#include "cfgpro/operations.h"
#include "cfgpro/summary_table.h"
#include "config_controls_qt/grid_ctrl.h"
#include "config_controls_qt/controls.h"
#include "config_controls_qt/module_frame.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"
#include "modcontract/module_contract.h"
#include "modkit/device_link.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_print.h"
#include "platform/text.h"
#include "road_bridge.h"

using config_controls_qt::VelFlatButton;

namespace cfgpro_shell {

namespace {
struct ButtonSpec {
  int command;
  const char* tipKey;
  const char* tipDefault;
  int imageNormal, imageDisabled;
};
// The order matters: the constructor fills buttons_ in this order, and Attach pairs buttons_[i]
// with kButtons[i] to set the tool tips.
constexpr ButtonSpec kButtons[] = {
    {cfgpro::kCmdGet, "buttontip_get", "Get", 1015, 1014},
    {cfgpro::kCmdSet, "buttontip_set", "Set", 1017, 1016},
    {cfgpro::kCmdDownload, "buttontip_download", "Download", 1013, 1012},
    {cfgpro::kCmdUpload, "buttontip_upload", "Upload", 1019, 1018},
    {cfgpro::kCmdConfigAll, "buttontip_configall", "Config all", 1009, 1008},
    {cfgpro::kCmdExport, "buttontip_export", "Export to text file.", 1034, 1035},
};

constexpr int kImageRole = Qt::UserRole + 1;
// The report control that shows the summary, by its control id.
constexpr int kSummaryReportId = 13503;

// The page tree as the sensor-branch rule sees it: items by node number.
class QtSensorTree : public cfgpro::SensorTreeView {
public:
  // Holds references only. The item numbers are indexes into the caller's list, so they stay valid
  // after this short-lived view is gone, as long as the list does.
  QtSensorTree(config_controls_qt::VelConfigTree& tree, std::vector<QTreeWidgetItem*>& items)
      : tree_(tree), items_(items) {}
  std::vector<int> Children(int item) const override {
    std::vector<int> out;
    QTreeWidgetItem* p = At(item);
    if (!p) return out;
    // A child that has no number yet gets one here, because HandleOf appends it to the list.
    for (int i = 0; i < p->childCount(); ++i) out.push_back(HandleOf(p->child(i)));
    return out;
  }
  cfgpro::SensorTreeInfo Info(int item) const override {
    QTreeWidgetItem* p = At(item);
    if (!p) return {};
    return {p->data(0, kImageRole).toInt(), config_controls_qt::VelConfigTree::PageId(p), p->text(0).toStdString()};
  }
  void Remove(int item) override {
    QTreeWidgetItem* p = At(item);
    if (!p) return;
    // Forget walks the children through the item, so it must run before the delete, which destroys
    // the item together with its children.
    Forget(p);
    delete p;
  }
  // The new item's number is its index: with 12 entries in the list it becomes 12. Entries are not
  // erased or reused, so earlier numbers keep their meaning.
  int Insert(int parent, const cfgpro::SensorTreeInfo& info) override {
    QTreeWidgetItem* item = tree_.AddPage(At(parent), QString::fromStdString(info.text), info.pageId, info.image);
    // The image number is stored as item data as well, because Info reads it back from there.
    item->setData(0, kImageRole, info.image);
    items_.push_back(item);
    return static_cast<int>(items_.size()) - 1;
  }
  void Expand(int item) override {
    if (QTreeWidgetItem* p = At(item)) p->setExpanded(true);
  }

private:
  // Gives null for a negative number, one past the end, or one whose item was forgotten; the
  // callers in this class take null as nothing to do or as no parent.
  QTreeWidgetItem* At(int item) const {
    return item >= 0 && static_cast<size_t>(item) < items_.size() ? items_[static_cast<size_t>(item)] : nullptr;
  }
  // A linear search; an unknown item is added at the end. The method can be const because items_
  // is a reference to a list outside the object.
  int HandleOf(QTreeWidgetItem* p) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == p) return static_cast<int>(i);
    items_.push_back(p);
    return static_cast<int>(items_.size()) - 1;
  }
  // The numbers of a deleted item and its children name nothing again.
  void Forget(QTreeWidgetItem* p) {
    for (int i = 0; i < p->childCount(); ++i) Forget(p->child(i));
    for (auto& it : items_)
      if (it == p) it = nullptr;
  }
  config_controls_qt::VelConfigTree& tree_;
  std::vector<QTreeWidgetItem*>& items_;
};

}  // namespace

// The context comes later through Attach, so texts are taken from the given module texts or from
// the defaults in kButtons. The handlers connected here must cope with a null ctx_.
CVelDllMain::CVelDllMain(const cfgpro::ModuleTexts& texts, QWidget* container)
    : QWidget(container), texts_(texts) {
  setObjectName(QStringLiteral("cfgpro_main"));
  setProperty("velControlId", -1);
  instrumentImage_ = config_controls_qt::LoadPngResource(1007);
  badgeImage_ = config_controls_qt::LoadPngResource(1036);
  int x = 221;
  for (const ButtonSpec& b : kButtons) {
    auto* button = new VelFlatButton(b.command, QString(), b.imageNormal, b.imageDisabled,
                                     QString::fromUtf8(b.tipDefault), this);
    // Buttons are 39 wide and start 44 apart, at 221, 265, 309 and so on; the sixth starts at 441.
    button->setGeometry(x, 50, 39, 35);
    button->setEnabled(false);
    const int command = b.command;
    connect(button, &VelFlatButton::clicked, this, [this, command] { OnCommand(command, 0); });
    buttons_.push_back(button);
    x += 44;
  }
  tree_ = new config_controls_qt::VelConfigTree(this);
  client_ = new config_controls_qt::VelControlClient(this);
  client_->SetDefaultComment(QString::fromStdString(texts_.defComment));
  report_ = new modkit_ui::CReportCtrl(client_);
  report_->setProperty("velControlId", kSummaryReportId);
  report_->Initialize();
  report_->setReadOnly(true);
  report_->SetPageNumbers(true);
  client_->SetReport(report_);
  const QRect area = container ? container->rect() : QRect(0, 0, 800, 600);
  setGeometry(area);
  // The tree takes the left 219 pixels below the 90-pixel header and the client the rest. With the
  // 800 by 600 fallback the client is 579 by 510; a smaller container gives a size of zero, not a
  // negative one.
  tree_->setGeometry(1, 90, 219, std::max(0, area.height() - 90));
  client_->setGeometry(221, 90, std::max(0, area.width() - 221), std::max(0, area.height() - 90));
  Button(cfgpro::kCmdConfigAll)->setEnabled(true);
  Button(cfgpro::kCmdExport)->setEnabled(true);

  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeSelection(item); });
  connect(client_, &config_controls_qt::VelControlClient::pageControlChanged, this,
          &CVelDllMain::OnPageControlChanged);
  connect(client_, &config_controls_qt::VelControlClient::commandToMain, this, &CVelDllMain::OnCommand);
  connect(client_, &config_controls_qt::VelControlClient::gridEditDone, this, [this](int id, int row, int col, int result) {
    // An edited cell names itself; a moved row has the whole grid read.
    const bool cell = (result & config_controls_qt::kEditCommitted) && row >= 0 && col >= 0;
    ApplyPageEdits(cfgpro::PageOfControl(id), cell ? cfgpro::GridCellFlag(row, col) : 0);
  });
  connect(client_->View(), &config_controls_qt::QtControlView::itemMessage, this, &CVelDllMain::OnItemMessage);
}

CVelDllMain::~CVelDllMain() = default;

// Finds a button by its control id property and gives null for a command without one. Callers use
// the result unchecked, so they may pass only commands listed in kButtons.
VelFlatButton* CVelDllMain::Button(int command) const {
  for (VelFlatButton* b : buttons_)
    if (b->property("velControlId").toInt() == command) return b;
  return nullptr;
}

// The host's window is two levels up, the parent of the container. It is null without a container
// or when the container has no parent, so users of the result must accept null.
QWidget* CVelDllMain::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

void CVelDllMain::Attach(cfgpro::CfgproContext* ctx) {
  ctx_ = ctx;
  if (ctx_)
    for (size_t i = 0; i < buttons_.size(); ++i)
      buttons_[i]->setToolTip(QString::fromStdString(ctx_->lang.Read("main", kButtons[i].tipKey, kButtons[i].tipDefault, 256)));
  // The source looks up the current page whenever it is asked, so it needs no update on a page
  // change. Without a context or with page 0 it returns an empty text; a title is cut to 64
  // characters.
  client_->SetPageTextSource([this] {
    config_controls_qt::VelControlClient::PageText page;
    if (!ctx_) return page;
    const int id = ctx_->pages.controls.GetCurrentPageId();
    if (id == 0) return page;
    if (auto* item = tree_->FindPage(id)) page.title = item->text(0).left(64).toStdString();
    if (auto it = ctx_->pages.controls.comments.find(id); it != ctx_->pages.controls.comments.end())
      page.comment = it->second;
    if (auto it = ctx_->pages.controls.pageOffsets.find(id); it != ctx_->pages.controls.pageOffsets.end())
      page.offset = it->second;
    return page;
  });
  UpdateAccessButtons();
}

void CVelDllMain::BuildTree() {
  tree_->clear();
  if (!ctx_) return;
  std::vector<QTreeWidgetItem*> items;
  for (const cfgpro::PageTreeNode& n : ctx_->pages.tree.nodes) {
    // A parent must stand before its children in the node list. With five items made so far,
    // parent 2 is found, while -1 or 7 gives null and AddPage gets no parent.
    QTreeWidgetItem* parent = n.parent >= 0 && static_cast<size_t>(n.parent) < items.size() ? items[n.parent] : nullptr;
    items.push_back(tree_->AddPage(parent, QString::fromStdString(n.text), n.data, n.image));
    items.back()->setData(0, kImageRole, n.image);
  }
  // Clearing the tree deleted the old items, so the list of pointers is replaced as a whole and
  // the sensor branch state that went with the old numbers is released.
  nodeItems_ = items;
  sensorTree_.Release();
}

// The tree view object lives for this call only; what must last until the next sensor list is kept
// in nodeItems_ and sensorTree_. The tree is rebuilt before the label texts are set.
void CVelDllMain::ShowSensors(const cfgpro::CModuleData& data) {
  if (!ctx_) return;
  QtSensorTree view(*tree_, nodeItems_);
  cfgpro::RebuildSensorTree(*ctx_, view, sensorTree_, &data);
  cfgpro::ApplySensorLabelTexts(*ctx_, &data);
}

void CVelDllMain::UpdateAccessButtons() {
  // Without a context the mask counts as 0, so the buttons get the states for no access bits.
  const auto a = cfgpro::AccessButtonStates(ctx_ ? ctx_->record.accessMask : 0);
  Button(cfgpro::kCmdDownload)->setEnabled(a.download);
  Button(cfgpro::kCmdUpload)->setEnabled(a.upload);
  Button(cfgpro::kCmdConfigAll)->setEnabled(a.configAll);
}

// A page whose set entries list no control has nothing the user could
// write: it is shown read-only and its Set stays off.
bool CVelDllMain::PageCanBeWritten(int pageId) const {
  int cmd = 0;
  // No buffer is passed, only the returned count matters: zero means that the page has nothing to
  // write.
  return ctx_ && ctx_->pages.commands.GetSetCommand(pageId, &cmd, nullptr, 0) != 0;
}

void CVelDllMain::UpdatePageButtons(int pageId) {
  if (!ctx_) return;
  // Three things decide together: the access mask, whether the page has anything to read, and
  // whether it has anything to write. Download, Upload and Config all depend on the mask alone and
  // are left to UpdateAccessButtons.
  const auto p = cfgpro::PageButtonStates(ctx_->record.accessMask, ctx_->pages.commands.GetGetCount(pageId) > 0,
                                          PageCanBeWritten(pageId), pageId);
  Button(cfgpro::kCmdGet)->setEnabled(p.get);
  Button(cfgpro::kCmdSet)->setEnabled(p.set);
  Button(cfgpro::kCmdExport)->setEnabled(p.exportSummary);
}

void CVelDllMain::OnTreeSelection(QTreeWidgetItem* item) {
  if (!ctx_ || !item) return;
  const int pageId = config_controls_qt::VelConfigTree::PageId(item);
  const bool hasSet = PageCanBeWritten(pageId);
  // Page id 0 is the summary. The report is hidden before another page is shown and brought to the
  // front after page 0 is, so it does not cover a page's controls.
  if (pageId != 0) report_->hide();
  ctx_->pages.controls.ShowPage(pageId, hasSet ? 0 : 1);
  if (pageId == 0) {
    report_->show();
    report_->raise();
  }
  client_->update();
  UpdatePageButtons(pageId);
}

void CVelDllMain::OnPageControlChanged(int id, int) {
  // Changes are ignored while the window is hidden or an instrument operation runs, so controls
  // filled by the program at such times are not taken for user edits and read back into the
  // record.
  if (!ctx_ || !isVisible() || commBusy || id == -1) return;
  const cfgpro::RangeDef* rule = ctx_->pages.controls.GetRange(id);
  if (rule && (rule->flags & cfgpro::range::kCloneId)) {
    // A clone only mirrors its source's text; the record is not touched.
    auto& view = ctx_->pages.controls.view();
    const auto from = ctx_->pages.controls.GetControl(id);
    const auto to = ctx_->pages.controls.GetControl(rule->cloneid);
    std::string text = view.GetText(from);
    // A clone gets at most 511 bytes: of a 600-byte text the last 89 are dropped.
    if (text.size() > 511) text.resize(511);
    view.SetText(to, text);
    return;
  }
  ApplyPageEdits(cfgpro::PageOfControl(id), 0);
}

// Reads the page's controls into the work data, entry by entry, and tells the host if something
// changed. A context of 0 names no single cell; for an edited grid cell it carries the row and
// column flag. The change mark is cleared first, so it reflects this pass alone.
void CVelDllMain::ApplyPageEdits(int pageId, int context) {
  if (!ctx_) return;
  cfgpro::ClearConfigChanged(*ctx_);
  const cfgpro::CommandStruct* set = ctx_->pages.commands.Find(pageId);
  if (!set) return;
  bool failed = false;
  for (const cfgpro::CommandEntry& e : set->set.entries) {
    if (!e.cmd) continue;
    // This runs after an edit, when the page may still be half filled in, so a value that does not
    // pass must not bring up a message box.
    cfgpro::DisableValidationMessages(*ctx_);
    // The entry's first extra number is the item index; an entry without extras uses 0.
    const int index = e.extra.empty() ? 0 : e.extra[0];
    if (!cfgpro::ReadItemFromControls(*ctx_, static_cast<uint32_t>(e.cmd), &ctx_->work, &e.ctrls, index, context))
      failed = true;
  }
  // Messages are switched on again before the failure test, so that the early return does not
  // leave them off.
  cfgpro::EnableValidationMessages(*ctx_);
  if (failed) return;
  if (cfgpro::IsConfigChanged(*ctx_)) {
    modkit_ui::PostHostMessage(HostMain(), modcontract::WM_HOST_CONTENT_MODIFIED);
    RefreshSummary();
  }
}

std::string CVelDllMain::BuildSummaryText() {
  if (!ctx_) return {};
  std::string out;
  // The page labels are the shown tree's: sensor and gas pages are put back
  // into it after every sensor list read.
  cfgpro::BuildSummaryText(*ctx_, out, [this](int controlId, std::string& label) {
    auto* item = tree_->FindPage(cfgpro::PageOfControl(controlId));
    const std::string text = item ? item->text(0).toStdString() : std::string();
    // A null pointer tells the label rule that the page is not in the tree, which is different
    // from a page with an empty title.
    return cfgpro::PageLabelText(item ? &text : nullptr, label);
  });
  return out;
}

void CVelDllMain::RefreshSummary() {
  report_->ClearReport();
  modkit::ReportTextFormat f;
  // Language 1 keeps the report's default format, and so does no other; without a context the
  // fixed-width face is used too.
  if (!ctx_ || ctx_->record.languageId != 1) {
    f.faceName = config_controls_qt::ResolveFontFamily(QStringLiteral("Courier New")).toStdString();
    f.height = 180;
  }
  report_->AppendText(std::string_view(BuildSummaryText()), f);
  report_->SyncView();
}

QString CVelDllMain::ProposedExportName(int year, int month, int day) const {
  std::string serial;
  // The serial number may fill its array without a terminating zero, so the length is bounded by
  // the array size.
  if (ctx_) serial.assign(ctx_->record.serial, strnlen(ctx_->record.serial, sizeof ctx_->record.serial));
  return QString::fromStdString(cfgpro::SummaryExportName(serial, year, month, day));
}

void CVelDllMain::ExportSummary() {
  const QDate today = QDate::currentDate();
  // The export takes the text as it stands in the report and does not build it again, so the file
  // matches what the user sees.
  const std::string text = report_->toPlainText().toStdString();
  const auto result = config_controls_qt::RunTextExport(
      HostMain(), ProposedExportName(today.year(), today.month(), today.day()),
      [&text](const std::filesystem::path& path) { return cfgpro::ExportSummaryText(path, text); });
  // Only a failed write is reported; other outcomes end without a message.
  if (result == config_controls_qt::ExportResult::Failed)
    QMessageBox::critical(HostMain(), QString::fromStdString(texts_.msgboxError),
                          QString::fromStdString(texts_.exportFailed));
}

int CVelDllMain::ShowResultMessage(int code) {
  // The context's openProblem text goes in with the code, so this must run while the context still
  // holds the problem of the last attempt.
  const cfgpro::UserMessage m = cfgpro::ResultMessage(code, texts_, ctx_ ? ctx_->openProblem : std::string());
  const QString text = QString::fromStdString(m.text), caption = QString::fromStdString(m.caption);
  if (m.icon == cfgpro::MessageIcon::Error) return QMessageBox::critical(HostMain(), caption, text);
  return QMessageBox::information(HostMain(), caption, text);
}

void CVelDllMain::OnCommand(int command, int lParam) {
  // A transfer's dialog runs the host's loop: the module may be unloaded
  // before it returns.
  QPointer<CVelDllMain> self(this);
  // A result of 0 is silent. The guard is tested first, because ShowResultMessage uses members of
  // a window that may be gone by then.
  auto report = [this, self](int rc) {
    if (self && rc) ShowResultMessage(rc);
  };
  switch (command) {
    case cfgpro::kCmdGet:
      report(RunPageOperation(command, lParam));
      break;
    case cfgpro::kCmdSet:
      // On a page of the wireless branch Set starts a transfer with a dialog instead of a page
      // write. The two button codes named here are exceptions and are written as page operations
      // on that page too.
      if (lParam != cfgpro::kButtonUnitSwitch && lParam != cfgpro::kButtonCommand7468 && OnWirelessPage()) {
        report(RunTransfer(Transfer::WirelessWrite, false, false));
      } else {
        report(RunPageOperation(command, lParam));
      }
      break;
    case cfgpro::kCmdDownload:
      report(RunTransfer(Transfer::DownloadAll, false, false));
      break;
    case cfgpro::kCmdUpload:
    case cfgpro::kCmdConfigAll:
      // Upload and Config all ask the same question and run the same transfer; they differ only in
      // the flag that marks another instrument as the target.
      if (QMessageBox::question(HostMain(), QString::fromStdString(texts_.msgboxPrompt),
                                QString::fromStdString(texts_.promptContinueUpload),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        report(RunTransfer(Transfer::UploadAll, false, command == cfgpro::kCmdConfigAll));
      break;
    case cfgpro::kCmdPrint: {
      modkit_ui::CMyFrame frame(report_, true);
      frame.Run();
      break;
    }
    case cfgpro::kCmdExport:
      ExportSummary();
      break;
    default:
      break;
  }
}

// A page belongs to the wireless branch when treeItems maps its id to wirelessBranchItem. A
// negative branch number, no selection or an unmapped page gives false.
bool CVelDllMain::OnWirelessPage() const {
  if (!ctx_ || ctx_->pages.wirelessBranchItem < 0 || !tree_->currentItem()) return false;
  const auto& items = ctx_->pages.controls.treeItems;
  const auto it = items.find(config_controls_qt::VelConfigTree::PageId(tree_->currentItem()));
  return it != items.end() && it->second == ctx_->pages.wirelessBranchItem;
}

// The transfer code gets plain numbers back: kAnswerYes for Yes and 7 for No. Text missing from
// the language file is replaced by the English default given in the call.
int CVelDllMain::AskRoadQuestion(cfgpro::RoadQuestion q) {
  if (!ctx_) return 0;
  const auto prompt = QString::fromStdString(texts_.msgboxPrompt);
  switch (q) {
    case cfgpro::RoadQuestion::SensorsChanged:
      return QMessageBox::question(
          HostMain(), prompt,
          QString::fromStdString(ctx_->lang.Read(
              "main", "err_sensor_changed",
              "The sensors have been changed, your order cannot be proceeded until download all again. Do you "
              "want to download all now?")),
          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                 ? cfgpro::kAnswerYes
                 : 7;
    case cfgpro::RoadQuestion::SensorsChangedAbort:
      QMessageBox::critical(
          HostMain(), QString::fromStdString(texts_.msgboxError),
          QString::fromStdString(ctx_->lang.Read("main", "err_sensor_changed_and_abort",
                                                 "ERROR: Cannot upload configuration file to the instrument.\n"
                                                 "CAUSE: Sensors list in the configuration file does not match "
                                                 "with sensors list in the instrument.")));
      // This box only informs, so the value carries no choice.
      return 1;
    case cfgpro::RoadQuestion::ConfirmSensorRestart: {
      const auto b = QMessageBox::question(HostMain(), prompt, QString::fromStdString(texts_.msgSensorChanged),
                                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      // Cancel is kept apart from No here: it gives 2 where No gives 7, so the caller can tell the
      // two apart.
      return b == QMessageBox::Yes ? cfgpro::kAnswerYes : b == QMessageBox::No ? 7 : 2;
    }
    case cfgpro::RoadQuestion::FirmwareDiffers:
      return QMessageBox::question(
                 HostMain(), prompt,
                 QString::fromStdString(ctx_->lang.Read("main", "err_fw_incorrect",
                                                        "Firmware version does not match with instrument.Do you "
                                                        "still want to upload all configuration to the instrument?")),
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                 ? cfgpro::kAnswerYes
                 : 7;
  }
  return 0;
}

cfgpro::RoadUi CVelDllMain::MakeRoadUi(cfgpro::UiBridge& bridge) {
  cfgpro::RoadUi ui;
  // Only the address is kept, so the bridge must live as long as the returned object. Both callers
  // keep the two in the same scope. The waiter is not set here; RunTransfer adds it.
  ui.bridge = &bridge;
  ui.ask = [this](cfgpro::RoadQuestion q) { return AskRoadQuestion(q); };
  ui.refreshSummary = [this] { RefreshSummary(); };
  ui.showSensors = [this](cfgpro::CModuleData& data) { ShowSensors(data); };
  ui.reselectPage = [this] {
    QTreeWidgetItem* item = tree_->currentItem();
    // Selecting the item that is already current sends no signal, so the selection is cleared
    // first. OnTreeSelection ignores the null item and then shows the page again for the real one.
    tree_->setCurrentItem(nullptr);
    if (item) tree_->setCurrentItem(item);
  };
  return ui;
}

namespace {
void WireBridge(QtRoadBridge& bridge, CVelDllMain* main, QWidget* hostMain) {
  // The handlers hold guarded pointers, so a message that comes after either window was destroyed
  // is dropped instead of reaching freed memory.
  QPointer<QWidget> host(hostMain);
  QPointer<CVelDllMain> self(main);
  bridge.hostMessage = [host](int m) {
    if (host) modkit_ui::PostHostMessage(host, static_cast<unsigned>(m));
  };
  bridge.moduleMessage = [self](int m) {
    if (self) modkit_ui::PostHostMessage(self, static_cast<unsigned>(m));
  };
  bridge.moduleCommand = [self](int c) {
    if (self) self->PostedCommand(c);
  };
}
}  // namespace

// Runs in the calling thread under a wait cursor, with no job and no cancel event, so StopTransfer
// has no dialog to end here. A command other than kCmdGet counts as a write.
int CVelDllMain::RunPageOperation(int command, int lParam) {
  if (!ctx_) return cfgpro::kResultCannotCommunicate;
  QtRoadBridge bridge(this, nullptr, nullptr);
  WireBridge(bridge, this, HostMain());
  cfgpro::RoadUi ui = MakeRoadUi(bridge);
  CDeviceLink link;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // A page read fills the controls; with this flag set, OnPageControlChanged does not treat that
  // as typing. It is cleared only after the link is closed.
  commBusy = true;
  int rc = 0;
  if (command == cfgpro::kCmdGet) rc = cfgpro::ReadPageFromInstrument(*ctx_, link, ui);
  // The page buttons' own writes pass the same access check as a page write.
  else rc = cfgpro::WritePageToInstrument(*ctx_, link, ui, lParam);
  link.CloseDevice();
  commBusy = false;
  QGuiApplication::restoreOverrideCursor();
  return rc;
}

// Runs a whole transfer as the dialog's job and returns its result code. The dialog is a local
// object and DoModal blocks until it ends, so the job's captures stay in scope, while the host's
// events are still handled.
int CVelDllMain::RunTransfer(Transfer what, bool precommands, bool otherInstrument) {
  if (!ctx_) return cfgpro::kResultCannotCommunicate;
  modkit_ui::CProcessDlg dlg(HostMain());
  const bool down = what == Transfer::DownloadAll;
  dlg.LoadTexts(ctx_->lang.path(), ctx_->lang.languageIndex(), down ? "download_config" : "upload_config",
                down ? "Download Configuration" : "Upload Configuration");
  if (down) dlg.SetModeDownloadAll();
  // Context and host window are taken before the job starts, so the job works with these values
  // and does not look them up again through the window.
  cfgpro::CfgproContext* ctx = ctx_;
  QWidget* host = HostMain();
  dlg.SetJob([this, ctx, host, what, precommands, otherInstrument](const modkit_ui::ProcessJob& job) {
    QtRoadBridge bridge(this, &job, job.CancelEvent());
    WireBridge(bridge, this, host);
    // Waiting and cancelling share the dialog's event: setting it marks the transfer as cancelled
    // and also wakes a wait on it. The same waiter serves the parameters and the user interface
    // calls, and it lives until the job returns.
    cfgpro::EventWaiter waiter(*job.CancelEvent());
    cfgpro::CommParams p;
    p.precommands = precommands;
    p.otherInstrument = otherInstrument;
    p.cancel = job.CancelEvent();
    p.waiter = &waiter;
    p.ui = MakeRoadUi(bridge);
    p.ui.waiter = &waiter;
    CDeviceLink link;
    int rc = 0;
    switch (what) {
      case Transfer::DownloadAll: rc = cfgpro::DownloadThread(*ctx, link, p); break;
      case Transfer::UploadAll: rc = cfgpro::UploadThread(*ctx, link, p); break;
      case Transfer::WirelessWrite: rc = cfgpro::WirelessWriteThread(*ctx, link, p); break;
    }
    link.CloseDevice();
    return rc;
  });
  commBusy = true;
  // Set before the dialog runs, because StopTransfer finds the running job only through this
  // pointer.
  activeDialog_ = &dlg;
  QPointer<CVelDllMain> self(this);
  const int rc = dlg.DoModal();
  // The module may have been unloaded while the dialog ran.
  if (!self) return rc;
  activeDialog_ = nullptr;
  commBusy = false;
  return rc;
}

// Blocks until the worker has ended, looking every 10 ms, so the caller may destroy the context
// afterwards. Without an active dialog it returns at once.
void CVelDllMain::StopTransfer() {
  auto* dlg = qobject_cast<modkit_ui::CProcessDlg*>(activeDialog_.data());
  if (!dlg) return;
  // The link watches the same event, and the bridge drops calls not yet
  // begun once it is set: the worker ends within the link's own waits.
  dlg->CancelEvent().set();
  while (dlg->WorkerRunning()) QThread::msleep(10);
  activeDialog_ = nullptr;
}

void CVelDllMain::OnItemMessage(int message, int id, qintptr value) {
  if (!ctx_) return;
  const QString caption = QString::fromStdString(texts_.msgboxError);
  auto select = [&](int pageId) {
    if (auto* item = tree_->FindPage(pageId)) tree_->setCurrentItem(item);
  };
  // Selects the control's page first, so that the control is on the shown page when it takes the
  // focus. The text of a line edit is selected, so typing replaces the refused value.
  auto focus = [&] {
    select(cfgpro::PageOfControl(id));
    if (QWidget* w = client_->View()->Widget(ctx_->pages.controls.GetControl(id))) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
      w->setFocus();
    }
  };
  std::string text;
  switch (message) {
    case cfgpro::kMsgItemRangeError:
    case cfgpro::kMsgItemRangeNotice: {
      const cfgpro::RangeDef* rule = ctx_->pages.controls.GetRange(id);
      if (!rule) return;
      // An empty result means there is nothing to tell for this rule, and no box appears.
      auto t = cfgpro::RangeMessage(*rule, message == cfgpro::kMsgItemRangeNotice, texts_);
      if (!t) return;
      QMessageBox::critical(HostMain(), caption, QString::fromStdString(*t));
      // A notice leaves the focus where it is; an error takes the user back to the control.
      if (message == cfgpro::kMsgItemRangeError) focus();
      return;
    }
    case cfgpro::kMsgItemInputError: {
      // The value carries the sensor's decimals: its resolution is one unit
      // of the last decimal.
      const int decimals = static_cast<int>(value);
      QMessageBox::critical(
          HostMain(), caption,
          QString::fromStdString(cfgpro::ResolutionMessage(decimals, "%." + std::to_string(std::clamp(decimals, 0, 15)) + "f", texts_)));
      focus();
      return;
    }
    case cfgpro::kMsgItemSelectOne:
      // The page is brought up before the box, so the user sees it behind the message; no single
      // control gets the focus.
      select(cfgpro::PageOfControl(id));
      QMessageBox::critical(HostMain(), caption, QString::fromStdString(texts_.mustSelectOne));
      return;
    case cfgpro::kMsgItemTextFormat:
      // A nonzero value comes from the control-reading table: a number was due.
      QMessageBox::critical(HostMain(), caption,
                            QString::fromStdString(value ? texts_.formatNumeric : texts_.formatPrintable));
      focus();
      return;
    case cfgpro::kMsgItemInvalidSerial:
      select(cfgpro::PageOfControl(id));
      QMessageBox::critical(HostMain(), caption, QString::fromStdString(texts_.msgInvalidSn));
      return;
    case cfgpro::kMsgItemNotEqual:
      QMessageBox::critical(HostMain(), caption,
                            QString::fromStdString(cfgpro::NotEqualMessage(static_cast<long long>(value), texts_)));
      focus();
      return;
    default:
      return;
  }
}

// Acts on the first call only, even if the tree is still empty then, so the tree has to be built
// before the window is first shown. Opens the root and its direct children; selecting the root
// also shows its page through OnTreeSelection.
void CVelDllMain::ExpandTreeOnce() {
  if (!firstShow_) return;
  firstShow_ = false;
  if (tree_->topLevelItemCount() == 0) return;
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  root->setExpanded(true);
  for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(true);
  tree_->setCurrentItem(root);
}

bool CVelDllMain::event(QEvent* e) {
  // Only host messages are handled here; other events go on to QWidget. A host message with an
  // unknown number still counts as handled, and its result is left unset.
  if (e->type() != modkit_ui::HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<modkit_ui::HostMessage*>(e);
  switch (m->message()) {
    case cfgpro::kMsgModulePrint:
      if (m->lParam() > 0) {
        m->setResult(m->lParam());  // printing is always possible
      } else {
        modkit_ui::CMyFrame frame(report_, m->wParam() == 1);
        frame.Run();
        m->setResult(0);
      }
      return true;
    case cfgpro::kMsgExpandTree:
      ExpandTreeOnce();
      return true;
    case cfgpro::kMsgRunDownload: {
      QPointer<CVelDllMain> self(this);
      const int rc = RunTransfer(Transfer::DownloadAll, true, false);
      // The transfer's dialog runs the event loop, so the window may be gone; nothing of it may be
      // touched after that.
      if (!self) return true;
      if (rc == 0 && ctx_) ctx_->work.DataValid = 1;
      else ShowResultMessage(rc);
      // The sender gets 1 for a completed download and 0 for a failed or cancelled one.
      m->setResult(rc == 0);
      return true;
    }
    default:
      return true;
  }
}

void CVelDllMain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The message is posted, not handled at once, so the tree opens after the show event is
  // finished. It is sent on every show; firstShow_ makes the later ones do nothing.
  modkit_ui::PostHostMessage(this, cfgpro::kMsgExpandTree);
}

void CVelDllMain::resizeEvent(QResizeEvent* e) {
  const QSize s = e->size();
  config_controls_qt::LayoutModuleFrame(tree_, client_, s);
  // The header is painted to the window's width, so its strip is marked for repainting after a
  // resize.
  update(1, 1, s.width(), 45);
}

void CVelDllMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  config_controls_qt::ModuleHeader h;
  h.picture = instrumentImage_;
  h.badge = badgeImage_;
  // Before Attach there is no record to read, so the header then shows the two pictures without
  // instrument data.
  if (ctx_)
    config_controls_qt::FillModuleHeader(h, ctx_->record, QString::fromStdString(texts_.sn),
                                         QString::fromStdString(texts_.model));
  config_controls_qt::PaintModuleHeader(p, width(), h);
}

}  // namespace cfgpro_shell
