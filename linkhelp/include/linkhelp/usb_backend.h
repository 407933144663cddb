#pragma once
// What CUsbBulk needs of a USB stack: list the suite's devices, open one by
// path, read the bulk endpoints of its first interface and move bytes. The
// libusb-1.0 backend talks to real devices; tests hand in a scripted one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace linkhelp {

// The vendor and product of the suite's USB instruments and station controllers.
inline constexpr uint16_t kUsbVendorId = 0x21CA;
inline constexpr uint16_t kUsbProductId = 0x2011;

// One found device.
struct UsbDeviceEntry {
  std::u16string path;      // what Open takes: /dev/bus/usb/BBB/DDD
  std::u16string name;      // the product text, else the maker's, else "Invalid Data."
  std::u16string instance;  // the serial number, else the port path (e.g. "1-1.4"); stable across plugs on one port
};

struct UsbEndpoint {
  uint8_t address = 0;        // bit 7 set for IN
  uint8_t attributes = 0;     // bits 0-1: transfer type, 2 = bulk
  uint16_t maxPacketSize = 64;
};

class IUsbDeviceHandle {
public:
  virtual ~IUsbDeviceHandle() = default;
  // Claims interface 0 and reports the endpoints of its alternate setting 0
  // in the order the interface lists them. 0 or an errno-style code.
  virtual int Initialize(std::vector<UsbEndpoint>& endpoints) = 0;
  // One synchronous bulk transfer; a time-out of 0 waits without end.
  // `transferred` holds what moved also when the result is an error (a
  // time-out can end a transfer part-way). 0 or an errno-style code.
  virtual int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) = 0;
};

class IUsbBackend {
public:
  virtual ~IUsbBackend() = default;
  virtual std::vector<UsbDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) = 0;
  // 0 and a handle, or an errno-style code.
  virtual int Open(const std::string& path, std::unique_ptr<IUsbDeviceHandle>& handle) = 0;
  // The pause between open tries; a scripted backend records it instead.
  virtual void Sleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }
};

// The backend over libusb-1.0, with devices listed from sysfs.
std::shared_ptr<IUsbBackend> MakeLibusbBackend();

}  // namespace linkhelp
