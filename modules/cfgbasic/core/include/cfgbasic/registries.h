#pragma once
// What the page description leaves behind: the command registry (per page
// group the get, set and print commands with their controls) and the model
// half of the control manager (controls by id and by group, range rules,
// labels, comments, the tree items of the pages and the page shown). Items
// belong to the group of their hundred.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_controls/control_view.h"

namespace cfgbasic {

using config_controls::CtrlHandle;
using config_controls::IControlView;

inline int GroupOf(int itemId) { return itemId / 100 * 100; }

// Comma-separated decimal ids; a piece that is no number is 0, every piece
// is read from at most its first 19 characters.
std::vector<int> ParseIdList(std::string_view text);

struct CommandStruct {
  int getCmd = 0;
  std::vector<int> getCtrls;
  std::vector<uint8_t> getExtra;
  int setCmd = 0;
  std::vector<int> setCtrls;
  std::vector<uint8_t> setExtra;
  std::vector<int> printCtrls;
};

class CVELCommandManager {
public:
  virtual ~CVELCommandManager() = default;

  void AddGetCommand(int itemId, int command, std::string_view controls, std::vector<uint8_t> extra);
  void AddSetCommand(int itemId, int command, std::string_view controls, std::vector<uint8_t> extra);
  void AddPrintCommand(int itemId, std::string_view controls);

  // The group's command and a copy of its extra bytes; false when the group
  // has no entry or no such command.
  bool GetGetCommand(int itemId, int& command, std::vector<uint8_t>* extra) const;
  bool GetSetCommand(int itemId, int& command, std::vector<uint8_t>* extra) const;

  const CommandStruct* Find(int groupId) const;
  // Every entry in the order the groups were first named.
  const std::vector<std::unique_ptr<CommandStruct>>& entries() const { return entries_; }
  // The group ids of entries(), in the same order.
  const std::vector<int>& groups() const { return groups_; }
  void Clear();

private:
  CommandStruct& Entry(int itemId);

  std::map<int, CommandStruct*> byGroup_;
  std::vector<std::unique_ptr<CommandStruct>> entries_;
  std::vector<int> groups_;
};

namespace range {
inline constexpr int kMin = 0x01;
inline constexpr int kMax = 0x02;
inline constexpr int kLen = 0x04;
inline constexpr int kInteger = 0x08;
inline constexpr int kMaxFromControl = 0x10;
inline constexpr int kMinFromControl = 0x20;
inline constexpr int kUserId = 0x40;
}  // namespace range

struct RangeDef {
  int flags = 0;
  double min = 0;
  double max = 0;
  int len = 0;
  int maxCtrlId = 0;
  int minCtrlId = 0;
  // Number formats of the value ("%.2f"), written by the item validator.
  std::string format1;
  std::string format2;
};

// Item and control titles, read by the summary.
using NameRegistry = std::map<int, std::string>;

class CControlManager {
public:
  explicit CControlManager(IControlView& view) : view_(view) {}
  virtual ~CControlManager();
  CControlManager(const CControlManager&) = delete;
  CControlManager& operator=(const CControlManager&) = delete;

  // visible: 0..5 a show command; 6 and above the id of a check box whose
  // state decides.
  void AddControl(CtrlHandle h, int id, const RangeDef* rule, int visible);
  void SetComment(int pageId, std::string text);
  const std::string* GetComment(int pageId) const;
  void AddLabel(int labelId, std::string_view controls);
  void SetPageItem(int pageId, intptr_t treeItem) { pageItems_[pageId] = treeItem; }
  std::optional<intptr_t> GetPageItem(int pageId) const;

  CtrlHandle GetControl(int id) const;
  const RangeDef* GetRange(int id) const;
  void SetRange(int id, const RangeDef& rule) { rules_[id] = rule; }
  int GetCurrentPageId() const { return current_; }
  int GetShowCommand(CtrlHandle h) const;
  bool IsStaticControl(CtrlHandle h) const;
  // Hides the shown group (giving back the enabled states it had), then
  // shows the item's group; with disable its controls other than static
  // ones are disabled while it is shown.
  void ShowPage(int itemId, bool disable);
  // False for an unknown label. The name registry learns the text for every
  // listed id.
  bool SetLabelText(int labelId, std::string_view text, NameRegistry* names);
  bool GetLabelText(int labelId, size_t index, std::string& out) const;
  // The controls of a group in registration order (empty when none).
  const std::vector<CtrlHandle>& GroupControls(int groupId) const;
  // Destroys every control and forgets every group, label and comment.
  void Reset();

private:
  IControlView& view_;
  std::map<int, RangeDef> rules_;
  std::map<int, intptr_t> pageItems_;
  std::map<int, std::string> comments_;
  int current_ = 0;
  std::vector<CtrlHandle> all_;
  std::map<CtrlHandle, int> visible_;
  std::map<int, CtrlHandle> byId_;
  std::map<int, std::vector<CtrlHandle>> groups_;
  std::map<int, std::vector<int>> labels_;
  std::vector<bool> savedEnabled_;
};

// Reads a text of the module's "main" section: key and built-in default.
using TextSource = std::function<std::string(std::string_view key, std::string_view defaultText)>;

// The text of the range message for a control's rule; empty for a rule
// with no bound and no user-id format. Language texts fill only the
// conversions of the built-in defaults, with the rule's number formats in
// place of the defaults' own where they are plain "%.Nf".
std::string RangeErrorText(const RangeDef& rule, const TextSource& texts);

}  // namespace cfgbasic
