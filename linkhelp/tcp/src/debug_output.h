#pragma once
// Stand-in for the debugger output channel the engine writes its traces to.
// Nothing is written unless VELMORA_DEBUG_OUTPUT is set in the environment or
// a sink is installed (tests capture the traces that way).
#include <functional>
#include <string>

namespace linkhelp::tcp {

using DebugSink = std::function<void(const std::string&)>;

void DebugOutput(const std::string& text);
// Installs a process-wide sink; an empty one restores the default.
void SetDebugOutputSink(DebugSink sink);

}  // namespace linkhelp::tcp
