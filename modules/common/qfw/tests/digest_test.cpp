// The body digest against an independent reader: Python's hashlib running
// the block loop over the file as the original readers do.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"
#include "qfw_fixture.h"

using namespace qfwtest;

namespace {

const char* kPythonDigest = R"(
import hashlib, sys
with open(sys.argv[1], 'rb') as f:
    f.seek(41)
    buf = bytearray(1024)
    md5 = hashlib.md5()
    while True:
        n = f.readinto(buf)
        md5.update(buf)
        if n == 0:
            break
print(md5.hexdigest())
)";

std::string hex(const qfw::Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

class BodyDigest : public ::testing::TestWithParam<size_t> {};

TEST_P(BodyDigest, MatchesPythonBlockLoop) {
  Workspace ws;
  const size_t n = GetParam();
  std::vector<uint8_t> pkg = qfw::NewPackageHeader(0);
  const auto body = randomBytes(n, static_cast<unsigned>(n) + 1);
  pkg.insert(pkg.end(), body.begin(), body.end());
  ASSERT_TRUE(qfw::SealPackage(pkg));
  writeBytes(ws / "p.qfw", pkg);
  writeText(ws / "digest.py", kPythonDigest);

  std::string python;
  ASSERT_EQ(run("/usr/bin/python3 " + quote(ws / "digest.py") + " " + quote(ws / "p.qfw"), &python), 0);
  qfw::Digest stored;
  std::copy(pkg.begin() + qfw::kDigestOffset, pkg.begin() + qfw::kHeaderSize, stored.begin());
  EXPECT_EQ(hex(stored) + "\n", python);

  // fed in awkward chunks the streaming form gives the same digest
  qfw::QfwBodyDigest streaming;
  for (size_t at = 0; at < body.size(); at += 7) streaming.Update(body.data() + at, std::min<size_t>(7, body.size() - at));
  qfw::Digest d;
  ASSERT_TRUE(streaming.Final(d));
  EXPECT_EQ(d, stored);
  EXPECT_EQ(qfw::CheckHeader(pkg), qfw::QfwStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BodyDigest, ::testing::Values(0, 1, 1024, 1500, 2048, 4097),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param); });

// The block loop itself, one 1024-byte buffer hashed per read, written out
// plainly on OpenSSL's MD5: what the streaming form must agree with however
// its input is cut, around and across the block size.
qfw::Digest blockLoop(const std::vector<uint8_t>& body) {
  uint8_t block[qfw::kDigestBlock] = {};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  size_t at = 0;
  while (true) {
    const size_t n = std::min(qfw::kDigestBlock, body.size() - at);
    if (n > 0) std::memcpy(block, body.data() + at, n);
    at += n;
    EVP_DigestUpdate(ctx, block, sizeof block);
    if (n == 0) break;
  }
  qfw::Digest d{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, d.data(), &len);
  EVP_MD_CTX_free(ctx);
  return d;
}

TEST(BodyDigestChunks, AgreeWithTheBlockLoop) {
  const size_t b = qfw::kDigestBlock;
  const size_t lengths[] = {0,         1,         b - 1,     b,         b + 1,     2 * b - 1, 2 * b,
                            2 * b + 1, 3 * b - 1, 3 * b,     3 * b + 1, 7 * b + 5, 64 * b,    64 * b + 513};
  // how each feed is cut: the whole body at once, or pieces of these sizes in
  // turn (0: a random size up to three blocks)
  const std::vector<std::vector<size_t>> cuts = {
      {SIZE_MAX}, {1}, {7}, {b - 1}, {b}, {b + 1}, {2 * b}, {3, b}, {b - 3, b + 3, 2 * b + 1}, {0}};
  std::mt19937 rng(11);
  for (const size_t n : lengths) {
    const auto body = randomBytes(n, static_cast<unsigned>(n) + 3);
    const qfw::Digest expected = blockLoop(body);
    qfw::Digest whole;
    ASSERT_TRUE(qfw::ComputeBodyDigest(body, whole));
    EXPECT_EQ(whole, expected) << n;
    for (size_t c = 0; c < cuts.size(); ++c) {
      qfw::QfwBodyDigest d;
      size_t at = 0;
      for (size_t k = 0; at < body.size(); ++k) {
        size_t piece = cuts[c][k % cuts[c].size()];
        if (piece == 0) piece = rng() % (3 * b) + 1;
        piece = std::min(piece, body.size() - at);
        d.Update(body.data() + at, piece);
        at += piece;
        if (k % 3 == 0) d.Update(body.data() + at, 0);  // an empty feed changes nothing
      }
      qfw::Digest got;
      ASSERT_TRUE(d.Final(got));
      EXPECT_EQ(got, expected) << "length " << n << ", cut " << c;
      // Final starts over: the same object gives the same digest again
      d.Update(body.data(), body.size());
      ASSERT_TRUE(d.Final(got));
      EXPECT_EQ(got, expected) << "length " << n << ", cut " << c << ", again";
    }
  }
}

TEST(BodyDigestRule, EmptyBodyIsOneZeroBlock) {
  // the one case simple enough to state without the loop
  qfw::Digest d;
  ASSERT_TRUE(qfw::ComputeBodyDigest({}, d));
  std::string python;
  ASSERT_EQ(run("/usr/bin/python3 -c \"import hashlib; print(hashlib.md5(bytes(1024)).hexdigest())\"", &python), 0);
  EXPECT_EQ(hex(d) + "\n", python);
}

struct HeaderCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }
  const char* what;
  size_t offset;  // byte to change, or SIZE_MAX to cut the package to 40 bytes
  uint8_t value;  // xor-ed into it
  qfw::QfwStatus expected;
};

class HeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCheck, Refused) {
  const HeaderCase& c = GetParam();
  std::vector<uint8_t> pkg = qfw::NewPackageHeader(123);
  const auto data = randomBytes(300, 9);
  qfw::AppendEntry(pkg, "HexFile", 0, 300, data);
  ASSERT_TRUE(qfw::SealPackage(pkg));
  ASSERT_EQ(qfw::CheckHeader(pkg), qfw::QfwStatus::Ok);
  if (c.offset == SIZE_MAX)
    pkg.resize(qfw::kHeaderSize - 1);
  else
    pkg[c.offset] ^= c.value;
  EXPECT_EQ(qfw::CheckHeader(pkg), c.expected) << c.what;
  qfw::CQfwPackage p;
  qfw::QfwOpenOptions o;
  o.signature = qfw::SignaturePolicy::NotLooked;
  EXPECT_EQ(p.OpenBytes(pkg, o), c.expected) << c.what;
  EXPECT_FALSE(p.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderCheck,
    ::testing::Values(HeaderCase{"magic", 3, 0x20, qfw::QfwStatus::BadMagic},
                      HeaderCase{"major 2", 16, 3, qfw::QfwStatus::BadVersion},
                      HeaderCase{"minor 1", 17, 1, qfw::QfwStatus::BadVersion},
                      HeaderCase{"stored digest", 30, 0x55, qfw::QfwStatus::BadDigest},
                      HeaderCase{"body byte", 200, 0x55, qfw::QfwStatus::BadDigest},
                      HeaderCase{"cut header", SIZE_MAX, 0, qfw::QfwStatus::TooShort}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
