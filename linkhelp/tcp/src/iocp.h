#pragma once
// One listening port of the station server: its engine, the handler that
// turns engine notifications into client records, and the list of clients
// in the order they connected.
//
// Lock order: a connection's lock, then the listener's lock. Calls from the
// server's caller look a client up under the listener's lock, let go of it,
// and only then touch the connection, and client records are destroyed (which
// closes their connection) outside the listener's lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "engine.h"
#include "linkhelp/records.h"
#include "linkhelp/tcp_server.h"

namespace linkhelp {

// One connected client of a listener. Destroying it closes its connection.
struct CClientInfo {
  CClientInfo(tcp::ServerService* service, tcp::Attachment* attachment, uint32_t generation, int socket,
              std::u16string ip, uint32_t port, uint32_t listenerPort)
      : service(service), attachment(attachment), generation(generation), socket(socket), ip(std::move(ip)),
        port(port), listenerPort(listenerPort) {}
  ~CClientInfo();
  CClientInfo(const CClientInfo&) = delete;
  CClientInfo& operator=(const CClientInfo&) = delete;

  TCPCLIENT Describe() const;

  tcp::ServerService* service;
  tcp::Attachment* attachment;
  uint32_t generation;
  int socket;
  std::u16string ip;  // dotted IPv4 text
  uint32_t port;      // the client's own port
  uint32_t listenerPort;
};

class CIocp;

class MyISockEventHandler : public tcp::ISockEvent {
public:
  explicit MyISockEventHandler(CIocp& listener) : listener_(listener) {}
  void OnClose(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec) override;
  void OnAccept(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec) override;
  void OnWriteCompleted(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec) override;
  void OnReadCompleted(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec, size_t count) override;
  void OnOtherEvent(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec, size_t count) override;

private:
  void PostReceiveOrDrop(tcp::ServerService& s, tcp::Attachment& a, uint32_t generation);
  CIocp& listener_;
};

class CIocp {
public:
  struct ClientRef {
    tcp::Attachment* attachment = nullptr;
    uint32_t generation = 0;
    tcp::ServerService* service = nullptr;
  };

  CIocp(CTcpServer& owner, const TcpEngineOptions& options) : owner_(owner), options_(options) {}
  CIocp(const CIocp&) = delete;
  CIocp& operator=(const CIocp&) = delete;
  ~CIocp() { Stop(); }

  bool Start(uint32_t port, uint32_t maxClients, uint32_t idleTimeoutSeconds);
  void Stop();
  bool Active() const { return active_; }
  uint32_t Port() const { return port_; }

  std::optional<ClientRef> Find(const std::u16string& ip, uint32_t port);
  uint32_t Count();
  void Enumerate(std::vector<TCPCLIENT>& out, size_t limit);
  void Kickout(const std::u16string& ip, uint32_t port);

  // Used by the handler on pool threads, with the connection's lock held.
  void AddClient(std::unique_ptr<CClientInfo> client);
  std::vector<std::unique_ptr<CClientInfo>> RemoveClient(const tcp::Attachment& a, uint32_t generation);
  bool DescribeClient(const tcp::Attachment& a, uint32_t generation, TCPCLIENT& out);
  void FireReceive(const TCPCLIENT& client, const uint8_t* bytes, long count) {
    owner_.FireReceive(client, bytes, count);
  }

private:
  CTcpServer& owner_;
  TcpEngineOptions options_;
  std::unique_ptr<MyISockEventHandler> handler_;
  std::unique_ptr<tcp::ServerService> engine_;
  // Lookups from every receive and every call share it; only accepts and
  // removals take it alone. Never held while a connection's lock is taken.
  std::shared_mutex lock_;
  std::vector<std::unique_ptr<CClientInfo>> clients_;
  uint32_t port_ = 0;
  std::atomic<bool> active_{false};
};

// ASCII case folding is enough: the texts are dotted IPv4 addresses.
bool SameAddressText(const std::u16string& a, const std::u16string& b);

}  // namespace linkhelp
