// Drives the update program's window from inside the real program: waits
// for the software rows, presses the first row's "Download", waits for
// "Install", keeps a PNG of each tab, then tells the test it is ready and
// waits for a row to be selected from outside (the host's hand-over) before
// it closes the window. It knows the program only through Qt: the window's
// title, its tab widget and the properties the lists publish.
//
// Settings (the environment of velmora-update):
//   VELMORA_UPDATE_DRIVER_REPORT      report path (key=value lines, written
//                                     whole at every stage)
//   VELMORA_UPDATE_DRIVER_ARTIFACTS   folder of software.png and firmware.png
//                                     (default: the report's folder)
//   VELMORA_UPDATE_DRIVER_TIMEOUT_MS  time-out of each stage (default 60000)
//   VELMORA_UPDATE_DRIVER_MODE        "download" (the run above, default);
//                                     "check": wait for the first check to
//                                     end, report the rows of both tabs
//                                     ("software", "firmware", names joined
//                                     by '|') and the line under the lists
//                                     ("service_line"), keep check.png and
//                                     close; "close": close the window while
//                                     the first check still runs
// On a failure the process ends at once with exit code 3.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGenericPlugin>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

class UpdateDriver : public QObject {
public:
  UpdateDriver(QString report, QString artifacts, int timeoutMs, QString mode)
      : report_(std::move(report)), artifacts_(std::move(artifacts)), timeoutMs_(timeoutMs), mode_(std::move(mode)) {
    connect(&tick_, &QTimer::timeout, this, [this] { step(); });
    tick_.start(50);
    stageTimer_.start();
  }

private:
  enum class Stage { Rows, Downloading, Shots, Ready, Closing };

  void set(const std::string& key, const std::string& value) {
    values_[key] = value;
    QSaveFile f(report_);
    if (!f.open(QIODevice::WriteOnly)) return;
    for (const auto& [k, v] : values_) f.write((k + "=" + v + "\n").c_str());
    f.commit();
  }
  [[noreturn]] void fail(const std::string& why) {
    set("failed", why);
    std::_Exit(3);
  }
  void next(Stage s) {
    stage_ = s;
    stageTimer_.restart();
  }

  QDialog* window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<QDialog*>(w);
      if (d && d->isVisible() && d->windowTitle() == "Velmora Update" && d->findChild<QTabWidget*>()) return d;
    }
    return nullptr;
  }
  QAbstractScrollArea* list(int tab) {
    auto* tabs = main_ ? main_->findChild<QTabWidget*>() : nullptr;
    return tabs ? qobject_cast<QAbstractScrollArea*>(tabs->widget(tab)) : nullptr;
  }
  QStringList captions() {
    auto* l = list(0);
    return l ? l->property("rowCaptions").toStringList() : QStringList();
  }
  void click(QWidget* target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  bool shot(int tab, const QString& name) {
    auto* tabs = main_->findChild<QTabWidget*>();
    tabs->setCurrentIndex(tab);
    QApplication::processEvents();
    const QString path = QDir(artifacts_).filePath(name);
    return main_->grab().save(path, "PNG");
  }

  // A visible label of the window with that text.
  bool showsLabel(const QString& text) {
    if (!main_) return false;
    for (QLabel* l : main_->findChildren<QLabel*>())
      if (l->isVisible() && l->text() == text) return true;
    return false;
  }
  QString names(int tab) {
    auto* l = list(tab);
    return l ? l->property("rowNames").toStringList().join('|') : QString();
  }

  // The "check" and "close" modes.
  bool otherMode() {
    if (mode_ != "check" && mode_ != "close") return false;
    main_ = window();
    if (stage_ == Stage::Closing) {
      if (main_ && main_->isVisible()) return true;
      set("stage", "closed");
      tick_.stop();
      return true;
    }
    if (!main_) return true;
    if (mode_ == "close") {
      // The progress pane's line: the first check has not ended yet.
      if (!showsLabel("Checking software updates...")) return true;
      set("stage", "closing");
    } else {
      // "Check for Updates" comes back when the check has ended.
      if (!showsLabel("Check for Updates")) return true;
      auto* line = main_->findChild<QLabel*>("serviceLine");
      set("service_line", line && line->isVisible() ? line->text().toStdString() : "");
      set("software", names(0).toStdString());
      set("firmware", names(1).toStdString());
      if (!shot(0, "check.png")) fail("screenshot not saved");
      set("stage", "closing");
    }
    main_->close();
    next(Stage::Closing);
    return true;
  }

  void step() {
    // A message box means the run went wrong somewhere: say what it says.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
        fail("message box: " + box->text().toStdString());
    if (stageTimer_.elapsed() > timeoutMs_)
      fail("time-out in stage " + std::to_string(int(stage_)) + (window() ? " with the window" : " without a window") +
           ", captions: " + captions().join(",").toStdString());
    if (otherMode()) return;
    switch (stage_) {
      case Stage::Rows: {
        main_ = window();
        const QStringList c = captions();
        if (!main_ || c.isEmpty() || c[0] != "Download") return;
        set("rows", std::to_string(c.size()));
        // The first row's action button: 210 pixels from the right, in the
        // middle of the row under the 25-pixel header.
        auto* l = list(0);
        click(l->viewport(), QPoint(l->viewport()->width() - 210 + 20, 25 + 28));
        next(Stage::Downloading);
        return;
      }
      case Stage::Downloading: {
        const QStringList c = captions();
        if (c.isEmpty() || c[0] != "Install") return;
        set("downloaded", c[0].toStdString());
        next(Stage::Shots);
        return;
      }
      case Stage::Shots:
        if (!shot(1, "firmware.png") || !shot(0, "software.png")) fail("screenshot not saved");
        // The driver's own click selected a row; the hand-over must change it.
        selectedAtReady_ = list(0)->property("selectedRow").toInt();
        set("stage", "ready");
        next(Stage::Ready);
        return;
      case Stage::Ready: {
        auto* l = list(0);
        const int selected = l ? l->property("selectedRow").toInt() : -1;
        if (selected < 0 || selected == selectedAtReady_) return;
        const QStringList names = l->property("rowNames").toStringList();
        set("selected", selected < names.size() ? names[selected].toStdString() : "?");
        set("stage", "closing");
        main_->close();
        next(Stage::Closing);
        return;
      }
      case Stage::Closing:
        if (main_ && main_->isVisible()) return;
        set("stage", "closed");
        tick_.stop();
        return;
    }
  }

  QString report_, artifacts_;
  int timeoutMs_;
  QString mode_;
  std::map<std::string, std::string> values_;
  QTimer tick_;
  QElapsedTimer stageTimer_;
  Stage stage_ = Stage::Rows;
  int selectedAtReady_ = -1;
  QPointer<QDialog> main_;
};

}  // namespace

class VelmoraUpdateDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "update_driver.json")
public:
  QObject* create(const QString& key, const QString&) override {
    if (key.compare(QLatin1String("velmora_update_driver"), Qt::CaseInsensitive) != 0) return nullptr;
    const QString report = qEnvironmentVariable("VELMORA_UPDATE_DRIVER_REPORT");
    if (report.isEmpty()) {
      std::fprintf(stderr, "velmora_update_driver: set VELMORA_UPDATE_DRIVER_REPORT\n");
      return nullptr;
    }
    QString artifacts = qEnvironmentVariable("VELMORA_UPDATE_DRIVER_ARTIFACTS");
    if (artifacts.isEmpty()) artifacts = QFileInfo(report).absolutePath();
    bool ok = false;
    const int timeout = qEnvironmentVariableIntValue("VELMORA_UPDATE_DRIVER_TIMEOUT_MS", &ok);
    return new UpdateDriver(report, artifacts, ok && timeout > 0 ? timeout : 60000,
                            qEnvironmentVariable("VELMORA_UPDATE_DRIVER_MODE", "download"));
  }
};

#include "update_driver.moc"
