// The serial port on a pty, the packet transport against velsim, and the
// ISP loader's pieces checked by outside tools.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fixture.h"
#include "flashtool/dxb_wrapper.h"
#include "flashtool/isp.h"
#include "flashtool/serial_port.h"

namespace fttest {
namespace {

using namespace flashtool;
using Clock = std::chrono::steady_clock;

// A bare pty whose master side the test drives by hand.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    char name[128] = {};
    ::ptsname_r(master, name, sizeof name);
    slave = name;
    // The test's own descriptor on the slave keeps the terminal alive while the port under test
    // closes and reopens it. Without it the last close would hang up the pty, and on Linux a read
    // of the master would then fail with EIO.
    keep = ::open(name, O_RDWR | O_NOCTTY);
    // Raw mode turns off echo, line buffering and newline translation, so bytes pass unchanged and
    // sent text does not come back to take().
    termios t{};
    ::tcgetattr(keep, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(keep, TCSANOW, &t);
  }
  ~Pty() {
    ::close(keep);
    ::close(master);
  }
  void send(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Collects until the whole time has passed, even when bytes come early, so text arriving in
  // pieces is returned together.
  std::string take(int ms = 200) {
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char b[256];
        ssize_t n = ::read(master, b, sizeof b);
        if (n > 0) out.append(b, static_cast<size_t>(n));
      }
    }
    return out;
  }
  // The lambda owns a copy of the path and does not refer back to this object. Number 3 alone
  // resolves; any other looks like a missing device.
  PortResolver resolver() const {
    std::string p = slave;
    return [p](int n) -> std::optional<std::string> { return n == 3 ? std::optional(p) : std::nullopt; };
  }
  int master = -1, keep = -1;
  std::string slave;
};

// pty is declared before port, so the port is destroyed first, while its terminal still exists.
struct PortCase : ::testing::Test {
  Pty pty;
  CSerialPort port;
  int closes = 0;
  PortCase() {
    port.SetResolver(pty.resolver());
    // Pauses return at once. One of 1000 ms is counted as the mark of a close, which tells a
    // reopen from an Open that did nothing.
    port.SetSleeper([this](int ms) {
      if (ms == 1000) ++closes;
    });
  }
};

TEST_F(PortCase, OpenTwiceSameSettingsDoesNothingAnotherRateReopens) {
  ASSERT_TRUE(port.Open(3, 19200));
  pty.send("abc");
  // Gives the bytes time to reach the slave's queue, so a purge in the second Open would show as a
  // short read.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(port.Open(3, 19200));
  char b[8];
  EXPECT_EQ(port.Read(b, 8, false, true), 3);  // not purged
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(port.Open(3, 250000));  // no B-constant for this rate
  EXPECT_EQ(closes, 1);
  flashsim::PtyLink probe(std::make_shared<flashsim::NodePeer>(std::make_shared<velsim::Node>(), 0));
  EXPECT_FALSE(port.Open(4, 19200));
  EXPECT_EQ(port.OpenProblem(), "COM4: no such device (no serial device has this number)");
  // A successful open must clear the problem text left by COM4.
  ASSERT_TRUE(port.Open(3, 19200));
  EXPECT_EQ(port.OpenProblem(), "");
  EXPECT_FALSE(port.Open(0, 19200));
  EXPECT_FALSE(port.Open(256, 19200));
}

// A port of its own on a simulated line, every number naming the line.
struct SimulatedPort {
  SimulatedPort() : link(std::make_shared<flashsim::NodePeer>(std::make_shared<velsim::Node>(), 0)) {
    std::string path = link.slavePath();
    port.SetResolver([path](int) { return std::optional(path); });
    port.SetSleeper([](int) {});
  }
  // The order matters twice: the port is destroyed before its line, and the structured bindings in
  // the tests take the link first and the port second.
  flashsim::PtyLink link;
  CSerialPort port;
};

TEST_F(PortCase, RateTheProgrammerSetIsWhatTheSimulatorReads) {
  SimulatedPort sim;
  auto& [link, p] = sim;
  // One port goes through all the rates, so each later pass also changes the rate of an open port;
  // 9600 at the end covers a step down.
  for (int rate : {19200, 115200, 250000, 9600}) {
    ASSERT_TRUE(p.Open(1, rate));
    EXPECT_EQ(link.lineBaud(), static_cast<uint32_t>(rate));
  }
}

// A purge discards what the simulator has not read yet. The tests' short
// pauses wait for the line to take what was written, so the escape written
// just before a purge always arrives, however late the reader runs.
TEST_F(PortCase, BytesTheLineHasTakenOutliveAPurge) {
  SimulatedPort sim;
  auto& [link, p] = sim;
  ASSERT_TRUE(p.Open(1, 19200));
  const uint8_t escape[6] = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23};
  // Whether the reader runs before the purge is a matter of timing, so one pass would prove
  // little.
  for (int i = 0; i < 300; ++i) {
    const uint64_t before = link.bytesIn();
    ASSERT_EQ(p.Write(escape, 6), 6);
    // Must stand between write and purge: bytes still queued would be discarded, and the count
    // would stop short of before + 6.
    ASSERT_TRUE(link.waitTaken(std::chrono::seconds(5)));
    p.Purge();
    ASSERT_EQ(link.bytesIn(), before + 6) << "write " << i;
  }
}

TEST_F(PortCase, ReadsAndWrites) {
  char big[CSerialPort::kMaxRead + 1];
  EXPECT_EQ(port.Read(big, sizeof big, false, true), 0);
  EXPECT_EQ(port.Write("x", 1), 0);  // closed
  ASSERT_TRUE(port.Open(3, 19200));
  EXPECT_EQ(port.Read(big, CSerialPort::kMaxRead + 1, false, true), 0);

  // A burst and nothing after: returned a settle time later, or at the end
  // of the window.
  port.SetReadWindow(400);
  pty.send("0123456789");
  auto t0 = Clock::now();
  EXPECT_EQ(port.Read(big, 100, false, true), 10);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
  pty.send("0123456789");
  t0 = Clock::now();
  // With the last argument false the burst does not end the read; the 400 ms window does. The
  // bound of 390 leaves 10 ms of tolerance.
  EXPECT_EQ(port.Read(big, 100, false, false), 10);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(390));

  // At most max; the rest stays queued.
  pty.send("0123456789");
  EXPECT_EQ(port.Read(big, 4, false, true), 4);
  EXPECT_EQ(port.Read(big, 100, false, true), 6);

  // An immediate read returns as soon as its count is there.
  port.SetReadTimeout(2000);
  pty.send("\x06\xE0");
  t0 = Clock::now();
  // Both bytes are there already, so the 2000 ms timeout must not be felt; 500 ms leaves room for
  // a slow machine.
  EXPECT_EQ(port.Read(big, 2, true, false), 2);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
  port.SetReadTimeout(100);
  t0 = Clock::now();
  // Nothing is queued now, so the read runs to its timeout and returns 0.
  EXPECT_EQ(port.Read(big, 2, true, false), 0);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(95));

  EXPECT_EQ(port.Write("hello", 5), 5);
  EXPECT_EQ(pty.take(100), "hello");
  port.Close();
  EXPECT_EQ(port.Write("x", 1), 0);
}

// The packet transport against the instrument simulator.
struct DxbCase : ::testing::Test {
  // Shared between the test and the link, so mode, faults and revisions can be set before or after
  // start().
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<flashsim::PtyLink> link;
  CSerialPort port;
  std::unique_ptr<CDxbWrapper> dxb;
  LinkHeader h;
  // Builds the chain from the line up: simulator, resolver, port, transport. A test must call it
  // before using dxb, which is null until then. baud goes to the simulated node; the port itself
  // opens at 19200.
  void start(uint32_t baud = 0) {
    link = std::make_unique<flashsim::PtyLink>(std::make_shared<flashsim::NodePeer>(node, baud));
    std::string path = link->slavePath();
    port.SetResolver([path](int) { return std::optional(path); });
    port.SetSleeper([](int) {});
    dxb = std::make_unique<CDxbWrapper>(port, [](int) {});
    ASSERT_TRUE(port.Open(1, 19200));
    h.dxbVersion = 21;
    h.unitAddress = 5;
    h.hostAddress = 1;
  }
};

TEST_F(DxbCase, RevisionsAreAskedOnceAndAFailedQueryIsCachedAsFF) {
  node->revisions[0x2021] = 3;
  start();
  uint32_t id = 0;
  EXPECT_EQ(dxb->ReadInstrumentId(h, id, 3), 0);
  EXPECT_EQ(id, node->id);
  EXPECT_EQ(dxb->RevisionCache().at(0x2021), 3);
  EXPECT_EQ(dxb->ReadInstrumentId(h, id, 3), 0);
  auto seen = node->seen();
  // The first read sends a revision query and the command; the second finds the cached 3 and sends
  // the command alone, so 2 + 1 = 3.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x2021), 3);  // one query, two commands

  // Without this the stored 3 would spare the query, and the silence could not change the entry.
  dxb->ClearRevisionCache();
  node->faults.silence = true;
  port.SetReadWindow(50);
  EXPECT_EQ(dxb->ReadInstrumentId(h, id, 1), 99);
  EXPECT_EQ(dxb->RevisionCache().at(0x2021), 0xFF);
}

TEST_F(DxbCase, RefusalEndsTheExchangeAtOnce) {
  start();
  node->faults.refuseAll = true;
  uint32_t code = 0;
  std::span<const uint8_t> data;
  EXPECT_FALSE(dxb->SendAndRecv(0x012021, {}, code, data, 3));
  // The shift drops the low byte, so any code from 0x7100 to 0x71FF passes.
  EXPECT_EQ(code >> 8, 0x71u);
  // One frame was seen although 3 is passed as the last argument, so a refusal is not followed by
  // another attempt.
  EXPECT_EQ(node->seen().size(), 1u);
}

TEST_F(DxbCase, SetModeReadsFirstAndChangesOnlyWhenNeeded) {
  start();
  node->mode = 8;
  node->firmware = "V1.23A";
  // The node is in mode 8 already, so the read settles it and no change command follows.
  EXPECT_EQ(dxb->SetMode(h, 8), 0);
  EXPECT_EQ(node->seen(), (std::vector<uint16_t>{0x2085, 0x2085}));  // revision query, read
  EXPECT_EQ(dxb->SetMode(h, 1), 0);
  EXPECT_EQ(node->mode, 1);
  FwVersion v{};
  EXPECT_EQ(dxb->ReadFirmwareVersion(h, v), 0);
  EXPECT_EQ(v, (FwVersion{1, 23, 'A'}));
}

struct Detect {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const Detect& c, std::ostream* os) { *os << c.name; }
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  uint8_t version;
  bool silentEcho;
  bool found;
  // Compared only when found is true; the older_protocol case just fills it with 0.
  uint32_t dxb;
};
class DetectCase : public DxbCase, public ::testing::WithParamInterface<Detect> {};

TEST_P(DetectCase, Probes) {
  node->version = GetParam().version;
  node->faults.silentEcho = GetParam().silentEcho;
  // The node gets 115200 while start() opens the port at 19200, so detection has to change the
  // rate itself.
  start(115200);
  // A fresh header instead of h, so the addresses checked below come from detection and not from
  // start().
  LinkHeader found;
  port.SetReadWindow(100);
  EXPECT_EQ(dxb->DetectProtocol(found, 1, false), GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(found.dxbVersion, GetParam().dxb);
    EXPECT_EQ(port.Baud(), 115200);  // 19200 first gave noise only
    EXPECT_EQ(found.unitAddress, 5u);
    EXPECT_EQ(found.hostAddress, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectCase,
                         ::testing::Values(Detect{"newer_with_version", 21, false, true, 21},
                                           Detect{"version_19", 19, false, true, 19},
                                           Detect{"older_protocol", 0, false, false, 0},
                                           // An instrument silent at the version echo is taken with the
                                           // candidate version and the default address words.
                                           Detect{"silent_echo", 21, true, true, 21}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(RelayBaud, IndexOfTheTable) {
  EXPECT_EQ(CDxbWrapper::BaudIndex(9600), 2);
  // A rate that is not in the table gives 0; the nearest one is not chosen.
  EXPECT_EQ(CDxbWrapper::BaudIndex(9601), 0);
  EXPECT_EQ(CDxbWrapper::BaudIndex(115200), 11);
}

TEST(Isp, UuencodeMatchesBinascii) {
  qfwtest::Workspace ws;
  // The lengths cover the empty line, every remainder modulo 3, and 45, the most binascii accepts
  // for one line.
  for (size_t n : {0u, 1u, 2u, 3u, 44u, 45u}) {
    std::vector<uint8_t> src(n);
    for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(i * 37 + (i & 1 ? 0 : 0xC0));
    // A zero byte forces a six-bit group of 0: 0xC0, 0x25, 0x00 split into 48, 2, 20, 0. With
    // backtick=True that 0 is written as a backtick instead of a space, and UuencodeLine has to
    // agree.
    if (n > 2) src[2] = 0;
    qfwtest::writeBytes(ws / "in.bin", src);
    std::string out;
    ASSERT_EQ(qfwtest::run("/usr/bin/python3 -c \"import binascii,sys; "
                           "sys.stdout.write(binascii.b2a_uu(open(sys.argv[1],'rb').read(), backtick=True).decode())\" " +
                               qfwtest::quote(ws / "in.bin"),
                           &out),
              0);
    // binascii ends its line with a newline and UuencodeLine does not, so one is added before
    // comparing.
    EXPECT_EQ(UuencodeLine(src) + "\n", out) << n;
  }
}

TEST(Isp, StartRoutineDisassembles) {
  qfwtest::Workspace ws;
  qfwtest::writeBytes(ws / "start.bin", std::vector<uint8_t>(kIspStartRoutine.begin(), kIspStartRoutine.end()));
  std::string out;
  ASSERT_EQ(qfwtest::run("arm-none-eabi-objdump -D -b binary -marm " + qfwtest::quote(ws / "start.bin"), &out), 0);
  // Looks for presence, not order. -D decodes data as well, so the literal word shows up in the
  // hex column. In ARM state pc reads 8 ahead: an ldr at offset 0 loads from 8 + 12 = 20, just
  // behind five instructions.
  for (const char* want : {"ldr\tr0, [pc, #12]", "mov\tr1, #1", "str\tr1, [r0]", "mov\tr0, #0", "bx\tr0", "e01fc040"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

TEST(Isp, VectorChecksumAndHexLimits) {
  RecordingSink sink;
  CSerialPort port;
  IspLoader isp(port, sink, [](int) {});
  EXPECT_EQ(isp.LoadHex(MakeHex({{0, std::vector<uint8_t>(32, 0x11)}})), 32);
  isp.VectorChecksum();
  uint32_t sum = 0;
  const auto& img = isp.Image();
  // Adds the first eight words as little-endian values, wrapping at 32 bits. Seven words of
  // 0x11111111 make 0x77777777, so an eighth of 0x88888889 brings the sum to 0.
  for (int w = 0; w < 8; ++w)
    sum += uint32_t(img[w * 4]) | uint32_t(img[w * 4 + 1]) << 8 | uint32_t(img[w * 4 + 2]) << 16 |
           uint32_t(img[w * 4 + 3]) << 24;
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(isp.LoadHex(MakeHex({{0x7FFF0, std::vector<uint8_t>(16, 1)}})), -2);  // past 0x7FFFF
  EXPECT_EQ(isp.LoadHex("x0000\n"), -2);
  // The bytes before the check byte add up to 0x19, so E7 would be needed where the record has 00.
  EXPECT_EQ(isp.LoadHex(":0300100001020300\n"), -2);  // bad check byte
  // Blank lines are skipped, and the result counts data bytes, 2 here, not the end address 0x102.
  // The load also shows that earlier failures do not stick to the loader.
  EXPECT_EQ(isp.LoadHex("\n\n" + MakeHex({{0x100, {1, 2}}})), 2);
  // The port is never opened in this test, so Init has to fail on the text itself, with the state,
  // message and stage below.
  EXPECT_FALSE(isp.Init("not hex"));
  EXPECT_EQ(isp.State(), 255);
  EXPECT_EQ(isp.Text(), "Please check the firmware package!");
  EXPECT_EQ(isp.FailStage(), IspFailStage::NotSynchronised);
}

}  // namespace
}  // namespace fttest
