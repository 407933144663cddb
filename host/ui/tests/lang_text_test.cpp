/*
 * Checks how texts are looked up in the language file and how dialogs and menus use it. The
 * language index and a section name together choose the ini section, and a compiled-in text stands
 * in where the file has none. TranslateDialog and TranslateMenu work in two directions, chosen by
 * their last argument: false writes the present texts to the file, true puts the file's texts on
 * the controls. Controls and commands are tied to their keys by number properties, so these must
 * be set before either call.
 */
#include "hostui/lang_text.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;
using namespace hostui;

class LangText : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("langtest");
    file_ = dir_ / "VEL2_LANG.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces the whole file, so sections from an earlier write are gone. Binary mode keeps the
  // \r\n line ends as given.
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  fs::path dir_, file_;
};

TEST_F(LangText, SectionsByLanguageIndex) {
  write("[english_main]\r\nfile=&Datei\r\n[schinese_main]\r\nfile=ZH\r\n");
  // Index 0 is English and 1 is schinese; an index out of range, 7 or -1, is read as English.
  struct Case { int index; const char* expect; } cases[] = {{0, "&Datei"}, {1, "ZH"}, {7, "&Datei"}, {-1, "&Datei"}};
  for (auto c : cases)
    EXPECT_EQ(ReadLangString(file_, c.index, "main", "file", "&File", 64), c.expect) << c.index;
  // a language without its section falls back to the compiled-in text
  write("[english_main]\r\nfile=X\r\n");
  // The English section holds "X" for this key, but a missing section does not fall back to
  // English.
  EXPECT_EQ(ReadLangString(file_, 1, "main", "file", "&File", 64), "&File");
  EXPECT_EQ(ReadLangString(dir_ / "missing.ini", 0, "main", "file", "&File", 64), "&File");
}

TEST_F(LangText, CutToBufferAndEmptyAnswer) {
  write("[english_main]\r\nmsgbox_error=A much longer caption than twenty\r\nempty=\r\n");
  // The length counts a terminator, so 20 leaves 19 characters of the text.
  EXPECT_EQ(ReadLangString(file_, 0, "main", "msgbox_error", "ERROR", 20), "A much longer capti");
  std::string out;
  // False means that the resulting text is empty, not that the key is missing: a missing key with
  // a default still gives true.
  EXPECT_FALSE(ReadLangString(file_, 0, "main", "empty", "", 20, out));
  EXPECT_TRUE(ReadLangString(file_, 0, "main", "nokey", "dflt", 20, out));
  EXPECT_EQ(out, "dflt");
  // Section names are cut too, here to 39 characters.
  EXPECT_EQ(LanguageSection(0, std::string(60, 'x')).size(), 39u);
}

TEST_F(LangText, DialogApplyAndDump) {
  QDialog dlg;
  dlg.setWindowTitle("Setup");
  auto* lay = new QVBoxLayout(&dlg);
  auto* label = new QLabel("Port:");
  label->setProperty(kControlIdProperty, 1001);
  auto* empty = new QLabel("");
  empty->setProperty(kControlIdProperty, 1002);
  auto* ok = new QPushButton("OK");
  ok->setProperty(kControlIdProperty, 1);
  auto* noId = new QLabel("no id");
  lay->addWidget(label);
  lay->addWidget(empty);
  lay->addWidget(ok);
  lay->addWidget(noId);

  // The file does not exist yet; this call creates it from the dialog's texts.
  TranslateDialog(&dlg, 134, file_, 0, false);
  auto ini = velmora::IniFile::load(file_);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_Title", "?"), "Setup");
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_1001", "?"), "Port:");
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_1", "?"), "OK");
  EXPECT_FALSE(ini->get("english_DLG_134", "IDD134_1002").has_value());  // empty text writes nothing
  // The title, the label 1001 and the button 1. The label without an id has no key to be stored
  // under and is skipped.
  EXPECT_EQ(ini->keys("english_DLG_134").size(), 3u);

  write("[english_DLG_134]\r\nIDD134_Title=Einrichtung\r\nIDD134_1001=Anschluss:\r\n");
  TranslateDialog(&dlg, 134, file_, 0, true);
  EXPECT_EQ(dlg.windowTitle(), "Einrichtung");
  EXPECT_EQ(label->text(), "Anschluss:");
  EXPECT_EQ(ok->text(), "OK");  // no text in the file: unchanged
}

// An action is keyed by its own command id, and a drop-down, which has none, by the id of its
// first item.
TEST_F(LangText, MenuKeys) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("&File");
  QAction* open = file->addAction("&Open...");
  open->setProperty(kCommandIdProperty, 32771);
  file->addSeparator();
  QAction* exit = file->addAction("E&xit");
  exit->setProperty(kCommandIdProperty, 106);
  QMenu* nested = bar.addMenu("Nested");
  QMenu* inner = nested->addMenu("Inner");
  QAction* deep = inner->addAction("Deep");
  deep->setProperty(kCommandIdProperty, 500);

  TranslateMenu(&bar, file_, 0, false);
  auto ini = velmora::IniFile::load(file_);
  ASSERT_TRUE(ini);
  // The first item of the File menu is Open with id 32771, so menu and item share the number and
  // differ only in the POPUP part of the key.
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_32771", "?"), "&File");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_32771", "?"), "&Open...");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_106", "?"), "E&xit");
  // a drop-down whose first item is itself a drop-down is keyed by -1
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_-1", "?"), "Nested");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_500", "?"), "Inner");

  // Written under the schinese section, which language index 1 reads below.
  write("[schinese_MENU]\r\nIDR_106=Quit\r\nIDR_POPUP_32771=Datei\r\n");
  TranslateMenu(&bar, file_, 1, true);
  EXPECT_EQ(exit->text(), "Quit");
  EXPECT_EQ(file->menuAction()->text(), "Datei");
  // The file has IDR_POPUP_32771 but no IDR_32771, so the menu changes and its first item does
  // not.
  EXPECT_EQ(open->text(), "&Open...");
}
