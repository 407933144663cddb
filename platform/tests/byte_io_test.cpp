/*
 * Pins down how the reader and the writer treat byte order, fixed-width strings and lack of room.
 * Reads return success as a bool and hand the value back through a reference, so each is asserted
 * before its value is compared. The round trip must read fields in the order and widths they were
 * written, because the buffer carries no type marks.
 */
#include "platform/byte_io.h"

#include <gtest/gtest.h>

using velmora::ByteReader;
using velmora::ByteWriter;

TEST(ByteReader, ReadsLittleAndBigEndian) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  ByteReader r(bytes, sizeof bytes);
  uint16_t a; uint32_t b; uint16_t c;
  ASSERT_TRUE(r.u16le(a));
  ASSERT_TRUE(r.u32be(b));
  ASSERT_TRUE(r.u16le(c));
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x03040506u);
  EXPECT_EQ(c, 0x0807);
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(r.ok());
}

TEST(ByteReader, SignedValuesKeepTheirSign) {
  // The last four bytes, FE FF FF FF, are 0xFFFFFFFE in little-endian order, which is -2 as a
  // signed value.
  const uint8_t bytes[] = {0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
  ByteReader r(bytes, sizeof bytes);
  int16_t a; int32_t b;
  ASSERT_TRUE(r.i16le(a));
  ASSERT_TRUE(r.i32le(b));
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -2);
}

TEST(ByteReader, ReadPastTheEndFailsAndStays) {
  const uint8_t bytes[] = {1, 2, 3};
  ByteReader r(bytes, sizeof bytes);
  uint32_t v = 77;
  // Four bytes are asked for and three are left: neither the variable nor the position may change.
  EXPECT_FALSE(r.u32le(v));
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(r.pos(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.skip(4));
  EXPECT_FALSE(r.seek(4));
  // The end itself, 3, is a valid position; 4 is past it.
  EXPECT_TRUE(r.seek(3));
  std::vector<uint8_t> out;
  EXPECT_FALSE(r.bytes(out, 1));
  EXPECT_TRUE(r.view(1).empty());
  // From position 3, adding SIZE_MAX would wrap round to 2, so a bounds check by plain addition
  // would let this through.
  EXPECT_FALSE(r.bytes(out, SIZE_MAX));
}

TEST(ByteReader, NullDataIsEmpty) {
  ByteReader r(nullptr, 100);
  uint8_t b;
  EXPECT_EQ(r.size(), 0u);
  EXPECT_FALSE(r.u8(b));
}

TEST(ByteReader, FixedStringsStopAtZero) {
  const uint8_t bytes[] = {'A', 'B', 0, 'X', 'C', 0, 'D', 0, 0, 0};
  ByteReader r(bytes, sizeof bytes);
  std::string s; std::u16string w;
  // The field is consumed whole, 'X' after the zero included, so the next read starts at 'C'.
  ASSERT_TRUE(r.fixedString(s, 4));
  EXPECT_EQ(s, "AB");
  ASSERT_TRUE(r.fixedU16String(w, 3));
  EXPECT_EQ(w, u"CD");
  EXPECT_TRUE(r.atEnd());
  EXPECT_FALSE(r.fixedU16String(w, 1));
}

TEST(ByteWriter, GrowingBufferRoundTrip) {
  ByteWriter w;
  w.u8(0xAB);
  w.u16be(0x1234);
  w.i32le(-5);
  w.f64le(2.5);
  // Four bytes hold "hel" and a closing zero, hence the shortened text read back below.
  w.fixedString("hello", 4);
  w.fixedU16String(u"hi", 4);
  ASSERT_TRUE(w.ok());
  auto buf = w.take();
  ASSERT_EQ(buf.size(), 1u + 2 + 4 + 8 + 4 + 8);
  ByteReader r(buf.data(), buf.size());
  uint8_t a; uint16_t b; int32_t c; double d; std::string s; std::u16string u;
  ASSERT_TRUE(r.u8(a) && r.u16be(b) && r.i32le(c) && r.f64le(d) && r.fixedString(s, 4) && r.fixedU16String(u, 4));
  EXPECT_EQ(a, 0xAB);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, -5);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s, "hel");
  EXPECT_EQ(u, u"hi");
}

TEST(ByteWriter, FixedSpanRefusesOverrun) {
  uint8_t buf[6] = {};
  ByteWriter w(buf, sizeof buf);
  EXPECT_TRUE(w.u32le(0x11223344));
  EXPECT_FALSE(w.u32le(1));
  EXPECT_FALSE(w.ok());
  // Two of the six bytes are still free, so this refusal comes from the earlier failure and not
  // from lack of room.
  EXPECT_FALSE(w.u8(1));  // stays failed
  EXPECT_EQ(buf[0], 0x44);
  EXPECT_EQ(buf[4], 0);
}

TEST(ByteWriter, TakeStartsAgainEmpty) {
  ByteWriter w;
  w.u32le(1);
  EXPECT_EQ(w.take().size(), 4u);
  w.u8(7);
  auto second = w.take();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], 7);
}
