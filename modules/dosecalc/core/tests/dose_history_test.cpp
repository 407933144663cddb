// The history records, their image and their storage, read back by
// python3-olefile as an independent reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "dosecalc/dose_history.h"
#include "platform/compound_file.h"
#include "test_support.h"

namespace dosecalc {
namespace {

namespace fs = std::filesystem;
using velmora::testsupport::python;

// A fixed moment, 17 December 2026, 09:minute:30.250. The third value, 4, is the day of week and
// comes before the day, as in the stored record.
DoseRecord At(uint16_t minute, uint32_t dose) {
  DoseRecord r;
  r.time = SystemTime{2026, 12, 4, 17, 9, minute, 30, 250};
  r.dose = dose;
  return r;
}

TEST(DoseRecordCodec, FieldsSitAtTheirOffsetsLittleEndian) {
  uint8_t b[kRecordSize];
  // Filled with a non-zero pattern so that the zero check on the tail proves EncodeRecord wrote
  // those bytes.
  std::fill(std::begin(b), std::end(b), uint8_t(0xAA));
  EncodeRecord(At(59, 0x01020304), b);
  EXPECT_EQ(b[0], 0xEA);  // 2026 = 0x07EA
  EXPECT_EQ(b[1], 0x07);
  EXPECT_EQ(b[2], 12);
  EXPECT_EQ(b[4], 4);   // day of week
  EXPECT_EQ(b[6], 17);  // day
  EXPECT_EQ(b[10], 59);
  EXPECT_EQ(b[14], 250);
  // The dose 0x01020304 has its lowest byte at offset 16 and its highest at 19.
  EXPECT_EQ(b[16], 0x04);
  EXPECT_EQ(b[19], 0x01);
  for (size_t i = 20; i < kRecordSize; ++i) EXPECT_EQ(b[i], 0) << i;
  DoseRecord back = DecodeRecord(b);
  EXPECT_EQ(back.dose, 0x01020304u);
  EXPECT_EQ(back.time.wMinute, 59);
  EXPECT_EQ(back.time.wMilliseconds, 250);
}

TEST(DoseImage, ParsesOnlyWholeCountedImages) {
  std::vector<DoseRecord> two = {At(1, 300), At(2, 0)};
  const auto good = BuildImage(two);
  ASSERT_EQ(good.size(), 4 + 2 * kRecordSize);
  // Two records of 52 bytes make a count of 104, which fits in the lowest byte.
  EXPECT_EQ(good[0], 104);

  // A case without a record count must be rejected. The last one claims almost 4 GiB in a
  // four-byte image, so it also shows that the size is checked before memory is reserved.
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    std::optional<size_t> records;
  } cases[] = {
      {"empty data is an empty list", {}, 0},
      {"count 0", {0, 0, 0, 0}, 0},
      {"two records", good, 2},
      {"shorter than the count", std::vector<uint8_t>(good.begin(), good.end() - 1), std::nullopt},
      {"longer than the count", [&] {
         auto b = good;
         // One byte too many: 109 bytes against a count of 104 plus 4.
         b.push_back(0);
         return b;
       }(), std::nullopt},
      {"count not a multiple of 52", [] {
         // The size agrees with the count here, 55 = 51 + 4, so only the whole-record check can
         // reject it.
         std::vector<uint8_t> b(4 + 51, 0);
         b[0] = 51;
         return b;
       }(), std::nullopt},
      {"under four bytes", {0, 0}, std::nullopt},
      {"count near 4 GiB", {0xFC, 0xFF, 0xFF, 0xFF}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = ParseImage(c.image);
    // Fatal on a mismatch, because the size comparison below reads both optionals.
    ASSERT_EQ(parsed.has_value(), c.records.has_value()) << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->size(), *c.records) << c.name;
    }
  }
}

TEST(DoseTexts, DoseColumnAndClipboard) {
  InputModuleData record;
  EXPECT_EQ(DoseText(record, 300), "300");
  record.useSvUnit = 1;
  char expected[32];
  // The first check follows the host's own conversion; the literal "3.00" after it pins the
  // result, so a change in the conversion shows up too.
  std::snprintf(expected, sizeof expected, "%.2f", InputModuleData_GetGammaShowValue(&record, 300, kDoseUnit));
  EXPECT_EQ(DoseText(record, 300), expected);
  EXPECT_EQ(DoseText(record, 300), "3.00");  // 100 µR to the µSv

  // The whole list: the old text stopped at 36 n + 75 characters, which
  // long captions (a language file allows 49 characters each) overrun.
  record.useSvUnit = 0;
  const char16_t serial[] = u"SN-0123456789ABC";
  // The literal's terminator is left out, so ClipboardText has to find the end of the 16
  // characters by itself.
  std::copy(std::begin(serial), std::end(serial) - 1, record.serialText);
  // Above 2147483647, so a dose printed as a signed number would come out negative.
  std::vector<DoseRecord> rows = {At(1, 4000000000u), At(2, 4000000000u)};
  const std::string dateCaption(49, 'D'), doseCaption(49, 'U');
  const std::string text = ClipboardText(record, dateCaption, doseCaption, rows);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("SN-0123456789ABC\r\n" + dateCaption + "\t" + doseCaption + "\r\n", 0), 0u);
  size_t lines = 0;
  // Stepping one past each hit keeps the search from finding the same row again.
  for (size_t at = 0; (at = text.find("\t4000000000\r\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, rows.size());
  // For two rows the old limit is 147. The serial and caption lines alone take 119 bytes, and each
  // row adds 13 more besides its date.
  EXPECT_GT(text.size(), 36 * rows.size() + 75);
}

// Each test gets a fresh compound file in its own temporary directory.
class DoseStorage : public ::testing::Test {
protected:
  void SetUp() override {
    project = dir.path() / "project.vel";
    // A project file as the host starts it: its own storage already there.
    auto file = velmora::CompoundFile::create(project.string());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->root().createStorage("GENERAL"));
    ASSERT_TRUE(file->commit());
  }
  // Runs the given Python lines with the project already opened as f and returns what they print,
  // so the stored bytes are judged by code that shares nothing with the writer.
  std::string Olefile(const std::string& code) {
    auto r = python("import olefile,sys,hashlib,struct\nf=olefile.OleFileIO(sys.argv[1])\n" + code,
                    {project.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
  }
  velmora::testsupport::TempDir dir;
  fs::path project;
};

TEST_F(DoseStorage, WrittenAtTheRootWithTheDigestOfS1) {
  DoseHistory h;
  // The remainder keeps the minute below 60, while the doses run from 1000 to 1100 and tell every
  // record apart.
  for (uint16_t i = 0; i < 101; ++i) h.Append(At(i % 60, 1000u + i));
  ASSERT_EQ(h.Save(project), 0);
  const std::string out = Olefile(
      "s1=f.openstream('EQUIVALENT_DOSE/S1').read()\n"
      "s2=f.openstream('EQUIVALENT_DOSE/S2').read()\n"
      "L=struct.unpack('<I',s1[:4])[0]\n"
      "print(len(s2), s2[0], s2[1:]==hashlib.md5(s1[4:4+L]).digest(), L+4==len(s1), f.exists('GENERAL'))\n");
  // S2 is 17 bytes: a leading 1 and the 16-byte MD5 of S1 without its four-byte count. The host's
  // own GENERAL storage must survive the save.
  EXPECT_EQ(out, "17 1 True True True\n");

  DoseHistory back;
  ASSERT_EQ(back.Load(project), 0);
  ASSERT_EQ(back.records().size(), 101u);
  EXPECT_EQ(back.records()[100].dose, 1100u);
  EXPECT_TRUE(back.touched());
  // Loaded and untouched: the history is written back.
  ASSERT_EQ(back.Save(project), 0);
}

TEST_F(DoseStorage, AnEmptyListRoundTrips) {
  DoseHistory h;
  h.Append(At(1, 5));
  // Clear after Append leaves an empty but touched history, which is what makes Save write it.
  h.Clear();
  ASSERT_EQ(h.Save(project), 0);
  DoseHistory back;
  // A row that is not in the file, so an empty result proves the load replaced the list.
  back.Append(At(2, 7));
  ASSERT_EQ(back.Load(project), 0);
  EXPECT_TRUE(back.records().empty());
}

TEST_F(DoseStorage, UntouchedSavesNothingAndFailedLoadsKeepTheList) {
  // Size and time are taken before the save, to show that an untouched history leaves the file
  // alone while still reporting success.
  const auto before = fs::last_write_time(project);
  const auto size = fs::file_size(project);
  DoseHistory untouched;
  ASSERT_EQ(untouched.Save(project), 0);
  EXPECT_EQ(fs::file_size(project), size);
  EXPECT_EQ(fs::last_write_time(project), before);
  EXPECT_EQ(Olefile("print(f.exists('EQUIVALENT_DOSE'))\n"), "False\n");

  DoseHistory h;
  h.Append(At(3, 9));
  // No storage yet.
  EXPECT_EQ(h.Load(project), 0xFFFD);
  ASSERT_EQ(h.records().size(), 1u);
  // A damaged digest.
  ASSERT_EQ(h.Save(project), 0);
  {
    // Flips one bit inside the stored digest and leaves S1 intact, so only the digest comparison
    // can fail. The block closes the file before Load opens it.
    auto file = velmora::CompoundFile::open(project.string());
    ASSERT_TRUE(file);
    auto st = file->root().openStorage("EQUIVALENT_DOSE");
    ASSERT_TRUE(st);
    auto s2 = st->readStream("S2");
    ASSERT_TRUE(s2);
    (*s2)[5] ^= 1;
    ASSERT_TRUE(st->writeStream("S2", std::span<const uint8_t>(*s2)));
    ASSERT_TRUE(file->commit());
  }
  // Two rows against the one stored in the file: if the failed load had replaced the list, the
  // size would show it.
  DoseHistory other;
  other.Append(At(4, 11));
  other.Append(At(5, 12));
  EXPECT_EQ(other.Load(project), 0xFFFD);
  EXPECT_EQ(other.records().size(), 2u);
  EXPECT_EQ(DoseHistory().Load(dir.path() / "missing.vel"), 0xFFFD);
}

}  // namespace
}  // namespace dosecalc
