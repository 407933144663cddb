/*
 * Builds the module's window: a painted header, a row of command buttons, the page tree on the
 * left and a client area on the right that holds the page controls and the summary report. The
 * tree's selection steers the rest, choosing the page or the report and enabling buttons by the
 * page's commands and the access mask. Clicks and edits leave through the onCommand and
 * onPageControlChanged callbacks and are dropped until those are set. Error notices, the first
 * expansion of the tree and print requests arrive as host messages in event(). The context is
 * borrowed through Attach and not owned.
 */
#include "main_window.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidgetItem>

#include "config_controls_qt/controls.h"
#include "config_controls_qt/module_frame.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/report_ctrl.h"
#include "modkit_ui/report_print.h"

using config_controls_qt::VelFlatButton;

namespace cfgbasic_ui {

namespace {
struct ButtonSpec {
  int command;
  const char* tipKey;
  const char* tip;
  int imageNormal, imageDisabled;
};
// The order here is the order of the buttons on screen, from left to right.
constexpr ButtonSpec kButtons[] = {
    {kCmdGet, "buttontip_get", "Get", 1015, 1014},
    {kCmdSet, "buttontip_set", "Set", 1017, 1016},
    {kCmdDownload, "buttontip_download", "Download", 1013, 1012},
    {kCmdUpload, "buttontip_upload", "Upload", 1019, 1018},
    {kCmdConfigAll, "buttontip_configall", "Config all", 1009, 1008},
    {kCmdExport, "buttontip_export", "Export to text file.", 1034, 1035},
};

}  // namespace

CVelDllMain::CVelDllMain(QWidget* container, MainText texts) : QWidget(container), text_(std::move(texts)) {
  setObjectName(QStringLiteral("cfgbasic_main"));
  setProperty("velControlId", -1);
  picture_ = config_controls_qt::LoadPngResource(1007);
  badge_ = config_controls_qt::LoadPngResource(1036);
  snText_ = text_("sn", "   SN:", 100);
  modelText_ = text_("model", "Model:", 100);
  // Each button is 39 wide with a gap of 5, hence the step of 44: Get sits at 221, Set at 265 and
  // Export, the sixth, at 441.
  int x = 221;
  for (const ButtonSpec& b : kButtons) {
    auto* button = new VelFlatButton(b.command, QString(), b.imageNormal, b.imageDisabled,
                                     text_(b.tipKey, b.tip, 100), this);
    button->setGeometry(x, 50, 39, 35);
    button->setEnabled(false);
    const int command = b.command;
    connect(button, &VelFlatButton::clicked, this, [this, command] {
      if (onCommand) onCommand(command);
    });
    buttons_.push_back(button);
    x += 44;
  }
  tree_ = new config_controls_qt::VelConfigTree(this);
  client_ = new config_controls_qt::VelControlClient(this);
  report_ = new modkit_ui::CReportCtrl(client_);
  report_->Initialize();
  report_->setReadOnly(true);
  report_->setProperty("velControlId", 13503);
  client_->SetReport(report_);
  const QRect area = container ? container->rect() : QRect(0, 0, 800, 600);
  setGeometry(area);
  // For the fallback area of 800 by 600 the tree gets 219 by 510 and the client 579 by 510. The
  // lower bound of 0 keeps a container smaller than the header from giving negative sizes.
  tree_->setGeometry(1, 90, 219, std::max(0, area.height() - 90));
  client_->setGeometry(221, 90, std::max(0, area.width() - 221), std::max(0, area.height() - 90));
  // Provisional states: Attach soon applies the access mask to Config all, and the first tree
  // selection decides on Export.
  Button(kCmdConfigAll)->setEnabled(true);
  Button(kCmdExport)->setEnabled(true);
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeSelection(item); });
  connect(client_, &config_controls_qt::VelControlClient::pageControlChanged, this, [this](int id, int) {
    if (onPageControlChanged && id != -1) onPageControlChanged(id);
  });
}

// Nothing is deleted by hand, as the child widgets go with their Qt parent.
CVelDllMain::~CVelDllMain() = default;

// Relies on each button carrying its command in velControlId. A command without an entry in
// kButtons gives null; the callers here use the result untested, so they may ask only for commands
// in that table.
VelFlatButton* CVelDllMain::Button(int command) const {
  for (VelFlatButton* b : buttons_)
    if (b->property("velControlId").toInt() == command) return b;
  return nullptr;
}

// The host's widget is two levels up, above the container. The result is null without a container,
// and also once TearDown has detached the window.
QWidget* CVelDllMain::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

void CVelDllMain::Attach(cfgbasic::CfgbasicContext* ctx) {
  ctx_ = ctx;
  // The client asks for the text when it needs it, so title and comment follow the current page.
  // Page 0, the summary, and a missing context give empty texts.
  client_->SetPageTextSource([this] {
    config_controls_qt::VelControlClient::PageText page;
    if (!ctx_) return page;
    const int id = ctx_->controls.GetCurrentPageId();
    if (id == 0) return page;
    if (auto* item = tree_->FindPage(id)) page.title = item->text(0).toStdString();
    if (const std::string* comment = ctx_->controls.GetComment(id)) page.comment = *comment;
    return page;
  });
  UpdateAccessButtons();
}

void CVelDllMain::BuildTree(const cfgbasic::PageModel& model) {
  tree_->clear();
  // The root stands for the whole configuration: its page is the summary.
  QTreeWidgetItem* root =
      tree_->AddPage(nullptr, ctx_ ? config_controls_qt::HostFieldText(ctx_->record.productName, 100) : QString(),
                     0, 0);
  // Runs parallel to model.nodes, so a node's parent index finds its item only if the parent came
  // earlier. With parents -1, 0 and 5 in three nodes, the first and third hang under the root and
  // the second under the first.
  std::vector<QTreeWidgetItem*> items;
  for (const cfgbasic::PageNode& n : model.nodes) {
    QTreeWidgetItem* parent =
        n.parent >= 0 && static_cast<size_t>(n.parent) < items.size() ? items[static_cast<size_t>(n.parent)] : root;
    items.push_back(tree_->AddPage(parent, QString::fromStdString(n.title), n.id, n.icon));
    // The context stores the bare item pointer as a number, valid until the tree is cleared; a
    // rebuild registers the new items here.
    if (ctx_) ctx_->controls.SetPageItem(n.id, reinterpret_cast<intptr_t>(items.back()));
  }
}

// Bit 0 allows reading from the instrument and bit 1 writing to it: 0x01 enables Download alone,
// 0x03 all three buttons, and no context none. Get and Set also depend on the selected page, so
// OnTreeSelection handles them.
void CVelDllMain::UpdateAccessButtons() {
  const uint8_t mask = ctx_ ? ctx_->record.accessMask : 0;
  Button(kCmdDownload)->setEnabled((mask & 0x01) != 0);
  Button(kCmdUpload)->setEnabled((mask & 0x02) != 0);
  Button(kCmdConfigAll)->setEnabled((mask & 0x02) != 0);
}

void CVelDllMain::ShowConfigSummary(const std::string& text) {
  report_->ClearReport();
  modkit::ReportTextFormat f;
  // Chinese texts keep the view's own font: the fixed-pitch face has no
  // such glyphs.
  if (!ctx_ || ctx_->record.languageId != 1) {
    f.faceName = config_controls_qt::ResolveFontFamily(QStringLiteral("Courier New")).toStdString();
    f.height = 180;
  }
  report_->AppendText(std::string_view(text), f);
  report_->SyncView();
  // A rebuilt summary is read from its first line: the view's cursor would
  // otherwise follow the text in to its end, and the view with it. The
  // report's own queued rebuild runs first, then this.
  report_->moveCursor(QTextCursor::Start);
  QTimer::singleShot(0, report_, [report = report_] { report->moveCursor(QTextCursor::Start); });
}

void CVelDllMain::PrintConfigSummary(bool print) {
  // The wait cursor covers only the making of the frame and is gone before Run starts.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  modkit_ui::CMyFrame frame(report_, print);
  QGuiApplication::restoreOverrideCursor();
  frame.Run();
}

// Making the item current triggers OnTreeSelection, which brings the page up. An id whose group
// has no tree item leaves the selection alone.
void CVelDllMain::SelectPageOf(int itemId) {
  if (auto* item = tree_->FindPage(cfgbasic::GroupOf(itemId))) tree_->setCurrentItem(item);
}

int CVelDllMain::ErrorBox(const QString& text) {
  return QMessageBox::critical(HostMain(), text_("msgbox_error", "ERROR", 16), text);
}

// The rule is kept aside because the message carries only the control's id. It is stored before
// posting, and a later refusal by the same control replaces it.
void CVelDllMain::PostRangeError(int controlId, const cfgbasic::RangeDef& rule) {
  refusedRules_[controlId] = rule;
  modkit_ui::PostHostMessage(this, MSG_ITEM_RANGE_ERROR, static_cast<quintptr>(controlId));
}

void CVelDllMain::OnRangeError(int controlId) {
  if (!ctx_) return;
  // The rule that refused the text; a message from elsewhere names only
  // the control, whose page rule then speaks.
  std::optional<cfgbasic::RangeDef> rule;
  if (auto it = refusedRules_.find(controlId); it != refusedRules_.end()) {
    // Copied before the entry is erased; the box below runs an event loop in which new refusals
    // may be recorded.
    rule = it->second;
    refusedRules_.erase(it);
  } else if (const cfgbasic::RangeDef* stored = ctx_->controls.GetRange(controlId)) {
    rule = *stored;
  }
  if (!rule) return;
  const std::string text = cfgbasic::RangeErrorText(*rule, [this](std::string_view key, std::string_view def) {
    // text_ needs zero-terminated strings, which a string_view does not promise. Keys that start
    // with format_ may give texts of up to 200, other keys 100.
    const std::string k(key), d(def);
    return text_(k.c_str(), d.c_str(), key.rfind("format_", 0) == 0 ? 200 : 100).toStdString();
  });
  ErrorBox(QString::fromStdString(text).left(200));
  // The page comes up before the focus is set, so that the control is visible when it receives it.
  SelectPageOf(controlId);
  if (QWidget* w = client_->View()->Widget(ctx_->controls.GetControl(controlId))) {
    // With the refused text selected, typing replaces it.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    w->setFocus();
  }
}

// Page 0 is the summary: the report is shown and raised for it and hidden before any other page
// appears. A page without an entry in the commands gets neither Get nor Set.
void CVelDllMain::OnTreeSelection(QTreeWidgetItem* item) {
  if (!ctx_ || !item) return;
  const int pageId = config_controls_qt::VelConfigTree::PageId(item);
  const cfgbasic::CommandStruct* cmd = ctx_->commands.Find(pageId);
  const uint8_t mask = ctx_->record.accessMask;
  if (pageId != 0) report_->hide();
  ctx_->controls.ShowPage(pageId, !(cmd && cmd->setCmd));
  if (pageId == 0) {
    report_->show();
    report_->raise();
  }
  // The page must have the command and the mask must allow it: with only a get command and a mask
  // of 0x03, Get is enabled and Set is not.
  Button(kCmdGet)->setEnabled(cmd && cmd->getCmd && (mask & 0x01));
  Button(kCmdSet)->setEnabled(cmd && cmd->setCmd && (mask & 0x02));
  Button(kCmdExport)->setEnabled(pageId == 0);
  client_->update();
}

// Each show event asks for this, but it takes effect once. An empty tree does not use up the flag,
// so a later show tries again. Selecting the first item brings up the summary.
void CVelDllMain::ExpandTreeOnce() {
  if (expanded_ || tree_->topLevelItemCount() == 0) return;
  expanded_ = true;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) tree_->topLevelItem(i)->setExpanded(true);
  tree_->setCurrentItem(tree_->topLevelItem(0));
}

// Host messages end here with result 0 and are not passed on, even unknown ones; the print query
// alone answers with its own lParam.
bool CVelDllMain::event(QEvent* e) {
  if (e->type() != modkit_ui::HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<modkit_ui::HostMessage*>(e);
  switch (m->message()) {
    case WM_CONFIG_EXPAND_TREE:
      ExpandTreeOnce();
      break;
    case modkit::WM_MODULE_PRINT:
      // A positive lParam only asks whether the module can print.
      if (m->lParam() > 0) {
        m->setResult(m->lParam());
        return true;
      }
      PrintConfigSummary(m->wParam() == 1);
      break;
    case MSG_ITEM_RANGE_ERROR:
      OnRangeError(static_cast<int>(m->wParam()));
      break;
    case MSG_ITEM_SELECT_ERROR:
      ErrorBox(text_("must_select_one", "Must select one item.", 100));
      SelectPageOf(static_cast<int>(m->wParam()));
      break;
    default:
      break;
  }
  m->setResult(0);
  return true;
}

void CVelDllMain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Posted rather than called, so the tree is expanded after the show event has been dealt with.
  modkit_ui::PostHostMessage(this, WM_CONFIG_EXPAND_TREE);
}

void CVelDllMain::resizeEvent(QResizeEvent* e) {
  const QSize s = e->size();
  config_controls_qt::LayoutModuleFrame(tree_, client_, s);
  // Repaints just the header strip; the buttons start below it, at 50.
  update(1, 1, s.width(), 45);
}

void CVelDllMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  config_controls_qt::ModuleHeader h;
  h.picture = picture_;
  h.badge = badge_;
  // Read from the record at each paint, so a changed record shows at the next repaint without a
  // copy to refresh.
  if (ctx_) config_controls_qt::FillModuleHeader(h, ctx_->record, snText_, modelText_);
  config_controls_qt::PaintModuleHeader(p, width(), h);
}

}  // namespace cfgbasic_ui
