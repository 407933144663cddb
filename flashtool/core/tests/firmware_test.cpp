// The memory map, the HEX image and the package entries.
#include <gtest/gtest.h>

#include "fixture.h"
#include "flashtool/firmware.h"
#include "flashtool/package_reader.h"
#include "flashtool/result_text.h"
#include "platform/ini_file.h"
#include "qfw/qfw_layout.h"

namespace fttest {
namespace {

using namespace flashtool;

// Loads a map and checks that LoadIni accepts or refuses it as expected, printing its reason on a
// mismatch. The object is returned in both cases, so callers that go on to use it should expect
// success.
CFirmware load(const std::string& text, bool expectOk = true) {
  CFirmware fw;
  std::string why;
  EXPECT_EQ(fw.LoadIni(velmora::IniFile::parse(text), &why), expectOk) << why;
  return fw;
}

// End is inclusive: 32768 / 4096 gives 8 sectors and 16384 / 1024 gives 16, together 24. The image
// holds 0x8000 + 0x4000 bytes without the gap, so address 0x10000 lies at offset 0x8000, while
// 0x8000 itself belongs to no session and gives -1.
TEST(MemoryMap, TwoSessionsLaidEndToEnd) {
  auto fw = load("[ROM]\nSessionNum=2\n[Sector Session 1]\nStart=0\nEnd=32767\nPageSize=4096\n"
                 "[Sector Session 2]\nStart=65536\nEnd=81919\nPageSize=1024\n");
  EXPECT_EQ(fw.m_sectors.size(), 24u);
  EXPECT_EQ(fw.m_image.size(), 0xC000u);
  EXPECT_EQ(fw.ImageOffset(0x10000), 0x8000);
  EXPECT_EQ(fw.ImageOffset(0x8000), -1);
  EXPECT_EQ(fw.m_sectors[8].address, 0x10000u);
  EXPECT_EQ(fw.m_sectors[8].size, 0x400u);
  // One INFO area of [INFO] Start/End when InfoNum is absent.
  ASSERT_EQ(fw.m_infoAreas.size(), 1u);
  EXPECT_EQ(fw.m_infoAreas[0].end, 0u);
}

TEST(MemoryMap, AreasOfSixtyFourKilobytesAreMarkedWhole) {
  auto fw = load("[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=262143\nPageSize=4096\n");
  // The range runs from 0x1000 to 0x10FFF, which is sectors 1 to 16 of 4096 bytes. Sectors 0 and
  // 17 are its neighbours on either side and must stay unmarked.
  fw.MarkSectorsForErase(0x1000, 0x10000);  // a 16-bit length would mark nothing
  int marked = 0;
  for (auto& s : fw.m_sectors) marked += s.erase;
  EXPECT_EQ(marked, 16);
  EXPECT_TRUE(fw.m_sectors[1].erase);
  EXPECT_FALSE(fw.m_sectors[0].erase);
  EXPECT_FALSE(fw.m_sectors[17].erase);
}

// One ini text that LoadIni must refuse; name becomes the name of the test.
struct BadMap {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const BadMap& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* ini;
};
class MemoryMapRefused : public ::testing::TestWithParam<BadMap> {};
TEST_P(MemoryMapRefused, Refused) { load(GetParam().ini, false); }
// The cases break one rule apiece: a page size that cannot divide anything, an end below its
// start, counts that are too large, or an image of 2 GiB. In sbe_outside the area starts inside
// the session at 4000 but ends at 5000, past its last address 4095, so checking the start alone
// would let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryMapRefused,
    ::testing::Values(
        BadMap{"page_size_0", "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=4095\nPageSize=0\n"},
        BadMap{"end_below_start", "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=8192\nEnd=4095\nPageSize=1024\n"},
        BadMap{"too_many_sessions", "[ROM]\nSessionNum=21\n"},
        BadMap{"huge_image", "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=2147483647\nPageSize=4096\n"},
        BadMap{"too_many_info", "[INFO]\nInfoNum=11\n"},
        BadMap{"too_many_sbe", "[Save Before Erase]\nSBE Area=11\n"},
        BadMap{"sbe_outside", "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=4095\nPageSize=1024\n"
                              "[Save Before Erase]\nSBE Area=1\n[SBE Area 1]\nStart=4000\nEnd=5000\n"}),
    [](const auto& i) { return std::string(i.param.name); });

// 0x25 and 37 are the same number, so three entries leave two in the set. A version without a
// letter is stored with a blank, and "05" is read as 5. The calls at the end show that an id found
// in a higher byte comes down to the same 0x25.
TEST(MemoryMap, InstrumentIdsNormaliseAlike) {
  auto fw = load("[Target]\nInstrID=0x25, 37,0x05030000\nCompatibleFwVer=V1.23A, V1.05\n");
  EXPECT_EQ(fw.m_instrumentIds.size(), 2u);
  EXPECT_TRUE(fw.m_instrumentIds.count(0x25));
  EXPECT_TRUE(fw.m_instrumentIds.count(0x05030000));
  EXPECT_TRUE(fw.m_compatibleVersions.count(FwVersion{1, 23, 'A'}));
  EXPECT_TRUE(fw.m_compatibleVersions.count(FwVersion{1, 5, ' '}));
  EXPECT_EQ(NormaliseInstrumentId(0x25), 0x25u);
  EXPECT_EQ(NormaliseInstrumentId(0x00250000), 0x25u);
  EXPECT_EQ(NormaliseInstrumentId(0x25000000), 0x25u);
  EXPECT_EQ(NormaliseInstrumentId(0x050380F3), 0x05030003u);
}

// Sessions at 0x0000-0x1FFF and 0x10000-0x10FFF, so the image has 0x3000 bytes. The addresses of
// the HEX cases below are chosen around these borders.
const char* kMap = "[ROM]\nSessionNum=2\n[Sector Session 1]\nStart=0\nEnd=8191\nPageSize=4096\n"
                   "[Sector Session 2]\nStart=65536\nEnd=69631\nPageSize=4096\n";

// A HEX text and the code ParseHex must return for it: 0 when accepted, 8 when refused.
struct HexCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string hex;
  int result;
};

class HexParse : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexParse, Result) {
  // Loaded afresh for each case, so no bytes or erase marks carry over from another one.
  auto fw = load(kMap);
  EXPECT_EQ(fw.ParseHex(GetParam().hex), GetParam().result);
}

// In bad_check_byte the record sums to 0x19 and would need 0xE7, not 0xEA. type_6 has a correct
// check byte, so it is the record type that is refused. across_the_session_gap writes 0x1FF8 to
// 0x2007: the start is valid, but the bytes from 0x2000 on belong to no session, and copying them
// by image offset would overwrite the start of the second session. A missing end record is
// accepted, but a file without data is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexParse,
    ::testing::Values(HexCase{"good", MakeHex({{0x10, {1, 2, 3}}}), 0},
                      HexCase{"no_end_record", MakeHex({{0x10, {1, 2, 3}}}, false), 0},
                      HexCase{"bad_check_byte", ":03001000010203EA\n:00000001FF\n", 8},
                      HexCase{"no_data", ":00000001FF\n", 8},
                      HexCase{"empty", "", 8},
                      HexCase{"type_6", ":00000006FA\n", 8},
                      HexCase{"outside_sessions", MakeHex({{0x8000, {1}}}), 8},
                      HexCase{"past_the_image", MakeHex({{0x10FF8, std::vector<uint8_t>(16, 1)}}), 8},
                      HexCase{"across_the_session_gap", MakeHex({{0x1FF8, std::vector<uint8_t>(16, 1)}}), 8},
                      HexCase{"second_session", MakeHex({{0x10000, {9}}}), 0}),
    [](const auto& i) { return std::string(i.param.name); });

// Needs Python with the intelhex module and objcopy on the machine; without them the test fails
// and is not skipped. The data lies at 0xF00-0x11FF and, as 12 bytes of text, at 0x1FF0-0x1FFB,
// with a gap between them.
TEST(HexParse, ImageMatchesIntelHexAndObjcopy) {
  qfwtest::Workspace ws;
  // python3-intelhex writes the fixture; our parser and two readers agree.
  std::string py =
      "import intelhex, sys\n"
      "h = intelhex.IntelHex()\n"
      "for i in range(0x300): h[0xF00 + i] = (i * 13) & 0xFF\n"
      "h.puts(0x1FF0, b'end of first')\n"
      "h.write_hex_file(sys.argv[1])\n";
  qfwtest::writeText(ws / "gen.py", py);
  ASSERT_EQ(qfwtest::run("/usr/bin/python3 " + qfwtest::quote(ws / "gen.py") + " " + qfwtest::quote(ws / "f.hex")), 0);
  auto text = qfwtest::readBytes(ws / "f.hex");
  auto fw = load("[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=8191\nPageSize=1024\n");
  ASSERT_EQ(fw.ParseHex(std::string(text.begin(), text.end())), 0);
  auto expected = IntelHexImage(ws / "f.hex", 0, 0x2000);
  ASSERT_EQ(expected.size(), 0x2000u);
  EXPECT_EQ(fw.m_image, expected);
  ASSERT_EQ(qfwtest::run("objcopy -I ihex -O binary " + qfwtest::quote(ws / "f.hex") + " " + qfwtest::quote(ws / "f.bin")),
            0);
  auto bin = qfwtest::readBytes(ws / "f.bin");  // from the first data byte, gaps as 0
  ASSERT_EQ(bin.size(), 0x1FFCu - 0xF00);
  // A gap is 0xFF in our image and 0 in objcopy's output, so exactly that pair is passed over. Any
  // other difference is an error.
  for (size_t i = 0; i < bin.size(); ++i)
    if (fw.m_image[0xF00 + i] != 0xFF || bin[i] != 0) ASSERT_EQ(fw.m_image[0xF00 + i], bin[i]) << i;
  // The record across the border of sectors 3 and 4 marked both.
  EXPECT_TRUE(fw.m_sectors[3].erase);
  EXPECT_TRUE(fw.m_sectors[4].erase);
  // Sectors are 0x400 bytes. The first block ends at 0x11FF in sector 4, which leaves sector 5
  // (0x1400-0x17FF) untouched, and the text at 0x1FF0 falls into sector 7.
  EXPECT_FALSE(fw.m_sectors[5].erase);
  EXPECT_TRUE(fw.m_sectors[7].erase);
}

// The check byte brings the sum of the whole frame to 0 modulo 256: 0xB3 + 0x4D = 0x100. The
// address follows the command with its high byte first, hence 0x12 at index 1, and the low byte of
// the length is at index 6, just before the data.
TEST(BootFrame, InformationFrameAndCheckByte) {
  auto f = BuildBootFrame(kBootInfo, 0, {}, 0);
  EXPECT_EQ(f, (std::vector<uint8_t>{0xB3, 0, 0, 0, 0, 0, 0, 0x4D}));
  uint8_t page[3] = {1, 2, 3};
  auto w = BuildBootFrame(kBootWrite, 0x12345678, page, 3);
  uint8_t sum = 0;
  for (uint8_t b : w) sum = static_cast<uint8_t>(sum + b);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(w[1], 0x12);
  EXPECT_EQ(w[6], 3);
}

// The wait for an answer, worked out by hand: ten bits a byte on the line,
// rounded up to the next whole millisecond, on top of the configured wait.
// A write frame is the page plus eight bytes (command, address, length, sum).
TEST(BootTransfer, AckWaitIsTheConfiguredWaitPlusTheLineTime) {
  // lineBytes counts what crosses the line in both directions during the wait. For a read-back
  // that is the 8-byte request plus 513 answer bytes, because one byte comes ahead of the 512
  // asked for.
  struct Case {
    const char* what;
    int waitMs, baud;
    size_t lineBytes;
    int expectMs;
  };
  const Case cases[] = {
      {"512-byte page at 19200 (5200000 / 19200 = 270.8)", 250, 19200, 520, 250 + 271},
      {"the same page at 9600 (541.7)", 250, 9600, 520, 250 + 542},
      {"read-back of 512 bytes: request and answer (521 bytes, 271.4)", 250, 19200, 8 + 513, 250 + 272},
      {"an erase frame at 115200 (0.7 ms)", 250, 115200, 8, 250 + 1},
      {"a whole number of milliseconds is not rounded up", 0, 10000, 1000, 1000},
      {"nothing on the line", 100, 19200, 0, 100},
      {"no rate known adds nothing", 250, 0, 520, 250},
  };
  for (const Case& c : cases) EXPECT_EQ(AckWaitMs(c.waitMs, c.baud, c.lineBytes), c.expectMs) << c.what;
  // Ties the 520 used in the table to the frame that is really built: 512 data bytes and 8 around
  // them.
  EXPECT_EQ(BuildBootFrame(kBootWrite, 0, std::vector<uint8_t>(512, 1), 512).size(), 520u);
}

// A page that takes longer on the line than the acknowledgement time-out
// (512 bytes at 19200 baud: 272 ms against 250 ms): the time-out counts
// from when the frame has crossed the line, so the page is written, and the
// read-back of that much is not cut short either.
TEST(BootTransfer, AckTimeOutStartsWhenTheFrameHasCrossedTheLine) {
  flashsim::Instrument::Config cfg;
  cfg.blBaud = 19200;
  auto sim = std::make_shared<flashsim::Instrument>(cfg);
  sim->setMode(flashsim::Instrument::Mode::BootLoader);
  flashsim::PtyLink line(sim);
  ASSERT_TRUE(line.ok());
  // The simulated line has to take real time here. If bytes arrived at once, a time-out counted
  // from the start of sending would pass as well.
  line.setThrottle(true);
  CSerialPort port;
  const std::string path = line.slavePath();
  // The resolver ignores the number and always gives the simulator's terminal, so port 1 below is
  // no real port. The empty sleeper spares the test the one-second pause in Close.
  port.SetResolver([path](int) { return std::optional(path); });
  port.SetSleeper([](int) {});
  ASSERT_TRUE(port.Open(1, static_cast<int>(cfg.blBaud)));
  CFirmware fw = load("[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=511\nPageSize=512\n"
                       "[INFO]\nStart=0\nEnd=511\n");
  ASSERT_EQ(fw.m_image.size(), 512u);
  // Lets the whole page travel in one frame, the longest case on the line. Smaller pieces would
  // fit inside the time-out and prove nothing.
  fw.m_mtu = 512;
  for (size_t i = 0; i < fw.m_image.size(); ++i) fw.m_image[i] = static_cast<uint8_t>(i * 7 + 1);
  // The image was filled by hand and not by ParseHex, so the erase mark has to be set by hand too.
  fw.MarkSectorsForErase(0, 512);
  // The flash starts with a constant byte, while the image runs through all 256 values in every
  // 256 bytes. A page that was not written, or was shifted, cannot match.
  sim->setFlash(flashsim::Bytes(cfg.flashSize, 0x5A));
  RecordingSink sink;
  Sleeper sleep = [](int) {};
  CFirmware::Transfer t{port, sink, sleep, false};
  // The caller sets the time-out before each stage, first the one for erasing and then the one for
  // writing. WriteSectors may lengthen it for a frame but must put it back, which is checked
  // further down.
  port.SetReadTimeout(fw.m_eraseAckTimeout);
  ASSERT_EQ(fw.EraseSectors(t, 0), 0);
  port.SetReadTimeout(fw.m_writeAckTimeout);
  ASSERT_EQ(fw.WriteSectors(t), 0);
  const auto flash = sim->flash();
  EXPECT_TRUE(std::equal(fw.m_image.begin(), fw.m_image.end(), flash.begin()));
  EXPECT_EQ(port.ReadTimeout(), fw.m_writeAckTimeout) << "the longer wait is for that frame only";

  // Read back as an information area: 513 answer bytes at that rate.
  const auto written = fw.m_image;
  // Cleared first, so that the comparison can succeed only with bytes that came back over the
  // line.
  std::fill(fw.m_image.begin(), fw.m_image.end(), 0);
  port.SetReadTimeout(250);
  ASSERT_EQ(fw.HandleInfoAreas(t), 0);
  EXPECT_EQ(fw.m_image, written);
}

TEST(PackageEntries, UpgradeSequenceAndKeys) {
  // Names count from 1 and the result from 0, so QFW1 and QFW3 give 0 and 2. A bare number works
  // as well, while empty pieces and pieces that begin with other text are dropped without an
  // error.
  EXPECT_EQ(ParseUpgradeSequence("QFW1, QFW3"), (std::vector<int>{0, 2}));
  EXPECT_EQ(ParseUpgradeSequence("abc,x1"), (std::vector<int>{}));
  EXPECT_EQ(ParseUpgradeSequence("2,,QFW1 junk"), (std::vector<int>{1, 0}));

  struct K {
    const char* ini;
    int mtu, erase, extra;
  };
  // A key that is absent keeps its default: 256 for MTU, 250 for the erase wait and 0 for the
  // extra wait. An MTU of 100 falls back to 256, whereas the waits are pulled to the nearer limit,
  // 20 to 50 and 5000 to 1000.
  for (const K& k : {K{"MTU=100", 256, 250, 0}, K{"MTU=512\nEraseAckTimeout=20", 512, 50, 0},
                     K{"EraseAckTimeout=5000\nExtraAckTimeout=-5", 256, 1000, 0},
                     K{"ExtraAckTimeout=5000", 256, 250, 1000}}) {
    CFirmware fw;
    ReadEntryDescription(velmora::IniFile::parse(std::string("[Target]\n") + k.ini), fw);
    EXPECT_EQ(fw.m_mtu, k.mtu) << k.ini;
    EXPECT_EQ(fw.m_eraseAckTimeout, k.erase) << k.ini;
    EXPECT_EQ(fw.m_extraAckTimeout, k.extra) << k.ini;
  }
  // Only the instructions are given here, so vendor and platform show their defaults. The lines
  // are joined under a fixed heading, and each one ends with a newline.
  CFirmware fw;
  ReadEntryDescription(velmora::IniFile::parse("[InstructionOnFail]\nInstructionLines=2\nLine1=Reset it\nLine2=Retry\n"), fw);
  EXPECT_EQ(fw.m_fwVendor, "Norvale Ltd");
  EXPECT_EQ(fw.m_platform, kDefaultPlatform);
  EXPECT_EQ(fw.m_failInstructions, "\n\nYou can follow these instructions below:\nReset it\nRetry\n");
}

// Each entry of the MTU table by a case of its own, each clamp one below, at
// and one above both its ends, and each text field at its limit (the limit
// counts the terminating zero, so a field keeps one character less).
TEST(PackageEntries, EveryKeyRuleAroundItsBoundaries) {
  // Starts from a new object on every call, so a value kept from an earlier key cannot hide a rule
  // that was not applied.
  auto read = [](const std::string& ini) {
    CFirmware fw;
    ReadEntryDescription(velmora::IniFile::parse(ini), fw);
    return fw;
  };
  // value is what the ini text says, and kept is what must be stored.
  struct Number {
    const char* key;
    int value, kept;
  } numbers[] = {
      {"MTU", 32, 32},      {"MTU", 64, 64},      {"MTU", 128, 128},    {"MTU", 256, 256},   {"MTU", 512, 512},
      {"MTU", 31, 256},     {"MTU", 33, 256},     {"MTU", 16, 256},     {"MTU", 1024, 256},  {"MTU", 0, 256},
      {"MTU", 96, 256},  // 32 | 64: not one of the sizes
      {"EraseAckTimeout", 49, 50},    {"EraseAckTimeout", 50, 50},     {"EraseAckTimeout", 51, 51},
      {"EraseAckTimeout", 999, 999},  {"EraseAckTimeout", 1000, 1000}, {"EraseAckTimeout", 1001, 1000},
      {"WriteAckTimeout", 49, 50},    {"WriteAckTimeout", 50, 50},     {"WriteAckTimeout", 51, 51},
      {"WriteAckTimeout", 999, 999},  {"WriteAckTimeout", 1000, 1000}, {"WriteAckTimeout", 1001, 1000},
      {"ExtraAckTimeout", -1, 0},     {"ExtraAckTimeout", 0, 0},       {"ExtraAckTimeout", 1, 1},
      {"ExtraAckTimeout", 999, 999},  {"ExtraAckTimeout", 1000, 1000}, {"ExtraAckTimeout", 1001, 1000},
  };
  for (const auto& n : numbers) {
    const CFirmware fw = read("[Target]\n" + std::string(n.key) + "=" + std::to_string(n.value) + "\n");
    const int got = std::string(n.key) == "MTU"               ? fw.m_mtu
                    : std::string(n.key) == "EraseAckTimeout" ? fw.m_eraseAckTimeout
                    : std::string(n.key) == "WriteAckTimeout" ? fw.m_writeAckTimeout
                                                              : fw.m_extraAckTimeout;
    EXPECT_EQ(got, n.kept) << n.key << "=" << n.value;
  }

  struct Text {
    const char* section;
    const char* key;
    size_t kept;
    // A pointer to the member lets one loop check all the text fields. With a limit of 63, texts
    // of 62 and 63 characters stay whole and one of 64 is cut to 63.
    std::string CFirmware::*field;
  } texts[] = {
      {"Target", "FwVender", 127, &CFirmware::m_fwVendor},
      {"Target", "FwVer", 31, &CFirmware::m_fwVersion},
      {"Target", "Project", 127, &CFirmware::m_project},
      {"Target", "Platform", 127, &CFirmware::m_platform},
      {"Programmer", "RelayName", 63, &CFirmware::m_relayName},
      {"Programmer", "BootloaderName", 63, &CFirmware::m_bootloaderName},
  };
  for (const auto& t : texts) {
    for (const size_t n : {t.kept - 1, t.kept, t.kept + 1}) {
      const CFirmware fw =
          read("[" + std::string(t.section) + "]\n" + t.key + "=" + std::string(n, 'v') + "\n");
      EXPECT_EQ(fw.*t.field, std::string(std::min(n, t.kept), 'v')) << t.key << " of " << n;
    }
  }

  // A line keeps 118 characters; the whole text 1023, and a line that does
  // not fit is dropped whole.
  const std::string head = "\n\nYou can follow these instructions below:\n";
  for (const size_t n : {size_t{117}, size_t{118}, size_t{119}}) {
    const CFirmware fw =
        read("[InstructionOnFail]\nInstructionLines=1\nLine1=" + std::string(n, 'i') + "\n");
    EXPECT_EQ(fw.m_failInstructions, head + std::string(std::min<size_t>(n, 118), 'i') + "\n") << n;
  }
  // head (43) + lines of 118 + 1: eight lines make 995; a ninth line of
  // 1023 - 995 - 1 = 27 characters ends the text at 1023, one more drops it
  ASSERT_EQ(head.size(), 43u);
  for (const size_t last : {size_t{26}, size_t{27}, size_t{28}}) {
    std::string ini = "[InstructionOnFail]\nInstructionLines=9\n";
    for (int i = 1; i <= 8; ++i) ini += "Line" + std::to_string(i) + "=" + std::string(118, 'a' + i) + "\n";
    ini += "Line9=" + std::string(last, 'z') + "\n";
    const CFirmware fw = read(ini);
    // A last line of 26 gives 1022 characters and one of 27 gives 1023. With 28 the total would be
    // 1024, so the text stays at 995. The check for a final newline shows that no part of the
    // dropped line is left.
    const size_t expect = last <= 27 ? 995 + last + 1 : 995;
    EXPECT_EQ(fw.m_failInstructions.size(), expect) << last;
    EXPECT_EQ(fw.m_failInstructions.back(), '\n');
  }
}

// The upgrade sequence text is read to 1023 characters: a number that ends
// at character 1023 is read whole, one that ends at 1024 loses its last digit.
TEST(PackageEntries, UpgradeSequenceTextOf1023Characters) {
  // "QFW12" has five characters, so 1018 blanks put its last digit at character 1023 and the
  // result is 11, counted from 0. With 1019 blanks the '2' is cut off, and the remaining "QFW1"
  // gives 0.
  struct Case {
    size_t blanks;
    std::vector<int> expect;
  } cases[] = {{1017, {11}}, {1018, {11}}, {1019, {0}}};
  for (const auto& c : cases)
    EXPECT_EQ(ParseUpgradeSequence(std::string(c.blanks, ' ') + "QFW12"), c.expect) << c.blanks + 5;
}

// A package names at most 256 images in its upgrade sequence.
TEST(PackageEntries, UpgradeSequenceOfAtMost256Images) {
  qfwtest::Workspace ws;
  qfw::QfwOpenOptions o;
  o.keys.certificate = ws.cert("A");
  for (const size_t count : {size_t{255}, size_t{256}, size_t{257}}) {
    std::string sequence;
    // The same image is named again and again. Firmwares are stored by place in the sequence, so
    // repeats count separately and one entry is enough to reach the limit.
    for (size_t i = 0; i < count; ++i) sequence += "1,";
    auto pkg = MakePackage(ws, "many" + std::to_string(count), {{0, {EntryIni("P"), MakeHex({{0, {1}}})}}},
                           "[Package]\nUpgradeSequence=" + sequence + "\n");
    OpenedPackage out;
    std::string why;
    EXPECT_EQ(OpenPackage(pkg, o, out, &why), count <= 256 ? OpenResult::Ok : OpenResult::Invalid) << count;
    // With 257 names the call fails, but the first 256 firmwares read remain in out. A caller has
    // to go by the result and not by whether the map is filled.
    EXPECT_EQ(out.firmwares.size(), std::min<size_t>(count, 256)) << count;
    if (count > 256) EXPECT_EQ(why, "bad package number");
  }
}

TEST(PackageEntries, OrderAndRefusals) {
  qfwtest::Workspace ws;
  qfw::QfwOpenOptions o;
  o.keys.certificate = ws.cert("A");
  // The package holds entries 0 and 2 with nothing at 1, so a place in the sequence and an index
  // in the package cannot be confused.
  auto pkg = MakePackage(ws, "seq", {{0, {EntryIni("One"), MakeHex({{0, {1}}})}}, {2, {EntryIni("Three"), MakeHex({{0, {3}}})}}},
                         "[Package]\nUpgradeSequence=QFW1, QFW3\n");
  OpenedPackage out;
  ASSERT_EQ(OpenPackage(pkg, o, out), OpenResult::Ok);
  ASSERT_EQ(out.firmwares.size(), 2u);
  // The sequence is taken from its end: QFW3, named last, gets key 0 and QFW1 gets key 1.
  // m_packageIndex still tells which entry it came from.
  EXPECT_EQ(out.firmwares.at(0).m_project, "Three");
  EXPECT_EQ(out.firmwares.at(0).m_packageIndex, 2);
  EXPECT_EQ(out.firmwares.at(1).m_project, "One");

  // Unsigned packages are refused, and nothing of them is read.
  auto unsigned_ = MakePackage(ws, "plain", {{0, {EntryIni("P"), MakeHex({{0, {1}}})}}}, {}, false);
  OpenedPackage none;
  std::string why;
  EXPECT_EQ(OpenPackage(unsigned_, o, none, &why), OpenResult::Invalid);
  EXPECT_TRUE(none.firmwares.empty());
  EXPECT_FALSE(why.empty());

  // A sequence naming an absent entry fails with the entries before it.
  auto missing = MakePackage(ws, "miss", {{0, {EntryIni("P"), MakeHex({{0, {1}}})}}}, "[Package]\nUpgradeSequence=2,1\n");
  OpenedPackage part;
  EXPECT_EQ(OpenPackage(missing, o, part), OpenResult::Invalid);
  EXPECT_EQ(part.firmwares.size(), 1u);
}

// An ExtendIniFile that cannot be expanded (a compressed entry of two
// stored bytes) reads as a package without one: the entry "IniFile".
TEST(PackageEntries, UnreadableSequenceReadsTheFirstEntry) {
  qfwtest::Workspace ws;
  auto pkg = qfw::NewPackageHeader(1700000000);
  const std::string ini = EntryIni("Only"), hex = MakeHex({{0, {1, 2}}});
  const uint8_t broken[2] = {0x10, 0x00};
  // The entry is marked as compressed and claims 40 bytes once expanded, which the two stored
  // bytes cannot give. The entries after it are stored plain, at their true size.
  qfw::AppendEntry(pkg, "ExtendIniFile", 1, 40, broken);
  qfw::AppendEntry(pkg, "IniFile", 0, static_cast<uint32_t>(ini.size()),
                   std::span(reinterpret_cast<const uint8_t*>(ini.data()), ini.size()));
  qfw::AppendEntry(pkg, "HexFile", 0, static_cast<uint32_t>(hex.size()),
                   std::span(reinterpret_cast<const uint8_t*>(hex.data()), hex.size()));
  ASSERT_TRUE(qfw::SealPackage(pkg));
  qfwtest::writeBytes(ws / "broken_ext.qfw", pkg);
  qfw::QfwOpenOptions o;
  // This package is put together by hand and not signed, so the signature has to be left out of
  // the check. With the default policy of the tests above it could be refused before its entries
  // were read.
  o.signature = qfw::SignaturePolicy::NotLooked;
  OpenedPackage out;
  std::string why;
  ASSERT_EQ(OpenPackage(ws / "broken_ext.qfw", o, out, &why), OpenResult::Ok) << why;
  ASSERT_EQ(out.firmwares.size(), 1u);
  EXPECT_EQ(out.firmwares.at(0).m_project, "Only");
  EXPECT_EQ(out.firmwares.at(0).m_packageIndex, 0);
}

TEST(ResultBox, TextsByCode) {
  // The three firmwares cover the outcomes a run can leave: one failed with code 12, one still at
  // -1 that is listed as N/A, and one at 0 with its success flag set, listed as Succeeded.
  std::map<int, CFirmware> three;
  for (int k = 0; k < 3; ++k) {
    three[k].m_project = "P" + std::to_string(k);
    three[k].m_failInstructions = "\n\nYou can follow these instructions below:\nX\n";
  }
  three[0].m_resultCode = 12;
  three[1].m_resultCode = -1;
  three[2].m_resultCode = 0;
  three[2].m_succeeded = 1;
  auto box = BuildResultBox(12, three, false);
  EXPECT_TRUE(box.error);
  EXPECT_EQ(box.caption, "ERROR");
  EXPECT_NE(box.text.find("P1\tN/A\r\n"), std::string::npos);
  EXPECT_NE(box.text.find("P2\tSucceeded\r\n"), std::string::npos);
  const std::string tail = "CODE[12]: Failed to upgrade firmware.\n\nYou can follow these instructions below:\nX\n";
  // Guards the subtraction on the next line, which would wrap around if the text were shorter than
  // the expected tail.
  ASSERT_GE(box.text.size(), tail.size());
  EXPECT_EQ(box.text.substr(box.text.size() - tail.size()), tail);
  std::map<int, CFirmware> two;
  two[0].m_failInstructions = "\n\nXX";
  // Naming the key is enough to create a firmware with default values, so the map holds two.
  two[1];
  // Unlike code 12 above, these texts come without the fail instructions, although the first
  // firmware has some.
  EXPECT_EQ(ResultCodeText(9, two), "CODE[9]: Failed to handle info segment.");
  EXPECT_EQ(ResultCodeText(13, two), "CODE[13]: Unknown error occurred.");
  // A code without a meaning of its own shows no box at all.
  EXPECT_FALSE(BuildResultBox(99, two, false).show);
  auto ok = BuildResultBox(0, two, false);
  EXPECT_EQ(ok.caption, "INFORMATION");
  EXPECT_FALSE(ok.error);
}

}  // namespace
}  // namespace fttest
