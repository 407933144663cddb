#pragma once
// The window messages of the update program's main dialog, carried as one
// event type: the jobs' messages (with their payload), the lists' clicks and
// the host's hand-over all reach the dialog's thread the same way.
#include <QEvent>
#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>

#include "update_engine/thread_job.h"

namespace velmora::update::ui {

inline constexpr uint32_t WM_CHECK_UPDATES = 1028;
inline constexpr uint32_t WM_ROW_ACTION = 33769;
inline constexpr uint32_t WM_ROW_CANCEL = 33770;
inline constexpr uint32_t WM_ROW_OPEN_FOLDER = 33771;
inline constexpr uint32_t WM_FIRMWARE_OPEN = 33773;
// The installer hand-off job's answer: wParam the InstallerStart value.
inline constexpr uint32_t WM_INSTALLER_DONE = 33774;
inline constexpr uint32_t WM_APP_FRONT = 32768;
inline constexpr uint32_t WM_UPDATER_SELECT_PRODUCT = 32769;

class UpdateMessageEvent : public QEvent {
public:
  explicit UpdateMessageEvent(JobMessage message) : QEvent(eventType()), message_(std::move(message)) {}
  static QEvent::Type eventType();
  const JobMessage& message() const { return message_; }

private:
  JobMessage message_;
};

// Queues a message for the receiver's thread; safe from any thread.
void PostUpdateMessage(QObject* receiver, JobMessage message);
inline void PostUpdateMessage(QObject* receiver, uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
  PostUpdateMessage(receiver, JobMessage{message, wParam, lParam, {}});
}

// The jobs' sink for one window: queues their messages for it until the
// window detaches, after which late messages of jobs still ending are dropped.
class WindowMessageSink : public JobMessageSink {
public:
  explicit WindowMessageSink(QObject* window) : window_(window) {}
  void post(JobMessage message) override;
  void detach();

private:
  std::mutex lock_;
  QObject* window_;
};

}  // namespace velmora::update::ui
