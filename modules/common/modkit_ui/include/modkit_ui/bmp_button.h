#pragma once
// The picture push button of the module toolbars: a 40 x 40 picture (another
// one while disabled), shifted by a pixel while pressed, an optional frame
// marking the active view, and a hover tip with the button's caption once
// the cursor has rested on it.
#include <QAbstractButton>
#include <QPixmap>
#include <QPoint>
#include <QTimer>

namespace modkit_ui {

class CTooltipWnd;

class CBmpButton : public QAbstractButton {
  Q_OBJECT
public:
  static constexpr int kHoverMs = 600;
  static constexpr int kPictureSize = 40;

  explicit CBmpButton(QWidget* parent = nullptr);
  ~CBmpButton() override;

  // Takes both pictures (a null one leaves that state without a picture),
  // sets up the tip with the caption, then places the button at rect inside
  // parent with the control id the language file and test drivers use.
  void Create(const QString& caption, const QRect& rect, QWidget* parent, int id, const QPixmap& normal,
              const QPixmap& disabled);
  // A null picture keeps the one held so far; the button is repainted.
  void SetBitmaps(const QPixmap& normal, const QPixmap& disabled);
  void SetFrame(bool on);
  bool Frame() const { return frame_; }

  CTooltipWnd* Tooltip() const { return tip_; }
  const QTimer& HoverTimer() const { return hoverTimer_; }

protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  // The cursor rested kHoverMs on the button: the tip appears 16 pixels
  // right of and below it.
  void OnMouseHover();

private:
  bool frame_ = false;
  QPixmap normal_;
  QPixmap disabled_;
  CTooltipWnd* tip_ = nullptr;
  bool tracking_ = false;
  QTimer hoverTimer_;
  QPoint lastGlobal_;
};

}  // namespace modkit_ui
