#include "modkit_ui/process_dlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "modkit/lang_text.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "modkit_ui/ring_image.h"

namespace modkit_ui {

namespace {

// The dialog's template in dialog units, turned into pixels at the base
// units of the 8-point dialog font (6 x 13 per 4 x 8 units).
QRect dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

constexpr int kTextSize = 30;
constexpr const char* kSection = "dlg_process";

}  // namespace

CProcessDlg::CProcessDlg(QWidget* owner, Job job)
    : QDialog(owner), job_(std::move(job)), ringImage_(DefaultRingImage()) {
  setFixedSize(dlu(0, 0, 233, 42).size());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel_->setGeometry(dlu(173, 2, 54, 15));
  cancel_->setProperty(kControlIdProperty, kProcessCancelId);
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });

  bar_ = new QProgressBar(this);
  bar_->setGeometry(dlu(38, 4, 130, 8));
  bar_->setRange(0, 1000);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setProperty(kControlIdProperty, kProcessBarId);

  seconds_ = new QLabel(QStringLiteral("0"), this);
  seconds_->setGeometry(dlu(213, 19, 14, 20));
  seconds_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  seconds_->setProperty(kControlIdProperty, kProcessSecondsId);

  status_ = new QLabel(this);
  status_->setGeometry(dlu(38, 19, 130, 20));
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setWordWrap(true);
  status_->setProperty(kControlIdProperty, kProcessStatusId);

  timeLabel_ = new QLabel(QStringLiteral("Time Elapsed"), this);
  timeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  timeLabel_->setProperty(kControlIdProperty, kProcessTimeLabelId);
  PlaceTimeRow();

  secondTimer_.setInterval(1000);
  connect(&secondTimer_, &QTimer::timeout, this, [this] { onSecondTick(); });
  ringTimer_.setInterval(30);
  connect(&ringTimer_, &QTimer::timeout, this, [this] { onRingTick(); });
}

CProcessDlg::~CProcessDlg() {
  // Nothing is killed: the job is asked to stop and waited for.
  cancelEvent_.set();
  worker_.stopAndJoin();
}

void CProcessDlg::LoadTexts(const std::filesystem::path& langFile, int languageIndex, std::string_view captionKey,
                            std::string_view captionDefault) {
  auto text = [&](std::string_view key, std::string_view dflt) {
    return QString::fromStdString(modkit::ReadLangString(langFile, languageIndex, kSection, key, dflt, kTextSize));
  };
  setWindowTitle(text(captionKey, captionDefault));
  timeLabel_->setText(text("time_elapsed", "Time elapsed:"));
  cancel_->setText(text("cancel", "&Cancel"));
  PlaceTimeRow();
}

void CProcessDlg::PlaceTimeRow() {
  // The label reads on one line beside its seconds: from its place in the
  // template it takes the width its text needs, the seconds follow it, and
  // the dialog widens when they would pass its edge.
  const QRect label = dlu(174, 19, 37, 20), seconds = dlu(213, 19, 14, 20), dialog = dlu(0, 0, 233, 42);
  const int width = std::max(label.width(), timeLabel_->sizeHint().width());
  timeLabel_->setGeometry(label.left(), label.top(), width, label.height());
  const int secondsLeft = label.left() + width + (seconds.left() - label.left() - label.width());
  seconds_->setGeometry(secondsLeft, seconds.top(), seconds.width(), seconds.height());
  const int margin = dialog.width() - seconds.left() - seconds.width();
  setFixedSize(std::max(dialog.width(), secondsLeft + seconds.width() + margin), dialog.height());
}

void CProcessDlg::SetStatusText(const QString& text) { status_->setText(text); }

void CProcessDlg::SetProgressPos(int pos) { bar_->setValue(std::clamp(pos, 0, 1000)); }

void CProcessDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!started_) start();
}

void CProcessDlg::start() {
  started_ = true;
  ended_ = false;
  // Centred across the host window, a third of the way down.
  if (QWidget* owner = parentWidget()) {
    QRect host = owner->window()->frameGeometry();
    move(host.left() + (host.width() - width()) / 2, host.top() + (host.height() - height()) / 3);
  }
  elapsed_.start();
  secondTimer_.start();
  ringTimer_.start();
  cancelEvent_.reset();
  reported_ = false;

  Job job = job_;
  WorkerParams params = params_;
  worker_.start([this, job = std::move(job), params = std::move(params)](
                    std::stop_token stop, const velmora::Worker<int>::ProgressFn&) -> int {
    ProcessJob context(this, params, stop);
    int result = 0;
    try {
      result = job ? job(context) : 0;
    } catch (...) {
      // A job that throws has failed; it must not pass for success.
      result = kResultJobFailed;
    }
    if (cancelEvent_.isSet()) result = kResultStoppedByUser;
    result_ = result;
    reported_ = true;
    PostHostMessage(this, WM_PROCESS_FINISHED, 0, static_cast<quintptr>(result));
    return result;
  });
}

void CProcessDlg::OnCancel() {
  // Only asks: the job notices between commands, and its result ends us.
  cancelEvent_.set();
}

void CProcessDlg::reject() { OnCancel(); }

void CProcessDlg::closeEvent(QCloseEvent* e) {
  if (!worker_.running()) {
    QDialog::closeEvent(e);
    return;
  }
  e->ignore();
  OnCancel();
}

void CProcessDlg::done(int result) {
  // Whoever asks to end us while the job runs gets a stop request instead.
  if (worker_.running()) {
    OnCancel();
    return;
  }
  ended_ = true;
  started_ = false;  // a later DoModal runs the job again
  secondTimer_.stop();
  ringTimer_.stop();
  QDialog::done(result);
}

void CProcessDlg::endWith(int result) {
  if (ended_) return;
  cancelEvent_.set();
  // The job has returned; this waits only for its thread to wind down.
  worker_.stopAndJoin();
  done(result);
}

bool CProcessDlg::event(QEvent* e) {
  if (e->type() == HostMessage::eventType()) {
    auto* m = static_cast<HostMessage*>(e);
    if (m->message() == WM_PROCESS_FINISHED) {
      // A report that is not the job's own only asks it to stop; the job's
      // own return decides the result.
      if (reported_) endWith(result_);
      else cancelEvent_.set();
      m->setResult(0);
      return true;
    }
  }
  return QDialog::event(e);
}

void CProcessDlg::onSecondTick() {
  seconds_->setText(QString::number(elapsed_.elapsed() / 1000));
  // The job's report is on its way when the thread has ended; should it ever
  // be lost, its recorded result still ends the dialog.
  if (started_ && !worker_.running() && !ended_) endWith(reported_ ? result_.load() : kResultJobFailed);
}

void CProcessDlg::onRingTick() {
  ringAngle_ = (ringAngle_ - 4) % 360;
  update(QRect(10, 10, 48, 48));
}

QImage CProcessDlg::ringPicture() const {
  QImage img(49, 49, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF ellipse(1, 1, 47, 47);
  for (int i = 0; i <= 10; ++i) {
    int v = 25 * i;
    int g = 25 * i;
    int hi = v <= 200 ? 200 : g;
    // Angles run clockwise on screen, as the ring turns.
    p.setBrush(QColor(hi, g, g));
    p.drawPie(ellipse, -(ringAngle_ + 90 + 12 * i) * 16, -12 * 16);
    p.setBrush(QColor(g, g, hi));
    p.drawPie(ellipse, -(ringAngle_ + 270 + 12 * i) * 16, -12 * 16);
  }
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(6, 6, 37, 37));
  if (!ringImage_.isNull()) p.drawImage(QPoint(9, 9), ringImage_);
  p.end();
  // White is the transparent colour of the copy onto the dialog.
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF) line[x] = 0;
  }
  return img;
}

void CProcessDlg::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  QPainter p(this);
  p.drawImage(QPoint(10, 10), ringPicture(), QRect(1, 1, 48, 48));
}

void CProcessDlg::postReport(Report report) {
  bool first = false;
  {
    std::lock_guard lock(reportsMutex_);
    first = reports_.empty();
    reports_.push_back(std::move(report));
  }
  // One call takes everything that came until it runs; events left for a
  // dialog that is gone are dropped by Qt.
  if (first) QMetaObject::invokeMethod(this, "takeReports", Qt::QueuedConnection);
}

void CProcessDlg::takeReports() {
  std::vector<Report> taken;
  {
    std::lock_guard lock(reportsMutex_);
    taken.swap(reports_);
  }
  for (const Report& r : taken) {
    if (r.isText) SetStatusText(r.text);
    else SetProgressPos(r.pos);
  }
}

void ProcessJob::SetStatusText(const std::string& text) const {
  dialog_->postReport({true, QString::fromStdString(text), 0});
}

void ProcessJob::SetProgressPos(int pos) const { dialog_->postReport({false, {}, pos}); }

}  // namespace modkit_ui
