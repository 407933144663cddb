#pragma once
// The registry of everything the page description creates: the controls by
// id and by page, their input rules, page tree items, disabled pages, page
// comments and offsets and the label lists that receive sensor captions. It
// also switches pages through the control view.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "config_controls/control_view.h"

namespace cfgpro {

using config_controls::CtrlHandle;
using config_controls::IControlView;

namespace range {
inline constexpr int kMin = 0x01, kMax = 0x02, kLen = 0x04, kIsInt = 0x08, kId4Max = 0x10, kId4Min = 0x20,
                     kUserId = 0x40, kSiteId = 0x80, kCloneId = 0x100, kIpAddress = 0x200, kPassword = 0x400;
}

struct RangeDef {
  int flags = 0;
  double min = 0;
  double max = 0;
  int len = 0;
  int id4max = 0;
  int id4min = 0;
  int cloneid = 0;
  std::string minFormat;
  std::string maxFormat;
};

enum SystemOption : int { kNoRestriction = 0, kPageDisabled = 1 };

class CControlManager {
public:
  explicit CControlManager(IControlView& view) : view_(view) {}
  ~CControlManager() { Reset(); }
  CControlManager(const CControlManager&) = delete;
  CControlManager& operator=(const CControlManager&) = delete;

  IControlView& view() const { return view_; }

  int RegisterControl(CtrlHandle control, int id, const RangeDef* rule, int showValue);
  // Room for about this many controls, so a large description is not
  // rehashed over and over while it is walked.
  void Reserve(size_t controls);
  int AddComment(int key, std::string text);
  int AddLabel(int labelId, std::string_view listText);
  int SetLabelTexts(int labelId, std::string_view text);
  CtrlHandle GetControl(int id) const;
  int GetShowValue(CtrlHandle control) const;
  void SetShowValue(CtrlHandle control, int value);
  int GetShowCommand(CtrlHandle control) const;
  int GetCurrentPageId() const { return currentPage_; }
  int ShowPage(int id, int readOnly);
  void ShowCloneControls(int pageId, int show);
  int Reset();

  const RangeDef* GetRange(int id) const;
  void SetRange(int id, const RangeDef& rule) { ranges_[id] = rule; }
  const std::vector<int>* GetLabel(int labelId) const;
  // The controls of a page in creation order.
  const std::vector<CtrlHandle>* PageControls(int pageId) const;

  // Written directly by the page walk.
  std::map<int, int> treeItems;      // page key -> page tree node
  std::map<int, int> systemOptions;  // key -> SystemOption
  std::map<int, std::string> comments;
  std::map<int, int> pageOffsets;    // page key -> OffsetY

private:
  IControlView& view_;
  std::unordered_map<int, RangeDef> ranges_;
  int currentPage_ = 0;
  std::vector<CtrlHandle> all_;
  std::unordered_map<int, CtrlHandle> byId_;
  // What each registered control was registered with: one lookup by handle.
  struct Registered {
    int id = 0;
    int showValue = 0;
  };
  int IdOf(CtrlHandle control) const;
  std::unordered_map<CtrlHandle, Registered> handles_;
  std::map<int, std::vector<CtrlHandle>> pages_;
  std::map<int, std::vector<int>> labels_;
  std::vector<int> savedEnable_;
};

}  // namespace cfgpro
