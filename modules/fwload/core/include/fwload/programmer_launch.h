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

// Splits a command line into the programmer's argument vector and appends
// "-c comPort". Only the programmer's own switches pass: -h, -u, -r and -s
// with an optional number, -t with an optional list of numbers, and -n.
// "-p" and "-c" (with its number) are dropped: the port is ours to give, and
// a package must not switch the programmer's checks off. A bare number (left
// where a blanked "-s" stood) is skipped, as the programmer skips it. Any
// other token refuses the launch: false, with the token in *refused.
bool ProgrammerArguments(std::string_view commandLine, int comPort, std::vector<std::string>& args,
                         std::string* refused);

// Starts the programmer with the arguments (argv[0] is its path), without a
// shell, with only the standard streams inherited. The child is reaped by a
// background thread, so nobody waits for it. 0, or the errno of the failure.
int StartProgrammer(const std::filesystem::path& exe, const std::vector<std::string>& args, pid_t* pid = nullptr);

}  // namespace fwload
