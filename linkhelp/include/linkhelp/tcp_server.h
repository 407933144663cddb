#pragma once
// CTcpServer: the TCP server for docking-station controllers. It listens on a
// primary port and optionally a backup port; each connected controller is a
// client addressed by its IPv4 text (compared without regard to case) and its
// own port. Received bytes wait in a per-connection ring until a read takes
// them, and each arrival is also handed to the receive callback.
//
// Use from the owning Device object:
//   auto server = std::make_unique<CTcpServer>();
//   server->SetReadWait(current.ReadTotalTimeout);  // the Device's current record
//   server->SetReceiveCallback(fireOnServerReceive);
//   hr = server->StartServer(para);
// The IServer methods are called from one thread at a time; the callback runs
// on the server's own pool threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "linkhelp/records.h"

namespace linkhelp {

class CIocp;

// Seams of the TCP engine; the defaults are what the product runs with.
struct TcpEngineOptions {
  // Monotonic seconds used for the idle time-out; empty means the steady clock.
  std::function<int64_t()> clockSeconds;
  // How often the idle checker walks the connections.
  std::chrono::milliseconds idleCheckInterval{100};
  // Threads that run the completion handlers of each listener.
  int workingThreads = 4;
};

class CTcpServer {
public:
  // Called for every completed receive with the sender, its bytes and their
  // count. Both pointers are valid only during the call. The callback may
  // call back into this server (SendDataToServer, KickoutClient, ...), but
  // must not stop or destroy it: that waits for the thread it runs on.
  using ReceiveCallback = std::function<void(const TCPCLIENT& client, const uint8_t* bytes, long count)>;

  explicit CTcpServer(TcpEngineOptions options = {});
  CTcpServer(const CTcpServer&) = delete;
  CTcpServer& operator=(const CTcpServer&) = delete;
  ~CTcpServer();  // stops both listeners and joins every thread

  // Set before StartServer; not changed while the server runs.
  void SetReceiveCallback(ReceiveCallback callback);
  // Milliseconds a read waits for bytes (200 at construction).
  void SetReadWait(uint32_t milliseconds);
  uint32_t ReadWait() const;

  // S_OK when at least one listener started, else S_FALSE.
  HRESULT StartServer(const DevicePara2& para);
  HRESULT StopServer();  // S_OK
  // S_OK. (A Device object without a server answers S_FALSE itself.)
  HRESULT GetTcpClientCount(uint32_t tcpPort, uint32_t* count);
  HRESULT EnumTcpClients(uint32_t tcpPort, TCPCLIENT* clients, uint32_t size, uint32_t* count);
  // S_OK when the client is known (also when nothing came), S_FALSE when not;
  // E_INVALIDARG for a negative length, E_POINTER for a missing buffer.
  HRESULT ReadDataFromServer(const std::u16string& clientIp, uint32_t clientPort, long maxBytes,
                             uint8_t* data, long* actualBytes);
  HRESULT SendDataToServer(const std::u16string& clientIp, uint32_t clientPort, long length,
                           const uint8_t* data, long* actualBytes);
  HRESULT KickoutClient(const std::u16string& clientIp, uint32_t clientPort);  // S_OK
  HRESULT IsTcpPortActive(uint32_t tcpPort, long* active);                      // S_OK
  HRESULT ClearClient(const std::u16string& clientIp, uint32_t clientPort);    // S_OK

private:
  friend class CIocp;
  void FireReceive(const TCPCLIENT& client, const uint8_t* bytes, long count);

  TcpEngineOptions options_;
  ReceiveCallback callback_;
  std::unique_ptr<CIocp> primary_;
  std::unique_ptr<CIocp> backup_;
  uint32_t primaryPort_ = 0;
  uint32_t backupPort_ = 0;
  uint32_t idleTimeout_ = 0;
  uint32_t maxClients_ = 0;
  bool backup_enabled_ = false;
  uint32_t readWait_ = 200;
};

}  // namespace linkhelp
