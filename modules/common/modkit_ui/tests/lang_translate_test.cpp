/*
 * Checks the translation calls in both directions: with false as the last argument the texts of a
 * dialog or menu are written to the language file, with true they are read from it and set. Keys
 * are built from the id properties put on the controls and actions, so these must be set before
 * the call. Each test dumps first, then writes its own texts and applies them.
 */
#include "modkit_ui/lang_translate.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fstream>

#include "lang_file_fixture.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

class LangTranslate : public modkit::test::LangFileFixture {};

TEST_F(LangTranslate, DialogApplyAndDump) {
  QDialog dlg;
  dlg.setWindowTitle("Setup");
  auto* lay = new QVBoxLayout(&dlg);
  auto* label = new QLabel("Port:");
  label->setProperty(modkit_ui::kControlIdProperty, 1001);
  auto* empty = new QLabel("");
  empty->setProperty(modkit_ui::kControlIdProperty, 1002);
  auto* ok = new QPushButton("OK");
  ok->setProperty(modkit_ui::kControlIdProperty, 1);
  // Without an id property there is nothing to build a key from, so this label must stay out of
  // the file.
  auto* noId = new QLabel("no id");
  lay->addWidget(label);
  lay->addWidget(empty);
  lay->addWidget(ok);
  lay->addWidget(noId);

  modkit_ui::TranslateDialog(&dlg, 134, file_, 0, false);
  auto ini = velmora::IniFile::load(file_);
  ASSERT_TRUE(ini);
  // Language 0 selects the english prefix, and the dialog number 134 appears in both the section
  // and the key.
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_Title", "?"), "Setup");
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_1001", "?"), "Port:");
  EXPECT_EQ(ini->getString("english_DLG_134", "IDD134_1", "?"), "OK");
  EXPECT_FALSE(ini->get("english_DLG_134", "IDD134_1002").has_value());  // empty text writes nothing
  // The title, 1001 and 1 make three keys; neither the empty label nor the one without an id added
  // any.
  EXPECT_EQ(ini->keys("english_DLG_134").size(), 3u);

  write("[english_DLG_134]\r\nIDD134_Title=Einrichtung\r\nIDD134_1001=Anschluss:\r\n");
  modkit_ui::TranslateDialog(&dlg, 134, file_, 0, true);
  EXPECT_EQ(dlg.windowTitle(), "Einrichtung");
  EXPECT_EQ(label->text(), "Anschluss:");
  EXPECT_EQ(ok->text(), "OK");  // no text in the file: unchanged
}

TEST_F(LangTranslate, MenuKeys) {
  QMenuBar bar;
  QMenu* file = bar.addMenu("&File");
  QAction* open = file->addAction("&Open...");
  open->setProperty(modkit_ui::kCommandIdProperty, 32771);
  file->addSeparator();
  QAction* exit = file->addAction("E&xit");
  exit->setProperty(modkit_ui::kCommandIdProperty, 106);
  QMenu* nested = bar.addMenu("Nested");
  QMenu* inner = nested->addMenu("Inner");
  QAction* deep = inner->addAction("Deep");
  deep->setProperty(modkit_ui::kCommandIdProperty, 500);

  modkit_ui::TranslateMenu(&bar, file_, 0, false);
  auto ini = velmora::IniFile::load(file_);
  ASSERT_TRUE(ini);
  // A drop-down has no id of its own and borrows that of its first item: File is keyed by 32771
  // with POPUP in the key, which keeps it apart from Open's own entry.
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_32771", "?"), "&File");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_32771", "?"), "&Open...");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_106", "?"), "E&xit");
  // a drop-down whose first item is itself a drop-down is keyed by -1
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_-1", "?"), "Nested");
  EXPECT_EQ(ini->getString("english_MENU", "IDR_POPUP_500", "?"), "Inner");

  // Language 1 reads the schinese section. It has no entry for Open, which therefore keeps its
  // text.
  write("[schinese_MENU]\r\nIDR_106=Quit\r\nIDR_POPUP_32771=Datei\r\n");
  modkit_ui::TranslateMenu(&bar, file_, 1, true);
  EXPECT_EQ(exit->text(), "Quit");
  EXPECT_EQ(file->menuAction()->text(), "Datei");
  EXPECT_EQ(open->text(), "&Open...");
}
