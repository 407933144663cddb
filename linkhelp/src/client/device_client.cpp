#include "linkhelp/device_client.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/folders.h"

namespace linkhelp {

namespace {

constexpr const char* kLibraryName = "liblinkhelp.so";

// Stands in for the registry: which library serves which class.
struct ClassEntry {
  const char* progId;
  CLSID clsid;
};
constexpr ClassEntry kClasses[] = {
    {kProgIdDevice, CLSID_Device},
    {kProgIdDeviceVersioned, CLSID_Device},
};

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Loaded once and never unloaded: objects made from it may live as long as
// the process.
PFN_DllGetClassObject classObjectEntry() {
  static std::mutex mutex;
  static PFN_DllGetClassObject entry = nullptr;
  std::lock_guard lock(mutex);
  if (entry) return entry;
  // Beside the program, beside the module this helper is linked into (a
  // helper library in the program folder), then wherever the loader looks.
  void* lib = dlopen((velmora::programFolder() / kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
  Dl_info self{};
  if (!lib && dladdr(reinterpret_cast<void*>(&CLSIDFromProgID), &self) && self.dli_fname) {
    std::filesystem::path beside = std::filesystem::path(self.dli_fname).parent_path() / kLibraryName;
    lib = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!lib) lib = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  entry = reinterpret_cast<PFN_DllGetClassObject>(dlsym(lib, "DllGetClassObject"));
  return entry;
}

}  // namespace

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* pclsid) {
  if (!pclsid) return E_POINTER;
  // ProgIDs compare without regard to case, as registry key names do.
  for (const auto& c : kClasses) {
    if (equalsNoCase(progId, c.progId)) {
      *pclsid = c.clsid;
      return S_OK;
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  PFN_DllGetClassObject entry = classObjectEntry();
  if (!entry) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr = entry(rclsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CreateDeviceByProgId(std::string_view progId, IDevice** ppDevice) {
  if (!ppDevice) return E_POINTER;
  *ppDevice = nullptr;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, IID_IDevice, reinterpret_cast<void**>(ppDevice));
}

}  // namespace linkhelp
