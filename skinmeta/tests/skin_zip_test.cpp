// The skin archive reader against Python's zipfile as the independent writer
// and reader: every entry we return must be byte for byte what zipfile
// reads, and every damaged or out-of-bounds entry must read as missing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "skinmeta/skin_zip.h"
#include "test_support.h"

using velmora::skin::SkinArchive;
using namespace velmora::testsupport;
namespace fs = std::filesystem;

namespace {

// Writes the archives of the cases into argv[1].
const char* kWriter = R"PY(
import io, os, random, struct, sys, zipfile
d = sys.argv[1]
random.seed(7)
noise = bytes(random.getrandbits(8) for _ in range(5000))
text = b"".join(b"row %d of the list\n" % i for i in range(6000))
with zipfile.ZipFile(os.path.join(d, "plain.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("Stored.PNG"), noise)  # ZipInfo defaults to stored
    z.writestr("List/SoftManager_129.png", text, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("List/Empty.png", b"", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("List/One.png", b"1", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("big/zeros.bin", bytes(16 * 1024 * 1024 + 1), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("big/atcap.bin", bytes(16 * 1024 * 1024), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("bz.bin", text, compress_type=zipfile.ZIP_BZIP2)
    z.comment = b"a skin archive comment"

# An archive written to a stream that cannot seek carries data descriptors.
class Pipe(io.RawIOBase):
    def __init__(self): self.buf = bytearray()
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.buf += b; return len(b)
p = Pipe()
with zipfile.ZipFile(p, "w", compression=zipfile.ZIP_DEFLATED) as z:
    z.writestr("List/allsoft_timersort.png", text)
    z.writestr("Default.png", noise)
open(os.path.join(d, "pipe.zip"), "wb").write(bytes(p.buf))
assert struct.unpack_from("<H", p.buf, 6)[0] & 8, "no data descriptor"

# A flipped CRC in both the local header and the central directory.
raw = bytearray(open(os.path.join(d, "plain.zip"), "rb").read())
info = zipfile.ZipFile(os.path.join(d, "plain.zip")).getinfo("List/SoftManager_129.png")
struct.pack_into("<I", raw, info.header_offset + 14, info.CRC ^ 1)
cd = raw.find(b"PK\x01\x02")
while cd >= 0:
    name_len = struct.unpack_from("<H", raw, cd + 28)[0]
    if raw[cd + 46:cd + 46 + name_len] == b"List/SoftManager_129.png":
        struct.pack_into("<I", raw, cd + 16, info.CRC ^ 1)
        break
    cd = raw.find(b"PK\x01\x02", cd + 4)
open(os.path.join(d, "badcrc.zip"), "wb").write(raw)
try:
    zipfile.ZipFile(os.path.join(d, "badcrc.zip")).read("List/SoftManager_129.png")
    sys.exit("zipfile missed the flipped CRC")
except zipfile.BadZipFile:
    pass
full = open(os.path.join(d, "plain.zip"), "rb").read()
open(os.path.join(d, "truncated.zip"), "wb").write(full[: len(full) // 2])

# The declared size of one deflated entry one below and one above what its
# data inflates to, in the local header and the central directory alike.
def resized(delta, out):
    raw = bytearray(full)
    info = zipfile.ZipFile(os.path.join(d, "plain.zip")).getinfo("List/SoftManager_129.png")
    struct.pack_into("<I", raw, info.header_offset + 22, info.file_size + delta)
    cd = raw.find(b"PK\x01\x02")
    while cd >= 0:
        name_len = struct.unpack_from("<H", raw, cd + 28)[0]
        if raw[cd + 46:cd + 46 + name_len] == b"List/SoftManager_129.png":
            struct.pack_into("<I", raw, cd + 24, info.file_size + delta)
            break
        cd = raw.find(b"PK\x01\x02", cd + 4)
    open(os.path.join(d, out), "wb").write(raw)
resized(-1, "size_under.zip")
resized(1, "size_over.zip")
)PY";

// Runs Python in a process of its own and takes the entry from its standard output, written
// through the binary buffer so that no byte is translated. A read that raises, for a missing entry
// or a wrong CRC, ends Python with a nonzero exit code and gives nullopt. zipfile matches names
// exactly, so the name must be spelled as it is stored.
std::optional<std::string> zipfileRead(const fs::path& archive, const std::string& name) {
  auto r = python("import sys, zipfile\nsys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                  {archive.string(), name});
  if (r.exitCode != 0) return std::nullopt;
  return r.out;
}

// Built from the iterator range, so zero bytes inside the data are kept and the comparison covers
// the full length.
std::string asText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The archives are written once for the whole suite, as the writer deflates two entries of 16 MiB
// or more. The tests therefore share one folder: a test that adds a file must pick a name no other
// test relies on, and must leave the archives as they are.
class SkinZip : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Set before the assertion below, so that the teardown removes the folder even when the writer
    // fails.
    dir_ = new TempDir;
    // The writer checks its own work and exits nonzero when an archive lacks the property its
    // cases need, such as the data descriptor or the flipped CRC. Such a failure shows up here and
    // not as a puzzling result in a case.
    ASSERT_EQ(python(kWriter, {dir_->path().string()}).exitCode, 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path at(const std::string& name) { return *dir_ / name; }
  static TempDir* dir_;
};
TempDir* SkinZip::dir_ = nullptr;

// Each row opens its archive afresh through ReadSkinEntry. "LIST\softmanager_129.PNG", for
// example, is looked up as "LIST/softmanager_129.PNG", matches the stored
// "List/SoftManager_129.png" without regard to case, and its bytes must equal what zipfile reads
// under the stored name.
TEST_F(SkinZip, EntriesReadAsZipfileReadsThem) {
  struct Case {
    const char* archive;
    const char* lookup;  // as a skin names it
    const char* stored;  // the entry zipfile reads; null: must be missing
  } cases[] = {
      {"plain.zip", "Stored.PNG", "Stored.PNG"},
      {"plain.zip", "stored.png", "Stored.PNG"},
      {"plain.zip", "List\\SoftManager_129.png", "List/SoftManager_129.png"},
      {"plain.zip", "LIST\\softmanager_129.PNG", "List/SoftManager_129.png"},
      {"plain.zip", "big/atcap.bin", "big/atcap.bin"},
      {"plain.zip", "List\\Empty.png", nullptr},
      {"plain.zip", "List\\One.png", "List/One.png"},  // the smallest entry read
      {"plain.zip", "List\\Nothing.png", nullptr},
      {"plain.zip", "big/zeros.bin", nullptr},  // one byte over the cap
      {"plain.zip", "bz.bin", nullptr},         // neither stored nor deflated
      {"pipe.zip", "List\\allsoft_timersort.png", "List/allsoft_timersort.png"},
      {"pipe.zip", "default.png", "Default.png"},
      {"badcrc.zip", "List\\SoftManager_129.png", nullptr},
      {"badcrc.zip", "Stored.PNG", "Stored.PNG"},  // the damage stays with its entry
      {"truncated.zip", "Stored.PNG", nullptr},
      // an entry that inflates one byte past, or stops one byte short of,
      // the size it declares is not the entry it says
      {"size_under.zip", "List\\SoftManager_129.png", nullptr},
      {"size_over.zip", "List\\SoftManager_129.png", nullptr},
      {"size_under.zip", "Stored.PNG", "Stored.PNG"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the same assertions.
    SCOPED_TRACE(std::string(c.archive) + " " + c.lookup);
    auto ours = velmora::skin::ReadSkinEntry(at(c.archive), c.lookup);
    if (!c.stored) {
      // For a row that must be missing there is nothing to compare, so the loop goes on even when
      // this check fails.
      EXPECT_FALSE(ours.has_value());
      continue;
    }
    // Fatal, because the value is dereferenced below; a failure here ends the test and leaves the
    // later rows unrun.
    ASSERT_TRUE(ours.has_value());
    auto theirs = zipfileRead(at(c.archive), c.stored);
    // Catches a stored name that zipfile cannot read, which would be a mistake in the table and
    // not in the reader.
    ASSERT_TRUE(theirs.has_value());
    EXPECT_EQ(asText(*ours), *theirs);
  }
}

TEST_F(SkinZip, InMemoryArchiveAndCallerCap) {
  // Declared before the archive and so destroyed after it: the archive reads from this string
  // without copying it.
  const std::string bytes = readFile(at("pipe.zip"));
  auto a = SkinArchive::openBytes(bytes.data(), bytes.size());
  ASSERT_TRUE(a);
  // The writer puts two entries into pipe.zip, the list image and Default.png.
  EXPECT_EQ(a->entryCount(), 2u);
  EXPECT_TRUE(a->contains("Default.png"));
  // The cap is inclusive and compared with the inflated size: 5000 > 4999 is refused, while 5000
  // and 5001 let the entry through.
  EXPECT_FALSE(a->contains("Default.png", 4999));  // 5000 bytes inflated
  EXPECT_TRUE(a->contains("Default.png", 5000));
  EXPECT_TRUE(a->contains("Default.png", 5001));
}

TEST_F(SkinZip, NotAnArchive) {
  // Begins with the signature of a local file header but has no central directory, so a check of
  // the first bytes alone would accept it. The space after \x04 also ends the hex escape.
  writeFile(at("junk.ui"), "PK\x03\x04 but nothing more");
  EXPECT_EQ(SkinArchive::open(at("junk.ui")), nullptr);
  EXPECT_EQ(SkinArchive::open(at("absent.ui")), nullptr);
  // With no archive to open, the one-call form must give an empty result before it touches the
  // archive pointer.
  EXPECT_FALSE(velmora::skin::ReadSkinEntry(at("absent.ui"), "Default.png"));
}

}  // namespace
