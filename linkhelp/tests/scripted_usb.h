#pragma once
// A USB stack that plays a scripted device: what the device sends, what it
// was sent, how often an open fails. A bulk IN transfer takes from the next
// message the device has queued, as a real one ends at a short packet; a
// transfer that is not a whole number of packets and would get more than it
// asked for fails as an overflow, as libusb does.
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "linkhelp/usb_backend.h"

namespace linkhelp::testing {

struct ScriptedUsbDevice {
  std::vector<UsbEndpoint> endpoints = {{0x81, 2, 64}, {0x02, 2, 64}, {0x83, 3, 8}, {0x84, 2, 64}};
  std::deque<std::vector<uint8_t>> toHost;   // messages the device sends
  std::vector<std::vector<uint8_t>> fromHost;  // every OUT transfer, zero-length ones included
  struct Transfer {
    uint8_t endpoint;
    int length;
    unsigned timeoutMs;
  };
  std::vector<Transfer> transfers;
  std::vector<std::string> opened;  // paths, one per successful open
  std::vector<unsigned> sleeps;
  int failOpens = 0;  // this many opens fail first
  int openError = EACCES;
  std::vector<UsbDeviceEntry> listed;
};

class ScriptedUsbBackend : public IUsbBackend {
public:
  explicit ScriptedUsbBackend(std::shared_ptr<ScriptedUsbDevice> dev) : dev_(std::move(dev)) {}

  std::vector<UsbDeviceEntry> Enumerate(uint16_t vid, uint16_t pid) override {
    if (vid != kUsbVendorId || pid != kUsbProductId) return {};
    return dev_->listed;
  }
  int Open(const std::string& path, std::unique_ptr<IUsbDeviceHandle>& handle) override {
    if (dev_->failOpens > 0) {
      --dev_->failOpens;
      return dev_->openError;
    }
    if (path.empty()) return ENOENT;
    dev_->opened.push_back(path);
    handle = std::make_unique<Handle>(dev_);
    return 0;
  }
  void Sleep(std::chrono::milliseconds ms) override { dev_->sleeps.push_back(static_cast<unsigned>(ms.count())); }

private:
  class Handle : public IUsbDeviceHandle {
  public:
    explicit Handle(std::shared_ptr<ScriptedUsbDevice> dev) : dev_(std::move(dev)) {}
    int Initialize(std::vector<UsbEndpoint>& endpoints) override {
      endpoints = dev_->endpoints;
      return 0;
    }
    int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) override {
      dev_->transfers.push_back({endpoint, length, timeoutMs});
      *transferred = 0;
      if (!(endpoint & 0x80)) {
        dev_->fromHost.emplace_back(data, data + length);
        *transferred = length;
        return 0;
      }
      if (dev_->toHost.empty()) return ETIMEDOUT;
      auto& msg = dev_->toHost.front();
      if (length % 64 != 0 && msg.size() > static_cast<size_t>(length)) return EOVERFLOW;
      size_t n = std::min(msg.size(), static_cast<size_t>(length));
      std::memcpy(data, msg.data(), n);
      msg.erase(msg.begin(), msg.begin() + static_cast<std::ptrdiff_t>(n));
      if (msg.empty()) dev_->toHost.pop_front();
      *transferred = static_cast<int>(n);
      return 0;
    }

  private:
    std::shared_ptr<ScriptedUsbDevice> dev_;
  };

  std::shared_ptr<ScriptedUsbDevice> dev_;
};

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace linkhelp::testing
