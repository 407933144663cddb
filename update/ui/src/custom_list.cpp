/*
 * Shows the update rows as a scrolling, skinned table and turns mouse input into calls on owner_.
 * Rows, geometry and mouse state sit in model_; the widget hands it viewport points with the
 * client width and scroll offset, repaints what changed and forwards the request that comes back.
 * Painting asks the model for the same rectangles that hit testing uses, so the two agree. While
 * redraw_ is off, repaints and scroll range updates are held back until SetRedraw(true). The
 * firmware list reuses all of this with its own press, release and row painting.
 */
#include "update_ui/custom_list.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "update_engine/system_services.h"
#include "update_ui/skin_access.h"
#include "update_ui/ui_texts.h"

namespace velmora::update::ui {

namespace {

constexpr QRgb kTextColour = qRgb(73, 73, 73);
constexpr QRgb kGrey = qRgb(128, 128, 128);
constexpr char kHeaderImage[] = "List\\SoftManager_301.png";
constexpr char kRowImage[] = "List\\SoftManager_129.png";
constexpr char kSelectedImage[] = "List\\zjbb_item_bkg_over.png";
constexpr char kProgressImage[] = "List\\SoftManager_222.png";
constexpr char kButtonImage[] = "List\\allsoft_timersort.png";
constexpr char kNotesImage[] = "List\\newfeature.ico";
constexpr char kFolderImage[] = "List\\OpenFolder.ico";

QString q(const std::string& s) { return QString::fromStdString(s); }

// A negative height is a character height in pixels, so -12 gives a 12 pixel font. Zero or a
// positive height leaves Qt's default size, and an empty face leaves its default family.
QFont fontOf(const FontRecord& r, bool bold = false) {
  QFont f;
  if (!r.face.empty()) f.setFamily(q(r.face));
  if (r.height < 0) f.setPixelSize(-r.height);
  f.setBold(bold);
  return f;
}

// Font and pen stay set on the painter afterwards, so code that draws lines after a text has to
// set its own pen first. The default flags keep the text on one line, centred vertically.
void drawText(QPainter& p, const QRect& r, const std::string& text, QRgb colour, const QFont& font,
              int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine) {
  p.setFont(font);
  p.setPen(QColor(colour));
  p.drawText(r, flags, q(text));
}

}  // namespace

// The row bands are one column of their image stretched across the row.
static void DrawSkinColumn(QPainter& p, const QRect& target, const char* name, int x) {
  // Column x must exist in the image: x = 1 needs a picture at least two pixels wide. Otherwise
  // nothing is drawn and the white background from paintEvent stays.
  const QImage* image = SkinGetImage(name);
  if (!image || image->isNull() || image->width() <= x) return;
  DrawSkinImage(p, target, name, QRectF(x, 0, 1, image->height()));
}

// An empty source rectangle means the whole image. Smoothing is off so that a stretched column, or
// one frame of a strip, does not blend with the pixels beside it; save and restore keep that
// setting from reaching the caller's later drawing.
void DrawSkinImage(QPainter& p, const QRectF& target, const char* name, const QRectF& source) {
  const QImage* image = SkinGetImage(name);
  if (!image || image->isNull()) return;
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(target, *image, source.isNull() ? QRectF(image->rect()) : source);
  p.restore();
}

QFont CDlgCustomList::HeadingFont() { return fontOf(MakeHeadingFont()); }
QFont CDlgCustomList::RegularFont() { return fontOf(MakeRegularFont()); }

// If fonts for simplified Chinese are installed and the configured face is not among them, the
// first of them replaces it. With none installed the configured face stays, as there is nothing
// better to switch to.
QFont CDlgCustomList::FaceFont() {
  QFont f = fontOf(MakeFaceFont());
  const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
  if (!cjk.isEmpty() && !cjk.contains(f.family())) f.setFamily(cjk.first());
  return f;
}

CDlgCustomList::CDlgCustomList(QWidget* parent) : CDlgCustomList(ListModel::Kind::Software, parent) {}

CDlgCustomList::CDlgCustomList(ListModel::Kind kind, QWidget* parent) : QAbstractScrollArea(parent), model_(kind) {
  viewport()->setMouseTracking(true);
  // Hover events arrive with no button held, and viewportEvent depends on them for the hot part
  // and the cursor shape.
  viewport()->setAttribute(Qt::WA_Hover);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(kRowHeight);
  // The model needs the frame sizes before the first hit test or paint, since its button
  // rectangles come from them.
  refreshImageSizes();
}

// The model loads no images itself and is only told their sizes. A missing image is passed as an
// empty size or 0, which the model ignores, keeping the size it had.
void CDlgCustomList::refreshImageSizes() {
  const QImage* button = SkinGetImage(kButtonImage);
  const QImage* progress = SkinGetImage(kProgressImage);
  model_.setImageSizes(button ? button->size() : QSize(), progress ? progress->height() : 0);
}

int CDlgCustomList::scroll() const { return verticalScrollBar()->value(); }
int CDlgCustomList::clientWidth() const { return viewport()->width(); }

// Setting the range also clamps the current value, so a list that was scrolled to its end is
// pulled back when rows disappear or the viewport grows. The repaint covers the whole viewport
// because rows may have moved.
void CDlgCustomList::updateScrollRange() {
  const int maximum = model_.scrollMaximum(viewport()->height());
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, maximum);
  viewport()->update();
}

// Mirrors the rows as dynamic properties, readable through QObject::property without access to the
// model. A row with no caption of its own is published with the shared button caption, the text
// paintRow draws for it. These are copies, so whatever changes a name, a caption or the selection
// has to publish again.
void CDlgCustomList::publishState() {
  QStringList names, captions;
  for (const auto& r : model_.rows()) {
    names << q(r.name);
    captions << q(r.caption.empty() ? model_.buttonCaption() : r.caption);
  }
  setProperty("rowNames", names);
  setProperty("rowCaptions", captions);
  setProperty("selectedRow", model_.selected());
}

// The properties are published in both directions, but the scroll range and the repaint wait for
// on. A batch of additions between SetRedraw(false) and SetRedraw(true) therefore costs one layout
// update instead of one for each row.
void CDlgCustomList::SetRedraw(bool on) {
  redraw_ = on;
  publishState();
  if (on) updateScrollRange();
}

// A row of -1 has no rectangle and is skipped, so callers can pass the old hot, pressed or
// selected row without checking it. The rectangle is widened by two pixels on each side to take in
// drawing at its edges.
void CDlgCustomList::repaintPart(int row, int part) {
  if (!redraw_) return;
  if (auto r = model_.GetItemRect(row, part, clientWidth(), scroll())) viewport()->update(r->adjusted(-2, -2, 2, 2));
}

// The result is the place the row took in the sorted list. A later addition that sorts before it
// moves it down, so row numbers should not be kept across additions.
int CDlgCustomList::AddRow(int index, const std::string& iconPath, const std::string& name,
                           const std::string& linkText, const std::string& secondLine, const std::string& sizeText,
                           const std::string& latestVersion, const std::string& dateText, int hasNotes) {
  const int row = model_.AddRow(index, iconPath, name, linkText, secondLine, sizeText, latestVersion, dateText, hasNotes);
  if (redraw_) updateScrollRange();
  publishState();
  return row;
}

int CDlgCustomList::SetRow(int row, const std::string& iconPath, const std::string& name,
                           const std::string& secondLine, const std::string& latestVersion,
                           const std::string& sizeText, const std::string& linkText, const std::string& dateText,
                           int hasNotes) {
  const int ok = model_.SetRow(row, iconPath, name, secondLine, latestVersion, sizeText, linkText, dateText, hasNotes);
  if (ok) repaintPart(row, kPartRow);
  publishState();
  return ok;
}

void CDlgCustomList::RemoveRowByIndex(int index) {
  model_.RemoveRowByIndex(index);
  // The cache is keyed by index, like the model's icon paths. Without this, a later row with the
  // same index would show the removed row's picture.
  iconCache_.erase(index);
  if (redraw_) updateScrollRange();
  publishState();
}

void CDlgCustomList::Clear() {
  model_.Clear();
  iconCache_.clear();
  if (redraw_) updateScrollRange();
  publishState();
}

void CDlgCustomList::SetButtonText(int row, const std::string& text) {
  model_.SetButtonText(row, text);
  repaintPart(row, kPartRow);
  publishState();
}

// The whole row is repainted because the progress text lies to the right of the bar's own
// rectangle. The published properties hold no progress, so they need no update here.
void CDlgCustomList::SetRowProgress(int row, int value, const std::string& text) {
  model_.SetRowProgress(row, value, text);
  repaintPart(row, kPartRow);
}

// Uses the cursor position at the moment of the call, not that of an event, so it can be asked
// outside a mouse handler.
bool CDlgCustomList::IsOverLink() const {
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  return model_.IsOverLink(p, viewport()->width(), verticalScrollBar()->value());
}

// Loads an icon on first use and keeps it. A missing path or unreadable file is cached as a null
// icon too, so the disk is not tried again at every paint. The argument is the row's index value,
// not its position in the list.
const QIcon& CDlgCustomList::iconFor(int index) {
  auto it = iconCache_.find(index);
  if (it != iconCache_.end()) return it->second;
  QIcon icon;
  auto path = model_.icons().find(index);
  if (path != model_.icons().end()) {
    QImage image(q(path->second));
    if (!image.isNull()) icon = QIcon(QPixmap::fromImage(image));
  }
  return iconCache_.emplace(index, icon).first->second;
}

void CDlgCustomList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The height decides the scroll range and the width decides the columns, so a resize needs both
  // the new range and the full repaint that comes with it.
  if (redraw_) updateScrollRange();
}

// Rows are painted at offsets taken from scroll(), so a repaint is enough and no pixels have to be
// moved.
void CDlgCustomList::scrollContentsBy(int, int) { viewport()->update(); }

void CDlgCustomList::wheelEvent(QWheelEvent* e) {
  // A list that fits its window does not move.
  if (model_.contentHeight() <= viewport()->height()) return;
  const int delta = e->angleDelta().y();
  // A common wheel notch reports 120, which moves the list 120 pixels. Turning towards the user
  // gives a negative delta and so a larger scroll value; the scroll bar clamps the result to its
  // range.
  verticalScrollBar()->setValue(scroll() - delta);
  viewport()->update();
}

bool CDlgCustomList::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::HoverMove || e->type() == QEvent::HoverEnter) {
    const QPoint p = static_cast<QHoverEvent*>(e)->position().toPoint();
    // MouseMove overwrites the hot row and part, so the old pair is read first; both places need a
    // repaint, one to lose the highlight and one to gain it.
    const int oldRow = model_.hotRow(), oldPart = model_.hotPart();
    if (model_.MouseMove(p, clientWidth(), scroll())) {
      repaintPart(oldRow, oldPart);
      repaintPart(model_.hotRow(), model_.hotPart());
    }
    // Set on every move, even when the hot part is unchanged, because the notes zone is a narrow
    // strip inside the row part and entering it changes no part.
    viewport()->setCursor(model_.IsOverLink(p, clientWidth(), scroll()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  return QAbstractScrollArea::viewportEvent(e);
}

void CDlgCustomList::mouseMoveEvent(QMouseEvent* e) { QAbstractScrollArea::mouseMoveEvent(e); }

// Without this the last button under the pointer would keep its hot frame after the pointer has
// gone.
void CDlgCustomList::leaveEvent(QEvent* e) {
  const int oldRow = model_.hotRow(), oldPart = model_.hotPart();
  if (model_.MouseLeave()) repaintPart(oldRow, oldPart);
  QAbstractScrollArea::leaveEvent(e);
}

void CDlgCustomList::mousePressEvent(QMouseEvent* e) {
  setFocus();
  if (e->button() != Qt::LeftButton) return;
  // The old selection is read before MouseDown replaces it, so that both the band losing the
  // highlight and the one gaining it are repainted.
  const int oldSelected = model_.selected();
  ListRequest req = model_.MouseDown(e->position().toPoint(), clientWidth(), scroll());
  if (model_.selected() != oldSelected) {
    repaintPart(oldSelected, kPartRow);
    repaintPart(model_.selected(), kPartRow);
    publishState();
  }
  repaintPart(model_.pressedRow(), model_.pressedPart());
  // The owner is called last, when selection, repaint requests and published state are already up
  // to date.
  if (!req.notesName.empty() && owner_) owner_->OpenSoftwareNotes(req.notesName);
}

void CDlgCustomList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // MouseUp clears the pressed row, so it has to be read beforehand to repaint the right one.
  const int pressedRow = model_.pressedRow(), pressedPart = model_.pressedPart();
  ListRequest req = model_.MouseUp(e->position().toPoint(), clientWidth(), scroll());
  // The whole row is repainted, not just the button: a click can start the row, which swaps the
  // date for the progress bar and changes the second button.
  repaintPart(pressedRow, kPartRow);
  (void)pressedPart;
  publishState();
  if (req.message && owner_) owner_->PostListMessage(req.message, req.row);
}

// The header is drawn at -scroll(), so it moves away with the rows instead of staying at the top.
// Captions and xs are parallel arrays of count entries.
void CDlgCustomList::paintHeader(QPainter& p, const char* const* captions, const int* xs, int count) {
  const QImage* header = SkinGetImage(kHeaderImage);
  if (header && !header->isNull())
    DrawSkinImage(p, QRectF(0, -scroll(), clientWidth(), kHeaderHeight), kHeaderImage,
                  QRectF(1, 0, 1, header->height()));
  const QFont heading = HeadingFont();
  for (int i = 0; i < count; ++i)
    drawText(p, QRect(xs[i], -scroll(), clientWidth() - 25, kHeaderHeight), captions[i], kTextColour, heading);
}

// The strip holds four frames side by side: 0 plain, 1 hot, 2 pressed, 3 disabled. The first pixel
// column of each frame is left out, so with a strip 288 wide a frame is 72 and frame 2 is taken
// from x 145 with width 71. Without the strip a grey outline stands in.
void CDlgCustomList::paintButton(QPainter& p, const QRect& r, int frame, const std::string& caption, bool grey,
                                 bool pressed) {
  const QImage* strip = SkinGetImage(kButtonImage);
  if (strip && !strip->isNull()) {
    const qreal w = strip->width() / 4.0;
    DrawSkinImage(p, r, kButtonImage, QRectF(frame * w + 1, 0, w - 1, strip->height()));
  } else {
    p.setPen(QColor(kGrey));
    // A one pixel pen draws the right and bottom edges just outside the rectangle it is given,
    // hence the -1.
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  // Moving only the top edge down by 2 lowers the centred caption by about one pixel, which gives
  // the pressed look.
  QRect text = pressed ? r.adjusted(0, 2, 0, 0) : r;
  drawText(p, text, caption, grey ? kGrey : qRgb(0, 0, 0), RegularFont(), Qt::AlignCenter | Qt::TextSingleLine);
}

// Pairs each caption with its left edge, worked out from the same columns as the rows. For the
// software list at width 800 the columns start at 25, 290, 340, 420 and 590, which puts the
// captions at 147, 350, 423 and 606.
std::vector<std::pair<std::string, int>> CDlgCustomList::headerCaptions() const {
  const Columns c = model_.columns(clientWidth());
  if (model_.kind() == ListModel::Kind::Software)
    return {{UiString(106), (c.c[1] - c.c[0]) / 2 + 15},
            {UiString(109), c.c[2] + (c.c[3] - c.c[2]) / 8},
            {UiString(111), c.c[3] + (c.c[4] - c.c[3]) / 50},
            {UiString(120), c.c[4] + 16}};
  // Each caption over the column its rows are painted in: at the places
  // of the software list's captions "Latest Version" and "Size" would run
  // into each other.
  return {{UiString(106), c.c[1] / 2}, {UiString(129), c.c[2] + 30}, {UiString(109), c.c[3]}, {UiString(111), c.c[4]},
          {UiString(120), c.c[6] + 16}};
}

// Measures the captions in the font paintHeader uses, for an unscrolled list: the top is 0
// whatever the scroll position.
std::vector<QRect> CDlgCustomList::HeaderCaptionRects() const {
  const QFontMetrics m(HeadingFont());
  std::vector<QRect> out;
  for (const auto& [text, x] : headerCaptions()) out.emplace_back(x, 0, m.horizontalAdvance(q(text)), kHeaderHeight);
  return out;
}

// Has to match textW in paintRow: from the icon's right edge plus 8 pixels up to the second
// column.
int CDlgCustomList::NameWidth() const {
  const Columns c = model_.columns(clientWidth());
  return c.c[1] - (c.c[0] + kIconSize + 8);
}

void CDlgCustomList::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.fillRect(e->rect(), Qt::white);
  const auto captions = headerCaptions();
  std::vector<const char*> texts;
  std::vector<int> xs;
  // The pointers refer to the strings inside captions, which must stay alive and unchanged until
  // paintHeader returns.
  for (const auto& [text, x] : captions) {
    texts.push_back(text.c_str());
    xs.push_back(x);
  }
  paintHeader(p, texts.data(), xs.data(), static_cast<int>(xs.size()));
  for (int row = 0; row < model_.GetRowCount(); ++row) {
    auto band = model_.GetItemRect(row, kPartRow, clientWidth(), scroll());
    // Rows outside the dirty area are skipped, so a progress update repaints one row and not the
    // whole list.
    if (band && band->intersects(e->rect())) paintRow(p, row);
  }
}

// The row must be valid, as the rectangles are used without a check; paintEvent calls this just
// for rows that have a band. The band goes first because everything else is drawn over it.
void CDlgCustomList::paintRow(QPainter& p, int row) {
  const ListRow& r = *model_.row(row);
  const int cx = clientWidth();
  const Columns c = model_.columns(cx);
  const QRect band = *model_.GetItemRect(row, kPartRow, cx, scroll());
  if (row == model_.selected()) DrawSkinColumn(p, band, kSelectedImage, 1);
  else DrawSkinColumn(p, band, kRowImage, 0);
  const QIcon& icon = iconFor(r.index);
  if (!icon.isNull()) icon.paint(&p, QRect(c.c[0], band.top() + 12, kIconSize, kIconSize));
  const QFont heading = HeadingFont(), regular = RegularFont();
  const int textX = c.c[0] + kIconSize + 8, textW = c.c[1] - c.c[0] - kIconSize - 8;
  drawText(p, QRect(textX, band.top() + 5, textW, 28), r.latestVersion.empty() ? r.name : r.name + " v" + r.latestVersion,
           kTextColour, heading);
  drawText(p, QRect(textX, band.top() + 28, textW, 23), r.secondLine, kTextColour, regular);
  if (!r.latestVersion.empty() && r.hasNotes) {
    if (const QImage* notes = SkinGetImage(kNotesImage))
      DrawSkinImage(p, QRect(c.c[1], band.top() + (kRowHeight - notes->height() - 4) / 2, notes->width() + 2,
                             notes->height() + 2),
                    kNotesImage);
  }
  drawText(p, QRect(c.c[2], band.top(), c.c[3] - c.c[2], kRowHeight), r.sizeText, kTextColour, regular);
  // A started row shows its bar and progress text in the place where other rows show the date.
  if (r.started) {
    const QRect bar = *model_.GetItemRect(row, kPartProgress, cx, scroll());
    const QImage* img = SkinGetImage(kProgressImage);
    // The middle piece is what remains after two 5 pixel caps, so the image has to be wider than
    // 10.
    if (img && !img->isNull() && img->width() > 10) {
      // The image stacks two bars of equal height, the fill in the upper half and the empty track
      // in the lower, so h is both the bar's height and the track's source offset.
      const int h = img->height() / 2, y = band.top() + (kRowHeight - h) / 2;
      // Draws a bar of any width without distorting its ends: two 5 pixel caps and a stretched
      // middle. A width of 60 gets a 50 pixel middle; a width of 8 has no middle and its caps
      // overlap at 3 and 4; below 5 just the start of the left cap is shown.
      auto threePart = [&](int srcY, int width) {
        if (width <= 0) return;
        if (width < 5) {
          DrawSkinImage(p, QRectF(c.c[3], y, width, h), kProgressImage, QRectF(0, srcY, width, h));
          return;
        }
        DrawSkinImage(p, QRectF(c.c[3], y, 5, h), kProgressImage, QRectF(0, srcY, 5, h));
        if (width > 10)
          DrawSkinImage(p, QRectF(c.c[3] + 5, y, width - 10, h), kProgressImage,
                        QRectF(5, srcY, img->width() - 10, h));
        DrawSkinImage(p, QRectF(c.c[3] + width - 5, y, 5, h), kProgressImage, QRectF(img->width() - 5, srcY, 5, h));
      };
      // The track goes first at full width; the fill is painted over its left part.
      threePart(h, kProgressWidth);
      // Multiplying before dividing keeps the fraction: 1 of 3 gives a third of the width, where 1
      // / 3 alone would be 0. A maximum of 0 gives an empty bar, and the fill is capped at the
      // track's width.
      const int fill = r.progressMax > 0 ? r.progressValue * kProgressWidth / r.progressMax : 0;
      threePart(0, std::min(fill, kProgressWidth));
    } else {
      p.setPen(QColor(kGrey));
      p.drawRect(bar.adjusted(0, 0, -1, -1));
      p.fillRect(QRect(bar.left(), bar.top(), r.progressValue * kProgressWidth / std::max(1, r.progressMax), bar.height()),
                 QColor(40, 67, 173));
    }
    const int progressImageWidth = img ? img->width() : kProgressWidth;
    drawText(p, QRect(c.c[3] + progressImageWidth + 20, band.top(), c.c[4] - c.c[3], kRowHeight), r.progressText,
             kTextColour, regular);
  } else {
    drawText(p, QRect(c.c[3], band.top(), c.c[4] - c.c[3], kRowHeight), r.dateText, kTextColour, regular);
  }
  if (!r.buttonHidden) {
    const bool pressed = model_.pressedRow() == row && model_.pressedPart() == kPartButton;
    const bool hot = model_.hotRow() == row && model_.hotPart() == kPartButton;
    // Disabled wins over pressed and pressed over hot, so a disabled button under the pointer
    // stays grey.
    const int frame = r.buttonDisabled ? 3 : pressed ? 2 : hot ? 1 : 0;
    paintButton(p, *model_.GetItemRect(row, kPartButton, cx, scroll()), frame,
                r.caption.empty() ? model_.buttonCaption() : r.caption, r.buttonDisabled != 0, pressed);
  }
  // The rectangle depends on folderIcon: icon sized for the folder, frame sized for the button, as
  // in the model.
  const QRect second = *model_.GetItemRect(row, kPartSecond, cx, scroll());
  if (r.folderIcon) {
    // The folder takes the second button's place; without a latest version the place stays blank.
    if (!r.latestVersion.empty()) DrawSkinImage(p, second, kFolderImage);
  } else {
    const bool pressed = model_.pressedRow() == row && model_.pressedPart() == kPartSecond;
    const bool hot = model_.hotRow() == row && model_.hotPart() == kPartSecond;
    const int frame = r.cancelInactive ? 3 : pressed ? 2 : hot ? 1 : 0;
    paintButton(p, second, frame, r.secondCaption.empty() ? model_.secondCaption() : r.secondCaption,
                r.cancelInactive != 0, pressed);
  }
}

CFWDlgCustomList::CFWDlgCustomList(QWidget* parent) : CDlgCustomList(ListModel::Kind::Firmware, parent) {}

// Selection is handled as in the software list, but notes are opened through OpenFirmwareNotes.
void CFWDlgCustomList::mousePressEvent(QMouseEvent* e) {
  setFocus();
  if (e->button() != Qt::LeftButton) return;
  const int oldSelected = model_.selected();
  ListRequest req = model_.MouseDown(e->position().toPoint(), clientWidth(), scroll());
  if (model_.selected() != oldSelected) {
    repaintPart(oldSelected, kPartRow);
    repaintPart(model_.selected(), kPartRow);
  }
  if (!req.notesName.empty() && owner_) owner_->OpenFirmwareNotes(req.notesName);
}

void CFWDlgCustomList::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Read before MouseUp resets it, or the pressed frame would stay on screen.
  const int pressedRow = model_.pressedRow();
  ListRequest req = model_.MouseUp(e->position().toPoint(), clientWidth(), scroll());
  repaintPart(pressedRow, kPartRow);
  if (req.message && owner_) owner_->PostListMessage(req.message, req.row);
}

void CFWDlgCustomList::paintRow(QPainter& p, int row) {
  const ListRow& r = *model_.row(row);
  const int cx = clientWidth();
  const Columns c = model_.columns(cx);
  const QRect band = *model_.GetItemRect(row, kPartRow, cx, scroll());
  if (row == model_.selected()) DrawSkinColumn(p, band, kSelectedImage, 1);
  else DrawSkinColumn(p, band, kRowImage, 0);
  // The instrument's picture by its family, the upper half of the product id.
  if (const QImage* picture = GetSkinImage(uint32_t(r.index) >> 16)) {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(c.c[0], band.top() + (kRowHeight - kIconSize) / 2, kIconSize, kIconSize), *picture);
    p.restore();
  }
  const QFont heading = HeadingFont(), regular = RegularFont();
  const int textX = c.c[0] + kIconSize + 8;
  // A name longer than its column goes on to a second line rather than
  // being cut.
  drawText(p, QRect(textX, band.top(), c.c[1] - textX, kRowHeight), r.name, kTextColour, heading,
           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
  if (!r.latestVersion.empty() && r.hasNotes) {
    if (const QImage* notes = SkinGetImage(kNotesImage))
      DrawSkinImage(p, QRect(c.c[1], band.top() + (kRowHeight - notes->height() - 4) / 2, notes->width() + 2,
                             notes->height() + 2),
                    kNotesImage);
  }
  // The 30 pixel shift matches the caption above it in headerCaptions. Size and date follow one
  // column further right than in the software list.
  drawText(p, QRect(c.c[2] + 30, band.top(), c.c[3] - c.c[2], kRowHeight), r.secondLine, kTextColour, regular);
  drawText(p, QRect(c.c[3], band.top(), c.c[4] - c.c[3], kRowHeight), r.sizeText, kTextColour, regular);
  drawText(p, QRect(c.c[4], band.top(), c.c[5] - c.c[4], kRowHeight), r.dateText, kTextColour, regular);
  // iconPath is the download address here. SetRow can change it without touching buttonHidden, so
  // both are tested before the button is drawn.
  if (!r.buttonHidden && !r.iconPath.empty()) {
    const bool pressed = model_.pressedRow() == row && model_.pressedPart() == kPartButton;
    const bool hot = model_.hotRow() == row && model_.hotPart() == kPartButton;
    const int frame = r.buttonDisabled ? 3 : pressed ? 2 : hot ? 1 : 0;
    paintButton(p, *model_.GetItemRect(row, kPartButton, cx, scroll()), frame, r.caption, r.buttonDisabled != 0,
                pressed);
  }
}

}  // namespace velmora::update::ui
