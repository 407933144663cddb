#pragma once
// Carries the fleet sender's progress to the host main window: each step
// the sender reports becomes a posted WM_FLEET_UPLOAD_PROGRESS there.
#include <QObject>

#include "modkit/fleet_client.h"

namespace modkit_ui {

// A sink for CCommonDatabaseClient::SetWindow or FleetServiceSettings. Make it
// on the application's main thread, where the receiver lives; call it from any
// thread while the application object exists. The receiver is watched,
// not owned: once it has gone, the sink drops what it is given. The messages
// arrive in the order they were sent from one thread.
FleetProgressSink MakeFleetProgressPoster(QObject* receiver);

}  // namespace modkit_ui
