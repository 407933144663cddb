/*
 * Shows the dose history in a window and runs the actions on the instrument. A click asks for
 * consent where something would be lost, talks to the instrument under a wait cursor, then either
 * shows a failure box or passes a new record to Added, which updates history, list and host
 * together. The history in the module is the master copy and the list widget only mirrors it, so a
 * load from the project rebuilds the rows. Captions come from the language file with English
 * fallbacks.
 */
#include "ui/dose_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>

#include "dosecalc/dose_device.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"

namespace dosecalc {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The wait cursor for the length of one instrument action.
struct WaitCursor {
  // Qt stacks override cursors, so each set needs exactly one restore; tying them to a scope keeps
  // them paired on every way out.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// Must cover the place where paintEvent draws the done text, since only this area is repainted
// when the text comes and goes.
constexpr QRect kDoneRect(160, 110, 100, 25);

}  // namespace

// The English text for the key goes along as the default for the lookup.
std::string DoseModule::Text(const char* key, size_t bufferSize) const {
  return modkit::ReadLangString(languageFile, languageIndex, "main", key, DefaultText(key), bufferSize);
}

// Child widgets belong to this window and are deleted with it. The module is not owned here.
DoseWindow::DoseWindow(DoseModule& module, QWidget* container) : QWidget(container), m_(module) {
  setObjectName("Tarsel2RExtraDLLMain");
  // paintEvent fills the whole background itself.
  setAutoFillBackground(false);
  list_ = new QTreeWidget(this);
  list_->setProperty("velControlId", ctl::kList);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setHeaderLabels({T("list_date_time"), DoseCaption()});
  list_->setColumnWidth(0, 260);
  list_->setColumnWidth(1, 180);
  list_->setGeometry(10, 225, 490, 400);

  Button(T("btn_get"), ctl::kGet, 10, 200, 85);
  auto* clearDose = Button(T("btn_clear_acc_dose"), ctl::kClearDose, 100, 200, 150);
  Button(T("btn_clear_list"), ctl::kClearList, 255, 200, 110);
  Button(T("btn_copy_to_clip"), ctl::kCopy, 370, 200, 130);
  auto* shutDown = Button(T("btn_shutdown"), ctl::kShutDown, 10, 110, 150);
  // Only the full mask counts as administrator; with any bit missing, both buttons that change the
  // instrument are disabled.
  const bool administrator = m_.record.accessMask == 0xFF;
  clearDose->setEnabled(administrator);
  shutDown->setEnabled(administrator);

  doneTimer_ = new QTimer(this);
  doneTimer_->setSingleShot(true);
  connect(doneTimer_, &QTimer::timeout, this, [this] {
    done_ = false;
    update(kDoneRect);
  });
  // The module may already hold records when the window opens.
  RebuildList();
}

// Creates a child button and connects it by id. A new button needs its own case here, or it will
// show but do nothing.
QPushButton* DoseWindow::Button(const QString& text, int id, int x, int y, int w) {
  auto* b = new QPushButton(text, this);
  b->setProperty("velControlId", id);
  b->setFlat(true);
  b->setGeometry(x, y, w, 25);
  switch (id) {
    case ctl::kGet: connect(b, &QPushButton::clicked, this, &DoseWindow::OnGet); break;
    case ctl::kClearDose: connect(b, &QPushButton::clicked, this, &DoseWindow::OnClearDose); break;
    case ctl::kClearList: connect(b, &QPushButton::clicked, this, &DoseWindow::OnClearList); break;
    case ctl::kCopy: connect(b, &QPushButton::clicked, this, &DoseWindow::OnCopy); break;
    case ctl::kShutDown: connect(b, &QPushButton::clicked, this, &DoseWindow::OnShutDown); break;
    default: break;
  }
  return b;
}

QString DoseWindow::T(const char* key, size_t size) const { return Q(m_.Text(key, size)); }

QString DoseWindow::DoseCaption() const { return T(m_.record.useSvUnit ? "list_dose_usv" : "list_dose_ur"); }

// Modules know the host's main window as the parent of their container.
QWidget* DoseWindow::HostMain() const { return parentWidget() ? parentWidget()->parentWidget() : nullptr; }

// Used when the history has been replaced as a whole; single readings go through AddRow, which
// leaves the other rows alone.
void DoseWindow::RebuildList() {
  list_->clear();
  for (const auto& r : m_.history.records()) AddRow(r);
}

void DoseWindow::AddRow(const DoseRecord& r) {
  // Creating the item with the list as its parent appends it and hands over ownership.
  auto* item = new QTreeWidgetItem(list_);
  item->setText(0, Q(DateTimeText(m_.record, r.time)));
  item->setText(1, Q(DoseText(m_.record, r.dose)));
}

// Keeps history and list in step, one row for each record in the same order, and then tells the
// host that the project has changed.
void DoseWindow::Added(const DoseRecord& r) {
  m_.history.Append(r);
  AddRow(r);
  modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
}

void DoseWindow::Fail(const char* key) {
  QMessageBox::critical(this, T("msg_title_error"), T(key, 100));
}

bool DoseWindow::Ask(const char* key) {
  return QMessageBox::question(this, T("msg_title_alert"), T(key, 100), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

void DoseWindow::OnGet() {
  std::optional<uint32_t> dose;
  {
    WaitCursor wait;
    dose = ReadDose(m_.record.link, m_.record.dumpEnabled);
  }
  if (!dose) return Fail("msg_get_fail");
  // Stamped with the time after the reply has arrived, not the time of the click.
  Added(DoseRecord{LocalNow(), *dose});
}

void DoseWindow::OnClearDose() {
  if (!Ask("msg_prompt_clear_accdose")) return;
  bool ok;
  {
    WaitCursor wait;
    ok = ClearDose(m_.record.link, m_.record.dumpEnabled);
  }
  if (!ok) return Fail("msg_clear_fail");
  // The zero record marks the moment of the clear in the history.
  Added(DoseRecord{LocalNow(), 0});
}

void DoseWindow::OnShutDown() {
  if (!Ask("msg_prompt_shutdown")) return;
  bool ok;
  {
    WaitCursor wait;
    ok = ShutDown(m_.record.link, m_.record.dumpEnabled);
  }
  if (!ok) return Fail("msg_shutdown_fail");
  done_ = true;
  update(kDoneRect);
  // Starting a running timer restarts it, so a second shutdown shows the text for a full three
  // seconds again.
  doneTimer_->start(3000);
}

void DoseWindow::OnClearList() {
  // Nothing to lose, so no question and no change notice.
  if (m_.history.records().empty()) return;
  if (!Ask("msg_prompt_clear_list")) return;
  // Clear, not Reset: the history stays touched, so the emptied list is saved over the stored one.
  m_.history.Clear();
  list_->clear();
  modkit_ui::PostHostMessage(HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
}

void DoseWindow::OnCopy() {
  // Built from the history, not from the widget, so the selection has no influence on what is
  // copied.
  const std::string text = ClipboardText(m_.record, m_.Text("list_date_time"),
                                         m_.Text(m_.record.useSvUnit ? "list_dose_usv" : "list_dose_ur"),
                                         m_.history.records());
  if (QClipboard* clip = QGuiApplication::clipboard()) clip->setText(Q(text));
}

bool DoseWindow::event(QEvent* e) {
  // The type check is what makes the cast below valid. Host messages with an unknown number are
  // consumed as well and do not reach QWidget.
  if (e->type() != modkit_ui::HostMessage::eventType()) return QWidget::event(e);
  auto* m = static_cast<modkit_ui::HostMessage*>(e);
  if (m->message() == WM_DOSE_DATA_LOADED) RebuildList();
  return true;
}

void DoseWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Leaves 230 pixels above the list and 10 below: a height of 640 gives 400, and below 240 the
  // list shrinks to 0 instead of going negative.
  list_->setGeometry(10, 230, 490, std::max(0, height() - 240));
}

void DoseWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // Spans the same 575 pixels as the rules drawn below; the colour has faded to white at 80
  // percent, which is x = 470.
  QLinearGradient g(QPointF(10, 10), QPointF(585, 10));
  g.setColorAt(0.0, QColor::fromRgba(0xFF6464FF));
  g.setColorAt(0.8, QColor::fromRgba(0xFFFFFFFF));
  g.setColorAt(1.0, QColor::fromRgba(0xFFFFFFFF));
  for (int y : {59, 102, 194}) p.fillRect(QRectF(10, y, 575, 1), g);
  // Here y is the top of the text, while drawText wants the baseline, so the ascent is added. The
  // grey copy is drawn first, one pixel right and down, so the black text lies over it.
  auto shadowed = [&](const QString& text, int x, int y, int px) {
    QFont f("Arial");
    f.setPixelSize(px);
    p.setFont(f);
    const int base = y + QFontMetrics(f).ascent();
    p.setPen(QColor::fromRgba(0xFFC0C0C0));
    p.drawText(x + 1, base + 1, text);
    p.setPen(Qt::black);
    p.drawText(x, base, text);
  };
  shadowed(T("fullname"), 10, 20, 24);
  shadowed(T("string_shutdown_device"), 10, 80, 16);
  shadowed(T("string_dose_operation"), 10, 170, 16);
  // Set by OnShutDown and cleared by the timer; the text starts at the top left corner of
  // kDoneRect.
  if (done_) {
    QFont f("Arial");
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(160, 110 + QFontMetrics(f).ascent(), T("string_done"));
  }
}

}  // namespace dosecalc
