// CQfwPackageWriter: packages read back by an independent Python reader
// (header, entries, the block digest, LZARI left to our own reader), the
// writer's limits, and the reader's exact entry lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "qfw/qfw_package.h"
#include "qfw/qfw_writer.h"
#include "test_support.h"

namespace qfw {
namespace {

namespace fs = std::filesystem;
using velmora::testsupport::python;

// Reads the container and prints the header fields, each entry and whether
// the stored digest matches the block procedure computed here afresh.
constexpr const char* kReader = R"PY(
import sys, struct, hashlib
b = open(sys.argv[1], 'rb').read()
assert b[:16] == b'Norvale Ltd Inc.', 'magic'
print('version', b[16], b[17], 'tag', b[22:25].decode())
body = b[41:]
buf = bytearray(1024); md = hashlib.md5(); at = 0
while True:
    n = min(1024, len(body) - at)
    buf[:n] = body[at:at + n]; at += n
    md.update(bytes(buf))
    if n == 0: break
print('digest', md.digest() == b[25:41])
p = 41
while p < len(b):
    n = struct.unpack_from('<I', b, p)[0]; p += 4
    name = b[p:p + n].decode('latin-1'); p += n
    comp, size, stored = struct.unpack_from('<III', b, p); p += 12
    data = b[p:p + stored]; p += stored
    print('entry', len(name), comp, size, stored, len(data) == stored,
          struct.unpack_from('<I', data, 0)[0] == size if comp else data[:8].hex())
)PY";

// gtest builds a new fixture for each test, so every test works in its own TempDir and file names
// may repeat between tests.
class Writer : public ::testing::Test {
protected:
  // A failed assertion in the Python script, such as the one on the magic, shows up as a non-zero
  // exit. EXPECT reports it with the script's output and lets the test go on.
  std::string Read(const fs::path& p) {
    auto r = python(kReader, {p.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
  }
  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // disk when the path is returned. Size 0 gives an existing, empty file.
  fs::path File(const std::string& name, size_t size, uint8_t fill = 0x5A) {
    fs::path p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << std::string(size, char(fill));
    return p;
  }
  velmora::testsupport::TempDir dir;
};

// The sizes matter because the digest works on a 1024-byte buffer that is not cleared between
// rounds and hashes it once more after the last byte. A body of 0 hashes one zero block, 1024
// hashes the same block twice, and 1500 hashes one full block, then 476 new bytes over 548 old
// ones, then that buffer again.
TEST_F(Writer, BodiesOfTheDigestsTellingSizes) {
  // Stored entries sized so the body is 0, 1024 and 1500 bytes.
  struct Case {
    size_t body;
    const char* entryLine;
  } cases[] = {{0, nullptr}, {1024, "entry 3 0 1005 1005 True 5a5a5a5a5a5a5a5a\n"},
               {1500, "entry 3 0 1481 1481 True 5a5a5a5a5a5a5a5a\n"}};
  for (const auto& c : cases) {
    CQfwPackageWriter w;
    if (c.body) {
      // An entry costs 19 bytes besides its data: 4 for the name length, 3 for "bin" and 12 for
      // three u32 fields. A body of 1024 therefore takes 1005 data bytes.
      ASSERT_EQ(w.AddMemoryEntry(std::vector<uint8_t>(c.body - 19, 0x5A), "bin", 0), 0);
    }
    const fs::path out = dir.path() / ("body" + std::to_string(c.body) + ".ezcfg");
    ASSERT_EQ(w.Write(out), 0);
    EXPECT_EQ(fs::file_size(out), 41 + c.body);
    std::string expected = "version 1 0 tag QEL\ndigest True\n";
    if (c.entryLine) expected += c.entryLine;
    EXPECT_EQ(Read(out), expected) << c.body;
    Digest d{};
    ASSERT_TRUE(w.ComputeBodyDigest(d));
    std::ifstream in(out, std::ios::binary);
    std::vector<char> head(41);
    in.read(head.data(), 41);
    // The 16 digest bytes stand at offset 25 of the 41-byte header. ComputeBodyDigest must give
    // the same bytes that Write stored there.
    EXPECT_TRUE(std::equal(d.begin(), d.end(), reinterpret_cast<const uint8_t*>(head.data()) + 25));
  }
}

// Two entries hold the same text under names that differ in case alone, so a lookup that ignored
// case would give a wrong index below.
TEST_F(Writer, CompressedXmlEntryReadsBackAndTheLookupIsExact) {
  const std::string xml = "<content><device_info><item right=\"FF\"/></device_info><data_section/></content>";
  CQfwPackageWriter w;
  ASSERT_EQ(w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "XML", 0), 0);
  ASSERT_EQ(w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1), 0);
  const fs::path out = dir.path() / "two.ezcfg";
  ASSERT_EQ(w.Write(out), 0);
  const std::string listing = Read(out);
  // The stored size is left out of the search because it depends on the compression. One matching
  // line is enough.
  EXPECT_NE(listing.find("entry 3 1 " + std::to_string(xml.size())), std::string::npos) << listing;

  CQfwPackage p;
  QfwOpenOptions o;
  o.signature = SignaturePolicy::NotLooked;
  ASSERT_EQ(p.Open(out, o), QfwStatus::Ok);
  std::vector<uint8_t> data;
  ASSERT_EQ(p.ExtractEntry("xml", data), QfwStatus::Ok);
  EXPECT_EQ(std::string(data.begin(), data.end()), xml);
  // Indexes follow the order of the Add calls: "XML" was added first.
  EXPECT_EQ(p.FindEntry("xml"), 1);
  EXPECT_EQ(p.FindEntry("XML"), 0);
  EXPECT_EQ(p.FindEntry("Xml"), -1);
}

TEST_F(Writer, Limits) {
  CQfwPackageWriter w;
  const fs::path small = File("small.bin", 10);
  EXPECT_EQ(w.AddFileEntry(small, std::string(259, 'n'), 0), 0);
  EXPECT_EQ(w.AddFileEntry(small, std::string(260, 'n'), 0), CQfwPackageWriter::kCannotOpenSource);
  EXPECT_EQ(w.AddMemoryEntry({}, std::string(260, 'n'), 0), CQfwPackageWriter::kCannotOpenSource);
  EXPECT_EQ(w.AddFileEntry(dir.path() / "missing.bin", "m", 0), CQfwPackageWriter::kCannotCreate);
  // The refused adds before this must not spoil the writer: the accepted entry still goes out with
  // its 259-character name.
  ASSERT_EQ(w.Write(dir.path() / "name259.ezcfg"), 0);
  EXPECT_NE(Read(dir.path() / "name259.ezcfg").find("entry 259 0 10 10 True"), std::string::npos);

  struct Case {
    const char* name;
    // 2097151 is 2 MiB less one byte. One byte more, or no byte, is refused.
    size_t size;
    int result;
  } cases[] = {{"largest", 2097151, 0}, {"too large", 2097152, -3}, {"empty", 0, -3}, {"one byte", 1, 0}};
  for (const auto& c : cases) {
    CQfwPackageWriter one;
    // Adding succeeds for the sizes that are refused too, as the size is judged in Write.
    ASSERT_EQ(one.AddFileEntry(File(std::string(c.name) + ".bin", c.size), "bin", 1), 0);
    const fs::path out = dir.path() / (std::string(c.name) + ".ezcfg");
    EXPECT_EQ(one.Write(out), c.result) << c.name;
    // A refused write must leave no file at the target path.
    EXPECT_EQ(fs::exists(out), c.result == 0) << c.name;
  }
  // A source that vanished between Add and Write.
  CQfwPackageWriter gone;
  const fs::path brief = File("brief.bin", 4);
  ASSERT_EQ(gone.AddFileEntry(brief, "b", 0), 0);
  fs::remove(brief);
  EXPECT_EQ(gone.Write(dir.path() / "gone.ezcfg"), CQfwPackageWriter::kCannotOpenSource);
}

// Write must not touch an existing target until the new package is good. The listings compared
// include the digest check, so damage to the old body would show as well.
TEST_F(Writer, AFailedRewriteLeavesTheOldPackage) {
  const fs::path out = dir.path() / "keep.ezcfg";
  CQfwPackageWriter first;
  ASSERT_EQ(first.AddMemoryEntry(std::vector<uint8_t>{1, 2, 3}, "xml", 1), 0);
  ASSERT_EQ(first.Write(out), 0);
  const auto before = Read(out);
  CQfwPackageWriter second;
  ASSERT_EQ(second.AddFileEntry(File("big.bin", 2097152), "xml", 1), 0);
  EXPECT_EQ(second.Write(out), CQfwPackageWriter::kBadSourceSize);
  EXPECT_EQ(Read(out), before);
  // An empty writer can write a package, as the body of 0 bytes above shows, so the missing parent
  // folder is what fails here.
  EXPECT_EQ(CQfwPackageWriter().Write(dir.path() / "no" / "such" / "folder.ezcfg"), CQfwPackageWriter::kCannotCreate);
}

}  // namespace
}  // namespace qfw
