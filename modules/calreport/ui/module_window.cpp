// The exports' way to the window: made in the host's container, hidden
// until the host shows it.
#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <chrono>
#include <map>
#include <thread>

#include "calreport_module/module_state.h"
#include "modkit_ui/fleet_progress.h"
#include "modkit_ui/process_dlg.h"
#include "vel_dll_main.h"

namespace {
QPointer<calreport::ui::CVelDllMain> gWindow;
}

int CalreportCreateMainWindow(calreport::ModuleState& state, QWidget** window) {
  Q_INIT_RESOURCE(calreport);
  delete gWindow.data();
  QWidget* container = state.record.hostWindow;
  gWindow = new calreport::ui::CVelDllMain(state, container);
  gWindow->hide();
  if (container) gWindow->setGeometry(container->rect());
  // The fleet sender tells its progress to the host's main window.
  QWidget* hostMain = container ? container->parentWidget() : nullptr;
  if (state.lang) {
    state.uploads = calreport::MakeCalibrationUploadQueue(
        state.record, calreport::FleetContext::WithLabels(state.Values(), *state.lang),
        hostMain ? modkit_ui::MakeFleetProgressPoster(hostMain) : FleetProgressSink{});
  }
  *window = gWindow.data();
  return 0;
}

void CalreportDestroyMainWindow() { delete gWindow.data(); }

void CalreportStopCommunication() {
  auto& m = calreport::Module();
  m.unload.request_stop();
  if (!m.process) return;
  m.process->CancelEvent().set();
  // The worker may wait for the UI thread (the cradle choice, which the
  // unload closes): events go on while it ends. Its exchanges are bounded by
  // the link's time-outs, so the wait has no limit of its own.
  while (m.process && m.process->WorkerRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void CalreportSetLinkHeader() {
  if (gWindow) gWindow->OnLinkHeaderChanged();
}

calreport::ModelNotifier* CalreportNotifier() { return gWindow.data(); }

const unsigned char* CalreportFindPng(int id, size_t* size) {
  Q_INIT_RESOURCE(calreport);
  static std::map<int, QByteArray> cache;
  auto it = cache.find(id);
  if (it == cache.end()) {
    QFile f(QString(":/calreport/png/%1.png").arg(id));
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    it = cache.emplace(id, f.readAll()).first;
  }
  *size = static_cast<size_t>(it->second.size());
  return reinterpret_cast<const unsigned char*>(it->second.constData());
}
