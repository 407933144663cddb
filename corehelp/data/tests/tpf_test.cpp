/*
 * Builds packages byte by byte, damages them in chosen places and checks what the lookup and the
 * inner functions make of them. buildPackage lays out magic, digest, count, directory and
 * compressed streams, using a separate encoder and OpenSSL's MD5 so that the reader is not tested
 * against itself. After a change to the body fixDigest has to run, or the lookup stops at the
 * digest and never reaches the check under test. The Tpf fixture writes each package to its own
 * file and looks entries up through one shared handle.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "corehelp/lzari.h"
#include "corehelp/tpf.h"
#include "lzari_oracle.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Its 37 characters fix the offsets used throughout: the digest at 37, the entry count at 53 and
// the directory at 57.
const std::string kMagic = "Norvale Ltd. DO NOT MODIFY THIS FILE!";

Bytes md5(const Bytes& b) {
  Bytes d(16);
  unsigned n = 0;
  EVP_Digest(b.data(), b.size(), d.data(), &n, EVP_md5(), nullptr);
  return d;
}

// What the package digest is taken over, built from the format's wording:
// each 1024-byte block, a short last one completed by the block before it,
// and the last block once more.
Bytes fedBytes(const Bytes& body) {
  // The block before the first one counts as zeros, so an empty body feeds a single block of
  // zeros. A body of 1500 bytes feeds 3072: the first 1024, then its last 476 completed by bytes
  // 476 to 1023 of the first block, then that second block again.
  Bytes fed, prev(1024, 0);
  for (size_t at = 0; at < body.size(); at += 1024) {
    Bytes block = prev;
    const size_t n = std::min<size_t>(1024, body.size() - at);
    std::memcpy(block.data(), body.data() + at, n);
    fed.insert(fed.end(), block.begin(), block.end());
    prev = block;
  }
  fed.insert(fed.end(), prev.begin(), prev.end());
  return fed;
}

// Stores the value low byte first. It is made unsigned before shifting so that negative values,
// which the damage tests need, keep their bit pattern. The four bytes must already exist in the
// buffer.
void putI32(Bytes& b, size_t at, int32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
}

// The digest covers everything from the count at 53 onwards, but neither the magic nor itself. The
// package must hold at least 53 bytes.
void fixDigest(Bytes& pkg) {
  const Bytes d = md5(fedBytes(Bytes(pkg.begin() + 53, pkg.end())));
  std::memcpy(pkg.data() + 37, d.data(), 16);
}

struct Item {
  std::string name;  // raw bytes as stored (ANSI)
  Bytes data;
};

// A package written from the layout's description, independent of tpftool.
Bytes buildPackage(const std::vector<Item>& items, size_t padBodyTo = 0) {
  Bytes pkg(kMagic.begin(), kMagic.end());
  // The zeros fill the digest's place until fixDigest runs and pad names shorter than 20 bytes.
  // With two items the directory ends at 57 + 48 = 105, where the first entry's length goes.
  pkg.resize(57 + 24 * items.size(), 0);
  putI32(pkg, 53, static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t dir = 57 + 24 * i;
    std::memcpy(pkg.data() + dir, items[i].name.data(), std::min<size_t>(20, items[i].name.size()));
    // The offset is the current end of the package, so it points at the length in front of the
    // stream and not at the stream itself.
    putI32(pkg, dir + 20, static_cast<int32_t>(pkg.size()));
    const Bytes stream = lzari_oracle::compress(items[i].data);
    const size_t at = pkg.size();
    pkg.resize(at + 4);
    putI32(pkg, at, static_cast<int32_t>(stream.size()));
    pkg.insert(pkg.end(), stream.begin(), stream.end());
  }
  while (padBodyTo && pkg.size() - 53 < padBodyTo) pkg.push_back(static_cast<uint8_t>(pkg.size() * 7));
  // Comes after the padding because the digest covers that too. Padding only lengthens a body; one
  // already longer than padBodyTo stays as it is.
  fixDigest(pkg);
  return pkg;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The handle lives as long as one test, so successive lookups in a test reuse the same decoder and
// each gives up the result of the one before. The temporary folder goes after the destructor's
// body has run.
class Tpf : public ::testing::Test {
protected:
  testutil::TempDir dir;
  LZARIInternal* h = TPFOperator_create();
  int file = 0;
  ~Tpf() override { TPFOperator_destroy(h); }

  std::u16string save(const Bytes& pkg) {
    const auto p = dir.path / ("p" + std::to_string(file++) + ".tpf");
    testutil::writeFile(p, pkg);
    std::u16string u;
    // Widens byte by byte, which is right only for an ASCII path.
    for (char c : p.string()) u.push_back(static_cast<unsigned char>(c));
    return u;
  }
  // The entry's text, or "<null>" when the lookup fails.
  std::string get(const Bytes& pkg, const std::u16string& name) {
    // Starts at a value no lookup returns, so the check for 0 below proves that a failed lookup
    // wrote the length.
    int len = -1;
    const char* d = TPFOperator_GetCharArray(h, save(pkg).c_str(), name.c_str(), &len);
    if (!d) {
      EXPECT_EQ(len, 0);
      return "<null>";
    }
    EXPECT_EQ(d[len], 0) << "entry data is not zero-ended";
    // Holds only for entries without zero bytes inside, so tests that use this helper must store
    // plain text.
    EXPECT_EQ(std::strlen(d), static_cast<size_t>(len));
    return std::string(d, static_cast<size_t>(len));
  }
};

TEST_F(Tpf, DigestOfBodiesAtAndAroundTheBlockSize) {
  Bytes b1024(1024), b1500(1500), b3k(3072);
  for (size_t i = 0; i < b1500.size(); ++i) b1500[i] = static_cast<uint8_t>(i * 13 + 1);
  for (size_t i = 0; i < b1024.size(); ++i) b1024[i] = static_cast<uint8_t>(i * 5 + 3);
  for (size_t i = 0; i < b3k.size(); ++i) b3k[i] = static_cast<uint8_t>(i * 11 + 7);
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  auto slice = [](const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); };
  // The expected streams are cut out by hand instead of coming from fedBytes, which makes this a
  // second statement of the rule. For 1500 the pieces are 1024, 476 + 548 and again 476 + 548, or
  // 3072 bytes. Bodies that fill their last block exactly still get it fed twice.
  struct Case {
    const char* name;
    Bytes body, fed;
  } cases[] = {
      {"empty", {}, Bytes(1024, 0)},
      {"1024", b1024, cat({b1024, b1024})},
      {"1500", b1500,
       cat({slice(b1500, 0, 1024), slice(b1500, 1024, 1500), slice(b1500, 476, 1024), slice(b1500, 1024, 1500),
            slice(b1500, 476, 1024)})},
      {"3 x 1024", b3k, cat({b3k, slice(b3k, 2048, 3072)})},
  };
  for (const auto& c : cases) {
    uint8_t d[16];
    corehelp::tpf::bodyDigest(c.body, d);
    EXPECT_EQ(Bytes(d, d + 16), md5(c.fed)) << c.name;
  }
}

TEST_F(Tpf, PackagesWithBodiesOfTheEdgeSizesAreAccepted) {
  // 1024 and 4096 are whole numbers of blocks, 1500 ends in a short one.
  for (size_t body : {size_t{1024}, size_t{1500}, size_t{4096}}) {
    Bytes pkg = buildPackage({{"instr_lookup", textBytes("<table/>")}}, body);
    // Fails if the entry itself outgrew the wanted size, in which case the padding would have done
    // nothing.
    ASSERT_EQ(pkg.size() - 53, body);
    EXPECT_EQ(get(pkg, u"instr_lookup"), "<table/>") << body;
    // A digest of the body alone, without the repeated last block, is not it.
    const Bytes plain = md5(Bytes(pkg.begin() + 53, pkg.end()));
    // Only the 16 digest bytes change, so the refusal can come from nothing else.
    std::memcpy(pkg.data() + 37, plain.data(), 16);
    EXPECT_EQ(get(pkg, u"instr_lookup"), "<null>") << body;
  }
}

TEST_F(Tpf, LookupRules) {
  // The first name fills its 20-byte field with no zero behind it. The lookups below show that
  // neither a 19-letter beginning nor a 21-letter extension of it matches.
  const Bytes pkg = buildPackage({
      {"ABCDEFGHIJKLMNOPQRST", textBytes("twenty")},
      {"Instr_Lookup", textBytes("upper")},
      {"dup", textBytes("first")},
      {"dup", textBytes("second")},
      {std::string("Ma\xDF"), textBytes("ansi name")},
      {"empty", {}},
  });
  EXPECT_EQ(get(pkg, u"ABCDEFGHIJKLMNOPQRST"), "twenty");
  EXPECT_EQ(get(pkg, u"ABCDEFGHIJKLMNOPQRS"), "<null>");
  EXPECT_EQ(get(pkg, u"ABCDEFGHIJKLMNOPQRSTU"), "<null>");
  EXPECT_EQ(get(pkg, u"Instr_Lookup"), "upper");
  // Names are compared with their case.
  EXPECT_EQ(get(pkg, u"instr_lookup"), "<null>");
  EXPECT_EQ(get(pkg, u"dup"), "first");
  // The stored byte DF is turned into U+00DF before the comparison, so callers ask with the
  // Unicode letter and not the raw byte.
  EXPECT_EQ(get(pkg, u"Ma\u00DF"), "ansi name");
  EXPECT_EQ(get(pkg, u"empty"), "");
  EXPECT_EQ(get(pkg, u"missing"), "<null>");

  std::vector<corehelp::tpf::Entry> entries;
  ASSERT_EQ(corehelp::tpf::listEntries(pkg, entries), corehelp::tpf::Status::Ok);
  ASSERT_EQ(entries.size(), 6u);
  // The listing hands names out as UTF-8, where the same letter takes the two bytes C3 9F.
  EXPECT_EQ(entries[4].name, "Ma\xC3\x9F");
}

TEST_F(Tpf, DamagedPackagesGiveNull) {
  const Bytes good = buildPackage({{"a", textBytes("alpha")}, {"b", textBytes("beta")}});
  // Proves the undamaged package works, so that each null below is due to its damage.
  ASSERT_EQ(get(good, u"b"), "beta");
  const size_t dirB = 57 + 24;
  // The two low bytes are enough because the package is far shorter than 65536 bytes.
  const int32_t offB = good[dirB + 20] | good[dirB + 21] << 8;

  // refix renews the digest after the damage, which lets the package through to the later checks.
  // It is off for the two cases where the mismatch itself is tested. The damage functions capture
  // nothing, as plain function pointers require, and so get the offset of b as an argument.
  struct Case {
    const char* name;
    void (*damage)(Bytes&, int32_t offB);
    bool refix;
  } cases[] = {
      {"magic", [](Bytes& p, int32_t) { p[0] = 'n'; }, true},
      {"digest", [](Bytes& p, int32_t) { p[40] ^= 1; }, false},
      {"body after digest", [](Bytes& p, int32_t) { p.back() ^= 0x10; }, false},
      {"count 0", [](Bytes& p, int32_t) { putI32(p, 53, 0); }, true},
      {"count negative", [](Bytes& p, int32_t) { putI32(p, 53, -2); }, true},
      {"offset beyond file", [](Bytes& p, int32_t) { putI32(p, 57 + 24 + 20, 1 << 30); }, true},
      {"offset negative", [](Bytes& p, int32_t) { putI32(p, 57 + 24 + 20, -5); }, true},
      {"length 0", [](Bytes& p, int32_t o) { putI32(p, static_cast<size_t>(o), 0); }, true},
      {"length negative", [](Bytes& p, int32_t o) { putI32(p, static_cast<size_t>(o), -1); }, true},
      {"length of the file", [](Bytes& p, int32_t o) { putI32(p, static_cast<size_t>(o), static_cast<int32_t>(p.size())); }, true},
      {"length past the end", [](Bytes& p, int32_t o) { putI32(p, static_cast<size_t>(o), static_cast<int32_t>(p.size() - o)); }, true},
      {"length below 4", [](Bytes& p, int32_t o) { putI32(p, static_cast<size_t>(o), 3); }, true},
      {"stream cut short", [](Bytes& p, int32_t o) {
         // claims far more than its code can hold
         putI32(p, static_cast<size_t>(o) + 4, 1 << 20);
       }, true},
      {"file cut in the directory", [](Bytes& p, int32_t) { p.resize(57 + 30); }, true},
  };
  for (const auto& c : cases) {
    Bytes bad = good;
    c.damage(bad, offB);
    // The file cut to 87 bytes still has a valid digest; it holds the directory entry of a whole
    // but only 6 bytes of the one for b.
    if (c.refix && bad.size() >= 53) fixDigest(bad);
    EXPECT_EQ(get(bad, u"b"), "<null>") << c.name;
  }
  // The directory is read in file order until a name matches, so an entry
  // count beyond the file still finds the entries that are there.
  Bytes longCount = good;
  // The search for zzz runs on past the real directory, reads stream bytes as if they were entries
  // and fails when the file runs out.
  putI32(longCount, 53, 0x7FFFFFFF);
  fixDigest(longCount);
  EXPECT_EQ(get(longCount, u"b"), "beta");
  EXPECT_EQ(get(longCount, u"zzz"), "<null>");
  std::vector<corehelp::tpf::Entry> entries;
  EXPECT_EQ(corehelp::tpf::listEntries(longCount, entries), corehelp::tpf::Status::BadDirectory);
  // Damage to an entry after the one asked for does not matter.
  Bytes laterDamaged = good;
  // Zeroes the stored length of b, which a lookup of b would refuse.
  putI32(laterDamaged, static_cast<size_t>(offB), 0);
  fixDigest(laterDamaged);
  EXPECT_EQ(get(laterDamaged, u"a"), "alpha");
}

// The length before an entry's stream, the entry count and the directory
// around their boundaries. The package is two entries, "a" then "e" (empty
// text, so its stream is the four length bytes alone), and the last entry's
// stream ends the file.
TEST_F(Tpf, LengthsAndCountsAroundTheirBoundaries) {
  const Bytes good = buildPackage({{"a", textBytes("alpha")}, {"e", {}}});
  const size_t dirE = 57 + 24;
  const size_t offE = good[dirE + 20] | good[dirE + 21] << 8;
  ASSERT_EQ(good.size(), offE + 4 + 4);  // L, then a stream of four bytes
  const size_t dirA = 57;
  const size_t offA = good[dirA + 20] | good[dirA + 21] << 8;
  // The streams lie back to back, so the one for a is what lies between the two offsets, less its
  // own four length bytes.
  const int32_t streamA = static_cast<int32_t>(offE - offA - 4);

  // Each row overwrites one 32-bit value. An L of 5 at offE would need offE + 4 + 5 bytes, one
  // more than the file has. An L one too long for a takes in the first byte of the next entry, and
  // the text still comes out whole. The offset of the last four bytes makes the text length of the
  // empty entry be read as L, and the value 0 is refused.
  struct Case {
    const char* name;
    size_t at;  // where the value goes
    int32_t value;
    const char16_t* entry;
    const char* expect;
  } cases[] = {
      {"L of 3", offE, 3, u"e", "<null>"},
      {"L of 4", offE, 4, u"e", ""},
      {"L of 5: one byte past the file", offE, 5, u"e", "<null>"},
      {"L of the whole stream", offA, streamA, u"a", "alpha"},
      {"L one past the stream is still in the file", offA, streamA + 1, u"a", "alpha"},
      {"count 1 lists a alone", 53, 1, u"e", "<null>"},
      {"count 1 still finds a", 53, 1, u"a", "alpha"},
      {"count 2", 53, 2, u"e", ""},
      {"count 3: the third entry is never reached", 53, 3, u"e", ""},
      {"offset of the last four bytes", dirE + 20, static_cast<int32_t>(good.size() - 4), u"e", "<null>"},
      {"offset of the last three bytes", dirE + 20, static_cast<int32_t>(good.size() - 3), u"e", "<null>"},
      {"offset of the file's end", dirE + 20, static_cast<int32_t>(good.size()), u"e", "<null>"},
  };
  for (const auto& c : cases) {
    Bytes p = good;
    putI32(p, c.at, c.value);
    fixDigest(p);
    EXPECT_EQ(get(p, c.entry), c.expect) << c.name;
  }

  // The listing needs the whole directory the count states: as many entries
  // as the bytes after offset 57 hold, and one more.
  const size_t fits = (good.size() - 57) / 24;
  for (const size_t count : {fits - 1, fits, fits + 1}) {
    Bytes p = good;
    putI32(p, 53, static_cast<int32_t>(count));
    fixDigest(p);
    std::vector<corehelp::tpf::Entry> entries;
    EXPECT_EQ(corehelp::tpf::listEntries(p, entries),
              count <= fits ? corehelp::tpf::Status::Ok : corehelp::tpf::Status::BadDirectory)
        << count;
    if (count <= fits) EXPECT_EQ(entries.size(), count);
  }
}

// The largest package read is 256 MiB, judged on the file before it is read
// whole: sparse files of that size and one byte more.
TEST_F(Tpf, PackageSizeCapIs256MiB) {
  const auto path = dir.path / "sparse.tpf";
  for (const uint64_t size : {uint64_t{256} << 20, (uint64_t{256} << 20) + 1}) {
    // Creates the file, or empties the one from the round before, so that truncate can stretch it
    // to the size without writing data.
    testutil::writeFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    std::vector<uint8_t> bytes;
    // Only reads the file. The magic and digest are checked elsewhere, so a file of zeros counts
    // as Ok here.
    const auto status = corehelp::tpf::readPackageFile(path, bytes);
    EXPECT_EQ(status, size <= (uint64_t{256} << 20) ? corehelp::tpf::Status::Ok : corehelp::tpf::Status::TooLarge)
        << size;
    EXPECT_EQ(bytes.size(), status == corehelp::tpf::Status::Ok ? size : 0u) << size;
  }
}

TEST_F(Tpf, MissingFileAndArguments) {
  int len = 5;
  EXPECT_EQ(TPFOperator_GetCharArray(h, u"/nonexistent/x.tpf", u"a", &len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(TPFOperator_GetCharArray(nullptr, u"/x", u"a", &len), nullptr);
  // The length pointer is optional, also when the call fails.
  EXPECT_EQ(TPFOperator_GetCharArray(h, nullptr, u"a", nullptr), nullptr);
  const std::string folder8 = dir.path.string();
  const std::u16string folder(folder8.begin(), folder8.end());
  // A folder exists and has a name like any file, yet it must give null as a missing one does.
  EXPECT_EQ(TPFOperator_GetCharArray(h, folder.c_str(), u"a", &len), nullptr);
  TPFOperator_destroy(nullptr);
}

TEST_F(Tpf, DataStaysValidUntilTheNextCall) {
  const Bytes pkg = buildPackage({{"x", textBytes(std::string(5000, 'x'))}, {"y", textBytes("why")}});
  const auto path = save(pkg);
  int lx = 0, ly = 0;
  const char* x = TPFOperator_GetCharArray(h, path.c_str(), u"x", &lx);
  ASSERT_NE(x, nullptr);
  // The text is compared before the second lookup, since that call gives up the buffer x points
  // into. After it only y may be read.
  EXPECT_EQ(std::string(x, lx), std::string(5000, 'x'));
  const char* y = TPFOperator_GetCharArray(h, path.c_str(), u"y", &ly);
  ASSERT_NE(y, nullptr);
  EXPECT_STREQ(y, "why");
}

}  // namespace
