// The library's C exports: the class object of Device, and the registration
// entry points, which have nothing to register without a registry and only
// answer success.
#include <atomic>

#include "device_object.h"
#include "linkhelp/device.h"

using namespace linkhelp;

namespace {

class DeviceClassFactory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The factory is a static object: its count only keeps the library loaded.
  uint32_t AddRef() override {
    ++g_serverLocks;
    return 2;
  }
  uint32_t Release() override {
    --g_serverLocks;
    return 1;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    return CreateDeviceObject(DeviceOptions{}, pUnkOuter, riid, ppv);
  }
  HRESULT LockServer(bool fLock) override {
    if (fLock) ++g_serverLocks;
    else --g_serverLocks;
    return S_OK;
  }
};

DeviceClassFactory g_factory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_Device) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_liveObjects.load() == 0 && g_serverLocks.load() == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return S_OK; }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return S_OK; }

__attribute__((visibility("default"))) HRESULT DllInstall(int bInstall, const char16_t* pszCmdLine) {
  (void)bInstall;
  (void)pszCmdLine;
  return S_OK;
}

}  // extern "C"
