#pragma once
// An IControlView that keeps every control in memory, for tests and for
// running the page code without a window. It follows the observable rules of
// the real controls: combo item lists split at "||", a date/time default is
// taken only in its 19-character form, a spin edit's range is cut to 16 bits,
// and radio buttons form groups in creation order, each group running from a
// button that starts one up to the next such button or the next control that
// is not a radio button.
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "config_controls/control_view.h"

namespace config_controls {

class FakeControlView : public IControlView {
public:
  struct Control {
    CtrlDesc desc;
    std::string text;
    int check = 0;
    bool enabled = true;
    bool visible = false;
    bool focused = false;
    bool rejectLetters = false;
    int textLimit = 0;
    uint32_t style = 0;
    int curSel = -1;
    std::vector<std::string> items;
    std::vector<intptr_t> itemData;
    SystemTime time{};
    int16_t spinLow = 0, spinHigh = 0;
    std::vector<std::pair<std::string, int>> columns;
    std::vector<std::vector<std::string>> rows;
    std::map<std::pair<int, int>, std::vector<std::string>> cellOptions;
    std::map<std::pair<int, int>, bool> cellEditable;
    std::vector<CheckItem> checkItems;
    int32_t textColor = -1;
    std::map<std::pair<int, int>, int32_t> cellTextColors;
    std::map<std::pair<int, int>, uint32_t> cellBackColors;
    std::set<std::pair<int, int>> markedCells;
    std::map<std::pair<int, int>, std::string> cellValidChars;
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> cellMasks;  // mask, template
    bool glanceButtons = true;
    std::vector<std::pair<std::string, int>> glanceColumns;
    std::vector<std::string> glanceNames;
    int glanceSelected = -1;
  };

  // The fake grid font: every UTF-16 unit is this many pixels wide.
  static constexpr int kCharWidth = 7;

  CtrlHandle Create(const CtrlDesc& desc) override;
  void Destroy(CtrlHandle h) override;
  CtrlKind Kind(CtrlHandle h) const override;
  int Id(CtrlHandle h) const override;

  void SetText(CtrlHandle h, std::string_view text) override;
  std::string GetText(CtrlHandle h) const override;
  void SetCheck(CtrlHandle h, int state) override;
  int GetCheck(CtrlHandle h) const override;
  void SetRadioGroupIndex(CtrlHandle first, int index) override;
  int GetRadioGroupIndex(CtrlHandle first) const override;

  void SetItems(CtrlHandle h, std::string_view itemsText) override;
  void ResetContent(CtrlHandle h) override;
  int AddString(CtrlHandle h, std::string_view text) override;
  int GetCount(CtrlHandle h) const override;
  std::string GetItemText(CtrlHandle h, int index) const override;
  void SetItemData(CtrlHandle h, int index, intptr_t data) override;
  intptr_t GetItemData(CtrlHandle h, int index) const override;
  void SetCurSel(CtrlHandle h, int index) override;
  int GetCurSel(CtrlHandle h) const override;
  int FindStringExact(CtrlHandle h, std::string_view text) const override;
  int SelectString(CtrlHandle h, std::string_view text) override;

  void SetDateTime(CtrlHandle h, const SystemTime& t) override;
  SystemTime GetDateTime(CtrlHandle h) const override;

  void Enable(CtrlHandle h, bool enable) override;
  bool IsEnabled(CtrlHandle h) const override;
  void Show(CtrlHandle h, int showCommand) override;
  bool IsVisible(CtrlHandle h) const override;
  uint32_t GetStyle(CtrlHandle h) const override;
  void SetStyle(CtrlHandle h, uint32_t style) override;
  void SetFocus(CtrlHandle h) override;
  void LimitText(CtrlHandle h, int length) override;
  void SetRejectLetters(CtrlHandle h, bool reject) override;

  void GridReset(CtrlHandle h) override;
  void GridInsertColumn(CtrlHandle h, std::string_view title, int width) override;
  int GridColumnCount(CtrlHandle h) const override;
  std::string GridColumnTitle(CtrlHandle h, int col) const override;
  int GridAddRow(CtrlHandle h, const std::vector<std::string>& cells) override;
  int GridRowCount(CtrlHandle h) const override;
  void GridSetCell(CtrlHandle h, int row, int col, std::string_view text) override;
  std::string GridGetCell(CtrlHandle h, int row, int col) const override;
  void GridSetCellOptions(CtrlHandle h, int row, int col, const std::vector<std::string>& options) override;
  void GridSetCellEditable(CtrlHandle h, int row, int col, bool editable) override;

  void GridSetCellValidChars(CtrlHandle h, int row, int col, std::string_view chars) override;
  void GridSetCellMask(CtrlHandle h, int row, int col, std::string_view mask, std::string_view templ) override;
  int GridColumnWidth(CtrlHandle h, int col) const override;
  void GridSetColumnWidth(CtrlHandle h, int col, int width) override;
  int GridTextWidth(CtrlHandle h, std::string_view text) const override;
  int GetTextLimit(CtrlHandle h) const override;
  CtrlHandle PreviousSibling(CtrlHandle h) const override;
  void GlanceEnableButtons(CtrlHandle h, bool enable) override;
  void GlanceSetColumns(CtrlHandle h, const std::vector<std::pair<std::string, int>>& columns) override;
  void GlanceSetNames(CtrlHandle h, const std::vector<std::string>& names) override;
  void GlanceSelectItem(CtrlHandle h, int row) override;

  void SetCheckItems(CtrlHandle h, const std::vector<CheckItem>& items) override;
  void SetTextColor(CtrlHandle h, int32_t color) override;
  int32_t GetTextColor(CtrlHandle h) const override;
  void GridSetCellTextColor(CtrlHandle h, int row, int col, int32_t color) override;
  int32_t GridGetCellTextColor(CtrlHandle h, int row, int col) const override;
  void GridSetCellBackColor(CtrlHandle h, int row, int col, uint32_t color) override;
  uint32_t GridGetCellBackColor(CtrlHandle h, int row, int col) const override;
  void GridMarkCell(CtrlHandle h, int row, int col) override;
  bool IsCellMarked(CtrlHandle h, int row, int col) const;
  bool GridIsCellMarked(CtrlHandle h, int row, int col) const override { return IsCellMarked(h, row, col); }
  bool GetSpinRange(CtrlHandle h, int& low, int& high) const override;
  void Beep() override { ++beeps; }
  void PostItemMessage(int message, int id, intptr_t value) override { posted.push_back({message, id, value}); }

  struct PostedMessage {
    int message;
    int id;
    intptr_t value;
    bool operator==(const PostedMessage&) const = default;
  };
  int beeps = 0;
  std::vector<PostedMessage> posted;
  std::vector<CheckItem> GetCheckItems(CtrlHandle h) const override;

  // Test access.
  const Control* Find(CtrlHandle h) const;
  // The most recently created live control of that id, kNoControl when none.
  CtrlHandle ById(int id) const;
  size_t size() const { return controls_.size(); }
  // One line per state-changing call: "<op> <id>[ <argument>]".
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // Call recording is on from the start; a benchmark turns it off.
  void RecordCalls(bool on) { recordCalls_ = on; }
  // Makes the next Create fail, as a window that cannot be made.
  void FailNextCreate() { failNext_ = true; }

private:
  Control* Get(CtrlHandle h);
  const Control* Get(CtrlHandle h) const;
  std::vector<CtrlHandle> RadioGroup(CtrlHandle first) const;
  void Log(const char* op, CtrlHandle h, std::string_view arg = {});

  std::unordered_map<CtrlHandle, Control> controls_;
  std::vector<CtrlHandle> order_;  // creation order, the sibling order of a window
  std::vector<std::string> calls_;
  CtrlHandle next_ = 1;
  bool failNext_ = false;
  bool recordCalls_ = true;
};

}  // namespace config_controls
