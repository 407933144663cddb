/*
 * Builds the small windows around the main dialog and the filter for messages that come in from
 * outside it. None of them does update work: a click on the label and an accepted message are both
 * posted as events to the dialog's QObject, which takes them later from its own event loop. The
 * two progress windows only show text; the wait box must draw itself before its caller goes on, as
 * it cannot count on an event loop running afterwards. The filter shares its dialog pointer with
 * the code that detaches it, so a mutex guards both sides.
 */
#include "update_ui/small_windows.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include "update_ui/custom_list.h"
#include "update_ui/skin_access.h"
#include "update_ui/ui_messages.h"
#include "update_ui/ui_texts.h"

namespace velmora::update::ui {

CAnProgress::CAnProgress(QWidget* parent, int activeTab) : QWidget(parent), activeTab_(activeTab) {
  setAutoFillBackground(false);
  label_ = new QLabel(activeTab == 1 ? "Checking firmware updates..." : "Checking software updates...", this);
  label_->setFont(CDlgCustomList::RegularFont());
  label_->setAttribute(Qt::WA_TranslucentBackground);
  label_->resize(200, 23);
}

QString CAnProgress::text() const { return label_->text(); }

void CAnProgress::resizeEvent(QResizeEvent*) {
  // Placed by the window that holds the pane, as the pane covers it whole.
  const QWidget* holder = parentWidget() ? parentWidget() : this;
  // Half of the fixed width of 200 is taken off the middle: a holder 600 wide puts the label at
  // 300 - 100 = 200.
  label_->setGeometry(holder->width() / 2 - 100, holder->height() / 3, 200, label_->height());
}

void CAnProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
}

CDlgPleaseWait::CDlgPleaseWait(QWidget* parent, const std::string& message) : QDialog(parent, Qt::FramelessWindowHint) {
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(message.empty() ? QString("Velmora Update is shutting down ...") : QString::fromStdString(message),
                      this);
  label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(label_);
  resize(282, 67);
}

QString CDlgPleaseWait::text() const { return label_->text(); }

void CDlgPleaseWait::Show() {
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  show();
  // Draws now instead of at the next turn of the event loop; user input stays queued, so no click
  // can start something new from inside this call.
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  QThread::msleep(200);
}

void CDlgPleaseWait::Close() {
  hide();
  QThread::msleep(200);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Velmora Update");
  auto* layout = new QVBoxLayout(this);
  if (const QImage* picture = SkinGetImage("About.png")) {
    auto* art = new QLabel(this);
    art->setPixmap(QPixmap::fromImage(*picture));
    layout->addWidget(art);
  }
  layout->addWidget(new QLabel(kAboutVersionText, this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

CMyStatic::CMyStatic(const QString& text, QWidget* parent, QObject* dialog) : QLabel(text, parent), dialog_(dialog) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Without tracking, Qt sends move events only while a button is held, and the hand would not
  // appear on hover.
  setMouseTracking(true);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, QColor(40, 67, 173));
  setPalette(pal);
}

void CMyStatic::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) PostUpdateMessage(dialog_, WM_CHECK_UPDATES);
  QLabel::mousePressEvent(e);
}

void CMyStatic::mouseMoveEvent(QMouseEvent* e) {
  // The hand only over the words, which sit at the right of a wide label.
  const int x = int(e->position().x());
  setCursor(x > 80 && x < width() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QLabel::mouseMoveEvent(e);
}

void CMessageDlg::Deliver(const velmora::AppMessage& m) {
  const bool front = m.message == WM_APP_FRONT;
  // An index of 1 to 3 passes even if no product has it; 0 or 77 is counted as dropped.
  const bool select = m.message == WM_UPDATER_SELECT_PRODUCT && m.wParam >= 1 && m.wParam <= 3;
  if (!front && !select) {
    dropped_++;
    return;
  }
  // Held across the post, so Detach() cannot return while the old pointer is still in use.
  std::lock_guard<std::mutex> hold(lock_);
  PostUpdateMessage(dialog_, m.message, m.wParam, int64_t(m.lParam));
}

void CMessageDlg::Detach() {
  std::lock_guard<std::mutex> hold(lock_);
  // Later accepted messages meet a null receiver, which PostUpdateMessage ignores.
  dialog_ = nullptr;
}

}  // namespace velmora::update::ui
