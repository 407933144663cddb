// The serial link against a pty: the test holds the master side and plays
// the instrument.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include "linkhelp/serial_port.h"
#include "platform/manual_reset_event.h"
#include "pty_pair.h"

using namespace linkhelp;
using linkhelp::testing::msSince;
using linkhelp::testing::PtyPair;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint8_t kPort = 42;

class SerialPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    port = std::make_unique<CSerialPort>([this](uint32_t n) -> std::optional<std::string> {
      if (n == kPort) return pty.slavePath();
      return std::nullopt;
    });
  }
  void open(uint32_t baud = 19200) {
    ASSERT_EQ(port->Open(kPort, baud), 1);
    port->SetExitEvent(&exit);
  }

  PtyPair pty;
  velmora::ManualResetEvent exit;
  std::unique_ptr<CSerialPort> port;
};

TEST_F(SerialPortTest, BurstIsReadInOnePiece) {
  open();
  std::vector<uint8_t> sent(300);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
  pty.send(sent);
  std::vector<uint8_t> buf(CSerialPort::kMaxRead);
  long n = port->Read(buf.data(), static_cast<long>(buf.size()));
  ASSERT_EQ(n, 300);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buf.begin()));
}

TEST_F(SerialPortTest, ReadStopsAtTheRequestedLengthAndKeepsTheRest) {
  open();
  pty.send("0123456789");
  uint8_t buf[16] = {};
  ASSERT_EQ(port->Read(buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  ASSERT_EQ(port->Read(buf, 16), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 6), "456789");
}

// Once the requested count is in, the read has all it can hand out and does
// not wait for the line to go quiet, whether the bytes came at once or in
// pieces.
TEST_F(SerialPortTest, ReadReturnsOnceTheRequestedCountIsIn) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"at once", {"0123456789"}},
      {"in pieces", {"0123", "456", "789"}},
  };
  open();
  port->SetPollInterval(30000);  // a quiet gap of ten seconds
  port->SetReadTotalWait(60000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread peer([&] {
      for (const auto& piece : c.pieces) {
        pty.send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    uint8_t buf[16] = {};
    auto start = Clock::now();
    long n = port->Read(buf, 10);
    long long spent = msSince(start);
    peer.join();
    ASSERT_EQ(n, 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123456789");
    EXPECT_LT(spent, 8000);
  }
}

// Bytes that keep coming with gaps shorter than one poll are one reply.
TEST_F(SerialPortTest, DripWithShortGapsIsCollectedIntoOneRead) {
  open();
  port->SetPollInterval(600);  // polls 200 ms apart: far longer than the drip's gaps
  port->SetReadTotalWait(20000);
  std::thread drip([&] {
    for (int i = 0; i < 40; ++i) {
      pty.send(std::vector<uint8_t>{static_cast<uint8_t>(i)});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<uint8_t> buf(1024);
  long n = port->Read(buf.data(), 1024);
  drip.join();
  ASSERT_EQ(n, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(buf[i], i);
}

// A stream that never pauses is cut by the read's total wait.
TEST_F(SerialPortTest, EndlessDripIsCutByTheTotalWait) {
  open();
  port->SetPollInterval(300);  // polls 100 ms apart: the stream never pauses that long
  port->SetReadTotalWait(600);
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    while (!stop) {
      pty.send(std::vector<uint8_t>{0x55});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<uint8_t> buf(8192);
  auto start = Clock::now();
  long n = port->Read(buf.data(), 8192);
  long long spent = msSince(start);
  stop = true;
  drip.join();
  EXPECT_GT(n, 0);
  EXPECT_GE(spent, 600);
  EXPECT_LT(spent, 10000);
}

TEST_F(SerialPortTest, APauseEndsTheRead) {
  open();
  std::thread later([&] {
    pty.send("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pty.send("second");
  });
  uint8_t buf[64];
  long n = port->Read(buf, 64);
  later.join();
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "first");
  ASSERT_EQ(port->Read(buf, 64), 6);
}

TEST_F(SerialPortTest, ReadLongerThanTheCapIsRefusedAtOnce) {
  open();
  pty.send("abc");
  std::vector<uint8_t> buf(9000);
  auto start = Clock::now();
  EXPECT_EQ(port->Read(buf.data(), 9000), 0);
  EXPECT_LT(msSince(start), 1500);
  EXPECT_EQ(port->Read(buf.data(), 8192), 3);  // the bytes are still there
}

TEST_F(SerialPortTest, SignalledExitEventTakesNothingNew) {
  open();
  pty.send("queued");
  exit.set();
  uint8_t buf[64];
  auto start = Clock::now();
  EXPECT_EQ(port->Read(buf, 64), 0);
  EXPECT_LT(msSince(start), 1500);
}

TEST_F(SerialPortTest, ExitEventEndsAnEmptyWait) {
  open();
  port->SetReadTotalWait(60000);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exit.set();
  });
  uint8_t buf[64];
  auto start = Clock::now();
  EXPECT_EQ(port->Read(buf, 64), 0);
  EXPECT_LT(msSince(start), 30000);
  stopper.join();
}

// The exit event ends the waiting, but what already came is still read.
TEST_F(SerialPortTest, ExitEventMidStreamStillReadsWhatCame) {
  open();
  port->SetReadTotalWait(60000);
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    while (!stop) {
      pty.send(std::vector<uint8_t>{0x33});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exit.set();
  });
  std::vector<uint8_t> buf(8192);
  auto start = Clock::now();
  long n = port->Read(buf.data(), 8192);
  long long spent = msSince(start);
  stop = true;
  drip.join();
  stopper.join();
  EXPECT_GT(n, 0);
  EXPECT_LT(spent, 30000);
}

TEST_F(SerialPortTest, WriteReachesThePeer) {
  open();
  std::vector<uint8_t> bytes{0x7B, 0x80, 0x7D};
  EXPECT_EQ(port->Write(bytes.data(), 3), 3);
  EXPECT_EQ(pty.receive(3), bytes);
}

TEST_F(SerialPortTest, WriteTimesOutAgainstAPeerThatNeverReads) {
  open();
  port->SetWriteTimeout(300);
  std::vector<uint8_t> big(4 << 20, 0xA5);  // far more than the pty holds
  auto start = Clock::now();
  EXPECT_EQ(port->Write(big.data(), static_cast<long>(big.size())), 0);
  long long spent = msSince(start);
  EXPECT_GE(spent, 300);
  EXPECT_LT(spent, 30000);
}

TEST_F(SerialPortTest, ClosedPortReadsAndWritesNothing) {
  uint8_t buf[8] = {1, 2, 3};
  EXPECT_EQ(port->Read(buf, 8), 0);
  EXPECT_EQ(port->Write(buf, 3), 0);
  EXPECT_EQ(port->Open(kPort + 1, 19200), 0);  // no such port
  EXPECT_FALSE(port->IsOpen());
}

TEST_F(SerialPortTest, NonStandardRateOrNonTerminalPathFailsToOpen) {
  EXPECT_EQ(port->Open(kPort, 12345), 0);
  CSerialPort file([](uint32_t) -> std::optional<std::string> { return "/dev/null"; });
  EXPECT_EQ(file.Open(1, 19200), 0);
}

// A port that does not open says which device and why, so the user can act.
TEST_F(SerialPortTest, AFailedOpenNamesTheDeviceAndTheReason) {
  const std::string missing = pty.slavePath() + "-unplugged";
  struct Case {
    const char* what;
    std::function<std::optional<std::string>(uint32_t)> resolve;
    std::string problem;
  } cases[] = {
      {"no device has the number", [](uint32_t) { return std::nullopt; },
       "COM7: no such device (no serial device has this number)"},
      {"the device is gone", [&](uint32_t) { return missing; }, "COM7 - " + missing + ": no such device"},
      {"not a serial device", [](uint32_t) { return std::string("/dev/null"); }, "COM7 - /dev/null: not a serial device"},
  };
  for (const auto& c : cases) {
    CSerialPort p(c.resolve);
    EXPECT_EQ(p.Open(7, 19200), 0) << c.what;
    EXPECT_EQ(p.OpenProblem(), c.problem) << c.what;
  }
  open();
  EXPECT_EQ(port->OpenProblem(), "");
  // The reasons a user meets beside those (root passes both checks, so they
  // are read from the errno a user's open would give).
  EXPECT_EQ(SerialOpenProblem(3, std::string("/dev/ttyUSB0"), EACCES),
            "COM3 - /dev/ttyUSB0: permission denied; the user must be in the \"dialout\" group");
  EXPECT_EQ(SerialOpenProblem(3, std::string("/dev/ttyUSB0"), EBUSY),
            "COM3 - /dev/ttyUSB0: busy; another program is using the port");
}

TEST_F(SerialPortTest, SamePortAndRateIsNotReopened) {
  open(19200);
  // Mark the line from outside; a reopen would set raw mode again and clear it.
  termios t = pty.slaveSettings();
  t.c_lflag |= ECHO;
  pty.setSlaveSettings(t);
  EXPECT_EQ(port->Open(kPort, 19200), 1);
  EXPECT_TRUE(pty.slaveSettings().c_lflag & ECHO);
  // Another rate reopens it.
  EXPECT_EQ(port->Open(kPort, 9600), 1);
  termios after = pty.slaveSettings();
  EXPECT_FALSE(after.c_lflag & ECHO);
  EXPECT_EQ(cfgetospeed(&after), B9600);
  EXPECT_EQ(port->BaudRate(), 9600u);
}

TEST_F(SerialPortTest, CloseRestoresTheLineAsItWasFound) {
  termios before = pty.slaveSettings();
  before.c_lflag |= ECHO | ICANON;
  cfsetispeed(&before, B4800);
  cfsetospeed(&before, B4800);
  pty.setSlaveSettings(before);
  open(115200);
  termios raw = pty.slaveSettings();
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON));
  EXPECT_EQ(cfgetospeed(&raw), B115200);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  port->Close();
  termios restored = pty.slaveSettings();
  EXPECT_TRUE(restored.c_lflag & ECHO);
  EXPECT_TRUE(restored.c_lflag & ICANON);
  EXPECT_EQ(cfgetospeed(&restored), B4800);
}

TEST_F(SerialPortTest, PurgeDropsWaitingInput) {
  open();
  pty.send("xstale");
  uint8_t first;
  ASSERT_EQ(port->Read(&first, 1), 1);  // the bytes have reached the port
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  port->Purge();
  port->SetReadTotalWait(100);
  uint8_t buf[16];
  EXPECT_EQ(port->Read(buf, 16), 0);
}

}  // namespace
