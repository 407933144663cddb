#pragma once
// Downloading one file into a CSectionFile on job threads: the product job
// asks for the size, opens (or resumes) the file and runs one section job per
// unfinished section; the file takes its final name only once complete.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/manual_reset_event.h"
#include "update_engine/download_options.h"
#include "update_engine/http_downloader.h"
#include "update_engine/section_file.h"
#include "update_engine/thread_job.h"

namespace velmora::update {

class CProductDownloadThreadJob : public CThreadJob {
public:
  explicit CProductDownloadThreadJob(std::shared_ptr<JobMessageSink> sink = {}, DownloadOptions options = {});

  // Refused (0) once the thread exists.
  int SetUrl(const std::string& url);
  int SetTargetPath(const std::string& path);
  // The size message carries a copy of the RemoteFileInfo as its payload.
  void SetInfoMessage(uint32_t message) { infoMessage_ = message; }
  // The final progress message (-1, -1) carries, as its payload, the text
  // that says why the download failed (empty when it did not).
  void SetProgressMessage(uint32_t message) { progressMessage_ = message; }
  // The target's folder holds this product's downloads alone: the partial
  // files of any other file there (an earlier version's) are removed.
  void SetRemoveOtherPartials(bool remove) { removeOtherPartials_ = remove; }

  // Refused when the URL or the target path is empty.
  int Start() override;
  // Sets the stop flag and opens the pause gate before dropping the reference.
  void Release() override;
  void Pause() { gate_.reset(); }
  void Resume() { gate_.set(); }
  void Stop() { RequestStop(); }

  // Read by the owner once the job ended.
  const RemoteFileInfo& Info() const { return info_; }
  const std::string& Url() const { return url_; }
  const std::string& TargetPath() const { return path_; }
  const DownloadOptions& Options() const { return options_; }
  const ManualResetEvent& Gate() const { return gate_; }
  std::chrono::steady_clock::time_point Deadline() const { return deadline_; }
  const std::string& ErrorText() const { return error_; }
  using CThreadJob::PostToOwner;
  using CThreadJob::StopEvent;
  uint32_t ProgressMessage() const { return progressMessage_; }

protected:
  int Run() override;

private:
  DownloadOptions options_;
  uint32_t infoMessage_ = 0;
  uint32_t progressMessage_ = 0;
  std::string url_;
  std::string path_;
  void removeOtherPartials() const;

  ManualResetEvent gate_{true};
  RemoteFileInfo info_;
  bool removeOtherPartials_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::string error_;
};

class CSectionDownloadThreadJob : public CThreadJob {
public:
  // Exit codes.
  static constexpr int kComplete = 0, kStopped = 1, kRequestFailed = 2, kNoData = 3;

  CSectionDownloadThreadJob(CProductDownloadThreadJob& parent, CSectionFile& file, uint32_t section,
                            std::shared_ptr<JobMessageSink> sink = {});

  // Why the section did not complete; empty when it did or was stopped.
  const std::string& ErrorText() const { return error_; }

protected:
  int Run() override;

private:
  bool parentStopped() const { return parent_.StopEvent().isSet(); }
  std::string error_;

  CProductDownloadThreadJob& parent_;
  CSectionFile& file_;
  uint32_t section_;
};

}  // namespace velmora::update
