// The package record, the level rule and the instrument checks as pure
// functions, and a level rewrite read back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "qfw/qfw_writer.h"
#include "test_support.h"
#include "usertool/package.h"

namespace usertool {
namespace {

// The two functions differ on 0x0F: LevelOfRight reduces it to 0x0D, while EffectiveRight keeps
// the extra bit for the comparison with the user's mask. Any right short of the data manager's
// bits, even 0x00, falls to basic instead of being refused.
TEST(Level, RightsAndMasks) {
  struct Case {
    uint8_t right, level;
  } rights[] = {{0xFF, 0xFF}, {0x0D, 0x0D}, {0x0F, 0x0D}, {0x02, 0x01}, {0x01, 0x01}, {0x00, 0x01}};
  // The cast to int makes a failure print a number; a uint8_t would be streamed as a character.
  for (auto c : rights) EXPECT_EQ(LevelOfRight(c.right), c.level) << int(c.right);
  struct Effective {
    uint8_t right, effective;
  } effective[] = {{0xFF, 0xFF}, {0x0D, 0x0D}, {0x0F, 0x0F}, {0x02, 0x01}, {0x00, 0x01}};
  for (auto c : effective) EXPECT_EQ(EffectiveRight(c.right), c.effective) << int(c.right);
  // user mask x level
  EXPECT_TRUE(LevelAllows(0xFF, 0xFF));
  EXPECT_TRUE(LevelAllows(0xFF, 0x0D));
  EXPECT_FALSE(LevelAllows(0x0D, 0xFF));
  EXPECT_TRUE(LevelAllows(0x0D, 0x0D));
  EXPECT_TRUE(LevelAllows(0x0D, 0x01));
  EXPECT_FALSE(LevelAllows(0x01, 0x0D));
  EXPECT_TRUE(LevelAllows(0x01, 0x01));
}

// The data manager level needs every bit of 0x0D: a right that lacks any one
// of the three is a basic user's, whatever else it carries, so a rule that
// took "any of the bits" fails here.
TEST(Level, DataManagerNeedsAllThreeBits) {
  struct Case {
    uint8_t right, level, effective;
  } cases[] = {
      {0x0C, 0x01, 0x01},  // bit 0 missing
      {0x09, 0x01, 0x01},  // bit 2 missing
      {0x05, 0x01, 0x01},  // bit 3 missing
      {0x08, 0x01, 0x01},  {0x04, 0x01, 0x01}, {0xF2, 0x01, 0x01},
      {0xFE, 0x01, 0x01},  // all but bit 0: still not the administrator's FF
      {0xFD, 0x0D, 0xFD},  // all three, and more, short of FF
      {0x1D, 0x0D, 0x1D},  {0x8D, 0x0D, 0x8D},
  };
  for (auto c : cases) {
    EXPECT_EQ(LevelOfRight(c.right), c.level) << std::hex << int(c.right);
    EXPECT_EQ(EffectiveRight(c.right), c.effective) << std::hex << int(c.right);
  }
}

// Each text attribute is kept to its own length: one below, at and one above.
TEST(Items, TextAttributesAreCutToTheirLengths) {
  struct Case {
    const char* attribute;
    size_t keep;
  } info[] = {{"instrument", 49}, {"comment", 259}, {"instr_id", 4096}, {"serial_number", 4096}};
  for (const auto& c : info) {
    // A limit that is off by one in either direction fails: for instrument, 48 and 49 letters must
    // come back whole and 50 must come back as 49.
    for (const size_t n : {c.keep - 1, c.keep, c.keep + 1}) {
      const std::string text(n, 'A');
      const std::string xml = std::string("<content><device_info><item ") + c.attribute + "=\"" + text +
                              "\"/></device_info></content>";
      auto parsed = ParseInfo(xml);
      ASSERT_TRUE(parsed) << c.attribute << " " << n;
      // The attribute names differ from the field names, so the field to measure is picked by
      // hand. A new row in the table needs its own branch here, or it is measured on serialList.
      const std::string kept = std::string(c.attribute) == "instrument" ? parsed->instrument
                               : std::string(c.attribute) == "comment"  ? parsed->comment
                               : std::string(c.attribute) == "instr_id" ? parsed->idList
                                                                        : parsed->serialList;
      EXPECT_EQ(kept.size(), std::min(n, c.keep)) << c.attribute << " " << n;
    }
  }
  // name and datasource share one limit because items are linked by comparing the two; with
  // different limits a long name could no longer be found by its reference.
  for (const size_t n : {size_t{48}, size_t{49}, size_t{50}}) {
    const std::string text(n, 'b');
    const std::string xml = "<content><data_section><item name=\"" + text + "\" datasource=\"" + text +
                            "\" cmd1=\"60\" cmd2=\"10\"/></data_section></content>";
    auto items = ParseItems(xml);
    ASSERT_TRUE(items) << n;
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].name.size(), std::min<size_t>(n, 49)) << n;
    EXPECT_EQ((*items)[0].datasource.size(), std::min<size_t>(n, 49)) << n;
  }
}

// Both sides are normalised before they are compared. "4a" becomes 0x4A000000 and then 0x4A, as
// does the id 0x004A0000. "0000004A" is a whole id with an empty upper half, so the mask turns it
// into 0x0A, which is not 0x4A. A list of separators alone restricts nothing, just as an empty one
// does.
TEST(InstrumentChecks, IdTokensAndSerials) {
  struct Case {
    const char* list;
    uint32_t id;
    bool match;
  } ids[] = {
      {"", 0x4A000000, true},
      {" , ", 0x4A000000, true},
      {"4A", 0x4A000000, true},
      {"4a", 0x004A0000, true},
      {"4B, 4A", 0x4A000000, true},
      {"4B", 0x4A000000, false},
      {"04A", 0x4A000000, false},   // three to seven digits count as 0
      {"0000004A", 0x4A000000, false},
      {"4A000000", 0x4A000000, true},
      {"05030000", 0x05030000, true},
      {"050380F0", 0x05030000, true},  // 0x80F0 cleared on both sides
      // one or two digits are a model code in byte 3, three to seven count
      // as nothing, eight or more are a whole id
      {"A", 0x0A000000, true},
      {"0A", 0x0A000000, true},
      {"00A", 0x0A000000, false},
      {"000000A", 0x0A000000, false},
      {"0A000000", 0x0A000000, true},
      {"00A000000", 0x0A000000, true},
  };
  for (const auto& c : ids) EXPECT_EQ(IdListMatches(c.list, c.id), c.match) << c.list << " " << std::hex << c.id;
  EXPECT_TRUE(SerialListMatches("", "abc"));
  EXPECT_TRUE(SerialListMatches("SN001,SimSerial01", "SimSerial01"));
  EXPECT_FALSE(SerialListMatches("simserial01", "SimSerial01"));
}

// The items cover no operator, a mask shorter than the data, a mask longer than the data, noise
// with a mask, and an unknown operator. The mixed case in "AND" and "Noise" shows that operators
// are read without regard to case.
TEST(Items, OperatorsMasksAndMalformedItems) {
  const std::string xml = R"(<content><device_info><item instrument="Sim" right="0D" time_out="500" src="02" dest="zz"/></device_info>
<data_section>
<item name="a" cmd1="20" cmd2="21"/>
<item name="b" cmd1="60" cmd2="10" data="F0 0F AA" datamask="0F 0F" operator="AND" noise_level="4"/>
<item cmd1="60" cmd2="11" data="00 01" datamask="80 80 80" operator="or"/>
<item cmd1="60" cmd2="12" data="11" datamask="00" operator="Noise"/>
<item cmd1="60" cmd2="13" data="11" datamask="00" operator="xor" datasource="A"/>
</data_section></content>)";
  auto info = ParseInfo(xml);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->instrument, "Sim");
  EXPECT_EQ(info->right, 0x0D);
  EXPECT_EQ(info->timeout, 500);
  EXPECT_EQ(info->src, 2);
  EXPECT_EQ(info->dest, 0);  // undecodable: default
  auto items = ParseItems(xml);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 5u);
  EXPECT_EQ((*items)[0].command, 0x2021);
  const uint32_t ops[] = {kOpNone, kOpAnd, kOpOr, kOpNoise, kOpNone};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ((*items)[i].op, ops[i]) << i;
  EXPECT_EQ((*items)[1].noiseLevel, 4);
  // Masking runs over every item, so the ones it must leave alone are tested too: a mask of 00
  // under noise or the unknown "xor" would show at once if it were applied to 0x11.
  for (auto& it : *items) ApplyMask(it);
  // F0 & 0F is 00 and 0F & 0F is 0F; AA has no mask byte and stays.
  EXPECT_EQ((*items)[1].payload, (std::vector<uint8_t>{0x00, 0x0F, 0xAA}));
  // 00 | 80 is 80 and 01 | 80 is 81; the third mask byte has no payload byte to act on and does
  // not lengthen the payload.
  EXPECT_EQ((*items)[2].payload, (std::vector<uint8_t>{0x80, 0x81}));
  EXPECT_EQ((*items)[3].payload, (std::vector<uint8_t>{0x11}));
  EXPECT_EQ((*items)[4].payload, (std::vector<uint8_t>{0x11}));

  // In order: no cmd2, a single hex digit as a command byte, single digits in data, a section
  // without items, and XML that is not well formed. Each must refuse the whole list.
  const char* bad[] = {
      R"(<content><data_section><item cmd1="60"/></data_section></content>)",
      R"(<content><data_section><item cmd1="60" cmd2="1"/></data_section></content>)",
      R"(<content><data_section><item cmd1="60" cmd2="10" data="1 2"/></data_section></content>)",
      R"(<content><data_section/></content>)",
      R"(<content><data_section><item cmd1="60" cmd2="10"></data_section></content>)",
  };
  for (const char* b : bad) EXPECT_FALSE(ParseItems(b)) << b;
  EXPECT_FALSE(ParseInfo("<content><data_section/></content>"));
}

// Takes a basic package to the administrator's level and reads it back through the same functions
// an apply uses. The comment attribute is there to show that the rewrite changes right and leaves
// its neighbours as they were.
TEST(Packages, LevelRewrite) {
  velmora::testsupport::TempDir dir;
  const auto folder = dir.path() / "usercfg";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const std::string xml = R"(<content><device_info><item right="01" comment="c"/></device_info><data_section><item cmd1="60" cmd2="10"/></data_section></content>)";
  qfw::CQfwPackageWriter w;
  w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
  const auto pkg = folder / "a.ezcfg";
  ASSERT_EQ(w.Write(pkg), 0);
  ::chmod(pkg.c_str(), 0644);

  ASSERT_EQ(RewriteLevel(pkg, 0xFF), 0);
  auto bytes = velmora::readWholeFile(pkg, 1 << 20);
  auto text = ExtractXml(bytes.bytes);
  ASSERT_TRUE(text);
  // The rewrite prints compact XML; the printer's default layout would add line breaks that the
  // source text does not have.
  EXPECT_EQ(text->find('\n'), std::string::npos);
  auto info = ParseInfo(*text);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->right, 0xFF);
  EXPECT_EQ(info->comment, "c");
  EXPECT_EQ(RewriteLevel(dir.path() / "missing.ezcfg", 0xFF), 1);
}

// The largest package read is 4 MiB, whatever fills it: a package padded to
// one byte below, to and one byte above that size.
TEST(Packages, SizeCapOfFourMebibytes) {
  velmora::testsupport::TempDir dir;
  const std::string xml = R"(<content><device_info><item right="01"/></device_info><data_section><item cmd1="60" cmd2="10"/></data_section></content>)";
  std::vector<uint8_t> stream;
  // The xml entry is the same for all three sizes, so it is compressed once, and only the padding
  // grows.
  ASSERT_TRUE(qfw::CompressEntryData(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), stream));
  const size_t xmlEntry = 4 + 3 + 12 + stream.size();
  const size_t padHeader = 4 + 3 + 12;
  for (const size_t size : {size_t{4194303}, size_t{4194304}, size_t{4194305}}) {
    std::vector<uint8_t> pkg = qfw::NewPackageHeader(0);
    // The padding fills what the 41 bytes outside the entries, its own 19 bytes of header and the
    // whole xml entry leave free. The size is asserted after sealing, so a change in the package
    // layout fails there and not as a puzzling result of the cap.
    const std::vector<uint8_t> pad(size - 41 - padHeader - xmlEntry, 0x20);
    qfw::AppendEntry(pkg, "pad", 0, static_cast<uint32_t>(pad.size()), pad);
    qfw::AppendEntry(pkg, "xml", 1, static_cast<uint32_t>(xml.size()), stream);
    ASSERT_TRUE(qfw::SealPackage(pkg));
    ASSERT_EQ(pkg.size(), size);
    const auto path = dir.path() / ("p" + std::to_string(size) + ".ezcfg");
    ASSERT_TRUE(velmora::writeFileAtomically(path, pkg));
    // The packages differ only in their padding, so a refusal of 4194305 bytes comes from the size
    // limit on the read. The two that fit are replaced by smaller packages without the padding,
    // which is why each size is built and written afresh.
    EXPECT_EQ(RewriteLevel(path, 0x0D), size <= 4194304 ? 0 : 1) << size;
  }
}

}  // namespace
}  // namespace usertool
