#include "update_engine/download_jobs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace velmora::update {
namespace {

constexpr size_t kChunk = 10240;

}  // namespace

CProductDownloadThreadJob::CProductDownloadThreadJob(std::shared_ptr<JobMessageSink> sink, DownloadOptions options)
    : CThreadJob(std::move(sink)), options_(std::move(options)) {}

int CProductDownloadThreadJob::SetUrl(const std::string& url) {
  if (Started()) return 0;
  url_ = url;
  return 1;
}

int CProductDownloadThreadJob::SetTargetPath(const std::string& path) {
  if (Started()) return 0;
  path_ = path;
  return 1;
}

int CProductDownloadThreadJob::Start() {
  if (url_.empty() || path_.empty()) return 0;
  return CThreadJob::Start();
}

void CProductDownloadThreadJob::Release() {
  RequestStop();
  gate_.set();
  CThreadJob::Release();
}

void CProductDownloadThreadJob::removeOtherPartials() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path own = DataPathFor(path_);
  const fs::path folder = own.parent_path().empty() ? fs::path(".") : own.parent_path();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".tmp" || p == own || !entry.is_regular_file(ec)) continue;
    // Only a download's own pair: a data file with its index beside it.
    const std::string target = p.string().substr(0, p.string().size() - 4);
    if (fs::is_regular_file(IndexPathFor(target), ec) && IndexPathFor(target) != IndexPathFor(path_))
      CSectionFile::RemovePartial(target);
  }
}

int CProductDownloadThreadJob::Run() {
  auto http = CreateHttpDownloader(url_, options_);
  if (!http) {
    PostToOwner(progressMessage_, uint64_t(-1), -1, std::string("The download cannot be set up."));
    return 0;
  }
  deadline_ = std::chrono::steady_clock::now() +
              std::min<std::chrono::milliseconds>(options_.downloadDeadline, std::chrono::hours(24 * 365));
  http->SetDeadline(deadline_);
  http->SetStopEvent(&StopEvent());
  if (removeOtherPartials_) removeOtherPartials();
  CSectionFile file;
  file.SetLimits(options_.maxFileBytes, options_.freeSpaceMargin);
  if (http->QueryInfo(info_)) {
    PostToOwner(infoMessage_, 0, 0, info_);
    bool opened = file.Open(path_, info_, 1, true);
    if (opened && file.GetSectionCount() > 1) opened = file.Open(path_, info_, 1, false);
    if (!opened) {
      // A claim that cannot be taken: what is on disk cannot be resumed
      // against it either.
      error_ = file.LastError().empty() ? "The download file " + DataPathFor(path_) + " cannot be created."
                                        : file.LastError();
      CSectionFile::RemovePartial(path_);
    } else {
      uint64_t done = file.TotalDone();
      PostToOwner(progressMessage_, done >> 32, int64_t(done & 0xFFFFFFFFu));
      while (!StopRequested()) {
        std::vector<CSectionDownloadThreadJob*> started;
        for (uint32_t i = 0; i < file.GetSectionCount(); ++i) {
          if (file.GetSectionDone(i) == file.GetSectionLength(i)) continue;
          auto* job = new CSectionDownloadThreadJob(*this, file, i);
          if (job->Start()) {
            started.push_back(job);
          } else {
            job->Release();
          }
        }
        if (started.empty()) break;
        bool success = false, failure = false, retry = false;
        for (auto* job : started) {
          // The section jobs watch this job's stop flag, so this ends.
          job->Wait();
          int code = job->ExitCode();
          if (code == CSectionDownloadThreadJob::kComplete) success = true;
          else if (code == CSectionDownloadThreadJob::kRequestFailed) retry = true;
          else failure = true;
          if (!job->ErrorText().empty()) error_ = job->ErrorText();
          job->Release();
        }
        if (failure || !(success && retry)) break;
      }
    }
    // The file takes its name only when every byte is in, whatever the
    // section jobs said; an older file of that name is replaced.
    const bool complete = opened && file.AllDone() && file.TotalDone() == info_.size;
    file.Close();
    if (complete) {
      std::rename(DataPathFor(path_).c_str(), path_.c_str());
      error_.clear();
    } else if (opened && !info_.modificationFromServer && !StopRequested()) {
      // Without a Last-Modified no later run takes these bytes up again.
      CSectionFile::RemovePartial(path_);
    }
    if (!complete && error_.empty() && !StopRequested()) error_ = "The download of " + url_ + " did not complete.";
  } else if (!StopRequested()) {
    error_ = http->LastErrorText().empty() ? "The size of " + url_ + " cannot be learnt." : http->LastErrorText();
  }
  PostToOwner(progressMessage_, uint64_t(-1), -1, error_);
  return 0;
}

CSectionDownloadThreadJob::CSectionDownloadThreadJob(CProductDownloadThreadJob& parent, CSectionFile& file,
                                                     uint32_t section, std::shared_ptr<JobMessageSink> sink)
    : CThreadJob(std::move(sink)), parent_(parent), file_(file), section_(section) {}

int CSectionDownloadThreadJob::Run() {
  uint64_t start = file_.GetSectionStart(section_);
  uint64_t done = file_.GetSectionDone(section_);
  uint64_t length = file_.GetSectionLength(section_);
  std::vector<uint8_t> chunk(kChunk);
  int reconnects = 0;
  while (done < length) {
    if (parentStopped()) return kStopped;
    auto http = CreateHttpDownloader(parent_.Url(), parent_.Options());
    if (!http) return kRequestFailed;
    http->SetStopEvent(&parent_.StopEvent());
    http->SetDeadline(parent_.Deadline());
    const uint64_t asked = length - done;
    if (!http->OpenRange(start + done, asked, file_.Info().size)) {
      if (parentStopped()) return kStopped;
      error_ = http->LastErrorText();
      return kRequestFailed;
    }
    uint64_t got = 0;
    bool shortWrite = false;
    while (!parentStopped()) {
      size_t n = http->Read(chunk.data(), chunk.size());
      if (n == 0) break;
      size_t w = file_.Write(section_, chunk.data(), n);
      got += w;
      // The pause gate: a paused download keeps its request open, and a stop
      // opens the gate's wait at once.
      while (!parentStopped() && !parent_.Gate().wait(std::chrono::milliseconds(100))) {
      }
      parent_.PostToOwner(parent_.ProgressMessage(), 0, int64_t(w));
      if (w < n) {
        shortWrite = true;
        break;
      }
    }
    http->Close();
    if (got >= asked) return kComplete;
    if (parentStopped()) return kStopped;
    if (shortWrite) {
      error_ = "The download file " + DataPathFor(parent_.TargetPath()) + " cannot be written.";
      return kNoData;
    }
    // The link ended early, or a range reply came without a byte of the
    // file (the link's fault, not the disk's): the rest is asked for again,
    // but a server that drops every link after a few bytes is not asked for
    // ever.
    reconnects = got >= DownloadOptions::kReconnectProgress ? 0 : reconnects + 1;
    if (reconnects > parent_.Options().maxReconnects) {
      if (got == 0)
        error_ = "The server of " + parent_.Url() + " answered " + std::to_string(reconnects) +
                 " requests in a row without any bytes of the file; the download stopped and resumes when started "
                 "again.";
      else
        error_ = "The server of " + parent_.Url() + " ended the link " + std::to_string(reconnects) +
                 " times in a row; the download stopped and resumes when started again.";
      return kRequestFailed;
    }
    start = file_.GetSectionStart(section_);
    done = file_.GetSectionDone(section_);
    length = file_.GetSectionLength(section_);
  }
  return kComplete;
}

}  // namespace velmora::update
