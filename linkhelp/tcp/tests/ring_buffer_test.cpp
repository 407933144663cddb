/*
 * Checks that the ring keeps the newest bytes when it overflows, returns them in arrival order,
 * and sets or resets its event to match. The main test is a table of append sizes whose bytes form
 * one numbered stream, so a drain can be compared with a position in that stream.
 */
#include "linkhelp/ring_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/manual_reset_event.h"

namespace linkhelp {
namespace {

// Values wrap after 255, as the counter is a single byte.
std::vector<uint8_t> sequence(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Appends the given chunk sizes (bytes numbered across chunks) and drains.
struct RingCase {
  const char* name;
  size_t capacity;
  std::vector<size_t> appends;
  size_t drainMax;
  size_t expectedCount;
  // For an overflow this is the total less the capacity: 40 bytes into 16 leave bytes 24 to 39. A
  // small drain takes the oldest bytes still held, so its first is 0 when nothing overflowed.
  size_t expectedFirst;  // index of the first byte expected in the whole stream
};

TEST(RingBuffer, DrainReturnsNewestBytesInOrder) {
  const RingCase cases[] = {
      {"empty", 16, {}, 100, 0, 0},
      {"simple", 16, {5}, 100, 5, 0},
      {"two appends", 16, {5, 6}, 100, 11, 0},
      {"exactly full", 16, {16}, 100, 16, 0},
      {"full in pieces", 16, {10, 6}, 100, 16, 0},
      {"overflow by one keeps the newest", 16, {10, 7}, 100, 16, 1},
      {"one append larger than the ring", 16, {40}, 100, 16, 24},
      {"many laps", 16, {7, 7, 7, 7, 7}, 100, 16, 19},
      {"full ring drained into a small buffer", 131072, {131072}, 10, 10, 0},
      {"product size overflow", 131072, {100000, 100000}, 200000, 131072, 200000 - 131072},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRingBuffer ring(c.capacity);
    size_t total = 0;
    for (size_t n : c.appends) total += n;
    std::vector<uint8_t> stream(total);
    // The i / 256 term stops the pattern from repeating every 256 bytes: bytes 0 and 256 are 0 and
    // 1, so data shifted by 256 is noticed.
    for (size_t i = 0; i < total; ++i) stream[i] = static_cast<uint8_t>(i * 7 + i / 256);
    size_t at = 0;
    for (size_t n : c.appends) {
      ring.Append(stream.data() + at, n);
      at += n;
    }
    // One byte longer than the drain may fill, so that a write past the end changes a marker.
    std::vector<uint8_t> out(c.drainMax + 1, 0xEE);
    const size_t got = ring.Drain(out.data(), c.drainMax);
    ASSERT_EQ(got, c.expectedCount);
    for (size_t i = 0; i < got; ++i) ASSERT_EQ(out[i], stream[c.expectedFirst + i]) << "byte " << i;
    EXPECT_EQ(out[got], 0xEE);  // nothing written past what was returned
    EXPECT_EQ(ring.Size(), 0u);  // the rest of a drain is discarded
  }
}

TEST(RingBuffer, WrapsAcrossTheEndAfterPartialReads) {
  CRingBuffer ring(8);
  std::vector<uint8_t> out(8);
  ring.Append(sequence(6).data(), 6);
  ASSERT_EQ(ring.Drain(out.data(), 8), 6u);
  const auto next = sequence(7, 100);
  ring.Append(next.data(), 7);  // starts at 0 again after a drain, still whole
  ASSERT_EQ(ring.Drain(out.data(), 8), 7u);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7), next);
}

TEST(RingBuffer, EventFollowsTheBytes) {
  CRingBuffer ring;
  velmora::ManualResetEvent ev;
  uint8_t b[4] = {1, 2, 3, 4};
  ring.Append(b, 0, &ev);
  EXPECT_FALSE(ev.isSet());  // nothing added, nothing announced
  ring.Append(b, 4, &ev);
  EXPECT_TRUE(ev.isSet());
  uint8_t out[4];
  EXPECT_EQ(ring.Drain(out, 4, &ev), 4u);
  EXPECT_FALSE(ev.isSet());
  ring.Append(b, 4, &ev);
  ring.Clear(&ev);
  EXPECT_FALSE(ev.isSet());
  EXPECT_EQ(ring.Size(), 0u);
}

}  // namespace
}  // namespace linkhelp
