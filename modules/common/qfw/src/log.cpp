/*
 * Hands each diagnostic line to one process-wide sink, guarded by a mutex, or to stderr while the
 * sink is empty.
 */
#include <cstdio>
#include <mutex>
#include <string>

#include "qfw/qfw_package.h"

namespace qfw {

namespace {
std::mutex g_sinkLock;
std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}
}  // namespace

void SetQfwLogSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(g_sinkLock);
  sink() = std::move(s);
}

void QfwLog(std::string_view line) {
  // The call runs on a copy, outside the lock, so a sink that itself logs or replaces the sink
  // does not deadlock.
  std::function<void(std::string_view)> s;
  {
    std::lock_guard lock(g_sinkLock);
    s = sink();
  }
  if (s) {
    s(line);
  } else {
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
}

}  // namespace qfw
