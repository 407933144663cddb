// Package information: the map image byte by byte, the INI rules as tables,
// and whole packages written by qfwpack at test time.
#include <gtest/gtest.h>

#include <array>

#include "fwload/package_info.h"
#include "qfw_fixture.h"

using namespace qfwtest;
using fwload::kMapImageSize;
using Image = std::array<uint8_t, kMapImageSize>;

namespace {

velmora::IniFile ini(const std::string& text) { return velmora::IniFile::parse(text); }

// Low byte first, whatever the byte order of the host; bits above the sixteenth are dropped.
void le16(Image& m, size_t at, uint32_t v) {
  m[at] = v & 0xFF;
  m[at + 1] = (v >> 8) & 0xFF;
}
void le32(Image& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + i] = (v >> (8 * i)) & 0xFF;
}
// Writes no terminator: the zeroed image supplies it. The length is not checked, so a text longer
// than its field would run into the expected bytes of the next one.
void text(Image& m, size_t at, const std::string& t) { std::copy(t.begin(), t.end(), m.begin() + at); }

// Compares byte by byte instead of whole arrays, so that a failure names the offset of each wrong
// byte. The casts to int make the values print as numbers, not characters.
void expectSame(const Image& got, const Image& want) {
  for (size_t i = 0; i < kMapImageSize; ++i) EXPECT_EQ(int(got[i]), int(want[i])) << "byte " << i;
}

// 2023-04-05 06:07:08 UTC; the tests run with TZ=UTC.
constexpr std::time_t kTime = 1680674828;

// An empty INI must give the complete default image. Whatever is not set here is expected to be
// zero, so a stray byte written anywhere in the image fails the test too.
TEST(MapImage, Defaults) {
  Image want{};
  want[7] = 1;
  text(want, 128, "QEL Instrument");
  want[160] = 1;  // the default blank reads as one id 0
  want[293] = 1;
  le32(want, 296, 11059);
  le32(want, 300, 19200);
  le32(want, 304, 19200);
  le16(want, 308, 256);
  want[310] = 19;
  want[312] = 1;
  want[316] = 1;
  // One byte each for the year less 2000, month, day, hour, minute and second of kTime.
  const uint8_t when[6] = {23, 4, 5, 6, 7, 8};
  std::copy(when, when + 6, want.begin() + 320);
  text(want, 456, "Norvale Ltd Inc");
  le16(want, 472, 250);
  le16(want, 474, 250);
  want[600] = 1;
  want[601] = 1;
  expectSame(fwload::ReadTargetDescription(ini(""), kTime).mapImage, want);
}

// Gives every part of the image a value of its own, so that two swapped fields show up. The input
// also holds values that are not stored as written: an id with flag bits, a vendor name that is
// too long and two timeouts outside their range.
TEST(MapImage, EveryField) {
  const std::string source =
      "[Target]\r\nProject=Gas monitor 4\r\nInstrID=0x05030000,0x3,0x80F5\r\nPlatform=LPC1768\r\nMCU=Cortex\r\n"
      "Crystal=12000\r\nAppBaud=115200\r\nBlBaud=57600\r\nMTU=128\r\nDXB_Ver=21\r\nBlVer=V1.02\r\n"
      "FwVer=V2.10B\r\nCompatibleFwVer=V2.00, V2.05A\r\nFwVender=Acme Instruments Corporation\r\n"
      "EraseAckTimeout=400\r\nWriteAckTimeout=20\r\nExtraAckTimeout=5000\r\n"
      "[ROM]\r\nSessionNum=2\r\n[Sector Session 1]\r\nStart=4096\r\nEnd=8191\r\nPageSize=512\r\n"
      "[Sector Session 2]\r\nStart=8192\r\nEnd=16383\r\nPageSize=1024\r\n"
      "[INFO]\r\nInfoNum=2\r\nStart=1\r\nEnd=2\r\n[INFO 1]\r\nStart=100\r\nEnd=200\r\n[INFO 2]\r\nStart=300\r\nEnd=400\r\n"
      "[Save Before Erase]\r\nSBE Area=1\r\n[SBE Area 1]\r\nStart=5000\r\nEnd=6000\r\nPriority=3\r\n";
  Image want{};
  want[7] = 1;
  text(want, 128, "Gas monitor 4");
  // Three ids follow as 32-bit numbers from byte 164. The third is written 0x80F5 but stored as
  // 0x5, because the flag bits 0x80F0 are removed on the way into the image.
  want[160] = 3;
  le32(want, 164, 0x05030000);
  le32(want, 168, 0x3);
  le32(want, 172, 0x5);
  want[292] = 4;
  want[293] = 0;
  le32(want, 296, 12000);
  le32(want, 300, 115200);
  le32(want, 304, 57600);
  le16(want, 308, 128);
  want[310] = 21;
  // The count of compatible versions stands apart from the versions themselves, which take four
  // bytes each from 328: V2.00 there and V2.05A at 332.
  want[311] = 2;
  want[312] = 1, want[313] = 2;
  // A version is stored as numbers plus a letter: V2.10B becomes 2, 10 and 'B', so the minor part
  // is decimal ten and not a pair of digits.
  want[316] = 2, want[317] = 10, want[318] = 'B';
  const uint8_t when[6] = {23, 4, 5, 6, 7, 8};
  std::copy(when, when + 6, want.begin() + 320);
  want[328] = 2, want[329] = 0;
  want[332] = 2, want[333] = 5, want[334] = 'A';
  // The name is cut to 15 characters, which leaves byte 471 as the zero that ends it before the
  // timeouts begin at 472.
  text(want, 456, "Acme Instrument");
  le16(want, 472, 400);
  // 400 lies within the range and is kept. The 20 asked for writing is raised to 50, and the extra
  // 5000 is lowered to 1000.
  le16(want, 474, 50);
  le16(want, 476, 1000);
  want[478] = 2;
  // A session takes twelve bytes: start, end and page size. The second therefore begins at 480 +
  // 12 = 492.
  le32(want, 480, 4096), le32(want, 484, 8191), le32(want, 488, 512);
  le32(want, 492, 8192), le32(want, 496, 16383), le32(want, 500, 1024);
  want[600] = 2;
  want[601] = 1;
  // An info area takes eight bytes, start and end. With InfoNum=2 the values come from [INFO 1]
  // and [INFO 2]; the Start=1 and End=2 in [INFO] itself must not appear.
  le32(want, 604, 100), le32(want, 608, 200), le32(want, 612, 300), le32(want, 616, 400);
  want[644] = 1;
  // The area's priority is a single byte after its start and end, at 648 + 8 = 656.
  le32(want, 648, 5000), le32(want, 652, 6000);
  want[656] = 3;
  auto d = fwload::ReadTargetDescription(ini(source), kTime);
  expectSame(d.mapImage, want);
  EXPECT_EQ(d.project, "Gas monitor 4");
}

// One INI text and the number it must leave in the image, read as width bytes from offset with the
// low byte first. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct FieldCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* ini;
  size_t offset;
  size_t width;
  uint32_t value;
};
class Fields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Fields, Stored) {
  const FieldCase& c = GetParam();
  Image m = fwload::ReadTargetDescription(ini(c.ini), kTime).mapImage;
  uint32_t got = 0;
  // The cast comes before the shift so that the top byte of a four-byte field is shifted as an
  // unsigned number.
  for (size_t i = 0; i < c.width; ++i) got |= uint32_t(m[c.offset + i]) << (8 * i);
  EXPECT_EQ(got, c.value);
}

// Some rows look at a neighbour to catch an overrun. An eleventh session would start at 480 + 12 *
// 10 = 600, the info count, so that byte must stay 1 and not become 7. The 40-character project
// must leave byte 159 zero, just before the id count at 160. A session count of 50 is stored as
// 20, although only ten sessions have room.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fields,
    ::testing::Values(FieldCase{"mtu_100", "[Target]\nMTU=100", 308, 2, 256},
                      FieldCase{"mtu_512", "[Target]\nMTU=512", 308, 2, 512},
                      FieldCase{"mtu_32", "[Target]\nMTU=32", 308, 2, 32},
                      FieldCase{"erase_20", "[Target]\nEraseAckTimeout=20", 472, 2, 50},
                      FieldCase{"erase_5000", "[Target]\nEraseAckTimeout=5000", 472, 2, 1000},
                      FieldCase{"write_negative", "[Target]\nWriteAckTimeout=-3", 474, 2, 50},
                      FieldCase{"extra_negative", "[Target]\nExtraAckTimeout=-3", 476, 2, 0},
                      FieldCase{"msp_f1", "[Target]\nPlatform=msp430f1xx", 292, 1, 1},
                      FieldCase{"msp_f2", "[Target]\nPlatform=MSP430F2xx", 292, 1, 2},
                      FieldCase{"msp_part_number", "[Target]\nPlatform=MSP430F149", 292, 1, 0},
                      FieldCase{"lpc2", "[Target]\nPlatform=lpc2148", 292, 1, 3},
                      FieldCase{"lpc17", "[Target]\nPlatform=LPC1788", 292, 1, 4},
                      FieldCase{"msp_short", "[Target]\nPlatform=MSP430", 292, 1, 0},
                      FieldCase{"mcu_arm", "[Target]\nMCU=arm7tdmi", 293, 1, 1},
                      FieldCase{"mcu_other", "[Target]\nMCU=AVR", 293, 1, 0},
                      FieldCase{"sessions_capped", "[ROM]\nSessionNum=50", 478, 1, 20},
                      FieldCase{"session_11_not_stored", "[ROM]\nSessionNum=11\n[Sector Session 11]\nStart=7", 600,
                                1, 1},
                      FieldCase{"info_capped", "[INFO]\nInfoNum=9", 600, 1, 5},
                      FieldCase{"info_zero_from_info", "[INFO]\nStart=77\nEnd=88", 604, 4, 77},
                      FieldCase{"sbe_capped", "[Save Before Erase]\nSBE Area=8", 644, 1, 5},
                      FieldCase{"project_cut", "[Target]\nProject=0123456789012345678901234567890123456789", 159,
                                1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The versions run from V9.10 to V9.49. The last one stored has index 31 and is V9.41, at 328 + 4
// * 31 = 452; one more would land on 456, where the vendor's name must still be intact.
TEST(MapImage, CompatibleVersionsStopAt32) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += (i ? "," : "") + std::string("V9.") + std::to_string(10 + i);
  auto d = fwload::ReadTargetDescription(ini("[Target]\nCompatibleFwVer=" + list + "\nFwVender=Maker"), kTime);
  EXPECT_EQ(d.mapImage[311], 32);
  EXPECT_EQ(d.mapImage[328 + 4 * 31], 9);
  EXPECT_EQ(d.mapImage[329 + 4 * 31], 41);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d.mapImage[456])), "Maker");
}

TEST(MapImage, IdListsAndMatch) {
  std::string ids;
  // The decimal digits are read back as hexadecimal: i = 33 gives the text 0x133, not the number
  // 133. That id is the first of the second list, which starts at byte 756.
  for (int i = 1; i <= 200; ++i) ids += (i > 1 ? "," : "") + std::string("0x") + std::to_string(i + 100);
  auto d = fwload::ReadTargetDescription(ini("[Target]\nInstrID=" + ids), kTime);
  EXPECT_EQ(d.mapImage[160], 32);
  EXPECT_EQ(d.mapImage[161], 128);
  EXPECT_EQ(d.instrumentIds.size(), 161u);  // the 129th of the second list is read, not stored
  EXPECT_EQ(d.mapImage[756], 0x03);          // 0x133 without the flag bits
  EXPECT_EQ(d.mapImage[757], 0x01);

  // Text that is no number still takes a place in the count, which is why three ids are expected.
  // 0x03000000 has to match instrument 3, while the 0x0A beside it matches as written.
  auto pair = fwload::ReadTargetDescription(ini("[Target]\nInstrID=0x03000000, 0x0A,junk"), kTime);
  EXPECT_EQ(pair.mapImage[160], 3);
  EXPECT_TRUE(fwload::MatchesInstrument(pair.instrumentIds, 3));
  EXPECT_TRUE(fwload::MatchesInstrument(pair.instrumentIds, 0x0A));
  EXPECT_TRUE(fwload::MatchesInstrument(pair.instrumentIds, 0x0FA));  // flag bits do not count
  EXPECT_FALSE(fwload::MatchesInstrument(pair.instrumentIds, 0x0B));
}

// Each MTU of the table, each clamp one below, at and one above both ends,
// and each area count around its cap, with the area past the cap checked
// where it would have landed.
TEST(MapImage, EveryRuleAroundItsBoundaries) {
  // Refused MTU values fall back to 256 and not to the nearest allowed one, so 33 gives 256 and
  // not 32. The timeouts, in contrast, are clamped to the nearer end. For the save areas the fifth
  // begins at 648 + 12 * 4 = 696 with its priority at 704, and a sixth would begin at 708.
  struct Case {
    std::string ini;
    size_t offset, width;
    uint32_t value;
  } cases[] = {
      {"[Target]\nMTU=64", 308, 2, 64},   {"[Target]\nMTU=128", 308, 2, 128}, {"[Target]\nMTU=256", 308, 2, 256},
      {"[Target]\nMTU=31", 308, 2, 256},  {"[Target]\nMTU=33", 308, 2, 256},  {"[Target]\nMTU=511", 308, 2, 256},
      {"[Target]\nMTU=513", 308, 2, 256}, {"[Target]\nMTU=96", 308, 2, 256},  // 32 | 64
      {"[Target]\nEraseAckTimeout=49", 472, 2, 50},    {"[Target]\nEraseAckTimeout=50", 472, 2, 50},
      {"[Target]\nEraseAckTimeout=51", 472, 2, 51},    {"[Target]\nEraseAckTimeout=999", 472, 2, 999},
      {"[Target]\nEraseAckTimeout=1000", 472, 2, 1000}, {"[Target]\nEraseAckTimeout=1001", 472, 2, 1000},
      {"[Target]\nWriteAckTimeout=49", 474, 2, 50},    {"[Target]\nWriteAckTimeout=50", 474, 2, 50},
      {"[Target]\nWriteAckTimeout=51", 474, 2, 51},    {"[Target]\nWriteAckTimeout=999", 474, 2, 999},
      {"[Target]\nWriteAckTimeout=1000", 474, 2, 1000}, {"[Target]\nWriteAckTimeout=1001", 474, 2, 1000},
      {"[Target]\nExtraAckTimeout=-1", 476, 2, 0},     {"[Target]\nExtraAckTimeout=0", 476, 2, 0},
      {"[Target]\nExtraAckTimeout=1", 476, 2, 1},      {"[Target]\nExtraAckTimeout=999", 476, 2, 999},
      {"[Target]\nExtraAckTimeout=1000", 476, 2, 1000}, {"[Target]\nExtraAckTimeout=1001", 476, 2, 1000},
      {"[ROM]\nSessionNum=19", 478, 1, 19},  {"[ROM]\nSessionNum=20", 478, 1, 20},
      {"[ROM]\nSessionNum=21", 478, 1, 20},  {"[ROM]\nSessionNum=-1", 478, 1, 0},
      // the tenth session is the last the image holds: 480 + 12 * 9
      {"[ROM]\nSessionNum=10\n[Sector Session 10]\nStart=7\nEnd=8\nPageSize=9", 588, 4, 7},
      {"[ROM]\nSessionNum=10\n[Sector Session 10]\nStart=7\nEnd=8\nPageSize=9", 596, 4, 9},
      {"[INFO]\nInfoNum=4", 600, 1, 4},  {"[INFO]\nInfoNum=5", 600, 1, 5},  {"[INFO]\nInfoNum=6", 600, 1, 5},
      {"[INFO]\nInfoNum=5\n[INFO 5]\nStart=11\nEnd=12", 636, 4, 11},
      {"[INFO]\nInfoNum=5\n[INFO 5]\nStart=11\nEnd=12", 640, 4, 12},
      {"[INFO]\nInfoNum=6\n[INFO 6]\nStart=11\nEnd=12", 644, 4, 0},  // the SBE count stays
      {"[Save Before Erase]\nSBE Area=4", 644, 1, 4}, {"[Save Before Erase]\nSBE Area=5", 644, 1, 5},
      {"[Save Before Erase]\nSBE Area=6", 644, 1, 5},
      {"[Save Before Erase]\nSBE Area=5\n[SBE Area 5]\nStart=13\nEnd=14\nPriority=2", 696, 4, 13},
      {"[Save Before Erase]\nSBE Area=5\n[SBE Area 5]\nStart=13\nEnd=14\nPriority=2", 704, 1, 2},
      {"[Save Before Erase]\nSBE Area=6\n[SBE Area 6]\nStart=13\nEnd=14\nPriority=2", 708, 4, 0},
  };
  // The same comparison as in Fields, but in one loop: a failing row does not stop the others, and
  // the message shows its INI text because the rows have no names.
  for (const auto& c : cases) {
    Image m = fwload::ReadTargetDescription(ini(c.ini), kTime).mapImage;
    uint32_t got = 0;
    for (size_t i = 0; i < c.width; ++i) got |= uint32_t(m[c.offset + i]) << (8 * i);
    EXPECT_EQ(got, c.value) << c.ini << " at " << c.offset;
  }
}

// 32 ids in the first list, 128 in the second, one more read for the match:
// each count around its boundary.
TEST(MapImage, IdListCountsAroundTheirCaps) {
  // The expected split of a given number of ids. With 33, the first list is full and one goes to
  // the second; with 162, the lists hold 32 + 128 = 160, one more is read, and the last is
  // dropped.
  struct Case {
    int ids;
    int first, second;
    size_t read;
  } cases[] = {{31, 31, 0, 31},     {32, 32, 0, 32},     {33, 32, 1, 33},     {159, 32, 127, 159},
               {160, 32, 128, 160}, {161, 32, 128, 161}, {162, 32, 128, 161}};
  for (const auto& c : cases) {
    std::string ids;
    for (int i = 1; i <= c.ids; ++i) ids += (i > 1 ? "," : "") + std::string("0x") + std::to_string(i + 100);
    auto d = fwload::ReadTargetDescription(ini("[Target]\nInstrID=" + ids), kTime);
    EXPECT_EQ(d.mapImage[160], c.first) << c.ids;
    EXPECT_EQ(d.mapImage[161], c.second) << c.ids;
    EXPECT_EQ(d.instrumentIds.size(), c.read) << c.ids;
  }
  // The list is read to 1023 characters: an id that ends there is whole,
  // one that ends a character later loses its last digit.
  for (const size_t length : {size_t{1022}, size_t{1023}, size_t{1024}}) {
    // The prefix and the four digits make six characters, so the zeros fill up the rest of the
    // wanted length without changing the value.
    const std::string id = "0x" + std::string(length - 6, '0') + "1234";
    ASSERT_EQ(id.size(), length);
    auto d = fwload::ReadTargetDescription(ini("[Target]\nInstrID=" + id), kTime);
    ASSERT_EQ(d.instrumentIds.size(), 1u);
    // At 1024 characters the final 4 is lost and 0x123 remains. The expected 0x1234 still contains
    // the flag bits 0x0030: this list keeps ids as read, unlike the map image, so the match has to
    // mask them itself.
    EXPECT_EQ(d.instrumentIds[0], length <= 1023 ? 0x1234u : 0x123u) << length;
  }
}

// 0x80F0 is five flag bits: each one, and all of them, is ignored by the
// match; the bits beside them are not.
TEST(MapImage, MatchIgnoresEachFlagBitAndOnlyThose) {
  // This id has none of the flag bits set, so each OR below really changes the number. 0x1203 |
  // 0x0008 is 0x120B, which must be taken for another instrument. The last check turns the case
  // round: 0x92F3 is 0x1203 with all five flags.
  const std::vector<uint32_t> ids{0x00001203};
  struct Case {
    uint32_t instrument;
    bool match;
  } cases[] = {{0x1203, true},          {0x1203 | 0x8000, true}, {0x1203 | 0x0080, true}, {0x1203 | 0x0040, true},
               {0x1203 | 0x0020, true}, {0x1203 | 0x0010, true}, {0x1203 | 0x80F0, true}, {0x1203 | 0x0008, false},
               {0x1203 | 0x0100, false}, {0x1203 | 0x4000, false}, {0x1203 | 0x10000, false}};
  for (const auto& c : cases)
    EXPECT_EQ(fwload::MatchesInstrument(ids, c.instrument), c.match) << std::hex << c.instrument;
  // the flag bits of the package's own id do not count either
  EXPECT_TRUE(fwload::MatchesInstrument({0x000092F3}, 0x1203));
}

TEST(Versions, ParseVersionText) {
  // The leading letter is not checked, so X1.234 is read like a V version. The minor part takes at
  // most two digits, 23, and the next character becomes the letter, here '4'. A major part that is
  // no number makes the whole version zero, minor included: Vx.10 does not give 10.
  struct {
    const char* text;
    fwload::VersionValue want;
  } cases[] = {{"V1.00", {1, 0, 0, 0}},  {"V2.05A", {2, 5, 'A', 0}}, {"V3.5", {3, 5, 0, 0}},
               {"", {0, 0, 0, 0}},       {"V12", {12, 0, 0, 0}},     {"X1.234", {1, 23, '4', 0}},
               {"Vx.10", {0, 0, 0, 0}}};
  for (const auto& c : cases) EXPECT_EQ(fwload::ParseVersionText(c.text), c.want) << c.text;
}

TEST(Dependencies, SplitKeys) {
  using V = std::vector<std::string>;
  // An empty text gives no key at all, while a comma at the end of a text does give an empty one.
  EXPECT_EQ(fwload::SplitDependenceKeys(""), V{});
  EXPECT_EQ(fwload::SplitDependenceKeys("A"), V{"A"});
  // The extra parentheses keep the commas between the braces from being taken as separators of the
  // macro's arguments.
  EXPECT_EQ(fwload::SplitDependenceKeys(" A , B ,C "), (V{"A", "B", "C"}));
  EXPECT_EQ(fwload::SplitDependenceKeys("A,"), (V{"A", ""}));
  // A comma directly after a separator becomes the first character of the next key instead of
  // producing an empty key between the two.
  EXPECT_EQ(fwload::SplitDependenceKeys("A,,B"), (V{"A", ",B"}));
}

TEST(Dependencies, NamesVersionsAndSatisfied) {
  auto source = ini("[Dependence]\nUpgradeSeq=Boot, Radio, Bare\nBoot.Name=Bootloader\nBoot.Ver=V1.02\n"
                    "Radio.Name=Self\nRadio.Ver=V2.00\n");
  // The entry already present shows that AppendDependencies adds to the list. Clearing it is left
  // to the caller, as SingleImage checks for ReadPackageInfo.
  std::vector<fwload::Dependence> list{{"kept", "V0.01", false}};
  fwload::AppendDependencies(source, "Self", list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "kept");
  EXPECT_EQ(list[1].name, "Bootloader");
  EXPECT_EQ(list[1].version, "V1.02");
  EXPECT_FALSE(list[1].satisfied);
  // Radio's name equals the "Self" passed in as the package's own name, so this dependency counts
  // as met without regard to its version.
  EXPECT_TRUE(list[2].satisfied);
  EXPECT_EQ(list[3].name, "");  // a key without ".Name": satisfied by no package
  EXPECT_FALSE(list[3].satisfied);
}

TEST(Sequence, Parse) {
  // Numbers in the text count from 1 and results from 0, so "QFW2, QFW1" gives 1, 0. Parts without
  // a number are skipped: "abc, QFW3" gives just 2. A zero or negative number refuses the whole
  // text and leaves the result empty, even after a valid entry as in "QFW1,0".
  struct {
    const char* value;
    int result;
    std::vector<int> want;
  } cases[] = {{"QFW2, QFW1", 0, {1, 0}},  {"2 1", 0, {1, 0}},   {"2,1", 0, {1, 0}},
               {"", 0, {}},                {"abc, QFW3", 0, {2}}, {"QFW0", 2049, {}},
               {"QFW1,0", 2049, {}},       {"-4", 2049, {}},      {"QFW10 , , QFW2", 0, {9, 1}}};
  for (const auto& c : cases) {
    std::vector<int> got;
    EXPECT_EQ(fwload::ParseUpgradeSequence(c.value, got), c.result) << c.value;
    EXPECT_EQ(got, c.want) << c.value;
  }
}

// Covers three relays: one of type 0, one with its settings given, and one that is counted in the
// summary but has no section and so consists of defaults.
TEST(Relays, ReadRelayList) {
  Workspace ws;
  writeText(ws / "Relay.bin",
            "[Summary]\r\nRelayAmount=3\r\n[Relay1]\r\nName=Bench relay with a long name\r\nRelayType=0\r\n"
            "TotalPort=5\r\nDXB_VER=9\r\n[Relay2]\r\nRelayType=2\r\nTotalPort=4\r\nDXB_VER=19\r\nBaudrate=38400\r\n"
            "OpenDelay=10\r\nTransDelay=20\r\n");
  std::vector<fwload::StruRelay> relays;
  fwload::ReadRelayList(ws / "Relay.bin", relays);
  ASSERT_EQ(relays.size(), 3u);
  // Names are cut to 19 characters, here just after a space, which is kept.
  EXPECT_EQ(relays[0].name, "Bench relay with a ");
  // For relay type 0 the file's TotalPort=5 and DXB_VER=9 are not used; the relay gets one port
  // and version 0.
  EXPECT_EQ(relays[0].totalPort, 1);
  EXPECT_EQ(relays[0].dxbVer, 0);
  EXPECT_EQ(relays[1].totalPort, 4);
  EXPECT_EQ(relays[1].dxbVer, 19);
  EXPECT_EQ(relays[1].baudrate, 38400);
  EXPECT_EQ(relays[1].transDelay, 20);
  EXPECT_EQ(relays[2].name, "No name");
  EXPECT_EQ(relays[2].baudrate, 9600);

  // A huge count must be cut down before entries are made for it. The vector still holds three
  // relays from the first read, so the sizes that follow also show that each call replaces the old
  // content.
  writeText(ws / "Relay.bin", "[Summary]\nRelayAmount=2000000000\n");
  fwload::ReadRelayList(ws / "Relay.bin", relays);
  EXPECT_EQ(relays.size(), 256u);
  // A missing file is no error here: it empties the list.
  fwload::ReadRelayList(ws / "absent.bin", relays);
  EXPECT_TRUE(relays.empty());
}

// The relay count is capped at 256: one below, at and one above.
TEST(Relays, CountAroundItsCap) {
  Workspace ws;
  // Only the count is given, without any relay sections, so the size follows from the summary
  // alone: 255 stays, and 257 becomes 256.
  for (const int amount : {255, 256, 257}) {
    writeText(ws / "Relay.bin", "[Summary]\nRelayAmount=" + std::to_string(amount) + "\n");
    std::vector<fwload::StruRelay> relays;
    fwload::ReadRelayList(ws / "Relay.bin", relays);
    EXPECT_EQ(relays.size(), static_cast<size_t>(std::min(amount, 256))) << amount;
  }
}

// The compatible versions around the room of 32.
TEST(MapImage, CompatibleVersionsAroundTheirRoom) {
  for (const int n : {31, 32, 33}) {
    std::string list;
    for (int i = 0; i < n; ++i) list += (i ? "," : "") + std::string("V9.") + std::to_string(10 + i);
    auto d = fwload::ReadTargetDescription(ini("[Target]\nCompatibleFwVer=" + list + "\nFwVender=Maker"), kTime);
    EXPECT_EQ(d.mapImage[311], std::min(n, 32)) << n;
    // The last version stored moves with n. For 31 it has index 30 and its minor part, 40, is at
    // byte 449; for 32 and 33 it has index 31 and the minor part is 41.
    EXPECT_EQ(d.mapImage[329 + 4 * (std::min(n, 32) - 1)], 10 + std::min(n, 32) - 1) << n;
    // With 33 versions this is the check that matters, as the surplus one would overwrite the
    // start of the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d.mapImage[456])), "Maker") << n;
  }
}

// VEL2 starts the programmer through plugins/Programmer/, a link to the
// installed program; the relays the module offers are the ones the
// programmer reads beside its real file.
TEST(Relays, TheListIsTheOneBesideTheProgrammersRealFile) {
  // Two relay files with different counts tell the folders apart: two relays beside the real
  // program and one beside the link.
  Workspace ws;
  const std::filesystem::path install = ws / "lib";
  const std::filesystem::path linkFolder = install / "plugins" / "Programmer";
  std::filesystem::create_directories(linkFolder);
  writeText(install / "flashtool", "#!/bin/sh\n");
  // A relative target is resolved from the folder of the link, so two steps up from
  // plugins/Programmer lead to the install folder.
  std::filesystem::create_symlink("../../flashtool", linkFolder / "flashtool");
  writeText(install / "relay.bin", "[Summary]\nRelayAmount=2\n");
  writeText(linkFolder / "Relay.bin", "[Summary]\nRelayAmount=1\n");

  struct Case {
    const char* what;
    std::filesystem::path programmer, want;
  };
  // Only a programmer that exists leads to its real folder. With an empty or missing path, the
  // file in the link folder is the answer.
  const Case cases[] = {
      {"through the link", linkFolder / "flashtool", install / "relay.bin"},
      {"no programmer named", {}, linkFolder / "Relay.bin"},
      {"programmer missing", linkFolder / "absent", linkFolder / "Relay.bin"},
  };
  for (const auto& c : cases) {
    // Both paths are resolved before the comparison, so that links or ".." in the spelling of a
    // path do not matter. The weak form also accepts a path whose last parts do not exist.
    const std::filesystem::path got = fwload::ProgrammerRelayFile(linkFolder, c.programmer);
    EXPECT_EQ(std::filesystem::weakly_canonical(got), std::filesystem::weakly_canonical(c.want)) << c.what;
  }
  std::vector<fwload::StruRelay> relays;
  fwload::ReadRelayList(fwload::ProgrammerRelayFile(linkFolder, linkFolder / "flashtool"), relays);
  EXPECT_EQ(relays.size(), 2u);

  // The module's own spelling beside the real file is read as well.
  std::filesystem::remove(install / "relay.bin");
  // The count of 3 occurs in neither of the earlier files, so it proves that this one was read.
  writeText(install / "Relay.bin", "[Summary]\nRelayAmount=3\n");
  fwload::ReadRelayList(fwload::ProgrammerRelayFile(linkFolder, linkFolder / "flashtool"), relays);
  EXPECT_EQ(relays.size(), 3u);
}

// Packages written by qfwpack and signed with the test key "A".
class Packages : public ::testing::Test {
protected:
  // Runs before each test on a fresh fixture, so no test sees another's files. The first INI
  // depends on Bootloader. The second is the Bootloader itself, names itself as a dependency and
  // carries another instrument id, 0x99, which the tests of the second image rely on.
  void SetUp() override {
    keys.certificate = ws.cert("A");
    writeText(ws / "ini0", "[Target]\r\nProject=Main\r\nInstrID=0x05030000\r\nFwVer=V2.01\r\n"
                           "[Dependence]\r\nUpgradeSeq=Boot\r\nBoot.Name=Bootloader\r\nBoot.Ver=V1.00\r\n");
    writeText(ws / "ini1", "[Target]\r\nProject=Bootloader\r\nInstrID=0x99\r\n"
                           "[Dependence]\r\nUpgradeSeq=Self,Other\r\nSelf.Name=Bootloader\r\nOther.Name=Radio\r\n");
    hex.assign(5000, 0);
    // The pattern repeats only after 256 bytes, so data that was shifted, cut or put together in
    // the wrong order does not compare equal by chance.
    for (size_t i = 0; i < hex.size(); ++i) hex[i] = static_cast<uint8_t>(i * 7);
    writeBytes(ws / "hex", hex);
  }
  // Each call writes a new file, numbered by count, so one test can build several packages. The
  // creation time is fixed because it ends up in the map image. A failed run is reported but the
  // path is still returned, since the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  fs::path pack(const std::string& entries, const std::string& extra = "") {
    fs::path out = ws / ("p" + std::to_string(++count) + ".qfw");
    std::string args = "--time " + std::to_string(kTime) + " " + extra + " " + entries;
    EXPECT_EQ(ws.pack(out, args), 0) << args;
    return out;
  }
  std::string signedBy(const std::string& key) { return "--sign " + quote(ws.key(key)); }
  // The leading space lets the results be joined with + into one argument list. The order of the
  // calls is the order of the entries on the command line.
  std::string e(const std::string& name, const std::string& file, bool compressed = true) {
    return (compressed ? " -c " : " -e ") + name + "=" + quote(ws / file);
  }
  Workspace ws;
  qfw::QfwKeys keys;
  std::vector<uint8_t> hex;
  int count = 0;
};

// Reads a package with one image and follows its contents into the record. The hex entry is stored
// uncompressed here and compressed in the other tests, so both ways of reading are covered.
TEST_F(Packages, SingleImage) {
  fs::path p = pack(e("IniFile", "ini0") + e("HexFile", "hex", false), signedBy("A"));
  fwload::FirmwarePackageInfo record;
  // This entry must be gone afterwards: reading image 0 starts the list afresh.
  std::vector<fwload::Dependence> deps{{"stale", "", true}};
  ASSERT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 0, keys), 0);
  EXPECT_EQ(record.path, p);
  EXPECT_EQ(record.hexImage, hex);
  // The image's size, low byte first: 5000 is 0x1388, so byte 32 holds 0x88 and byte 33 holds
  // 0x13.
  EXPECT_EQ(record.imageHeader[32] | record.imageHeader[33] << 8, 5000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.mapImage[128])), "Main");
  EXPECT_EQ(record.mapImage[316], 2);
  EXPECT_EQ(record.mapImage[320], 23);  // the package's creation time
  EXPECT_EQ(record.mapImage[325], 8);
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].name, "Bootloader");
  EXPECT_EQ(record.guid.size(), 36u);
  // The record must have received an identifier other than the one a new record starts with.
  EXPECT_NE(record.guid, fwload::FirmwarePackageInfo().guid);
}

// Each row departs in one point from a package that would be accepted, and the last shows that a
// missing hex entry is no reason to refuse. A wrong instrument has a result code of its own, 2054.
// The explaining text is filled only for the two signature cases and stays empty for the others.
TEST_F(Packages, Refusals) {
  struct {
    const char* name;
    std::string entries;
    std::string sign;
    uint32_t instrument;
    int image;
    int result;
    std::string refusal;  // what the user is told beside the code's text
  } cases[] = {
      {"unsigned", e("IniFile", "ini0") + e("HexFile", "hex"), "", 0x05030000, 0, 2049, "The package is not signed."},
      {"other_key", e("IniFile", "ini0") + e("HexFile", "hex"), signedBy("B"), 0x05030000, 0, 2049,
       "The package's signature does not verify."},
      {"other_instrument", e("IniFile", "ini0") + e("HexFile", "hex"), signedBy("A"), 0x06030000, 0, 2054, ""},
      {"no_ini", e("HexFile", "hex"), signedBy("A"), 0x05030000, 0, 2049, ""},
      {"too_few_for_image_1", e("IniFile", "ini0") + e("HexFile", "hex"), signedBy("A"), 0x05030000, 1, 2049, ""},
      {"negative_image", e("IniFile", "ini0") + e("HexFile", "hex"), signedBy("A"), 0x05030000, -1, 2049, ""},
      {"no_hex_is_fine", e("IniFile", "ini0"), signedBy("A"), 0x05030000, 0, 0, ""},
  };
  for (const auto& c : cases) {
    fs::path p = pack(c.entries, c.sign);
    // New objects for each row keep a text or a dependency from an earlier package out of the
    // comparison.
    fwload::FirmwarePackageInfo record;
    std::vector<fwload::Dependence> deps;
    std::string refusal;
    EXPECT_EQ(fwload::ReadPackageInfo(record, p, c.instrument, deps, c.image, keys, &refusal), c.result) << c.name;
    EXPECT_EQ(refusal, c.refusal) << c.name;
  }
  // No certificate where the setting points: that, not the package, is named.
  {
    fs::path p = pack(e("IniFile", "ini0"), signedBy("A"));
    qfw::QfwKeys none;
    none.certificate = ws / "missing.pem";
    fwload::FirmwarePackageInfo record;
    std::vector<fwload::Dependence> deps;
    std::string refusal;
    EXPECT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 0, none, &refusal), 2049);
    EXPECT_EQ(refusal, "No usable certificate at " + (ws / "missing.pem").string() +
                           " (named by PackageCertificate in the [fwload] section of the host settings): packages "
                           "cannot be checked.");
  }
  // The refusal text is optional and left out here; a file that does not exist gives the same code
  // as a package that is refused.
  fwload::FirmwarePackageInfo record;
  std::vector<fwload::Dependence> deps;
  EXPECT_EQ(fwload::ReadPackageInfo(record, ws / "absent.qfw", 0x05030000, deps, 0, keys), 2049);
}

// Image b needs at least 2b + 2 entries (SIGN among them), and image 0
// gathers the dependencies of image i while i is below half the entry
// count: three, four and five entries around both rules.
TEST_F(Packages, EntryCountRulesOfTheFurtherImages) {
  // Half the count is taken as a whole number: three entries give 1, so image 1 is not below it
  // and only Boot is gathered. Four give 2, and the two dependencies of the second INI join in,
  // which makes three. SIGN is the entry the names do not list.
  struct Case {
    const char* name;
    std::string entries;
    int image1Result;
    size_t image0Dependencies;
  } cases[] = {
      {"three entries", e("IniFile", "ini0") + e("IniFile_1", "ini1"), 2049, 1},
      {"four entries", e("IniFile", "ini0") + e("HexFile", "hex") + e("IniFile_1", "ini1"), 0, 3},
      {"five entries", e("IniFile", "ini0") + e("HexFile", "hex") + e("IniFile_1", "ini1") + e("HexFile_1", "hex"), 0,
       3},
  };
  for (const auto& c : cases) {
    fs::path p = pack(c.entries, signedBy("A"));
    fwload::FirmwarePackageInfo record;
    std::vector<fwload::Dependence> deps;
    // Image 1 is read first into the same list. The size checked afterwards is right only if
    // reading image 0 discards what that call left.
    EXPECT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 1, keys), c.image1Result) << c.name;
    EXPECT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 0, keys), 0) << c.name;
    EXPECT_EQ(deps.size(), c.image0Dependencies) << c.name;
  }
}

TEST_F(Packages, SecondImageAndItsDependencies) {
  fs::path p = pack(e("IniFile", "ini0") + e("HexFile", "hex") + e("IniFile_1", "ini1") + e("HexFile_1", "hex"),
                    signedBy("A"));
  fwload::FirmwarePackageInfo record;
  std::vector<fwload::Dependence> deps;
  // Image 0 gathers the dependencies of the later images too.
  ASSERT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 0, keys), 0);
  // Boot from the first INI comes first, followed by Self and Other from the second. Self is met
  // because its name is the project of the very image that lists it.
  ASSERT_EQ(deps.size(), 3u);
  EXPECT_EQ(deps[1].name, "Bootloader");
  EXPECT_TRUE(deps[1].satisfied);
  EXPECT_EQ(deps[2].name, "Radio");
  EXPECT_FALSE(deps[2].satisfied);
  // Image 1 is for whichever instrument image 0 is for.
  ASSERT_EQ(fwload::ReadPackageInfo(record, p, 0x05030000, deps, 1, keys), 0);
  // The second INI names instrument 0x99, yet the call with 0x05030000 succeeded, so its own id
  // was not compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record.mapImage[128])), "Bootloader");
  EXPECT_EQ(record.hexImage, hex);
}

TEST_F(Packages, UpgradeSequence) {
  writeText(ws / "ext", "[Package]\r\nUpgradeSequence=QFW2, QFW1\r\n");
  writeText(ws / "ext0", "[Package]\r\nUpgradeSequence=QFW0\r\n");
  std::vector<int> got;
  // Without an ExtendIniFile entry the sequence is just the first image.
  EXPECT_EQ(fwload::ReadUpgradeSequence(pack(e("IniFile", "ini0"), signedBy("A")), got, keys), 0);
  EXPECT_EQ(got, std::vector<int>{0});
  EXPECT_EQ(fwload::ReadUpgradeSequence(pack(e("IniFile", "ini0") + e("ExtendIniFile", "ext"), signedBy("A")),
                                        got, keys),
            0);
  EXPECT_EQ(got, (std::vector<int>{1, 0}));
  // A zero in the sequence refuses the read although the signature is good; the next package has a
  // usable sequence but no signature and is refused as well.
  EXPECT_EQ(fwload::ReadUpgradeSequence(pack(e("ExtendIniFile", "ext0"), signedBy("A")), got, keys), 2049);
  EXPECT_EQ(fwload::ReadUpgradeSequence(pack(e("ExtendIniFile", "ext")), got, keys), 2049);  // unsigned

  // The sequence is read to 1023 characters: a number that ends there is
  // whole, one that ends a character later loses its last digit.
  struct Case {
    // The length of the whole value, prefix included. The number is 12, so index 11 is expected;
    // at 1024 characters the 2 is cut off, leaving 1 and thus index 0.
    size_t length;
    std::vector<int> want;
  } cases[] = {{1022, {11}}, {1023, {11}}, {1024, {0}}};
  for (const auto& c : cases) {
    // The 5 stands for the three letters in front and the two digits at the end; zeros fill the
    // space between without changing the number.
    const std::string value = "QFW" + std::string(c.length - 5, '0') + "12";
    ASSERT_EQ(value.size(), c.length);
    writeText(ws / "long", "[Package]\r\nUpgradeSequence=" + value + "\r\n");
    EXPECT_EQ(fwload::ReadUpgradeSequence(pack(e("IniFile", "ini0") + e("ExtendIniFile", "long"), signedBy("A")), got,
                                          keys),
              0)
        << c.length;
    EXPECT_EQ(got, c.want) << c.length;
  }
}

}  // namespace
