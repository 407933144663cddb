/*
 * Drives a real CTcpServer over loopback sockets and checks how it lists, addresses, limits, drops
 * and answers its clients. The usual path is to start on a port that startOnFreePort finds,
 * connect a Peer, and poll clientCount until the server has registered it, because connect returns
 * before the server has taken the connection in. From then on a client is named by its address
 * text and the peer's own local port. The read wait belongs to the server and not to a client, so
 * tests set it to suit the reads that follow.
 */
#include "linkhelp/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "debug_output.h"
#include "linkhelp/ring_buffer.h"
#include "test_peers.h"

namespace linkhelp {
namespace {

using namespace std::chrono_literals;
using lhtest::Peer;
using lhtest::waitUntil;

// The address text the server reports for peers on this machine. Peers in a test share it, so the
// port alone tells them apart.
const std::u16string kLoopback = u"127.0.0.1";

// Builds the record for a start. A backup of 0 asks for no second listener, and idle goes into
// ReadTotalTimeoutConstant, which the server takes as the longest silence it allows, in seconds of
// its clock.
DevicePara2 serverPara(uint32_t port, uint32_t backup = 0, uint32_t maxClients = 8, uint32_t idle = 0) {
  DevicePara2 p;
  p.DevicePara.DeviceType = DT_TCP_SERVER;
  p.DevicePara.dwDataPort = port;
  p.DevicePara.dwDataPortBackup = backup;
  p.DevicePara.dwMaxClient = maxClients;
  p.DevicePara.ReadTotalTimeoutConstant = idle;
  return p;
}

// The call must answer S_OK even for a port without clients. The start value 99 is a count no test
// waits for, so a call that left n unwritten could not pass as a right answer.
uint32_t clientCount(CTcpServer& s, uint32_t port) {
  uint32_t n = 99;
  EXPECT_EQ(s.GetTcpClientCount(port, &n), S_OK);
  return n;
}

// Reads until `want` bytes came or a few reads found nothing.
// Reads until `want` bytes are in or ten seconds have passed: with a read
// wait of 0 the server answers at once, before a loaded machine may have
// delivered the peer's bytes.
std::string readSome(CTcpServer& s, uint32_t clientPort, size_t want) {
  std::string got;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < want && std::chrono::steady_clock::now() < giveUp) {
    uint8_t buf[4096];
    long n = -1;
    // A failed read leaves the loop before the append, so the -1 in n is not turned into a huge
    // size.
    if (s.ReadDataFromServer(kLoopback, clientPort, sizeof buf, buf, &n) != S_OK) break;
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A read may bring more than is still wanted, up to 4096 bytes, and nothing is cut off here.
    // Callers that compare the whole text therefore also notice surplus bytes.
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  return got;
}

// Collects the debug output while it lives. The installed sink holds a pointer to this object, so
// declare it before the server: it is then destroyed after it, and late traces still find a live
// object.
struct CapturedTraces {
  CapturedTraces() {
    tcp::SetDebugOutputSink([this](const std::string& t) {
      std::lock_guard<std::mutex> l(m);
      text += t;
    });
  }
  ~CapturedTraces() { tcp::SetDebugOutputSink({}); }
  // Returns a copy made under the lock, so the caller can search it while other threads go on
  // tracing.
  std::string get() {
    std::lock_guard<std::mutex> l(m);
    return text;
  }
  std::mutex m;
  std::string text;
};

TEST(TcpServer, ListsClientsInConnectionOrderAndAddressesThemByPort) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  std::vector<Peer> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(Peer::Connect(port));
    // Waiting for each client before the next one connects fixes the order in which the server
    // registers them, which the list check below depends on.
    ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == peers.size(); }));
  }
  TCPCLIENT list[10];
  uint32_t count = 0;
  // With room for one and three clients connected the call still succeeds, and count tells how
  // many entries were written, not how many clients exist.
  ASSERT_EQ(s.EnumTcpClients(port, list, 1, &count), S_OK);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(s.EnumTcpClients(port, list, 10, &count), S_OK);
  ASSERT_EQ(count, 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(list[i].strIp), kLoopback);
    // dwTcpPort is the peer's end of the connection and dwTcpPortDest the port the server listens
    // on.
    EXPECT_EQ(list[i].dwTcpPort, peers[i].LocalPort());
    EXPECT_EQ(list[i].dwTcpPortDest, port);
    EXPECT_NE(list[i].hSocket, 0u);
  }
  EXPECT_EQ(clientCount(s, port + 1), 0u);  // another port has no clients

  // Same address text, different ports: two clients, each read names its own.
  peers[0].Send("first");
  peers[1].Send("second");
  // Read in the opposite order of sending: were the bytes kept in one common queue, this read
  // would get "first".
  EXPECT_EQ(readSome(s, peers[1].LocalPort(), 6), "second");
  EXPECT_EQ(readSome(s, peers[0].LocalPort(), 5), "first");
  long n = 0;
  const uint8_t req[] = {1, 2, 3};
  ASSERT_EQ(s.SendDataToServer(kLoopback, peers[2].LocalPort(), 3, req, &n), S_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(peers[2].Recv(3), std::vector<uint8_t>(req, req + 3));

  uint8_t buf[8];
  // The port is that of a live client but the address is not, so both parts have to match.
  EXPECT_EQ(s.ReadDataFromServer(u"127.0.0.2", peers[0].LocalPort(), 8, buf, &n), S_FALSE);
  // No client has port 1. The count is set to 0 on this failure and does not keep an old value.
  EXPECT_EQ(s.SendDataToServer(kLoopback, 1, 3, req, &n), S_FALSE);
  EXPECT_EQ(n, 0);
}

TEST(TcpServer, ReadTakesWhatFitsAndDropsTheRest) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer p = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  p.Send("abcdefghijklmnopqrstuvwxy");  // 25 bytes
  std::this_thread::sleep_for(50ms);  // all 25 in the ring before the read
  uint8_t buf[10];
  long n = 0;
  ASSERT_EQ(s.ReadDataFromServer(kLoopback, p.LocalPort(), 10, buf, &n), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), "abcdefghij");
  // Nothing is left to wait for: the first read took 10 of the 25 bytes and the other 15 were
  // dropped with it, so this read must report 0.
  s.SetReadWait(0);
  ASSERT_EQ(s.ReadDataFromServer(kLoopback, p.LocalPort(), 10, buf, &n), S_OK);
  EXPECT_EQ(n, 0);
}

// Each empty read adds one to the wait and the result is held at 2000: ten reads take 0 to 10,
// three take 5 to 8, and a single one brings 2500 down to 2000.
TEST(TcpServer, EmptyReadsLengthenTheReadWaitUpTo2000) {
  struct Case {
    uint32_t start;
    int emptyReads;
    uint32_t expected;
  } cases[] = {{0, 10, 10}, {5, 3, 8}, {2500, 1, 2000}};
  CapturedTraces traces;
  CTcpServer s;
  // The wait a new server begins with, before any call to SetReadWait.
  EXPECT_EQ(s.ReadWait(), 200u);
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer p = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    s.SetReadWait(c.start);
    for (int i = 0; i < c.emptyReads; ++i) {
      uint8_t buf[4];
      long n = -1;
      ASSERT_EQ(s.ReadDataFromServer(kLoopback, p.LocalPort(), 4, buf, &n), S_OK);
      EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(s.ReadWait(), c.expected);
  }
  EXPECT_NE(traces.get().find("GetData time out!\n"), std::string::npos);
  // Bytes that came keep the wait as it is.
  s.SetReadWait(200);
  p.Send("data");
  EXPECT_EQ(readSome(s, p.LocalPort(), 4), "data");
  EXPECT_EQ(s.ReadWait(), 200u);
}

TEST(TcpServer, BackupListenerServesOnlyWhenConfigured) {
  CTcpServer s;
  long active = -1;
  // A start with backup 0 opens the primary port alone, so the free port drawn next must stay
  // closed to clients.
  const uint16_t primary =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0)) == S_OK; });
  uint16_t backup = lhtest::freePort();
  s.IsTcpPortActive(primary, &active);
  EXPECT_EQ(active, 1);
  s.IsTcpPortActive(backup, &active);
  EXPECT_EQ(active, 0);
  EXPECT_THROW(Peer::Connect(backup), std::runtime_error);

  // Starts the running server again, now with a backup. S_OK alone is not enough to accept the
  // port, because a start also succeeds when just one of its two listeners came up, so the backup
  // is asked for by number.
  backup = lhtest::startOnFreePort([&](uint16_t b) {
    long up = 0;
    return s.StartServer(serverPara(primary, b)) == S_OK && s.IsTcpPortActive(b, &up) == S_OK && up == 1;
  });
  Peer onBackup = Peer::Connect(backup);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, backup) == 1; }));
  // Clients are counted by the port they came in on: one on the backup, none on the primary.
  EXPECT_EQ(clientCount(s, primary), 0u);
  onBackup.Send("via backup");
  s.SetReadWait(0);
  EXPECT_EQ(readSome(s, onBackup.LocalPort(), 10), "via backup");
  EXPECT_EQ(s.ReadWait(), 0u);  // backup reads never lengthen the wait

  s.StopServer();
  s.IsTcpPortActive(primary, &active);
  EXPECT_EQ(active, 0);  // the port of the last start still answers
}

TEST(TcpServer, FailedStartsLeaveTheServerInactive) {
  CapturedTraces traces;
  lhtest::Listener taken;
  CTcpServer s;
  long active = -1;
  // A limit of zero clients is refused before the port matters, and the reason goes to the debug
  // output.
  EXPECT_EQ(s.StartServer(serverPara(lhtest::freePort(), 0, 0)), S_FALSE);
  EXPECT_NE(traces.get().find("illegal value for \"max_connections\" supplied (should be > 0).\n"),
            std::string::npos);
  EXPECT_EQ(s.StartServer(serverPara(taken.Port())), S_FALSE);
  // Somebody does listen on this port, but not this server. Active means that the server's own
  // listener is up.
  s.IsTcpPortActive(taken.Port(), &active);
  EXPECT_EQ(active, 0);
  // The backup alone is enough for a start.
  lhtest::startOnFreePort([&](uint16_t b) { return s.StartServer(serverPara(taken.Port(), b)) == S_OK; });
}

// The start asks for 100 clients, yet the server holds 64 on a port whatever the record says.
TEST(TcpServer, AcceptsAtMost64ClientsPerPort) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0, 100)) == S_OK; });
  std::vector<Peer> peers;
  for (int i = 0; i < 64; ++i) peers.push_back(Peer::Connect(port));
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 64; }));
  // This connect succeeds because the system completes the handshake by itself. The refusal shows
  // as a close right afterwards, and the 64 earlier clients stay.
  Peer extra = Peer::Connect(port);
  EXPECT_TRUE(extra.SeesClose());
  EXPECT_EQ(clientCount(s, port), 64u);
}

TEST(TcpServer, SilentControllerIsDroppedAfterTheIdleTimeOut) {
  // A clock the test moves by hand. It is declared before the server, which calls it through the
  // options, so it outlives the server.
  std::atomic<int64_t> now{5000};
  TcpEngineOptions options;
  options.clockSeconds = [&] { return now.load(); };
  // The check for silent clients runs in real time, so a short interval makes it notice the moved
  // clock quickly.
  options.idleCheckInterval = 5ms;
  CTcpServer s(options);
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0, 4, 10)) == S_OK; });
  Peer quiet = Peer::Connect(port);
  Peer chatty = Peer::Connect(port);
  // Both clients must be registered while the clock still says 5000, since their silence is
  // counted from there.
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 2; }));
  now = 5008;
  chatty.Send("alive");
  s.SetReadWait(1000);
  // Reading the bytes back proves that they arrived while the clock said 5008. Moving it on
  // earlier could stamp them with 5011.
  EXPECT_EQ(readSome(s, chatty.LocalPort(), 5), "alive");
  // With a limit of 10 the quiet client has now been silent for 11 seconds and goes, while the
  // chatty one has been silent for 3 and stays.
  now = 5011;
  EXPECT_TRUE(quiet.SeesClose());
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  TCPCLIENT c;
  uint32_t n = 0;
  s.EnumTcpClients(port, &c, 1, &n);
  EXPECT_EQ(c.dwTcpPort, chatty.LocalPort());
}

// A reply can arrive before the caller has even begun its read, so the server must keep bytes that
// come between the send and the read.
TEST(TcpServer, AThousandInstantRepliesArriveWithoutOneLost) {
  CTcpServer s;
  s.SetReadWait(2000);
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer station = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  std::thread responder([&] {
    for (int i = 0; i < 1000; ++i) {
      auto req = station.Recv(8);
      if (req.size() != 8) return;
      std::string reply = "reply-" + std::string(req.begin(), req.end());
      station.Send(reply);
    }
  });
  int lost = 0;
  for (int i = 0; i < 1000; ++i) {
    char req[16];
    // Zero padding makes each request exactly 8 bytes, as the responder expects. Number 7 becomes
    // 00000007 and its reply, reply-00000007, has 14 bytes.
    std::snprintf(req, sizeof req, "%08d", i % 100000000);
    long n = 0;
    ASSERT_EQ(s.SendDataToServer(kLoopback, station.LocalPort(), 8, reinterpret_cast<uint8_t*>(req), &n), S_OK);
    ASSERT_EQ(n, 8);
    if (readSome(s, station.LocalPort(), 14) != "reply-" + std::string(req)) ++lost;
  }
  responder.join();
  EXPECT_EQ(lost, 0);
}

TEST(TcpServer, StreamedBytesAreNeverLostBetweenReads) {
  CTcpServer s;
  s.SetReadWait(2000);
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer station = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  // The sender pauses after each batch for a go-ahead, so at most 32768 bytes can lie unread. The
  // 48 batches together make 1572864 bytes.
  constexpr size_t kBatch = 32768, kBatches = 48;
  std::vector<uint8_t> stream(kBatch * kBatches);
  // Fixed seeds give the same bytes and the same piece sizes in each run, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  for (auto& b : stream) b = static_cast<uint8_t>(rng());
  std::thread sender([&] {
    std::mt19937 sizes(11);
    for (size_t b = 0; b < kBatches; ++b) {
      // Each batch goes out in uneven pieces while the reader drains.
      for (size_t at = b * kBatch; at < (b + 1) * kBatch;) {
        // Pieces are 1 to 3000 bytes long and are cut at the end of the batch, so none reaches
        // into the next one.
        size_t n = std::min<size_t>(1 + sizes() % 3000, (b + 1) * kBatch - at);
        if (!station.Send(stream.data() + at, n)) return;
        at += n;
        if (sizes() % 4 == 0) std::this_thread::sleep_for(50us);
      }
      if (station.Recv(1).size() != 1) return;  // the reader's go-ahead for the next batch
    }
  });
  std::vector<uint8_t> got;
  got.reserve(stream.size());
  for (size_t b = 0; b < kBatches; ++b) {
    int empty = 0;
    // Five empty reads in one batch end the wait, so lost bytes lead to a failure and not to an
    // endless loop.
    while (got.size() < (b + 1) * kBatch && empty < 5) {
      static uint8_t buf[linkhelp::CRingBuffer::kCapacity];  // a read keeps only what fits
      long n = 0;
      ASSERT_EQ(s.ReadDataFromServer(kLoopback, station.LocalPort(), sizeof buf, buf, &n), S_OK);
      if (n == 0) ++empty;
      got.insert(got.end(), buf, buf + n);
    }
    // Too many bytes count as a failure as well as too few. The loop is left with break so that
    // the shutdown and join below still run.
    if (got.size() != (b + 1) * kBatch) {
      ADD_FAILURE() << "batch " << b << " ends at " << got.size();
      break;
    }
    const uint8_t go = 1;
    long n = 0;
    s.SendDataToServer(kLoopback, station.LocalPort(), 1, &go, &n);
  }
  station.Shutdown();  // unblocks the sender should the reader have given up
  sender.join();
  EXPECT_TRUE(got == stream);
}

// With room for a single client, the second connection can be registered only if the kick really
// gave the slot back.
TEST(TcpServer, KickedOutClientFreesItsSlot) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0, 1)) == S_OK; });
  Peer a = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  EXPECT_EQ(s.KickoutClient(kLoopback, a.LocalPort()), S_OK);
  EXPECT_TRUE(a.SeesClose());
  EXPECT_EQ(clientCount(s, port), 0u);
  Peer b = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  b.Send("second");
  s.SetReadWait(1000);
  EXPECT_EQ(readSome(s, b.LocalPort(), 6), "second");
}

TEST(TcpServer, PeerThatClosesDisappears) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer a = Peer::Connect(port);
  // Saved now, because after Close the peer has no socket to ask for its port.
  const uint16_t ap = a.LocalPort();
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  a.Close();
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 0; }));
  uint8_t buf[4] = {1, 2, 3, 4};
  long n = 7;
  EXPECT_EQ(s.ReadDataFromServer(kLoopback, ap, 4, buf, &n), S_FALSE);
  EXPECT_EQ(s.SendDataToServer(kLoopback, ap, 4, buf, &n), S_FALSE);
  // Clearing a client that is gone succeeds, unlike reading from it or sending to it.
  EXPECT_EQ(s.ClearClient(kLoopback, ap), S_OK);
}

TEST(TcpServer, SendsToAResetPeerRaiseNoSignal) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer a = Peer::Connect(port);
  const uint16_t ap = a.LocalPort();
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  a.Reset();
  std::vector<uint8_t> big(65536, 0x55);
  // Keeps sending until the server has noticed the reset. The result of a send is not checked,
  // since it depends on how far that has got. A write to a dead socket could raise SIGPIPE and end
  // the whole test process.
  for (int i = 0; i < 200 && clientCount(s, port) == 1; ++i) {
    long n;
    s.SendDataToServer(kLoopback, ap, static_cast<long>(big.size()), big.data(), &n);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(waitUntil([&] { return clientCount(s, port) == 0; }));  // and we are still alive
}

TEST(TcpServer, CallbackSeesTheSenderAndMayAnswerAtOnce) {
  CTcpServer s;
  std::mutex m;
  std::vector<TCPCLIENT> senders;
  s.SetReceiveCallback([&](const TCPCLIENT& c, const uint8_t* bytes, long n) {
    {
      // The lock covers just the list and is released before the answer is sent, so no send runs
      // while it is held.
      std::lock_guard<std::mutex> l(m);
      senders.push_back(c);
    }
    long sent = 0;
    s.SendDataToServer(c.strIp, c.dwTcpPort, n, bytes, &sent);  // answers from inside the callback
  });
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer a = Peer::Connect(port);
  a.Send("echo me");
  auto got = a.Recv(7);
  EXPECT_EQ(std::string(got.begin(), got.end()), "echo me");
  std::lock_guard<std::mutex> l(m);
  ASSERT_FALSE(senders.empty());
  EXPECT_EQ(std::u16string(senders[0].strIp), kLoopback);
  EXPECT_EQ(senders[0].dwTcpPort, a.LocalPort());
  EXPECT_EQ(senders[0].dwTcpPortDest, port);
}

// Both calls hit the connection whose bytes are being delivered at that moment. They must neither
// block nor cause a second delivery, and the slot must come free.
TEST(TcpServer, CallbackMayKickItsSenderOut) {
  CTcpServer s;
  std::atomic<int> calls{0};
  s.SetReceiveCallback([&](const TCPCLIENT& c, const uint8_t*, long) {
    ++calls;
    s.ClearClient(c.strIp, c.dwTcpPort);
    s.KickoutClient(c.strIp, c.dwTcpPort);
  });
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0, 1)) == S_OK; });
  Peer a = Peer::Connect(port);
  a.Send("bye");
  EXPECT_TRUE(a.SeesClose());
  EXPECT_TRUE(waitUntil([&] { return clientCount(s, port) == 0; }));
  Peer b = Peer::Connect(port);  // the only slot is free again
  EXPECT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  EXPECT_EQ(calls, 1);
}

TEST(TcpServer, RefusesNegativeLengthsAndMissingBuffers) {
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p)) == S_OK; });
  Peer a = Peer::Connect(port);
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
  uint8_t buf[4];
  long n = 5;
  EXPECT_EQ(s.ReadDataFromServer(kLoopback, a.LocalPort(), -1, buf, &n), E_INVALIDARG);
  // The count had been 5: a refused call still sets it to 0.
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.SendDataToServer(kLoopback, a.LocalPort(), -4, buf, &n), E_INVALIDARG);
  EXPECT_EQ(s.SendDataToServer(kLoopback, a.LocalPort(), 4, nullptr, &n), E_POINTER);
  EXPECT_EQ(s.GetTcpClientCount(port, nullptr), E_POINTER);
  uint32_t count = 0;
  EXPECT_EQ(s.EnumTcpClients(port, nullptr, 3, &count), E_POINTER);
}

TEST(TcpServer, StopWithClientsConnectedEndsEverythingAndThePortCanBeReused) {
  // Taken before the server exists. Finding the same number right after StopServer shows that the
  // stop waits for the server's threads to end before it returns.
  const size_t before = lhtest::threadCount();
  CTcpServer s;
  const uint16_t port =
      lhtest::startOnFreePort([&](uint16_t p) { return s.StartServer(serverPara(p, 0, 8, 30)) == S_OK; });
  std::vector<Peer> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(Peer::Connect(port));
  ASSERT_TRUE(waitUntil([&] { return clientCount(s, port) == 5; }));
  EXPECT_EQ(s.StopServer(), S_OK);
  EXPECT_EQ(lhtest::threadCount(), before);
  // Asking a stopped server is no error: the call still answers S_OK, with no clients.
  EXPECT_EQ(clientCount(s, port), 0u);
  for (auto& p : peers) EXPECT_TRUE(p.SeesClose());
  // The server closed first, so its side sits in TIME_WAIT: a restart must still bind.
  ASSERT_EQ(s.StartServer(serverPara(port)), S_OK);
  Peer again = Peer::Connect(port);
  EXPECT_TRUE(waitUntil([&] { return clientCount(s, port) == 1; }));
}

}  // namespace
}  // namespace linkhelp
