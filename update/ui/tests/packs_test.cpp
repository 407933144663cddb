// Image packs: the writer and the reader round trip, the block digest as an
// independent MD5 (Python's hashlib) computes it, and every damaged pack or
// unsafe name refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"
#include "test_support.h"
#include "update_packs/image_pack.h"

using namespace velmora::update;
using namespace velmora::testsupport;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
std::string hex(const PackDigest& d) {
  std::string s;
  char b[3];
  for (uint8_t v : d) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}
std::string pythonDigest(const std::vector<uint8_t>& body, const std::string& expr) {
  const fs::path f = fs::temp_directory_path() / ("vel-pack-body-" + std::to_string(getpid()));
  writeFile(f, std::string(body.begin(), body.end()));
  auto r = python("import hashlib, sys\nb = open(sys.argv[1], 'rb').read()\nprint(hashlib.md5(" + expr +
                      ").hexdigest(), end='')",
                  {f.string()});
  fs::remove(f);
  return r.out;
}
// Recomputes the stored digest after a test changed the body on purpose.
void reseal(std::vector<uint8_t>& pack) {
  auto d = PackBodyDigest(std::span<const uint8_t>(pack).subspan(kPackHeaderSize));
  std::memcpy(pack.data() + 1028, d.data(), d.size());
}

TEST(ImagePack, BlockDigestAsStoredPacksHaveIt) {
  std::vector<uint8_t> body(8093);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7 + 3);
  // The second block: the last byte, then bytes 2 to 8092 of the first.
  EXPECT_EQ(hex(PackBodyDigest(body)), pythonDigest(body, "b[:8092] + b[8092:] + b[1:8092]"));
  std::vector<uint8_t> one(100, 0x5A);
  EXPECT_EQ(hex(PackBodyDigest(one)), pythonDigest(one, "b + bytes(8092 - len(b))"));
  std::vector<uint8_t> exact(2 * 8092, 0x11);
  EXPECT_EQ(hex(PackBodyDigest(exact)), pythonDigest(exact, "b"));
  EXPECT_EQ(hex(PackBodyDigest({})), "d41d8cd98f00b204e9800998ecf8427e");

  // A pack whose body is 8093 bytes: one entry of 8093 - 1552 bytes.
  auto pack = BuildResourcePack({{u"12.png", std::vector<uint8_t>(8093 - kPackEntrySize, 0x42)}});
  ASSERT_EQ(pack.size(), kPackHeaderSize + 8093);
  EXPECT_TRUE(VerifyResourcePack(pack));
}

TEST(ImagePack, RoundTripThroughThePacker) {
  TempDir dir;
  fs::create_directories(dir / "in" / "sub");
  writeFile(dir / "in" / "12.png", "twelve");
  writeFile(dir / "in" / "Default.png", "default picture");
  writeFile(dir / "in" / "sub" / "1283.png", std::string(20000, 'x'));
  auto r = run({RSPACK, (dir / "p.rs").string(), (dir / "in").string()});
  ASSERT_EQ(r.exitCode, 0);
  PackExtractReport report;
  ASSERT_EQ(ExtractResourcePack(dir / "p.rs", dir / "out", &report), 0);
  EXPECT_EQ(report.written.size(), 3u);
  EXPECT_TRUE(report.refused.empty());
  for (const char* name : {"12.png", "Default.png", "sub/1283.png"})
    EXPECT_EQ(readFile(dir / "out" / name), readFile(dir / "in" / name)) << name;
  // Unpacking again over the first unpacking replaces the files.
  EXPECT_EQ(ExtractResourcePack(dir / "p.rs", dir / "out"), 0);
  EXPECT_EQ(readFile(dir / "out" / "12.png"), "twelve");
}

TEST(ImagePack, ChangedByteAnywhereInTheBodyRefusesThePack) {
  TempDir dir;
  const auto good = BuildResourcePack({{u"1.png", bytesOf("one")}, {u"sub\\2.png", bytesOf("two two")}});
  const size_t positions[] = {1028,                                   // the digest itself
                              1024,                                   // the count
                              kPackHeaderSize,                        // the first offset
                              kPackHeaderSize + 8,                    // a name
                              kPackHeaderSize + kPackEntrySize + 100, // the second entry's name area
                              good.size() - 1};                       // the last data byte
  for (size_t at : positions) {
    SCOPED_TRACE(at);
    auto bad = good;
    bad[at] ^= 0x01;
    writeFile(dir / "bad.rs", std::string(bad.begin(), bad.end()));
    EXPECT_EQ(ExtractResourcePack(dir / "bad.rs", dir / "out"), 1);
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  auto header = good;
  header[10] ^= 0xFF;  // the header area is not covered and not read
  EXPECT_EQ(ExtractResourcePackBytes(header, dir / "out"), 0);
  EXPECT_EQ(ExtractResourcePack(dir / "absent.rs", dir / "out2"), 1);
  writeFile(dir / "short.rs", std::string(100, '\0'));
  EXPECT_EQ(ExtractResourcePack(dir / "short.rs", dir / "out2"), 1);
}

TEST(ImagePack, EntryNamesStayInsideTheFolder) {
  const fs::path folder = "/unpack/images/0";
  struct Case {
    std::u16string name;
    const char* lands;  // null: refused
  } cases[] = {
      {u"12.png", "12.png"},
      {u"sub\\12.png", "sub/12.png"},
      {u"a\\b\\Default.png", "a/b/Default.png"},
      {u"we/ird.png", "we_ird.png"},  // a '/' is no separator in a pack
      {u"..\\x.png", nullptr},
      {u"a\\..\\..\\b", nullptr},
      {u"/etc/x", nullptr},
      {u"\\x.png", nullptr},
      {u"C:\\x.png", nullptr},
      {u"c:x.png", nullptr},
      {u"sub\\\\x.png", nullptr},
      {u"sub\\", nullptr},
      {u".\\x.png", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(velmora::utf16ToUtf8(c.name));
    auto dest = PackEntryDestination(folder, c.name);
    if (!c.lands) {
      EXPECT_FALSE(dest.has_value());
      continue;
    }
    ASSERT_TRUE(dest.has_value());
    EXPECT_EQ(*dest, folder / c.lands);
  }
}

TEST(ImagePack, CountsAndOffsetsAreCheckedAgainstTheFile) {
  TempDir dir;
  auto base = BuildResourcePack({{u"1.png", bytesOf("one")}, {u"..\\up.png", bytesOf("up")}, {u"3.png", bytesOf("3")}});
  {
    // An unsafe name and an entry outside the file are skipped; the others land.
    auto p = base;
    const uint32_t past = uint32_t(p.size());
    std::memcpy(p.data() + kPackHeaderSize + 2 * kPackEntrySize, &past, 4);
    reseal(p);
    PackExtractReport report;
    EXPECT_EQ(ExtractResourcePackBytes(p, dir / "a", &report), 0);
    EXPECT_EQ(report.written.size(), 1u);
    EXPECT_EQ(report.refused.size(), 2u);
    EXPECT_EQ(readFile(dir / "a" / "1.png"), "one");
    EXPECT_FALSE(fs::exists(dir / "up.png"));
  }
  for (int32_t n : {-1, 4, INT32_MAX}) {
    SCOPED_TRACE(n);
    auto p = base;
    std::memcpy(p.data() + 1024, &n, 4);
    reseal(p);
    EXPECT_EQ(ExtractResourcePackBytes(p, dir / "b"), 1);
    EXPECT_FALSE(fs::exists(dir / "b"));
  }
  auto empty = BuildResourcePack({});
  EXPECT_EQ(ExtractResourcePackBytes(empty, dir / "c"), 0);
}

}  // namespace
