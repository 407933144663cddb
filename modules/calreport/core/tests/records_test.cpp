// The record set: its image, the project-file storage read back by an
// independent reader, damaged images, the record date and the merge of a
// download into the kept records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "calreport/storage.h"
#include "fixture_records.h"
#include "modkit/compress.h"
#include "modkit/module_storage.h"
#include "test_support.h"

namespace calreport {
namespace {

using stationsim::Date6;
using stationsim::RecordSpec;
using stationsim::SensorSpec;
using testing::MakeRecord;

// A record that differs from the default only in its dates, source and number of sensors. Its
// displayed date is already set, because MakeRecord derives it from the two test dates.
EventAll Dated(Date6 cal, Date6 bump, uint8_t src = kSourceStationList, int sensors = 1) {
  RecordSpec spec;
  spec.calDate = cal;
  spec.bumpDate = bump;
  EventAll r = MakeRecord(spec, std::vector<SensorSpec>(static_cast<size_t>(sensors)));
  r.source[source::kSource] = src;
  return r;
}

CModuleData TwoRecords() {
  CModuleData set;
  // SaveModuleData writes nothing for an unmodified set, so the storage tests need this flag.
  set.modified = 1;
  // The two records differ in shape, two results and a gas against one result and none, so a wrong
  // count or offset in the image can't cancel out between them.
  set.records.push_back(MakeRecord(RecordSpec{}, {SensorSpec{}, testing::Oxygen(1)}, {stationsim::GasSpec{}}));
  set.records.push_back(Dated({{24, 6, 1, 8, 0, 0}}, {{0, 0, 0, 0, 0, 0}}, kSourceInstrument));
  set.records[1].source[source::kIndex] = 7;
  return set;
}

TEST(ModelImage, RoundTripsEveryStoredField) {
  CModuleData set = TwoRecords();
  auto image = set.SaveModelStream();
  // 6 + per record 564 + 128 G + 384 R; the 564 hold the 128 source bytes.
  size_t body = 6 + (564 + 128 + 2 * 384) + (564 + 384);
  // 6 + 1460 + 948 = 2414 bytes. The length field at the front doesn't count its own four bytes
  // and holds 2410.
  ASSERT_EQ(image.size(), body);
  EXPECT_EQ(U32(image, 0), body - 4);
  auto back = ParseModelImage(image);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->records.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // IsSameRecord ignores the source block, so it is compared separately, and only over the 128
    // bytes that the image stores.
    EXPECT_TRUE(back->records[i].IsSameRecord(set.records[i]));
    EXPECT_EQ(0, std::memcmp(back->records[i].source.data(), set.records[i].source.data(), 128));
  }
}

TEST(ModelImage, EmptySetIsSixBytes) {
  CModuleData set;
  auto image = set.SaveModelStream();
  // A length of 2, covering just the record count, followed by the 16-bit count 0.
  EXPECT_EQ(image, (std::vector<uint8_t>{2, 0, 0, 0, 0, 0}));
}

TEST(ModelImage, OlderImageWithoutSourceBlocksLeavesThemZero) {
  auto image = TwoRecords().SaveModelStream();
  // The source blocks of all records stand together at the end, so cutting 256 bytes removes both
  // and nothing else. The length field still holds the old size, and the image has to load
  // regardless.
  image.resize(image.size() - 2 * 128);
  auto back = ParseModelImage(image);
  ASSERT_TRUE(back);
  for (const auto& r : back->records) EXPECT_EQ(r.source, Block384{});
}

TEST(ModelImage, DamagedImagesAreRefusedAndKeepTheSet) {
  const auto good = TwoRecords().SaveModelStream();
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  // The offsets below follow the layout: 4 bytes length and 2 bytes record count, then per record
  // a 384-byte entry, a 4-byte gas count, 128 bytes per gas, a 4-byte result count, 384 bytes per
  // result, another 4-byte field and 40 more bytes. The first record has one gas and two results,
  // hence the 128 and 768.
  std::vector<Case> cases;
  // Cut short at every field boundary of the first record.
  for (size_t cut : {0, 3, 5, 6 + 100, 6 + 384 + 2, 6 + 388 + 64, 6 + 388 + 128 + 2, 6 + 392 + 128 + 500,
                     6 + 392 + 128 + 768 + 2, 6 + 396 + 128 + 768 + 20})
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut))});
  auto lyingGas = good;
  // 0x10000000 items of 128 bytes are 2^35 bytes, which is 0 in 32-bit arithmetic. A size check
  // done in 32 bits would let this count through.
  PutU32(lyingGas, 6 + 384, 0x10000000);
  cases.push_back({"gas count beyond the image", lyingGas});
  auto lyingResults = good;
  PutU32(lyingResults, 6 + 388 + 128, 0xFFFFFFFF);
  cases.push_back({"result count beyond the image", lyingResults});
  auto lyingRecords = good;
  // The image holds two records, so reading 60000 has to run out of data and be refused.
  PutU16(lyingRecords, 4, 60000);
  cases.push_back({"record count beyond the image", lyingRecords});

  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.image.size()));
    CModuleData kept = TwoRecords();
    // The load has to parse everything before it touches the set; otherwise a late error would
    // leave half of the new records in place of the old ones.
    EXPECT_FALSE(kept.LoadModelStream(c.image));
    ASSERT_EQ(kept.records.size(), 2u);
    EXPECT_TRUE(kept.records[0].IsSameRecord(TwoRecords().records[0]));
  }
  // Partial source blocks: the records load, the sources stay zero.
  auto partial = good;
  // Leaves 192 of the 256 source bytes. The first record's 128 are complete, yet its source must
  // stay zero too: the blocks are taken all together or not at all.
  partial.resize(partial.size() - 64);
  auto back = ParseModelImage(partial);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->records[0].source, Block384{});
}

// Each test works on its own project file in a temporary directory.
class Storage : public ::testing::Test {
protected:
  velmora::testsupport::TempDir dir;
  std::filesystem::path project = dir / "project.vel";
  // The host has made the project file before a module saves into it.
  void SetUp() override {
    CModuleStorage file(project, nullptr);
    ASSERT_TRUE(file.OpenFile(true, true));
    ASSERT_TRUE(file.Commit());
  }
  // Counts the callbacks over a whole test, so a test can check that a load reported its change
  // once, or that failed loads reported none.
  struct Counter : ModelNotifier {
    int changed = 0, modified = 0;
    void DataChanged() override { ++changed; }
    void ContentModified() override { ++modified; }
  } notes;
};

TEST_F(Storage, StreamsReadByAnIndependentReader) {
  CModuleData kept = TwoRecords();
  ASSERT_EQ(0, SaveModuleData(project, nullptr, kept));
  std::vector<uint8_t> expectedCompressed;
  // Compresses the same image separately to learn the size the S1 stream should announce.
  ASSERT_TRUE(CompressByteArray(kept.SaveModelStream(), expectedCompressed));
  // S1 is a little-endian 32-bit length followed by the compressed image. S2 is 17 bytes: the
  // version 1, then the MD5 of the compressed bytes without the length. A failed assert ends
  // Python with a nonzero exit code, which the check below catches.
  const char* script = R"(
import hashlib, olefile, struct, sys
ole = olefile.OleFileIO(sys.argv[1])
s1 = ole.openstream(['CALI_REPORT', 'S1']).read()
s2 = ole.openstream(['CALI_REPORT', 'S2']).read()
count = struct.unpack('<I', s1[:4])[0]
assert count == len(s1) - 4, (count, len(s1))
assert len(s2) == 17 and s2[0] == 1
assert s2[1:] == hashlib.md5(s1[4:]).digest()
print(count)
)";
  auto out = velmora::testsupport::python(script, {project.string()});
  ASSERT_EQ(out.exitCode, 0);
  EXPECT_EQ(std::stoul(out.out), expectedCompressed.size());

  CModuleData loaded;
  ASSERT_EQ(0, LoadModuleData(project, nullptr, loaded, &notes));
  // A loaded set is flagged as modified, so a later save writes it.
  EXPECT_EQ(loaded.modified, 1);
  EXPECT_EQ(notes.changed, 1);
  ASSERT_EQ(loaded.records.size(), 2u);
  EXPECT_TRUE(loaded.records[1].IsSameRecord(kept.records[1]));
}

// Saving an untouched set reports success without writing. Here that set is empty, so a write
// would replace the two stored records with none.
TEST_F(Storage, UnmodifiedSetLeavesTheFileAlone) {
  CModuleData kept = TwoRecords();
  ASSERT_EQ(0, SaveModuleData(project, nullptr, kept));
  auto before = velmora::testsupport::readFile(project);
  CModuleData empty;
  EXPECT_EQ(0, SaveModuleData(project, nullptr, empty));
  EXPECT_EQ(before, velmora::testsupport::readFile(project));
}

TEST_F(Storage, DamagedStorageKeepsThePreviousRecords) {
  CModuleData kept = TwoRecords();
  ASSERT_EQ(0, SaveModuleData(project, nullptr, kept));
  // Version 2 and a wrong digest, written by Python over the good file.
  for (const char* damage : {"s2[0] = 2", "s2[5] ^= 1"}) {
    SCOPED_TRACE(damage);
    auto copy = dir / "damaged.vel";
    // Each round starts again from the good file, so the second damage is tested alone and not on
    // top of the first.
    std::filesystem::copy_file(project, copy, std::filesystem::copy_options::overwrite_existing);
    std::string script = std::string(R"(
import olefile, sys
ole = olefile.OleFileIO(sys.argv[1], write_mode=True)
s2 = bytearray(ole.openstream(['CALI_REPORT', 'S2']).read())
)") + damage + R"(
ole.write_stream(['CALI_REPORT', 'S2'], bytes(s2))
ole.close()
)";
    ASSERT_EQ(0, velmora::testsupport::python(script, {copy.string()}).exitCode);
    CModuleData target = TwoRecords();
    // One record against the two in the file: a size of 1 after the load shows that the set wasn't
    // replaced.
    target.records.pop_back();
    EXPECT_EQ(0xFFFD, LoadModuleData(copy, nullptr, target, &notes));
    EXPECT_EQ(target.records.size(), 1u);
  }
  // Neither refused load may announce new data, since the set is unchanged.
  EXPECT_EQ(notes.changed, 0);
  CModuleData target;
  EXPECT_EQ(0xFFFD, LoadModuleData(dir / "missing.vel", nullptr, target, &notes));
}

// The date bytes are year since 2000, month, day, hour, minute, second. An impossible date such as
// 30 February or all zeros loses to a valid one. If both are impossible, the calibration date is
// shown as it stands, here with month 13.
TEST(RecordDate, PicksTheLaterValidDate) {
  struct Case {
    Date6 cal, bump;
    const char16_t* text;
  } cases[] = {
      {{{24, 5, 6, 9, 0, 0}}, {{24, 5, 6, 10, 0, 0}}, u"2024/05/06 10:00:00"},
      {{{24, 5, 7, 9, 0, 0}}, {{24, 5, 6, 10, 0, 0}}, u"2024/05/07 09:00:00"},
      {{{24, 2, 30, 9, 0, 0}}, {{24, 5, 6, 10, 0, 0}}, u"2024/05/06 10:00:00"},
      {{{24, 5, 6, 9, 0, 0}}, {{0, 0, 0, 0, 0, 0}}, u"2024/05/06 09:00:00"},
      {{{24, 13, 1, 0, 0, 0}}, {{24, 1, 1, 24, 0, 0}}, u"2024/13/01 00:00:00"},
  };
  for (const auto& c : cases) {
    EventAll r = Dated(c.cal, c.bump);
    EXPECT_EQ(r.DateText(), c.text);
  }
}

TEST(RecordSet, ComparisonsAndRemoval) {
  CModuleData a = TwoRecords(), b = TwoRecords();
  EXPECT_TRUE(a.IsSameDateList(b));
  // Same records in another order: the date list comparison depends on position.
  std::swap(b.records[0], b.records[1]);
  EXPECT_FALSE(a.IsSameDateList(b));
  EventAll other = a.records[0];
  // Where a record came from isn't part of its identity, so a changed source still compares equal.
  other.source[source::kSource] = 99;
  EXPECT_TRUE(other.IsSameRecord(a.records[0]));
  other.gases[0][100] ^= 1;  // beyond the first 68 bytes of the item
  EXPECT_TRUE(other.IsSameRecord(a.records[0]));
  other.results[0][300] ^= 1;
  EXPECT_FALSE(other.IsSameRecord(a.records[0]));
  // The arguments are a start index and a count. Two records from index 1 reach past the end of a
  // set of two, and the call must refuse without removing the one that does exist.
  EXPECT_FALSE(a.RemoveAt(1, 2));
  // A start beyond the end is refused even when there is nothing to remove.
  EXPECT_FALSE(a.RemoveAt(3, 0));
  EXPECT_TRUE(a.RemoveAt(0, 1));
  EXPECT_EQ(a.records.size(), 1u);
}

// Each case merges a download into a kept set and checks the resulting dates in order, and where
// given, whether each record has details. Records are matched by their dates, and details already
// held are never given up for a list-only copy.
TEST(Merge, Table) {
  const Date6 d1{{24, 1, 1, 8, 0, 0}}, d2{{24, 2, 1, 8, 0, 0}}, d3{{24, 3, 1, 8, 0, 0}}, none{{0, 0, 0, 0, 0, 0}};
  // Turns a record into one known from the device's list only: no sensor results and the details
  // flag cleared.
  auto listOnly = [](EventAll r) {
    r.results.clear();
    r.detailsPresent = 0;
    return r;
  };
  struct Case {
    const char* what;
    std::vector<EventAll> kept, downloaded;
    std::vector<std::u16string> dates;  // the kept set afterwards
    // The expected detailsPresent of each kept record. An empty list leaves the flags unchecked
    // for that case.
    std::vector<uint32_t> details;
  };
  EventAll event = Dated(d3, none, kSourceStationEvent);
  // The event repeats the list record d1's two dates in its Event.lst entry.
  EventAll listRecord = Dated(d1, d2);
  EventAll duplicate = Dated(d3, none, kSourceStationEvent);
  // Puts the list record's calibration date at byte 80 and its bump date at byte 72 of the event's
  // source entry. The merge must recognise the duplicate by these copies, because its own date,
  // d3, matches no list record.
  std::memcpy(duplicate.source.data() + 80, listRecord.entry.data() + entry::kCalDate, 6);
  std::memcpy(duplicate.source.data() + 72, listRecord.entry.data() + entry::kBumpDate, 6);
  std::vector<Case> cases = {
      {"same dates keep the stored contents",
       {Dated(d1, none)}, {listOnly(Dated(d1, none, kSourceInstrument))}, {u"2024/01/01 08:00:00"}, {1}},
      {"fresh details are not replaced by an empty kept copy",
       {listOnly(Dated(d1, none))}, {Dated(d1, none)}, {u"2024/01/01 08:00:00"}, {1}},
      {"sorted by date", {}, {Dated(d3, none), Dated(d1, none)}, {u"2024/03/01 08:00:00", u"2024/01/01 08:00:00"}, {}},
      {"records with details the device dropped stay",
       {Dated(d2, none)}, {Dated(d1, none)}, {u"2024/01/01 08:00:00", u"2024/02/01 08:00:00"}, {1, 1}},
      {"list-only records the device dropped go", {listOnly(Dated(d2, none))}, {Dated(d1, none)},
       {u"2024/01/01 08:00:00"}, {1}},
      {"an event repeating a list record's dates is dropped", {}, {listRecord, duplicate, event},
       {u"2024/02/01 08:00:00"}, {}},
  };
  // Sorting puts d1 first in the third case.
  cases[2].dates = {u"2024/01/01 08:00:00", u"2024/03/01 08:00:00"};
  // The duplicate and the event share d3; only the duplicate goes.
  cases[5].dates = {u"2024/02/01 08:00:00", u"2024/03/01 08:00:00"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CModuleData kept, down;
    kept.records = c.kept;
    down.records = c.downloaded;
    kept.MergeDownloaded(down);
    // Set after every merge, even when the dates are the same as before.
    EXPECT_EQ(kept.modified, 1);
    std::vector<std::u16string> dates;
    for (const auto& r : kept.records) dates.push_back(r.DateText());
    EXPECT_EQ(dates, c.dates);
    for (size_t i = 0; i < c.details.size() && i < kept.records.size(); ++i)
      EXPECT_EQ(kept.records[i].detailsPresent, c.details[i]) << i;
  }
  // A kept record taken over keeps the downloaded record's source entry.
  CModuleData kept, down;
  kept.records = {Dated(d1, none, kSourceStationList)};
  down.records = {listOnly(Dated(d1, none, kSourceInstrument))};
  kept.MergeDownloaded(down);
  // The two sides are combined: the origin is the download's, since it tells where the record is
  // on the device now, while the results are those kept from before, as the download had none.
  EXPECT_EQ(kept.records[0].Source(), kSourceInstrument);
  EXPECT_FALSE(kept.records[0].results.empty());
}

}  // namespace
}  // namespace calreport
