/*
 * Checks the section index format and the download file built on it against bytes written by hand.
 * Golden and goldenIndex build an index without using the encoder, so an error shared by encoder
 * and decoder still shows up; the damage tests then change single fields and recompute just the
 * checksums that should still match. The SectionFileTest cases go through real files in a
 * temporary folder: open, write, close, then read the raw bytes or open again to resume.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "update_engine/crc16.h"
#include "update_engine/section_file.h"
#include "update_engine/section_index.h"

using namespace velmora::update;
namespace fs = std::filesystem;

namespace {

// The index as the layout table lays it out, written field by field.
struct Golden {
  std::vector<uint8_t> b;
  // Stores the low byte first, in place, so the buffer must already reach past at + 3.
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
  void u64(size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
  // The range is half open: from is included, to is not. The 16-bit result is stored through u32,
  // which leaves the upper two bytes zero.
  uint16_t crc(size_t from, size_t to) const { return Crc16(&b[from], to - from); }
};

Golden goldenIndex(const std::string& text, const std::vector<std::pair<uint64_t, std::pair<uint64_t, uint64_t>>>& recs) {
  const size_t m = text.size();
  // Rounds down to a multiple of four and adds a whole word, so at least one zero byte follows the
  // text: m = 28 also gives 32, and m = 1 gives 4.
  const size_t L = m - m % 4 + 4;
  Golden g;
  g.b.assign(24 + L + 32 * recs.size(), 0);
  uint64_t total = 0;
  for (auto& r : recs) total += r.first;
  g.u32(4, uint32_t(recs.size()));
  g.u64(8, total);
  g.u32(20, uint32_t(L));
  // The checksum at 16 covers only the length field at 20 and has to be stored before the one at
  // 0, whose range from 4 to the end of the name area includes it.
  g.u32(16, g.crc(20, 24));
  std::memcpy(&g.b[24], text.data(), m);
  g.u32(0, g.crc(4, 24 + L));
  for (size_t i = 0; i < recs.size(); ++i) {
    size_t r = 24 + L + 32 * i;
    g.u64(r, recs[i].first);
    // Each record holds its length and two copies of the progress, at r + 12 and r + 24. Each copy
    // has its own checksum in the four bytes before it, so one can be damaged without the other.
    g.u64(r + 12, recs[i].second.first);
    g.u32(r + 8, g.crc(r + 12, r + 20));
    g.u64(r + 24, recs[i].second.second);
    g.u32(r + 20, g.crc(r + 24, r + 32));
  }
  return g;
}

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(SectionIndex, Crc16IsModbusWithItsCheckValue) {
  EXPECT_EQ(Crc16("123456789", 9), 0x4B37);
  EXPECT_EQ(Crc16("", 0), 0xFFFF);
}

TEST(SectionIndex, EncodesTheLayoutByteForByte) {
  // m = 29 gives L = 32; m = 4 gives L = 8 (a whole word of zeros follows).
  for (std::string text : {std::string("Wed, 21 Oct 2015 07:28:00 GMT"), std::string("abcd"), std::string("x")}) {
    // Section starts are not stored in the records. The decoder adds up the lengths before a
    // section, which is why the second one comes back with start 100.
    SectionIndex idx{text, 300, {{0, 100, 40, 1}, {100, 200, 0, 1}}};
    Golden g = goldenIndex(text, {{100, {40, 40}}, {200, {0, 0}}});
    EXPECT_EQ(EncodeSectionIndex(idx), g.b) << text;
    auto back = DecodeSectionIndex(g.b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modification, text);
    EXPECT_EQ(back->total, 300u);
    ASSERT_EQ(back->sections.size(), 2u);
    EXPECT_EQ(back->sections[1].start, 100u);
    EXPECT_EQ(back->sections[0].done, 40u);
  }
  EXPECT_TRUE(EncodeSectionIndex(SectionIndex{"", 5, {{0, 5, 0, 1}}}).empty());
}

// Both copies are checked before they are compared, so a valid 60 beats a damaged 90. The selector
// comes back naming the copy that was not taken: 2 after A, 1 after B.
TEST(SectionIndex, PicksTheValidOrLargerCopy) {
  struct Case {
    const char* name;
    uint64_t a, b;
    bool spoilA, spoilB;
    bool ok;
    uint64_t done;
    uint32_t selector;
  } cases[] = {
      {"tie takes A", 50, 50, false, false, true, 50, 2},
      {"A larger", 60, 50, false, false, true, 60, 2},
      {"B larger", 50, 60, false, false, true, 60, 1},
      {"A corrupt takes B", 90, 60, true, false, true, 60, 1},
      {"B corrupt takes A", 40, 90, false, true, true, 40, 2},
      {"both corrupt fails", 40, 90, true, true, false, 0, 0},
  };
  for (const auto& c : cases) {
    Golden g = goldenIndex("Tue, 01 Jan 2030 00:00:00 GMT", {{100, {c.a, c.b}}});
    const size_t r = 24 + 32;
    // Flips one bit in the second byte of copy A and leaves its checksum alone; the next line does
    // the same to copy B.
    if (c.spoilA) g.b[r + 13] ^= 0x40;
    if (c.spoilB) g.b[r + 25] ^= 0x40;
    auto idx = DecodeSectionIndex(g.b);
    ASSERT_EQ(bool(idx), c.ok) << c.name;
    if (!idx) continue;
    EXPECT_EQ(idx->sections[0].done, c.done) << c.name;
    EXPECT_EQ(idx->sections[0].selector, c.selector) << c.name;
  }
}

TEST(SectionIndex, DamagedFilesAreRefused) {
  const std::string text = "Tue, 01 Jan 2030 00:00:00 GMT";
  struct Case {
    const char* name;
    std::function<void(Golden&)> spoil;
  } cases[] = {
      {"header crc", [](Golden& g) { g.b[16] ^= 1; }},
      {"name crc", [](Golden& g) { g.b[30] ^= 1; }},
      {"truncated", [](Golden& g) { g.b.pop_back(); }},
      {"extra byte", [](Golden& g) { g.b.push_back(0); }},
      {"name area above 1024",
       [](Golden& g) {
         // A consistent file with L = 1028: right size and CRCs, still refused.
         g.b.assign(24 + 1028 + 32, 0);
         g.u32(4, 1);
         g.u64(8, 10);
         g.u32(20, 1028);
         g.u32(16, g.crc(20, 24));
         g.b[24] = 'x';
         g.u32(0, g.crc(4, 24 + 1028));
         size_t r = 24 + 1028;
         g.u64(r, 10);
         g.u32(r + 8, g.crc(r + 12, r + 20));
         g.u32(r + 20, g.crc(r + 24, r + 32));
       }},
      {"section count far beyond the file",
       [](Golden& g) {
         // The count is chosen to wrap: 0x08000001 records of 32 bytes are 0x100000020 bytes,
         // which is 32 in 32-bit arithmetic and would match the single record present.
         g.u32(4, 0x08000001);
         g.u32(0, g.crc(4, g.b.size() - 32));
       }},
      {"lengths not adding up",
       [&](Golden& g) {
         g = goldenIndex(text, {{100, {0, 0}}, {200, {0, 0}}});
         // The sections add up to 300. The checksum is renewed after the change, so only the sum
         // can give the file away.
         g.u64(8, 301);
         g.u32(0, g.crc(4, 24 + 32));
       }},
      {"done beyond length", [&](Golden& g) { g = goldenIndex(text, {{100, {101, 101}}}); }},
  };
  for (const auto& c : cases) {
    Golden g = goldenIndex(text, {{100, {0, 0}}});
    // The untouched index must decode first, or a refusal below would prove nothing about the
    // damage.
    ASSERT_TRUE(DecodeSectionIndex(g.b));
    c.spoil(g);
    EXPECT_FALSE(DecodeSectionIndex(g.b)) << c.name;
  }
}

TEST(SectionIndex, IndexNameIsCutWithinTheFileName) {
  struct Case {
    const char* path;
    const char* index;
  } cases[] = {
      {"/d/setup.exe", "/d/setup.idx"},
      {"/d/My.Docs/setup", "/d/My.Docs/setup.idx"},
      {"setup", "setup.idx"},
      {"a.b.c", "a.b.idx"},
      {"/d/.hidden", "/d/.hidden.idx"},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexPathFor(c.path), c.index) << c.path;
}

class SectionFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart. Leftovers are removed first, since an old
    // index could be resumed by mistake.
    dir = fs::temp_directory_path() / ("secfile-" + std::to_string(getpid()) + "-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "pkg.bin").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  std::string path;
  RemoteFileInfo info{"Tue, 01 Jan 2030 00:00:00 GMT", 1000, true};
};

TEST_F(SectionFileTest, ProgressCopiesAreWrittenInTurnAndResumeTakesTheLarger) {
  {
    CSectionFile f;
    ASSERT_TRUE(f.Open(path, info, 3, false));
    // 1000 / 3 is 333, so the sections start at 0, 333 and 666, and the last runs to 1000.
    EXPECT_EQ(f.GetSectionLength(2), 334u);  // the last section takes the remainder
    EXPECT_EQ(f.GetSectionStart(2), 666u);
    EXPECT_EQ(f.Write(0, "abcdefgh", 5), 5u);  // copy A = 5
    EXPECT_EQ(f.Write(0, "ijklmnop", 3), 3u);  // copy B = 8
    // Section 0 holds 333 bytes and 8 are done, so 325 of the 400 are taken. The section number 7
    // in the next write does not exist, and nothing is written.
    EXPECT_EQ(f.Write(0, std::string(400, 'z').data(), 400), 325u);  // capped at the section's end
    EXPECT_EQ(f.Write(7, "x", 1), 0u);
  }
  auto bytes = readFile(IndexPathFor(path));
  ASSERT_EQ(bytes.size(), 24u + 32 + 32 * 3);
  auto u64at = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(bytes[at + i]) << (8 * i);
    return v;
  };
  const size_t r0 = 24 + 32;
  EXPECT_EQ(u64at(r0 + 12), 333u);  // third write went to A again
  // B still holds the progress before the last write, so damage to A would set the section back to
  // 8 instead of losing it.
  EXPECT_EQ(u64at(r0 + 24), 8u);
  auto data = readFile(DataPathFor(path));
  ASSERT_EQ(data.size(), 1000u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "abcdeijk");

  CSectionFile again;
  ASSERT_TRUE(again.Open(path, info, 1, true));
  // The stored index decides the number of sections; the 1 asked for here is ignored on a resume.
  EXPECT_EQ(again.GetSectionCount(), 3u);
  EXPECT_EQ(again.GetSectionDone(0), 333u);
  EXPECT_EQ(again.GetSectionDone(1), 0u);
}

TEST_F(SectionFileTest, ResumeNeedsTheSameServerFile) {
  {
    CSectionFile f;
    ASSERT_TRUE(f.Open(path, info, 1, false));
    f.Write(0, "hello", 5);
  }
  struct Case {
    const char* name;
    RemoteFileInfo info;
    uint64_t done;
  } cases[] = {
      {"same, other case", {"TUE, 01 JAN 2030 00:00:00 gmt", 1000, true}, 5},
      {"other modification", {"Wed, 02 Jan 2030 00:00:00 GMT", 1000, true}, 0},
      {"other size", {"Tue, 01 Jan 2030 00:00:00 GMT", 999, true}, 0},
      {"no Last-Modified", {"Tue, 01 Jan 2030 00:00:00 GMT", 1000, false}, 0},
  };
  for (const auto& c : cases) {
    CSectionFile f;
    // A mismatch does not make Open fail. It starts over with nothing done, so callers must look
    // at the progress to tell a resume from a fresh start.
    ASSERT_TRUE(f.Open(path, c.info, 1, true)) << c.name;
    EXPECT_EQ(f.GetSectionDone(0), c.done) << c.name;
    // Closed before another object opens the same path below.
    f.Close();
    // Puts the resumable state back for the next case.
    CSectionFile reset;
    ASSERT_TRUE(reset.Open(path, info, 1, false));
    reset.Write(0, "hello", 5);
  }
}

TEST_F(SectionFileTest, EmptyFileCannotBeOpened) {
  CSectionFile f;
  EXPECT_FALSE(f.Open(path, RemoteFileInfo{"x", 0, true}, 1, false));
}
