/*
 * Runs the hex, wide, ANSI and UTF-8 conversions over tables and single cases, including null,
 * empty, odd-length and cut input. Most converters hand out a heap buffer through an out pointer,
 * which the test frees with SafeDeleteArray; that call also sets the pointer to null. Where a
 * converter releases the earlier buffer first, the pointer passed in must be null or own a new[]
 * array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostcore/text_convert.h"

using namespace hostcore;

TEST(TextConvert, HexToBytesTable) {
  struct Case {
    const char* text;
    int rc;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0A1f", 1, {0x0A, 0x1F}},
      {"0A1", 0, {}},
      {"0G", 1, {0x10}},         // letters beyond F count on: G is 16
      {"zz", 1, {(35 * 16 + 35) & 0xFF}},
      {"", 1, {}},
      {"0 ", 0, {}},
      {"-1", 0, {}},
  };
  for (const auto& c : cases) {
    // The junk pointer and length show that HexToBytes sets both even when it refuses the text. It
    // must not free what the pointer held before, since address 1 is no heap block.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    int length = -1;
    EXPECT_EQ(HexToBytes(c.text, &out, &length), c.rc) << c.text;
    EXPECT_EQ(length, static_cast<int>(c.bytes.size())) << c.text;
    // An empty text counts as success: the length is 0 but the buffer is not null, so it has to be
    // freed like the others.
    if (c.rc) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.bytes) << c.text;
    } else {
      EXPECT_EQ(out, nullptr) << c.text;
    }
    SafeDeleteArray(&out);
    EXPECT_EQ(out, nullptr);
  }
  uint8_t* out = nullptr;
  EXPECT_EQ(HexToBytes(nullptr, &out, nullptr), 0);
}

TEST(TextConvert, HexStrToWord) {
  // The result keeps the low 16 bits, so 12345 gives 0x2345. Reading stops at the first character
  // that is no hex digit, so "ff zz" gives 0xFF.
  struct Case {
    const char* text;
    uint16_t value;
  } cases[] = {{"1A2B", 0x1A2B}, {"0x10", 0x10}, {"12345", 0x2345}, {"ff zz", 0xFF}, {"zz", 0}, {"", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(HexStrToWord(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(TextConvert, WideAnsiAndUtf8) {
  // Windows-1252: 0xE9 is e acute, 0x80 the euro sign.
  const char ansi[] = "Caf\xE9 \x80";
  char16_t* wide = nullptr;
  EXPECT_EQ(AnsiToWide(ansi, &wide), 1);
  EXPECT_EQ(std::u16string(wide), u"Caf\u00e9 \u20ac");
  char* back = nullptr;
  EXPECT_EQ(WideToAnsi(wide, &back), 1);
  EXPECT_STREQ(back, ansi);
  char* utf8 = nullptr;
  WideToUtf8(wide, &utf8);
  EXPECT_STREQ(utf8, "Caf\xC3\xA9 \xE2\x82\xAC");
  // An earlier buffer is released first (ASan would see the leak).
  WideToUtf8(u"x", &utf8);
  EXPECT_STREQ(utf8, "x");
  char* viaUtf8 = nullptr;
  EXPECT_EQ(Utf8ToAnsi("Caf\xC3\xA9", &viaUtf8), 1);
  EXPECT_STREQ(viaUtf8, "Caf\xE9");
  char16_t* w2 = nullptr;
  EXPECT_EQ(Utf8ToWide("\xE2\x82\xAC!", &w2), 1);
  EXPECT_EQ(std::u16string(w2), u"\u20ac!");
  for (char** p : {&back, &utf8, &viaUtf8}) SafeDeleteArray(p);
  SafeDeleteArray(&wide);
  SafeDeleteArray(&w2);
}

TEST(TextConvert, BuffersKeepSizeMinusOne) {
  char16_t wbuf[4];
  // The size passed below counts the terminator, so 4 leaves room for "abc". The filler makes a
  // missing terminator show up, as no element starts out as zero.
  std::memset(wbuf, 0x55, sizeof wbuf);
  EXPECT_EQ(AnsiToWideBuffer("abcdef", wbuf, 4), 1);
  EXPECT_EQ(std::u16string(wbuf), u"abc");
  char buf[3];
  EXPECT_EQ(WideToAnsiBuffer(u"\u00e9xyz", buf, 3), 1);
  EXPECT_STREQ(buf, "\xE9x");
  EXPECT_EQ(WideToAnsiBuffer(u"abc", buf, 0), 1);  // nothing written, nothing broken
  // A null text counts as empty: the call succeeds and replaces the "abc" left from above with a
  // lone terminator.
  EXPECT_EQ(AnsiToWideBuffer(nullptr, wbuf, 4), 1);
  EXPECT_EQ(wbuf[0], 0);
}

TEST(TextConvert, Utf8PrefixAndDuplicates) {
  // n counts UTF-8 bytes, not characters: 3 bytes of the fourth text cover the two-byte e acute
  // and the t, which makes two ANSI characters.
  struct Case {
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {"abcdef", 0, "abcdef"},   // 0 converts the whole text
      {"abcdef", -3, "abcdef"},
      {"abcdef", 3, "abc"},
      {"abc", 10, "abc"},        // stops at the terminator
      {"\xC3\xA9t\xC3\xA9", 3, "\xE9t"},
      {"\xC3\xA9t", 1, "?"},     // a cut sequence is no character
  };
  for (const auto& c : cases) {
    char* out = new char[4]{'o', 'l', 'd', 0};  // released first
    Utf8PrefixToAnsi(c.text, &out, c.n);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, c.expected) << c.text << " " << c.n;
    SafeDeleteArray(&out);
  }
  char16_t* dup = nullptr;
  // A null source still gives an allocated, empty string, so the result can be read without a null
  // check and must be freed.
  EXPECT_EQ(DupWideString(nullptr, &dup), 1);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup[0], 0);
  SafeDeleteArray(&dup);
  EXPECT_EQ(DupWideString(u"copy", &dup), 1);
  EXPECT_EQ(std::u16string(dup), u"copy");
  SafeDeleteArray(&dup);
  SafeDeleteArray(&dup);  // null stays null
}
