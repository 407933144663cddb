#pragma once
// The controls of a configuration page as the Qt-free code sees them. The
// page loader, the control and command managers and the item handlers never
// hold a widget: they describe a control once (CtrlDesc), get a handle back
// and speak to it through IControlView. The window side implements the view
// with real widgets; tests use FakeControlView.
//
// Texts are UTF-8. A handle of 0 is no control; every operation on it, or on
// a handle of the wrong kind, does nothing and answers the empty value.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corehelp/input_module_data.h"  // SystemTime

namespace config_controls {

using CtrlHandle = uint32_t;
inline constexpr CtrlHandle kNoControl = 0;

enum class CtrlKind : uint8_t {
  Button,
  Check,
  Radio,
  GroupBox,
  Text,        // right-aligned label
  Static,      // image label
  Combo,
  CheckCombo,
  DateTime,
  Edit,
  SpinEdit,
  Grid,
  GlanceList,
};

// The window-class family a control belongs to, as the page code tells
// controls apart ("button" and "static" classes keep their enable state on
// read-only pages).
bool IsButtonClass(CtrlKind kind);
bool IsStaticClass(CtrlKind kind);
bool IsComboBoxClass(CtrlKind kind);

// Show commands kept as a control's show value (0 hidden, 5 shown).
inline constexpr int kSwHide = 0;
inline constexpr int kSwShow = 5;

// Raw style bits the page description may add (edits) or give (combos).
inline constexpr uint32_t kEsNumber = 0x2000;
inline constexpr uint32_t kEsUppercase = 0x0008;
inline constexpr uint32_t kEsReadOnly = 0x0800;

struct CtrlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct CtrlDesc {
  CtrlKind kind = CtrlKind::Button;
  int id = 0;
  std::string caption;
  CtrlRect rect;
  int enable = 1;
  int groupStart = 0;          // radio: starts a group
  int checked = 0;             // check/radio: checked; combo: initial selection
  std::string defaultText;     // edit, spin edit: text; date/time: "yyyy-mm-dd hh:mm:ss"
  int dateTimeStyle = 0;       // 1 date, 2 time, other both
  std::string dateTimeFormat;  // display format chosen by the page loader
  int readOnly = 0;
  int multiLine = 0;
  int maxOrImage = 0;          // spin edit: upper limit; static: image resource id
  int min = 0;                 // spin edit: lower limit
  std::vector<std::string> items;  // combo items added at creation
  int visible = kSwShow;       // show value kept by the control manager
  uint32_t style = 0;          // edit: added bits; combo: replaces the default style when nonzero
  std::string mask;
  std::string templ;
  // Controls that share a nonzero group (a page) may be built together when
  // the first of them is first needed rather than at once; what a caller
  // sees through the view is the same either way. 0: built at once.
  int buildGroup = 0;
};

// One row of a glance list or a check combo: a text and its check mark.
struct CheckItem {
  std::string text;
  bool checked = false;
};

class IControlView {
public:
  virtual ~IControlView() = default;

  // Creates the control hidden; kNoControl when it cannot be made.
  virtual CtrlHandle Create(const CtrlDesc& desc) = 0;
  virtual void Destroy(CtrlHandle h) = 0;
  virtual CtrlKind Kind(CtrlHandle h) const = 0;
  virtual int Id(CtrlHandle h) const = 0;

  virtual void SetText(CtrlHandle h, std::string_view text) = 0;
  virtual std::string GetText(CtrlHandle h) const = 0;

  virtual void SetCheck(CtrlHandle h, int state) = 0;
  virtual int GetCheck(CtrlHandle h) const = 0;
  // The radio group starting at first: the button at index is checked, the
  // others cleared; an index past the group checks none.
  virtual void SetRadioGroupIndex(CtrlHandle first, int index) = 0;
  // -1 when none of the group is checked.
  virtual int GetRadioGroupIndex(CtrlHandle first) const = 0;

  // Combo boxes. SetItems splits at every "||" and replaces the list.
  virtual void SetItems(CtrlHandle h, std::string_view itemsText) = 0;
  virtual void ResetContent(CtrlHandle h) = 0;
  virtual int AddString(CtrlHandle h, std::string_view text) = 0;
  virtual int GetCount(CtrlHandle h) const = 0;
  virtual std::string GetItemText(CtrlHandle h, int index) const = 0;
  virtual void SetItemData(CtrlHandle h, int index, intptr_t data) = 0;
  virtual intptr_t GetItemData(CtrlHandle h, int index) const = 0;
  virtual void SetCurSel(CtrlHandle h, int index) = 0;
  virtual int GetCurSel(CtrlHandle h) const = 0;
  // Index of the first item equal to text, -1 when none.
  virtual int FindStringExact(CtrlHandle h, std::string_view text) const = 0;
  // Selects the first item that begins with text (case-insensitive); -1 when none.
  virtual int SelectString(CtrlHandle h, std::string_view text) = 0;

  virtual void SetDateTime(CtrlHandle h, const SystemTime& t) = 0;
  virtual SystemTime GetDateTime(CtrlHandle h) const = 0;

  virtual void Enable(CtrlHandle h, bool enable) = 0;
  virtual bool IsEnabled(CtrlHandle h) const = 0;
  virtual void Show(CtrlHandle h, int showCommand) = 0;
  virtual bool IsVisible(CtrlHandle h) const = 0;
  virtual uint32_t GetStyle(CtrlHandle h) const = 0;
  virtual void SetStyle(CtrlHandle h, uint32_t style) = 0;
  virtual void SetFocus(CtrlHandle h) = 0;
  virtual void LimitText(CtrlHandle h, int length) = 0;
  virtual void SetRejectLetters(CtrlHandle h, bool reject) = 0;

  // Grids.
  virtual void GridReset(CtrlHandle h) = 0;
  virtual void GridInsertColumn(CtrlHandle h, std::string_view title, int width) = 0;
  virtual int GridColumnCount(CtrlHandle h) const = 0;
  // The title of a column; empty past the columns.
  virtual std::string GridColumnTitle(CtrlHandle, int /*col*/) const { return {}; }
  virtual int GridAddRow(CtrlHandle h, const std::vector<std::string>& cells) = 0;
  virtual int GridRowCount(CtrlHandle h) const = 0;
  virtual void GridSetCell(CtrlHandle h, int row, int col, std::string_view text) = 0;
  virtual std::string GridGetCell(CtrlHandle h, int row, int col) const = 0;
  virtual void GridSetCellOptions(CtrlHandle h, int row, int col, const std::vector<std::string>& options) = 0;
  virtual void GridSetCellEditable(CtrlHandle h, int row, int col, bool editable) = 0;

  // Glance lists and check combos.
  virtual void SetCheckItems(CtrlHandle h, const std::vector<CheckItem>& items) = 0;
  virtual std::vector<CheckItem> GetCheckItems(CtrlHandle h) const = 0;

  // What the entry checks show of a refusal. A text colour is 0x00BBGGRR,
  // -1 the control's default; refused entries turn red (255). Beep is the
  // warning sound of a refusal the user is not told about in words; posted
  // item messages reach the module's main window on its own thread (the
  // message number, the control or page id and a value).
  virtual void SetTextColor(CtrlHandle, int32_t) {}
  virtual int32_t GetTextColor(CtrlHandle) const { return -1; }
  // Grid cells: the text colour of one cell, and a refused cell marked and
  // repainted so the user finds it.
  virtual void GridSetCellTextColor(CtrlHandle, int /*row*/, int /*col*/, int32_t) {}
  virtual int32_t GridGetCellTextColor(CtrlHandle, int /*row*/, int /*col*/) const { return -1; }
  virtual void GridMarkCell(CtrlHandle, int /*row*/, int /*col*/) {}
  virtual bool GridIsCellMarked(CtrlHandle, int /*row*/, int /*col*/) const { return false; }
  // The background of one cell (0x00BBGGRR; 0xFF000000 the grid's own),
  // which marks the row a choice stands on.
  virtual void GridSetCellBackColor(CtrlHandle, int /*row*/, int /*col*/, uint32_t) {}
  virtual uint32_t GridGetCellBackColor(CtrlHandle, int /*row*/, int /*col*/) const { return 0xFF000000u; }

  // Grid cells as the table pages type into them. Valid characters: the
  // only characters a typed cell takes (empty: any). A mask over a
  // template: each '_' of the template is a typed position, whose mask
  // character says what it takes (D digit, C letter, A letter or digit,
  // '*' any printable character); any other template character stands in
  // the text as it is.
  virtual void GridSetCellValidChars(CtrlHandle, int /*row*/, int /*col*/, std::string_view /*chars*/) {}
  virtual void GridSetCellMask(CtrlHandle, int /*row*/, int /*col*/, std::string_view /*mask*/,
                               std::string_view /*templ*/) {}
  // Column widths in pixels; 0 past the columns.
  virtual int GridColumnWidth(CtrlHandle, int /*col*/) const { return 0; }
  virtual void GridSetColumnWidth(CtrlHandle, int /*col*/, int /*width*/) {}
  // The width in pixels of a text in the grid's font.
  virtual int GridTextWidth(CtrlHandle, std::string_view /*text*/) const { return 0; }

  // The range of a spin edit's arrows: its limits cut to 16 bits
  // (SpinRange16), low above high when the cut turns them round. False for
  // a control that is no spin edit.
  virtual bool GetSpinRange(CtrlHandle, int& /*low*/, int& /*high*/) const { return false; }
  // The longest text an edit takes (0: no limit set).
  virtual int GetTextLimit(CtrlHandle) const { return 0; }
  // The control made just before this one on its page, which is where the
  // page puts a control's label; kNoControl for the first.
  virtual CtrlHandle PreviousSibling(CtrlHandle) const { return kNoControl; }

  // Glance lists: the edit buttons (add, delete, move) only for users who
  // may edit, the columns (title and width, replacing those it has), the names a row may take (as many rows as
  // names at most) and the row that is current.
  virtual void GlanceEnableButtons(CtrlHandle, bool /*enable*/) {}
  virtual void GlanceSetColumns(CtrlHandle, const std::vector<std::pair<std::string, int>>& /*titlesAndWidths*/) {}
  virtual void GlanceSetNames(CtrlHandle, const std::vector<std::string>& /*names*/) {}
  virtual void GlanceSelectItem(CtrlHandle, int /*row*/) {}

  virtual void Beep() {}
  virtual void PostItemMessage(int /*message*/, int /*id*/, intptr_t /*value*/) {}

  // The display format of a date picker (the instrument's date format text).
  virtual void SetDateTimeFormat(CtrlHandle, std::string_view /*format*/) {}
};

// "a||b||c" -> a, b, c; "a|b" -> "a|b"; "" -> one empty item.
std::vector<std::string> SplitComboItems(std::string_view text);
// A date/time default of exactly 19 characters ("2019-07-01 08:30:00"; the
// separators are not looked at); false for any other length or a field that
// is not decimal.
bool ParseDateTimeDefault(std::string_view text, SystemTime& out);
// The 16-bit range a spin edit's up-down control gets from its limits.
void SpinRange16(int min, int max, int16_t& low, int16_t& high);

// Widens a grid column to its text in the grid's font: 1.2 times the text
// width and 6 pixels of margin, never narrower than it is. The new width.
int FitGridColumnToText(IControlView& view, CtrlHandle grid, int col, std::string_view text);

// Puts a unit in parentheses at the end of the label made just before the
// control: a label that already names the unit stays; a label with a
// parenthesis loses it and what follows. A control whose rule says it is a
// clone (rule flag 0x100) shows another control's value and keeps its label.
// A previous control that is not a label is left alone.
void ShowUnitInLabel(IControlView& view, CtrlHandle control, bool isClone, std::string_view unit);

}  // namespace config_controls
