/*
 * Checks the one-call MD5 function and the incremental context against fixed digests, the openssl
 * command line and each other. Digests are compared as hex text, and the openssl comparison goes
 * through a temporary file, so that program must be on the path. The last tests pin down reuse of
 * a context and which arguments are refused.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "corehelp/md5.h"
#include "test_util.h"

namespace {

std::string md5Hex(const void* data, int n) {
  uint8_t d[16];
  EXPECT_EQ(CalMD5(data, n, d, 16), 1);
  return testutil::hex(d, 16);
}

TEST(Md5, Rfc1321Vectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(md5Hex(c.text, static_cast<int>(std::string(c.text).size())), c.digest) << c.text;
}

TEST(Md5, AgreesWithOpensslAcrossBlockBoundaries) {
  testutil::TempDir dir;
  std::mt19937 rng(3);
  // Padding takes at least 9 bytes, so 55 bytes still fit one 64-byte block while 56 spill into a
  // second.
  for (size_t n : {size_t{0}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{1} << 20}) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const auto file = dir.path / ("in" + std::to_string(n));
    testutil::writeFile(file, data);
    // The -r option prints the digest before the file name, so the first 32 characters are the hex
    // digest.
    const std::string line = testutil::run("openssl md5 -r '" + file.string() + "'");
    ASSERT_GE(line.size(), 32u);
    EXPECT_EQ(md5Hex(data.data(), static_cast<int>(n)), line.substr(0, 32)) << n;

    // The same digest when fed in uneven pieces.
    corehelp::MD5_CTX ctx;
    // Piece sizes grow as 1, 4, 13, 40, so 65 bytes arrive as 1, 4, 13, 40 and 7, and cross the
    // block edge mid-piece.
    size_t pos = 0, step = 1;
    while (pos < n) {
      const size_t k = std::min(step, n - pos);
      ctx.MD5Update(data.data() + pos, k);
      pos += k;
      step = step * 3 + 1;
    }
    uint8_t d[16];
    ASSERT_TRUE(ctx.MD5Final(d));
    EXPECT_EQ(testutil::hex(d, 16), line.substr(0, 32));
  }
}

TEST(Md5, FinalStartsOver) {
  corehelp::MD5_CTX ctx;
  ctx.MD5Update("abc", 3);
  uint8_t d[16];
  ASSERT_TRUE(ctx.MD5Final(d));
  // The second call sees no new data, so it must yield the digest of an empty message, not that of
  // "abc".
  ASSERT_TRUE(ctx.MD5Final(d));
  EXPECT_EQ(testutil::hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, BadArgumentsAreRefused) {
  uint8_t d[16] = {};
  uint8_t small[15] = {};
  EXPECT_EQ(CalMD5("abc", 3, small, 15), 0);
  EXPECT_EQ(CalMD5("abc", 3, nullptr, 16), 0);
  EXPECT_EQ(CalMD5("abc", -1, d, 16), 0);
  EXPECT_EQ(CalMD5(nullptr, 3, d, 16), 0);
  // A null pointer is accepted only with a zero length.
  EXPECT_EQ(CalMD5(nullptr, 0, d, 16), 1);
  EXPECT_EQ(CalMD5("abc", 3, d, 64), 1);
}

}  // namespace
