#pragma once
// CDevice: the Device object. One slot per link kind, filled on first open
// and emptied by CloseDevice; reads, writes and buffer clears go to the first
// link present in the order serial, USB, TCP client. The TCP server is
// reached only through IServer. Called from one thread at a time, except the
// connection point, which the TCP server's threads fire through.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "linkhelp/device.h"
#include "linkhelp/device_object.h"
#include "linkhelp/dump_log.h"
#include "linkhelp/serial_port.h"
#include "linkhelp/tcp_client.h"
#include "linkhelp/tcp_server.h"
#include "linkhelp/usb_bulk.h"
#include "platform/manual_reset_event.h"

namespace linkhelp {

// Live objects and server locks, for DllCanUnloadNow.
extern std::atomic<long> g_liveObjects;
extern std::atomic<long> g_serverLocks;

class CDevice final : public IDevice,
                      public IServer,
                      public IClient,
                      public IDeviceOpenInfo,
                      public ISupportErrorInfo,
                      public IConnectionPointContainer {
public:
  CDevice(const DeviceOptions& options, IUnknown* outer);
  ~CDevice();

  // The object's own unknown: the identity, and the owner of the count.
  IUnknown* Inner() { return &inner_; }

  // IUnknown, delegated to the controlling unknown.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  uint32_t AddRef() override { return outer_->AddRef(); }
  uint32_t Release() override { return outer_->Release(); }

  // IDevice
  HRESULT EnumDevice(uint32_t type, DevicePara* pDeviceList, long* plngDeviceCount) override;
  HRESULT OpenDevice(const DevicePara& para) override;
  HRESULT CloseDevice() override;
  HRESULT ClearBuffer(uint8_t byPipeIndex) override;
  HRESULT ReadBytes(long lngMaxBytes, uint8_t byPipe, uint8_t* pbData, long* plngActualBytes) override;
  HRESULT WriteBytes(long lngLength, uint8_t byPipe, const uint8_t* pbData, long* plngActualBytes) override;
  HRESULT OpenDevice2(const DevicePara2& para) override;

  // IServer
  HRESULT StartServer(const DevicePara2& para) override;
  HRESULT StopServer() override;
  HRESULT GetTcpClientCount(uint32_t dwTcpPort, uint32_t* pdwTcpCount) override;
  HRESULT EnumTcpClients(uint32_t dwTcpPort, TCPCLIENT* pTcpClient, uint32_t dwSize,
                         uint32_t* pdwTcpClientCount) override;
  HRESULT ReadDataFromServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngMaxBytes,
                             uint8_t* pData, long* plngActualBytes) override;
  HRESULT SendDataToServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngLength,
                           const uint8_t* pData, long* plngActualBytes) override;
  HRESULT KickoutClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) override;
  HRESULT IsTcpPortActive(uint32_t dwTcpPort, long* pbActive) override;
  HRESULT ClearClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) override;

  // IClient
  HRESULT Connect(const DevicePara2& para) override;
  HRESULT Disconnect() override;
  HRESULT SendDataToClient(long lngLength, const uint8_t* pbData, long* plngActualBytes) override;
  HRESULT ReadDataFromClient(long lngMaxBytes, uint8_t* pbData, long* plngActualBytes) override;

  // IDeviceOpenInfo
  HRESULT GetOpenProblem(std::string* problem) override;

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // IConnectionPointContainer
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

private:
  class InnerUnknown final : public IUnknown {
  public:
    explicit InnerUnknown(CDevice* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return owner_->InternalQueryInterface(riid, ppv); }
    uint32_t AddRef() override { return ++owner_->refs_; }
    uint32_t Release() override;

  private:
    CDevice* owner_;
  };

  class EventsPoint final : public IConnectionPoint {
  public:
    explicit EventsPoint(CDevice* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    uint32_t AddRef() override { return owner_->AddRef(); }
    uint32_t Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(IID* pIID) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) override;
    HRESULT Unadvise(uint32_t dwCookie) override;

    // Every sink, in cookie order, each held for the call.
    void FireServerReceive(const TCPCLIENT& client, const uint8_t* bytes, long count);
    void ReleaseAll();

  private:
    CDevice* owner_;
    std::mutex mutex_;
    std::vector<_IDeviceEvents*> sinks_;  // a cookie is its slot's index + 1; freed slots are null
  };

  enum class Route { None, Serial, Usb, Client };
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT ReadBytesImpl(long lngMaxBytes, uint8_t byPipe, uint8_t* pbData, long* plngActualBytes);
  HRESULT WriteBytesImpl(long lngLength, uint8_t byPipe, const uint8_t* pbData, long* plngActualBytes);
  HRESULT ClearBufferImpl(uint8_t byPipeIndex);
  Route route() const;
  ExitEvent exitEventOf(const DevicePara& para) { return para.hExitEvent ? para.hExitEvent : &ownEvent_; }
  bool dumping() const { return !current_.strDumpFile.empty(); }
  std::string usbNames() const;

  InnerUnknown inner_{this};
  IUnknown* outer_;
  std::atomic<uint32_t> refs_{1};
  EventsPoint events_{this};

  DeviceOptions options_;
  std::shared_ptr<IUsbBackend> usbBackend_;
  velmora::ManualResetEvent ownEvent_;
  DevicePara current_;
  CDumpLog dump_;
  std::unique_ptr<CSerialPort> serial_;
  std::string openProblem_;
  std::unique_ptr<CUsbBulk> usb_;
  std::unique_ptr<CTcpClient> client_;
  std::unique_ptr<CTcpServer> server_;
};

}  // namespace linkhelp
