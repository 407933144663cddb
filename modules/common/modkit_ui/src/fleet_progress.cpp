#include "modkit_ui/fleet_progress.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <memory>

#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/queued_call.h"

namespace modkit_ui {

FleetProgressSink MakeFleetProgressPoster(QObject* receiver) {
  // A QPointer may only be read on the thread that deletes its object, so the
  // sender's thread never looks at it: each step goes as a queued call to the
  // application object, which lives on the windows' thread and outlasts them;
  // there the window is checked and the message posted to it.
  QObject* context = receiver ? static_cast<QObject*>(QCoreApplication::instance()) : nullptr;
  if (!context) return [](uintptr_t, uintptr_t) {};
  auto guard = std::make_shared<const QPointer<QObject>>(receiver);
  return [guard, context](uintptr_t w, uintptr_t l) {
    QueueCall(context, [guard, w, l] {
      if (QObject* target = guard->data()) PostHostMessage(target, modkit::WM_FLEET_UPLOAD_PROGRESS, w, l);
    });
  };
}

}  // namespace modkit_ui
