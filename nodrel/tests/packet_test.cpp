/*
 * Checks the framing functions against each other and at their limits: payload sizes, split and
 * joined input, garbage, damaged bits and refused arguments. Most cases build bytes with frame,
 * copy them into a full-size buffer with gatherOf and run parse, which shrinks that buffer and its
 * count as the library does. A fault shared by builder and parser can pass a round trip, so the
 * CRC also has a test against a known value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nodrel/nodrel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame and trims the buffer to the length reported. A failed build is recorded by EXPECT
// but does not stop the calling test, which then gets an empty result.
Bytes frame(uint32_t word, uint32_t rev, const Bytes& payload, int version = 21, int32_t a1 = 5, int32_t a2 = 1) {
  Bytes out(NODREL_MAX_FRAME);
  int len = 0;
  EXPECT_EQ(1, SetDXBPacket2(out.data(), &len, version, a1, a2, word, rev, payload.data(),
                             static_cast<int>(payload.size())));
  out.resize(static_cast<size_t>(len));
  return out;
}

// Gives 3, 10, 17 and so on, wrapping at 256. As 7 is odd, the values repeat only after 256 bytes,
// so a payload copied from a slightly wrong offset shows up.
Bytes pattern(size_t n) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
  return p;
}

// What one GetDXBPacket2 call hands back.
struct Parsed {
  // The -1 values cannot come from a successful parse, so an output that was not written stands
  // out.
  int ok = 0, used = -1, code = -1, addr1 = 0, addr2 = 0, payloadLength = -1;
  uint8_t version = 0, flags = 0;
  Bytes work = Bytes(NODREL_MAX_FRAME), payload = Bytes(NODREL_MAX_FRAME);
};

// Takes gather and count by reference, so a second call carries on with what the first left
// behind.
Parsed parse(Bytes& gather, int& count) {
  Parsed p;
  p.ok = GetDXBPacket2(p.work.data(), &p.used, &p.version, &p.addr1, &p.addr2, &p.code, &p.flags,
                       p.payload.data(), &p.payloadLength, gather.data(), &count, 0);
  return p;
}

// The parser expects a buffer of NODREL_MAX_FRAME bytes whatever the count, so b must not be
// longer than that.
Bytes gatherOf(const Bytes& b) {
  Bytes g(NODREL_MAX_FRAME);
  std::memcpy(g.data(), b.data(), b.size());
  return g;
}

// Covers each length from 0 to 2028. The address -2 checks that a negative word survives its trip
// through the unsigned wire field.
TEST(Packet, RoundTripEveryPayloadLength) {
  for (size_t n = 0; n <= NODREL_MAX_PAYLOAD; ++n) {
    Bytes payload = pattern(n);
    Bytes f = frame(0x2120, 0x42, payload, 23, 0x1234, -2);
    ASSERT_EQ(f.size(), n + NODREL_OVERHEAD);
    Bytes g = gatherOf(f);
    int count = static_cast<int>(f.size());
    Parsed p = parse(g, count);
    ASSERT_EQ(1, p.ok) << n;
    EXPECT_EQ(0x2120, p.code);
    EXPECT_EQ(0x42, p.flags);
    EXPECT_EQ(23, p.version);
    EXPECT_EQ(0x1234, p.addr1);
    EXPECT_EQ(-2, p.addr2);
    ASSERT_EQ(static_cast<int>(n), p.payloadLength);
    // data() of an empty vector may be null, which must not be passed to memcmp.
    if (n) {
      EXPECT_EQ(0, std::memcmp(payload.data(), p.payload.data(), n));
    }
    EXPECT_EQ(0, std::memcmp(f.data(), p.work.data(), f.size()));
    EXPECT_EQ(0, count);
    EXPECT_EQ(static_cast<int>(f.size()), p.used);
  }
}

TEST(Packet, LargestFrameIsExactlyTheBufferSize) {
  // 18 header bytes, 2028 of payload and 2 of frame check make 2048.
  EXPECT_EQ(NODREL_MAX_FRAME, static_cast<int>(frame(0x3001, 1, pattern(NODREL_MAX_PAYLOAD)).size()));
  EXPECT_GE(NODREL_MAX_PAYLOAD, 1034);
}

TEST(Packet, OneByteAtATime) {
  for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(256), size_t(1034)}) {
    Bytes f = frame(0x2185, 8, pattern(n));
    Bytes g(NODREL_MAX_FRAME);
    int count = 0;
    // Parsing after each byte passes through every waiting state: a lone sync byte, a partial
    // header, then a whole header whose payload or frame check is incomplete. None of them may
    // give up bytes.
    for (size_t i = 0; i < f.size(); ++i) {
      g[static_cast<size_t>(count++)] = f[i];
      Parsed p = parse(g, count);
      if (i + 1 < f.size()) {
        ASSERT_EQ(0, p.ok) << "early at " << i;
        ASSERT_EQ(static_cast<int>(i + 1), count) << "a partial frame must stay";
      } else {
        ASSERT_EQ(1, p.ok);
        EXPECT_EQ(static_cast<int>(n), p.payloadLength);
        EXPECT_EQ(0, count);
      }
    }
  }
}

TEST(Packet, GarbageBeforeAFrameIsSkipped) {
  const Bytes prefixes[] = {
      {0x00, 0x13, 0xFF},
      {0x7B, 0x80, 0x7D, 0x7B, 0xB8, 0x15, 0x15, 0x7D},  // probe answers
      {NODREL_SYNC0, NODREL_SYNC1, 0x01, 0x02},           // a false start
      {NODREL_SYNC0, NODREL_SYNC0, NODREL_SYNC1},
  };
  // With the false start, the header read at offset 0 runs on into the real frame and fails its
  // check; the scan must then advance byte by byte to find the frame at offset 4. With the doubled
  // sync byte, the first one is passed over because its neighbour is not the second sync byte.
  for (const Bytes& prefix : prefixes) {
    Bytes all = prefix;
    Bytes f = frame(0x2121, 0, {0x01, 0x02, 0x03, 0x04});
    all.insert(all.end(), f.begin(), f.end());
    Bytes g = gatherOf(all);
    int count = static_cast<int>(all.size());
    Parsed p = parse(g, count);
    ASSERT_EQ(1, p.ok);
    EXPECT_EQ(0x2121, p.code);
    EXPECT_EQ(static_cast<int>(all.size()), p.used);
    EXPECT_EQ(0, count);
  }
}

TEST(Packet, GarbageAloneIsDroppedButAPossibleStartIsKept) {
  Bytes g = gatherOf({0x01, 0x02, 0x7B, 0x7D, NODREL_SYNC0});
  int count = 5;
  Parsed p = parse(g, count);
  EXPECT_EQ(0, p.ok);
  // The four bytes before the sync byte go, and the sync byte moves to the front.
  EXPECT_EQ(4, p.used);
  ASSERT_EQ(1, count);
  EXPECT_EQ(NODREL_SYNC0, g[0]);
}

TEST(Packet, TwoFramesInOneBufferComeOutOneAtATime) {
  Bytes a = frame(0x3010, 0, {0xAA});
  Bytes b = frame(0x2120, 3, pattern(300));
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  Bytes g = gatherOf(all);
  int count = static_cast<int>(all.size());
  Parsed p1 = parse(g, count);
  ASSERT_EQ(1, p1.ok);
  EXPECT_EQ(0x3010, p1.code);
  // The first frame takes 21 bytes and leaves the 320 of the second, moved to the start of the
  // buffer for the next call.
  EXPECT_EQ(static_cast<int>(a.size()), p1.used);
  EXPECT_EQ(static_cast<int>(b.size()), count);
  Parsed p2 = parse(g, count);
  ASSERT_EQ(1, p2.ok);
  EXPECT_EQ(0x2120, p2.code);
  EXPECT_EQ(300, p2.payloadLength);
  EXPECT_EQ(0, count);
}

TEST(Packet, AnyFlippedBitIsRejectedAndTheNextFrameStillFound) {
  Bytes f = frame(0x2120, 1, {0x10, 0x20, 0x30});
  Bytes good = frame(0x2220, 2, {0x55});
  // Flips each of the 184 bits of a 23-byte frame in turn. A flip in the length field matters
  // most: without the header check, the parser could wait for bytes that never come instead of
  // reaching the good frame behind.
  for (size_t bit = 0; bit < f.size() * 8; ++bit) {
    Bytes bad = f;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Bytes all = bad;
    all.insert(all.end(), good.begin(), good.end());
    Bytes g = gatherOf(all);
    int count = static_cast<int>(all.size());
    Parsed p = parse(g, count);
    ASSERT_EQ(1, p.ok) << bit;
    EXPECT_EQ(0x2220, p.code) << "bit " << bit << " went unnoticed";
    EXPECT_EQ(0, count);
  }
}

TEST(Packet, OversizeIsRejected) {
  Bytes out(NODREL_MAX_FRAME);
  Bytes big(NODREL_MAX_PAYLOAD + 1);
  // An odd starting value shows that a refused build leaves the length alone.
  int len = -7;
  EXPECT_EQ(0, SetDXBPacket2(out.data(), &len, 21, 5, 1, 0x2020, 0, big.data(), NODREL_MAX_PAYLOAD + 1));
  EXPECT_EQ(-7, len);
  // A header that claims a longer payload is not a frame even with a good check.
  Bytes f = frame(0x2120, 0, {});
  // 2029 is 0x07ED, stored low byte first as 0xED, 0x07. The header check is then recomputed over
  // the first 16 bytes, so that only the length limit can reject the header.
  f[14] = static_cast<uint8_t>((NODREL_MAX_PAYLOAD + 1) & 0xFF);
  f[15] = static_cast<uint8_t>((NODREL_MAX_PAYLOAD + 1) >> 8);
  uint16_t hc = nodrel_crc16(f.data(), 16);
  f[16] = static_cast<uint8_t>(hc);
  f[17] = static_cast<uint8_t>(hc >> 8);
  Bytes g = gatherOf(f);
  int count = static_cast<int>(f.size());
  EXPECT_EQ(0, parse(g, count).ok);
  EXPECT_EQ(0, count) << "nothing of it can begin a frame";
}

TEST(Packet, BadArgumentsAreRefused) {
  Bytes out(NODREL_MAX_FRAME);
  int len = 0;
  uint8_t one = 1;
  EXPECT_EQ(0, SetDXBPacket2(out.data(), &len, 21, 5, 1, 0x0000, 0, nullptr, 0)) << "code 0 means raw";
  EXPECT_EQ(0, SetDXBPacket2(out.data(), &len, 21, 5, 1, 0x2020, 0, nullptr, 1));
  EXPECT_EQ(0, SetDXBPacket2(out.data(), &len, 21, 5, 1, 0x2020, 0, &one, -1));
  EXPECT_EQ(0, SetDXBPacket2(nullptr, &len, 21, 5, 1, 0x2020, 0, nullptr, 0));
  EXPECT_EQ(0, SetDXBPacket2(out.data(), nullptr, 21, 5, 1, 0x2020, 0, nullptr, 0));

  Bytes f = frame(0x2120, 0, {});
  Bytes g = gatherOf(f);
  int count = static_cast<int>(f.size());
  // Mode 1 is refused before the buffer is touched, so the same frame can still be parsed at the
  // end of this test.
  EXPECT_EQ(0, GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             g.data(), &count, 1));
  // 2049 is one above the limit and must be refused before any byte is read, as the buffer holds
  // only 2048.
  count = NODREL_MAX_FRAME + 1;
  EXPECT_EQ(0, GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             g.data(), &count, 0));
  count = static_cast<int>(f.size());
  EXPECT_EQ(1, GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             g.data(), &count, 0)) << "every output may be null";
}

TEST(Packet, SetDXBPacketCarriesNoRevision) {
  Bytes a(NODREL_MAX_FRAME), b(NODREL_MAX_FRAME);
  int la = 0, lb = 0;
  const uint8_t p[] = {1, 2};
  // The upper half, 0x0037, must be dropped, leaving the same frame as code 0x2020 built with the
  // no-revision value.
  ASSERT_EQ(1, SetDXBPacket(a.data(), &la, 21, 5, 1, 0x00372020, p, 2));
  ASSERT_EQ(1, SetDXBPacket2(b.data(), &lb, 21, 5, 1, 0x2020, NODREL_NO_REVISION, p, 2));
  ASSERT_EQ(la, lb);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), static_cast<size_t>(la)));
}

TEST(Packet, FramesAndProbesCannotBeConfused) {
  const Bytes probes[] = {{0x7B, 0x80, 0x7D}, {0x7B, 0x8C, 0x7D}, {0x7B, 0xB0, 0x7D}, {0x7B, 0xB8, 0x15, 0x15, 0x7D},
                          {0x7B, 0x80, 0x04, 0x7D}};
  // None of these probes contains the first sync byte, so the scan has no candidate to examine.
  for (const Bytes& probe : probes) {
    int count = static_cast<int>(probe.size());
    EXPECT_EQ(0, GetDXBPacket(probe.data(), &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr));
  }
  // A frame never begins with the probes' brace, so a reader that tells
  // probes by their first byte never takes a frame for one.
  Bytes f = frame(0x7B7B, 0x7B, {0x7D});
  EXPECT_NE(0x7B, f[0]);
}

TEST(Packet, PeekFindsAFrameWithoutTouchingTheBytes) {
  Bytes all = {0x00, 0x7B};
  Bytes f = frame(0x2185, 0x08, {0x08});
  all.insert(all.end(), f.begin(), f.end());
  Bytes copy = all;
  int count = static_cast<int>(all.size()), off = -1, len = -1, code = 0, plen = 0;
  uint8_t flags = 0;
  Bytes payload(NODREL_MAX_FRAME);
  ASSERT_EQ(1, GetDXBPacket(all.data(), &count, &off, &len, nullptr, nullptr, nullptr, &code, &flags,
                            payload.data(), &plen));
  // The two garbage bytes in front put the frame at offset 2.
  EXPECT_EQ(2, off);
  EXPECT_EQ(static_cast<int>(f.size()), len);
  EXPECT_EQ(0x2185, code);
  EXPECT_EQ(8, flags);
  EXPECT_EQ(1, plen);
  EXPECT_EQ(copy, all);
  // One byte less cuts into the frame check, so the frame is no longer whole.
  int shorter = count - 1;
  EXPECT_EQ(0, GetDXBPacket(all.data(), &shorter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr));
}

TEST(Packet, NeedCommandRevByVersion) {
  // The change lies between 19 and 20. The result is compared as zero or nonzero, which is all the
  // header promises.
  struct { int version; int need; } cases[] = {{0, 0}, {1, 0}, {19, 0}, {20, 1}, {21, 1}, {255, 1}};
  for (auto c : cases) EXPECT_EQ(c.need, NeedCommandRev(c.version) != 0) << c.version;
}

TEST(Packet, CrcKnownValue) {
  const char* s = "123456789";
  // 0x29B1 is the standard check value of this CRC for these nine digits; the length of 9 leaves
  // out the string's closing zero.
  EXPECT_EQ(0x29B1, nodrel_crc16(reinterpret_cast<const uint8_t*>(s), 9));
}

}  // namespace
