/*
 * Provides the page tree and the client area in which a page's controls live. The tree stores a
 * page id in its items and finds pages by it. The client owns the control view, paints the page's
 * title and comment behind the controls, and passes the view's signals on to the main window.
 * Those are queued, so a receiver runs after the control's own handler has returned.
 */
#include "config_controls_qt/page_windows.h"

#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include "config_controls_qt/controls.h"
#include "config_controls_qt/grid_ctrl.h"
#include "config_controls_qt/qt_control_view.h"

namespace config_controls_qt {

VelConfigTree::VelConfigTree(QWidget* parent) : QTreeWidget(parent) {
  setProperty("velControlId", 10042);
  setHeaderHidden(true);
  setColumnCount(1);
  setIconSize(QSize(16, 18));
  setRootIsDecorated(true);
  // A page name wider than the tree scrolls into view rather than losing
  // its end to an ellipsis.
  setTextElideMode(Qt::ElideNone);
  // A stretched last section would follow the width of the view; the column has to follow its
  // contents for the scroll bar to appear.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// A null parentItem makes a top-level page. An icon index outside kTreeImageIds, such as -1,
// leaves the item without a picture. The page id goes into the UserRole data, where PageId reads
// it.
QTreeWidgetItem* VelConfigTree::AddPage(QTreeWidgetItem* parentItem, const QString& text, int pageId, int icon) {
  auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
  item->setText(0, text);
  // A name the tree's width shows only when scrolled is read whole here.
  item->setToolTip(0, text);
  item->setData(0, Qt::UserRole, pageId);
  if (icon >= 0 && static_cast<size_t>(icon) < std::size(kTreeImageIds)) {
    QIcon ic(LoadPngResource(kTreeImageIds[icon]));
    // The selected image is the next one of the list.
    if (static_cast<size_t>(icon + 1) < std::size(kTreeImageIds))
      ic.addPixmap(LoadPngResource(kTreeImageIds[icon + 1]), QIcon::Selected);
    item->setIcon(0, ic);
  }
  return item;
}

// 0 stands for no item as well as for an item that holds no id.
int VelConfigTree::PageId(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toInt() : 0; }

QTreeWidgetItem* VelConfigTree::FindPage(int pageId) const {
  // The iterator wants a non-const tree, though nothing is changed here. It goes depth first, so
  // the first of two equal ids wins.
  for (QTreeWidgetItemIterator it(const_cast<VelConfigTree*>(this)); *it; ++it)
    if (PageId(*it) == pageId) return *it;
  return nullptr;
}

VelControlClient::VelControlClient(QWidget* parent) : QWidget(parent), view_(new QtControlView(this)) {
  setAutoFillBackground(false);
  connect(view_, &QtControlView::command, this, &VelControlClient::OnCommand);
  connect(view_, &QtControlView::gridEndEdit, this, [this](int id, int row, int col, int result) {
    // An edit whose value was taken, or a move of a glance list's rows,
    // reaches the main window.
    if (result & (kEditCommitted | kRowsMoved))
      QMetaObject::invokeMethod(
          this, [this, id, row, col, result] { Q_EMIT gridEditDone(id, row, col, result); }, Qt::QueuedConnection);
  });
}

// setParent hides a widget that changes its parent, so the report has to be shown afterwards. From
// then on resizeEvent keeps it at the client's size.
void VelControlClient::SetReport(QWidget* report) {
  report_ = report;
  if (report_) {
    report_->setParent(this);
    report_->setGeometry(rect());
  }
}

// Changes in grids are left out here because they arrive through gridEndEdit. A click on one of
// the two buttons below queues two signals: pageControlChanged first, then commandToMain.
void VelControlClient::OnCommand(int id, int code) {
  const bool isGrid = qobject_cast<ConfigGridCtrl*>(view_->Widget(view_->ById(id))) != nullptr;
  const bool isEdit = code == kBnClicked || code == kCbnSelChange || code == 5 || code == kEnChange ||
                      code == kDtnDateTimeChange;
  if (!isGrid && isEdit)
    QMetaObject::invokeMethod(this, [this, id, code] { Q_EMIT pageControlChanged(id, code); }, Qt::QueuedConnection);
  if ((id == kApplyUnitButton || id == kCommand7468Button) && code == kBnClicked)
    QMetaObject::invokeMethod(
        this, [this, id] { Q_EMIT commandToMain(kConfigSetCommand, id); }, Qt::QueuedConnection);
}

void VelControlClient::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  // The text is asked for at each paint, so a change of page needs no more than a repaint. Without
  // a title just the background is drawn.
  const PageText page = pageText_ ? pageText_() : PageText{};
  if (page.title.empty()) return;
  const int w = width();
  QFont title(ResolveFontFamily(QStringLiteral("Arial")));
  title.setPointSize(12);
  title.setBold(true);
  p.setFont(title);
  const QString text = QString::fromStdString(page.title).left(64);
  p.setPen(QColor::fromRgba(0xFFE1E1E1));
  p.drawText(QRect(20, 12, w - 20, 23), Qt::AlignLeft | Qt::AlignTop, text);
  p.setPen(Qt::black);
  p.drawText(QRect(19, 11, w - 20, 23), Qt::AlignLeft | Qt::AlignTop, text);
  QLinearGradient band(0, 10, w, 10);
  band.setColorAt(0, QColor::fromRgba(0x646464FF));
  band.setColorAt(0.8, QColor::fromRgba(0x64FFFFFF));
  band.setColorAt(1, QColor::fromRgba(0x64FFFFFF));
  p.fillRect(QRect(10, 33, w - 20, 1), band);
  QFont body(ResolveFontFamily(QStringLiteral("Arial")));
  body.setPointSize(9);
  p.setFont(body);
  // The comment may use the room between y 36 and the page's offset: an offset of 120 gives 84
  // pixels. An offset of 36 or less gives 64.
  const int height = page.offset > 36 ? page.offset - 36 : 64;
  const QString comment = page.comment.empty() ? defaultComment_ : QString::fromStdString(page.comment);
  p.drawText(QRect(20, 36, w - 20, height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, comment);
}

void VelControlClient::resizeEvent(QResizeEvent* e) {
  if (report_) report_->setGeometry(0, 0, e->size().width(), e->size().height());
  // The line under the title is a gradient over the whole width, so a new width changes it from
  // end to end.
  update(10, 33, std::max(0, width() - 20), 2);
  for (auto* grid : findChildren<ConfigGridCtrl*>(Qt::FindDirectChildrenOnly)) FitGridToClient(grid, e->size());
  QWidget::resizeEvent(e);
}

}  // namespace config_controls_qt
