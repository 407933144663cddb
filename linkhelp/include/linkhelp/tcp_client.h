#pragma once
// CTcpClient: a TCP connection from the PC to a station controller that
// listens. A reader thread moves every received byte into a ring with an
// event; reads take what has collected, sends go out directly. Calls are made
// from one thread at a time (the Device object's caller); only the reader
// thread runs beside them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "linkhelp/records.h"
#include "linkhelp/ring_buffer.h"
#include "platform/manual_reset_event.h"

namespace linkhelp {

class CTcpClient {
public:
  CTcpClient();
  CTcpClient(const CTcpClient&) = delete;
  CTcpClient& operator=(const CTcpClient&) = delete;
  ~CTcpClient();  // closes the connection and joins the reader thread

  // Connects to para.strIpAddress at para.DevicePara.dwDataPort. On success
  // the read wait becomes ReadTotalTimeout and the exit event hExitEvent, or
  // ownEvent when the record names none. S_OK connected, S_FALSE not.
  HRESULT Connect(const DevicePara2& para, ExitEvent ownEvent);
  HRESULT Disconnect();  // S_OK
  // S_OK when all bytes went out (actual = length), else S_FALSE (actual = 0);
  // E_INVALIDARG for a negative length.
  HRESULT SendDataToClient(long length, const uint8_t* data, long* actualBytes);
  // S_OK with the count, S_FALSE with 0; E_INVALIDARG for a negative length.
  HRESULT ReadDataFromClient(long maxBytes, uint8_t* data, long* actualBytes);

  bool IsConnected() const;
  ExitEvent GetExitEvent() const { return exitEvent_; }
  uint32_t ReadWait() const { return readWait_; }
  // The longest a connect may take before it gives up (10 s by default).
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }

private:
  void CloseConnection();
  void ReaderLoop(int fd, int wakeFd);

  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd that tells the reader thread to leave
  std::atomic<bool> peerClosed_{false};
  std::thread reader_;
  velmora::ManualResetEvent receiveEvent_;
  ExitEvent exitEvent_ = nullptr;
  CRingBuffer ring_;
  std::u16string remoteAddress_;
  uint32_t remotePort_ = 0;
  uint32_t readWait_ = 200;
  std::chrono::milliseconds connectTimeout_{10000};
};

}  // namespace linkhelp
