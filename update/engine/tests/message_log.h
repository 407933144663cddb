#pragma once
// A sink that keeps what the jobs post, for the tests to read.
#include <mutex>
#include <vector>

#include "update_engine/thread_job.h"

namespace velmora::update::test {

class MessageLog : public JobMessageSink {
public:
  void post(JobMessage m) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(m));
  }
  std::vector<JobMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }

private:
  mutable std::mutex mutex_;
  std::vector<JobMessage> messages_;
};

}  // namespace velmora::update::test
