#pragma once
// Language texts on Qt windows. Widgets and menu actions carry the integer
// ids the language file is keyed by as the properties below, so the file
// layout of dialogs and menus serves Qt windows unchanged.
#include <filesystem>
#include <string>

class QWidget;
class QMenu;
class QMenuBar;

namespace modkit_ui {

// Property holding a control's id inside its dialog ("IDD%d_%d" keys).
inline constexpr const char* kControlIdProperty = "velControlId";
// Property holding a menu action's command id ("IDR_%d" keys).
inline constexpr const char* kCommandIdProperty = "velCommandId";

// apply = true: sets the caption from "IDD<id>_Title" and each child's text
// from "IDD<id>_<control id>" where the file has a non-empty text.
// apply = false: writes the current non-empty caption and child texts under
// those keys, making a language-file section from the dialog.
void TranslateDialog(QWidget* dialog, int dialogId, const std::filesystem::path& langFile, int languageIndex,
                     bool apply);
// Menu texts from section "MENU": a drop-down item uses "IDR_POPUP_<id of the
// first item of its drop-down>" (-1 when that item is itself a drop-down),
// any other item "IDR_<command id>"; separators are skipped.
void TranslateMenu(QMenu* menu, const std::filesystem::path& langFile, int languageIndex, bool apply);
void TranslateMenu(QMenuBar* menuBar, const std::filesystem::path& langFile, int languageIndex, bool apply);

// Text of a widget as TranslateDialog sees it (label, button, group box,
// line edit, window title); empty for widgets without text.
std::string WidgetText(const QWidget* w);
void SetWidgetText(QWidget* w, const std::string& text);

}  // namespace modkit_ui
