// The USB link against a scripted device.
#include <gtest/gtest.h>

#include "linkhelp/usb_bulk.h"
#include "nodrel/nodrel.h"
#include "platform/manual_reset_event.h"
#include "scripted_usb.h"

using namespace linkhelp;
using namespace linkhelp::testing;

namespace {

// Our test packets: "<" ... ">".
bool angleFrame(const uint8_t* b, size_t n) { return n >= 2 && b[0] == '<' && b[n - 1] == '>'; }

// The tests keep `dev` after sharing it with the backend, so they can queue replies and inspect
// transfers while the link is in use.
class UsbBulkTest : public ::testing::Test {
protected:
  void make(CUsbBulk::PacketTest test = angleFrame) {
    usb = std::make_unique<CUsbBulk>(u"/dev/bus/usb/001/004", std::make_shared<ScriptedUsbBackend>(dev), test);
    usb->SetExitEvent(&exit);
    ASSERT_EQ(usb->Open(3, 1000), 0u);
    // Tests compare exact transfer counts, so whatever opening the link sent must not be included.
    dev->transfers.clear();
  }
  std::string read(uint8_t pipe, uint32_t room, int* result = nullptr, uint32_t* error = nullptr) {
    std::vector<uint8_t> buf(room);
    uint32_t count = 0, err = 0;
    int r = usb->PacketRead(pipe, buf.data(), room, &count, &err, 1);
    if (result) *result = r;
    if (error) *error = err;
    return std::string(buf.begin(), buf.begin() + count);
  }

  std::shared_ptr<ScriptedUsbDevice> dev = std::make_shared<ScriptedUsbDevice>();
  // Declared before `usb`, which is given its address, so the event is destroyed after the link.
  velmora::ManualResetEvent exit;
  std::unique_ptr<CUsbBulk> usb;
};

TEST_F(UsbBulkTest, PipesAreTheBulkEndpointsInInterfaceOrder) {
  make();
  EXPECT_EQ(usb->InPipeCount(), 2u);  // 0x81 and 0x84; the interrupt endpoint is not a pipe
  EXPECT_EQ(usb->OutPipeCount(), 1u);
  dev->toHost.push_back(bytesOf("<b>"));
  EXPECT_EQ(read(1, 64), "<b>");
  // The skipped interrupt endpoint 0x83 uses up no index, so pipe 1 is 0x84.
  EXPECT_EQ(dev->transfers.back().endpoint, 0x84);
}

TEST_F(UsbBulkTest, ZeroLengthPacketFollowsWholePackets) {
  make();
  struct Case {
    uint32_t length;
    std::vector<int> transfers;
  };
  // A bulk message ends at a short packet, so one that fills its last 64-byte packet needs an
  // empty transfer after it. 65472 is 1023 packets. 70000 leaves 4528, which is 70 packets and 48
  // bytes, so it ends short by itself. 131008 is two such pieces plus a full packet of 64, so a
  // zero follows. A length of 0 sends nothing at all.
  const Case cases[] = {
      {0, {}}, {1, {1}}, {63, {63}}, {64, {64, 0}}, {128, {128, 0}}, {130, {130}}, {2048, {2048, 0}},
      // Beyond what one pipe write carries: whole pieces, nothing cut off.
      {70000, {65472, 4528}}, {131008, {65472, 65472, 64, 0}},
  };
  for (const auto& c : cases) {
    dev->fromHost.clear();
    std::vector<uint8_t> bytes(c.length, 0x11);
    // Starts at a value other than 0 so the check proves that a successful write clears it.
    uint32_t err = 99;
    EXPECT_EQ(usb->Write(0, bytes.data(), c.length, 1000, &err), c.length) << c.length;
    EXPECT_EQ(err, 0u);
    std::vector<int> got;
    for (auto& t : dev->fromHost) got.push_back(static_cast<int>(t.size()));
    EXPECT_EQ(got, c.transfers) << "length " << c.length;
  }
}

TEST_F(UsbBulkTest, WriteToAMissingPipeReportsInvalidHandle) {
  make();
  uint8_t b[4] = {};
  uint32_t err = 0;
  EXPECT_EQ(usb->Write(1, b, 4, 1000, &err), 0u);
  EXPECT_EQ(err, CUsbBulk::kErrInvalidHandle);
}

TEST_F(UsbBulkTest, WholePacketEndsTheReadAtOnce) {
  make();
  dev->toHost.push_back(bytesOf("<hello>"));
  int r = 0;
  EXPECT_EQ(read(0, 2048, &r), "<hello>");
  EXPECT_EQ(r, 1);
  ASSERT_EQ(dev->transfers.size(), 1u);
  EXPECT_EQ(dev->transfers[0].timeoutMs, 1000u);
}

TEST_F(UsbBulkTest, PartialPacketIsFollowedUpWithAShortRead) {
  make();
  dev->toHost.push_back(bytesOf("<par"));
  dev->toHost.push_back(bytesOf("tial>"));
  EXPECT_EQ(read(0, 2048), "<partial>");
  ASSERT_EQ(dev->transfers.size(), 2u);
  // The first transfer gets the long timeout; once part of a packet is in, the rest is given just
  // 10 ms.
  EXPECT_EQ(dev->transfers[1].timeoutMs, 10u);
}

TEST_F(UsbBulkTest, PartialPacketWithNothingMoreReturnsWhatCame) {
  make();
  dev->toHost.push_back(bytesOf("<par"));
  int r = 0;
  EXPECT_EQ(read(0, 2048, &r), "<par");
  // The follow-up times out on the empty queue, yet the read still reports success. A caller can
  // therefore be handed an incomplete packet.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(dev->transfers.size(), 2u);  // one pass: a single follow-up
}

TEST_F(UsbBulkTest, ProbeReplyIsWholeWithoutAskingThePacketTest) {
  int asked = 0;
  // This test rejects everything, so if the read consulted it, `asked` would rise and a second
  // transfer would follow.
  make([&](const uint8_t*, size_t) {
    ++asked;
    return false;
  });
  std::vector<uint8_t> reply(20, 0x00);
  reply[0] = '{';
  reply[1] = 0x8C;
  reply[19] = '}';
  dev->toHost.push_back(reply);
  EXPECT_EQ(read(0, 2048).size(), 20u);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(dev->transfers.size(), 1u);
}

TEST_F(UsbBulkTest, WithoutAPacketTestEveryReadIsWhole) {
  make(CUsbBulk::PacketTest{});
  // The second message stays queued: with an empty packet test, whatever the first transfer brings
  // ends the read.
  dev->toHost.push_back(bytesOf("<par"));
  dev->toHost.push_back(bytesOf("tial>"));
  EXPECT_EQ(read(0, 2048), "<par");
  EXPECT_EQ(dev->transfers.size(), 1u);
}

TEST_F(UsbBulkTest, PacketLibraryRecognisesOurFrames) {
  make(CUsbBulk::DefaultPacketTest());
  std::vector<uint8_t> frame(NODREL_MAX_FRAME);
  int length = 0;
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  ASSERT_NE(SetDXBPacket2(frame.data(), &length, 1, 0, 0, 0x2020, 0, payload, 5), 0);
  // The buffer was sized for the largest frame; cut it to the length the library reported before
  // halving it.
  frame.resize(static_cast<size_t>(length));
  size_t half = frame.size() / 2;
  dev->toHost.emplace_back(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(half));
  dev->toHost.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(half), frame.end());
  std::string got = read(0, 2048);
  EXPECT_EQ(got.size(), frame.size());
  // Two transfers show that the library's test turned down the first half and made the read go on.
  EXPECT_EQ(dev->transfers.size(), 2u);
}

// A read shorter than what the device sent keeps the rest for the next read,
// and the transfer still asks for whole packets.
TEST_F(UsbBulkTest, ShortReadKeepsTheRestOfTheTransfer) {
  make();
  dev->toHost.push_back(bytesOf("0123456789abcdefghijklmnopqrst"));
  uint8_t buf[10];
  uint32_t err = 0;
  ASSERT_EQ(usb->ReadPipe(0, buf, 10, 1000, &err), 10);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "0123456789");
  // The request for 10 bytes is rounded up to one 64-byte packet. The scripted stack would fail a
  // 10-byte transfer with EOVERFLOW, as 30 bytes are waiting.
  EXPECT_EQ(dev->transfers.at(0).length, 64);
  ASSERT_EQ(usb->ReadPipe(0, buf, 10, 1000, &err), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "abcdefghij");
  // The second 10 bytes came out of what the first transfer left over, so the device was not asked
  // again.
  EXPECT_EQ(dev->transfers.size(), 1u);
}

TEST_F(UsbBulkTest, ReadOnAMissingPipeOrAfterExitGivesNothing) {
  make();
  // With a message waiting, an empty result can't be put down to a silent device.
  dev->toHost.push_back(bytesOf("<x>"));
  int r = -1;
  uint32_t err = 0;
  EXPECT_EQ(read(2, 64, &r, &err), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(err, CUsbBulk::kErrInvalidHandle);
  exit.set();
  EXPECT_EQ(read(0, 64, &r, &err), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(err, CUsbBulk::kErrGeneralFailure);
  // Both reads were refused before any transfer was started, so the queued message is untouched.
  EXPECT_TRUE(dev->transfers.empty());
}

TEST_F(UsbBulkTest, DrainReadsUntilTwoQuietReads) {
  make();
  for (int i = 0; i < 5; ++i) dev->toHost.push_back(std::vector<uint8_t>(300, static_cast<uint8_t>(i)));
  usb->Drain(0);
  EXPECT_TRUE(dev->toHost.empty());
  // Each 300-byte message fits one 1024-byte read, so five reads bring data and two time out, 5 +
  // 2 = 7.
  ASSERT_EQ(dev->transfers.size(), 7u);  // five with bytes, two quiet
  for (auto& t : dev->transfers) {
    EXPECT_EQ(t.length, 1024);
    EXPECT_EQ(t.timeoutMs, 10u);
  }
}

TEST_F(UsbBulkTest, DrainDropsBytesKeptFromAShortRead) {
  make();
  dev->toHost.push_back(bytesOf("0123456789abcdef"));
  uint8_t buf[4];
  // Takes 4 of 16 bytes, leaving 12 in the link and none in the device's queue.
  ASSERT_EQ(usb->ReadPipe(0, buf, 4, 1000, nullptr), 4);
  usb->Drain(0);
  // Queued after the drain, which would otherwise swallow it. Had the kept bytes survived, the
  // next read would begin with "456789".
  dev->toHost.push_back(bytesOf("<new>"));
  EXPECT_EQ(read(0, 64), "<new>");
}

TEST(UsbBulkOpen, RetriesThenOpens) {
  auto dev = std::make_shared<ScriptedUsbDevice>();
  dev->failOpens = 2;
  CUsbBulk usb(u"/dev/bus/usb/001/004", std::make_shared<ScriptedUsbBackend>(dev), {});
  EXPECT_EQ(usb.Open(3, 1000), 0u);
  EXPECT_TRUE(usb.IsOpen());
  // One pause after each of the two failed opens; the third try succeeds.
  EXPECT_EQ(dev->sleeps, (std::vector<unsigned>{1000, 1000}));
  EXPECT_EQ(usb.Open(3, 1000), 0u);  // already open: nothing more
  EXPECT_EQ(dev->opened.size(), 1u);
}

TEST(UsbBulkOpen, GivesUpAfterTheTriesWithTheLastError) {
  auto dev = std::make_shared<ScriptedUsbDevice>();
  dev->failOpens = 3;
  CUsbBulk usb(u"/dev/bus/usb/001/004", std::make_shared<ScriptedUsbBackend>(dev), {});
  EXPECT_EQ(usb.Open(3, 1000), static_cast<uint32_t>(EACCES));
  EXPECT_FALSE(usb.IsOpen());
  // Three failures give three pauses, so the wait also follows the last try, just before giving
  // up.
  EXPECT_EQ(dev->sleeps.size(), 3u);
  uint8_t b[8];
  uint32_t err = 0;
  EXPECT_EQ(usb.ReadPipe(0, b, 8, 10, &err), 0);
  EXPECT_EQ(err, CUsbBulk::kErrInvalidHandle);
}

TEST(UsbBulkOpen, CloseAndOpenRebuildThePipes) {
  auto dev = std::make_shared<ScriptedUsbDevice>();
  CUsbBulk usb(u"/dev/bus/usb/001/004", std::make_shared<ScriptedUsbBackend>(dev), {});
  ASSERT_EQ(usb.Open(3, 1000), 0u);
  usb.Close();
  EXPECT_FALSE(usb.IsOpen());
  // Different endpoints before the second open show that the pipes are built anew: two IN pipes
  // become one.
  dev->endpoints = {{0x82, 2, 512}, {0x01, 2, 512}};
  ASSERT_EQ(usb.Open(3, 1000), 0u);
  EXPECT_EQ(usb.InPipeCount(), 1u);
  EXPECT_EQ(dev->opened.size(), 2u);
}

}  // namespace
