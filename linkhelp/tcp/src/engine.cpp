/*
 * Runs the connections of one listening socket as asio completions on pool threads. An accept
 * takes a record from the free queue; later reads, writes and closes carry the generation they
 * were started with, and Notify takes the record's lock and drops those of an earlier connection
 * before it calls the handler. Closing changes the generation and, except in Stop, returns the
 * record to the queue. The constructor opens the socket and submits the worker loops, Start begins
 * accepting and starts the pool, and Stop ends the pool before closing the sockets.
 */
#include "engine.h"

#include <algorithm>
#include <stdexcept>

#include "debug_output.h"

namespace linkhelp::tcp {

namespace {
std::shared_ptr<std::vector<uint8_t>> freshReceiveBuffer() {
  return std::make_shared<std::vector<uint8_t>>(kReceiveBufferSize);
}
}  // namespace

ServerService::ServerService(bool& ok, ISockEvent* handler, uint32_t port, int maxConnections,
                             int workingThreads, uint32_t idleTimeoutSeconds, bool loopbackOnly,
                             EngineOptions options)
    : handler_(handler), options_(std::move(options)) {
  ok = true;
  if (maxConnections <= 0)
    throw std::runtime_error("illegal value for \"max_connections\" supplied (should be > 0).");
  if (workingThreads <= 0)
    throw std::runtime_error("illegal value for \"working_threads\" supplied (should be > 0).");
  if (!handler) throw std::runtime_error("NULL pointer set for socket event handler.");

  try {
    io_ = std::make_unique<asio::io_context>();
  } catch (const std::exception&) {
    throw std::runtime_error("CreateIoCompletionPort() failed to create IO Completion port.");
  }
  // Without this guard run() would return whenever nothing is outstanding, for example when the
  // listening socket could not be opened.
  work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(io_->get_executor());

  attachments_.reserve(static_cast<size_t>(maxConnections));
  // All records are built here and none is added or removed before the destructor, so raw pointers
  // in free_ and references captured by callbacks stay valid.
  for (int i = 0; i < maxConnections; ++i) {
    auto a = std::make_unique<Attachment>(*io_, static_cast<size_t>(i));
    a->receiveBuffer = freshReceiveBuffer();
    free_.push_back(a.get());
    attachments_.push_back(std::move(a));
  }

  acceptor_ = std::make_unique<asio::ip::tcp::acceptor>(*io_);
  // The cast below would cut a larger port to 16 bits, turning 65537 into 1. Such a port clears ok
  // and leaves the acceptor closed, so Start does not accept.
  if (port > 0xFFFF) {
    ok = false;
  } else {
    std::error_code ec;
    const asio::ip::tcp::endpoint ep(loopbackOnly ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any(),
                                     static_cast<uint16_t>(port));
    acceptor_->open(asio::ip::tcp::v4(), ec);
    // A station server restarted on the same port must not wait out TIME_WAIT.
    if (!ec) acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_->non_blocking(true, ec);
    if (!ec) acceptor_->bind(ep, ec);
    if (!ec) acceptor_->listen(20, ec);
    if (!ec) localPort_ = acceptor_->local_endpoint(ec).port();
    if (ec) {
      std::error_code ignored;
      acceptor_->close(ignored);
      ok = false;
    }
  }

  // 0 leaves the checker off; other values are at least 5, so 3 becomes 5 and 30 stays 30.
  if (idleTimeoutSeconds > 0) idleTimeout_ = std::max<uint32_t>(idleTimeoutSeconds, 5);
  // A worker loop keeps its thread until the io_context stops, so the checker gets one more: 4
  // workers make 5 threads.
  const int threads = workingThreads + (idleTimeout_ ? 1 : 0);
  pool_ = std::make_unique<CSimpleThreadPool>(threads, static_cast<size_t>(maxConnections) * 2);
  for (int i = 0; i < workingThreads; ++i) {
    pool_->Submit(
        [this](const std::atomic<bool>&) {
          // A handler that throws loses its own completion only; the loop goes on.
          for (;;) {
            try {
              io_->run();
              return;
            } catch (const std::exception& e) {
              DebugOutput(std::string(e.what()) + "\n");
            } catch (...) {
            }
          }
        },
        1);
  }
  if (idleTimeout_) pool_->Submit([this](const std::atomic<bool>& stop) { RunChecker(stop); }, 0);
}

// The sockets, the acceptor and the work guard all use io_, so it is destroyed after them.
ServerService::~ServerService() {
  Stop();
  pool_.reset();
  acceptor_.reset();
  attachments_.clear();
  work_.reset();
  io_.reset();
}

void ServerService::Start() {
  if (acceptor_->is_open()) StartAccept();
  pool_->Start();
}

void ServerService::Stop() {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopped_) return;
    stopped_ = true;
    // Set under the mutex the checker waits with, so the wake-up cannot fall between its test of
    // stopping_ and its sleep.
    stopping_ = true;
  }
  stopCv_.notify_all();
  // Has to precede the join, because the workers stay in run() until the io_context is stopped.
  io_->stop();
  pool_->Stop();
  std::error_code ignored;
  acceptor_->close(ignored);
  for (auto& a : attachments_) {
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (a->connected) CloseLocked(*a, false);
  }
}

int64_t ServerService::Now() const {
  if (options_.clockSeconds) return options_.clockSeconds();
  // +1 keeps "0 = no activity" apart from a clock that starts at zero.
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         1;
}

size_t ServerService::FreeCount() const {
  std::lock_guard<std::mutex> lock(freeMutex_);
  return free_.size();
}

void ServerService::StartAccept() {
  acceptor_->async_accept([this](const std::error_code& ec, asio::ip::tcp::socket socket) {
    OnAccepted(ec, std::move(socket));
  });
}

void ServerService::OnAccepted(const std::error_code& ec, asio::ip::tcp::socket socket) {
  if (ec) {
    if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
    // Out of descriptors or the like: try again shortly instead of spinning.
    auto timer = std::make_shared<asio::steady_timer>(*io_, std::chrono::milliseconds(10));
    // The callback holds the timer, since destroying it would cancel the wait.
    timer->async_wait([this, timer](const std::error_code& e) {
      if (!e && acceptor_->is_open()) StartAccept();
    });
    return;
  }
  // Posted before the record is set up, so another worker can take the next peer while the handler
  // is busy with this one.
  StartAccept();

  Attachment* a = nullptr;
  {
    std::lock_guard<std::mutex> lock(freeMutex_);
    if (!free_.empty()) {
      a = free_.front();
      free_.pop_front();
    }
  }
  std::error_code ignored;
  if (!a) {  // every record is in use: the newcomer is turned away at once
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
    socket.close(ignored);
    return;
  }

  // A reply goes out as soon as it is posted instead of waiting for the
  // acknowledgement of the one before (a controller waits for each answer).
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  std::lock_guard<std::recursive_mutex> lock(a->lock);
  // The generation was already raised at the last close, so its present value marks this
  // connection.
  a->connected = true;
  a->peer = socket.remote_endpoint(ignored);
  a->nativeHandle = socket.native_handle();
  a->socket = std::move(socket);
  a->receiveBuffer = freshReceiveBuffer();
  a->lastCount = 0;
  a->sendQueue.clear();
  a->sending = false;
  a->ring.Clear(&a->receiveEvent);  // a new peer never sees the bytes of the last one
  a->lastActivity = Now();
  // The record's lock is still held, so OnAccept comes before any other notification of this
  // connection. No read is started here; that takes a call to PostReceive.
  Notify(*a, IoRecord{kIoAccepted, a->generation}, 0);
}

// Starts a single read; each further one needs another call. The length is cut to the buffer size,
// so 20000 becomes 16384.
int ServerService::PostReceive(Attachment& a, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  if (!a.connected) return -1;
  if (length == 0) return -2;
  // The callback shares ownership, so the memory outlives the read even when a close replaces the
  // record's buffer.
  auto buffer = a.receiveBuffer;
  length = std::min(length, buffer->size());
  const uint32_t generation = a.generation;
  a.socket.async_read_some(asio::buffer(buffer->data(), length),
                           [this, &a, generation, buffer](const std::error_code& ec, size_t n) {
                             OnReceived(a, generation, ec, n);
                           });
  return 0;
}

void ServerService::OnReceived(Attachment& a, uint32_t generation, const std::error_code& ec, size_t n) {
  if (!ec && n > 0) {
    Notify(a, IoRecord{kIoReceive, generation}, n);
    return;
  }
  // The peer closed or the connection failed: close it through the handler.
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  // Tested before lastActivity is touched, since the record may already serve another peer. The 0
  // keeps RunChecker from asking for a second close.
  if (a.connected && a.generation == generation) {
    a.lastActivity = 0;
    Notify(a, IoRecord{kIoClose, generation}, 0);
  }
}

int ServerService::PostSend(Attachment& a, uint32_t generation, const uint8_t* data, size_t length) {
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  if (!a.connected || a.generation != generation) return -1;
  if (length == 0 || !data) return -2;
  // The caller's bytes are copied: its buffer is free again when we return.
  std::shared_ptr<std::vector<uint8_t>> buffer;
  // The spare is the buffer written last. Once sending is false that write has completed, so its
  // bytes can be replaced.
  if (!a.sending && a.spareSendBuffer) {  // no write of this connection is in flight
    buffer = std::move(a.spareSendBuffer);
    buffer->assign(data, data + length);
  } else {
    buffer = std::make_shared<std::vector<uint8_t>>(data, data + length);
  }
  a.sendQueue.push_back(std::move(buffer));
  // Otherwise OnSent starts it later, also when it was posted from within OnWriteCompleted, where
  // sending is still true.
  if (!a.sending) StartNextSend(a);
  return 0;
}

// Needs the record's lock. asio::async_write may finish a buffer in several partial writes, so two
// at once could mix their bytes.
void ServerService::StartNextSend(Attachment& a) {
  if (a.sendQueue.empty()) {
    a.sending = false;
    return;
  }
  a.sending = true;
  auto buffer = std::move(a.sendQueue.front());
  a.sendQueue.pop_front();
  const uint32_t generation = a.generation;
  a.spareSendBuffer = buffer;
  asio::async_write(a.socket, asio::buffer(*buffer),
                    [this, &a, generation, buffer](const std::error_code& ec, size_t) {
                      OnSent(a, generation, ec);
                    });
}

void ServerService::OnSent(Attachment& a, uint32_t generation, const std::error_code& ec) {
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  if (!a.connected || a.generation != generation) return;
  if (ec) {
    a.lastActivity = 0;
    Notify(a, IoRecord{kIoClose, generation}, 0);
    return;
  }
  Notify(a, IoRecord{kIoSend, generation}, 0);
  // OnWriteCompleted may have closed the connection, so the test is repeated before the socket is
  // used again.
  if (a.connected && a.generation == generation) StartNextSend(a);
}

// Queues the close for a worker instead of running it inside the caller; true means queued, not
// closed. Of two closes queued for one generation, the first raises it and Notify drops the
// second.
bool ServerService::PostClose(Attachment& a, uint32_t generation) {
  asio::post(*io_, [this, &a, generation] { Notify(a, IoRecord{kIoClose, generation}, 0); });
  return true;
}

void ServerService::Notify(Attachment& a, const IoRecord& rec, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  if (!a.connected || a.generation != rec.generation) return;
  switch (rec.type) {
    case kIoClose:
      handler_->OnClose(*this, a, rec);
      // OnClose sees the record still open. If the handler closed it itself, the generation no
      // longer matches and this does nothing.
      CloseAttachment(a, rec.generation);
      break;
    case kIoAccepted:
      handler_->OnAccept(*this, a, rec);
      break;
    case kIoReceive:
      handler_->OnReadCompleted(*this, a, rec, count);
      break;
    case kIoSend:
      handler_->OnWriteCompleted(*this, a, rec);
      break;
    case kIoOther:
      handler_->OnOtherEvent(*this, a, rec, count);
      break;
  }
}

bool ServerService::CloseAttachment(Attachment& a, uint32_t generation) {
  std::lock_guard<std::recursive_mutex> lock(a.lock);
  if (!a.connected || a.generation != generation) return false;
  CloseLocked(a, true);
  return true;
}

void ServerService::CloseLocked(Attachment& a, bool giveBack) {
  a.connected = false;
  // Makes outstanding completions stale before the record can be reused. After 65534 the count
  // restarts at 1, so it does not become 0.
  a.generation = a.generation >= kLastGeneration ? 1 : a.generation + 1;
  // The record is free before the peer can see the close, so a peer that
  // reconnects at once finds its slot; an accept that takes it waits for
  // this record's lock until we are done.
  if (giveBack) GiveBack(a);
  std::error_code ignored;
  a.socket.shutdown(asio::socket_base::shutdown_both, ignored);
  a.socket.close(ignored);
  a.nativeHandle = 0;
  a.peer = asio::ip::tcp::endpoint();
  a.receiveBuffer = freshReceiveBuffer();
  a.lastActivity = 0;
  a.lastCount = 0;
  a.sendQueue.clear();
  a.sending = false;
  a.spareSendBuffer.reset();  // a cancelled write of this connection may still hold it
}

// Called with the record's lock held. OnAccepted releases freeMutex_ before it takes a record's
// lock, so the two cannot deadlock.
void ServerService::GiveBack(Attachment& a) {
  std::lock_guard<std::mutex> lock(freeMutex_);
  free_.push_back(&a);
}

void ServerService::RunChecker(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> stopLock(stopMutex_);
  while (!stop && !stopping_) {
    stopLock.unlock();
    for (auto& a : attachments_) {
      std::lock_guard<std::recursive_mutex> lock(a->lock);
      // With a time-out of 30 and activity at 100, the record is kept at 130 and closed at 131.
      // The engine stamps lastActivity at accept but does not renew it on reads or writes; that is
      // left to the handler.
      if (a->connected && a->lastActivity != 0 &&
          Now() - a->lastActivity > static_cast<int64_t>(idleTimeout_)) {
        // Keeps the next pass from queuing another close while this one waits.
        a->lastActivity = 0;
        PostClose(*a, a->generation);
      }
    }
    stopLock.lock();
    stopCv_.wait_for(stopLock, options_.idleCheckInterval, [this] { return stopping_; });
  }
}

}  // namespace linkhelp::tcp
