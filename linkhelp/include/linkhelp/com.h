#pragma once
// The small in-process object layer linkhelp is built on: interface
// identifiers, reference-counted interfaces as abstract classes, the class
// factory and connection points. Objects are found by ProgID through the
// library's exported DllGetClassObject; there is no registry, dispatch
// interface or type library.
#include <cstdint>
#include <cstring>
#include <utility>

#include "linkhelp/records.h"

namespace linkhelp {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

// Interfaces own no destructor of their own: an object goes away through its
// last Release, never through delete on an interface pointer.
class IUnknown {
public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(bool fLock) = 0;

protected:
  ~IClassFactory() = default;
};

class ISupportErrorInfo : public IUnknown {
public:
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
  ~ISupportErrorInfo() = default;
};

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
public:
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  // The sink must answer the point's interface; the cookie is the sink's
  // 1-based position in the point's list.
  virtual HRESULT Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) = 0;
  virtual HRESULT Unadvise(uint32_t dwCookie) = 0;

protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
public:
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

protected:
  ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ISupportErrorInfo = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// The signature of the exported class-object entry point.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);

// Holds one reference and gives it back when it goes out of scope.
template <typename T>
class ComPtr {
public:
  ComPtr() = default;
  explicit ComPtr(T* p, bool addRef = true) : p_(p) { if (p_ && addRef) p_->AddRef(); }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
  ~ComPtr() { reset(); }
  void reset() { if (p_) { T* p = p_; p_ = nullptr; p->Release(); } }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-arguments: the pointer is released first.
  T** put() { reset(); return &p_; }
  void** putVoid() { reset(); return reinterpret_cast<void**>(&p_); }
  T* detach() { T* p = p_; p_ = nullptr; return p; }

private:
  T* p_ = nullptr;
};

}  // namespace linkhelp
