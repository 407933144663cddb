/*
 * Holds the registry of the controls on a set of configuration pages and decides which are visible
 * and enabled. RegisterControl enters a handle into a flat list, an id map, a handle map and the
 * list of its page; the getters read those maps and ShowPage walks a page list. One page is
 * current at a time, so ShowPage hides the previous page and restores its enable states before it
 * treats the next. Reset destroys the widgets and empties the registry, and has to run before
 * another description is loaded.
 */
#include "cfgpro/control_manager.h"

#include "cfgpro/command_manager.h"

namespace cfgpro {

using config_controls::CtrlKind;

// A null rule leaves a range already stored for the id in place.
int CControlManager::RegisterControl(CtrlHandle control, int id, const RangeDef* rule, int showValue) {
  all_.push_back(control);
  byId_[id] = control;
  handles_[control] = {id, showValue};
  pages_[PageIdOf(id)].push_back(control);
  if (rule) ranges_[id] = *rule;
  return 1;
}

void CControlManager::Reserve(size_t controls) {
  all_.reserve(controls);
  byId_.reserve(controls);
  handles_.reserve(controls);
  ranges_.reserve(controls);
}

int CControlManager::AddComment(int key, std::string text) {
  comments[key] = std::move(text);
  return 1;
}

// Repeated calls for one label append to its list, duplicates included.
int CControlManager::AddLabel(int labelId, std::string_view listText) {
  auto& list = labels_[labelId];
  for (int v : ParseIdList(listText)) list.push_back(v);
  return 1;
}

int CControlManager::SetLabelTexts(int labelId, std::string_view text) {
  auto it = labels_.find(labelId);
  if (it == labels_.end()) return 0;
  for (int id : it->second)
    if (CtrlHandle h = GetControl(id)) view_.SetText(h, text);
  return 1;
}

int CControlManager::IdOf(CtrlHandle control) const {
  auto it = handles_.find(control);
  return it == handles_.end() ? 0 : it->second.id;
}

CtrlHandle CControlManager::GetControl(int id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? config_controls::kNoControl : it->second;
}

int CControlManager::GetShowValue(CtrlHandle control) const {
  auto it = handles_.find(control);
  return it == handles_.end() ? 0 : it->second.showValue;
}

void CControlManager::SetShowValue(CtrlHandle control, int value) {
  if (auto it = handles_.find(control); it != handles_.end()) it->second.showValue = value;
}

// Values below 6 are show commands themselves. From 6 up the value is the id of a check box: with
// 1205 the control shows only while check box 1205 is ticked, and stays hidden if that id is
// unknown or no check box.
int CControlManager::GetShowCommand(CtrlHandle control) const {
  if (!control) return 0;
  const int v = GetShowValue(control);
  if (v < 6) return v;
  const CtrlHandle box = GetControl(v);
  return box && view_.Kind(box) == CtrlKind::Check && view_.GetCheck(box) != 0 ? config_controls::kSwShow : 0;
}

const RangeDef* CControlManager::GetRange(int id) const {
  auto it = ranges_.find(id);
  return it == ranges_.end() ? nullptr : &it->second;
}

const std::vector<int>* CControlManager::GetLabel(int labelId) const {
  auto it = labels_.find(labelId);
  return it == labels_.end() ? nullptr : &it->second;
}

const std::vector<CtrlHandle>* CControlManager::PageControls(int pageId) const {
  auto it = pages_.find(pageId);
  return it == pages_.end() ? nullptr : &it->second;
}

int CControlManager::ShowPage(int id, int readOnly) {
  if (auto it = pages_.find(currentPage_); it != pages_.end()) {
    for (CtrlHandle h : it->second) view_.Show(h, config_controls::kSwHide);
    // savedEnable_ runs parallel to the page list and is filled only in read-only mode; otherwise
    // this loop does nothing.
    for (size_t i = 0; i < savedEnable_.size() && i < it->second.size(); ++i)
      view_.Enable(it->second[i], savedEnable_[i] != 0);
    savedEnable_.clear();
  }
  currentPage_ = PageIdOf(id);
  auto it = pages_.find(currentPage_);
  if (it == pages_.end()) return 1;
  if (readOnly) {
    for (CtrlHandle h : it->second) {
      // Saved for static texts and buttons too, so that the indexes match the page list.
      savedEnable_.push_back(view_.IsEnabled(h) ? 1 : 0);
      const CtrlKind k = view_.Kind(h);
      if (!config_controls::IsStaticClass(k) && !config_controls::IsButtonClass(k)) view_.Enable(h, false);
    }
  }
  auto option = systemOptions.find(id);
  const bool disabledPage = option != systemOptions.end() && option->second == kPageDisabled;
  for (CtrlHandle h : it->second) {
    const RangeDef* rule = GetRange(IdOf(h));
    const CtrlHandle source = rule && (rule->flags & range::kCloneId) ? GetControl(rule->cloneid) : 0;
    if (rule && (rule->flags & range::kCloneId)) {
      if (source) {
        view_.SetText(h, view_.GetText(source));
        view_.Show(h, GetShowCommand(source));
        // In read-only mode this would undo the disabling above.
        if (!readOnly) view_.Enable(h, view_.IsEnabled(source));
      }
    } else {
      view_.Show(h, GetShowCommand(h));
    }
    if (disabledPage) view_.Enable(h, false);
    // Comes last to override the disabling above: a grid stays enabled on read-only and disabled
    // pages.
    if (view_.Kind(h) == CtrlKind::Grid) view_.Enable(h, true);
  }
  return 1;
}

// Changes only the stored show values, which take effect at the next ShowPage. Controls that
// depend on a check box, with values from 6 up, are left alone.
void CControlManager::ShowCloneControls(int pageId, int show) {
  auto it = pages_.find(PageIdOf(pageId));
  if (it == pages_.end()) return;
  for (CtrlHandle h : it->second) {
    const RangeDef* rule = GetRange(IdOf(h));
    if (GetShowValue(h) <= 5 && rule && rule->cloneid > 0)
      SetShowValue(h, show ? config_controls::kSwShow : config_controls::kSwHide);
  }
}

int CControlManager::Reset() {
  for (CtrlHandle h : all_) view_.Destroy(h);
  all_.clear();
  byId_.clear();
  handles_.clear();
  pages_.clear();
  labels_.clear();
  ranges_.clear();
  treeItems.clear();
  systemOptions.clear();
  comments.clear();
  pageOffsets.clear();
  savedEnable_.clear();
  currentPage_ = 0;
  return 1;
}

}  // namespace cfgpro
