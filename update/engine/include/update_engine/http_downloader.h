#pragma once
// A small HTTP client for the downloads: a size query and ranged GETs read
// in pull fashion. http and https only, redirects included.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "update_engine/download_options.h"

namespace velmora {
class ManualResetEvent;
}

namespace velmora::update {

struct RemoteFileInfo {
  // Last-Modified as the server sent it; without one, the time of the query.
  std::string modification;
  uint64_t size = 0;
  // False when the server sent no Last-Modified: such a download is never
  // taken for one made earlier, even when two queries fall in one second.
  bool modificationFromServer = false;
};

// Why the last request of a client failed.
enum class DownloadError { None, Stopped, Unreachable, Deadline, Status, NoLength, InsecureRedirect, Transfer };

class HttpDownloader {
public:
  ~HttpDownloader();
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;

  // The stop event is polled by every wait of the client, so no call hangs
  // past a stop request.
  void SetStopEvent(const ManualResetEvent* stop) { stop_ = stop; }

  // Every request of this client ends by then (a download's overall
  // deadline); the size query has its own, shorter one besides.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }

  // A HEAD request (no body is sent), or a GET ended at the first body byte
  // where the server refuses the HEAD in any way: status 200 and
  // Content-Length needed. All connect tries end within the options' query deadline.
  bool QueryInfo(RemoteFileInfo& out);
  // "Range: bytes=start-(start+length-1)". Accepts 206 whose Content-Range
  // names exactly those bytes and `total`, or 200 to a request from 0 whose
  // length (when sent) is `total`.
  bool OpenRange(uint64_t start, uint64_t length, uint64_t total);
  // Bytes of the open range; 0 at its end, on an error or a stop. Never
  // more than the range asked for.
  size_t Read(void* buffer, size_t count);
  void Close();

  const std::string& Url() const { return url_; }
  DownloadError LastError() const { return error_; }
  // The last failure in words a user can act on; empty when none.
  const std::string& LastErrorText() const { return errorText_; }

private:
  friend std::unique_ptr<HttpDownloader> CreateHttpDownloader(const std::string&, const DownloadOptions&);
  HttpDownloader(std::string url, DownloadOptions options);
  struct Transfer;

  bool stopped() const;
  bool isHttps() const;
  // The pause between connect tries; false when a stop came meanwhile.
  bool backOff() const;
  enum class Kind { Head, HeadByGet, Range };
  std::unique_ptr<Transfer> begin(uint64_t start, uint64_t length, Kind kind,
                                  std::chrono::steady_clock::time_point deadline);
  // Records why transfer t failed (it ended, or its head was not usable).
  void fail(const Transfer& t);
  void fail(DownloadError e, std::string text);
  // Pumps the transfer until its head is complete or it ended.
  bool waitHead(Transfer& t);
  // One round of libcurl's work, then a short wait for the link when
  // nothing is ready to read; with untilHead, no wait once the head is in.
  bool pump(Transfer& t, bool untilHead = false);

  std::string url_;
  DownloadOptions options_;
  const ManualResetEvent* stop_ = nullptr;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  DownloadError error_ = DownloadError::None;
  std::string errorText_;
  void* multi_ = nullptr;
  std::unique_ptr<Transfer> current_;
  // Between libcurl and Read; kept for every transfer of this client.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t bufferSize_ = 0;
};

// Null when libcurl cannot be set up.
std::unique_ptr<HttpDownloader> CreateHttpDownloader(const std::string& url, const DownloadOptions& options);

}  // namespace velmora::update
