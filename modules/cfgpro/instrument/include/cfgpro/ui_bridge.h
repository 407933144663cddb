#pragma once
// The one way the instrument road reaches the windows. Whatever touches a
// control, the page tree, the summary or asks the user runs through run(),
// on the window thread; status, progress and messages for other windows go
// through post(), which never waits. The operations of the window thread
// and the tests use the direct bridge.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace cfgpro {

// Messages the road posts.
inline constexpr int kMsgConfigRunDownload = 2627;
inline constexpr int kMsgConfirmSensorRestart = 2631;
inline constexpr int kMsgHostContentModified = 2668;
inline constexpr int kMsgProcessFinished = 2525;
inline constexpr int kCmdReadPage = 11400;

struct UiPost {
  enum class Kind { Status, Progress, HostMessage, ModuleMessage, ModuleCommand, Finished } kind = Kind::Status;
  int value = 0;
  std::string text;
  bool operator==(const UiPost&) const = default;
};

class UiBridge {
public:
  virtual ~UiBridge() = default;
  // Runs fn on the window thread and waits for it; false when the stop
  // event was set before it could run.
  virtual bool run(const std::function<void()>& fn) = 0;
  virtual void post(UiPost p) = 0;
};

// Runs everything at once on the calling thread and keeps the posts.
class DirectUiBridge : public UiBridge {
public:
  bool run(const std::function<void()>& fn) override {
    fn();
    return true;
  }
  void post(UiPost p) override {
    std::lock_guard g(lock_);
    posts.push_back(std::move(p));
  }
  std::vector<UiPost> take() {
    std::lock_guard g(lock_);
    return std::exchange(posts, {});
  }
  std::vector<UiPost> posts;

private:
  std::mutex lock_;
};

// The questions the road asks; the answer is the button (6 yes, 7 no, 2
// cancel). An error box answers 1.
enum class RoadQuestion { SensorsChanged, SensorsChangedAbort, FirmwareDiffers, ConfirmSensorRestart };
inline constexpr int kAnswerYes = 6;

struct RoadUi {
  UiBridge* bridge = nullptr;
  std::function<int(RoadQuestion)> ask;      // on the window thread
  std::function<void()> refreshSummary;      // on the window thread
};

}  // namespace cfgpro
