/*
 * Checks the conversions between UTF-8, UTF-16 and the ANSI code page, and the cutting of text to
 * fit fixed buffers. Malformed Unicode turns into U+FFFD, while characters the code page lacks
 * turn into a question mark. The code page is one setting for the whole process, so tests that
 * change it hold a guard that puts the old one back.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Restores the process code page after a test that changes it.
struct CodePageGuard {
  // Read when the guard is constructed, so the guard must be declared before the test changes the
  // setting.
  std::string old = ansiCodePage();
  ~CodePageGuard() { setAnsiCodePage(old); }
};

}  // namespace

TEST(Text, Utf8Utf16RoundTrip) {
  // The last sample is U+FFFD itself: well-formed input that must not be mistaken for a decoding
  // error.
  const std::string samples[] = {"", "plain", "Grüße", "日本語", "gas \xF0\x9F\x94\xA5 alarm", "\xEF\xBF\xBD"};
  for (const auto& s : samples) {
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(s)), s) << s;
    EXPECT_TRUE(isValidUtf8(s)) << s;
  }
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x94\xA5"), std::u16string(u"\xD83D\xDD25"));
  // One unit for the letter and two for the surrogate pair make 3.
  EXPECT_EQ(utf16Length("a\xF0\x9F\x94\xA5"), 3u);
}

TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
  // The number of replacements follows how far a sequence was still valid. E6 97 is a correct
  // start cut short and gives one; in E0 80 AF the 80 may not follow E0, so each of the three
  // bytes gives its own.
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut at end", "ok\xE6\x97", u"ok\uFFFD"},
      {"cut in middle", "\xE6\x97z", u"\uFFFDz"},
      {"invalid lead", "\xFF\xFEx", u"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.name;
    EXPECT_FALSE(isValidUtf8(c.in)) << c.name;
  }
}

TEST(Text, UnpairedSurrogatesBecomeReplacementCharacters) {
  // Only the lone surrogate is replaced; the z after it is kept.
  EXPECT_EQ(utf16ToUtf8(std::u16string(u"a\xD800z")), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");
}

TEST(Text, AnsiDefaultIsWindows1252) {
  CodePageGuard guard;
  EXPECT_EQ(ansiCodePage(), "WINDOWS-1252");
  // The literal is split after \xDF because the following e would otherwise be read as another hex
  // digit.
  EXPECT_EQ(toAnsi("Grüße €"), "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(fromAnsi("Gr\xFC\xDF" "e \x80"), "Grüße €");
  // characters the code page lacks become '?'
  EXPECT_EQ(toAnsi("日本 ok"), "?? ok");
  EXPECT_EQ(utf16ToAnsi(u"\x03A9x"), "?x");
  // the five bytes Windows-1252 leaves undefined come back unchanged
  EXPECT_EQ(toAnsi(fromAnsi("\x81\x8D\x8F\x90\x9D")), "\x81\x8D\x8F\x90\x9D");
  EXPECT_EQ(ansiToUtf16("A\xE9"), std::u16string(u"A\u00E9"));
}

TEST(Text, AnsiCodePageIsASetting) {
  CodePageGuard guard;
  EXPECT_FALSE(setAnsiCodePage("NO-SUCH-CODEPAGE"));
  // A refused name leaves the current code page in force.
  EXPECT_EQ(ansiCodePage(), "WINDOWS-1252");
  ASSERT_TRUE(setAnsiCodePage("WINDOWS-1251"));
  EXPECT_EQ(toAnsi("Привет"), "\xCF\xF0\xE8\xE2\xE5\xF2");
  EXPECT_EQ(fromAnsi("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
  EXPECT_EQ(toAnsi("é"), "?");

  ASSERT_TRUE(setAnsiCodePage("SHIFT_JIS"));
  std::string sjis = toAnsi("日本");
  // Two bytes per character; the second byte of the last one is an ordinary "{", so bytes cannot
  // be judged one at a time.
  EXPECT_EQ(sjis, "\x93\xFA\x96{");
  EXPECT_EQ(fromAnsi(sjis), "日本");
  // a lead byte cut off at the end
  EXPECT_EQ(fromAnsi("a\x93"), "a\xEF\xBF\xBD");
}

TEST(Text, CodePageChangeIsSeenByOtherThreads) {
  CodePageGuard guard;
  ASSERT_TRUE(setAnsiCodePage("WINDOWS-1252"));
  std::string before, after;
  // Each thread is joined at once, so its conversion falls entirely before or after the change.
  std::thread([&] { before = toAnsi("é"); }).join();
  ASSERT_TRUE(setAnsiCodePage("WINDOWS-1251"));
  std::thread([&] { after = toAnsi("é"); }).join();
  EXPECT_EQ(before, "\xE9");
  EXPECT_EQ(after, "?");
}

TEST(Text, ConversionsRunOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i)
        if (fromAnsi(toAnsi("Grüße")) != "Grüße") ++bad;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad, 0);
}

TEST(Text, BufferCutsKeepCharactersWhole) {
  // size-1 units fit
  EXPECT_EQ(cutToUtf16Units("abcdef", 4), "abc");
  EXPECT_EQ(cutToUtf16Units("abc", 4), "abc");
  // Size 0 has no room even for the terminator and size 1 has room for nothing else, so both give
  // an empty text.
  EXPECT_EQ(cutToUtf16Units("abc", 0), "");
  EXPECT_EQ(cutToUtf16Units("abc", 1), "");
  // a surrogate pair needs two units; it does not fit into one
  EXPECT_EQ(cutToUtf16Units("a\xF0\x9F\x94\xA5", 3), "a");
  EXPECT_EQ(cutToUtf16Units("a\xF0\x9F\x94\xA5", 4), "a\xF0\x9F\x94\xA5");
  // é takes two bytes in UTF-8. Size 3 leaves two bytes, enough for a and half of é, so é is
  // dropped; size 4 holds both.
  EXPECT_EQ(cutToBytes("aé", 3), "a");
  EXPECT_EQ(cutToBytes("aé", 4), "aé");
  // Three units would fit, but the third is the first half of a pair, so the cut moves back to
  // two.
  EXPECT_EQ(cutToUnits(u"ab\xD83D\xDD25", 4), std::u16string(u"ab"));

  char narrow[4];
  // The result counts the units copied without the terminator: 3 of the 4 places.
  EXPECT_EQ(copyToBuffer(std::string_view("abcdef"), narrow, sizeof narrow), 3u);
  EXPECT_STREQ(narrow, "abc");
  char16_t wide[3];
  EXPECT_EQ(copyToBuffer(std::u16string_view(u"xyz"), wide, 3), 2u);
  EXPECT_EQ(std::u16string(wide), u"xy");
  EXPECT_EQ(copyToBuffer(std::string_view("abc"), narrow, 0), 0u);
}
