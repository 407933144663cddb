#pragma once
// The programmer's own serial port: one device, raw 8N1, driven by one thread
// at a time. "COM n" numbers resolve through the suite's serial port map.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace flashtool {

// Every pause of the programmer goes through one of these, so tests can run
// the road without waiting out its settling times.
using Sleeper = std::function<void(int ms)>;
Sleeper RealSleeper();

// "COM n" -> device path; nullopt when the number names nothing.
using PortResolver = std::function<std::optional<std::string>(int number)>;
PortResolver SystemPortResolver();

class CSerialPort {
public:
  explicit CSerialPort(bool softwareFlowControl = false);
  ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  void SetResolver(PortResolver resolver) { resolver_ = std::move(resolver); }
  void SetSleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

  // Numbers outside 1..255 name no port and fail; the same port and baud on
  // an open port return true without touching it.
  bool Open(int port, int baud);
  // After a failed Open: the port, its device and why, for the user (see
  // linkhelp::SerialOpenProblem); empty after a successful one.
  const std::string& OpenProblem() const { return openProblem_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Port() const { return port_; }
  int Baud() const { return baud_; }

  // immediate: returns as soon as max bytes are there or the read time-out
  // ran out. Otherwise collects for the read window, leaving early once the
  // input stayed unchanged for the settle time when returnWhenStable is set.
  int Read(void* buffer, unsigned max, bool immediate, bool returnWhenStable);
  // length when every byte went out within the write time-out, else 0.
  int Write(const void* data, int length);

  void SetReadTimeout(int ms) { readTimeoutMs_ = ms < 0 ? 0 : ms; }
  void SetWriteTimeout(int ms) { writeTimeoutMs_ = ms < 0 ? 0 : ms; }
  void SetReadWindow(int ms) { readWindowMs_ = ms < 0 ? 0 : ms; }
  int ReadTimeout() const { return readTimeoutMs_; }
  int ReadWindow() const { return readWindowMs_; }
  void SetSettleTime(int ms) { settleMs_ = ms < 1 ? 1 : ms; }

  void Purge();       // both queues
  void PurgeInput();  // the receive queue

  static constexpr unsigned kMaxRead = 8192;

private:
  bool configure(int baud);
  int pending() const;
  void pause(int ms);

  int fd_ = -1;
  int port_ = 1;
  int baud_ = 19200;
  bool softwareFlow_ = false;
  int settleMs_ = 15;
  int readWindowMs_ = 200;
  int readTimeoutMs_ = 2000;
  int writeTimeoutMs_ = 2000;
  PortResolver resolver_;
  Sleeper sleeper_;
  std::string openProblem_;
  struct Saved;
  Saved* saved_ = nullptr;
};

}  // namespace flashtool
