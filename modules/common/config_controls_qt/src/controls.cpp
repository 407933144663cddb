/*
 * Builds the edit, spin, date, picture and button widgets of a configuration page from control
 * descriptions. Each constructor turns the description's style bits, limits and default text into
 * Qt settings, and the setters used there also serve later changes. Date pictures, font names and
 * image ids are translated by the free functions at the top. Pictures come from a compiled-in
 * resource set that is registered on the first load.
 */
#include "config_controls_qt/controls.h"

#include <QApplication>
#include <QDate>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QTime>

using config_controls::CtrlDesc;

// Stands outside the namespace because Q_INIT_RESOURCE declares an extern function and does not
// work from inside one.
static void InitControlResources() { Q_INIT_RESOURCE(config_controls_qt); }

namespace config_controls_qt {

QString ResolveFontFamily(const QString& family) {
  if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Sans");
  if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0) return QStringLiteral("Liberation Mono");
  if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Liberation Serif");
  return family;
}

// Walks the picture in runs of one repeated letter and translates each run as a field. For example
// "d.MM.yyyy hh:mm tt" becomes "d.MM.yyyy hh:mm AP", the punctuation passing through as it is.
QString DateTimePictureToQt(std::string_view picture) {
  QString out;
  size_t i = 0;
  while (i < picture.size()) {
    char c = picture[i];
    if (c == '\'') {  // quoted literal runs through unchanged, quotes included
      size_t end = picture.find('\'', i + 1);
      // An unclosed quote runs to the end of the picture, so the scan still moves forward and
      // ends.
      if (end == std::string_view::npos) end = picture.size() - 1;
      out += QString::fromUtf8(picture.data() + i, static_cast<qsizetype>(end - i + 1));
      i = end + 1;
      continue;
    }
    size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == c) ++n;
    switch (c) {
      case 't': out += n >= 2 ? QStringLiteral("AP") : QStringLiteral("A"); break;
      // A one- or three-digit year has no Qt picture; the nearest is taken.
      case 'y': out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy"); break;
      case 'd': case 'M': case 'h': case 'H': case 'm': case 's':
        // Day and month keep up to four letters, since three and four mean names; the time fields
        // stop at two, so "HHH" gives "HH".
        out += QString(static_cast<qsizetype>(std::min<size_t>(n, c == 'd' || c == 'M' ? 4 : 2)), QLatin1Char(c));
        break;
      default:
        // Letters Qt would read as fields are quoted; other characters pass.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
          out += QLatin1Char('\'') + QString(static_cast<qsizetype>(n), QLatin1Char(c)) + QLatin1Char('\'');
        else
          out += QString(static_cast<qsizetype>(n), QLatin1Char(c));
    }
    i += n;
  }
  return out;
}

// An id of zero or below, or a failed load, gives a null pixmap, which the paint code tests before
// drawing.
QPixmap LoadPngResource(int id) {
  // A static library's resources reach the module only when asked for by
  // name; both configuration modules draw from this one set.
  static const bool registered = [] {
    // The initialiser of a function-local static runs once, on the first call, and before any load
    // below.
    InitControlResources();
    return true;
  }();
  (void)registered;
  QPixmap p;
  if (id > 0) p.load(QStringLiteral(":/config_controls_qt/png/%1.png").arg(id), "PNG");
  return p;
}

// ---- VelEdit

VelEdit::VelEdit(const CtrlDesc& desc, QWidget* parent) : QLineEdit(parent), desc_(desc) {
  uint32_t style = desc.style;
  // The read-only flag is folded into the style bits so that style_ and the widget's state agree
  // from the start.
  if (desc.readOnly) style |= config_controls::kEsReadOnly;
  SetRawStyle(style);
  // A new edit is empty already; setting no text would only stir its
  // change notifications on every page control.
  if (!desc.defaultText.empty()) setText(QString::fromStdString(desc.defaultText));
}

// Takes the whole style, not a change to it: a bit left out of the argument switches its behaviour
// off again.
void VelEdit::SetRawStyle(uint32_t style) {
  style_ = style;
  setReadOnly((style & config_controls::kEsReadOnly) != 0);
  setEchoMode((style & kEsPassword) ? QLineEdit::Password : QLineEdit::Normal);
  if (style & config_controls::kEsNumber)
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  else
    setValidator(nullptr);
  // Text is written back only when it differs, so an edit already in capitals sends no change
  // signal.
  if ((style & config_controls::kEsUppercase) && text() != text().toUpper()) setText(text().toUpper());
}

void VelEdit::SetColors(const QColor& background, const QColor& text) {
  QPalette p = palette();
  // The Disabled group is left alone, so a disabled edit keeps its usual greyed look.
  p.setColor(QPalette::Active, QPalette::Base, background);
  p.setColor(QPalette::Inactive, QPalette::Base, background);
  p.setColor(QPalette::Active, QPalette::Text, text);
  p.setColor(QPalette::Inactive, QPalette::Text, text);
  setPalette(p);
}

void VelEdit::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // Only keys that type a character are examined; shortcuts with Ctrl or Alt and the editing keys
  // go straight to QLineEdit.
  if (!t.isEmpty() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && t.at(0).isPrint()) {
    if (rejectLetters_ && t.at(0).isLetter()) {
      QApplication::beep();
      return;
    }
    if ((style_ & config_controls::kEsUppercase) && t != t.toUpper()) {
      // insert() replaces the selection as typing does, but it does not look at the read-only
      // state, so that is tested here.
      if (!isReadOnly()) insert(t.toUpper());
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

// ---- VelSpinEdit

VelSpinEdit::VelSpinEdit(const CtrlDesc& desc, QWidget* parent) : QSpinBox(parent) {
  int16_t low = 0, high = 0;
  config_controls::SpinRange16(desc.min, desc.maxOrImage, low, high);
  low_ = low;
  high_ = high;
  setRange(std::min(desc.min, desc.maxOrImage), std::max(desc.min, desc.maxOrImage));
  setGroupSeparatorShown(false);
  SetText(QString::fromStdString(desc.defaultText));
}

void VelSpinEdit::stepBy(int steps) {
  const int lo = std::min(low_, high_), hi = std::max(low_, high_);
  // The sum is made in 64 bits so that a step near the limits of int cannot overflow before it is
  // clamped. With limits 0 and 10, a value of 8 and 5 steps give 13, cut to 10.
  const long long next = std::clamp<long long>(static_cast<long long>(value()) + steps, lo, hi);
  setValue(static_cast<int>(next));
  // Replaces whatever free text SetText may have left in the edit with the number.
  lineEdit()->setText(QString::number(value()));
}

QAbstractSpinBox::StepEnabled VelSpinEdit::stepEnabled() const {
  const int lo = std::min(low_, high_), hi = std::max(low_, high_);
  StepEnabled e = StepNone;
  if (value() < hi) e |= StepUpEnabled;
  if (value() > lo) e |= StepDownEnabled;
  return e;
}

void VelSpinEdit::SetText(const QString& text) {
  bool ok = false;
  // A number is shown in its plain form, so " 007 " within the range is displayed as 7.
  const int v = text.trimmed().toInt(&ok);
  if (ok && v >= minimum() && v <= maximum()) {
    setValue(v);
    lineEdit()->setText(QString::number(v));
  } else {
    // The buddy edit takes any text; the value is what the page reads back.
    lineEdit()->setText(text);
  }
}

// ---- VelDateTime

VelDateTime::VelDateTime(const CtrlDesc& desc, QWidget* parent) : QDateTimeEdit(parent) {
  // A format of one space counts as no format; the style then chooses date only (1), time only (2)
  // or both.
  if (!desc.dateTimeFormat.empty() && desc.dateTimeFormat != " ")
    setDisplayFormat(DateTimePictureToQt(desc.dateTimeFormat));
  else
    setDisplayFormat(desc.dateTimeStyle == 1   ? QStringLiteral("yyyy-MM-dd")
                     : desc.dateTimeStyle == 2 ? QStringLiteral("HH:mm:ss")
                                               : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  setCalendarPopup(false);
  setReadOnly(desc.readOnly != 0);
  SystemTime t{};
  // A default that does not parse leaves the date and time the widget started with.
  if (config_controls::ParseDateTimeDefault(desc.defaultText, t)) SetSystemTime(t);
}

void VelDateTime::SetSystemTime(const SystemTime& t) {
  QDateTime dt(QDate(t.wYear, t.wMonth, t.wDay), QTime(t.wHour, t.wMinute, t.wSecond));
  // A date or time that does not exist, such as month 0 or 13, leaves the control unchanged.
  if (dt.isValid()) setDateTime(dt);
}

SystemTime VelDateTime::GetSystemTime() const {
  const QDateTime dt = dateTime();
  SystemTime t{};
  t.wYear = static_cast<uint16_t>(dt.date().year());
  t.wMonth = static_cast<uint16_t>(dt.date().month());
  t.wDay = static_cast<uint16_t>(dt.date().day());
  // Qt counts Monday as 1 to Sunday as 7, while SYSTEMTIME has Sunday as 0; 7 % 7 gives 0 and the
  // other days keep their number.
  t.wDayOfWeek = static_cast<uint16_t>(dt.date().dayOfWeek() % 7);
  t.wHour = static_cast<uint16_t>(dt.time().hour());
  t.wMinute = static_cast<uint16_t>(dt.time().minute());
  t.wSecond = static_cast<uint16_t>(dt.time().second());
  return t;
}

// ---- VelStatic

VelStatic::VelStatic(const CtrlDesc& desc, QWidget* parent) : QWidget(parent), image_(LoadPngResource(desc.maxOrImage)) {
  setAccessibleName(QString::fromStdString(desc.caption));
}

void VelStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (!image_.isNull()) p.drawPixmap(4, 4, image_);
}

// ---- VelFlatButton

namespace {
class Balloon : public QWidget {
public:
  Balloon(const QString& text, const QFont& font, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(font);
    // The balloon lies over its siblings, so mouse events must pass through it to whatever is
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    // Box of 149 x 37 with a tail at 30 % of its width pointing down.
    const qreal L = 0, T = 0, R = 149, B = 37;
    // The casts make these whole-number divisions: 149 / 10 gives 14 and 37 / 4 gives 9, the width
    // and height of each corner's ellipse.
    const qreal rx = static_cast<int>(R - L) / 10, ry = static_cast<int>(B - T) / 4;
    QPainterPath path;
    path.moveTo(R - rx / 2, T);
    path.arcTo(R - rx, T, rx, ry, 90, -90);
    path.arcTo(R - rx, B - ry, rx, ry, 0, -90);
    // The tail leaves the lower edge at x = 44.7, reaches its tip at (39.7, 45) and returns to the
    // edge at (39.7, 37).
    const qreal tx = L + 0.3 * (R - L);
    path.lineTo(tx, B);
    path.lineTo(tx - 5, B + 8);
    path.lineTo(tx - 5, B);
    path.arcTo(L, B - ry, rx, ry, 270, -90);
    path.arcTo(L, T, rx, ry, 180, -90);
    path.closeSubpath();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(0xE6FFFFFF));
    p.setPen(QPen(QColor::fromRgba(0x64000000), 1));
    p.drawPath(path);
    p.setPen(Qt::black);
    p.drawText(QRectF(L + 2, T + 2, R - L - 4, B - T - 4), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
  }

private:
  QString text_;
};
}  // namespace

VelFlatButton::VelFlatButton(int id, const QString& caption, int imageNormal, int imageDisabled, const QString& tip,
                             QWidget* parent)
    : QAbstractButton(parent), tip_(tip.left(255)) {
  setProperty("velControlId", id);
  setText(caption);
  normal_ = LoadPngResource(imageNormal);
  disabled_ = LoadPngResource(imageDisabled);
  // Taken from the ids and not from the loaded pixmaps, so the text layout stays the same even
  // when an image fails to load.
  hasNormal_ = imageNormal != 0;
  hasDisabled_ = imageDisabled != 0;
  setFont(QFont(ResolveFontFamily(QStringLiteral("Arial")), 8));
  setFocusPolicy(Qt::StrongFocus);
  hover_.setSingleShot(true);
  hover_.setInterval(kHoverMs);
  connect(&hover_, &QTimer::timeout, this, &VelFlatButton::ShowBalloon);
}

void VelFlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool pressed = isDown();
  // One pixel is taken off because drawRect with a pen of width 1 paints its right and bottom
  // lines just outside the rectangle.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  p.fillRect(r, QColor::fromRgba(0xFFF0F0F0));
  const QPixmap& img = isEnabled() ? normal_ : disabled_;
  const int off = pressed ? 6 : 5;
  int w = 0;
  if (!img.isNull()) {
    p.drawPixmap(off, off, img);
    w = img.width();
  }
  if (!text().isEmpty()) {
    // The text starts 7 pixels after the picture, so a picture 16 wide puts it at 23, and without
    // a picture it starts at 7.
    QRect tr(r.left() + w + 7, r.top() + 4, r.width() - w - 7, r.height() - 6);
    if (pressed) tr.translate(1, 1);
    int align = Qt::AlignLeft | Qt::AlignTop;
    // Without a disabled image the text is left-aligned and centred vertically; with only a
    // disabled image it is centred both ways; with both images it starts at the top left.
    if (!hasDisabled_) align = Qt::AlignLeft | Qt::AlignVCenter;
    else if (!hasNormal_) align = Qt::AlignCenter;
    p.setPen(Qt::black);
    p.drawText(tr, align | Qt::TextWordWrap, text());
  }
  p.setPen(QPen(QColor::fromRgba(0xFF79B6E8), 1));
  p.drawRect(r);
  if (hasFocus()) {
    p.setPen(QPen(QColor::fromRgba(0xFF64C800), 1, Qt::DotLine));
    p.drawRect(r.adjusted(2, 2, -4, -4));
  }
}

void VelFlatButton::enterEvent(QEnterEvent* e) {
  hover_.start();
  QAbstractButton::enterEvent(e);
}

void VelFlatButton::leaveEvent(QEvent* e) {
  // Stopping the timer before hiding keeps a pending balloon from appearing after the pointer has
  // left.
  hover_.stop();
  HideBalloon();
  QAbstractButton::leaveEvent(e);
}

void VelFlatButton::ShowBalloon() {
  // The balloon is a sibling of the button, made in the same parent, so that it can reach beyond
  // the button's edges; without a parent there is nowhere to put it.
  if (tip_.isEmpty() || !parentWidget()) return;
  if (!balloon_) balloon_ = new Balloon(tip_, font(), parentWidget());
  // The box of 37 and the tail of 8 fit into the height of 46, which puts the tip just above the
  // button and about 20 pixels in from its left edge.
  balloon_->setGeometry(x() - 20, y() - 46, 150, 46);
  balloon_->raise();
  balloon_->show();
  balloonVisible_ = true;
}

void VelFlatButton::HideBalloon() {
  if (balloon_) balloon_->hide();
  balloonVisible_ = false;
}

}  // namespace config_controls_qt
