// Lamp code and revision text of the gas library header, for both kinds of
// header: a plain revision word, and an override word with type and minor
// bytes.
#include <gtest/gtest.h>

#include <vector>

#include "modkit/gas_library_header.h"

namespace {

modkit::GasLibraryHeader Make(uint16_t revision, uint16_t override, uint8_t minor, uint8_t type) {
  modkit::GasLibraryHeader h;
  h.bytes[32] = uint8_t(revision);
  h.bytes[33] = uint8_t(revision >> 8);
  h.bytes[44] = uint8_t(override);
  h.bytes[45] = uint8_t(override >> 8);
  h.bytes[46] = minor;
  h.bytes[47] = type;
  return h;
}

TEST(GasLibraryHeader, LampTypeAndRevisionText) {
  struct Case {
    uint16_t revision, override;
    uint8_t minor, type;
    uint16_t lamp;
    const char* text;
  } cases[] = {
      {3, 0xFFFF, 0x12, 6, 3, "Rev.3"},       // override not set: the revision word
      {258, 0, 0, 3, 258, "Rev.258"},
      {3, 1, 0x07, 3, 5, "Rev.0307"},         // type byte 3 -> 5
      {3, 0x0100, 0xAB, 4, 1, "Rev.04AB"},
      {3, 0xFFFE, 0x00, 6, 3, "Rev.0600"},
      {3, 2, 0x01, 9, 4, "Rev.0901"},         // any other type -> 4
  };
  for (const auto& c : cases) {
    const auto h = Make(c.revision, c.override, c.minor, c.type);
    EXPECT_EQ(h.GetLampType(), c.lamp) << c.text;
    EXPECT_EQ(h.FormatRevision(), c.text);
  }
}

TEST(GasLibraryHeader, FromTakesTheFrontOfALongerBlockAndZeroesAShortOne) {
  std::vector<uint8_t> block(1024, 0);
  block[32] = 7;
  block[100] = 9;
  auto h = modkit::GasLibraryHeader::From(block);
  EXPECT_EQ(h.RevisionWord(), 7);
  const std::vector<uint8_t> shortBlock(33, 0x11);
  h = modkit::GasLibraryHeader::From(shortBlock);
  EXPECT_EQ(h.bytes[32], 0x11);
  EXPECT_EQ(h.bytes[33], 0);
}

}  // namespace
