#pragma once
// The widgets of the configuration pages. Each is made from one control
// description (CtrlDesc) by QtControlView; the main window makes its flat
// tool buttons directly. Every widget carries the property "velControlId".
#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "config_controls/control_view.h"

namespace config_controls_qt {

// Raw edit style bits the page description may give beyond those the core
// names; ES_PASSWORD hides the text.
inline constexpr uint32_t kEsPassword = 0x0020;
inline constexpr uint32_t kEsMultiline = 0x0004;

// Notification codes of a control command, as the window procedure of the
// pages passes them on.
inline constexpr int kBnClicked = 0;
inline constexpr int kCbnSelChange = 1;
inline constexpr int kEnChange = 0x0300;
inline constexpr int kDtnDateTimeChange = 0xFD09;

// The fonts the page descriptions name, resolved to the metric-compatible
// families installed with the suite.
QString ResolveFontFamily(const QString& family);

// A date/time picture of the instrument record ("dd/MM/yyyy", "HH:mm:ss",
// "h:mm tt", quoted literals) as a Qt display format.
QString DateTimePictureToQt(std::string_view picture);

// The PNG images of the configuration modules, by resource id
// (":/config_controls_qt/png/<id>.png"), one set for every module.
QPixmap LoadPngResource(int id);

// A single-line edit with the page rules: digits only (ES_NUMBER), upper
// case (ES_UPPERCASE), read-only, password, and a filter that drops letters
// with a beep when the value has numeric limits.
class VelEdit : public QLineEdit {
  Q_OBJECT
public:
  VelEdit(const config_controls::CtrlDesc& desc, QWidget* parent);
  void SetRejectLetters(bool reject) { rejectLetters_ = reject; }
  bool RejectsLetters() const { return rejectLetters_; }
  void SetRawStyle(uint32_t style);
  uint32_t RawStyle() const { return style_; }
  // Colours used while enabled; a disabled edit keeps the system colours.
  void SetColors(const QColor& background, const QColor& text);
  // A control described as disabled stays disabled.
  void EnableItem(bool enable) { setEnabled(enable && desc_.enable != 0); }
  const config_controls::CtrlDesc& Desc() const { return desc_; }

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  config_controls::CtrlDesc desc_;
  uint32_t style_ = 0;
  bool rejectLetters_ = false;
};

// A spin edit with the full 32-bit limits of its description.
class VelSpinEdit : public QSpinBox {
  Q_OBJECT
public:
  VelSpinEdit(const config_controls::CtrlDesc& desc, QWidget* parent);
  void SetText(const QString& text);
  QString Text() const { return lineEdit()->text(); }
  QLineEdit* Edit() const { return lineEdit(); }
  void LimitText(int length) { lineEdit()->setMaxLength(length > 0 ? length : 32767); }
  // The arrows' range as its limits cut to 16 bits give it; the arrows
  // step between the two whichever is larger. Typing takes the full limits:
  // the edit beside the arrows is not bound by them.
  int Low() const { return low_; }
  int High() const { return high_; }
  void stepBy(int steps) override;

protected:
  StepEnabled stepEnabled() const override;

private:
  int low_ = 0, high_ = 0;
};

// Date, time or both, shown in the record's picture.
class VelDateTime : public QDateTimeEdit {
  Q_OBJECT
public:
  VelDateTime(const config_controls::CtrlDesc& desc, QWidget* parent);
  void SetSystemTime(const SystemTime& t);
  SystemTime GetSystemTime() const;
};

// The picture of a page: the image at (4, 4) in its own size, clipped by the
// control and never scaled, over the window colour.
class VelStatic : public QWidget {
  Q_OBJECT
public:
  VelStatic(const config_controls::CtrlDesc& desc, QWidget* parent);
  void SetImage(const QPixmap& image) { image_ = image; update(); }
  const QPixmap& Image() const { return image_; }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QPixmap image_;
};

// The drawn tool button of the main window: an image (normal or disabled),
// the caption beside it, a blue border, and a tip balloon above it after the
// mouse rests 600 ms.
class VelFlatButton : public QAbstractButton {
  Q_OBJECT
public:
  VelFlatButton(int id, const QString& caption, int imageNormal, int imageDisabled, const QString& tip,
                QWidget* parent);
  QString TipText() const { return tip_; }
  bool BalloonShown() const { return balloon_ != nullptr && balloonVisible_; }
  static constexpr int kHoverMs = 600;

protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  QSize sizeHint() const override { return {120, 40}; }

private:
  void ShowBalloon();
  void HideBalloon();

  QPixmap normal_, disabled_;
  bool hasNormal_ = false, hasDisabled_ = false;
  QString tip_;
  QTimer hover_;
  QWidget* balloon_ = nullptr;
  bool balloonVisible_ = false;
};

}  // namespace config_controls_qt
