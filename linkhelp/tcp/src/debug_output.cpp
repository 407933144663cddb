/*
 * Passes debug text to the installed sink, or without one to stderr if VELMORA_DEBUG_OUTPUT is set
 * in the environment. One mutex guards both output and sink changes.
 */
#include "debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace linkhelp::tcp {
namespace {
std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}
DebugSink& sink() {
  static DebugSink s;
  return s;
}
}  // namespace

void DebugOutput(const std::string& text) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  if (sink()) {
    // The sink runs under the lock, so it must not call DebugOutput() or SetDebugOutputSink()
    // itself.
    sink()(text);
  } else if (std::getenv("VELMORA_DEBUG_OUTPUT")) {
    std::fputs(text.c_str(), stderr);
  }
}

void SetDebugOutputSink(DebugSink s) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  sink() = std::move(s);
}

}  // namespace linkhelp::tcp
