#pragma once
// A USB link over bulk pipes. Pipe indexes count the bulk IN and the bulk OUT
// endpoints of the device's first interface separately, in the order the
// interface lists them. A read knows where an instrument packet ends and
// keeps reading a partial one; a read shorter than what the device sent keeps
// the rest for the next read, as a partial-read pipe does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linkhelp/records.h"
#include "linkhelp/usb_backend.h"

namespace linkhelp {

class CUsbBulk {
public:
  // Error codes reported through the error out-arguments.
  static constexpr uint32_t kErrInvalidHandle = 6;
  static constexpr uint32_t kErrGeneralFailure = 31;
  // Transfers a multiple of this many bytes long are ended by a zero-length packet.
  static constexpr uint32_t kBulkPacketSize = 64;

  // Does the packet library see one whole packet in these bytes?
  using PacketTest = std::function<bool(const uint8_t* bytes, size_t count)>;
  // The packet library's test when it is there, else none (every read then
  // counts as complete).
  static PacketTest DefaultPacketTest();

  CUsbBulk(std::u16string devicePath, std::shared_ptr<IUsbBackend> backend, PacketTest packetTest = DefaultPacketTest());
  CUsbBulk(const CUsbBulk&) = delete;
  CUsbBulk& operator=(const CUsbBulk&) = delete;
  ~CUsbBulk();

  // Appends the present devices of the suite's vendor and product.
  static void EnumUsbDevices(IUsbBackend& backend, std::vector<UsbDeviceEntry>& list);

  // 0 when open; else the last error of the tries.
  uint32_t Open(int tries, uint32_t waitMs);
  void Close();
  uint16_t ReadPipe(uint8_t pipe, uint8_t* buffer, uint16_t length, uint32_t timeoutMs, uint32_t* error);
  uint16_t WritePipe(uint8_t pipe, const uint8_t* bytes, uint16_t length, uint32_t timeoutMs, uint32_t* error);
  // Any length; a length that is a whole number of bulk packets is followed
  // by a zero-length packet. Returns the bytes written.
  uint32_t Write(uint8_t pipe, const uint8_t* bytes, uint32_t length, uint32_t timeoutMs, uint32_t* error);
  // 1 when bytes came (a whole packet, or what a partial one had by then).
  int PacketRead(uint8_t pipe, uint8_t* buffer, uint32_t room, uint32_t* count, uint32_t* error, int passes);
  // Reads and drops until the pipe stays quiet for two short reads.
  void Drain(uint8_t pipe);

  void SetExitEvent(ExitEvent event) { exit_ = event; }
  bool IsOpen() const { return open_; }
  const std::u16string& DevicePath() const { return path_; }
  size_t InPipeCount() const { return inPipes_.size(); }
  size_t OutPipeCount() const { return outPipes_.size(); }

private:
  struct Pipe {
    uint8_t address;
    uint16_t maxPacket;
    std::vector<uint8_t> staged;  // bytes the device sent beyond the last read's length
  };
  bool complete(const uint8_t* bytes, size_t count) const;
  bool exitSignalled() const;

  std::u16string path_;
  std::shared_ptr<IUsbBackend> backend_;
  PacketTest packetTest_;
  std::unique_ptr<IUsbDeviceHandle> handle_;
  bool open_ = false;
  std::vector<Pipe> inPipes_;
  std::vector<Pipe> outPipes_;
  ExitEvent exit_ = nullptr;
};

}  // namespace linkhelp
