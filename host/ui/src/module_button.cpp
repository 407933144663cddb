/*
 * Draws a push button by hand and lets it act as one of a radio-like group. CModuleButton keeps
 * the look and the state, while a Qt widget passes paint events to Draw and clicks to Select and
 * then to the onClicked callback. Create enters the button in a fixed-size, mutex-guarded
 * registry, which serves both to get from a widget back to its button and to reach the other
 * buttons when one is selected. Create resets font, text colour and picture, so SetFont and
 * SetImage have to come after it.
 */
#include "hostui/module_button.h"

#include <QPainter>
#include <QPointer>
#include <QStyleOptionButton>

#include <array>
#include <mutex>

namespace hostui {

// Holds a back pointer that it does not own; after detach() clears it, painting and clicks do
// nothing.
class ModuleButtonWidget : public QAbstractButton {
public:
  ModuleButtonWidget(CModuleButton* owner, QWidget* parent) : QAbstractButton(parent), owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // we paint every pixel; no erase, no flicker
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (!owner_) return;
      // Only a release over this same button clicks, so pressing on one
      // button and releasing over another selects neither.
      owner_->Select(true, true);
      // Runs after Select, so the handler already sees the new selection.
      if (owner_->onClicked) owner_->onClicked(owner_->controlId_);
    });
  }
  void detach() { owner_ = nullptr; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!owner_) return;
    owner_->Draw(p, rect(), hasFocus(), isEnabled(), isDown());
  }
  void leaveEvent(QEvent* e) override {
    update();
    QAbstractButton::leaveEvent(e);
  }

private:
  CModuleButton* owner_;
};

namespace {

// A null button marks a free slot.
struct RegistryEntry {
  CModuleButton* button = nullptr;
  const QWidget* window = nullptr;
};
std::mutex registryMutex;
std::array<RegistryEntry, CModuleButton::kRegistrySize> registry;

// Colours come as the system's 0x00BBGGRR values, as the host passes them.
QColor fromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Integer luma, rounded to nearest: pure red gives (7650 + 50) / 100 = 77.
QColor greyed(const QColor& c) {
  int g = (c.red() * 30 + c.green() * 59 + c.blue() * 11 + 50) / 100;
  return QColor(g, g, g);
}

QImage greyImage(const QImage& src) {
  // ARGB32 gives one QRgb per pixel, which the cast below relies on, and colour not premultiplied
  // by alpha, so alpha can be copied unchanged.
  QImage img = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      QRgb c = line[x];
      int g = qBound(0, static_cast<int>(qRed(c) * 0.3 + qGreen(c) * 0.59 + qBlue(c) * 0.11), 255);
      line[x] = qRgba(g, g, g, qAlpha(c));
    }
  }
  return img;
}

// Pens drawn inside their rectangle, as the frame rectangles are computed
// for inset alignment.
void insetRect(QPainter& p, const QRectF& r, const QPen& pen) {
  // Qt centres a pen on its path, so moving in by half its width keeps the stroke inside: a 2-wide
  // pen on a left edge of 1 covers 1 to 3.
  qreal half = pen.widthF() / 2.0;
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(half, half, -half, -half));
}

}  // namespace

CModuleButton::CModuleButton() { font_ = QFont("Arial", 10); }

CModuleButton::~CModuleButton() { Destroy(); }

bool CModuleButton::Create(const std::string& caption, int x, int y, int width, int height, QWidget* parent,
                           int controlId, bool radioLike) {
  Destroy();
  font_ = QFont("Arial", 10);
  textColour_ = Qt::black;
  widget_ = new ModuleButtonWidget(this, parent);
  widget_->setText(QString::fromStdString(caption));
  widget_->setGeometry(x, y, width, height);
  widget_->setProperty("velControlId", controlId);
  widget_->show();
  controlId_ = controlId;
  // Needs widget_ already set, as the entry stores it as the lookup key.
  registerSelf();
  // Passing false leaves an earlier radioLike_ setting in place.
  if (radioLike) radioLike_ = true;
  return true;
}

void CModuleButton::Destroy() {
  // Leaves the registry first, so lookups stop returning this button before its widget goes.
  unregisterSelf();
  if (widget_) {
    widget_->detach();
    // The window may be gone already with its parent; QPointer would know,
    // but the owner deletes buttons before the panel, as the host does.
    delete widget_;
    widget_ = nullptr;
  }
  image_ = QImage();
}

// Takes the first free slot. With none free the button still draws and clicks, but lookups and
// DeselectOthers do not reach it.
void CModuleButton::registerSelf() {
  std::lock_guard lock(registryMutex);
  for (auto& e : registry) {
    if (!e.button) {
      e.button = this;
      e.window = widget_;
      return;
    }
  }
}

void CModuleButton::unregisterSelf() {
  std::lock_guard lock(registryMutex);
  for (auto& e : registry)
    if (e.button == this) e = RegistryEntry{};
}

// The lock covers only the search; the returned pointer lasts no longer than the button itself.
CModuleButton* FindModuleButton(const QWidget* window) {
  if (!window) return nullptr;
  std::lock_guard lock(registryMutex);
  for (auto& e : registry)
    if (e.window == window) return e.button;
  return nullptr;
}

// Empty or undecodable data leaves a null image, which removes the previous picture.
void CModuleButton::SetImage(const QByteArray& png) {
  image_ = QImage();
  if (!png.isEmpty()) image_.loadFromData(png, "PNG");
  if (widget_) {
    // Lets a test driver see, through Qt alone, that the picture came.
    widget_->setProperty("velHasImage", !image_.isNull());
    widget_->update();
  }
}

void CModuleButton::SetFont(const std::string& faceName, int pointSize, uint32_t colour) {
  font_ = QFont(QString::fromStdString(faceName.substr(0, 19)), pointSize);
  textColour_ = fromColorRef(colour);
  if (widget_) widget_->update();
}

void CModuleButton::SetGradient(uint32_t left, uint32_t right) {
  gradient_ = true;
  gradientLeft_ = left;
  gradientRight_ = right;
  if (widget_) widget_->update();
}

// Buttons that are not radio-like ignore the call altogether, so clicking one leaves the others'
// selection alone.
void CModuleButton::Select(bool selected, bool deselectOthers) {
  if (!radioLike_) return;
  selected_ = selected;
  if (widget_) widget_->update();
  if (deselectOthers) DeselectOthers();
}

// Copies the pointers under the lock and calls Select after releasing it. Passing false for
// deselectOthers stops the calls from recursing. The registry is not split by parent, so
// registered radio-like buttons in other panels are deselected too.
void CModuleButton::DeselectOthers() {
  std::array<CModuleButton*, kRegistrySize> others{};
  {
    std::lock_guard lock(registryMutex);
    for (size_t i = 0; i < registry.size(); ++i)
      if (registry[i].button != this) others[i] = registry[i].button;
  }
  for (auto* b : others)
    if (b) b->Select(false, false);
}

// The widget's text is the only store for the caption, so without a widget the call has no effect.
void CModuleButton::SetCaption(const std::string& caption) {
  if (widget_) widget_->setText(QString::fromStdString(caption));
}

QAbstractButton* CModuleButton::window() const { return widget_; }

void CModuleButton::Draw(QPainter& p, const QRect& r, bool focused, bool enabled, bool pressed) const {
  // For a 100-wide button w is 99, used both as right edge and as width; that works because
  // paintEvent passes rect(), which starts at 0,0.
  const int w = r.right();   // r.right - 1 in exclusive terms
  const int h = r.bottom();
  p.setRenderHint(QPainter::Antialiasing, false);

  QRectF back(r.left(), r.top(), w, h);
  if (gradient_) {
    QColor left = fromColorRef(gradientLeft_);
    QColor right = fromColorRef(gradientRight_);
    // Disabling greys the gradient and the picture; the caption keeps its colour.
    if (!enabled) {
      left = greyed(left);
      right = greyed(right);
    }
    QLinearGradient grad(QPointF(r.left(), 1), QPointF(w, 1));
    grad.setSpread(QGradient::RepeatSpread);
    grad.setColorAt(0, left);
    grad.setColorAt(1, right);
    p.fillRect(back, grad);
  } else {
    p.fillRect(back, QColor(0xF0, 0xF0, 0xF0));
  }
  // Fill the last row and column too, which the frame leaves out.
  p.fillRect(QRect(r.left(), r.top() + h, r.width(), 1), QColor(0xF0, 0xF0, 0xF0));
  p.fillRect(QRect(r.left() + w, r.top(), 1, r.height()), QColor(0xF0, 0xF0, 0xF0));

  int imageWidth = 0;
  if (!image_.isNull()) {
    imageWidth = image_.width();
    // Pressing shifts the picture by one pixel each way, matching the caption's translate below.
    QPoint at(r.left() + (pressed ? 6 : 5), r.top() + (pressed ? 6 : 5));
    p.drawImage(at, enabled ? image_ : greyImage(image_));
  }

  const QString caption = widget_ ? widget_->text().left(254) : QString();
  if (!caption.isEmpty()) {
    // Starts 7 pixels past the picture and ends at w: with w = 99 and a 32-wide picture, x is 39
    // and the width 60.
    QRectF layout(r.left() + imageWidth + 7, r.top() + 4, w - imageWidth - 7, h - 6);
    if (pressed) layout.translate(1, 1);
    p.setFont(font_);
    p.setPen(textColour_);
    int align = Qt::AlignVCenter | Qt::TextWordWrap | (imageWidth ? Qt::AlignLeft : Qt::AlignHCenter);
    p.drawText(layout, align, caption);
  }

  // Frames come after the content so that they stay visible over a large picture.
  insetRect(p, QRectF(r.left(), r.top(), w, h), QPen(QColor(0x79, 0xB6, 0xE8), 1));
  if (selected_ && radioLike_) {
    // On the left this covers 1 to 3, and the grey line below starts at 3, just inside it.
    insetRect(p, QRectF(r.left() + 1, r.top() + 1, w - 1, h - 1), QPen(QColor(0x15, 0x8A, 0xFF), 2));
    insetRect(p, QRectF(r.left() + 3, r.top() + 3, w - 6, h - 6), QPen(QColor(0xC8, 0xC8, 0xC8), 1));
  }
  // Drawn last, since its dots fall on the inner pixel of the selection frame.
  if (focused && focusFrameAllowed_) {
    QPen dotted(QColor(0x64, 0xC8, 0x00), 1, Qt::DotLine);
    insetRect(p, QRectF(r.left() + 2, r.top() + 2, w - 4, h - 4), dotted);
  }
}

}  // namespace hostui
