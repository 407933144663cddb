#pragma once
// The checks every control-reading handler runs on what the user typed, the
// messages a refusal posts to the module's main window, and the two loops
// that read a page's set commands back into the record. All state lives in
// the module context; controls are reached only through the control view.
#include <cstdint>
#include <string>
#include <string_view>

#include "cfgpro/control_manager.h"
#include "cfgpro/sensor.h"

namespace cfgpro {

struct CfgproContext;

// Message numbers posted to the module's main window.
inline constexpr int MSG_ITEM_RANGE_ERROR = 2625;
inline constexpr int MSG_ITEM_SELECT_ERROR = 2626;
inline constexpr int MSG_ITEM_INPUT_ERROR = 2628;
inline constexpr int MSG_ITEM_TEXT_ERROR = 2629;
inline constexpr int MSG_ITEM_CELL_RANGE_ERROR = 2630;
inline constexpr int MSG_ITEM_SERIAL_ERROR = 2632;
inline constexpr int MSG_ITEM_VALUE_ERROR = 2633;

// Text colours of the checks: refused entries are red.
inline constexpr int32_t kRefusedTextColor = 255;
inline constexpr int32_t kDefaultTextColor = -1;

bool IsConfigChanged(const CfgproContext& ctx);
void ClearConfigChanged(CfgproContext& ctx);
void EnableValidationMessages(CfgproContext& ctx);
void DisableValidationMessages(CfgproContext& ctx);

// A refusal told to the user: the message when messages are on, else the
// warning beep. MSG_ITEM_SELECT_ERROR is always posted. The value of
// MSG_ITEM_INPUT_ERROR is the sensor's number of decimals (the main window
// shows the step the sensor takes); MSG_ITEM_RANGE_ERROR's is 0, the main
// window reads the control's rule from the control manager.
void ReportRefusal(CfgproContext& ctx, int message, int id, intptr_t value = 0);

// An optional sign and digits between blanks, as the "isint" rule takes it.
bool IsIntegerText(std::string_view text);

// Exactly `length` characters, each a letter or digit.
bool IsUserIdText(std::string_view text, size_t length);
// Exactly `length` characters: the first four letters or digits, the rest digits.
bool IsSiteIdText(std::string_view text, size_t length);

// The rule of one control against a typed text (UTF-8). securityMode is the
// Wi-Fi security mode the "password" rule checks the key under. 1 valid,
// 0 refused (reported as above). Without a rule the text is valid. The
// control's rule in the manager gets the bounds and formats used.
int ValidateControlText(CfgproContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                        int securityMode = 0);
// The same, telling a refusal with `message`.
int CheckControlText(CfgproContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                     int securityMode, int message);
// A grid cell under a rule of its column: the grid's rule becomes `rule`
// (so the main window shows its range) and a refusal is told as a cell
// range error.
int ValidateCellText(CfgproContext& ctx, int gridId, std::string_view text, const RangeDef& rule);

// The flag a grid's change notification passes to its item: the changed
// cell, 0 when the whole grid is read.
constexpr int GridCellFlag(int row, int col) { return (row + 1) << 16 | ((col + 1) & 0xFFFF); }
constexpr bool DecodeGridCellFlag(int flag, int* row, int* col) {
  if (flag <= 0 || (flag & 0xFFFF) == 0) return false;
  *row = (flag >> 16) - 1;
  *col = (flag & 0xFFFF) - 1;
  return true;
}

// An edit: a clone control's text first mirrors its source (text becomes
// it), then the rule; the text turns red when refused.
int ValidateEditText(CfgproContext& ctx, CtrlHandle edit, std::string& text, const StruSensor* sensor,
                     int securityMode = 0);
// A spin edit: the rule, then its colour.
int ValidateSpinText(CfgproContext& ctx, CtrlHandle spin, std::string_view text, const StruSensor* sensor);
// Free text: printable ASCII and not blank.
int ValidatePrintableText(CfgproContext& ctx, int controlId, std::string_view text);

// The page check: every set command of the page is read with messages off,
// even after a refusal. `accepted` when none was refused; `changed` when a
// value read differs from the record (the caller then marks the project
// modified and rebuilds the summary, but only when all were accepted).
struct PageReadResult {
  bool accepted = true;
  bool changed = false;
};
PageReadResult CheckPageControls(CfgproContext& ctx, int pageId, intptr_t flag);
// The write road: messages on; the first refusal ends the read.
PageReadResult ReadPageForWrite(CfgproContext& ctx, int pageId);

}  // namespace cfgpro
