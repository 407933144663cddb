#pragma once
// IControlView on real widgets, all children of one page client widget. A
// group box is a frame beside its controls, not their parent, so that every
// control stays a direct child and radio groups run in creation order.
// Control commands, grid notifications and list notifications leave as
// signals carrying the control id (and row and column) by value.
//
// Controls described with a build group are kept as their description until
// one of the group is first needed (shown, read, or given more than its
// description takes); then the whole group is built in creation order, so
// that a page stacks and tabs as if it had been built at once. A module with
// thousands of controls starts without making widgets its user may never see.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "config_controls/control_view.h"

namespace config_controls_qt {

class QtControlView : public QObject, public config_controls::IControlView {
  Q_OBJECT
public:
  explicit QtControlView(QWidget* client);
  ~QtControlView() override;

  QWidget* Client() const { return client_; }
  // The widget behind a handle (the spin box of a spin edit), null when none.
  QWidget* Widget(config_controls::CtrlHandle h) const;
  config_controls::CtrlHandle ById(int id) const;
  size_t size() const { return controls_.size(); }
  // Controls whose widgets are made (a group not yet needed is not).
  size_t built() const;

  using CtrlHandle = config_controls::CtrlHandle;
  using CtrlKind = config_controls::CtrlKind;
  CtrlHandle Create(const config_controls::CtrlDesc& desc) override;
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
  void GridMarkCell(CtrlHandle h, int row, int col) override;
  bool GridIsCellMarked(CtrlHandle h, int row, int col) const override;
  bool GetSpinRange(CtrlHandle h, int& low, int& high) const override;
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
  void SetDateTimeFormat(CtrlHandle h, std::string_view format) override;
  int GridTextWidth(CtrlHandle h, std::string_view text) const override;
  void GridSetCellTextColor(CtrlHandle h, int row, int col, int32_t color) override;
  int32_t GridGetCellTextColor(CtrlHandle h, int row, int col) const override;
  void GridSetCellBackColor(CtrlHandle h, int row, int col, uint32_t color) override;
  uint32_t GridGetCellBackColor(CtrlHandle h, int row, int col) const override;
  int GetTextLimit(CtrlHandle h) const override;
  CtrlHandle PreviousSibling(CtrlHandle h) const override;
  void GlanceEnableButtons(CtrlHandle h, bool enable) override;
  void GlanceSetColumns(CtrlHandle h, const std::vector<std::pair<std::string, int>>& columns) override;
  void GlanceSetNames(CtrlHandle h, const std::vector<std::string>& names) override;
  void GlanceSelectItem(CtrlHandle h, int row) override;

  void SetCheckItems(CtrlHandle h, const std::vector<config_controls::CheckItem>& items) override;
  std::vector<config_controls::CheckItem> GetCheckItems(CtrlHandle h) const override;

  void SetTextColor(CtrlHandle h, int32_t color) override;
  int32_t GetTextColor(CtrlHandle h) const override;
  void Beep() override;
  // Safe from any thread: the message arrives queued on the view's thread.
  void PostItemMessage(int message, int id, intptr_t value) override;

Q_SIGNALS:
  // WM_COMMAND of a page control: the id and the notification code.
  void command(int id, int code);
  void gridEndEdit(int id, int row, int col, int result);
  void gridItemChanged(int id);
  // A message of the entry checks for the main window (2625..2633).
  void itemMessage(int message, int id, qintptr value);

private:
  // Only what later calls ask of a control: its texts and items live in
  // the widget.
  struct Entry {
    config_controls::CtrlKind kind = config_controls::CtrlKind::Button;
    int id = 0;
    bool groupStart = false;
    QPointer<QWidget> widget;
    uint32_t style = 0;
    bool visible = false;
    int32_t textColor = -1;
    // A control of a group not yet built: its description, and the calls
    // it was given meanwhile, made on the widget once it exists.
    std::unique_ptr<config_controls::CtrlDesc> pending;
    std::vector<std::function<void()>> queued;
  };
  // The entry with its widget, building its group first when it has none.
  Entry* Get(CtrlHandle h);
  const Entry* Get(CtrlHandle h) const;
  // The entry of a live control, built or not: for what the entry itself
  // answers (kind, id, style, visibility).
  const Entry* Find(CtrlHandle h) const;
  // Whether a call for h is to be kept for a control not yet built (and
  // run once it is) rather than made now; asked first, so that the calls
  // made on built controls, nearly all of them, wrap nothing up.
  bool Keeps(CtrlHandle h) const;
  void Keep(CtrlHandle h, std::function<void()> call);
  void BuildGroup(int group);
  QWidget* Build(CtrlHandle h, const config_controls::CtrlDesc& desc);
  std::vector<CtrlHandle> RadioGroup(CtrlHandle first) const;
  QWidget* Make(const config_controls::CtrlDesc& desc);
  void OnRadioClicked(CtrlHandle h);

  QWidget* client_;
  std::unordered_map<CtrlHandle, Entry> controls_;
  std::vector<CtrlHandle> order_;
  // Unbuilt controls by build group, in creation order.
  std::unordered_map<int, std::vector<CtrlHandle>> unbuilt_;
  CtrlHandle next_ = 1;
};

}  // namespace config_controls_qt
