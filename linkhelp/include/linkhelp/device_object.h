#pragma once
// Making a Device object inside the library's own process, with the outside
// world it reaches replaceable: the USB stack, the packet test of USB reads,
// where COM numbers lead, the drive roots and the TCP engine's clock. Clients
// of the suite go through the class factory (device_client.h), which uses the
// defaults; tests use this to script a device.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linkhelp/com.h"
#include "linkhelp/serial_port_map.h"
#include "linkhelp/tcp_server.h"
#include "linkhelp/usb_backend.h"
#include "linkhelp/usb_bulk.h"

namespace linkhelp {

struct DeviceOptions {
  std::shared_ptr<IUsbBackend> usbBackend;               // null: libusb-1.0
  std::optional<CUsbBulk::PacketTest> usbPacketTest;     // nullopt: the packet library's
  std::optional<SerialPortMap::Sources> serialPorts;     // nullopt: config.ini and the system
  std::function<std::vector<std::string>()> driveRoots;  // null: mounts under /media, /run/media, /mnt
  TcpEngineOptions tcpEngine;
};

// As the class factory's CreateInstance: pUnkOuter aggregates (then riid must
// be IID_IUnknown).
HRESULT CreateDeviceObject(const DeviceOptions& options, IUnknown* pUnkOuter, REFIID riid, void** ppv);

// The drive roots the system has mounted where removable media go, each
// ending in '/'.
std::vector<std::string> MountedDriveRoots();

}  // namespace linkhelp
