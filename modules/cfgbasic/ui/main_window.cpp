#include "main_window.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTreeWidgetItem>

#include "config_controls_qt/controls.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"

using config_controls_qt::VelFlatButton;

namespace cfgbasic_ui {

namespace {
struct ButtonSpec {
  int command;
  const char* tip;
  int imageNormal, imageDisabled;
};
constexpr ButtonSpec kButtons[] = {
    {kCmdGet, "Get", 1015, 1014},           {kCmdSet, "Set", 1017, 1016},
    {kCmdDownload, "Download", 1013, 1012}, {kCmdUpload, "Upload", 1019, 1018},
    {kCmdConfigAll, "Config all", 1009, 1008}, {kCmdExport, "Export to text file.", 1034, 1035},
};
}  // namespace

CVelDllMain::CVelDllMain(QWidget* container) : QWidget(container) {
  setObjectName(QStringLiteral("cfgbasic_main"));
  setProperty("velControlId", -1);
  int x = 221;
  for (const ButtonSpec& b : kButtons) {
    auto* button = new VelFlatButton(b.command, QString(), b.imageNormal, b.imageDisabled, QString::fromUtf8(b.tip), this);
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
  const QRect area = container ? container->rect() : QRect(0, 0, 800, 600);
  setGeometry(area);
  tree_->setGeometry(1, 90, 219, std::max(0, area.height() - 90));
  client_->setGeometry(221, 90, std::max(0, area.width() - 221), std::max(0, area.height() - 90));
  connect(tree_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeSelection(item); });
}

CVelDllMain::~CVelDllMain() = default;

VelFlatButton* CVelDllMain::Button(int command) const {
  for (VelFlatButton* b : buttons_)
    if (b->property("velControlId").toInt() == command) return b;
  return nullptr;
}

QWidget* CVelDllMain::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

void CVelDllMain::BuildTree(const cfgbasic::PageModel& model) {
  tree_->clear();
  std::vector<QTreeWidgetItem*> items;
  for (const cfgbasic::PageNode& n : model.nodes) {
    QTreeWidgetItem* parent =
        n.parent >= 0 && static_cast<size_t>(n.parent) < items.size() ? items[static_cast<size_t>(n.parent)] : nullptr;
    items.push_back(tree_->AddPage(parent, QString::fromStdString(n.title), n.id, n.icon));
    if (ctx_) ctx_->controls.SetPageItem(n.id, reinterpret_cast<intptr_t>(items.back()));
  }
}

void CVelDllMain::UpdateAccessButtons() {
  const uint8_t mask = ctx_ ? ctx_->record.accessMask : 0;
  Button(kCmdDownload)->setEnabled((mask & 0x01) != 0);
  Button(kCmdUpload)->setEnabled((mask & 0x02) != 0);
  Button(kCmdConfigAll)->setEnabled((mask & 0x02) != 0);
  Button(kCmdExport)->setEnabled(true);
}

void CVelDllMain::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient band(0, 0, 0, 90);
  band.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
  band.setColorAt(1, QColor(0xDC, 0xE6, 0xF2));
  p.fillRect(QRect(0, 0, width(), 90), band);
  if (!ctx_) return;
  auto wide = [](const char16_t* text, size_t n) {
    size_t len = 0;
    while (len < n && text[len]) ++len;
    return QString::fromUtf16(text, static_cast<qsizetype>(len));
  };
  const InputModuleData& r = ctx_->record;
  QFont f = font();
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(8, 8, 600, 20), Qt::AlignLeft | Qt::AlignVCenter, wide(r.productName, 100));
  p.setFont(font());
  p.drawText(QRect(8, 28, 600, 20), Qt::AlignLeft | Qt::AlignVCenter,
             wide(r.serialText, 16));
}

void CVelDllMain::OnTreeSelection(QTreeWidgetItem* item) {
  if (!ctx_ || !item) return;
  const int pageId = config_controls_qt::VelConfigTree::PageId(item);
  const cfgbasic::CommandStruct* cmd = ctx_->commands.Find(pageId);
  const uint8_t mask = ctx_->record.accessMask;
  ctx_->controls.ShowPage(pageId, !(mask & 0x02));
  Button(kCmdGet)->setEnabled(cmd && cmd->getCmd && (mask & 0x01));
  Button(kCmdSet)->setEnabled(cmd && cmd->setCmd && (mask & 0x02));
  client_->update();
}

}  // namespace cfgbasic_ui
