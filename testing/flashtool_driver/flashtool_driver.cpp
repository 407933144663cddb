// Drives the real flashtool from inside the unmodified program: Open... with
// the package, Start, OK to the backup prompt, and at the result box a PNG
// of the dialog with its log; then OK and closing the dialog. The question
// "Failed to get device information, do you still want to proceed?" is
// answered Yes and counted ("asked"); the shown port line and firmware
// version are reported ("port", "version"). It knows the
// program only through Qt: the velControlId properties of its controls, the
// titles of its message boxes and the file dialog.
//
// Settings (the environment of flashtool):
//   VELMORA_FLASHTOOL_DRIVER_REPORT   report of key=value lines (required)
//   VELMORA_FLASHTOOL_DRIVER_PACKAGE  the package to open
//   VELMORA_FLASHTOOL_DRIVER_SHOT     PNG of the dialog at the result box
//   VELMORA_FLASHTOOL_DRIVER_TIMEOUT_MS  the whole run (default 120000)
//   VELMORA_FLASHTOOL_DRIVER_PROGRAM  the file name of the program to drive;
//                                     another that loads the plug-in (VEL2,
//                                     which starts the programmer) is left
//                                     alone (default: whichever loads it)
// The report also names the process ("pid"), for a caller that did not
// start it and waits for its end.
// Any message box it does not expect ends the run as a failure.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kControlId = "velControlId";

QWidget* byId(QWidget* root, int id) {
  for (QWidget* w : root->findChildren<QWidget*>())
    if (w->property(kControlId).isValid() && w->property(kControlId).toInt() == id) return w;
  return nullptr;
}

void clickLater(QAbstractButton* b) { QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection); }

class FlashtoolDriver : public QObject {
  Q_OBJECT
public:
  FlashtoolDriver() {
    report_ = qEnvironmentVariable("VELMORA_FLASHTOOL_DRIVER_REPORT");
    package_ = qEnvironmentVariable("VELMORA_FLASHTOOL_DRIVER_PACKAGE");
    shot_ = qEnvironmentVariable("VELMORA_FLASHTOOL_DRIVER_SHOT", report_ + ".png");
    bool ok = false;
    int t = qEnvironmentVariableIntValue("VELMORA_FLASHTOOL_DRIVER_TIMEOUT_MS", &ok);
    timeoutMs_ = ok && t > 0 ? t : 120000;
    lines_ = "pid=" + QString::number(QCoreApplication::applicationPid()) + "\n";
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &FlashtoolDriver::tick);
    timer_.start(50);
  }

private:
  void fail(const QString& why) {
    lines_ += "result=fail\nreason=" + why + "\nstage=" + QString::number(stage_) + "\n";
    write();
    std::_Exit(3);
  }
  void write() {
    QSaveFile f(report_);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(lines_.toUtf8());
      f.commit();
    }
  }
  QDialog* mainDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && byId(d, 1005)) return d;
    return nullptr;
  }
  QMessageBox* box() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
    return nullptr;
  }

  void tick() {
    if (clock_.elapsed() > timeoutMs_) fail("time-out");
    QDialog* dlg = mainDialog();
    switch (stage_) {
      case 0:  // the dialog is up: Open...
        if (!dlg) return;
        clickLater(static_cast<QAbstractButton*>(byId(dlg, 1002)));
        stage_ = 1;
        return;
      case 1:  // the file dialog: the package
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) {
            const QFileInfo info(package_);
            f->setDirectory(info.absolutePath());
            // selectFile leaves the name field alone once it has the focus,
            // and when the focus arrives depends on the machine's load: an
            // empty field makes accept() do nothing. Fill the field itself.
            if (auto* name = f->findChild<QLineEdit*>("fileNameEdit")) name->setText(info.absoluteFilePath());
            else f->selectFile(info.absoluteFilePath());
            QMetaObject::invokeMethod(f, &QDialog::accept, Qt::QueuedConnection);
            stage_ = 2;
          }
        if (QMessageBox* b = box()) fail("box before the package was read: " + b->text());
        return;
      case 2: {  // the package is shown: Start
        if (QMessageBox* b = box()) fail("package refused: " + b->text());
        auto* entries = dlg ? qobject_cast<QComboBox*>(byId(dlg, 1041)) : nullptr;
        if (!entries || entries->count() == 0) return;
        lines_ += "entry=" + entries->currentText() + "\n";
        if (auto* port = qobject_cast<QLabel*>(byId(dlg, 1039))) lines_ += "port=" + port->text() + "\n";
        if (auto* version = qobject_cast<QLabel*>(byId(dlg, 1033))) lines_ += "version=" + version->text() + "\n";
        clickLater(static_cast<QAbstractButton*>(byId(dlg, 1005)));
        stage_ = 3;
        return;
      }
      case 3:  // the backup prompt
        if (QMessageBox* b = box()) {
          if (b->windowTitle() != "PROMPT") fail("unexpected box: " + b->windowTitle() + ": " + b->text());
          clickLater(b->button(QMessageBox::Ok));
          stage_ = 4;
        }
        return;
      case 4:  // the result box
        if (QMessageBox* b = box()) {
          if (b->windowTitle() == "PROMPT" && b->text().startsWith("Failed to get device information")) {
            if (answered_.contains(b)) return;  // still closing
            answered_.append(b);
            lines_ += "asked=" + QString::number(answered_.size()) + "\n";
            clickLater(b->button(QMessageBox::Yes));
            return;
          }
          if (b->windowTitle() == "PROMPT") return;  // still closing
          lines_ += "caption=" + b->windowTitle() + "\n";
          lines_ += "text=" + QString(b->text()).replace("\r\n", "|").replace('\n', '|') + "\n";
          if (dlg) {
            auto* log = qobject_cast<QPlainTextEdit*>(byId(dlg, 1003));
            if (log) lines_ += "log=" + log->toPlainText().replace("\r\n", "|").replace('\n', '|') + "\n";
            dlg->grab().save(shot_, "PNG");
          }
          clickLater(b->button(QMessageBox::Ok));
          stage_ = 5;
        }
        return;
      case 5:  // back to the dialog: close it
        if (box()) return;
        if (dlg && byId(dlg, 1005)->isEnabled()) {
          lines_ += "result=done\n";
          write();
          stage_ = 6;
          QMetaObject::invokeMethod(dlg, &QDialog::close, Qt::QueuedConnection);
        }
        return;
      default:
        return;
    }
  }

  QString report_, package_, shot_, lines_;
  QList<QPointer<QMessageBox>> answered_;
  int timeoutMs_ = 120000;
  int stage_ = 0;
  QElapsedTimer clock_;
  QTimer timer_;
};

class FlashtoolDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "flashtool_driver.json")
public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("velmora_flashtool_driver"), Qt::CaseInsensitive) != 0) return nullptr;
    const QString program = qEnvironmentVariable("VELMORA_FLASHTOOL_DRIVER_PROGRAM");
    if (!program.isEmpty() && QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName() != program)
      return nullptr;
    if (qEnvironmentVariable("VELMORA_FLASHTOOL_DRIVER_REPORT").isEmpty()) {
      std::fprintf(stderr, "velmora_flashtool_driver: set VELMORA_FLASHTOOL_DRIVER_REPORT\n");
      return nullptr;
    }
    return new FlashtoolDriver;
  }
};

}  // namespace

#include "flashtool_driver.moc"
