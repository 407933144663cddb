#pragma once
// Applying a package to the instrument on the link: the checks, then the
// items one by one. Runs on a worker; stops at the next item once the stop
// flag is set, and the stop event ends a wait in progress.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "corehelp/dxb_header.h"
#include "usertool/package.h"

namespace velmora {
class ManualResetEvent;
}

namespace usertool {

enum ApplyResult : int {
  kApplyOk = 0,
  kApplyBadPackage = 1,
  kApplyCannotOpen = 3,
  kApplyCommFailed = 4,
  kApplyStopped = 5,
  kApplyWrongInstrument = 6,
};

struct ApplyRequest {
  std::filesystem::path package;
  DxbHeader link{};                     // the host's header; overrides go to a copy
  uint8_t dump = 0;
  uint8_t accessMask = 0;
  // The program's own usercfg folder: below Administrator a package is
  // applied only from there (TrustedPackagePath).
  std::filesystem::path trustedFolder;
};

struct ApplyHooks {
  std::atomic<bool>* stopFlag = nullptr;
  velmora::ManualResetEvent* stopEvent = nullptr;
  // One line per call, ending in "\r\n".
  std::function<void(const std::string&)> log;
  // The package as this run read it (shown in the window's boxes).
  std::function<void(const UserCfgInfo&)> info;
};

// The package file is read once; its digest, level and items are checked
// on those bytes.
int ApplyPackage(const ApplyRequest& request, const ApplyHooks& hooks);

}  // namespace usertool
