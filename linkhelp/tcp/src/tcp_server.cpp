/*
 * Serves TCP clients on a primary and an optional backup port, and lets callers address a
 * connection by its peer's IP text and port. CTcpServer passes each request to one or both CIocp
 * listeners, and a listener owns an engine, an event handler and a list of client records.
 * Received bytes go into the attachment's ring and then to the callback; callers drain that ring
 * or post sends. The record list is guarded by lock_, while a saved generation tells a connection
 * from a later one in the same attachment. A listener must stop its engine before its records and
 * handler are destroyed.
 */
#include "linkhelp/tcp_server.h"

#include <algorithm>
#include <cstring>

#include "debug_output.h"
#include "iocp.h"

namespace linkhelp {

namespace {
// The cap applies to each listener separately, so two active ports can hold 128 clients together.
constexpr uint32_t kMaxClientsPerPort = 64;
// In milliseconds. It bounds both a single wait and the growth of the stored wait.
constexpr uint32_t kLongestReadWait = 2000;

// Widens byte by byte, which is right only for ASCII; dotted IPv4 text meets that.
std::u16string toU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Folds the 26 ASCII capitals and leaves other characters as they are, so the result does not
// depend on a locale.
char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }
}  // namespace

bool SameAddressText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// ---- CClientInfo ---------------------------------------------------------

CClientInfo::~CClientInfo() {
  // Destroying a record closes its connection, so the engine must still exist at this point. The
  // generation limits the close to the connection this record was made for, even if the attachment
  // has since been reused.
  if (service && attachment) service->CloseAttachment(*attachment, generation);
}

TCPCLIENT CClientInfo::Describe() const {
  TCPCLIENT c;
  c.hSocket = static_cast<uint64_t>(socket);
  const size_t n = std::min<size_t>(ip.size(), 15);
  std::copy_n(ip.begin(), n, c.strIp);
  c.strIp[n] = 0;
  c.dwTcpPort = port;
  c.dwTcpPortDest = listenerPort;
  return c;
}

// ---- MyISockEventHandler -------------------------------------------------

void MyISockEventHandler::OnClose(tcp::ServerService&, tcp::Attachment& a, const tcp::IoRecord& rec) {
  listener_.RemoveClient(a, rec.generation);  // the records die here and close the connection
}

void MyISockEventHandler::OnAccept(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec) {
  // A peer without a port or an IPv4 address gets no record. It still receives into its ring, but
  // Find cannot reach it and the receive callback is not fired for it.
  if (a.peer.port() != 0 && a.peer.address().is_v4()) {
    const std::string text = a.peer.address().to_v4().to_string();
    listener_.AddClient(std::make_unique<CClientInfo>(&s, &a, rec.generation, a.nativeHandle, toU16(text),
                                                      a.peer.port(), listener_.Port()));
  }
  a.lastActivity = s.Now();
  // The first receive is posted after the record is listed, so that the first read completion can
  // already find its client.
  PostReceiveOrDrop(s, a, rec.generation);
}

void MyISockEventHandler::OnWriteCompleted(tcp::ServerService&, tcp::Attachment&, const tcp::IoRecord&) {}

void MyISockEventHandler::OnReadCompleted(tcp::ServerService& s, tcp::Attachment& a, const tcp::IoRecord& rec,
                                          size_t count) {
  a.lastActivity = s.Now();
  a.lastCount = static_cast<uint32_t>(count);
  auto buffer = a.receiveBuffer;  // stays alive even if the callback closes the connection
  // The ring is filled before the callback runs, so the same bytes are available both to the
  // callback and to a later ReadDataFromServer.
  if (count > 0) a.ring.Append(buffer->data(), count, &a.receiveEvent);
  TCPCLIENT client;
  // The client is copied out under the list lock and the callback runs after that lock is
  // released, so a callback may kick out this very client without deadlocking on lock_.
  if (listener_.DescribeClient(a, rec.generation, client))
    listener_.FireReceive(client, buffer->data(), static_cast<long>(count));
  a.lastCount = 0;
  PostReceiveOrDrop(s, a, rec.generation);
}

void MyISockEventHandler::OnOtherEvent(tcp::ServerService&, tcp::Attachment& a, const tcp::IoRecord&, size_t) {
  a.ring.Clear(&a.receiveEvent);
  a.lastCount = 0;
}

void MyISockEventHandler::PostReceiveOrDrop(tcp::ServerService& s, tcp::Attachment& a, uint32_t generation) {
  // The generation matters as well as the flag: the attachment may already be connected again, but
  // for a newer client.
  if (!a.connected || a.generation != generation) return;  // the callback already dropped it
  if (s.PostReceive(a, tcp::kReceiveLength) == 0) return;
  // Dropping the returned records closes a listed connection. The explicit close that follows
  // covers a connection that never got a record; after the first close it finds nothing left to do
  // for this generation.
  listener_.RemoveClient(a, generation);
  s.CloseAttachment(a, generation);
}

// ---- CIocp ---------------------------------------------------------------

bool CIocp::Start(uint32_t port, uint32_t maxClients, uint32_t idleTimeoutSeconds) {
  // A restart begins from an empty state. The port is stored before the engine is tried, so a
  // listener that failed to start still answers for its port, as inactive.
  Stop();
  port_ = port;
  // The engine receives a raw pointer to the handler, so the handler is created first and, in
  // Stop, destroyed last.
  handler_ = std::make_unique<MyISockEventHandler>(*this);
  tcp::EngineOptions engineOptions;
  engineOptions.clockSeconds = options_.clockSeconds;
  engineOptions.idleCheckInterval = options_.idleCheckInterval;
  bool ok = false;
  // Two kinds of failure arrive here. A port that cannot be listened on only clears ok, while
  // illegal arguments such as a maxClients of 0 raise an exception, which is traced and turned
  // into false.
  try {
    engine_ = std::make_unique<tcp::ServerService>(ok, handler_.get(), port, static_cast<int>(maxClients),
                                                   options_.workingThreads, idleTimeoutSeconds, false,
                                                   std::move(engineOptions));
    if (!ok) return false;  // the engine is kept until the next stop
    engine_->Start();
  } catch (const std::exception& e) {
    tcp::DebugOutput(std::string(e.what()) + "\n");
    engine_.reset();
    handler_.reset();
    return false;
  }
  active_ = true;
  return true;
}

void CIocp::Stop() {
  // The engine's threads end first, so no notification races the teardown
  // of the client list; records are destroyed while their engine still lives.
  if (engine_) engine_->Stop();
  std::vector<std::unique_ptr<CClientInfo>> doomed;
  {
    // The list is emptied under the lock but the records are destroyed after it, because each
    // destructor calls into the engine.
    std::lock_guard<std::shared_mutex> lock(lock_);
    doomed.swap(clients_);
  }
  doomed.clear();
  engine_.reset();
  handler_.reset();
  active_ = false;
}

// Returns the first match as a pointer plus generation, not as a hold on the connection. The lock
// ends with this call, so the client may be gone by the time the caller uses the result.
std::optional<CIocp::ClientRef> CIocp::Find(const std::u16string& ip, uint32_t port) {
  std::shared_lock<std::shared_mutex> lock(lock_);
  for (const auto& c : clients_) {
    if (c->port == port && SameAddressText(c->ip, ip)) return ClientRef{c->attachment, c->generation, c->service};
  }
  return std::nullopt;
}

uint32_t CIocp::Count() {
  std::shared_lock<std::shared_mutex> lock(lock_);
  return static_cast<uint32_t>(clients_.size());
}

void CIocp::Enumerate(std::vector<TCPCLIENT>& out, size_t limit) {
  std::shared_lock<std::shared_mutex> lock(lock_);
  for (const auto& c : clients_) {
    // The limit counts what out already holds, so one limit can span several listeners: with a
    // limit of 10 and 7 entries from the first, the second adds at most 3.
    if (out.size() >= limit) return;
    out.push_back(c->Describe());
  }
}

void CIocp::Kickout(const std::u16string& ip, uint32_t port) {
  // Declared outside the locked block so that the connections close after lock_ is released.
  std::vector<std::unique_ptr<CClientInfo>> doomed;
  {
    std::lock_guard<std::shared_mutex> lock(lock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->port == port && SameAddressText((*it)->ip, ip)) {
        doomed.push_back(std::move(*it));
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Destroying the records closes the connections and frees their slots.
}

void CIocp::AddClient(std::unique_ptr<CClientInfo> client) {
  std::lock_guard<std::shared_mutex> lock(lock_);
  clients_.push_back(std::move(client));
}

// Hands the records to the caller instead of destroying them here, so the closing done by their
// destructors happens without lock_. A caller that ignores the result closes the connection at the
// end of its statement.
std::vector<std::unique_ptr<CClientInfo>> CIocp::RemoveClient(const tcp::Attachment& a, uint32_t generation) {
  std::vector<std::unique_ptr<CClientInfo>> removed;
  std::lock_guard<std::shared_mutex> lock(lock_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->attachment == &a && (*it)->generation == generation) {
      removed.push_back(std::move(*it));
      it = clients_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

bool CIocp::DescribeClient(const tcp::Attachment& a, uint32_t generation, TCPCLIENT& out) {
  std::shared_lock<std::shared_mutex> lock(lock_);
  for (const auto& c : clients_) {
    if (c->attachment == &a && c->generation == generation) {
      out = c->Describe();
      return true;
    }
  }
  return false;
}

// ---- CTcpServer ----------------------------------------------------------

CTcpServer::CTcpServer(TcpEngineOptions options)
    : options_(std::move(options)),
      primary_(std::make_unique<CIocp>(*this, options_)),
      backup_(std::make_unique<CIocp>(*this, options_)) {}

CTcpServer::~CTcpServer() {
  primary_->Stop();
  backup_->Stop();
}

void CTcpServer::SetReceiveCallback(ReceiveCallback callback) { callback_ = std::move(callback); }
void CTcpServer::SetReadWait(uint32_t milliseconds) { readWait_ = milliseconds; }
uint32_t CTcpServer::ReadWait() const { return readWait_; }

void CTcpServer::FireReceive(const TCPCLIENT& client, const uint8_t* bytes, long count) {
  if (callback_) callback_(client, bytes, count);
}

// Succeeds if at least one port is listening; S_FALSE means neither is. A backup port of 0
// switches the backup off.
HRESULT CTcpServer::StartServer(const DevicePara2& para) {
  const DevicePara& p = para.DevicePara;
  primaryPort_ = p.dwDataPort;
  backupPort_ = p.dwDataPortBackup;
  idleTimeout_ = p.ReadTotalTimeoutConstant;
  // A request for 100 clients becomes 64, while a request for 10 stays 10.
  maxClients_ = std::min(p.dwMaxClient, kMaxClientsPerPort);
  backup_enabled_ = p.dwDataPortBackup != 0;

  // Both listeners stop before either starts, so the ports can be swapped between them without one
  // still holding the other's new port.
  primary_->Stop();
  backup_->Stop();
  const bool primaryUp = primary_->Start(primaryPort_, maxClients_, idleTimeout_);
  const bool backupUp = backup_enabled_ && backup_->Start(backupPort_, maxClients_, idleTimeout_);
  return (primaryUp || backupUp) ? S_OK : S_FALSE;
}

HRESULT CTcpServer::StopServer() {
  primary_->Stop();
  backup_->Stop();
  return S_OK;
}

HRESULT CTcpServer::GetTcpClientCount(uint32_t tcpPort, uint32_t* count) {
  if (!count) return E_POINTER;
  // A port that neither listener has gives a count of 0 and still S_OK.
  uint32_t n = 0;
  for (CIocp* l : {primary_.get(), backup_.get()})
    if (l->Port() == tcpPort) n += l->Count();
  *count = n;
  return S_OK;
}

HRESULT CTcpServer::EnumTcpClients(uint32_t tcpPort, TCPCLIENT* clients, uint32_t size, uint32_t* count) {
  // A null array is accepted when size is 0; nothing is then collected or copied, and the count is
  // 0.
  if (!count || (!clients && size > 0)) return E_POINTER;
  std::vector<TCPCLIENT> found;
  for (CIocp* l : {primary_.get(), backup_.get()})
    if (l->Port() == tcpPort) l->Enumerate(found, size);
  std::copy(found.begin(), found.end(), clients);
  *count = static_cast<uint32_t>(found.size());
  return S_OK;
}

namespace {
// Waits for the client's bytes and takes them. Draining and resetting the
// event happen in one step under the ring's lock, so bytes that arrive while
// a read finishes wait for the next read instead of being thrown away.
long readFrom(const CIocp::ClientRef& ref, uint32_t readWait, long maxBytes, uint8_t* data) {
  tcp::Attachment& a = *ref.attachment;
  // Even a larger configured wait blocks the caller for at most two seconds.
  const auto wait = std::chrono::milliseconds(std::min(readWait, kLongestReadWait));
  if (!a.receiveEvent.wait(wait)) {
    tcp::DebugOutput("GetData time out!\n");
    return 0;
  }
  return static_cast<long>(a.ring.Drain(data, static_cast<size_t>(maxBytes), &a.receiveEvent));
}
}  // namespace

// S_FALSE means no such client, whereas a client that stayed silent gives S_OK with zero bytes.
// The primary is searched first, and only its empty reads lengthen the wait, by one millisecond
// each: 200 becomes 201, up to 2000.
HRESULT CTcpServer::ReadDataFromServer(const std::u16string& clientIp, uint32_t clientPort, long maxBytes,
                                       uint8_t* data, long* actualBytes) {
  if (!actualBytes) return E_POINTER;
  *actualBytes = 0;
  if (maxBytes < 0) return E_INVALIDARG;
  if (!data && maxBytes > 0) return E_POINTER;
  if (auto ref = primary_->Find(clientIp, clientPort)) {
    *actualBytes = readFrom(*ref, readWait_, maxBytes, data);
    // A controller that is slow to answer gets a little longer next time.
    if (*actualBytes == 0) readWait_ = std::min(readWait_ + 1, kLongestReadWait);
    return S_OK;
  }
  if (auto ref = backup_->Find(clientIp, clientPort)) {
    *actualBytes = readFrom(*ref, readWait_, maxBytes, data);
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CTcpServer::SendDataToServer(const std::u16string& clientIp, uint32_t clientPort, long length,
                                     const uint8_t* data, long* actualBytes) {
  if (!actualBytes) return E_POINTER;
  *actualBytes = 0;
  if (length < 0) return E_INVALIDARG;
  if (!data && length > 0) return E_POINTER;
  auto ref = primary_->Find(clientIp, clientPort);
  if (!ref) ref = backup_->Find(clientIp, clientPort);
  if (!ref) return S_FALSE;
  tcp::Attachment& a = *ref->attachment;
  // Replies to earlier requests are dropped before the request goes out, so
  // the next read returns only what answers this one.
  {
    std::lock_guard<std::recursive_mutex> lock(a.lock);
    // Between Find and this lock the attachment may have passed to a new client, whose bytes must
    // not be cleared. PostSend gets the same generation and refuses the send in that case.
    if (a.generation == ref->generation) {
      a.ring.Clear(&a.receiveEvent);
      a.lastCount = 0;
    }
  }
  // A refused send still returns S_OK; the caller learns of it from actualBytes staying 0.
  if (ref->service->PostSend(a, ref->generation, data, static_cast<size_t>(length)) == 0) *actualBytes = length;
  return S_OK;
}

// Asks both listeners, since the same peer address and port may be connected to each. Finding no
// match is not an error.
HRESULT CTcpServer::KickoutClient(const std::u16string& clientIp, uint32_t clientPort) {
  primary_->Kickout(clientIp, clientPort);
  backup_->Kickout(clientIp, clientPort);
  return S_OK;
}

HRESULT CTcpServer::IsTcpPortActive(uint32_t tcpPort, long* active) {
  if (!active) return E_POINTER;
  // When both listeners have the same port, the primary's state is the answer.
  if (primary_->Port() == tcpPort)
    *active = primary_->Active() ? 1 : 0;
  else if (backup_->Port() == tcpPort)
    *active = backup_->Active() ? 1 : 0;
  else
    *active = 0;
  return S_OK;
}

HRESULT CTcpServer::ClearClient(const std::u16string& clientIp, uint32_t clientPort) {
  for (CIocp* l : {primary_.get(), backup_.get()}) {
    if (auto ref = l->Find(clientIp, clientPort)) {
      tcp::Attachment& a = *ref->attachment;
      std::lock_guard<std::recursive_mutex> lock(a.lock);
      a.ring.Clear(&a.receiveEvent);
      a.lastCount = 0;
    }
  }
  return S_OK;
}

}  // namespace linkhelp
