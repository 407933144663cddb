/*
 * Tests the random generator and CAesUtil: output sizes, round trips, the initialisation vector,
 * key building and table seeding. Tests that look at the vector or the cipher bytes set a clock of
 * their own, because the vector depends on the time. One test runs the openssl command, so it
 * needs a POSIX system with openssl on the path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "hostcore/aes_util.h"
#include "hostcore/msvc_rand.h"

using hostcore::CAesUtil;

TEST(MsvcRand, KnownSequence) {
  // The run time's generator with seed 1 starts 41, 18467, 6334, 26500.
  hostcore::MsvcRand r(1);
  EXPECT_EQ(r.next(), 41);
  EXPECT_EQ(r.next(), 18467);
  EXPECT_EQ(r.next(), 6334);
  EXPECT_EQ(r.next(), 26500);
}

TEST(AesUtil, SizesAndRoundTrips) {
  CAesUtil aes;
  aes.setClock([] { return std::time_t(1000); });
  std::string key = "plamvorith";
  std::string d16(16, 'a'), d17(17, 'b');
  // The output is a 16-byte vector and whole 16-byte blocks: 16 data bytes give 16 + 16 = 32, and
  // 17 need two blocks, 16 + 32 = 48.
  EXPECT_EQ(aes.EncryptWithKey(key, d16, false).size(), 32u);
  std::string e17 = aes.EncryptWithKey(key, d17, false);
  ASSERT_EQ(e17.size(), 48u);
  std::string back = aes.DecryptWithKey(key, e17, false);
  EXPECT_EQ(back, d17 + std::string(15, '\0'));  // zero fill comes back
  std::string withZeros("a\0b\0\0c", 6);
  // With the flag true the exact length comes back, inner zeros included, unlike the filled result
  // above.
  EXPECT_EQ(aes.DecryptWithKey(key, aes.EncryptWithKey(key, withZeros, true), true), withZeros);
  EXPECT_TRUE(aes.EncryptWithKey(key, "", false).empty());
  EXPECT_TRUE(aes.DecryptWithKey(key, "", false).empty());
}

TEST(AesUtil, VectorFollowsTheSecond) {
  CAesUtil aes;
  std::time_t now = 5000;
  // The clock reads now by reference, so the later assignment moves it on by a second.
  aes.setClock([&] { return now; });
  auto a = aes.EncryptWithKey("k", "data", false);
  auto b = aes.EncryptWithKey("k", "data", false);
  EXPECT_EQ(a, b);
  now = 5001;
  auto c = aes.EncryptWithKey("k", "data", false);
  EXPECT_NE(a.substr(0, 16), c.substr(0, 16));
}

TEST(AesUtil, OpensslAgreesOnTheCipher) {
  // An independent implementation deciphers what we made: AES-128-CBC, key =
  // the text over 16 filler bytes, no padding.
  CAesUtil aes;
  aes.setClock([] { return std::time_t(77); });
  std::string data(32, 'Q');
  std::string out = aes.EncryptWithKey("abc", data, false);
  ASSERT_EQ(out.size(), 48u);
  std::string keyHex, ivHex;
  std::string key = "abc" + std::string(13, '\x2A');
  char buf[3];
  for (unsigned char c : key) { snprintf(buf, sizeof buf, "%02x", c); keyHex += buf; }
  for (int i = 0; i < 16; ++i) { snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(out[i])); ivHex += buf; }
  // mkstemp writes the real name over the X's, so this must be a writable array; the command and
  // unlink then use that name.
  char tmpl[] = "/tmp/aesXXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  // Only the two cipher blocks go into the file; the vector before them is passed with -iv.
  ASSERT_EQ(write(fd, out.data() + 16, 32), 32);
  close(fd);
  std::string cmd = "openssl enc -d -aes-128-cbc -nopad -K " + keyHex + " -iv " + ivHex + " -in " + tmpl;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char res[64] = {};
  size_t n = fread(res, 1, sizeof res, p);
  pclose(p);
  // The file must stay until pclose has waited for openssl to end.
  unlink(tmpl);
  EXPECT_EQ(std::string(res, n), data);
}

TEST(AesUtil, BuildKeyRules) {
  CAesUtil aes;
  std::string full = aes.BuildKey(2, 3, 2, 1);
  ASSERT_EQ(full.size(), 32u);
  std::string half = aes.BuildKey(2, 3, 0, 1);
  ASSERT_EQ(half.size(), 16u);
  // The shorter key must be the front half of the longer one.
  EXPECT_EQ(full.substr(0, 16), half);
  EXPECT_EQ(aes.BuildKey(2, 3, 2, 4).size(), 16u);
  EXPECT_TRUE(aes.BuildKey(5, 1, 1, 1).empty());
  EXPECT_TRUE(aes.BuildKey(1, 5, 1, 1).empty());
  EXPECT_TRUE(aes.BuildKey(0, 0, 1, 1).empty());  // index outside the tables
  std::string data = "settings text";
  EXPECT_EQ(aes.Decrypt(2, 3, 2, 1, aes.Encrypt(2, 3, 2, 1, data)), data);
}

TEST(AesUtil, TablesComeFromTheSeeds) {
  hostcore::SecuritySettings s;
  CAesUtil aes(s);
  // A second generator with the same seed must match number by number, so table A has to take the
  // first 16 draws.
  hostcore::MsvcRand r(s.aesSeedA);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(aes.tableA()[i], r.next());
}
