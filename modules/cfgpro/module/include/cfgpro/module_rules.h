#pragma once
// The rules of the module's entry points and main window that do not depend
// on a widget: the host's caption, the link header copy, when showing needs a
// download, which command buttons are usable, and the summary export.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "corehelp/input_module_data.h"

namespace cfgpro {

// InitModule results.
inline constexpr int kInitOk = 0;
inline constexpr int kInitNoMainWindow = 260;
inline constexpr int kInitNoPages = 261;
// LoadData / SaveData failure.
inline constexpr int kStorageFailed = 0xFFFD;

// Command ids of the main window.
inline constexpr int kCmdGet = 11400;
inline constexpr int kCmdSet = 11401;
inline constexpr int kCmdDownload = 11402;
inline constexpr int kCmdUpload = 11403;
inline constexpr int kCmdPrint = 11404;
inline constexpr int kCmdConfigAll = 11405;
inline constexpr int kCmdExport = 11407;

// Private messages of the main window.
inline constexpr unsigned kMsgModulePrint = 2135;
inline constexpr unsigned kMsgExpandTree = 2142;
inline constexpr unsigned kMsgRunDownload = 2627;
inline constexpr unsigned kMsgPageControlChanged = 2712;

// The module name as the host's 30-character field holds it: at most 29
// characters, never a character cut in half.
std::string ModuleCaption(std::string_view name);

// SetModuleParameter: copies the link header into the module's record unless
// it is null or the record's own; false only for null.
bool CopyLinkHeader(InputModuleData& own, const DxbHeader* link);

// AboutToShow talks to the instrument only while no download has succeeded
// and no project file was loaded.
inline bool ShowNeedsDownload(bool dataValid) { return !dataValid; }

struct AccessButtons {
  bool download = false;
  bool upload = false;
  bool configAll = false;
};
AccessButtons AccessButtonStates(uint8_t accessMask);

struct PageButtons {
  bool get = false;
  bool set = false;
  bool exportSummary = false;
};
PageButtons PageButtonStates(uint8_t accessMask, bool pageHasGet, bool pageHasSet, int pageId);

// The proposed file name of a summary export: "CFGSUM_" + serial + the date
// as "_YYYYMMDD". The serial comes from the instrument and passes the path
// sanitiser.
std::string SummaryExportName(std::string_view serial, int year, int month, int day);
// Writes the summary through a temporary file beside the target, so a failed
// write leaves any earlier export whole.
bool ExportSummaryText(const std::filesystem::path& target, std::string_view text);

// The page that owns a control: its id rounded down to a hundred.
inline int PageOfControl(int controlId) { return controlId / 100 * 100; }

// A tree label as the page code reads it: at most 64 characters; an absent
// label reads as one blank and false.
bool PageLabelText(const std::string* label, std::string& out);

}  // namespace cfgpro
