#pragma once
// Starting the stand-alone programmer for one firmware part of an instrument
// that is connected directly: the switches come from the link header and the
// programmer table, and the programmer gets its COM port as "-c N".
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fwload/programmer_config.h"

namespace fwload {

// The longest command line the programmer is handed; longer ones are cut.
constexpr size_t kMaxCommandLine = 200;

struct LaunchRequest {
  int32_t address1 = 5;    // link header's first address word
  int32_t address2 = 1;    // and its second
  uint8_t selector = 0;    // link header byte 14
  CommandLineKind kind = CommandLineKind::Application;
  // The sensor and sub-module buttons pass their "-t" as a target list.
  bool extractTargets = false;
  // A sub-module button: the entry's first byte becomes the second target.
  std::optional<uint8_t> subModuleFirstByte;
};

// The programmer's switches as one text, blanks and all, as the programmer
// has always been started with (at most kMaxCommandLine characters).
std::string BuildProgrammerCommandLine(const LaunchRequest& request, const ProgrammerSettings& settings);

// The programmer's argument vector: the command line split at blanks, each
// word passed as it stands (no shell sees them, and switches the module does
// not know are the programmer's business), then "-c comPort", which the
// programmer takes over any earlier one.
std::vector<std::string> ProgrammerArguments(std::string_view commandLine, int comPort);

// Starts the programmer with the arguments (argv[0] is its path), without a
// shell, with only the standard streams inherited. The child is reaped by a
// background thread, so nobody waits for it. 0, or the errno of the failure.
int StartProgrammer(const std::filesystem::path& exe, const std::vector<std::string>& args, pid_t* pid = nullptr);

}  // namespace fwload
