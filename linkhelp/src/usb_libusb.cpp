// The USB backend over libusb-1.0. Devices are listed from sysfs, which
// gives the product text and serial number without opening the device (so
// listing needs no access rights); opening goes through libusb.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <libusb.h>

#include "linkhelp/usb_backend.h"
#include "text.h"

namespace fs = std::filesystem;

namespace linkhelp {

namespace {

// Turns libusb's negative codes into positive errno values, so that zero still means success and
// users of the backend need not know libusb. Codes without a counterpart become EIO.
int errnoOf(int libusbError) {
  switch (libusbError) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_IO: return EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
    default: return EIO;
  }
}

// One line of a small sysfs attribute file, without its line break.
std::string readAttribute(const fs::path& p) {
  // A missing or unreadable attribute gives an empty string, which Enumerate() treats as not
  // present.
  std::ifstream in(p);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  if (line.size() > 256) line.resize(256);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// Owns one libusb context. get() returns null if the initialisation failed, and only a context
// that was set up is torn down.
class LibusbContext {
public:
  LibusbContext() { ok_ = libusb_init(&ctx_) == 0; }
  ~LibusbContext() { if (ok_) libusb_exit(ctx_); }
  libusb_context* get() const { return ok_ ? ctx_ : nullptr; }

private:
  libusb_context* ctx_ = nullptr;
  bool ok_ = false;
};

class LibusbHandle : public IUsbDeviceHandle {
public:
  LibusbHandle(std::shared_ptr<LibusbContext> ctx, libusb_device_handle* h) : ctx_(std::move(ctx)), h_(h) {}
  // The interface is released while the handle is still open. ctx_ is dropped after this body has
  // run, so libusb_exit cannot come before libusb_close.
  ~LibusbHandle() override {
    if (claimed_) libusb_release_interface(h_, 0);
    libusb_close(h_);
  }

  int Initialize(std::vector<UsbEndpoint>& endpoints) override {
    // Has to come before the claim, which then detaches a kernel driver bound to the interface;
    // releasing the interface attaches it again. The result is ignored, since the claim reports
    // any real obstacle.
    libusb_set_auto_detach_kernel_driver(h_, 1);
    if (int rc = libusb_claim_interface(h_, 0); rc != 0) return errnoOf(rc);
    // Set before the descriptor is read, so the destructor releases the interface even if a later
    // step fails.
    claimed_ = true;
    (void)libusb_get_device_speed(libusb_get_device(h_));
    libusb_config_descriptor* config = nullptr;
    if (int rc = libusb_get_active_config_descriptor(libusb_get_device(h_), &config); rc != 0) return errnoOf(rc);
    // Stays the answer if the configuration has no interface or the interface no setting.
    int result = ENOENT;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      // Only the first setting of the first interface is looked at, in line with the claim of
      // interface 0 above.
      const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
      for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[i];
        endpoints.push_back(UsbEndpoint{ep.bEndpointAddress, ep.bmAttributes,
                                        static_cast<uint16_t>(ep.wMaxPacketSize & 0x7FF)});
      }
      result = 0;
    }
    libusb_free_config_descriptor(config);
    return result;
  }

  int BulkTransfer(uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) override {
    *transferred = 0;
    // libusb can report a timeout and still have moved some bytes, so transferred is meaningful on
    // errors too. A timeout of 0 means no limit to libusb.
    return errnoOf(libusb_bulk_transfer(h_, endpoint, data, length, transferred, timeoutMs));
  }

private:
  std::shared_ptr<LibusbContext> ctx_;  // outlives the handle
  libusb_device_handle* h_;
  bool claimed_ = false;
};

class LibusbBackend : public IUsbBackend {
public:
  std::vector<UsbDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) override {
    std::vector<UsbDeviceEntry> out;
    char vid[8], pid[8];
    // sysfs writes ids as four lower-case hex digits, so 0x00AB becomes "00ab" and can be compared
    // as text.
    std::snprintf(vid, sizeof vid, "%04x", vendorId);
    std::snprintf(pid, sizeof pid, "%04x", productId);
    std::error_code ec;
    std::vector<fs::path> nodes;
    for (fs::directory_iterator it("/sys/bus/usb/devices", ec), end; !ec && it != end; it.increment(ec))
      nodes.push_back(it->path());
    // The order of a directory walk is not defined; sorting keeps the list the same from call to
    // call. It is an order of text, so "1-10" comes before "1-2".
    std::sort(nodes.begin(), nodes.end());
    for (auto& node : nodes) {
      // Interfaces ("1-1:1.0") carry no ids of their own; the device node does.
      if (node.filename().string().find(':') != std::string::npos) continue;
      if (readAttribute(node / "idVendor") != vid || readAttribute(node / "idProduct") != pid) continue;
      std::string bus = readAttribute(node / "busnum"), dev = readAttribute(node / "devnum");
      if (bus.empty() || dev.empty()) continue;
      char path[64];
      // Builds the path that Open() takes apart again: bus 1 and device 5 give
      // /dev/bus/usb/001/005.
      std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", std::atoi(bus.c_str()), std::atoi(dev.c_str()));
      std::string name = readAttribute(node / "product");
      if (name.empty()) name = readAttribute(node / "manufacturer");
      if (name.empty()) name = "Invalid Data.";
      std::string instance = readAttribute(node / "serial");
      // Without a serial number the node name stands in. It tells the port the device is plugged
      // into, so it changes when the device is moved.
      if (instance.empty()) instance = node.filename().string();
      out.push_back({fromUtf8(path), fromUtf8(name), fromUtf8(instance)});
    }
    return out;
  }

  int Open(const std::string& path, std::unique_ptr<IUsbDeviceHandle>& handle) override {
    unsigned bus = 0, addr = 0;
    char tail = 0;
    // Exactly two fields must match: a third one means text after the device number, as in "005x",
    // and the path is refused.
    if (std::sscanf(path.c_str(), "/dev/bus/usb/%u/%u%c", &bus, &addr, &tail) != 2) return ENOENT;
    auto ctx = context();
    if (!ctx->get()) return ENODEV;
    libusb_device** list = nullptr;
    ssize_t n = libusb_get_device_list(ctx->get(), &list);
    // A negative count is a libusb error code.
    if (n < 0) return errnoOf(static_cast<int>(n));
    int result = ENOENT;
    for (ssize_t i = 0; i < n; ++i) {
      if (libusb_get_bus_number(list[i]) != bus || libusb_get_device_address(list[i]) != addr) continue;
      libusb_device_handle* h = nullptr;
      int rc = libusb_open(list[i], &h);
      if (rc == 0) {
        // The handle takes a share of the context, so it stays usable after the backend itself is
        // gone.
        handle = std::make_unique<LibusbHandle>(ctx, h);
        result = 0;
      } else {
        result = errnoOf(rc);
      }
      break;
    }
    // Drops the list's references to the devices; an opened device is kept alive by its own
    // handle.
    libusb_free_device_list(list, 1);
    return result;
  }

private:
  // The context is made on the first Open() and then shared, so listing devices never starts
  // libusb. The lock keeps two threads from each making one.
  std::shared_ptr<LibusbContext> context() {
    std::lock_guard lock(mutex_);
    if (!ctx_) ctx_ = std::make_shared<LibusbContext>();
    return ctx_;
  }

  std::mutex mutex_;
  std::shared_ptr<LibusbContext> ctx_;
};

}  // namespace

std::shared_ptr<IUsbBackend> MakeLibusbBackend() { return std::make_shared<LibusbBackend>(); }

}  // namespace linkhelp
