// The Device object: its interfaces and identity, connection-point cookies,
// routing of link calls, device lists, and the dump lines it writes, over a
// pty, a scripted USB device and loopback TCP peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "linkhelp/device.h"
#include "linkhelp/device_object.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "pty_pair.h"
#include "scripted_usb.h"

using namespace linkhelp;
using namespace linkhelp::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The module's exported entry points, declared here so that the factory test can call them the way
// a COM host does.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();

namespace {

// The well-known id of IDispatch, which serves as an interface the device has to refuse.
constexpr IID IID_IDispatchForTest = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// SetUp maps this number to the slave side of the pty in config.ini, and the dump lines show it as
// COM42.
constexpr uint8_t kPtyPort = 42;

// ---- small peers -----------------------------------------------------------

class RecordingSink : public _IDeviceEvents {
public:
  // Answers for IUnknown and the events interface, which is what makes Advise accept it. Both are
  // served by the same pointer, and a refusal clears the caller's pointer.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == DIID__IDeviceEvents) {
      AddRef();
      *ppv = static_cast<_IDeviceEvents*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Counts without ever deleting, because sinks live on the test's stack. The count starts at 1
  // for the test itself, so 2 means that a connection point holds the sink and 1 that it has let
  // go.
  uint32_t Release() override { return --refs; }
  // Copies the client's address, ports and bytes into values of its own, so the test can look at
  // them after the call has returned. The lock is needed because deliveries may come from another
  // thread than the test's.
  HRESULT OnServerReceive(const TCPCLIENT* client, const uint8_t* bytes, long count) override {
    std::lock_guard lock(mutex);
    std::u16string ip(client->strIp);
    received.push_back({ip, client->dwTcpPort, client->dwTcpPortDest, std::string(bytes, bytes + count)});
    // Set after the entry is stored and while the lock is held, so a test that wakes up and then
    // takes the lock finds the entry.
    arrived.set();
    return S_OK;
  }
  HRESULT OnMessage(uint8_t, const std::u16string&) override { return S_OK; }
  HRESULT OnClientReceive(const uint8_t*, long) override { return S_OK; }

  struct Arrival {
    std::u16string ip;
    uint32_t port, portDest;
    std::string bytes;
  };
  std::atomic<uint32_t> refs{1};
  std::mutex mutex;
  std::vector<Arrival> received;
  velmora::ManualResetEvent arrived;
};

// Knows IUnknown and nothing else, so it stands for an object that cannot receive events and that
// Advise must turn away. Like the sink, it counts references without deleting itself.
class PlainObject : public IUnknown {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *ppv = this;
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  std::atomic<uint32_t> refs{1};
};

// A loopback TCP peer for the client link: listens, takes one connection.
class LoopbackPeer {
public:
  // The port in the address stays 0, so the system picks a free one, and getsockname then tells
  // which. The socket listens from here on, so a device can connect before accept is called.
  LoopbackPeer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackPeer() {
    if (conn_ >= 0) close(conn_);
    close(listener_);
  }
  uint16_t port() const { return port_; }
  // Gives false when nobody connects within the limit, so a missing connection fails the test and
  // does not hang it. It keeps one connection, which send and receive use afterwards.
  bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  void send(const std::string& s) { ::send(conn_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Returns what has come when the expected size is reached, the other side closes or ten seconds
  // pass, so callers have to compare the content.
  std::string receive(size_t expected) {
    std::string out;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (out.size() < expected && Clock::now() < end) {
      pollfd p{conn_, POLLIN, 0};
      // Short waits of 50 ms bring the loop back to its time limit even when nothing arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

private:
  int listener_ = -1, conn_ = -1;
  uint16_t port_ = 0;
};

// The port is free only at the moment the socket closes and another program may take it before its
// use, so a test that needs a server on it has to try again on failure.
uint16_t freeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Opened as binary so that the carriage returns stay in the text, since dumpLines splits on the
// full line ending.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The dump file's lines without their time stamps.
std::vector<std::string> dumpLines(const fs::path& p) {
  std::vector<std::string> out;
  std::string text = slurp(p);
  // A 9 in the shape stands for any digit and the other characters for themselves, so
  // [12:34:56.789] fits. Shorter lines are turned down before they are indexed.
  auto stamped = [](const std::string& l) {
    const char* shape = "[99:99:99.999]";
    if (l.size() < 14) return false;
    for (size_t i = 0; i < 14; ++i)
      if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(l[i])) : l[i] != shape[i]) return false;
    return true;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    // A last line without an ending is still taken. Its end is the end of the text, and the step
    // of 2 then moves pos past it, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    EXPECT_TRUE(stamped(line)) << line;
    // Removes just the 14 characters of the stamp, so the blank in front of >> and << stays and
    // belongs in the expected lines.
    out.push_back(line.size() >= 14 ? line.substr(14) : line);
    pos = end + 2;
  }
  return out;
}

// ---- fixture ---------------------------------------------------------------

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = *velmora::makeTempFolder("lh-device");
    fs::create_directories(dir / "sys");
    // COM42 leads to the pty and COM5 to a path that does not exist, which gives the tests one
    // port that opens and one that fails.
    std::ofstream(dir / "config.ini") << "[serial_ports]\r\nCOM" << int(kPtyPort) << "=" << pty.slavePath()
                                      << "\r\nCOM5=" << (dir / "no-such-port").string() << "\r\n";
    options.serialPorts = SerialPortMap::Sources{dir / "config.ini", dir / "sys", "/dev"};
    // The backend shares usbDev with the test, which scripts its input there and looks at what was
    // opened and transferred.
    options.usbBackend = std::make_shared<ScriptedUsbBackend>(usbDev);
    options.usbPacketTest = CUsbBulk::PacketTest{};
    options.driveRoots = [] { return std::vector<std::string>{"/media/stick/", "/mnt/"}; };
    // The last text of an entry is what an open can search by. It may be a serial number such as
    // SN0042 or a position on the bus such as 1-1.4.
    usbDev->listed = {{u"/dev/bus/usb/001/007", u"Station controller", u"SN0042"},
                      {u"/dev/bus/usb/002/003", u"Instrument", u"1-1.4"}};
    ASSERT_EQ(CreateDeviceObject(options, nullptr, IID_IDevice, reinterpret_cast<void**>(device.put())), S_OK);
  }
  void TearDown() override {
    // Released before the folder is removed, because the device may hold links whose dump files
    // lie in it.
    device.reset();
    fs::remove_all(dir);
  }

  // The speed of 19200 turns up again in the dump's Open lines, so changing it changes the
  // expected texts.
  DevicePara serialPara(uint8_t port, const fs::path& dump = {}) {
    DevicePara p;
    p.DeviceType = DT_SERIAL;
    p.bySerialPort = port;
    p.dwBaudRate = 19200;
    p.strDumpFile = dump.u16string();
    return p;
  }
  // WriteBytes answers S_OK even when no link is open, so the returned count is what shows whether
  // bytes went out.
  long write(const std::string& s, uint8_t pipe = 0) {
    long n = -1;
    EXPECT_EQ(device->WriteBytes(static_cast<long>(s.size()), pipe, reinterpret_cast<const uint8_t*>(s.data()), &n),
              S_OK);
    return n;
  }
  std::string read(long max, uint8_t pipe = 0) {
    // Holds at least one byte, so the call gets a real pointer even for a read of 0.
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(1L, max)));
    long n = -1;
    EXPECT_EQ(device->ReadBytes(max, pipe, buf.data(), &n), S_OK);
    // A negative count, as left by a call that failed without writing it, gives an empty text and
    // not a range that runs backwards.
    return std::string(buf.begin(), buf.begin() + std::max(0L, n));
  }
  // The returned pointer owns the reference that QueryInterface added and drops it when it goes
  // out of scope, which matters in tests that count references.
  template <typename T>
  ComPtr<T> query(const IID& iid) {
    ComPtr<T> p;
    EXPECT_EQ(device->QueryInterface(iid, p.putVoid()), S_OK);
    return p;
  }

  fs::path dir;
  PtyPair pty;
  std::shared_ptr<ScriptedUsbDevice> usbDev = std::make_shared<ScriptedUsbDevice>();
  DeviceOptions options;
  ComPtr<IDevice> device;
};

// ---- the object --------------------------------------------------------------

TEST_F(DeviceTest, AnswersItsInterfacesWithOneIdentity) {
  // COM requires that asking any interface of an object for IUnknown gives the same pointer. The
  // three come from three different interfaces and must be equal.
  ComPtr<IUnknown> fromDevice, fromServer, fromClient;
  ASSERT_EQ(device->QueryInterface(IID_IUnknown, fromDevice.putVoid()), S_OK);
  auto server = query<IServer>(IID_IServer);
  auto client = query<IClient>(IID_IClient);
  ASSERT_EQ(server->QueryInterface(IID_IUnknown, fromServer.putVoid()), S_OK);
  ASSERT_EQ(client->QueryInterface(IID_IUnknown, fromClient.putVoid()), S_OK);
  EXPECT_EQ(fromDevice.get(), fromServer.get());
  EXPECT_EQ(fromDevice.get(), fromClient.get());
  ComPtr<IDevice> back;
  ASSERT_EQ(client->QueryInterface(IID_IDevice, back.putVoid()), S_OK);
  EXPECT_EQ(back.get(), device.get());

  auto errorInfo = query<ISupportErrorInfo>(IID_ISupportErrorInfo);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDevice), S_OK);
  // Error details are promised for IDevice alone, so another interface the object does have gets
  // S_FALSE.
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IServer), S_FALSE);
  query<IConnectionPointContainer>(IID_IConnectionPointContainer);

  // Starts as a value that is not null, so the check below proves that a refusal clears it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(device->QueryInterface(IID_IDispatchForTest, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The device calls this interface on its sinks but does not implement it, so it cannot be asked
  // for.
  EXPECT_EQ(device->QueryInterface(DIID__IDeviceEvents, &p), E_NOINTERFACE);
  EXPECT_EQ(device->QueryInterface(IID_IDevice, nullptr), E_POINTER);
}

TEST_F(DeviceTest, ReferenceCountsAreShared) {
  // The reference made in SetUp is the first. The count then runs 2, 3 and 4 across both
  // interfaces and back to 2, which leaves one each for device and server to release.
  EXPECT_EQ(device->AddRef(), 2u);
  auto server = query<IServer>(IID_IServer);  // 3
  EXPECT_EQ(server->AddRef(), 4u);
  EXPECT_EQ(device->Release(), 3u);
  EXPECT_EQ(server->Release(), 2u);
}

// In COM aggregation an outer object takes an inner one in as part of itself. To callers the inner
// object's interfaces must then look like the outer's, in identity and in reference count.
TEST(DeviceAggregation, InnerObjectDelegatesToItsOuter) {
  struct Outer : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IUnknown) {
        AddRef();
        *ppv = this;
        return S_OK;
      }
      // Anything but IUnknown goes to the inner object, whose own IUnknown is the one place where
      // its interfaces can be found without coming back here.
      return inner->QueryInterface(riid, ppv);
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    std::atomic<uint32_t> refs{1};
    IUnknown* inner = nullptr;
  } outer;
  void* p = nullptr;
  // An aggregated object may be created only through IUnknown, since the outer object needs the
  // inner one's own identity to control its life.
  EXPECT_EQ(CreateDeviceObject({}, &outer, IID_IDevice, &p), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CreateDeviceObject({}, &outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  IDevice* dev = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IDevice, reinterpret_cast<void**>(&dev)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the interface's reference belongs to the outer object
  IUnknown* identity = nullptr;
  // Asked on the inner object's interface, the question is passed to the outer object, which
  // answers with itself and counts a third reference.
  ASSERT_EQ(dev->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  identity->Release();
  dev->Release();
  EXPECT_EQ(outer.refs, 1u);
  // This pointer keeps a count of its own, apart from the outer's. Releasing it is what ends the
  // inner object, so it comes after the interface is given back.
  EXPECT_EQ(outer.inner->Release(), 0u);
}

TEST(DeviceFactory, ExportedClassObjectMakesDevices) {
  IClassFactory* factory = nullptr;
  // The first argument has to be a class id. An interface id names no class this module can make.
  EXPECT_EQ(DllGetClassObject(IID_IDevice, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(DllGetClassObject(CLSID_Device, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the factory is held
  IDevice* dev = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDevice, reinterpret_cast<void**>(&dev)), S_OK);
  // The factory goes first, so the next S_FALSE can come only from the device it made.
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // an object lives
  // A result of 0 means that the factory kept no reference to the device. With both gone the
  // module may be unloaded.
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(DeviceTest, ConnectionPointCookiesArePositions) {
  auto container = query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> cp;
  IConnectionPoint* none = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDevice, &none), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(DIID__IDeviceEvents, cp.put()), S_OK);
  IID iid{};
  ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID__IDeviceEvents);

  RecordingSink a, b, c;
  PlainObject plain;
  // The 77 shows that a refused Advise sets the cookie to 0, which is no valid cookie.
  uint32_t ca = 0, cb = 0, cc = 0, cx = 77;
  EXPECT_EQ(cp->Advise(&plain, &cx), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cx, 0u);
  // The refused object got back any reference taken while it was being asked for the events
  // interface.
  EXPECT_EQ(plain.refs, 1u);
  ASSERT_EQ(cp->Advise(&a, &ca), S_OK);
  ASSERT_EQ(cp->Advise(&b, &cb), S_OK);
  // A cookie is the sink's position counted from 1, so the first two sinks get 1 and 2.
  EXPECT_EQ(ca, 1u);
  EXPECT_EQ(cb, 2u);
  EXPECT_EQ(a.refs, 2u);  // the point holds its sinks
  EXPECT_EQ(cp->Unadvise(ca), S_OK);
  EXPECT_EQ(a.refs, 1u);
  // Three ways to miss: a position already emptied, 0, which lies before the first, and 9, which
  // lies past the last. None of them touches the sink still connected at 2.
  EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(9), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cp->Advise(&c, &cc), S_OK);
  EXPECT_EQ(cc, 1u);  // the freed position is taken again
  // These two pointers also keep the device alive, so they must go first for the device's own
  // release to be the last one.
  cp.reset();
  container.reset();
  device.reset();  // the last release lets every sink go
  EXPECT_EQ(b.refs, 1u);
  EXPECT_EQ(c.refs, 1u);
}

// ---- arguments and no link ---------------------------------------------------------

TEST_F(DeviceTest, ReadWithNoLinkReportsZeroBytes) {
  uint8_t buf[8];
  // A value no call here would report, so the 0 below must have been written. Without a link the
  // calls succeed and do nothing.
  long n = 1234;
  EXPECT_EQ(device->ReadBytes(8, 0, buf, &n), S_OK);
  EXPECT_EQ(n, 0);
  n = 1234;
  EXPECT_EQ(device->WriteBytes(8, 0, buf, &n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(device->ClearBuffer(0), S_OK);
  EXPECT_EQ(device->CloseDevice(), S_OK);
}

TEST_F(DeviceTest, BadLengthsAndPointersAreRefused) {
  uint8_t buf[8];
  long n = 55;
  EXPECT_EQ(device->ReadBytes(-1, 0, buf, &n), E_INVALIDARG);
  // Refusing a negative length still sets the count to 0, so a caller who looks only at the count
  // sees that nothing moved.
  EXPECT_EQ(n, 0);
  n = 55;
  EXPECT_EQ(device->WriteBytes(-8, 0, buf, &n), E_INVALIDARG);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(device->ReadBytes(8, 0, nullptr, &n), E_POINTER);
  EXPECT_EQ(device->ReadBytes(8, 0, buf, nullptr), E_POINTER);
  EXPECT_EQ(device->EnumDevice(DT_ALL, nullptr, nullptr), E_POINTER);
}

TEST_F(DeviceTest, ServerCallsWithoutAServer) {
  auto server = query<IServer>(IID_IServer);
  uint32_t count = 9;
  long active = 9, n = 9;
  uint8_t buf[4];
  // Calls that would need a server to answer give S_FALSE. Further down, stopping, kicking a
  // client out and asking whether a port is active count as done and give S_OK.
  EXPECT_EQ(server->GetTcpClientCount(9800, &count), S_FALSE);
  EXPECT_EQ(server->EnumTcpClients(9800, nullptr, 0, &count), S_FALSE);
  EXPECT_EQ(server->ReadDataFromServer(u"127.0.0.1", 5000, 4, buf, &n), S_FALSE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(server->SendDataToServer(u"127.0.0.1", 5000, 4, buf, &n), S_FALSE);
  EXPECT_EQ(server->ClearClient(u"127.0.0.1", 5000), S_FALSE);
  EXPECT_EQ(server->StopServer(), S_OK);
  EXPECT_EQ(server->KickoutClient(u"127.0.0.1", 5000), S_OK);
  EXPECT_EQ(server->IsTcpPortActive(9800, &active), S_OK);
  EXPECT_EQ(active, 0);
  auto client = query<IClient>(IID_IClient);
  // The client calls follow the same rule: with no connection there is nothing to end or to read.
  EXPECT_EQ(client->Disconnect(), S_FALSE);
  EXPECT_EQ(client->ReadDataFromClient(4, buf, &n), S_FALSE);
}

// ---- EnumDevice -------------------------------------------------------------------

TEST_F(DeviceTest, EnumDeviceListsSerialThenUsbThenDrives) {
  std::vector<DevicePara> list(10);
  for (auto& e : list) e.dwBaudRate = 4242;  // fields of no kind keep what the caller put there
  // Goes in as the room in the list and comes back as the number of entries written.
  long count = static_cast<long>(list.size());
  ASSERT_EQ(device->EnumDevice(DT_ALL, list.data(), &count), S_OK);
  // Two serial ports, two USB devices and two drive roots.
  ASSERT_EQ(count, 6);
  EXPECT_EQ(list[0].DeviceType, DT_SERIAL);
  // Serial ports come sorted by number, although config.ini names 42 first. COM5 is listed even
  // though its device does not exist, because the list is built without opening anything.
  EXPECT_EQ(list[0].bySerialPort, 5);
  EXPECT_EQ(list[1].bySerialPort, kPtyPort);
  // Each serial entry names the device behind its number.
  EXPECT_EQ(list[0].strDevicePath, (dir / "no-such-port").u16string());
  EXPECT_EQ(list[1].strDevicePath, fs::path(pty.slavePath()).u16string());
  EXPECT_EQ(list[2].DeviceType, DT_USB);
  EXPECT_EQ(list[2].strDevicePath, u"/dev/bus/usb/001/007");
  EXPECT_EQ(list[2].strDisplayName, u"Station controller");
  EXPECT_EQ(list[2].strParentDeviceID, u"SN0042");
  EXPECT_EQ(list[3].strParentDeviceID, u"1-1.4");
  EXPECT_EQ(list[4].DeviceType, DT_DISK);
  EXPECT_EQ(list[4].strDisplayName, u"/media/stick/");
  EXPECT_EQ(list[5].strDisplayName, u"/mnt/");
  for (auto& e : list) EXPECT_EQ(e.dwBaudRate, 4242u);
  // The entry after the last one found is left alone, so its type still has its initial value.
  EXPECT_EQ(list[6].DeviceType, 0u);

  count = 10;
  // The kinds can be combined. Nothing is listed for a TCP server, so the two USB devices are the
  // whole answer.
  ASSERT_EQ(device->EnumDevice(DT_USB | DT_TCP_SERVER, list.data(), &count), S_OK);
  EXPECT_EQ(count, 2);
}

TEST_F(DeviceTest, EnumDeviceNeverWritesPastItsCapacity) {
  // Larger than the capacity passed below, so an entry written too far would land in list[3],
  // where it can be seen.
  std::vector<DevicePara> list(5);
  list[3].strDisplayName = u"sentinel";
  list[3].DeviceType = 0xABCD;
  long count = 3;
  EXPECT_EQ(device->EnumDevice(DT_ALL, list.data(), &count), S_FALSE);  // six found, room for three
  EXPECT_EQ(count, 3);
  // The order holds when the list is cut short: two serial ports and the first USB device fill the
  // three places.
  EXPECT_EQ(list[2].DeviceType, DT_USB);
  EXPECT_EQ(list[3].strDisplayName, u"sentinel");
  EXPECT_EQ(list[3].DeviceType, 0xABCDu);
  count = 0;
  // No room at all is allowed, and then the list may be null. S_FALSE says that there was
  // something to list.
  EXPECT_EQ(device->EnumDevice(DT_ALL, nullptr, &count), S_FALSE);
  EXPECT_EQ(count, 0);
}

// ---- serial ------------------------------------------------------------------

TEST_F(DeviceTest, SerialLinkWritesReadsAndDumps) {
  fs::path dump = dir / "COM42_dump.txt";
  ASSERT_EQ(device->OpenDevice(serialPara(kPtyPort, dump)), S_OK);
  // The middle byte has its top bit set, which shows that the link passes all eight bits and that
  // the dump writes it as 80.
  EXPECT_EQ(write("{\x80}"), 3);
  EXPECT_EQ(pty.receive(3), bytesOf("{\x80}"));
  pty.send("reply");
  EXPECT_EQ(read(64), "reply");
  DevicePara quick = serialPara(kPtyPort, dump);
  quick.ReadTotalTimeout = 100;
  // Opens the port while it is still open. The dump gets a second Open line with no Close line
  // between them.
  ASSERT_EQ(device->OpenDevice(quick), S_OK);
  EXPECT_EQ(read(64), "");  // nothing came: no line
  ASSERT_EQ(device->CloseDevice(), S_OK);
  EXPECT_EQ(dumpLines(dump), (std::vector<std::string>{"Open COM42 with 19200bps.", " >> 7B 80 7D ",
                                                       " << 72 65 70 6C 79 ", "Open COM42 with 19200bps.",
                                                       "Close COM port42."}));
}

// ReadTotalTimeout counts if it is set, otherwise ReadTotalTimeoutConstant, and with both at 0 a
// read waits 2000 ms. With 300 and 1500 the wait is therefore 300.
TEST_F(DeviceTest, EmptySerialReadWaitsAsTheRecordSays) {
  struct Case {
    const char* name;
    uint32_t readTotalTimeout, readTotalTimeoutConstant;
    long long expected;
  };
  const Case cases[] = {
      {"default", 0, 0, 2000},
      {"ReadTotalTimeout", 300, 0, 300},
      {"ReadTotalTimeoutConstant alone", 0, 1000, 1000},
      {"ReadTotalTimeout wins", 300, 1500, 300},
  };
  for (const auto& c : cases) {
    // A new device for each case, so that no wait set by an earlier case can carry over.
    ComPtr<IDevice> dev;
    ASSERT_EQ(CreateDeviceObject(options, nullptr, IID_IDevice, dev.putVoid()), S_OK);
    DevicePara p = serialPara(kPtyPort);
    p.ReadTotalTimeout = c.readTotalTimeout;
    p.ReadTotalTimeoutConstant = c.readTotalTimeoutConstant;
    ASSERT_EQ(dev->OpenDevice(p), S_OK);
    uint8_t buf[16];
    long n = -1;
    auto start = Clock::now();
    ASSERT_EQ(dev->ReadBytes(16, 0, buf, &n), S_OK);
    long long spent = msSince(start);
    EXPECT_EQ(n, 0) << c.name;
    EXPECT_GE(spent, c.expected) << c.name;
    // A read may never give up early, so the lower bound is exact, while the 800 ms above it allow
    // for a busy machine.
    EXPECT_LT(spent, c.expected + 800) << c.name;
  }
}

TEST_F(DeviceTest, FailedSerialOpenIsLoggedAndHidesNoOtherLink) {
  fs::path dump = dir / "COM5_dump.txt";
  LoopbackPeer peer;
  DevicePara2 tcp;
  tcp.DevicePara.DeviceType = DT_TCP_CLIENT;
  tcp.DevicePara.dwDataPort = peer.port();
  tcp.DevicePara.ReadTotalTimeout = 1000;
  tcp.strIpAddress = u"127.0.0.1";
  ASSERT_EQ(device->OpenDevice2(tcp), S_OK);
  ASSERT_TRUE(peer.accept());

  DevicePara missing = serialPara(5, dump);
  missing.dwBaudRate = 9600;
  // The open answers S_OK although the port cannot be opened. The caller learns of the failure
  // through IDeviceOpenInfo, which is asked below.
  ASSERT_EQ(device->OpenDevice(missing), S_OK);
  // This read already goes to the TCP client and waits out the 1000 ms set for it. Nothing comes,
  // so it leaves no line in the dump.
  EXPECT_EQ(read(16), "");
  // The failed port is not in front of the TCP client.
  EXPECT_EQ(write("ping"), 4);
  EXPECT_EQ(peer.receive(4), "ping");
  // Why it failed, with the device behind the number, in the dump and for
  // the caller.
  const std::string problem = "COM5 - " + (dir / "no-such-port").string() + ": no such device";
  ComPtr<IDeviceOpenInfo> info;
  ASSERT_EQ(device->QueryInterface(IID_IDeviceOpenInfo, info.putVoid()), S_OK);
  std::string told;
  EXPECT_EQ(info->GetOpenProblem(&told), S_OK);
  EXPECT_EQ(told, problem);
  ASSERT_EQ(device->CloseDevice(), S_OK);
  // The dump file named in the failed open still records the TCP traffic: 70 69 6E 67 is ping.
  // There is no Close line for COM5, because it was never open.
  EXPECT_EQ(dumpLines(dump), (std::vector<std::string>{"Failed to open COM5 with 9600bps.", problem, " >> 70 69 6E 67 "}));
  // A port that opens leaves nothing to tell.
  ASSERT_EQ(device->OpenDevice(serialPara(kPtyPort)), S_OK);
  // GetOpenProblem speaks of the latest open only. A success wipes the old text, and S_FALSE means
  // that there is nothing to tell.
  EXPECT_EQ(info->GetOpenProblem(&told), S_FALSE);
  EXPECT_EQ(told, "");
}

// The links are opened in the reverse of their rank, so the bytes reach the serial port because of
// its kind and not because it came first.
TEST_F(DeviceTest, SerialComesFirstThenUsbThenTcpClient) {
  LoopbackPeer peer;
  DevicePara2 tcp;
  tcp.DevicePara.DeviceType = DT_TCP_CLIENT;
  tcp.DevicePara.dwDataPort = peer.port();
  tcp.strIpAddress = u"127.0.0.1";
  ASSERT_EQ(device->OpenDevice2(tcp), S_OK);
  ASSERT_TRUE(peer.accept());
  DevicePara usb;
  usb.DeviceType = DT_USB;
  usb.strDevicePath = u"/dev/bus/usb/001/007";
  ASSERT_EQ(device->OpenDevice(usb), S_OK);
  ASSERT_EQ(device->OpenDevice(serialPara(kPtyPort)), S_OK);

  EXPECT_EQ(write("to-serial"), 9);
  EXPECT_EQ(pty.receive(9), bytesOf("to-serial"));
  EXPECT_TRUE(usbDev->fromHost.empty());
}

// The same check one step down: without a serial port the USB device gets the bytes, although the
// TCP client was connected before it.
TEST_F(DeviceTest, UsbComesBeforeTheTcpClient) {
  LoopbackPeer peer;
  DevicePara2 tcp;
  tcp.DevicePara.DeviceType = DT_TCP_CLIENT;
  tcp.DevicePara.dwDataPort = peer.port();
  tcp.strIpAddress = u"127.0.0.1";
  ASSERT_EQ(device->OpenDevice2(tcp), S_OK);
  DevicePara usb;
  usb.DeviceType = DT_USB;
  usb.strDevicePath = u"/dev/bus/usb/001/007";
  ASSERT_EQ(device->OpenDevice(usb), S_OK);
  EXPECT_EQ(write("to-usb"), 6);
  ASSERT_EQ(usbDev->fromHost.size(), 1u);
  EXPECT_EQ(usbDev->fromHost[0], bytesOf("to-usb"));
}

// ---- USB ---------------------------------------------------------------------

TEST_F(DeviceTest, UsbOpenFindsThePathByInstanceAndKeepsItsOwnTexts) {
  fs::path dump = dir / "usb_dump.txt";
  {
    // The caller's texts are gone after the call; the object kept copies.
    DevicePara p;
    p.DeviceType = DT_USB;
    // No path is given, so the device has to be found by this text. The list spells it SN0042, so
    // case does not matter in the search.
    p.strParentDeviceID = u"sn0042";
    p.strDumpFile = dump.u16string();
    ASSERT_EQ(device->OpenDevice(p), S_OK);
    // Overwrites the caller's texts after the open, so a device that had kept references to them
    // would write wrong dump lines.
    p.strParentDeviceID.assign(200, u'X');
    p.strDumpFile.clear();
  }
  ASSERT_EQ(usbDev->opened, (std::vector<std::string>{"/dev/bus/usb/001/007"}));
  usbDev->toHost.push_back(bytesOf("answer"));
  EXPECT_EQ(read(100000), "answer");  // a big request reads at most 2048
  // The request for 100000 bytes went to the device as a single transfer of 2048.
  EXPECT_EQ(usbDev->transfers.back().length, 2048);
  EXPECT_EQ(read(8, 3), "");  // no such pipe
  ASSERT_EQ(device->CloseDevice(), S_OK);
  // The name comes from the device list, since the caller gave none, but the instance text keeps
  // the caller's spelling.
  EXPECT_EQ(dumpLines(dump), (std::vector<std::string>{"Open Station controller(sn0042).", " << 61 6E 73 77 65 72 ",
                                                       "Close Station controller(sn0042)."}));
}

TEST_F(DeviceTest, UsbOpenOfAnUnknownInstanceFailsAndLeavesNoSlot) {
  fs::path dump = dir / "usb_dump.txt";
  DevicePara p;
  p.DeviceType = DT_USB;
  p.strDisplayName = u"Gone";
  p.strParentDeviceID = u"NOPE";
  p.strDumpFile = dump.u16string();
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  // The search pauses for 1000 three times before it gives up. The scripted device notes the
  // pauses, so they can be counted here.
  EXPECT_EQ(usbDev->sleeps, (std::vector<unsigned>{1000, 1000, 1000}));
  EXPECT_TRUE(usbDev->opened.empty());
  // Once the device is found, the next open reaches it.
  p.strParentDeviceID = u"1-1.4";
  p.strDisplayName.clear();
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  EXPECT_EQ(usbDev->opened, (std::vector<std::string>{"/dev/bus/usb/002/003"}));
  ASSERT_EQ(device->CloseDevice(), S_OK);
  // A failed open is logged with the caller's own texts. In the second open the name was left
  // empty and is filled in from the list.
  EXPECT_EQ(dumpLines(dump), (std::vector<std::string>{"Failed to open Gone(NOPE).", "Open Instrument(1-1.4).",
                                                       "Close Instrument(1-1.4)."}));
}

TEST_F(DeviceTest, SecondUsbOpenKeepsTheFirstDevice) {
  DevicePara p;
  p.DeviceType = DT_USB;
  p.strDevicePath = u"/dev/bus/usb/001/007";
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  p.strDevicePath = u"/dev/bus/usb/002/003";
  // This open succeeds but changes nothing, since a USB device is already in use. Another one is
  // reached only after CloseDevice.
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  EXPECT_EQ(usbDev->opened, (std::vector<std::string>{"/dev/bus/usb/001/007"}));
  ASSERT_EQ(device->CloseDevice(), S_OK);
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  EXPECT_EQ(usbDev->opened.back(), "/dev/bus/usb/002/003");
}

TEST_F(DeviceTest, UsbClearBufferReopensOrDrains) {
  DevicePara p;
  p.DeviceType = DT_USB;
  p.strDevicePath = u"/dev/bus/usb/001/007";
  ASSERT_EQ(device->OpenDevice(p), S_OK);
  // 255 makes the device close and open its path again, which gives the second entry in opened.
  // Other pipe numbers, such as 0 below, read the pipe empty.
  ASSERT_EQ(device->ClearBuffer(255), S_OK);
  EXPECT_EQ(usbDev->opened.size(), 2u);
  usbDev->toHost.push_back(bytesOf("stale"));
  // Cleared so that the count below covers the draining alone.
  usbDev->transfers.clear();
  ASSERT_EQ(device->ClearBuffer(0), S_OK);
  EXPECT_TRUE(usbDev->toHost.empty());
  // Draining stops after two transfers in a row that bring nothing, so a single stale packet costs
  // three.
  EXPECT_EQ(usbDev->transfers.size(), 3u);  // one with bytes, two quiet
}

// ---- TCP -----------------------------------------------------------------------

TEST_F(DeviceTest, OpenDeviceWithTcpTypesOpensNothing) {
  // OpenDevice opens serial ports and USB devices. For the kinds listed here it answers S_OK and
  // makes no link, so the write below moves 0 bytes. TCP links need OpenDevice2, whose record also
  // carries the address.
  for (uint32_t type : {uint32_t(DT_TCP_CLIENT), uint32_t(DT_TCP_SERVER), uint32_t(DT_DISK)}) {
    DevicePara p;
    p.DeviceType = type;
    p.dwDataPort = freeLoopbackPort();
    EXPECT_EQ(device->OpenDevice(p), S_OK);
  }
  long n = 99;
  uint8_t b[4] = {};
  EXPECT_EQ(device->WriteBytes(4, 0, b, &n), S_OK);
  EXPECT_EQ(n, 0);
  auto client = query<IClient>(IID_IClient);
  EXPECT_EQ(client->Disconnect(), S_FALSE);
}

TEST_F(DeviceTest, TcpClientLinkAndItsExitEvent) {
  LoopbackPeer peer;
  velmora::ManualResetEvent stop;
  DevicePara2 tcp;
  tcp.DevicePara.DeviceType = DT_TCP_CLIENT;
  tcp.DevicePara.dwDataPort = peer.port();
  tcp.DevicePara.ReadTotalTimeout = 2000;
  tcp.DevicePara.hExitEvent = &stop;
  tcp.strIpAddress = u"127.0.0.1";
  ASSERT_EQ(device->OpenDevice2(tcp), S_OK);
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(write("request"), 7);
  EXPECT_EQ(peer.receive(7), "request");
  peer.send("reply");
  EXPECT_EQ(read(64), "reply");

  // Once the exit event is set, reads and writes on the link fail with E_FAIL, so a caller can
  // tell a wanted stop from a read that merely found nothing.
  stop.set();
  uint8_t buf[8];
  long n = 5;
  EXPECT_EQ(device->ReadBytes(8, 0, buf, &n), E_FAIL);
  EXPECT_EQ(device->WriteBytes(4, 0, buf, &n), E_FAIL);
  EXPECT_EQ(n, 0);
}

TEST_F(DeviceTest, ServerReceiveReachesEverySink) {
  auto container = query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(container->FindConnectionPoint(DIID__IDeviceEvents, cp.put()), S_OK);
  RecordingSink a, b;
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(cp->Advise(&a, &ca), S_OK);
  ASSERT_EQ(cp->Advise(&b, &cb), S_OK);

  DevicePara2 srv;
  srv.DevicePara.DeviceType = DT_TCP_SERVER;
  srv.DevicePara.dwMaxClient = 4;
  srv.DevicePara.ReadTotalTimeout = 500;
  HRESULT started = S_FALSE;
  // Each attempt draws a new port, because the one found free may be taken before the server binds
  // it.
  for (int attempt = 0; attempt < 5 && started != S_OK; ++attempt) {
    srv.DevicePara.dwDataPort = freeLoopbackPort();
    started = device->OpenDevice2(srv);
  }
  ASSERT_EQ(started, S_OK);

  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(srv.DevicePara.dwDataPort));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in me{};
  socklen_t len = sizeof me;
  // The socket's own port is the one the server must name as the sender's, so it is read here for
  // the comparison below.
  getsockname(s, reinterpret_cast<sockaddr*>(&me), &len);
  ASSERT_EQ(::send(s, "hello", 5, MSG_NOSIGNAL), 5);
  ASSERT_TRUE(a.arrived.wait(std::chrono::seconds(20)));
  // Waiting for both sinks proves that an event goes to each one connected and does not end with
  // the first.
  ASSERT_TRUE(b.arrived.wait(std::chrono::seconds(20)));
  {
    std::lock_guard lock(a.mutex);
    ASSERT_EQ(a.received.size(), 1u);
    EXPECT_EQ(a.received[0].ip, u"127.0.0.1");
    EXPECT_EQ(a.received[0].port, ntohs(me.sin_port));
    EXPECT_EQ(a.received[0].portDest, srv.DevicePara.dwDataPort);
    EXPECT_EQ(a.received[0].bytes, "hello");
  }
  auto server = query<IServer>(IID_IServer);
  uint32_t count = 0;
  EXPECT_EQ(server->GetTcpClientCount(srv.DevicePara.dwDataPort, &count), S_OK);
  EXPECT_EQ(count, 1u);
  // The peer is still connected at this point, so closing the device has to end a server that has
  // a live client.
  ASSERT_EQ(device->CloseDevice(), S_OK);
  close(s);
  // The server is gone after the close, so the call that answered S_OK with one client above now
  // gives S_FALSE.
  EXPECT_EQ(server->GetTcpClientCount(srv.DevicePara.dwDataPort, &count), S_FALSE);
  // The connections outlast CloseDevice. Both sinks live on this stack, so they have to be taken
  // off before the function returns.
  EXPECT_EQ(cp->Unadvise(ca), S_OK);
  EXPECT_EQ(cp->Unadvise(cb), S_OK);
  EXPECT_EQ(a.refs, 1u);
}

}  // namespace
