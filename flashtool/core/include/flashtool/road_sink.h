#pragma once
// How a run reports: the dialog implements it with queued calls to its
// thread; tests record the calls and script the answers.
#include <string_view>

namespace flashtool {

class CFirmware;

// What the ISP load's failure box says depends on how far it got.
enum class IspFailStage { NotSynchronised = 0, Synchronised = 1, Erasing = 2, Written = 3 };

class RoadSink {
public:
  virtual ~RoadSink() = default;
  // Progress texts of details mode; the run only calls it in that mode.
  virtual void Log(std::string_view text) = 0;
  // Lines shown whatever the mode (the ISP load's outcome).
  virtual void LogAlways(std::string_view text) = 0;
  // Replaces the whole log (the ISP load's failure text).
  virtual void SetLogText(std::string_view text) = 0;
  virtual void ClearLog() = 0;
  virtual void SetProgress(int position) = 0;  // 0..1000
  // The package entry the run works on (list 1041).
  virtual void SelectEntry(int key) = 0;
  // "Failed to get device information, do you still want to proceed?"; the
  // run waits for the answer.
  virtual bool AskProceedWithoutInfo() = 0;
  virtual void IspFailed(IspFailStage stage) = 0;
  // The dialog shows a package the run opened itself (the embedded boot
  // loader, or the user's package read again).
  virtual void PackageShown(std::string_view path, bool showPath) = 0;
};

}  // namespace flashtool
