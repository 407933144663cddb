/*
 * Tests the TCP client against a local listener that plays the station. The Connected fixture
 * starts each test with an established connection, and FullBacklog provides a connect that gets no
 * answer. Between them the tests cover when a connect is reused, how long reads wait, which bytes
 * a send discards, and how failures and shutdown appear to the caller. Several use real time, with
 * bounds set wide enough for a slow machine.
 */
#include "linkhelp/tcp_client.h"

#include <gtest/gtest.h>

#include "debug_output.h"
#include "test_peers.h"

namespace linkhelp {
namespace {

using namespace std::chrono_literals;
using lhtest::Listener;
using lhtest::Peer;
using lhtest::waitUntil;

// The defaults give a one-second read wait and no exit event, so a test names only what it is
// about.
DevicePara2 clientPara(const std::u16string& host, uint32_t port, uint32_t readWait = 1000,
                       ExitEvent exitEvent = nullptr) {
  DevicePara2 p;
  p.DevicePara.DeviceType = DT_TCP_CLIENT;
  p.DevicePara.dwDataPort = port;
  p.DevicePara.ReadTotalTimeout = readWait;
  p.DevicePara.hExitEvent = exitEvent;
  p.strIpAddress = host;
  return p;
}

std::string readText(CTcpClient& c, long max = 4096) {
  std::vector<uint8_t> buf(static_cast<size_t>(max));
  // Starts negative so that a call which leaves it alone yields an empty string and not a wrong
  // length.
  long n = -1;
  c.ReadDataFromClient(max, buf.data(), &n);
  return std::string(buf.begin(), buf.begin() + std::max(0L, n));
}

// Connects and accepts before each test; a fatal failure in SetUp keeps the test body from
// running. Members are destroyed in reverse order, so the client goes before the listener and the
// event it was given.
struct Connected : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port()), &own), S_OK);
    station = listener.Accept();
    ASSERT_GE(station.fd(), 0);
  }
  velmora::ManualResetEvent own;
  Listener listener;
  CTcpClient client;
  Peer station;
};

TEST_F(Connected, SameAddressKeepsTheConnectionOtherSpellingReconnects) {
  // The same text and port keep the connection, but the new read wait of 300 is still taken over.
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port(), 300), &own), S_OK);
  EXPECT_FALSE(listener.HasPending(100ms));
  EXPECT_EQ(client.ReadWait(), 300u);
  // A host name is compared as text: another spelling is another connection.
  EXPECT_EQ(client.Connect(clientPara(u"localhost", listener.Port()), &own), S_OK);
  Peer second = listener.Accept();
  ASSERT_GE(second.fd(), 0);
  EXPECT_TRUE(station.SeesClose());
  // Case counts here too: "LOCALHOST" after "localhost" makes a third connection, and the send
  // below must arrive on that newest one.
  EXPECT_EQ(client.Connect(clientPara(u"LOCALHOST", listener.Port()), &own), S_OK);
  Peer third = listener.Accept();
  ASSERT_GE(third.fd(), 0);
  long n = 0;
  const uint8_t hi[] = {'h', 'i'};
  ASSERT_EQ(client.SendDataToClient(2, hi, &n), S_OK);
  EXPECT_EQ(third.Recv(2), std::vector<uint8_t>(hi, hi + 2));
}

TEST_F(Connected, ReadWaitIsCappedAndZeroAnswersAtOnce) {
  struct Case {
    uint32_t given;
    uint32_t stored;
  } cases[] = {{5000, 2000}, {0, 0}, {150, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port(), c.given), &own), S_OK);
    station.Send("abc");
    std::string got;
    // TCP may deliver the three bytes in pieces, and with a wait of 0 a read may come before them,
    // so the pieces are collected until all are there.
    ASSERT_TRUE(waitUntil([&] { return (got += readText(client)).size() >= 3; }));
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(client.ReadWait(), c.stored);
  }
  ASSERT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port(), 0), &own), S_OK);
  uint8_t b[4];
  long n = -1;
  const auto t0 = std::chrono::steady_clock::now();
  // An empty read on the client gives S_FALSE with a count of 0.
  EXPECT_EQ(client.ReadDataFromClient(4, b, &n), S_FALSE);
  EXPECT_EQ(n, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);  // no wait at all; the bound is generous
}

TEST_F(Connected, ExitEventEndsAWaitingRead) {
  velmora::ManualResetEvent stop;
  // Connecting again to the same address would keep the old connection, so it is ended first to
  // get a new one made with the exit event.
  ASSERT_EQ(client.Disconnect(), S_OK);
  ASSERT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port(), 2000, &stop), &own), S_OK);
  Peer s2 = listener.Accept();
  EXPECT_EQ(client.GetExitEvent(), &stop);
  std::thread setter([&] {
    std::this_thread::sleep_for(50ms);
    stop.set();
  });
  uint8_t b[4];
  long n = -1;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ReadDataFromClient(4, b, &n), S_FALSE);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);  // three full waits would be 6 s
  setter.join();
}

// Checks both sides of the clearing done by a send. Bytes from before the request must go, but a
// reply that comes back immediately must stay, which would fail if the ring were cleared after
// sending. A thousand rounds give that race many chances to show.
TEST_F(Connected, BytesBeforeASendAreDroppedAndInstantRepliesAreNot) {
  station.Send("stale");
  std::this_thread::sleep_for(50ms);  // in the ring before the first request
  std::thread responder([&] {
    for (int i = 0; i < 1000; ++i) {
      auto req = station.Recv(6);
      // A short request means the connection has ended; leaving the loop lets the join below
      // return.
      if (req.size() != 6) return;
      req.insert(req.begin(), {'R', ':'});
      station.Send(req);
    }
  });
  int lost = 0;
  for (int i = 0; i < 1000; ++i) {
    char req[16];
    std::snprintf(req, sizeof req, "%06d", i % 1000000);
    long n = 0;
    ASSERT_EQ(client.SendDataToClient(6, reinterpret_cast<uint8_t*>(req), &n), S_OK);
    ASSERT_EQ(n, 6);
    std::string got;
    for (int k = 0; k < 5 && got.size() < 8; ++k) got += readText(client);
    // A reply is 8 bytes, "R:" and the six digits. If "stale" survived the first send, the text
    // would start with it and the round would count as lost.
    if (got != "R:" + std::string(req)) ++lost;
  }
  responder.join();
  EXPECT_EQ(lost, 0);
}

TEST_F(Connected, WhatArrivedBeforeThePeerClosedCanStillBeRead) {
  station.Send("last words");
  station.Close();
  // Waits until the client has noticed the close, so that the next read shows buffered bytes
  // outliving the connection.
  ASSERT_TRUE(waitUntil([&] { return !client.IsConnected(); }));
  EXPECT_EQ(readText(client), "last words");
  uint8_t b[4];
  long n = -1;
  EXPECT_EQ(client.ReadDataFromClient(4, b, &n), S_FALSE);
  EXPECT_EQ(client.SendDataToClient(4, b, &n), S_FALSE);  // and no SIGPIPE
  EXPECT_EQ(n, 0);
  // A new connect to the same place reconnects.
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port()), &own), S_OK);
  EXPECT_GE(listener.Accept().fd(), 0);
}

TEST_F(Connected, SendsToAResetPeerFailWithoutASignal) {
  station.Reset();
  std::vector<uint8_t> big(65536, 1);
  long n = 0;
  HRESULT hr = S_OK;
  // The first sends may still succeed, because the system can accept bytes before the reset is
  // noticed. The loop therefore goes on until one fails.
  for (int i = 0; i < 100 && hr == S_OK; ++i) hr = client.SendDataToClient(static_cast<long>(big.size()), big.data(), &n);
  EXPECT_EQ(hr, S_FALSE);
}

TEST_F(Connected, RefusesNegativeLengths) {
  uint8_t b[4] = {};
  // Starts at 3 to show that a refused call still sets the count to 0.
  long n = 3;
  EXPECT_EQ(client.SendDataToClient(-1, b, &n), E_INVALIDARG);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(client.ReadDataFromClient(-1, b, &n), E_INVALIDARG);
}

TEST(TcpClient, DestructionJoinsTheReaderThread) {
  std::string traces;
  std::mutex m;
  tcp::SetDebugOutputSink([&](const std::string& t) {
    // The reader thread writes traces as well, so the sink needs its own lock.
    std::lock_guard<std::mutex> l(m);
    traces += t;
  });
  const size_t before = lhtest::threadCount();
  Listener listener;
  velmora::ManualResetEvent own;
  {
    CTcpClient client;
    ASSERT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port()), &own), S_OK);
    // Each connected client costs exactly one thread, its reader.
    EXPECT_EQ(lhtest::threadCount(), before + 1);
  }
  EXPECT_EQ(lhtest::threadCount(), before);
  // The sink refers to the local string and mutex, so it is taken out before they go out of scope.
  tcp::SetDebugOutputSink({});
  EXPECT_NE(traces.find("Exit Thread_ClientRead("), std::string::npos);
}

TEST(TcpClient, FailedConnectsAnswerSFalse) {
  velmora::ManualResetEvent own;
  CTcpClient client;
  // Nothing listens there: refused at once.
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", lhtest::freePort(), 777), &own), S_FALSE);
  EXPECT_EQ(client.ReadWait(), 200u);  // unchanged by a failed connect
  // The first name cannot be resolved and the port 70000 does not exist; both give the same
  // S_FALSE as a refused connect.
  EXPECT_EQ(client.Connect(clientPara(u"no such host.invalid", 9800), &own), S_FALSE);
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", 70000), &own), S_FALSE);
  uint8_t b[4] = {};
  long n = -1;
  EXPECT_EQ(client.ReadDataFromClient(4, b, &n), S_FALSE);
  EXPECT_EQ(client.SendDataToClient(4, b, &n), S_FALSE);
  // Disconnecting without a connection is not an error.
  EXPECT_EQ(client.Disconnect(), S_OK);
}

// A listener whose backlog is full drops further connection attempts, so a
// connect to it can only end by its time-out or the exit event.
struct FullBacklog : ::testing::Test {
  void SetUp() override {
    for (int i = 0; i < 8 && filled.size() < 8; ++i) {
      // Non-blocking, because connects beyond the full backlog would otherwise hang the set-up
      // itself.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a = lhtest::loopback(listener.Port());
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      filled.emplace_back(fd);
    }
    // Gives the first handshakes time to finish and fill the queue before the test connects.
    std::this_thread::sleep_for(100ms);
  }
  Listener listener{0};
  std::vector<Peer> filled;
};

TEST_F(FullBacklog, ConnectGivesUpAtItsTimeOut) {
  velmora::ManualResetEvent own;
  CTcpClient client;
  client.SetConnectTimeout(300ms);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port()), &own), S_FALSE);
  // The lower bound shows that the client really waited and was not refused at once; 50 ms are
  // allowed for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(FullBacklog, ConnectHonoursTheExitEvent) {
  velmora::ManualResetEvent own, stop;
  CTcpClient client;
  // Far longer than the test may take, so an end within 30 seconds can only come from the exit
  // event set after 100 ms.
  client.SetConnectTimeout(60s);
  std::thread setter([&] {
    std::this_thread::sleep_for(100ms);
    stop.set();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Connect(clientPara(u"127.0.0.1", listener.Port(), 1000, &stop), &own), S_FALSE);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  setter.join();
}

}  // namespace
}  // namespace linkhelp
