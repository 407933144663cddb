/*
 * Drives the rename dialog without opening it: each case puts text into its edit, ends with OK or
 * Cancel, then checks the caller's buffer.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "modkit_ui/rename_dlg.h"

namespace {

TEST(CRenameDlg, KeepsFourteenCharactersAndTouchesTheBufferOnlyOnOk) {
  struct Case {
    std::u16string start;
    QString typed;
    bool ok;
    std::u16string expected;
  } cases[] = {
      {u"17/01/05 03:41", "ABCDEFGHIJKLMNOPQRST", true, u"ABCDEFGHIJKLMN"},
      {u"old", "new name", true, u"new name"},
      {u"old", "new name", false, u"old"},
      {u"", "", true, u""},
  };
  for (const Case& c : cases) {
    std::u16string buffer = c.start;
    modkit_ui::CRenameDlg dlg(buffer, nullptr, "/nonexistent/lang.ini", 0);
    EXPECT_EQ(dlg.Edit()->maxLength(), 14);
    // The first start text, "17/01/05 03:41", is exactly 14 characters, so substr() leaves it
    // whole.
    EXPECT_EQ(dlg.Edit()->text().toStdU16String(), c.start.substr(0, 14));
    EXPECT_EQ(dlg.windowTitle(), "Rename Event");
    // A paste past the limit is cut by the edit itself.
    dlg.Edit()->clear();
    // Twenty letters go in here in the first case; A to N remain.
    dlg.Edit()->insert(c.typed);
    if (c.ok) dlg.accept();
    else dlg.reject();
    EXPECT_EQ(buffer, c.expected);
  }
}

}  // namespace
