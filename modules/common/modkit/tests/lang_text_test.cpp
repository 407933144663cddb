#include "modkit/lang_text.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lang_file_fixture.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using modkit::FormatLangText;
using modkit::ReadLangString;

class LangText : public modkit::test::LangFileFixture {};

TEST_F(LangText, SectionsByLanguageIndex) {
  write("[english_main]\r\nfile=&Datei\r\n[schinese_main]\r\nfile=ZH\r\n");
  struct Case { int index; const char* expect; } cases[] = {{0, "&Datei"}, {1, "ZH"}, {7, "&Datei"}, {-1, "&Datei"}};
  for (auto c : cases)
    EXPECT_EQ(ReadLangString(file_, c.index, "main", "file", "&File", 64), c.expect) << c.index;
  // a language without its section falls back to the compiled-in text
  write("[english_main]\r\nfile=X\r\n");
  EXPECT_EQ(ReadLangString(file_, 1, "main", "file", "&File", 64), "&File");
  EXPECT_EQ(ReadLangString(dir_ / "missing.ini", 0, "main", "file", "&File", 64), "&File");
}

TEST_F(LangText, CutToBufferAndEmptyAnswer) {
  write("[english_main]\r\nmsgbox_error=A much longer caption than twenty\r\nempty=\r\n");
  EXPECT_EQ(ReadLangString(file_, 0, "main", "msgbox_error", "ERROR", 20), "A much longer capti");
  std::string out;
  EXPECT_FALSE(ReadLangString(file_, 0, "main", "empty", "", 20, out));
  EXPECT_TRUE(ReadLangString(file_, 0, "main", "nokey", "dflt", 20, out));
  EXPECT_EQ(out, "dflt");
  EXPECT_EQ(modkit::LanguageSection(0, std::string(60, 'x')).size(), 39u);
}

TEST_F(LangText, WriteThenReadBack) {
  ASSERT_TRUE(modkit::WriteLangString(file_, 1, "dlg_process", "cancel", "Abbrechen"));
  EXPECT_EQ(ReadLangString(file_, 1, "dlg_process", "cancel", "&Cancel", 31), "Abbrechen");
  EXPECT_EQ(ReadLangString(file_, 0, "dlg_process", "cancel", "&Cancel", 31), "&Cancel");
}

// A translated text is outside input: only the default's conversions are
// filled, in order, and nothing in the text can make us read a value that
// was not given.
TEST(FormatLangText, TranslatedConversionsTable) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const char* unknown = "Unknown Error(%d).";
  const Case unknownCases[] = {
      {"Unknown Error(%d).", "Unknown Error(770)."},
      {"Fehler %d unbekannt", "Fehler 770 unbekannt"},
      {"Unbekannter Fehler.", "Unbekannter Fehler."},                 // conversion left out
      {"Error %d (%d)", "Error 770 (%d)"},                            // an extra one stays literal
      {"Error %s", "Error %s"},                                       // another kind stays literal
      {"Error %n%p%x", "Error %n%p%x"},                               // no writes, no pointers
      {"100%% sure: %d", "100% sure: 770"},
      {"stray % sign %d", "stray % sign 770"},
      {"%i at end", "770 at end"},                                    // d and i are one kind
      {"Error %*d", "Error %*d"},                                     // widths from the text are not read
      {"trailing %", "trailing %"},
      {"%ld", "770"},                                                 // length modifiers do not matter
  };
  for (const auto& c : unknownCases) EXPECT_EQ(FormatLangText(c.text, unknown, 770), c.expect) << c.text;

  const char* connected = "%s is connected to %s!";
  const Case connectedCases[] = {
      {"%s is connected to %s!", "GX-6 is connected to COM7!"},
      {"%s an %s angeschlossen", "GX-6 an COM7 angeschlossen"},
      {"%s %s %s", "GX-6 COM7 %s"},
      {"%d and %s", "%d and GX-6"},                                   // the first %s fills the first value
      {"connected", "connected"},
      {"%s%%", "GX-6%"},
  };
  for (const auto& c : connectedCases)
    EXPECT_EQ(FormatLangText(c.text, connected, "GX-6", std::string("COM7")), c.expect) << c.text;
}

TEST(FormatLangText, DefaultsSpecDecides) {
  // flags, widths and precision come from the compiled-in default
  EXPECT_EQ(FormatLangText("VEL_EXPORT_%d%d%d", "VEL_EXPORT_%02d%02d%02d", 26, 3, 9), "VEL_EXPORT_260309");
  EXPECT_EQ(FormatLangText("%f ppm", "%.1f ppm", 12.25), "12.2 ppm");
  EXPECT_EQ(FormatLangText("0x%X", "0x%04X", 0x71u), "0x0071");
  // fewer values than conversions: the missing ones show nothing
  EXPECT_EQ(FormatLangText("%s-%s", "%s-%s", "a"), "a-");
  // a value of another type is shown, never reinterpreted
  EXPECT_EQ(FormatLangText("%d", "%d", "12abc"), "12abc");
  EXPECT_EQ(FormatLangText("%s", "%s", 42), "42");
  EXPECT_EQ(FormatLangText("", "Unknown Error(%d).", 5), "");
}
