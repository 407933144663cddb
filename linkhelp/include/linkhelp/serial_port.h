#pragma once
// A serial link over termios. A read returns once the requested count has
// come, once a burst of bytes has stopped growing for one poll, or when the
// read's total wait has passed; the packet layer above calls it again until a
// reply parses. Used from one thread at a time; only the exit event may be
// signalled from elsewhere.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "linkhelp/records.h"
#include "linkhelp/serial_port_map.h"

namespace linkhelp {

class CSerialPort {
public:
  static constexpr long kMaxRead = 8192;
  // Turns a COM number into a device path; nullopt when no such port.
  using Resolver = std::function<std::optional<std::string>(uint32_t)>;

  // Without a resolver the port numbers come from SerialPortMap's system sources.
  explicit CSerialPort(Resolver resolver = {});
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;
  ~CSerialPort();

  // Writes the port numbers in ascending order, at most `capacity`; returns
  // how many were written. Nothing is opened.
  static size_t EnumSerialPorts(uint32_t* ports, size_t capacity, const SerialPortMap& map = SerialPortMap());

  // 1 when open (also when already open on the same port and rate), 0 failed.
  int Open(uint8_t port, uint32_t baud);
  // After a failed Open: the port, its device and why, for the user (see
  // SerialOpenProblem); empty after a successful one.
  const std::string& OpenProblem() const { return openProblem_; }
  void Close();
  // Bytes read, 0 for none or failure; a length above kMaxRead is refused.
  long Read(uint8_t* buffer, long length);
  // The length when every byte went out within the write time-out, else 0.
  long Write(const uint8_t* buffer, long length);
  // Discards both queues.
  void Purge();
  // The read's total wait, and the port's read total constant.
  void SetReadTimeout(uint32_t ms);
  // The write time-out becomes ms for the whole write.
  void SetWriteTimeout(uint32_t ms);

  void SetExitEvent(ExitEvent event) { exit_ = event; }
  void SetPollInterval(uint32_t ms) { pollInterval_ = ms; }
  void SetReadTotalWait(uint32_t ms) { readTotalWait_ = ms; }

  bool IsOpen() const { return fd_ >= 0; }
  uint8_t PortNumber() const { return port_; }
  uint32_t BaudRate() const { return baud_; }
  uint32_t PollInterval() const { return pollInterval_; }
  uint32_t ReadTotalWait() const { return readTotalWait_; }

private:
  struct Timeouts {
    uint32_t readInterval = 0, readMultiplier = 0, readConstant = 0;
    uint32_t writeMultiplier = 0, writeConstant = 0;
  };
  long queued() const;
  void modemLines(bool raise);

  Resolver resolver_;
  std::string openProblem_;
  int fd_ = -1;
  ExitEvent exit_ = nullptr;
  uint8_t port_ = 1;
  uint32_t baud_ = 19200;
  uint32_t pollInterval_ = 20;
  uint32_t readTotalWait_ = 2000;
  termios previous_{};
  Timeouts timeouts_{};
};

}  // namespace linkhelp
