/*
 * Checks the items that belong to the instrument as a whole: ids, password, access rights,
 * communication settings and read-only status values. As with the gas items, table rows take reply
 * bytes through the controls to a payload and a summary, here with a setup step that picks the
 * model or the access mask the result depends on. The tests after the tables deal with refused
 * input and with controls that are absent, where a stored value must survive a read of the page.
 * The last two reach beyond these items, to the handler tables and to check boxes of other
 * families.
 */
#include "items_fixture.h"

using namespace cfgbasic;
using namespace cfgbasic::itemtest;

namespace {

// Returns the setup step for a table row. The model is captured by value, because the step runs
// long after this call has ended.
auto Model(uint8_t m) {
  return [m](ItemsFixture& f) { f.SetModel(m); };
}
// The same for the access mask, which decides whether the password is shown in clear or as
// asterisks.
auto Access(uint8_t mask) {
  return [mask](ItemsFixture& f) { f.ctx.record.accessMask = mask; };
}

// Builds the 17-byte id record: eight bytes of site id, the separator at offset 8, eight bytes of
// user id. Short texts are padded with zeros, so "SITE1" leaves offsets 5 to 7 at 0. Neither text
// may be longer than eight characters, since the copies do not check bounds.
Bytes Ids(std::string_view site, char sep, std::string_view user) {
  Bytes b(17, 0);
  std::copy(site.begin(), site.end(), b.begin());
  b[8] = uint8_t(sep);
  std::copy(user.begin(), user.end(), b.begin() + 9);
  return b;
}

// The payload is not always the reply sent back. The separator is written as a comma whatever was
// read, a ninth user id character is dropped, and menu access FF returns as 7F because there are
// only seven boxes. A password mask left untouched keeps the stored 7, while a typed 1234 becomes
// 04 D2. User right 0x81 is the third of three choices but falls back to the first of two, which
// writes 0. Radio text 18 counts from zero and so needs 19 labels; with 18 the summary says N/A.
const std::vector<ItemCase> kIdentityCases = {
    {"site and user id; a separator other than a comma is accepted", Model(0x42), 0x2146, Ids("SITE1", 'x', "AB123456"),
     "E E", "SITE1|AB123456", 0x224D, {}, {}, Ids("SITE1", ',', "AB123456"), 2, "\tL0: SITE1\n\tL1: AB123456\n"},
    {"a 5-character site id typed", Model(0x42), 0x2146, Ids("", ',', ""), "E E", "|", 0x224D, {},
     {{0, "ABCDE"}, {1, "USER0001X"}}, Ids("ABCDE", ',', "USER0001"), 0, "\t: ABCDE\n\t: USER0001\n"},
    {"password as administrator: shown, but masked in the summary that is exported", Access(0xFF), 0x615C,
     {0x00, 0x07}, "E", "0007", 0x605D, {}, {{0, "1234"}}, {0x04, 0xD2}, 0, "\t****\n"},
    {"password as data manager: the mask is kept unread", Access(0x0D), 0x615C, {0x00, 0x07}, "E", "****", 0x605D,
     {}, {}, {0x00, 0x07}, 0, "\t****\n"},
    {"password typed by a data manager", Access(0x0D), 0x615C, {0x00, 0x07}, "E", "****", 0x605D, {}, {{0, "42"}},
     {0x00, 0x2A}, 0, "\t****\n"},
    {"security level is read only", Model(0x42), 0x215A, {0x01, 0xAA, 0xBB, 0xCC}, "R3", "1", 0, {}, {}, {}, 3,
     "\tL1\n"},
    {"user right 129, three choices", Model(0x42), 0x6154, {0x81}, "R3", "2", 0x6055, {}, {}, {0x81}, 3, "\tL2\n", 2},
    {"user right 129, two choices: written back as 0", Model(0x42), 0x6154, {0x81}, "R2", "0", 0x6055, {}, {},
     {0x00}, 2, "\tL0\n"},
    {"user right 128, two choices", Model(0x42), 0x6154, {0x80}, "R2", "1", 0x6055, {}, {}, {0x80}, 2, "\tL1\n"},
    {"menu access 0x00FF writes 0x007F", Model(0x42), 0x6156, {0x00, 0xFF}, "C C C C C C C", "1|1|1|1|1|1|1", 0x6057,
     {}, {}, {0x00, 0x7F}, 7, "\tL0, L1, L2, L3, L4, L5, L6; \n"},
    {"menu access: one box cleared", Model(0x42), 0x6156, {0x00, 0x05}, "C C C C C C C", "1|0|1|0|0|0|0", 0x6057,
     {}, {{0, "0"}}, {0x00, 0x04}, 7, "\tL2; \n"},
    {"host and unit id", Model(0x42), 0x2154, {0x05, 0x0A}, "E E", "5|10", 0x2244, {}, {{0, "200"}}, {0xC8, 0x0A}, 2,
     "\tL0: 200\n\tL1: 10\n"},
    {"communication", Model(0x42), 0x2177, {0x02}, "R4", "2", 0x2277, {}, {}, {0x02}, 5, "\tL0: L3\n"},
    {"communication beyond the choices", Model(0x42), 0x2177, {0x09}, "R4", "-", 0, {}, {}, {}, 5, "\tL0: L4\n"},
    {"radio type 40 shows 32 and summarises text 18", Model(0x42), 0x2179, {40}, "R33", "32", 0, {}, {}, {}, 19,
     "\tL18\n"},
    {"radio type: text 18 is N/A without its label", Model(22), 0x2179, {40}, "K33", "32", 0, {}, {}, {}, 18,
     "\tN/A\n"},
};

// These rows have no write code, so they end at the summary. Battery 74 is in tenths of a volt,
// and temperatures carry an offset of 100: 125 is 25 and 90 is -10. A serial number starts after
// two leading bytes and ends at the first NUL, which drops the 'z'. Ten characters on model 22 get
// "S0" in front, nine do not, and neither do ten on model 0x48. The firmware text starts after one
// leading byte.
const std::vector<ItemCase> kStatusCases = {
    {"option byte 0x08: the fourth box", Model(0x42), 0x2125, {0x08}, "C C C C", "0|0|0|1", 0, {}, {}, {}, 5,
     "\tL0: L4; \n"},
    {"option bits, all four", Model(0x42), 0x2125, {0x00, 0x00, 0x01, 0x0F}, "C C C C", "1|1|1|1", 0, {}, {}, {}, 5,
     "\tL0: L1, L2, L3, L4; \n"},
    {"battery 74", Model(0x42), 0x2140, {74}, "T", "7.4 V", 0, {}, {}, {}, 0, "\t7.4 V\n"},
    {"temperature 125", Model(0x42), 0x2141, {125}, "T", "25", 0, {}, {}, {}, 0, "\t25\n"},
    {"temperature 90", Model(0x42), 0x2141, {90}, "T", "-10", 0, {}, {}, {}, 0, "\t-10\n"},
    {"last run time", Model(0x42), 0x2156, {0x01, 0x00}, "T", "256", 0, {}, {}, {}, 0, "\t256\n"},
    {"calibration due date", Model(0x42), 0x213D, {24, 12, 31}, "T", "2024-12-31", 0, {}, {}, {}, 0,
     "\t2024-12-31\n"},
    {"calibration due date without a month", Model(0x42), 0x213D, {24, 0, 31}, "T", "N/A", 0, {}, {}, {}, 0,
     "\tN/A\n"},
    {"S0 serial of 10 characters", Model(22), 0x216A, {0xAA, 0xBB, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'},
     "T", "S01234567890", 0, {}, {}, {}, 0, "\tS01234567890\n"},
    {"serial of 9 characters", Model(22), 0x216A, {0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 'z'}, "T",
     "123456789", 0, {}, {}, {}, 0, "\t123456789\n"},
    {"serial of another family, shown as read", Model(0x42), 0x216A, {0, 0, 'S', 'N', '0', '0', '4', '2'}, "T",
     "SN0042", 0, {}, {}, {}, 0, "\tSN0042\n"},
    {"ten characters of another family get no S0", Model(0x48), 0x216A,
     {0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}, "T", "1234567890", 0, {}, {}, {}, 0, "\t1234567890\n"},
    {"module firmware", Model(0x42), 0x7310, {0x00, 'V', '1', '.', '2', '3', 'A'}, "T", "V1.23A", 0, {}, {}, {}, 0,
     "\tV1.23A\n"},
};

class IdentityItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(IdentityItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, IdentityItems, ::testing::ValuesIn(kIdentityCases));

class StatusItems : public ::testing::TestWithParam<ItemCase> {};
// Kept apart from the identity rows because nothing here is written back.
TEST_P(StatusItems, WireToControlsToSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, StatusItems, ::testing::ValuesIn(kStatusCases));

}  // namespace

// The page is never filled by Show, so no button is selected when Read runs. Read must then
// succeed and leave 0x81 as it was, with two choices as well as three. This differs from the table
// row with two choices, where Show selects the first button and 0 is written back.
TEST(IdentityItemsEdges, UserRightKeepsItsValueWithoutAChoice) {
  for (uint32_t variant : {0u, 2u}) {
    for (bool missing : {false, true}) {
      ItemsFixture f;
      ASSERT_TRUE(f.Parse(0x6154, {0x81}, variant));
      f.Page(variant == 2 ? "R3" : "R2");
      ControlList set = f.ids;
      // An id that no control on the page has, so the first choice cannot be found.
      if (missing) set[0] = 4711;
      ASSERT_TRUE(f.Read(0x6055, set, variant));
      EXPECT_EQ(*f.Build(0x6055, {}, variant), Bytes{0x81}) << variant << missing;
    }
  }
}

// Fields are applied in order, so the valid site id is stored in both modes before the user id is
// refused. The two items differ in their result: in beep mode the id read still returns true,
// whereas the host id read returns false in either mode.
TEST(IdentityItemsEdges, RejectedIdsAndHostIdsPerReportMode) {
  RangeDef userId;
  userId.flags = range::kUserId;
  for (RangeReport mode : {RangeReport::Message, RangeReport::Beep}) {
    ItemsFixture f;
    f.ctx.rangeReport = mode;
    f.Page("E E");
    f.ctx.controls.SetRange(f.ids[1], userId);
    f.Edit(0, "SITE");
    f.Edit(1, "bad id");
    // Beep mode skips the refused text and applies the rest.
    EXPECT_EQ(f.Read(0x224D, f.ids), mode == RangeReport::Beep);
    EXPECT_EQ(f.ctx.work.items.GetText(item::kSiteId), u"SITE");
    EXPECT_EQ(f.ctx.work.items.GetText(item::kUserId), u"");

    // A second fixture, so that the errors and values of the id read do not mix with those of the
    // host id read.
    ItemsFixture g;
    g.ctx.rangeReport = mode;
    g.Page("E E");
    // One more than the single byte of the host id can hold. The 7 after it is stored only in beep
    // mode, which carries on past the refusal.
    g.Edit(0, "256");
    g.Edit(1, "7");
    EXPECT_FALSE(g.Read(0x2244, g.ids));
    EXPECT_EQ(g.ctx.work.items.Get(item::kSlaveId), mode == RangeReport::Beep ? 7u : 0u);
    EXPECT_EQ(g.ctx.work.items.Get(item::kHostId), 0u);
  }
}

// Fixed-length texts are refused one byte either side of their size, 17 for the ids and 7 for the
// firmware, so no text is read from beyond the reply.
TEST(IdentityItemsEdges, TextsComeFromTheReplyOnly) {
  ItemsFixture f;
  EXPECT_FALSE(f.Parse(0x2146, Bytes(16, 'A')));
  EXPECT_FALSE(f.Parse(0x2146, Bytes(18, 'A')));
  // Eight characters without a NUL fill the field and stop there.
  ASSERT_TRUE(f.Parse(0x2146, Bytes(17, 'A')));
  EXPECT_EQ(f.ctx.work.items.GetText(item::kSiteId), std::u16string(8, u'A'));
  EXPECT_EQ(f.ctx.work.items.GetText(item::kUserId), std::u16string(8, u'A'));
  EXPECT_FALSE(f.Parse(0x216A, {0, 0, 'A'}));
  Bytes longSerial{0, 0};
  // Two leading zeros and then 38 characters without a NUL. Only 19 of them may be kept.
  longSerial.resize(40, 'S');
  ASSERT_TRUE(f.Parse(0x216A, longSerial));
  EXPECT_EQ(f.ctx.work.items.GetText(item::kSensorSn).size(), 19u);
  EXPECT_FALSE(f.Parse(0x7310, {0, 'V', '1', '.', '2', '3'}));
  EXPECT_FALSE(f.Parse(0x7310, Bytes(8, 'V')));
}

// A one-byte reply replaces the lowest byte only, turning 0x12345600 into 0x12345601. A four-byte
// reply is big-endian and replaces the whole value, so the old upper bytes are gone. Two bytes fit
// neither form and are refused.
TEST(StatusItemsEdges, OptionBitsOneByteThenFour) {
  ItemsFixture f;
  f.ctx.work.items.Set(item::kSystemOption, 0x12345600);
  ASSERT_TRUE(f.Parse(0x2125, {0x01}));
  EXPECT_EQ(f.ctx.work.items.Get(item::kSystemOption), 0x12345601u);
  ASSERT_TRUE(f.Parse(0x2125, {0x00, 0x00, 0x00, 0x05}));
  EXPECT_EQ(f.ctx.work.items.Get(item::kSystemOption), 5u);
  EXPECT_FALSE(f.Parse(0x2125, {0x00, 0x05}));
  // One box fewer than the four option bits need, so Show has to refuse the list.
  f.Page("C C C");
  EXPECT_FALSE(f.Show(0x2125, f.ids));
}

// Guards the registration: a code left out there would otherwise surface only when a page uses
// that item.
TEST(ItemTablesKeys, EveryReplyAndWriteHasItsHandlers) {
  const uint16_t replies[] = {
      0x2130, 0x2133, 0x2134, 0x213E, 0x2135, 0x2136, 0x2137, 0x2138, 0x2139, 0x6160, 0x6162, 0x6164,
      0x613C, 0x6145, 0x615A, 0x2150, 0x2147, 0x215E, 0x215C, 0x2157, 0x2144, 0x2152, 0x2155, 0x2149,
      0x2175, 0x2176, 0x2142, 0x2174, 0x2164, 0x2163, 0x2143, 0x2172, 0x2171, 0x6166, 0x216E, 0x2158,
      0x2162, 0x2148, 0x215D, 0x616C, 0x616E, 0x617A, 0x2146, 0x615C, 0x215A, 0x6154, 0x6156, 0x2154,
      0x2177, 0x2179, 0x2125, 0x2140, 0x2141, 0x2156, 0x213D, 0x216A, 0x7310};
  const uint16_t writes[] = {0x222A, 0x2221, 0x222B, 0x2223, 0x2225, 0x2227, 0x2229, 0x6061, 0x6063, 0x6065, 0x603D,
                             0x6046, 0x605B, 0x2240, 0x2254, 0x224E, 0x2246, 0x2248, 0x2242, 0x2245, 0x2270, 0x2275,
                             0x2276, 0x2253, 0x2273, 0x2264, 0x2263, 0x2272, 0x2271, 0x6067, 0x226E, 0x224A, 0x2262,
                             0x2251, 0x2252, 0x606D, 0x606F, 0x607B, 0x224D, 0x605D, 0x6055, 0x6057, 0x2244, 0x2277};
  // The counts catch a code dropped from the lists above by accident. An item added to or removed
  // from the lists needs them adjusted too.
  EXPECT_EQ(std::size(replies), 57u);
  EXPECT_EQ(std::size(writes), 44u);
  ItemsFixture f;
  for (uint16_t r : replies) EXPECT_TRUE(f.tables.HasReply(r)) << std::hex << r;
  for (uint16_t w : writes) EXPECT_TRUE(f.tables.HasWrite(w)) << std::hex << w;
  // A code without a handler: show says yes, the others no.
  std::string out;
  EXPECT_TRUE(f.Show(0x2199, {}));
  EXPECT_FALSE(f.Parse(0x2199, {1}));
  EXPECT_FALSE(f.Read(0x2299, {}));
  EXPECT_FALSE(f.Build(0x2299).has_value());
  EXPECT_FALSE(f.tables.FormatItemSummary(f.ctx, 0x2199, f.ctx.work, {}, out));
}

// A box the page lacks leaves its bit as the instrument reported it.
TEST(ItemsEdges, MissingCheckBoxesKeepTheirBits) {
  struct Case {
    uint16_t reply, write;
    Bytes wire;
    std::string page;
    // Position in the page's list of the box whose id is taken away before the read.
    size_t missing;
    Bytes payload;
  };
  // In each row the bit of the absent box is set in the reply, such as bit 6 of 0x41 for the
  // seventh menu box, so losing it would change the payload.
  const Case cases[] = {
      {0x6156, 0x6057, {0x00, 0x41}, "C C C C C C C", 6, {0x00, 0x41}},
      {0x615A, 0x605B, {0x04}, "C C C", 2, {0x04}},
      {0x2174, 0x2273, {0x20, 0, 0, 0}, "C C C", 2, {0x20, 0, 0, 0}},
      {0x2172, 0x2272, {0x08}, "C C C C", 3, {0x08}},
  };
  for (const Case& c : cases) {
    ItemsFixture f;
    f.ctx.record.extra.datalogRev = 'E';
    ASSERT_TRUE(f.Parse(c.reply, c.wire));
    f.Page(c.page);
    // Fills the boxes from the reply first, so that those still on the page read back as reported
    // and only the absent one is under test.
    ASSERT_TRUE(f.Show(c.reply, f.ids));
    f.Edit(c.missing, c.payload == c.wire ? "0" : "1");  // whatever the box says, it is not on the page
    ControlList set = f.ids;
    // The box itself still exists, now cleared, but its id is no longer in the list given to Read.
    // Its bit must therefore come from the stored value and not from the control.
    set[c.missing] = 4711;
    ASSERT_TRUE(f.Read(c.write, set)) << std::hex << c.write;
    EXPECT_EQ(*f.Build(c.write), c.payload) << std::hex << c.write;
  }
}
