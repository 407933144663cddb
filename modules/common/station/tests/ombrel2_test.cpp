/*
 * Checks the station model's file work against an in-memory station: chunked reads and writes, the
 * parsing of list and description images, event files, rewrites and deletes. Small builders make
 * byte images whose stated counts and lengths may contradict their content. With the fixture, a
 * test puts files or faults into the store, calls the model, and then looks at the result code,
 * the returned bytes and the station's log. Faults and log live in that one store, so they have to
 * be reset or cleared before a step that depends on them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>

#include "memory_link.h"
#include "platform/folders.h"
#include "station/ombrel2.h"

using namespace station;
using stationsim::Bytes;

namespace {

// The values step by 7 and run through all 256 before they repeat (3, 10, 17 and so on), so a lost
// or doubled byte shifts what follows and shows in a comparison.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

// The stated count and the real number of records are separate arguments, so a header can disagree
// with its file. Record r is filled with the byte r + 1, which lets a test read off which record
// was taken. Byte 7 holds the number of parts.
Bytes DescriptionFile(uint32_t statedCount, size_t records, size_t recordSize, bool system, uint8_t parts = 0) {
  Bytes b(128, 0);
  b[7] = parts;
  if (system) b[35] = static_cast<uint8_t>(statedCount);
  else for (int i = 0; i < 4; ++i) b[32 + i] = static_cast<uint8_t>(statedCount >> (8 * i));
  for (size_t r = 0; r < records; ++r)
    for (size_t i = 0; i < recordSize; ++i) b.push_back(static_cast<uint8_t>(r + 1));
  return b;
}

class Ombrel2Test : public ::testing::Test {
protected:
  Ombrel2Test() : link_(files_), model_(&link_) { model_.setPauses(0, 0); }
  // The order of the three members matters: the link refers to the store and the model points to
  // the link, and members are built in this order and destroyed in reverse.
  stationsim::StationFiles files_;
  MemoryStationLink link_;
  COmbrel2 model_;
};

TEST(ChunkPlan, Table) {
  // A chunk is at most 1024 bytes, and one of 494 (0x1EE) or 1006 (0x3EE) is split so that its
  // last byte goes alone. 1518 leaves 494 after the first full chunk and so becomes 1024, 493 and
  // 1.
  struct Case { uint32_t length; std::vector<uint32_t> plan; } cases[] = {
      {0, {}}, {2500, {1024, 1024, 452}}, {1006, {1005, 1}}, {1518, {1024, 493, 1}}, {494, {493, 1}}, {1024, {1024}}};
  for (auto& c : cases) EXPECT_EQ(ReadChunkPlan(c.length), c.plan) << c.length;
}

TEST_F(Ombrel2Test, ReadsWholeFilesAroundThe1EERule) {
  EXPECT_EQ(link_.detects, 1);
  EXPECT_EQ(model_.header().version, 21);
  for (size_t n : {0u, 1u, 494u, 1006u, 1518u, 2500u, 5000u}) {
    files_.put("F.bin", Pattern(n));
    std::vector<uint8_t> out;
    EXPECT_EQ(model_.ReadFile("F.bin", out), 0) << n;
    EXPECT_EQ(out, Pattern(n)) << n;
  }
}

TEST_F(Ombrel2Test, FailureRoads) {
  std::vector<uint8_t> out;
  // No such file: 517 and no close command.
  EXPECT_EQ(model_.ReadFile("Missing.sys", out), STATION_ERR_BAD_DATA);
  EXPECT_EQ(files_.log().back(), "5000:open Missing.sys r");

  files_.put("F.bin", Pattern(2500));
  // A chunk that comes back short ends the read with code 0 and an empty result, so a caller must
  // look at the size as well as the code. The file is still closed.
  files_.faults.shortChunkAt = 1024;
  files_.clearLog();
  EXPECT_EQ(model_.ReadFile("F.bin", out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(files_.log().back(), "5001:close");
  files_.faults.shortChunkAt.reset();

  files_.faults.failClose = true;
  EXPECT_EQ(model_.ReadFile("F.bin", out), STATION_ERR_NO_ANSWER);
  files_.faults.failClose = false;

  // A length no station file has is never allocated.
  files_.faults.lengthLie = int64_t{1} << 31;
  files_.clearLog();
  EXPECT_EQ(model_.ReadFile("F.bin", out), STATION_ERR_BAD_DATA);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(files_.log().size(), 2u);  // open and close only
  // A length a little too long reads what the station sends for it.
  files_.faults.lengthLie = 10;
  EXPECT_EQ(model_.ReadFile("F.bin", out), 0);
  EXPECT_EQ(out.size(), 2510u);
  files_.faults.lengthLie = 0;
}

TEST_F(Ombrel2Test, DescriptionFiles) {
  // With a stated count of 0 the count comes from the file's size: 3 times 84 bytes give 3, which
  // is written back into byte 35. The absent part .000 does not fail the read.
  files_.put("System.sys", DescriptionFile(0, 3, 84, true, 2));
  files_.put("System.sys.001", DescriptionFile(1, 1, 84, true));
  files_.put("Controller.sys", DescriptionFile(2, 5, 128, false));
  files_.put("Cradle.sys", DescriptionFile(0, 0, 128, false));
  files_.put("Instrument.sys", Bytes(100, 0));
  EXPECT_EQ(model_.ReadSystemSys(), 0);
  EXPECT_EQ(model_.system().header[35], 3);
  EXPECT_EQ(model_.system().count(), 3u);
  EXPECT_EQ(model_.ReadControllerSys(), 0);
  ASSERT_EQ(model_.controller().count(), 2u);
  EXPECT_EQ(model_.controller().records[0], 4);  // the last two records of the file
  EXPECT_EQ(model_.ReadCradleSys(), 0);
  EXPECT_EQ(model_.cradle().count(), 0u);
  EXPECT_EQ(model_.ReadInstrumentSys(), STATION_ERR_BAD_DATA);
}

TEST_F(Ombrel2Test, SubModuleBlocks) {
  uint8_t block[4224];
  // The filler shows that a failed read clears the block. A file longer than the block is cut: the
  // first 4224 of 5000 bytes are copied.
  std::memset(block, 0xAA, sizeof block);
  EXPECT_EQ(model_.ReadSubModuleSys("SN1", block), STATION_ERR_BAD_DATA);
  EXPECT_EQ(block[0], 0);
  files_.put("SN1\\SubModule.sys", Pattern(5000));
  EXPECT_EQ(model_.ReadSubModuleSys("SN1", block), 0);
  EXPECT_EQ(0, std::memcmp(block, Pattern(4224).data(), 4224));
}

TEST_F(Ombrel2Test, WritesReopenAfterTheLimitAndOnWrongEchoes) {
  Bytes data = Pattern(300 * 1024);
  files_.clearLog();
  ASSERT_EQ(model_.WriteFile(data.data(), static_cast<uint32_t>(data.size()), "Big.bin", 0, 200), 0);
  EXPECT_EQ(*files_.get("Big.bin"), data);
  // 300 KB are 300 chunks. Entry 0 of the log is the open and entries 1 to 200 are the first 200
  // chunks, so entry 201 is the write at 200 times 1024 = 204800. The reopen must keep what was
  // written before it, as the comparison with the whole data proves.
  auto log = files_.log();
  // Chunk 201 is written, the file reopened, and chunk 201 written again.
  EXPECT_EQ(log[201], "5004:write 204800+1024");
  EXPECT_EQ(log[202], "5001:close");
  EXPECT_EQ(log[203], "5000:open Big.bin w");
  EXPECT_EQ(log[204], "5004:write 204800+1024");

  // Four wrong answers in a row are made good by writing again; the fifth ends the write with an
  // error.
  files_.faults.wrongWriteEchoes = 4;
  EXPECT_EQ(model_.WriteFile(data.data(), 100, "Small.bin", 0, 200), 0);
  files_.faults.wrongWriteEchoes = 5;
  EXPECT_EQ(model_.WriteFile(data.data(), 100, "Small.bin", 0, 200), STATION_ERR_NO_ANSWER);
  files_.faults.wrongWriteEchoes = 0;
  EXPECT_EQ(model_.RemoveFile(std::string(129, 'x'), 1), STATION_ERR_NO_ANSWER);
  EXPECT_EQ(model_.RemoveFile("Small.bin", 1), 0);
  EXPECT_FALSE(files_.get("Small.bin"));
  EXPECT_EQ(model_.EndUpload(), 0);
}

TEST(Ombrel2Folder, ReadsFilesAndKeepsNamesInside) {
  auto dir = *velmora::makeTempFolder("station");
  std::filesystem::create_directories(dir / "QEL" / "SN1");
  std::ofstream(dir / "QEL" / "System.sys", std::ios::binary).write("0123456789", 10);
  std::ofstream(dir / "QEL" / "SN1" / "SubModule.sys", std::ios::binary) << "sub";
  // This file lies beside the station's folder and does exist, so the refusals below, with either
  // kind of slash, come from the climbing name and not from a missing file.
  std::ofstream(dir / "secret", std::ios::binary) << "outside";
  COmbrel2 model(nullptr);
  std::vector<uint8_t> out;
  EXPECT_EQ(model.ReadFile("System.sys", out), STATION_ERR_NO_ANSWER);  // neither link nor folder
  model.SetFolder(dir / "QEL");
  EXPECT_EQ(model.ReadFile("System.sys", out), 0);
  EXPECT_EQ(out.size(), 10u);
  EXPECT_EQ(model.ReadSystemSys(), STATION_ERR_BAD_DATA);  // shorter than its header
  uint8_t block[4224];
  EXPECT_EQ(model.ReadSubModuleSys("SN1", block), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 3), "sub");
  EXPECT_EQ(model.ReadFile("..\\secret", out), STATION_ERR_NO_ANSWER);
  EXPECT_EQ(model.ReadFile("../secret", out), STATION_ERR_NO_ANSWER);
  std::filesystem::remove_all(dir);
}

// ---- list files and events ----

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The name field runs from 16 to 55 and the folder from 56. The folder is cut so that the entry's
// last byte stays zero: in 128 bytes it may fill 71, up to byte 126. A size under 57 would make
// that limit wrap round.
Bytes Entry(uint32_t flags, const std::string& name, const std::string& folder, size_t size = 128) {
  Bytes e(size, 0);
  PutU32(e, 0, flags);
  std::memcpy(e.data() + 16, name.data(), std::min<size_t>(name.size(), 40));
  std::memcpy(e.data() + 56, folder.data(), std::min<size_t>(folder.size(), size - 57));
  return e;
}

// Neither the count nor the entry size is checked against the entries given, which lets the table
// below build lists that contradict themselves.
Bytes ListFile(uint32_t entrySize, uint32_t statedCount, const std::vector<Bytes>& entries, uint8_t parts = 0) {
  Bytes b(128, 0);
  b[7] = parts;
  PutU32(b, 32, statedCount);
  PutU32(b, 40, entrySize);
  for (auto& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

// The form an entry should have after parsing: a short one is followed by zeros up to the slot's
// size, a long one is cut to it.
ListEntry Slot(const Bytes& e) {
  ListEntry s{};
  std::memcpy(s.data(), e.data(), std::min(e.size(), s.size()));
  return s;
}

Bytes EventFileBytes(uint32_t statedLength, const Bytes& data) {
  Bytes b(128, 0);
  PutU32(b, 32, statedLength);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(ListFiles, ParseTable) {
  Bytes e1 = Entry(3, "A", "D"), e2 = Entry(3, "B", "D"), e3 = Entry(3, "C", "D");
  Bytes big = Pattern(500);
  // headerCount is what bytes 32 to 35 hold after the parse. It equals count in each row, because
  // the number of entries taken is written back: 9 stated with two present gives 2, and 0 stated
  // with three gives 3.
  struct Case {
    const char* what;
    Bytes file;
    int rc;
    size_t count;
    uint32_t headerCount;
  } cases[] = {
      {"short file", Bytes(127, 1), STATION_ERR_BAD_DATA, 0, 0},
      {"entry size 0", ListFile(0, 3, {e1, e2, e3}), STATION_ERR_BAD_DATA, 0, 0},
      {"count 0 takes what is there", ListFile(128, 0, {e1, e2, e3}), 0, 3, 3},
      {"count too large", ListFile(128, 9, {e1, e2}), 0, 2, 2},
      {"count smaller", ListFile(128, 1, {e1, e2}), 0, 1, 1},
      {"no whole entry", ListFile(128, 1, {Bytes(100, 1)}), 0, 0, 0},
      {"entry larger than the slot", ListFile(500, 1, {big}), 0, 1, 1},
      {"too many tiny entries", ListFile(1, 0, {Bytes(kMaxListEntries + 1, 1)}), STATION_ERR_BAD_DATA, 0, 0},
      {"as many tiny entries as allowed", ListFile(1, 0, {Bytes(kMaxListEntries, 1)}), 0, kMaxListEntries,
       static_cast<uint32_t>(kMaxListEntries)},
      {"the header alone", ListFile(128, 0, {}), 0, 0, 0},
      {"the last entry one byte short", ListFile(128, 0, {e1, e2, Bytes(e3.begin(), e3.end() - 1)}), 0, 2, 2},
      {"one byte past the last entry", ListFile(128, 0, {e1, e2, Bytes(1, 7)}), 0, 2, 2},
      {"count one over the entries", ListFile(128, 3, {e1, e2}), 0, 2, 2},
      {"count on the entries", ListFile(128, 2, {e1, e2}), 0, 2, 2},
  };
  for (auto& c : cases) {
    List_File_Structure l;
    // Four old entries are in place before the parse, so a refused or empty file has to clear them
    // to reach count 0.
    l.entries.resize(4);
    EXPECT_EQ(ParseListFile(c.file, l), c.rc) << c.what;
    EXPECT_EQ(l.count(), c.count) << c.what;
    uint32_t hc = l.header[32] | l.header[33] << 8 | l.header[34] << 16 | uint32_t(l.header[35]) << 24;
    EXPECT_EQ(hc, c.headerCount) << c.what;
    if (c.rc) {
      EXPECT_EQ(l.header[4], 1) << c.what;  // the empty header
      EXPECT_EQ(l.header[40], 0) << c.what;
    }
  }
  // Each 128-byte entry sits at the front of a zeroed 384-byte slot, in order.
  List_File_Structure l;
  ASSERT_EQ(ParseListFile(ListFile(128, 3, {e1, e2, e3}), l), 0);
  EXPECT_EQ(l.entries[1], Slot(e2));
  EXPECT_EQ(l.entries[2][300], 0);
  // A longer entry keeps its first 384 bytes.
  ASSERT_EQ(ParseListFile(ListFile(500, 1, {big}), l), 0);
  EXPECT_EQ(0, std::memcmp(l.entries[0].data(), big.data(), kListSlot));
}

TEST_F(Ombrel2Test, ListFilesComeFromTheirFolderWithTheirParts) {
  Bytes a = Entry(3, "A", "D"), b = Entry(3, "B", "D"), c = Entry(3, "C", "D"), d = Entry(3, "D", "D");
  // The 3 is the number of parts, so .000, .001 and .002 belong to this list; the bad one in the
  // middle does not stop .002 from being read.
  files_.put("SN1\\Event.lst", ListFile(128, 2, {a, b}, 3));
  files_.put("SN1\\Event.lst.000", ListFile(128, 1, {c}));
  files_.put("SN1\\Event.lst.001", Bytes(20, 0));  // a bad part is skipped
  files_.put("SN1\\Event.lst.002", ListFile(128, 1, {d}));
  files_.put("Global\\Firmware.lst", ListFile(128, 1, {a}));
  std::vector<ListEntry> all;
  ASSERT_EQ(model_.ReadEventList("Event.lst", "SN1", all), 0);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], Slot(a));
  EXPECT_EQ(all[1], Slot(b));
  EXPECT_EQ(all[2], Slot(c));
  EXPECT_EQ(all[3], Slot(d));

  List_File_Structure l;
  EXPECT_EQ(model_.LoadListFile("Firmware.lst", "", l), 0);
  EXPECT_EQ(l.count(), 1u);
  l.header[9] = 7;
  EXPECT_EQ(model_.LoadListFile("Missing.lst", "", l), STATION_ERR_BAD_DATA);
  EXPECT_EQ(l.header[9], 0);  // a failed read clears the header
  all.clear();
  EXPECT_EQ(model_.ReadEventList("Event.lst", "SN9", all), STATION_ERR_BAD_DATA);
  EXPECT_TRUE(all.empty());
}

TEST_F(Ombrel2Test, InstrumentEventListBySerial) {
  Bytes inst(128, 0);
  PutU32(inst, 32, 3);
  for (const char* sn : {"SN1", "SN2", "SN1"}) {
    Bytes rec(128, 0);
    std::memcpy(rec.data(), sn, 3);
    // The size before the record is added gives its number: 128 / 128 = 1, then 2, then 3. The two
    // SN1 records thus carry 1 and 3.
    rec[100] = static_cast<uint8_t>(inst.size() / 128);  // tells the records apart
    inst.insert(inst.end(), rec.begin(), rec.end());
  }
  files_.put("Instrument.sys", inst);
  files_.put("SN1\\Event.lst", ListFile(128, 1, {Entry(3, "A", "D")}));
  // The search goes through the records the model has loaded, so the instrument file must be read
  // first.
  ASSERT_EQ(model_.ReadInstrumentSys(), 0);
  Instrumet target;
  EXPECT_EQ(model_.FindInstrumentEventList("SN1", target), 0);
  EXPECT_EQ(target.identity[100], 3);  // the last matching record stays
  EXPECT_EQ(target.eventList.count(), 1u);
  Instrumet none;
  // No match gives code 0 as well, with a zero identity, so the code alone does not tell that an
  // instrument was found. A record that matches but has no list file gives an error.
  EXPECT_EQ(model_.FindInstrumentEventList("SN", none), 0);  // exact match only
  EXPECT_EQ(none.identity[0], 0);
  EXPECT_EQ(model_.FindInstrumentEventList("SN2", none), STATION_ERR_BAD_DATA);  // its list is missing
}

TEST(Events, FlagRules) {
  // Bit 0 asks for the header file and bit 1 for the data file. Bit 2 or bit 4 turns both off, as
  // 0x05 and 0x13 show, while bit 3 turns off the data alone: 0x0B is 1 + 2 + 8 and leaves the
  // header. The high bit in 0x08000003 changes nothing.
  struct Case { uint32_t flags; bool header, data; } cases[] = {
      {0x01, true, false}, {0x02, false, true}, {0x03, true, true}, {0x05, false, false},
      {0x0B, true, false}, {0x13, false, false}, {0x08000003, true, true}, {0x00, false, false}};
  for (auto& c : cases) {
    ListEntry e = Slot(Entry(c.flags, "N", "F"));
    EXPECT_EQ(HeaderFileWanted(e), c.header) << c.flags;
    EXPECT_EQ(DataFileWanted(e), c.data) << c.flags;
  }
}

TEST(Events, FindAndReplaceByKey) {
  Instrumet in;
  auto mk = [](const std::string& name, uint8_t mark) {
    auto e = std::make_unique<Event>();
    e->entry = Slot(Entry(3, name, "D"));
    e->entry[200] = mark;
    e->hdr.data = {mark};
    return e;
  };
  in.AddOrUpdateEvent(mk("A", 1));
  in.AddOrUpdateEvent(mk("B", 2));
  // The second A takes the place of the first: the list stays at two events and A keeps index 0,
  // with the new entry and data.
  in.AddOrUpdateEvent(mk("A", 3));
  ASSERT_EQ(in.events.size(), 2u);
  EXPECT_EQ(in.events[0]->entry[200], 3);
  EXPECT_EQ(in.events[0]->hdr.data, Bytes{3});
  // The key is all 40 bytes: a byte behind the first zero counts.
  ListEntry other = Slot(Entry(3, "A", "D"));
  // Byte 50 lies in the name field, 16 to 55, but well behind the end of the one-letter name.
  // Flags and folder are no part of the key, as the lookup of B shows.
  other[50] = 'x';
  EXPECT_EQ(in.FindEvent(other), nullptr);
  EXPECT_EQ(in.FindEvent(Slot(Entry(0, "B", "elsewhere"))), in.events[1].get());
}

// Description files: a 128-byte header, then records of 84 bytes (the
// system file, a one-byte count at 35) or 128 bytes (the others, a 32-bit
// count at 32); the records are the last ones of the file. Around one
// whole record and around the count.
TEST(DescriptionFiles, ParseTable) {
  // The length is given in bytes, so a file can end inside a record. Each byte holds the number of
  // its record from 1; in record 256 it would wrap to 0, which no case looks at.
  auto file = [](bool system, uint64_t statedCount, size_t recordBytes) {
    Bytes b(128, 0);
    if (system) b[35] = static_cast<uint8_t>(statedCount);
    else PutU32(b, 32, static_cast<uint32_t>(statedCount));
    for (size_t i = 0; i < recordBytes; ++i) b.push_back(static_cast<uint8_t>(i / (system ? 84 : 128) + 1));
    return b;
  };
  struct Case {
    const char* what;
    bool system;
    Bytes bytes;
    int rc;
    size_t records;
    uint8_t firstRecordMark;  // each record's bytes hold its number from 1
  };
  // Whole records are counted first and then taken from the end of the file. In 255 bytes one
  // record of 128 fits and starts at byte 127, whose mark is still 1. With 257 bytes the two
  // records start at byte 1, again mark 1. Of 256 system records the first is dropped, so the mark
  // is 2.
  const Case cases[] = {
      {"a header one byte short", false, Bytes(127, 0), STATION_ERR_BAD_DATA, 0, 0},
      {"the header alone", false, file(false, 0, 0), 0, 0, 0},
      {"two records less a byte", false, file(false, 0, 2 * 128 - 1), 0, 1, 1},
      {"two records", false, file(false, 0, 2 * 128), 0, 2, 1},
      {"two records and a byte: the last two are taken", false, file(false, 0, 2 * 128 + 1), 0, 2, 1},
      {"count one under the records: the last ones", false, file(false, 1, 2 * 128), 0, 1, 2},
      {"count one over the records", false, file(false, 3, 2 * 128), 0, 2, 1},
      {"system file, two records less a byte", true, file(true, 0, 2 * 84 - 1), 0, 1, 1},
      {"system file, two records", true, file(true, 2, 2 * 84), 0, 2, 1},
      {"system file, count one over", true, file(true, 3, 2 * 84), 0, 2, 1},
      {"system file, 256 records: its count byte names 255", true, file(true, 0, 256 * 84), 0, 255, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileStructure f;
    ASSERT_EQ(ParseDescriptionFile(c.bytes, c.system, f), c.rc);
    const size_t size = c.system ? 84 : 128;
    ASSERT_EQ(f.records.size(), c.records * size);
    // Calling front() on an empty vector is undefined, and several cases end without records.
    if (!c.records) continue;
    EXPECT_EQ(f.records.front() , c.firstRecordMark);
    EXPECT_EQ(c.system ? f.header[35] : f.header[32] | f.header[33] << 8, static_cast<int>(c.records));
  }
}

TEST_F(Ombrel2Test, EventFiles) {
  // This instrument stays empty while the loop below works on its own one of the same name; it
  // serves the lone data file at the end.
  Instrumet in;
  Bytes hdrData = Pattern(80), datData = Pattern(300);
  struct Case {
    const char* what;
    uint32_t flags;
    std::optional<Bytes> hdr, dat;
    int rc;
    size_t events;
    size_t hdrLength, datLength;
  } cases[] = {
      {"both files", 3, EventFileBytes(80, hdrData), EventFileBytes(300, datData), 0, 1, 80, 300},
      {"stated length 0 takes the rest", 3, EventFileBytes(0, hdrData), EventFileBytes(0, datData), 0, 1, 80, 300},
      {"stated length too large", 3, EventFileBytes(999, hdrData), EventFileBytes(301, datData), 0, 1, 80, 300},
      {"stated length shorter", 3, EventFileBytes(10, hdrData), EventFileBytes(20, datData), 0, 1, 10, 20},
      {"header of exactly 128 bytes", 1, EventFileBytes(0, {}), std::nullopt, 0, 1, 0, 0},
      {"deleted", 5, EventFileBytes(80, hdrData), EventFileBytes(300, datData), 0, 0, 0, 0},
      {"0x0B: header only", 0x0B, EventFileBytes(80, hdrData), EventFileBytes(300, datData), 0, 1, 80, 0},
      {"short header file", 3, Bytes(100, 0), EventFileBytes(300, datData), STATION_ERR_BAD_DATA, 0, 0, 0},
      {"short data file", 3, EventFileBytes(80, hdrData), Bytes(5, 0), STATION_ERR_BAD_DATA, 1, 80, 0},
      {"missing header file", 3, std::nullopt, EventFileBytes(300, datData), STATION_ERR_BAD_DATA, 1, 0, 0},
  };
  int n = 0;
  // A header file that is there but too short adds no event, while a missing one leaves an event
  // without data. When the data file is the bad one, the header already read stays with its event.
  for (auto& c : cases) {
    Instrumet in;
    std::string name = "E" + std::to_string(n++);
    if (c.hdr) files_.put("SN1\\2026\\" + name + ".hdr", *c.hdr);
    if (c.dat) files_.put("SN1\\2026\\" + name + ".dat", *c.dat);
    ListEntry e = Slot(Entry(c.flags, name, "2026"));
    EXPECT_EQ(model_.ReadEventFiles("SN1", in, e), c.rc) << c.what;
    ASSERT_EQ(in.events.size(), c.events) << c.what;
    if (!c.events) continue;
    EXPECT_EQ(in.events[0]->entry, e) << c.what;
    EXPECT_EQ(in.events[0]->hdr.data.size(), c.hdrLength) << c.what;
    EXPECT_EQ(in.events[0]->dat.data.size(), c.datLength) << c.what;
  }
  // The data file of an event whose header was never read.
  files_.put("SN1\\D\\Lone.dat", EventFileBytes(0, datData));
  // Data is attached to an event already in the list; without one the call fails although the file
  // is there.
  EXPECT_EQ(model_.ReadEventData("SN1", in, Slot(Entry(3, "Lone", "D"))), STATION_ERR_NO_ANSWER);
}

TEST_F(Ombrel2Test, InstrumentEventsWalkTheList) {
  // B is marked deleted by its flags and gets no event, so E, the fourth entry of the list,
  // becomes the third event: list index and event index differ.
  files_.put("SN1\\Event.lst",
             ListFile(128, 0, {Entry(3, "A", "D"), Entry(0x05, "B", "D"), Entry(1, "C", "D"), Entry(3, "E", "D")}));
  for (const char* n : {"A", "B", "C", "E"}) files_.put(std::string("SN1\\D\\") + n + ".hdr", EventFileBytes(0, {1}));
  files_.put("SN1\\D\\A.dat", EventFileBytes(0, {2, 2}));
  files_.put("SN1\\D\\E.dat", EventFileBytes(0, {3, 3, 3}));
  Instrumet in;
  ASSERT_EQ(model_.LoadListFile("Event.lst", "SN1", in.eventList), 0);
  ASSERT_EQ(model_.ReadInstrumentEvents("SN1", in), 0);
  ASSERT_EQ(in.events.size(), 3u);
  EXPECT_EQ(EntryBaseName(in.events[2]->entry), "E");
  EXPECT_EQ(in.events[2]->dat.data.size(), 3u);

  Instrumet one;
  one.eventList = in.eventList;
  EXPECT_EQ(model_.ReadEventHeaderAt("SN1", one, 2), 0);
  ASSERT_EQ(one.events.size(), 1u);
  EXPECT_EQ(EntryBaseName(one.events[0]->entry), "C");
  EXPECT_EQ(model_.ReadEventDataAt("SN1", one, 0), STATION_ERR_NO_ANSWER);  // A's header not read
  // An index past the end stands for the whole list. A and E are added behind C, which was read
  // first and keeps index 0; B is passed over again.
  EXPECT_EQ(model_.ReadEventHeaderAt("SN1", one, 99), 0);                   // every entry
  EXPECT_EQ(one.events.size(), 3u);
  EXPECT_EQ(model_.ReadEventDataAt("SN1", one, 99), 0);
  EXPECT_EQ(one.FindEvent(one.eventList.entries[0])->dat.data.size(), 2u);  // A
  EXPECT_EQ(EntryBaseName(one.events[0]->entry), "C");  // replaced in place

  // A missing header file ends the walk; the event is kept without data.
  files_.put("SN1\\Event.lst", ListFile(128, 0, {Entry(1, "X", "D"), Entry(1, "A", "D")}));
  Instrumet broken;
  ASSERT_EQ(model_.LoadListFile("Event.lst", "SN1", broken.eventList), 0);
  // A stands behind X and its header file exists, so a single event shows that the walk stopped at
  // X.
  EXPECT_EQ(model_.ReadInstrumentEvents("SN1", broken), STATION_ERR_BAD_DATA);
  EXPECT_EQ(broken.events.size(), 1u);
}

class RemoveRefusingLink : public MemoryStationLink {
public:
  using MemoryStationLink::MemoryStationLink;
  bool SendAndRecv3(DxbHeader h, uint32_t word, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int tries) override {
    // The refusal comes before the base class sees the command, so nothing reaches the store or
    // its log. The revision in the high half is masked off to compare the code.
    if ((word & 0xFFFF) == CMD_FILE_REMOVE && refuseRemoves) return false;
    return MemoryStationLink::SendAndRecv3(h, word, payload, length, status, reply, replyLength, tries);
  }
  bool refuseRemoves = false;
};

TEST(StationDelete, HeaderFirstAndDataOnlyAfterIt) {
  stationsim::StationFiles files;
  RemoveRefusingLink link(files);
  COmbrel2 model(&link);
  files.put("SN1\\D\\A.hdr", Bytes(130, 0));
  files.put("SN1\\D\\A.dat", Bytes(130, 0));
  ListEntry e = Slot(Entry(3, "A", "D"));
  link.refuseRemoves = true;
  files.clearLog();
  // With the header refused the delete gives up, so an event does not lose its data while its
  // header remains.
  EXPECT_FALSE(model.DeleteEventFiles("SN1", e));
  EXPECT_TRUE(files.log().empty());  // the data file was not tried
  link.refuseRemoves = false;
  EXPECT_TRUE(model.DeleteEventFiles("SN1", e));
  EXPECT_EQ(files.log(), (std::vector<std::string>{"5006:remove SN1\\D\\A.hdr", "5006:remove SN1\\D\\A.dat"}));
  EXPECT_FALSE(files.get("SN1\\D\\A.hdr"));
  EXPECT_FALSE(files.get("SN1\\D\\A.dat"));
}

TEST_F(Ombrel2Test, SingleImages) {
  uint8_t sensor[2176];
  std::memset(sensor, 0xAA, sizeof sensor);
  // A file that is too short returns 0 and leaves the buffer as it was, while a missing one
  // returns an error and zeroes it. Code 0 therefore does not prove that the buffer was filled.
  files_.put("SN1\\Sensor.sys", Pattern(2000));
  EXPECT_EQ(model_.ReadSensorSys("SN1", sensor), 0);
  EXPECT_EQ(sensor[0], 0xAA);  // a short file is not copied
  files_.put("SN1\\Sensor.sys", Pattern(3000));
  EXPECT_EQ(model_.ReadSensorSys("SN1", sensor), 0);
  EXPECT_EQ(0, std::memcmp(sensor, Pattern(2176).data(), 2176));
  EXPECT_EQ(model_.ReadSensorSys("SN2", sensor), STATION_ERR_BAD_DATA);
  EXPECT_EQ(sensor[5], 0);

  // The map reader is stricter: 1267 bytes are one too few and give an error, as a missing file
  // does. From a longer file the first 1268 bytes are taken.
  uint8_t map[1268];
  files_.put("Global\\a.map", Pattern(1267));
  EXPECT_EQ(model_.ReadMapFile("Global\\a.map", map), STATION_ERR_NO_ANSWER);
  files_.put("Global\\a.map", Pattern(1300));
  EXPECT_EQ(model_.ReadMapFile("Global\\a.map", map), 0);
  EXPECT_EQ(0, std::memcmp(map, Pattern(1268).data(), 1268));
  EXPECT_EQ(model_.ReadMapFile("Global\\b.map", map), STATION_ERR_NO_ANSWER);

  FileStructure opr;
  Bytes oprFile = DescriptionFile(2, 2, 128, false);
  ASSERT_EQ(oprFile.size(), 384u);
  // Here the records are taken straight behind the header, unlike the description files, whose
  // records are counted from the end: bytes 128 to 383 are kept and the 216 behind them dropped.
  oprFile.resize(600, 9);  // bytes behind the records are not taken
  files_.put("Global\\x.opr", oprFile);
  EXPECT_EQ(model_.ReadOperationFile("Global\\x.opr", opr), 0);
  ASSERT_EQ(opr.count(), 2u);
  EXPECT_EQ(opr.records[0], 1);
  EXPECT_EQ(opr.records[255], 2);
  files_.put("Global\\y.opr", Bytes(60, 0));
  EXPECT_EQ(model_.ReadOperationFile("Global\\y.opr", opr), STATION_ERR_BAD_DATA);
  files_.put("Global\\z.opr", DescriptionFile(2, 0, 128, false));
  EXPECT_EQ(model_.ReadOperationFile("Global\\z.opr", opr), 0);
  EXPECT_EQ(opr.count(), 0u);
  opr.header[3] = 1;
  EXPECT_EQ(model_.ReadOperationFile("Global\\none.opr", opr), STATION_ERR_BAD_DATA);
  EXPECT_EQ(opr.header[3], 0);
}

TEST_F(Ombrel2Test, RewriteSendsOnlyChangedChunks) {
  Bytes old = Pattern(3000), fresh = old;
  // The copies are compared in chunks at 0, 1024 and 2048. With 1024 as the first offset, the
  // change in byte 10 is not sent; byte 2500 falls in the last chunk, which is 3000 - 2048 = 952
  // bytes long.
  fresh[10] ^= 1;    // chunk 0, before the first offset to consider
  fresh[2500] ^= 1;  // chunk 2
  files_.put("Global\\F.lst", old);
  files_.clearLog();
  ASSERT_EQ(model_.RewriteFile(fresh.data(), 3000, "Global\\F.lst", 1024), 0);
  std::vector<std::string> writes;
  for (auto& l : files_.log())
    if (l.rfind("5004", 0) == 0) writes.push_back(l);
  EXPECT_EQ(writes, std::vector<std::string>{"5004:write 2048+952"});
  Bytes expect = old;
  expect[2500] ^= 1;
  EXPECT_EQ(*files_.get("Global\\F.lst"), expect);
  // A copy of another length is left alone.
  files_.clearLog();
  // One byte of difference in length returns 0 without a write, so the result code does not tell
  // whether anything was sent.
  EXPECT_EQ(model_.RewriteFile(fresh.data(), 2999, "Global\\F.lst", 0), 0);
  for (auto& l : files_.log()) EXPECT_NE(l.rfind("5004", 0), 0u) << l;
}

TEST_F(Ombrel2Test, WriteLocalFile) {
  auto dir = *velmora::makeTempFolder("stationw");
  std::ofstream(dir / "fw.bin", std::ios::binary).write("abcdef", 6);
  std::ofstream(dir / "empty.bin", std::ios::binary);
  EXPECT_EQ(model_.WriteLocalFile(dir / "fw.bin", "Global\\fw.bin", 0), 0);
  EXPECT_EQ(*files_.get("Global\\fw.bin"), (Bytes{'a', 'b', 'c', 'd', 'e', 'f'}));
  files_.clearLog();
  // An empty local file opens and closes its target with no write between; a missing one gives an
  // error instead.
  EXPECT_EQ(model_.WriteLocalFile(dir / "empty.bin", "Global\\e.bin", 0), 0);
  EXPECT_EQ(files_.log(), (std::vector<std::string>{"5000:open Global\\e.bin w", "5001:close"}));
  EXPECT_EQ(model_.WriteLocalFile(dir / "missing.bin", "Global\\m.bin", 0), STATION_ERR_NO_ANSWER);
  std::filesystem::remove_all(dir);
}

TEST(Ombrel2Folder, EventNamesFromTheStationStayInsideTheFolder) {
  auto dir = *velmora::makeTempFolder("stationev");
  std::filesystem::create_directories(dir / "root" / "SN1" / "D");
  Bytes hdr = EventFileBytes(0, {7});
  std::ofstream(dir / "root" / "SN1" / "D" / "A.hdr", std::ios::binary)
      .write(reinterpret_cast<const char*>(hdr.data()), static_cast<std::streamsize>(hdr.size()));
  std::ofstream(dir / "B.hdr", std::ios::binary)
      .write(reinterpret_cast<const char*>(hdr.data()), static_cast<std::streamsize>(hdr.size()));
  COmbrel2 model(nullptr);
  model.SetFolder(dir / "root");
  Instrumet in;
  EXPECT_EQ(model.ReadEventHeader("SN1", in, Slot(Entry(1, "A", "D"))), 0);
  ASSERT_EQ(in.events.size(), 1u);
  EXPECT_EQ(in.events[0]->hdr.data, Bytes{7});
  // A folder text climbing out of the station's folder reads nothing.
  EXPECT_EQ(model.ReadEventHeader("SN1", in, Slot(Entry(1, "B", "..\\..\\.."))), STATION_ERR_NO_ANSWER);
  // The serial is part of the path as well, so it is held to the same rule as the folder text.
  EXPECT_EQ(model.ReadEventHeader("..", in, Slot(Entry(1, "B", ".."))), STATION_ERR_NO_ANSWER);
  // The refused reads still leave an event for B, with no data in it, as a missing header file
  // does.
  EXPECT_EQ(in.events[1]->hdr.data.size(), 0u);
  std::filesystem::remove_all(dir);
}

}  // namespace
