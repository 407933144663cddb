#pragma once
// The records that cross linkhelp's interfaces. In memory they use natural
// 64-bit layout: text fields that were BSTRs are owned UTF-16 strings (the
// object deep-copies what a caller hands it) and the exit-event handle slot
// holds a pointer to one of our events. Nothing here is persisted as raw
// memory; where a record travels as bytes it goes through an explicit codec.
#include <cstdint>
#include <string>

namespace velmora { class ManualResetEvent; }

namespace linkhelp {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Link kinds are bits so that EnumDevice can ask for several at once.
enum DeviceType : uint32_t {
  DT_SERIAL = 1,
  DT_USB = 2,
  DT_DISK = 4,
  DT_TCP_CLIENT = 8,
  DT_TCP_SERVER = 16,
  DT_ALL = 255,
};

using ExitEvent = velmora::ManualResetEvent*;  // null means none

struct DevicePara {
  uint32_t DeviceType = 0;
  uint8_t bySerialPort = 0;
  uint32_t dwBaudRate = 0;
  std::u16string strDevicePath;
  std::u16string strDisplayName;
  std::u16string strParentDeviceID;
  uint32_t dwDataPort = 0;
  uint32_t dwDataPortBackup = 0;
  uint32_t dwMaxClient = 0;
  std::u16string strDumpFile;
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeout = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
  ExitEvent hExitEvent = nullptr;
};

struct DevicePara2 {
  linkhelp::DevicePara DevicePara;
  std::u16string strIpAddress;
};

// One connected client of the TCP server, addressed by strIp (compared
// without regard to case) together with dwTcpPort.
struct TCPCLIENT {
  uint64_t hSocket = 0;      // widened handle slot
  char16_t strIp[16] = {};   // dotted IPv4 text, NUL-terminated
  uint32_t dwTcpPort = 0;    // the client's own port
  uint32_t dwTcpPortDest = 0;  // the server port it connected to
};

}  // namespace linkhelp
