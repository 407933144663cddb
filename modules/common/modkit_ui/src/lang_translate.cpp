/*
 * Moves the texts of dialogs and menus between the screen and a language file, one direction per
 * call: with apply set, stored texts replace the shown ones, otherwise the shown ones are written
 * out. Entries are addressed by a section and a key built from numeric ids kept as properties on
 * widgets and actions. Both directions build their keys in the same code, which is what lets a
 * written text find its way back.
 */
#include "modkit_ui/lang_translate.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <cstdio>

#include "modkit/lang_text.h"
#include "platform/text.h"

namespace modkit_ui {

namespace {

using modkit::ReadLangString;
using modkit::WriteLangString;

// Limits a text in both directions: passed as the size when reading, and as the cut length before
// writing.
constexpr size_t kDialogTextSize = 260;

int commandId(const QAction* a) {
  QVariant v = a->property(kCommandIdProperty);
  // 0 stands for "no id"; translateActions skips a plain item that has it.
  return v.isValid() ? v.toInt() : 0;
}

// The id a drop-down item is keyed by: the id of the first item of its menu,
// -1 when that first item is itself a drop-down.
int popupKeyId(const QMenu* sub) {
  const auto actions = sub->actions();
  if (actions.isEmpty()) return 0;
  const QAction* first = actions.front();
  if (first->menu()) return -1;
  if (first->isSeparator()) return 0;
  return commandId(first);
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void translateActions(const QList<QAction*>& actions, const std::filesystem::path& langFile, int languageIndex,
                      bool apply) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    char key[40];
    QMenu* sub = a->menu();
    if (sub) {
      // A drop-down whose first item has id 500 is keyed IDR_POPUP_500, so putting another item
      // first changes the key and the old entry is no longer found.
      std::snprintf(key, sizeof key, "IDR_POPUP_%d", popupKeyId(sub));
    } else {
      int id = commandId(a);
      if (id == 0) continue;  // separators and items without an id
      std::snprintf(key, sizeof key, "IDR_%d", id);
    }
    if (apply) {
      // The empty default marks a missing entry, and the item then keeps its present text.
      std::string text = ReadLangString(langFile, languageIndex, "MENU", key, "", kDialogTextSize);
      if (!text.empty()) a->setText(fromUtf8(text));
    } else {
      std::string text = velmora::cutToUtf16Units(a->text().toStdString(), kDialogTextSize);
      WriteLangString(langFile, languageIndex, "MENU", key, text);
    }
    // Nested menus go into the same flat MENU section; the key carries no trace of the depth.
    if (sub) translateActions(sub->actions(), langFile, languageIndex, apply);
  }
}

}  // namespace

std::string WidgetText(const QWidget* w) {
  QString t;
  if (auto* l = qobject_cast<const QLabel*>(w)) t = l->text();
  else if (auto* b = qobject_cast<const QAbstractButton*>(w)) t = b->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(w)) t = g->title();
  else if (auto* e = qobject_cast<const QLineEdit*>(w)) t = e->text();
  else if (w->isWindow()) t = w->windowTitle();
  // A widget of any other kind that is not a window gives an empty string, which TranslateDialog
  // does not write.
  return t.toStdString();
}

// Tests the same types in the same order as WidgetText; keep the two in step, or a text read from
// one place would be put back in another.
void SetWidgetText(QWidget* w, const std::string& text) {
  QString t = fromUtf8(text);
  if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
  else if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(t);
  else if (w->isWindow()) w->setWindowTitle(t);
}

void TranslateDialog(QWidget* dialog, int dialogId, const std::filesystem::path& langFile, int languageIndex,
                     bool apply) {
  if (!dialog) return;
  char section[24];
  // Dialog 130 uses section DLG_130, with IDD130_Title for its caption and IDD130_1001 for the
  // control with id 1001.
  std::snprintf(section, sizeof section, "DLG_%d", dialogId);
  char key[48];
  std::snprintf(key, sizeof key, "IDD%d_Title", dialogId);
  if (apply) {
    std::string title = ReadLangString(langFile, languageIndex, section, key, "", kDialogTextSize);
    if (!title.empty()) dialog->setWindowTitle(fromUtf8(title));
  } else {
    std::string title = velmora::cutToUtf16Units(dialog->windowTitle().toStdString(), kDialogTextSize);
    // An empty caption is not written, so an entry already in the file is left alone.
    if (!title.empty()) WriteLangString(langFile, languageIndex, section, key, title);
  }
  // Controls are found wherever they sit in the dialog's layout; only
  // widgets that carry a control id take part.
  const auto children = dialog->findChildren<QWidget*>();
  for (QWidget* child : children) {
    QVariant v = child->property(kControlIdProperty);
    if (!v.isValid()) continue;
    std::snprintf(key, sizeof key, "IDD%d_%d", dialogId, v.toInt());
    if (apply) {
      std::string text = ReadLangString(langFile, languageIndex, section, key, "", kDialogTextSize);
      if (!text.empty()) SetWidgetText(child, text);
    } else {
      std::string text = velmora::cutToUtf16Units(WidgetText(child), kDialogTextSize);
      if (!text.empty()) WriteLangString(langFile, languageIndex, section, key, text);
    }
  }
}

void TranslateMenu(QMenu* menu, const std::filesystem::path& langFile, int languageIndex, bool apply) {
  if (menu) translateActions(menu->actions(), langFile, languageIndex, apply);
}

void TranslateMenu(QMenuBar* menuBar, const std::filesystem::path& langFile, int languageIndex, bool apply) {
  if (menuBar) translateActions(menuBar->actions(), langFile, languageIndex, apply);
}

}  // namespace modkit_ui
