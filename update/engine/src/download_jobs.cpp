#include "update_engine/download_jobs.h"

#include <cstdio>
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

int CProductDownloadThreadJob::Run() {
  auto http = CreateHttpDownloader(url_, options_);
  if (!http) return 0;
  http->SetStopEvent(&StopEvent());
  CSectionFile file;
  if (http->QueryInfo(info_)) {
    PostToOwner(infoMessage_, 0, 0, info_);
    bool opened = file.Open(path_, info_, 1, true);
    if (opened && file.GetSectionCount() > 1) opened = file.Open(path_, info_, 1, false);
    if (opened) {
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
          job->Release();
        }
        if (failure || !(success && retry)) break;
      }
    }
    // The file takes its name only when every byte is in, whatever the
    // section jobs said; an older file of that name is replaced.
    const bool complete = opened && file.AllDone() && file.TotalDone() == info_.size;
    file.Close();
    if (complete) std::rename(DataPathFor(path_).c_str(), path_.c_str());
  }
  PostToOwner(progressMessage_, uint64_t(-1), -1);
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
  while (done < length) {
    if (parentStopped()) return kStopped;
    auto http = CreateHttpDownloader(parent_.Url(), parent_.Options());
    if (!http) return kRequestFailed;
    http->SetStopEvent(&parent_.StopEvent());
    const uint64_t asked = length - done;
    if (!http->OpenRange(start + done, asked, file_.Info().size)) return parentStopped() ? kStopped : kRequestFailed;
    uint64_t got = 0;
    size_t lastWritten = 0;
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
      lastWritten = w;
      if (w < n) {
        lastWritten = 0;
        break;
      }
    }
    http->Close();
    if (got >= asked) return kComplete;
    if (parentStopped()) return kStopped;
    if (lastWritten == 0) return kNoData;
    start = file_.GetSectionStart(section_);
    done = file_.GetSectionDone(section_);
    length = file_.GetSectionLength(section_);
  }
  return kComplete;
}

}  // namespace velmora::update
