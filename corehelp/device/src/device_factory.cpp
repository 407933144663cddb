/*
 * Hands out transport device objects: from the installed factory when one is set, otherwise from
 * the linkhelp client if the build includes it, with failures there turned into an empty pointer.
 */
#include <mutex>

#include "channel.h"
#ifdef COREHELP_HAVE_LINKHELP_CLIENT
#include "linkhelp/device_client.h"
#endif

namespace corehelp {
namespace {
std::mutex gFactoryMutex;
DeviceFactory gFactory;
}  // namespace

void setDeviceFactory(DeviceFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

linkhelp::ComPtr<linkhelp::IDevice> createDevice(const char* progId) {
  DeviceFactory f;
  {
    std::lock_guard lock(gFactoryMutex);
    // Copied under the lock but called outside it, so a factory may itself call setDeviceFactory
    // without deadlocking.
    f = gFactory;
  }
  if (f) return f(progId);
  linkhelp::ComPtr<linkhelp::IDevice> device;
#ifdef COREHELP_HAVE_LINKHELP_CLIENT
  try {
    if (linkhelp::FAILED(linkhelp::CreateDeviceByProgId(progId, device.put()))) device.reset();
  } catch (...) {
    device.reset();
  }
#endif
  return device;
}

}  // namespace corehelp
