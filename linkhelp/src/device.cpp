/*
 * Puts serial, USB and TCP links behind one COM-style object. An open call stores its parameters
 * in current_ and makes the link object; reads, writes and clears then go to the first link that
 * route() finds, and the bytes moved can be copied to the dump log. With no link present those
 * calls still succeed, moving nothing. The TCP server stands outside that route: its clients are
 * addressed through the IServer methods, and each arrival is passed to the advised event sinks on
 * a server thread. Lifetime is counted by the inner unknown, which deletes the object, so that the
 * object can also live inside an aggregating one.
 */
#include "device_object.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/text.h"
#include "text.h"

namespace linkhelp {

// Raised in the CDevice constructor and lowered in its destructor, so it tells how many objects
// are alive. Atomic, since objects may be made and dropped on different threads.
std::atomic<long> g_liveObjects{0};
std::atomic<long> g_serverLocks{0};

namespace {

constexpr long kUsbReadRoom = 2048;
constexpr uint32_t kUsbWriteTimeoutMs = 1000;
constexpr int kUsbOpenTries = 3;
constexpr uint32_t kUsbOpenWaitMs = 1000;
constexpr size_t kSerialEnumCapacity = 256;

// Text longer than 1023 characters is cut. snprintf returns the length it wanted, not what it
// stored: for a 1500-character result n is 1500, and the min keeps the string from reading past
// buf.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n < 0) return {};
  return std::string(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

}  // namespace

// Without an outer object outer_ points at this object's own inner_, so code that goes through
// outer_ needs no test for aggregation. Only the address of inner_ is taken here.
CDevice::CDevice(const DeviceOptions& options, IUnknown* outer)
    : outer_(outer ? outer : &inner_), options_(options) {
  usbBackend_ = options_.usbBackend ? options_.usbBackend : MakeLibusbBackend();
  ++g_liveObjects;
}

CDevice::~CDevice() {
  // The server goes first: its destruction joins the threads whose callback uses events_. Once it
  // is gone no event can fire, and the sinks can be released.
  server_.reset();
  client_.reset();
  usb_.reset();
  serial_.reset();
  events_.ReleaseAll();
  --g_liveObjects;
}

uint32_t CDevice::InnerUnknown::Release() {
  // The count is kept in a local because inner_ is part of the owner: after the delete this very
  // object is gone and refs_ may not be read again.
  uint32_t left = --owner_->refs_;
  if (left == 0) delete owner_;
  return left;
}

// Answers from this object alone, without asking outer_. IID_IUnknown gives inner_, the pointer
// that really controls the lifetime; an aggregating object has to hold that one.
HRESULT CDevice::InternalQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  auto answer = [ppv](auto* itf) {
    itf->AddRef();
    *ppv = itf;
    return S_OK;
  };
  // The order the object has always answered in; there is no dispatch part.
  if (riid == IID_IUnknown) return answer(&inner_);
  // Each cast picks the base whose method table the caller expects. Storing a plain CDevice
  // pointer in the void* would lose the adjustment between the bases.
  if (riid == IID_IDevice) return answer(static_cast<IDevice*>(this));
  if (riid == IID_ISupportErrorInfo) return answer(static_cast<ISupportErrorInfo*>(this));
  if (riid == IID_IConnectionPointContainer) return answer(static_cast<IConnectionPointContainer*>(this));
  if (riid == IID_IClient) return answer(static_cast<IClient*>(this));
  if (riid == IID_IServer) return answer(static_cast<IServer*>(this));
  if (riid == IID_IDeviceOpenInfo) return answer(static_cast<IDeviceOpenInfo*>(this));
  return E_NOINTERFACE;
}

HRESULT CDevice::GetOpenProblem(std::string* problem) {
  // S_FALSE with an empty text means no problem is recorded. OpenDevice clears the text and its
  // serial branch alone fills it, so a USB device that failed to open is not reported here.
  if (!problem) return E_POINTER;
  *problem = openProblem_;
  return openProblem_.empty() ? S_FALSE : S_OK;
}

HRESULT CDevice::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IID_IDevice ? S_OK : S_FALSE; }

// ---- connection point ------------------------------------------------------

HRESULT CDevice::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (riid != DIID__IDeviceEvents) return CONNECT_E_NOCONNECTION;
  // The reference is taken on events_ and is the caller's to release.
  events_.AddRef();
  *ppCP = &events_;
  return S_OK;
}

HRESULT CDevice::EventsPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The connection point has an identity of its own and does not answer for the device's
  // interfaces; GetConnectionPointContainer is the way back to the device.
  if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IConnectionPoint*>(this);
  return S_OK;
}

HRESULT CDevice::EventsPoint::GetConnectionInterface(IID* pIID) {
  if (!pIID) return E_POINTER;
  *pIID = DIID__IDeviceEvents;
  return S_OK;
}

HRESULT CDevice::EventsPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  owner_->AddRef();
  *ppCPC = static_cast<IConnectionPointContainer*>(owner_);
  return S_OK;
}

// The cookie is the slot's index plus one, so 0 never names a sink. Emptied slots are reused: with
// cookies 1, 2 and 3 given out, Unadvise(2) clears index 1 and the next Advise returns 2 again.
// Slots must not be erased one by one, or the cookies behind them would name other sinks.
HRESULT CDevice::EventsPoint::Advise(IUnknown* pUnkSink, uint32_t* pdwCookie) {
  if (!pdwCookie) return E_POINTER;
  *pdwCookie = 0;
  if (!pUnkSink) return E_POINTER;
  _IDeviceEvents* sink = nullptr;
  // The reference this query returns is the one the slot keeps until Unadvise or ReleaseAll. The
  // query runs before the lock is taken, so the sink's code does not run under it.
  if (FAILED(pUnkSink->QueryInterface(DIID__IDeviceEvents, reinterpret_cast<void**>(&sink))) || !sink)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mutex_);
  auto free = std::find(sinks_.begin(), sinks_.end(), nullptr);
  if (free == sinks_.end()) free = sinks_.insert(sinks_.end(), nullptr);
  *free = sink;
  *pdwCookie = static_cast<uint32_t>(free - sinks_.begin()) + 1;
  return S_OK;
}

HRESULT CDevice::EventsPoint::Unadvise(uint32_t dwCookie) {
  _IDeviceEvents* sink = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Zero is tested first because dwCookie - 1 would wrap round. An emptied slot counts as
    // unknown, so a second Unadvise with the same cookie fails instead of releasing twice.
    if (dwCookie == 0 || dwCookie > sinks_.size() || !sinks_[dwCookie - 1]) return CONNECT_E_NOCONNECTION;
    sink = sinks_[dwCookie - 1];
    sinks_[dwCookie - 1] = nullptr;
  }
  sink->Release();  // outside the lock: a sink's last release may call back in
  return S_OK;
}

// Takes a referenced snapshot under the lock and calls the sinks outside it, so a handler may
// itself call Advise or Unadvise. A sink removed by another thread meanwhile stays alive and may
// still get this one arrival.
void CDevice::EventsPoint::FireServerReceive(const TCPCLIENT& client, const uint8_t* bytes, long count) {
  std::vector<_IDeviceEvents*> held;
  {
    std::lock_guard lock(mutex_);
    for (auto* s : sinks_)
      if (s) {
        s->AddRef();
        held.push_back(s);
      }
  }
  // A sink's result is ignored, so one that fails does not keep the arrival from the next. The
  // client record and the bytes last only for the call; a sink that needs them later must copy
  // them.
  for (auto* s : held) {
    (void)s->OnServerReceive(&client, bytes, count);
    s->Release();
  }
}

// The list is swapped out under the lock and released outside it, since a last release may run
// code that calls back. Cookies given out before are unknown afterwards.
void CDevice::EventsPoint::ReleaseAll() {
  std::vector<_IDeviceEvents*> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(sinks_);
  }
  for (auto* s : all)
    if (s) s->Release();
}

// ---- IDevice ---------------------------------------------------------------

CDevice::Route CDevice::route() const {
  // The order decides when several links exist: with both serial_ and usb_ set, bytes go to the
  // serial port. The server has no route, because its traffic needs a client address.
  if (serial_) return Route::Serial;
  if (usb_) return Route::Usb;
  if (client_) return Route::Client;
  return Route::None;
}

// Gives, for example, "Name(1-1.4)". It reads current_, so it describes the latest open call's
// record, with the path and name OpenDevice may have filled in.
std::string CDevice::usbNames() const {
  return format("%s(%s)", velmora::utf16ToAnsi(current_.strDisplayName).c_str(),
                velmora::utf16ToAnsi(current_.strParentDeviceID).c_str());
}

// The count is the list's capacity on entry and the number of entries written on return. With room
// for 2 and three ports found, two are written and the result is S_FALSE. A capacity of 0 also
// gives S_FALSE as soon as one device is found, but not how many there are.
HRESULT CDevice::EnumDevice(uint32_t type, DevicePara* pDeviceList, long* plngDeviceCount) {
  if (!plngDeviceCount) return E_POINTER;
  const long capacity = *plngDeviceCount;
  *plngDeviceCount = 0;
  if (capacity < 0) return E_INVALIDARG;
  if (capacity > 0 && !pDeviceList) return E_POINTER;
  long n = 0;
  bool truncated = false;
  // Hands out the caller's entries as they are. A field that a link kind does not set below keeps
  // its former content, so the caller should pass fresh records.
  auto next = [&]() -> DevicePara* {
    if (n < capacity) return &pDeviceList[n++];
    truncated = true;
    return nullptr;
  };
  try {
    if (type & DT_SERIAL) {
      SerialPortMap map(options_.serialPorts ? *options_.serialPorts : SerialPortMap::systemSources());
      std::vector<SerialPortEntry> ports = map.ports();
      if (ports.size() > kSerialEnumCapacity) ports.resize(kSerialEnumCapacity);
      for (const auto& port : ports) {
        DevicePara* e = next();
        if (!e) break;
        e->DeviceType = DT_SERIAL;
        // Port numbers run from 1 to 255, so the narrowing loses nothing.
        e->bySerialPort = static_cast<uint8_t>(port.number);
        // The device behind the number, so a list can show both.
        e->strDevicePath = fromUtf8(port.path);
      }
    }
    if (type & DT_USB) {
      std::vector<UsbDeviceEntry> found;
      CUsbBulk::EnumUsbDevices(*usbBackend_, found);
      for (auto& d : found) {
        DevicePara* e = next();
        if (!e) break;
        e->strDevicePath = d.path;
        e->strDisplayName = d.name;
        e->strParentDeviceID = d.instance;
        e->DeviceType = DT_USB;
      }
    }
    if (type & DT_DISK) {
      for (auto& root : options_.driveRoots ? options_.driveRoots() : MountedDriveRoots()) {
        DevicePara* e = next();
        if (!e) break;
        e->strDisplayName = fromUtf8(root);
        e->DeviceType = DT_DISK;
      }
    }
  } catch (const std::bad_alloc&) {
    *plngDeviceCount = n;
    return E_OUTOFMEMORY;
  }
  *plngDeviceCount = n;
  return truncated ? S_FALSE : S_OK;
}

// S_OK does not mean that the link is open: a port or device that refuses still gives S_OK. The
// failure shows in GetOpenProblem for a serial port, in the dump log, and in reads and writes that
// move nothing.
HRESULT CDevice::OpenDevice(const DevicePara& para) {
  try {
    current_ = para;  // owned copies of the caller's texts
    openProblem_.clear();
    // Opened before the link so that the line about the open gets into it. A log that is already
    // open stays in use, whatever path this record names, until CloseDevice.
    if (!para.strDumpFile.empty()) dump_.Open(para.strDumpFile);
    switch (para.DeviceType) {
      case DT_SERIAL: {
        if (!serial_) {
          CSerialPort::Resolver resolver;
          // An empty resolver makes CSerialPort use the system's sources. The lambda owns a copy
          // of the given sources and builds a new map for each lookup, so a changed mapping is
          // seen at the next open.
          if (options_.serialPorts)
            resolver = [sources = *options_.serialPorts](uint32_t n) { return SerialPortMap(sources).pathOf(n); };
          serial_ = std::make_unique<CSerialPort>(std::move(resolver));
        }
        bool ok = serial_->Open(para.bySerialPort, para.dwBaudRate) == 1;
        serial_->SetExitEvent(exitEventOf(para));
        // Zero leaves the port's present setting alone. The order matters: SetReadTimeout also
        // sets the total wait, so SetReadTotalWait has to follow it. With a constant of 500 and a
        // ReadTotalTimeout of 3000, the wait ends up at 3000.
        if (para.ReadTotalTimeoutConstant) serial_->SetReadTimeout(para.ReadTotalTimeoutConstant);
        if (para.WriteTotalTimeoutConstant) serial_->SetWriteTimeout(para.WriteTotalTimeoutConstant);
        if (para.ReadIntervalTimeout) serial_->SetPollInterval(para.ReadIntervalTimeout);
        if (para.ReadTotalTimeout) serial_->SetReadTotalWait(para.ReadTotalTimeout);
        dump_.WriteText(format(ok ? "Open COM%d with %dbps." : "Failed to open COM%d with %dbps.",
                               static_cast<int>(para.bySerialPort), static_cast<int>(para.dwBaudRate)));
        if (ok) {
          // Bytes queued before the open would otherwise be read as the start of the first reply.
          serial_->Purge();
        } else {
          // Copied before the reset below, since OpenProblem returns a reference into the port
          // object.
          openProblem_ = serial_->OpenProblem();
          dump_.WriteText(openProblem_);
          // A port that did not open must not stand in front of the other
          // links: reads and writes would go to it and find nothing.
          serial_.reset();
        }
        return S_OK;
      }
      case DT_USB: {
        // A record without a path names its device by instance, compared without regard to case,
        // and the first match supplies path and name. Without a match the path stays empty and the
        // open is still tried.
        if (current_.strDevicePath.empty()) {
          std::vector<UsbDeviceEntry> found;
          CUsbBulk::EnumUsbDevices(*usbBackend_, found);
          for (auto& d : found) {
            if (equalsNoCase(d.instance, current_.strParentDeviceID)) {
              current_.strDevicePath = d.path;
              current_.strDisplayName = d.name;
              break;
            }
          }
        }
        if (!usb_) {
          usb_ = std::make_unique<CUsbBulk>(current_.strDevicePath, usbBackend_,
                                            options_.usbPacketTest ? *options_.usbPacketTest
                                                                   : CUsbBulk::DefaultPacketTest());
        }
        uint32_t rc = usb_->Open(kUsbOpenTries, kUsbOpenWaitMs);
        usb_->SetExitEvent(exitEventOf(para));
        dump_.WriteText((rc == 0 ? "Open " : "Failed to open ") + usbNames() + ".");
        if (rc == 0) {
          // Drops what the device still had to send on the first IN pipe, so that the first read
          // does not return stale bytes.
          usb_->Drain(0);
        } else {
          // Keeping a link that never opened would pin its path: a later
          // open of the device once it is found could never replace it.
          usb_.reset();
        }
        return S_OK;
      }
      default:
        // Disk and other kinds have no link to open here; the call only stores the record and
        // succeeds.
        return S_OK;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDevice::OpenDevice2(const DevicePara2& para) {
  try {
    // Stored before the switch because StartServer takes its read wait from current_.
    current_ = para.DevicePara;
    switch (para.DevicePara.DeviceType) {
      case DT_TCP_CLIENT:
        return Connect(para);
      case DT_TCP_SERVER:
        if (!para.DevicePara.strDumpFile.empty()) dump_.Open(para.DevicePara.strDumpFile);
        return StartServer(para);
      default:
        return OpenDevice(para.DevicePara);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Closes every link present, not just the one route() would choose. The dump log is closed last so
// that the closing lines still reach it.
HRESULT CDevice::CloseDevice() {
  try {
    if (serial_) {
      serial_->Close();
      dump_.WriteText(format("Close COM port%d.", static_cast<int>(current_.bySerialPort)));
      serial_.reset();
    }
    if (usb_) {
      usb_->Close();
      dump_.WriteText("Close " + usbNames() + ".");
      usb_.reset();
    }
    if (client_) {
      client_->Disconnect();
      client_.reset();
    }
    if (server_) {
      server_->StopServer();
      server_.reset();
    }
    dump_.Close();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDevice::ClearBuffer(uint8_t byPipeIndex) {
  // Nothing may leave the object as an exception; an unexpected failure is E_FAIL.
  try {
    return ClearBufferImpl(byPipeIndex);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDevice::ClearBufferImpl(uint8_t byPipeIndex) {
  switch (route()) {
    case Route::Serial:
      serial_->Purge();
      break;
    case Route::Usb:
      // 255 is no pipe index here but asks for the whole device to be closed and opened again.
      // That can block through three tries with pauses of 1000 ms.
      if (byPipeIndex == 255) {
        usb_->Close();
        usb_->Open(kUsbOpenTries, kUsbOpenWaitMs);
      } else {
        usb_->Drain(byPipeIndex);
      }
      break;
    default:
      break;
  }
  return S_OK;
}

HRESULT CDevice::ReadBytes(long lngMaxBytes, uint8_t byPipe, uint8_t* pbData, long* plngActualBytes) {
  // Nothing may leave the object as an exception; an unexpected failure is E_FAIL.
  try {
    return ReadBytesImpl(lngMaxBytes, byPipe, pbData, plngActualBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A link that fails or times out gives S_OK with a count of 0, so callers must look at the count.
// Failure codes are kept for bad arguments, a signalled exit event on the TCP client, and
// exceptions caught by the wrapper.
HRESULT CDevice::ReadBytesImpl(long lngMaxBytes, uint8_t byPipe, uint8_t* pbData, long* plngActualBytes) {
  if (!plngActualBytes) return E_POINTER;
  *plngActualBytes = 0;
  if (lngMaxBytes < 0) return E_INVALIDARG;
  if (lngMaxBytes > 0 && !pbData) return E_POINTER;
  long n = 0;
  switch (route()) {
    case Route::Serial:
      n = serial_->Read(pbData, lngMaxBytes);
      break;
    case Route::Usb: {
      uint32_t count = 0, err = 0;
      // One call takes at most 2048 bytes, so a request for 8192 needs further calls. The limit is
      // applied before the cast, so a large long cannot wrap. A request for 0 does not touch the
      // pipe.
      if (lngMaxBytes > 0)
        usb_->PacketRead(byPipe, pbData, static_cast<uint32_t>(std::min(kUsbReadRoom, lngMaxBytes)), &count, &err, 1);
      n = static_cast<long>(count);
      break;
    }
    case Route::Client: {
      // Tested before the socket is used, so a caller that polls sees E_FAIL on shutdown instead
      // of another empty read.
      if (exitEventOf(current_)->isSet()) return E_FAIL;
      HRESULT hr = client_->ReadDataFromClient(lngMaxBytes, pbData, &n);
      if (FAILED(hr)) n = 0;
      break;
    }
    case Route::None:
      break;
  }
  *plngActualBytes = n;
  // Only the n bytes that arrived are logged, not the whole buffer.
  if (dumping()) dump_.WriteBytes(CDumpLog::Read, pbData, n);
  return S_OK;
}

HRESULT CDevice::WriteBytes(long lngLength, uint8_t byPipe, const uint8_t* pbData, long* plngActualBytes) {
  // Nothing may leave the object as an exception; an unexpected failure is E_FAIL.
  try {
    return WriteBytesImpl(lngLength, byPipe, pbData, plngActualBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// As with reads, S_OK says nothing about how much went out: the caller has to compare the count
// with lngLength. A serial write reports all or 0, while a USB write reports the bytes written.
HRESULT CDevice::WriteBytesImpl(long lngLength, uint8_t byPipe, const uint8_t* pbData, long* plngActualBytes) {
  if (!plngActualBytes) return E_POINTER;
  *plngActualBytes = 0;
  if (lngLength < 0) return E_INVALIDARG;
  if (lngLength > 0 && !pbData) return E_POINTER;
  long n = 0;
  switch (route()) {
    case Route::Serial:
      n = serial_->Write(pbData, lngLength);
      break;
    case Route::Usb: {
      uint32_t err = 0;
      n = static_cast<long>(usb_->Write(byPipe, pbData, static_cast<uint32_t>(lngLength), kUsbWriteTimeoutMs, &err));
      break;
    }
    case Route::Client: {
      if (exitEventOf(current_)->isSet()) return E_FAIL;
      HRESULT hr = client_->SendDataToClient(lngLength, pbData, &n);
      if (FAILED(hr)) n = 0;
      break;
    }
    case Route::None:
      break;
  }
  *plngActualBytes = n;
  if (dumping()) dump_.WriteBytes(CDumpLog::Written, pbData, n);
  return S_OK;
}

// ---- IClient ---------------------------------------------------------------

HRESULT CDevice::Connect(const DevicePara2& para) {
  try {
    // An existing client object is reused for the new connection. It may hold the address of
    // ownEvent_, which must therefore outlive it; the destructor resets client_ first.
    if (!client_) client_ = std::make_unique<CTcpClient>();
    return client_->Connect(para, &ownEvent_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDevice::Disconnect() {
  // The client object stays after a disconnect, so route() still chooses it; CloseDevice is what
  // removes it.
  if (!client_) return S_FALSE;
  return client_->Disconnect();
}

HRESULT CDevice::SendDataToClient(long lngLength, const uint8_t* pbData, long* plngActualBytes) {
  // Without a client there is nobody else to clear the count, so it is zeroed here. This method
  // and ReadDataFromClient do not write to the dump log, unlike WriteBytes and ReadBytes.
  if (!client_) {
    if (plngActualBytes) *plngActualBytes = 0;
    return S_FALSE;
  }
  return client_->SendDataToClient(lngLength, pbData, plngActualBytes);
}

HRESULT CDevice::ReadDataFromClient(long lngMaxBytes, uint8_t* pbData, long* plngActualBytes) {
  if (!client_) {
    if (plngActualBytes) *plngActualBytes = 0;
    return S_FALSE;
  }
  return client_->ReadDataFromClient(lngMaxBytes, pbData, plngActualBytes);
}

// ---- IServer ---------------------------------------------------------------

HRESULT CDevice::StartServer(const DevicePara2& para) {
  try {
    // An earlier server is stopped and its threads joined before the new one listens, so its
    // listeners no longer hold the ports. For the same reason an event handler must not call
    // StartServer, StopServer or CloseDevice: each would wait for the thread the handler runs on.
    server_.reset();
    server_ = std::make_unique<CTcpServer>(options_.tcpEngine);
    // Wait and callback are set before the start, because a client may connect and send at once.
    // The wait comes from current_, not from para.
    server_->SetReadWait(current_.ReadTotalTimeout);
    server_->SetReceiveCallback([this](const TCPCLIENT& client, const uint8_t* bytes, long count) {
      events_.FireServerReceive(client, bytes, count);
    });
    return server_->StartServer(para);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDevice::StopServer() {
  // The stopped server object is kept, so later queries still go to it instead of giving S_FALSE.
  if (server_) server_->StopServer();
  return S_OK;
}

HRESULT CDevice::GetTcpClientCount(uint32_t dwTcpPort, uint32_t* pdwTcpCount) {
  if (!server_) {
    if (pdwTcpCount) *pdwTcpCount = 0;
    return S_FALSE;
  }
  return server_->GetTcpClientCount(dwTcpPort, pdwTcpCount);
}

HRESULT CDevice::EnumTcpClients(uint32_t dwTcpPort, TCPCLIENT* pTcpClient, uint32_t dwSize,
                                uint32_t* pdwTcpClientCount) {
  if (!server_) {
    if (pdwTcpClientCount) *pdwTcpClientCount = 0;
    return S_FALSE;
  }
  return server_->EnumTcpClients(dwTcpPort, pTcpClient, dwSize, pdwTcpClientCount);
}

HRESULT CDevice::ReadDataFromServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngMaxBytes,
                                    uint8_t* pData, long* plngActualBytes) {
  if (!server_) {
    if (plngActualBytes) *plngActualBytes = 0;
    return S_FALSE;
  }
  return server_->ReadDataFromServer(wstrClientIp, dwClientPort, lngMaxBytes, pData, plngActualBytes);
}

HRESULT CDevice::SendDataToServer(const std::u16string& wstrClientIp, uint32_t dwClientPort, long lngLength,
                                  const uint8_t* pData, long* plngActualBytes) {
  if (!server_) {
    if (plngActualBytes) *plngActualBytes = 0;
    return S_FALSE;
  }
  return server_->SendDataToServer(wstrClientIp, dwClientPort, lngLength, pData, plngActualBytes);
}

HRESULT CDevice::KickoutClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) {
  // An absent server counts as success, since the client is not connected then anyway.
  if (server_) server_->KickoutClient(wstrClientIp, dwClientPort);
  return S_OK;
}

HRESULT CDevice::IsTcpPortActive(uint32_t dwTcpPort, long* pbActive) {
  if (!pbActive) return E_POINTER;
  // No server means that no port is active, which is a full answer: S_OK with 0, where the other
  // queries give S_FALSE.
  if (!server_) {
    *pbActive = 0;
    return S_OK;
  }
  return server_->IsTcpPortActive(dwTcpPort, pbActive);
}

HRESULT CDevice::ClearClient(const std::u16string& wstrClientIp, uint32_t dwClientPort) {
  if (!server_) return S_FALSE;
  return server_->ClearClient(wstrClientIp, dwClientPort);
}

// ---- creation --------------------------------------------------------------

HRESULT CreateDeviceObject(const DeviceOptions& options, IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The outer object needs the inner unknown to control the lifetime, so an aggregated creation
  // may ask for nothing else.
  if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  CDevice* device = nullptr;
  try {
    device = new CDevice(options, pUnkOuter);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  IUnknown* inner = device->Inner();
  // The query adds the caller's reference and the release drops the construction's: 1, 2, then 1.
  // If the query fails, the release brings the count to 0 and deletes the device, so a refused
  // interface leaks nothing.
  HRESULT hr = inner->QueryInterface(riid, ppv);
  inner->Release();  // the construction's own reference
  return hr;
}

}  // namespace linkhelp
