#pragma once
// The program's services behind the main window: the update check over the
// web service, the update program's start, the fleet-service settings.
#include <memory>
#include <string>

#include "hostui/host_context.h"
#include "hostui/main_window.h"

namespace velmora {
class ManualResetEvent;
}

namespace vel2 {

// Owns the web-service client of the run.
class WebServiceClient {
public:
  explicit WebServiceClient(const hostui::HostContext& ctx);
  ~WebServiceClient();
  WebServiceClient(const WebServiceClient&) = delete;
  WebServiceClient& operator=(const WebServiceClient&) = delete;
  void* handle() const { return handle_; }
  // 0 the query failed, 1 a newer version exists, 2 current.
  int CheckVersion(const std::string& softwareName);
  // Reads the proxy settings, lets the user edit them, keeps them on OK.
  void EditProxy(hostcore::HostCore& core, QWidget* parent);

private:
  void* handle_;
};

// Every service of the main window wired to the live system.
hostui::MainWindowServices MakeServices(hostui::HostContext& ctx, WebServiceClient& web,
                                        velmora::ManualResetEvent& stop, hostui::MainWindow** window);

}  // namespace vel2
