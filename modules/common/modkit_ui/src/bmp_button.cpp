#include "modkit_ui/bmp_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "modkit_ui/lang_translate.h"
#include "modkit_ui/tooltip_wnd.h"

namespace modkit_ui {

namespace {
const QColor kFrameColour(180, 180, 255);
const QColor kFrameDisabledColour(217, 217, 217);
constexpr int kFrameWidth = 2;
}  // namespace

CBmpButton::CBmpButton(QWidget* parent) : QAbstractButton(parent) {
  setMouseTracking(true);
  tip_ = new CTooltipWnd(this);
  hoverTimer_.setSingleShot(true);
  hoverTimer_.setInterval(kHoverMs);
  connect(&hoverTimer_, &QTimer::timeout, this, [this] { OnMouseHover(); });
}

CBmpButton::~CBmpButton() = default;

void CBmpButton::Create(const QString& caption, const QRect& rect, QWidget* parent, int id, const QPixmap& normal,
                        const QPixmap& disabled) {
  normal_ = normal;
  disabled_ = disabled;
  tip_->hide();
  tip_->setGeometry(10, 10, 90, 40);
  // Sized to the caption: a long one is never cut at the first width.
  tip_->SetText(caption, true);
  setText(caption);
  setParent(parent);
  setGeometry(rect);
  setProperty(kControlIdProperty, id);
  show();
}

void CBmpButton::SetBitmaps(const QPixmap& normal, const QPixmap& disabled) {
  if (!normal.isNull()) normal_ = normal;
  if (!disabled.isNull()) disabled_ = disabled;
  update();
}

void CBmpButton::SetFrame(bool on) {
  frame_ = on;
  update();
}

void CBmpButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool disabled = !isEnabled();
  const QPixmap& picture = disabled ? disabled_ : normal_;
  // A disabled button cannot be pressed, so its picture never moves.
  const QPoint at = !disabled && isDown() ? QPoint(1, 1) : QPoint(0, 0);
  if (!picture.isNull()) p.drawPixmap(at, picture, QRect(0, 0, kPictureSize, kPictureSize));
  if (frame_) {
    // Inside the button's rectangle, over the picture.
    const QColor c = disabled ? kFrameDisabledColour : kFrameColour;
    const int w = width(), h = height();
    p.fillRect(0, 0, w, kFrameWidth, c);
    p.fillRect(0, h - kFrameWidth, w, kFrameWidth, c);
    p.fillRect(0, 0, kFrameWidth, h, c);
    p.fillRect(w - kFrameWidth, 0, kFrameWidth, h, c);
  }
}

void CBmpButton::mouseMoveEvent(QMouseEvent* e) {
  lastGlobal_ = e->globalPosition().toPoint();
  // The tip waits for the cursor to rest: each move before it shows starts
  // the wait again.
  if (!tracking_ || hoverTimer_.isActive()) {
    tracking_ = true;
    hoverTimer_.start();
  }
  QAbstractButton::mouseMoveEvent(e);
}

void CBmpButton::leaveEvent(QEvent* e) {
  hoverTimer_.stop();
  tip_->hide();
  tracking_ = false;
  QAbstractButton::leaveEvent(e);
}

void CBmpButton::OnMouseHover() {
  hoverTimer_.stop();  // one tip per rest, until the cursor leaves
  tip_->move(lastGlobal_ + QPoint(16, 16));
  tip_->show();
}

}  // namespace modkit_ui
