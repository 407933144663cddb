// Every length, size and cap rule of the package reader one below, at and one
// above its boundary, with the boundaries written out as numbers rather than
// read back from the reader's own constants. Packages are laid out here byte
// by byte (or signed by qfwpack and then taken apart by hand), so each case
// breaks exactly one field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"
#include "qfw_fixture.h"

using namespace qfwtest;
using qfw::QfwStatus;

namespace {

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t getU32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

qfw::QfwOpenOptions unsignedOptions() {
  qfw::QfwOpenOptions o;
  o.signature = qfw::SignaturePolicy::NotLooked;
  return o;
}

QfwStatus openUnsigned(const Bytes& pkg) {
  qfw::CQfwPackage p;
  return p.OpenBytes(pkg, unsignedOptions());
}

// A header of 41 bytes, then one entry whose header fields are given raw.
Bytes withOneEntry(uint32_t nameLength, const std::string& name, uint32_t storedSize, const Bytes& data) {
  Bytes pkg = qfw::NewPackageHeader(0);
  const size_t at = pkg.size();
  pkg.resize(at + 4);
  putU32(pkg, at, nameLength);
  pkg.insert(pkg.end(), name.begin(), name.end());
  const size_t fields = pkg.size();
  pkg.resize(fields + 12);
  putU32(pkg, fields, 0);
  putU32(pkg, fields + 4, static_cast<uint32_t>(data.size()));
  putU32(pkg, fields + 8, storedSize);
  pkg.insert(pkg.end(), data.begin(), data.end());
  EXPECT_TRUE(qfw::SealPackage(pkg));
  return pkg;
}

TEST(Bounds, HeaderOf41Bytes) {
  Bytes header = qfw::NewPackageHeader(0);
  ASSERT_EQ(header.size(), 41u);
  ASSERT_TRUE(qfw::SealPackage(header));
  Bytes cut(header.begin(), header.begin() + 40);
  EXPECT_EQ(openUnsigned(cut), QfwStatus::TooShort);
  EXPECT_EQ(openUnsigned(header), QfwStatus::Ok);
  Bytes over = header;
  over.push_back(0);
  ASSERT_TRUE(qfw::SealPackage(over));
  EXPECT_EQ(openUnsigned(over), QfwStatus::BadDirectory);
}

TEST(Bounds, VersionBytesEachOnTheirOwn) {
  struct Case {
    uint8_t major, minor;
    QfwStatus expect;
  } cases[] = {{1, 0, QfwStatus::Ok},         {0, 0, QfwStatus::BadVersion}, {2, 0, QfwStatus::BadVersion},
               {1, 1, QfwStatus::BadVersion}, {0x81, 0, QfwStatus::BadVersion}, {1, 0x80, QfwStatus::BadVersion}};
  for (const auto& c : cases) {
    Bytes pkg = qfw::NewPackageHeader(0);
    pkg[16] = c.major;
    pkg[17] = c.minor;
    ASSERT_TRUE(qfw::SealPackage(pkg));
    EXPECT_EQ(openUnsigned(pkg), c.expect) << int(c.major) << "." << int(c.minor);
  }
}

TEST(Bounds, NameLengthAround260) {
  struct Case {
    uint32_t length;
    QfwStatus expect;
  } cases[] = {{258, QfwStatus::Ok},
               {259, QfwStatus::Ok},
               {260, QfwStatus::NameTooLong},
               {0x80000103u, QfwStatus::NameTooLong},  // 259 with the sign bit set
               {0xFFFFFFFFu, QfwStatus::NameTooLong}};
  for (const auto& c : cases) {
    // the name bytes are there in every case, so only the length rule decides
    const std::string name(std::min<uint32_t>(c.length, 260), 'N');
    qfw::CQfwPackage p;
    ASSERT_EQ(p.OpenBytes(withOneEntry(c.length, name, 2, {7, 8}), unsignedOptions()), c.expect) << c.length;
    if (c.expect == QfwStatus::Ok) {
      ASSERT_EQ(p.EntryCount(), 1u);
      EXPECT_EQ(p.Entries()[0].name, name);
      EXPECT_EQ(p.Entries()[0].dataOffset, 41u + 4 + c.length + 12);
    }
  }
}

TEST(Bounds, StoredSizeAgainstTheBytesThatFollow) {
  const Bytes data{1, 2, 3, 4};
  struct Case {
    uint32_t stored;
    QfwStatus expect;
  } cases[] = {{3, QfwStatus::BadDirectory},  // one byte left over: a cut entry header
               {4, QfwStatus::Ok},
               {5, QfwStatus::EntryPastEnd},
               {0xFFFFFFFFu, QfwStatus::EntryPastEnd}};
  for (const auto& c : cases) {
    qfw::CQfwPackage p;
    ASSERT_EQ(p.OpenBytes(withOneEntry(3, "Ini", c.stored, data), unsignedOptions()), c.expect) << c.stored;
    if (c.expect == QfwStatus::Ok) {
      Bytes out;
      ASSERT_EQ(p.ExtractEntry("Ini", out), QfwStatus::Ok);
      EXPECT_EQ(out, data);
    }
  }
}

TEST(Bounds, ExpandedEntryAgainstItsCap) {
  const Bytes text(20000, 'a');
  Bytes stream;
  ASSERT_TRUE(qfw::CompressEntryData(text, stream));
  Bytes pkg = qfw::NewPackageHeader(0);
  qfw::AppendEntry(pkg, "Text", 1, 20000, stream);
  ASSERT_TRUE(qfw::SealPackage(pkg));
  struct Case {
    uint32_t cap;
    QfwStatus expect;
  } cases[] = {{19999, QfwStatus::EntryTooLarge}, {20000, QfwStatus::Ok}, {20001, QfwStatus::Ok}};
  for (const auto& c : cases) {
    qfw::CQfwPackage p;
    auto o = unsignedOptions();
    o.maxEntrySize = c.cap;
    ASSERT_EQ(p.OpenBytes(pkg, o), QfwStatus::Ok);
    Bytes out;
    EXPECT_EQ(p.ExtractEntry("Text", out), c.expect) << c.cap;
    if (c.expect == QfwStatus::Ok) EXPECT_EQ(out, text);
  }
  // a stored stream shorter than its 4-byte length cannot be an entry
  for (const size_t n : {3u, 4u}) {
    Bytes small = qfw::NewPackageHeader(0);
    qfw::AppendEntry(small, "S", 1, 0, Bytes(n, 0));
    ASSERT_TRUE(qfw::SealPackage(small));
    qfw::CQfwPackage p;
    ASSERT_EQ(p.OpenBytes(small, unsignedOptions()), QfwStatus::Ok);
    Bytes out{9};
    EXPECT_EQ(p.ExtractEntry("S", out), n == 3 ? QfwStatus::BadEntryData : QfwStatus::Ok) << n;
    if (n == 4) EXPECT_TRUE(out.empty());
  }
}

// Any nonzero compressed flag means an LZARI stream, whichever bits it has.
TEST(Bounds, EveryNonzeroCompressedFlagMeansCompressed) {
  const Bytes text(300, 'q');
  Bytes stream;
  ASSERT_TRUE(qfw::CompressEntryData(text, stream));
  for (const uint32_t flag : {0u, 1u, 2u, 0x100u, 0x80000000u, 0xFFFFFFFFu}) {
    Bytes pkg = qfw::NewPackageHeader(0);
    qfw::AppendEntry(pkg, "E", flag, 300, stream);
    ASSERT_TRUE(qfw::SealPackage(pkg));
    qfw::CQfwPackage p;
    ASSERT_EQ(p.OpenBytes(pkg, unsignedOptions()), QfwStatus::Ok);
    Bytes out;
    ASSERT_EQ(p.ExtractEntry("E", out), QfwStatus::Ok) << std::hex << flag;
    EXPECT_EQ(out, flag ? text : stream) << std::hex << flag;
  }
}

// A signed package from qfwpack, taken apart by hand: where its SIGN entry
// starts and what its data holds.
class SignedBounds : public ::testing::Test {
protected:
  void SetUp() override {
    writeText(ws / "ini", "[Target]\r\nFwVer=V2.01\r\n");
    writeBytes(ws / "hex", Bytes(700, 0x3C));
    ASSERT_EQ(ws.pack(ws / "s.qfw", "--sign " + quote(ws.key("A")) + " -c IniFile=" + quote(ws / "ini") +
                                        " -e HexFile=" + quote(ws / "hex")),
              0);
    good = readBytes(ws / "s.qfw");
    // walk the directory by the layout to the last entry, which must be SIGN
    size_t at = 41;
    while (at < good.size()) {
      signAt = at;
      const uint32_t n = getU32(good, at);
      at += 4 + n + 12 + getU32(good, at + 4 + n + 8);
    }
    ASSERT_EQ(at, good.size());
    ASSERT_EQ(std::string(good.begin() + signAt + 4, good.begin() + signAt + 8), "SIGN");
    signData.assign(good.begin() + signAt + 20, good.end());
    // 20 bytes of the SIGN header and 64 of signature, the saved digest, the trailer
    ASSERT_EQ(signData.size(), 20u + 64 + 16 + 16);
    unsignedLength = getU32(signData, signData.size() - 4);
    ASSERT_EQ(unsignedLength, signAt);
  }
  // The package with its SIGN data replaced, digest made again.
  Bytes withSignData(const Bytes& data) const {
    Bytes pkg(good.begin(), good.begin() + signAt);
    qfw::AppendEntry(pkg, "SIGN", 0, static_cast<uint32_t>(data.size()), data);
    EXPECT_TRUE(qfw::SealPackage(pkg));
    return pkg;
  }
  QfwStatus open(const Bytes& pkg) {
    qfw::CQfwPackage p;
    qfw::QfwOpenOptions o;
    o.keys.certificate = ws.cert("A");
    return p.OpenBytes(pkg, o);
  }
  Workspace ws;
  Bytes good, signData;
  size_t signAt = 0;
  uint32_t unsignedLength = 0;
};

TEST_F(SignedBounds, TrailerBytesEachOnTheirOwn) {
  ASSERT_EQ(open(good), QfwStatus::Ok);
  const size_t trailer = signData.size() - 16;
  struct Case {
    size_t byte;
    uint8_t value;
    QfwStatus expect;
  } cases[] = {
      {0, 0x00, QfwStatus::BadSignLayout}, {0, 0x02, QfwStatus::BadSignLayout},
      {0, 0x03, QfwStatus::BadSignLayout},  // bit 0 with another bit: not 1
      {0, 0x81, QfwStatus::BadSignLayout}, {1, 0x01, QfwStatus::BadSignLayout},
      {1, 0x80, QfwStatus::BadSignLayout}, {1, 0xFF, QfwStatus::BadSignLayout},
  };
  for (const auto& c : cases) {
    Bytes data = signData;
    data[trailer + c.byte] = c.value;
    EXPECT_EQ(open(withSignData(data)), c.expect) << c.byte << " = " << int(c.value);
  }
  // bytes 2..11 are not read: any value there still verifies
  for (size_t byte = 2; byte < 12; ++byte) {
    Bytes data = signData;
    data[trailer + byte] ^= 0xA5;
    EXPECT_EQ(open(withSignData(data)), QfwStatus::Ok) << byte;
  }
}

TEST_F(SignedBounds, UnsignedLengthAroundItsRules) {
  const size_t tail = signData.size() - 32;
  // the length the package has after its SIGN data is replaced (same size)
  const size_t fileSize = good.size();
  struct Case {
    const char* name;
    uint64_t length;
    QfwStatus expect;
  } cases[] = {
      {"below the header", 40, QfwStatus::BadSignLayout},
      {"the header", 41, QfwStatus::EntryNotSigned},
      {"one short of the true length", unsignedLength - 1u, QfwStatus::EntryNotSigned},
      {"the true length", unsignedLength, QfwStatus::Ok},
      {"one over the true length", unsignedLength + 1u, QfwStatus::BadSignature},
      {"length and tail one short of the file", fileSize - tail - 1, QfwStatus::BadSignature},
      {"length and tail the whole file", fileSize - tail, QfwStatus::BadSignature},
      {"length and tail one over the file", fileSize - tail + 1, QfwStatus::BadSignLayout},
      {"far past the file", 0xFFFFFFFFu, QfwStatus::BadSignLayout},
  };
  for (const auto& c : cases) {
    Bytes data = signData;
    putU32(data, data.size() - 4, static_cast<uint32_t>(c.length));
    const Bytes pkg = withSignData(data);
    ASSERT_EQ(pkg.size(), fileSize);
    EXPECT_EQ(open(pkg), c.expect) << c.name;
  }
}

TEST_F(SignedBounds, SignedTailOf64BytesAtLeast) {
  // The tail loses bytes from its front; its last 64 stay the signature.
  struct Case {
    size_t tail;
    QfwStatus expect;
  } cases[] = {{63, QfwStatus::BadSignLayout}, {64, QfwStatus::BadSignature}, {65, QfwStatus::BadSignature}};
  for (const auto& c : cases) {
    Bytes data(signData.end() - static_cast<long>(c.tail + 32), signData.end());
    EXPECT_EQ(open(withSignData(data)), c.expect) << c.tail;
  }
}

// SIGN data of 32 bytes or fewer makes the whole file, less its last 64
// bytes, the signed image: the file must be able to hold a header and a
// signature (105 bytes), and every other entry must end before the signature.
TEST(Bounds, ShortSignDataAndTheFileSizeItNeeds) {
  struct Case {
    size_t signBytes;
    bool entryBefore;
    size_t fileSize;
    QfwStatus expect;
  } cases[] = {
      {32, false, 41 + 20 + 32, QfwStatus::BadSignLayout},
      {27, true, 41 + 16 + 20 + 27, QfwStatus::BadSignLayout},  // 104 bytes
      {28, true, 41 + 16 + 20 + 28, QfwStatus::EntryNotSigned},  // 105 bytes
      {29, true, 41 + 16 + 20 + 29, QfwStatus::EntryNotSigned},
      {33, true, 41 + 16 + 20 + 33, QfwStatus::BadSignLayout},  // a tail of one byte
  };
  for (const auto& c : cases) {
    Bytes pkg = qfw::NewPackageHeader(0);
    if (c.entryBefore) qfw::AppendEntry(pkg, "", 0, 0, {});
    Bytes data(c.signBytes, 0x11);
    if (c.signBytes > 32) {
      // a well-formed trailer and an unsigned length of a bare header, so
      // only the tail's size is wrong
      data[c.signBytes - 16] = 1;
      data[c.signBytes - 15] = 0;
      putU32(data, c.signBytes - 4, 41);
    }
    qfw::AppendEntry(pkg, "SIGN", 0, static_cast<uint32_t>(data.size()), data);
    ASSERT_TRUE(qfw::SealPackage(pkg));
    ASSERT_EQ(pkg.size(), c.fileSize);
    qfw::CQfwPackage p;
    EXPECT_EQ(p.OpenBytes(pkg, qfw::QfwOpenOptions{}), c.expect) << c.fileSize << " bytes, SIGN of " << c.signBytes;
  }
}

TEST_F(SignedBounds, PackageSizeCapOnTheFileAndOnBytes) {
  const uint64_t size = good.size();
  struct Case {
    uint64_t cap;
    QfwStatus expect;
  } cases[] = {{size - 1, QfwStatus::TooLarge}, {size, QfwStatus::Ok}, {size + 1, QfwStatus::Ok}};
  for (const auto& c : cases) {
    qfw::QfwOpenOptions o;
    o.keys.certificate = ws.cert("A");
    o.maxPackageSize = c.cap;
    qfw::CQfwPackage p;
    EXPECT_EQ(p.Open(ws / "s.qfw", o), c.expect) << c.cap;
    EXPECT_EQ(p.OpenBytes(good, o), c.expect) << c.cap;
  }
}

// The cap a caller gets without naming one is 64 MiB, judged on the file's
// size before anything is read: a sparse file of that size is read (and
// refused for its magic), one byte more is refused for its size.
TEST(Bounds, DefaultPackageSizeCapIs64MiB) {
  Workspace ws;
  struct Case {
    uint64_t size;
    QfwStatus expect;
  } cases[] = {{64ull << 20, QfwStatus::BadMagic}, {(64ull << 20) + 1, QfwStatus::TooLarge}};
  for (const auto& c : cases) {
    const auto path = ws / "sparse.qfw";
    writeBytes(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    qfw::CQfwPackage p;
    EXPECT_EQ(p.Open(path, qfw::QfwOpenOptions{}), c.expect) << c.size;
    EXPECT_EQ(p.Open(path, unsignedOptions()), c.expect) << c.size;
  }
}

}  // namespace
