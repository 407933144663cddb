/*
 * Holds what is registered about items and controls, and words the message for a value outside its
 * range. Commands and controls are both filed by the group that GroupOf derives from an id, so an
 * item's commands and the controls of its page meet under one number. Control lists arrive as
 * comma-separated text and go through one parser. The control manager acts on the screen only
 * through its view, and it remembers which page is up so that the next page change can undo it.
 */
#include "cfgbasic/registries.h"

#include <cstdlib>
#include <regex>

#include "modkit/lang_text.h"

namespace cfgbasic {

// Empty text gives an empty list, but an empty piece inside a text gives 0, as atoi does for
// anything without a number: "5,,7" becomes 5, 0, 7.
std::vector<int> ParseIdList(std::string_view text) {
  std::vector<int> ids;
  if (text.empty()) return ids;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // Each piece is cut to 19 characters before it is converted.
    std::string piece(text.substr(start, std::min<size_t>(comma == std::string_view::npos ? text.size() - start
                                                                                         : comma - start,
                                                         19)));
    ids.push_back(std::atoi(piece.c_str()));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ids;
}

// Finds the group's entry or creates it, so the get, set and print registrations of one item land
// in the same struct whatever their order.
CommandStruct& CVELCommandManager::Entry(int itemId) {
  const int group = GroupOf(itemId);
  auto it = byGroup_.find(group);
  if (it != byGroup_.end()) return *it->second;
  // entries_ and groups_ grow together and share their index. The map can keep raw pointers
  // because each struct has its own allocation and stays put when the vector grows.
  entries_.push_back(std::make_unique<CommandStruct>());
  groups_.push_back(group);
  byGroup_[group] = entries_.back().get();
  return *entries_.back();
}

// Repeated calls for one group append their controls, while the command and its extra bytes are
// replaced by the latest call.
void CVELCommandManager::AddGetCommand(int itemId, int command, std::string_view controls,
                                       std::vector<uint8_t> extra) {
  CommandStruct& e = Entry(itemId);
  for (int id : ParseIdList(controls)) e.getCtrls.push_back(id);
  e.getCmd = command;
  e.getExtra = std::move(extra);
}

void CVELCommandManager::AddSetCommand(int itemId, int command, std::string_view controls,
                                       std::vector<uint8_t> extra) {
  CommandStruct& e = Entry(itemId);
  for (int id : ParseIdList(controls)) e.setCtrls.push_back(id);
  e.setCmd = command;
  e.setExtra = std::move(extra);
}

void CVELCommandManager::AddPrintCommand(int itemId, std::string_view controls) {
  CommandStruct& e = Entry(itemId);
  for (int id : ParseIdList(controls)) e.printCtrls.push_back(id);
}

// A command of 0 means none was registered. On false, command and extra are left as the caller had
// them.
bool CVELCommandManager::GetGetCommand(int itemId, int& command, std::vector<uint8_t>* extra) const {
  const CommandStruct* e = Find(GroupOf(itemId));
  if (!e || e->getCmd == 0) return false;
  command = e->getCmd;
  if (extra) *extra = e->getExtra;
  return true;
}

bool CVELCommandManager::GetSetCommand(int itemId, int& command, std::vector<uint8_t>* extra) const {
  const CommandStruct* e = Find(GroupOf(itemId));
  if (!e || e->setCmd == 0) return false;
  command = e->setCmd;
  if (extra) *extra = e->setExtra;
  return true;
}

// Takes a group id, not an item id, so callers convert with GroupOf first. The pointer is good
// until Clear.
const CommandStruct* CVELCommandManager::Find(int groupId) const {
  auto it = byGroup_.find(groupId);
  return it == byGroup_.end() ? nullptr : it->second;
}

void CVELCommandManager::Clear() {
  byGroup_.clear();
  entries_.clear();
  groups_.clear();
}

CControlManager::~CControlManager() { Reset(); }

// visible is either a show command from 0 to 5 or the id of a check box that decides;
// GetShowCommand tells them apart. If an id is added twice, lookups by id find the later handle,
// yet both handles stay in the group and in all_.
void CControlManager::AddControl(CtrlHandle h, int id, const RangeDef* rule, int visible) {
  if (h == config_controls::kNoControl) return;
  all_.push_back(h);
  byId_[id] = h;
  groups_[GroupOf(id)].push_back(h);
  visible_[h] = visible;
  // Without a rule, one stored earlier for the same id stays in force.
  if (rule) rules_[id] = *rule;
}

void CControlManager::SetComment(int pageId, std::string text) { comments_[pageId] = std::move(text); }

const std::string* CControlManager::GetComment(int pageId) const {
  auto it = comments_.find(pageId);
  return it == comments_.end() ? nullptr : &it->second;
}

void CControlManager::AddLabel(int labelId, std::string_view controls) {
  // The entry is created even for an empty list, so SetLabelText then reports the label as known.
  auto& ids = labels_[labelId];
  for (int id : ParseIdList(controls)) ids.push_back(id);
}

std::optional<intptr_t> CControlManager::GetPageItem(int pageId) const {
  auto it = pageItems_.find(pageId);
  if (it == pageItems_.end()) return std::nullopt;
  return it->second;
}

CtrlHandle CControlManager::GetControl(int id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? config_controls::kNoControl : it->second;
}

const RangeDef* CControlManager::GetRange(int id) const {
  auto it = rules_.find(id);
  return it == rules_.end() ? nullptr : &it->second;
}

int CControlManager::GetShowCommand(CtrlHandle h) const {
  auto it = visible_.find(h);
  if (h == config_controls::kNoControl || it == visible_.end()) return config_controls::kSwHide;
  const int visible = it->second;
  // Ids 0 to 5 therefore cannot name a deciding check box. A value of 1203 shows the control only
  // while control 1203 is checked, and hides it if that control does not exist.
  if (visible >= 0 && visible <= 5) return visible;
  CtrlHandle check = GetControl(visible);
  if (check == config_controls::kNoControl) return config_controls::kSwHide;
  return view_.GetCheck(check) ? config_controls::kSwShow : config_controls::kSwHide;
}

bool CControlManager::IsStaticControl(CtrlHandle h) const {
  return h != config_controls::kNoControl && config_controls::IsStaticClass(view_.Kind(h));
}

// The shared empty vector lets an unknown group return a reference too.
const std::vector<CtrlHandle>& CControlManager::GroupControls(int groupId) const {
  static const std::vector<CtrlHandle> none;
  auto it = groups_.find(groupId);
  return it == groups_.end() ? none : it->second;
}

// Hides the current page, gives its controls back their enabled states, then shows the page of
// itemId. With disable set, the new page is shown for reading only. Undoing comes first, so
// showing the same page twice with disable still saves the original states and not the disabled
// ones.
void CControlManager::ShowPage(int itemId, bool disable) {
  auto shown = groups_.find(current_);
  if (shown != groups_.end()) {
    for (CtrlHandle h : shown->second) view_.Show(h, config_controls::kSwHide);
    if (!savedEnabled_.empty()) {
      // States are matched to controls by position; the second bound covers controls added to the
      // group since they were saved.
      for (size_t i = 0; i < shown->second.size() && i < savedEnabled_.size(); ++i)
        view_.Enable(shown->second[i], savedEnabled_[i]);
      savedEnabled_.clear();
    }
  }
  // Set even when the group has no controls; the next call then finds nothing to hide.
  current_ = GroupOf(itemId);
  auto next = groups_.find(current_);
  if (next == groups_.end()) return;
  if (disable) {
    for (CtrlHandle h : next->second) {
      // Static controls are saved as well, though never disabled, to keep the positions in step
      // with the group's list.
      savedEnabled_.push_back(view_.IsEnabled(h));
      if (!IsStaticControl(h)) view_.Enable(h, false);
    }
  }
  for (CtrlHandle h : next->second) view_.Show(h, GetShowCommand(h));
}

// The name is recorded even for an id that has no control. The result says only whether the label
// is known.
bool CControlManager::SetLabelText(int labelId, std::string_view text, NameRegistry* names) {
  auto it = labels_.find(labelId);
  if (it == labels_.end()) return false;
  for (int id : it->second) {
    CtrlHandle h = GetControl(id);
    if (h != config_controls::kNoControl) view_.SetText(h, text);
    if (names) (*names)[id] = std::string(text);
  }
  return true;
}

bool CControlManager::GetLabelText(int labelId, size_t index, std::string& out) const {
  auto it = labels_.find(labelId);
  if (it == labels_.end() || index >= it->second.size()) return false;
  CtrlHandle h = GetControl(it->second[index]);
  if (h == config_controls::kNoControl) return false;
  out = view_.GetText(h);
  return true;
}

void CControlManager::Reset() {
  // Goes through all_ and not byId_, which has lost the earlier handle of any id added twice.
  for (CtrlHandle h : all_) view_.Destroy(h);
  all_.clear();
  visible_.clear();
  byId_.clear();
  groups_.clear();
  labels_.clear();
  comments_.clear();
  savedEnabled_.clear();
}

namespace {

// The rule's number format when it is a plain "%.Nf", else the default's.
std::string SafeFormat(const std::string& format) {
  // The format becomes part of a format string that receives a double, so the whole text must
  // match: "%.1f" passes, while "%5.1f" or "%s" falls back to "%.3f".
  static const std::regex plain("%\\.[0-9]f|%g");
  return std::regex_match(format, plain) ? format : std::string("%.3f");
}

std::string WithFormats(std::string text, const std::string& first, const std::string& second) {
  size_t at = text.find("%.3f");
  if (at != std::string::npos) {
    text.replace(at, 4, first);
    // The search resumes behind the inserted format, so a first format of "%.3f" is not replaced
    // by the second. Texts with "%d" pass through unchanged.
    at = text.find("%.3f", at + first.size());
    if (at != std::string::npos) text.replace(at, 4, second);
  }
  return text;
}

}  // namespace

// Chooses the text by which bounds the rule has, fixed or read from another control. format2
// belongs to the minimum and format1 to the maximum, hence f2 before f1 where both appear. Integer
// texts cast the bounds to int for "%d", which drops any fraction.
std::string RangeErrorText(const RangeDef& rule, const TextSource& texts) {
  const bool lower = rule.flags & (range::kMin | range::kMinFromControl);
  const bool upper = rule.flags & (range::kMax | range::kMaxFromControl);
  const bool integer = rule.flags & range::kInteger;
  const std::string f1 = SafeFormat(rule.format1), f2 = SafeFormat(rule.format2);
  // A bounded text is written with "%.3f" for each bound in every language;
  // the rule's formats go into the file's text as into the default, so a
  // "%g" rule still finds its conversions in a translated text.
  auto bounded = [&](const char* key, const char* def, const std::string& first, const std::string& second,
                     auto... values) {
    return modkit::FormatLangText(WithFormats(texts(key, def), first, second), WithFormats(def, first, second),
                                  values...);
  };
  if (lower && upper) {
    if (integer)
      return bounded("range_err_2", "The value should be an integer between %d and %d.", f2, f1, int(rule.min),
                     int(rule.max));
    return bounded("range_err_1", "The value should be between %.3f and %.3f.", f2, f1, rule.min, rule.max);
  }
  if (upper) {
    if (integer) return bounded("range_err_6", "The value should be an integer less than %d.", f1, f1, int(rule.max));
    return bounded("range_err_5", "The value should be less than %.3f.", f1, f1, rule.max);
  }
  if (lower) {
    if (integer) return bounded("range_err_4", "The value should be an integer more than %d.", f2, f2, int(rule.min));
    return bounded("range_err_3", "The value should be more than %.3f.", f2, f2, rule.min);
  }
  if (rule.flags & range::kUserId)
    return texts("format_userID",
                 "The ID must be eight characters in length with first three characters to be alphanumeric and the "
                 "last five to be numeric.");
  // A rule with neither a bound nor the user id flag gets an empty text.
  return {};
}

}  // namespace cfgbasic
