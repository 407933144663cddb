#pragma once
// The interfaces of linkhelp's Device object. A client makes one object per
// link through CreateDeviceByProgId (device_client.h), asks it for IDevice and
// reaches IServer and IClient by QueryInterface on the same object.
//
// Results: failed transfers are byte counts of 0 with S_OK, an unknown TCP
// client is S_FALSE; E_FAIL comes from internal failures and from a signalled
// exit event on a TCP-client link. Bad arguments (a null out-pointer, a
// negative length) are E_POINTER / E_INVALIDARG with the count set to 0.
// Texts in records are owned copies: the object keeps its own.
#include <cstdint>
#include <string>

#include "linkhelp/com.h"
#include "linkhelp/records.h"

namespace linkhelp {

inline constexpr CLSID CLSID_Device = {0xAEDEEE37, 0x435D, 0x4B13, {0xAA, 0x47, 0x18, 0x4E, 0x4E, 0x85, 0x62, 0xA1}};
inline constexpr IID IID_IDevice = {0xD312A5AA, 0xB46A, 0x4AFB, {0xB3, 0xD8, 0x1D, 0x79, 0x24, 0xA0, 0xFC, 0xB3}};
inline constexpr IID IID_IServer = {0xE4708A73, 0xE394, 0x44B8, {0x88, 0x68, 0x29, 0xB5, 0x12, 0x09, 0x18, 0x97}};
inline constexpr IID IID_IClient = {0xD846A3E0, 0x3ED3, 0x4A51, {0x9E, 0xAC, 0xA0, 0xAE, 0xAE, 0xDB, 0x60, 0x54}};
inline constexpr IID DIID__IDeviceEvents = {0x5AB1DAFB, 0x97F3, 0x4AEB, {0xA8, 0xCA, 0xAD, 0xD5, 0x52, 0x05, 0x97, 0x97}};

// Ours, beside the object's original interfaces: why the last OpenDevice of
// a serial port left it closed (OpenDevice itself answers S_OK then).
inline constexpr IID IID_IDeviceOpenInfo = {0x6B0C3E51, 0x2F4D, 0x4A8E, {0x9C, 0x17, 0x53, 0xE2, 0x0A, 0x4F, 0xB1, 0x6D}};

inline constexpr const char* kProgIdDevice = "Linkhelp.DeviceVEL2";
inline constexpr const char* kProgIdDeviceVersioned = "Linkhelp.DeviceVEL2.1";

class IDevice : public IUnknown {
public:
  // Fills consecutive entries of pDeviceList: serial ports (ascending port
  // number), then USB devices, then drive roots, for the bits of `type`.
  // *plngDeviceCount holds the number of entries the array has room for on
  // entry and the number written on return; S_FALSE when more devices were
  // found than there was room for. Each kind writes only its own fields.
  virtual HRESULT EnumDevice(uint32_t type, DevicePara* pDeviceList, long* plngDeviceCount) = 0;
  // S_OK also when the link could not be opened (the dump log says so).
  virtual HRESULT OpenDevice(const DevicePara& para) = 0;
  virtual HRESULT CloseDevice() = 0;
  virtual HRESULT ClearBuffer(uint8_t byPipeIndex) = 0;
  virtual HRESULT ReadBytes(long lngMaxBytes, uint8_t byPipe, uint8_t* pbData, long* plngActualBytes) = 0;
  virtual HRESULT WriteBytes(long lngLength, uint8_t byPipe, const uint8_t* pbData, long* plngActualBytes) = 0;
  virtual HRESULT OpenDevice2(const DevicePara2& para) = 0;

protected:
  ~IDevice() = default;
};

class IDeviceOpenInfo : public IUnknown {
public:
  // S_OK with the port, its device and the reason (see SerialOpenProblem);
  // S_FALSE with an empty text when the last open had no such problem.
  virtual HRESULT GetOpenProblem(std::string* problem) = 0;

protected:
  ~IDeviceOpenInfo() = default;
};

class IServer : public IUnknown {
public:
  virtual HRESULT StartServer(const DevicePara2& para) = 0;
  virtual HRESULT StopServer() = 0;
  virtual HRESULT GetTcpClientCount(uint32_t dwTcpPort, uint32_t* pdwTcpCount) = 0;
  virtual HRESULT EnumTcpClients(uint32_t dwTcpPort, TCPCLIENT* pTcpClient, uint32_t dwSize,
                                 uint32_t* pdwTcpClientCount) = 0;
  virtual HRESULT ReadDataFromServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngMaxBytes,
                                     uint8_t* pData, long* plngActualBytes) = 0;
  virtual HRESULT SendDataToServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngLength,
                                   const uint8_t* pData, long* plngActualBytes) = 0;
  virtual HRESULT KickoutClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) = 0;
  virtual HRESULT IsTcpPortActive(uint32_t dwTcpPort, long* pbActive) = 0;
  virtual HRESULT ClearClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) = 0;

protected:
  ~IServer() = default;
};

class IClient : public IUnknown {
public:
  virtual HRESULT Connect(const DevicePara2& para) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT SendDataToClient(long lngLength, const uint8_t* pbData, long* plngActualBytes) = 0;
  virtual HRESULT ReadDataFromClient(long lngMaxBytes, uint8_t* pbData, long* plngActualBytes) = 0;

protected:
  ~IClient() = default;
};

// The event sink a client hands to the object's connection point. Only
// OnServerReceive is ever fired, on a TCP-server thread; the pointers are
// valid only during the call and a sink must return promptly.
class _IDeviceEvents : public IUnknown {
public:
  virtual HRESULT OnServerReceive(const TCPCLIENT* pTcpClient, const uint8_t* pbyRecv, long dwRecv) = 0;
  virtual HRESULT OnMessage(uint8_t byType, const std::u16string& strMessage) = 0;
  virtual HRESULT OnClientReceive(const uint8_t* pbyRecv, long dwRecv) = 0;

protected:
  ~_IDeviceEvents() = default;
};

}  // namespace linkhelp
