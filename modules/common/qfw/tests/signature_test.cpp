// Signatures made by qfwpack checked by the openssl command on an image and
// a DER signature this test builds itself, and the order in which the
// reader tries its keys.
#include <gtest/gtest.h>

#include <cstring>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"
#include "qfw_fixture.h"

using namespace qfwtest;

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// DER INTEGER of a 32-byte big-endian unsigned value.
std::vector<uint8_t> derInteger(const uint8_t* v) {
  size_t skip = 0;
  while (skip < 31 && v[skip] == 0) ++skip;
  std::vector<uint8_t> out{0x02};
  const bool pad = v[skip] & 0x80;
  out.push_back(static_cast<uint8_t>(32 - skip + (pad ? 1 : 0)));
  if (pad) out.push_back(0);
  out.insert(out.end(), v + skip, v + 32);
  return out;
}

class Signed : public ::testing::Test {
protected:
  void SetUp() override {
    writeText(ws / "ini", "[Target]\r\nFwVer=V2.01\r\n");
    std::vector<uint8_t> hex(5000);
    for (size_t i = 0; i < hex.size(); ++i) hex[i] = static_cast<uint8_t>(i * 7);
    writeBytes(ws / "hex", hex);
  }
  std::string entries() { return "-c IniFile=" + quote(ws / "ini") + " -e HexFile=" + quote(ws / "hex"); }
  Workspace ws;
};

TEST_F(Signed, OpensslVerifiesTheImageAndSignature) {
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--time 1700000000 --sign " + quote(ws.key("A")) + " " + entries()), 0);
  const auto file = readBytes(ws / "p.qfw");

  // SIGN is the last entry: its data are the last 116 bytes of the file
  const size_t signSize = qfw::kSignDataSize;
  ASSERT_GT(file.size(), signSize + qfw::kHeaderSize);
  const std::vector<uint8_t> sign(file.end() - static_cast<long>(signSize), file.end());
  const std::vector<uint8_t> trailer(sign.end() - 16, sign.end());
  ASSERT_EQ(trailer[0], 1);
  ASSERT_EQ(trailer[1], 0);
  const uint32_t length = le32(trailer, 12);
  // the unsigned package ends where the SIGN entry starts
  EXPECT_EQ(length, file.size() - signSize - qfw::kSignEntryHeaderSize);

  std::vector<uint8_t> image(file.begin(), file.begin() + length);
  std::copy(sign.end() - 32, sign.end() - 16, image.begin() + 25);
  const std::vector<uint8_t> tail(sign.begin(), sign.end() - 32);
  image.insert(image.end(), tail.begin(), tail.end() - 64);
  const uint8_t* rs = tail.data() + tail.size() - 64;
  std::vector<uint8_t> der = derInteger(rs);
  const auto s = derInteger(rs + 32);
  der.insert(der.end(), s.begin(), s.end());
  der.insert(der.begin(), {0x30, static_cast<uint8_t>(der.size())});

  writeBytes(ws / "image.bin", image);
  writeBytes(ws / "sig.der", der);
  ASSERT_EQ(run("openssl x509 -in " + quote(ws.cert("A")) + " -pubkey -noout > " + quote(ws / "pub.pem")), 0);
  const std::string verify = "openssl dgst -sha256 -verify " + quote(ws / "pub.pem") + " -signature " +
                             quote(ws / "sig.der") + " " + quote(ws / "image.bin") + " 2>&1";
  std::string out;
  EXPECT_EQ(run(verify, &out), 0) << out;
  EXPECT_NE(out.find("Verified OK"), std::string::npos);

  // the image is exactly what was signed: one changed byte and openssl says no
  image[100] ^= 1;
  writeBytes(ws / "image.bin", image);
  EXPECT_NE(run(verify, &out), 0);

  qfw::CQfwPackage p;
  qfw::QfwOpenOptions o;
  o.keys.certificate = ws.cert("A");
  EXPECT_EQ(p.Open(ws / "p.qfw", o), qfw::QfwStatus::Ok);
  EXPECT_EQ(p.CreationTime(), 1700000000u);
  EXPECT_EQ(p.Tag(), "QEL");
  // the tests run with TZ=UTC
  EXPECT_EQ(p.CreationTimeText(), "2023/11/14 22:13:20");
  p.Close();
  EXPECT_EQ(p.CreationTimeText(), "");
}

struct KeyCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }
  const char* what;
  bool certA, certB, pointA, pointB, missingCert;
  qfw::QfwStatus expected;
};

class KeyOrder : public Signed, public ::testing::WithParamInterface<KeyCase> {};

// Packages signed with key B.
TEST_P(KeyOrder, CertificateThenBuiltInPoint) {
  const KeyCase& c = GetParam();
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("B")) + " " + entries()), 0);
  qfw::QfwOpenOptions o;
  if (c.certA) o.keys.certificate = ws.cert("A");
  if (c.certB) o.keys.certificate = ws.cert("B");
  if (c.missingCert) o.keys.certificate = ws / "absent.pem";
  if (c.pointA) o.keys.builtInPoint = ws.point("A");
  if (c.pointB) o.keys.builtInPoint = ws.point("B");
  qfw::CQfwPackage p;
  EXPECT_EQ(p.Open(ws / "p.qfw", o), c.expected) << c.what;
  EXPECT_EQ(p.IsOpen(), c.expected == qfw::QfwStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyOrder,
    ::testing::Values(KeyCase{"cert_B", false, true, false, false, false, qfw::QfwStatus::Ok},
                      KeyCase{"cert_A", true, false, false, false, false, qfw::QfwStatus::BadSignature},
                      KeyCase{"cert_A_then_point_B", true, false, false, true, false, qfw::QfwStatus::Ok},
                      KeyCase{"cert_B_point_A", false, true, true, false, false, qfw::QfwStatus::Ok},
                      KeyCase{"cert_A_point_A", true, false, true, false, false, qfw::QfwStatus::BadSignature},
                      KeyCase{"missing_cert_then_point_B", false, false, false, true, true, qfw::QfwStatus::Ok},
                      KeyCase{"no_key", false, false, false, false, false, qfw::QfwStatus::BadSignature}),
    [](const auto& info) { return std::string(info.param.what); });

// A certificate of another kind of key is refused for what it is, each with
// its own reason, and a package then gets the refusal that says the
// certificate is what to mend (not that the package is bad).
TEST_F(Signed, CertificateMustHoldAP256Key) {
  std::string reason;
  EXPECT_TRUE(qfw::CQfwSignature::CertificateUsable(ws.cert("A"), &reason)) << reason;
  const fs::path rsa = ws / "certRSA.pem";
  ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + quote(ws / "keyRSA.pem") +
                " -subj /CN=qfw-test-rsa -days 2 -out " + quote(rsa) + " 2>/dev/null"),
            0);
  struct Case {
    const char* what;
    fs::path certificate;
    const char* reason;
  };
  const Case cases[] = {
      {"an RSA key", rsa, "does not hold an EC P-256 key"},
      {"a P-384 key", ws.cert("P384", "secp384r1"), "does not hold an EC P-256 key"},
      {"not a certificate", ws / "ini", "is not a PEM X.509 certificate"},
      {"no file", ws / "absent.pem", "cannot read certificate"},
  };
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reason.clear();
    EXPECT_FALSE(qfw::CQfwSignature::CertificateUsable(c.certificate, &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    qfw::QfwOpenOptions o;
    o.keys.certificate = c.certificate;
    qfw::CQfwPackage p;
    EXPECT_EQ(p.Open(ws / "p.qfw", o), qfw::QfwStatus::BadSignature);
    EXPECT_EQ(qfw::QfwRefusalText(qfw::QfwStatus::BadSignature, o.keys, "[Security] Certificate"),
              "No usable certificate at " + c.certificate.string() +
                  " (named by [Security] Certificate): packages cannot be checked.");
  }
  // The same package with the certificate of its key opens.
  qfw::QfwOpenOptions o;
  o.keys.certificate = ws.cert("A");
  qfw::CQfwPackage p;
  EXPECT_EQ(p.Open(ws / "p.qfw", o), qfw::QfwStatus::Ok);
  EXPECT_EQ(qfw::QfwRefusalText(qfw::QfwStatus::BadSignature, o.keys, "x"), "The package's signature does not verify.");
}

TEST(BuiltInPoint, HexParsing) {
  const std::string x(64, 'a'), y = std::string(62, '0') + "Ff";
  auto p = qfw::ParsePointHex(x, y);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0], 0xaa);
  EXPECT_EQ((*p)[63], 0xff);
  EXPECT_FALSE(qfw::ParsePointHex(x.substr(1), y));
  EXPECT_FALSE(qfw::ParsePointHex(std::string(63, 'a') + "g", y));
  EXPECT_FALSE(qfw::ParsePointHex("", ""));
}

TEST(BuiltInPoint, PointOffTheCurveVerifiesNothing) {
  qfw::QfwKeys keys;
  keys.builtInPoint = qfw::EcPoint{};
  keys.builtInPoint->fill(1);
  std::array<uint8_t, 32> sha{};
  std::array<uint8_t, 64> sig{};
  sig.fill(2);
  EXPECT_FALSE(qfw::CQfwSignature::Verify(sha, sig, keys));
}

}  // namespace
