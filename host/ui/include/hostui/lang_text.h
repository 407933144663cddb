#pragma once
// Language texts. Every text the host shows is looked up in the language file
// (an INI file beside the program) in a section named by the language prefix
// and a logical section; the English text compiled into the caller is the
// default. Widgets and menu actions carry the integer ids the file is keyed
// by as the properties below, so the same file layout serves Qt windows.
#include <filesystem>
#include <string>
#include <string_view>

class QWidget;
class QMenu;
class QMenuBar;
class QAction;

namespace hostui {

// Property holding a control's id inside its dialog ("IDD%d_%d" keys).
inline constexpr const char* kControlIdProperty = "velControlId";
// Property holding a menu action's command id ("IDR_%d" keys).
inline constexpr const char* kCommandIdProperty = "velCommandId";

// "english_" for 0, "schinese_" for 1; any other index reads as English.
std::string LanguagePrefix(int languageIndex);
// The composed section name, at most 39 characters.
std::string LanguageSection(int languageIndex, std::string_view section);

// Reads a text, cut to bufferSize-1 UTF-16 units as a caller's buffer of that
// size would hold it. A missing file, section or key gives the default.
std::string ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                           std::string_view key, std::string_view defaultText, size_t bufferSize);
// The same, answering whether the text (read or default) is not empty.
bool ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                    std::string_view key, std::string_view defaultText, size_t bufferSize, std::string& out);
bool WriteLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                     std::string_view key, std::string_view value);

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

}  // namespace hostui
