#pragma once
// The completion engine of one listening port: a fixed pool of connection
// records (Attachment), a listening socket and a pool of threads on which
// completions run. It knows nothing of clients as the rest of the system sees
// them; it reports accepts, receives, sends and closes to an ISockEvent and
// closes connections that stay idle too long.
//
// Every notification of one connection runs under that connection's lock, and
// only while the connection is open and still carries the generation the
// operation was started with, so a late completion of a closed connection
// never reaches the handler even after the record serves a new peer.
#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "linkhelp/ring_buffer.h"
#include "platform/manual_reset_event.h"
#include "thread_pool.h"

namespace linkhelp::tcp {

enum IoType : int {
  kIoClose = 0,
  kIoAccepted = 1,
  kIoReceive = 2,
  kIoSend = 3,
  kIoOther = 4,  // dispatched, never posted by the engine
};

// One completed operation as the handler sees it.
struct IoRecord {
  IoType type = kIoClose;
  uint32_t generation = 0;
};

constexpr size_t kReceiveBufferSize = 16384;
constexpr size_t kReceiveLength = 16383;
constexpr uint32_t kLastGeneration = 0xFFFE;

struct Attachment {
  Attachment(asio::io_context& io, size_t index) : index(index), socket(io) {}
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  const size_t index;
  // Held while a notification runs; recursive so that a handler may call back
  // into the engine (send, close) for the same connection.
  std::recursive_mutex lock;
  asio::ip::tcp::socket socket;
  int nativeHandle = 0;
  uint32_t generation = 1;
  asio::ip::tcp::endpoint peer;
  bool connected = false;
  int64_t lastActivity = 0;  // seconds on the engine's clock; 0 means none
  // Replaced at every accept and close, so a late receive of an earlier
  // connection can never write into the buffer of the current one.
  std::shared_ptr<std::vector<uint8_t>> receiveBuffer;
  uint32_t lastCount = 0;
  velmora::ManualResetEvent receiveEvent;  // set when bytes were added to the ring
  CRingBuffer ring;
  // Sends go out one at a time in the order they were posted.
  std::deque<std::shared_ptr<std::vector<uint8_t>>> sendQueue;
  bool sending = false;
  // Reused for the next send once no operation holds it any more.
  std::shared_ptr<std::vector<uint8_t>> spareSendBuffer;
};

class ServerService;

class ISockEvent {
public:
  virtual ~ISockEvent() = default;
  virtual void OnClose(ServerService& service, Attachment& a, const IoRecord& rec) = 0;
  virtual void OnAccept(ServerService& service, Attachment& a, const IoRecord& rec) = 0;
  virtual void OnWriteCompleted(ServerService& service, Attachment& a, const IoRecord& rec) = 0;
  virtual void OnReadCompleted(ServerService& service, Attachment& a, const IoRecord& rec, size_t count) = 0;
  virtual void OnOtherEvent(ServerService& service, Attachment& a, const IoRecord& rec, size_t count) = 0;
};

struct EngineOptions {
  std::function<int64_t()> clockSeconds;  // empty: the steady clock
  std::chrono::milliseconds idleCheckInterval{100};
};

class ServerService {
public:
  // ok is cleared when the listening socket cannot be created, bound or put
  // to listen (the service is still built). Bad arguments raise their texts.
  ServerService(bool& ok, ISockEvent* handler, uint32_t port, int maxConnections, int workingThreads,
                uint32_t idleTimeoutSeconds, bool loopbackOnly, EngineOptions options = {});
  ServerService(const ServerService&) = delete;
  ServerService& operator=(const ServerService&) = delete;
  ~ServerService();

  void Start();  // starts the thread pool (and accepting)
  // Joins every thread, then closes the listening socket and every
  // connection without notifying the handler. Idempotent.
  void Stop();

  // 0 when posted, -1 when not (closed, other generation), -2 for length 0.
  int PostReceive(Attachment& a, size_t length);
  int PostSend(Attachment& a, uint32_t generation, const uint8_t* data, size_t length);
  // Asks for the connection to be closed through the handler's OnClose.
  bool PostClose(Attachment& a, uint32_t generation);
  // Closes the connection when it is open with that generation and gives the
  // record back to the free set; returns whether it did.
  bool CloseAttachment(Attachment& a, uint32_t generation);

  int64_t Now() const;
  uint32_t IdleTimeout() const { return idleTimeout_; }
  uint16_t LocalPort() const { return localPort_; }
  size_t FreeCount() const;
  size_t Capacity() const { return attachments_.size(); }
  Attachment& At(size_t i) { return *attachments_.at(i); }

private:
  void StartAccept();
  void OnAccepted(const std::error_code& ec, asio::ip::tcp::socket socket);
  void OnReceived(Attachment& a, uint32_t generation, const std::error_code& ec, size_t n);
  void StartNextSend(Attachment& a);
  void OnSent(Attachment& a, uint32_t generation, const std::error_code& ec);
  void Notify(Attachment& a, const IoRecord& rec, size_t count);
  void CloseLocked(Attachment& a, bool giveBack);
  void GiveBack(Attachment& a);
  void RunChecker(const std::atomic<bool>& stop);

  ISockEvent* handler_;
  EngineOptions options_;
  uint32_t idleTimeout_ = 0;
  uint16_t localPort_ = 0;
  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::vector<std::unique_ptr<Attachment>> attachments_;
  mutable std::mutex freeMutex_;
  std::deque<Attachment*> free_;
  std::unique_ptr<CSimpleThreadPool> pool_;
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  bool stopped_ = false;
};

}  // namespace linkhelp::tcp
