#include "update_engine/http_downloader.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/manual_reset_event.h"
#include "update_engine/http_headers.h"

namespace velmora::update {
namespace {

// Bytes held between libcurl and the reader; when the next piece does not
// fit, the transfer pauses until the reader has taken what is there. The
// buffer is allocated once at this size and kept for every transfer of the
// client: fresh pages cost a fault each, and a buffer grown by doubling
// touched three times its size at the start of every transfer, a fixed cost
// that a short download (a resume) paid in full.
constexpr size_t kBufferCap = 1 << 20;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string nowText() {
  char text[64];
  time_t t = time(nullptr);
  struct tm tmv;
  localtime_r(&t, &tmv);
  strftime(text, sizeof text, "%x %X", &tmv);
  return text;
}

bool isConnectFailure(CURLcode rc) {
  return rc == CURLE_COULDNT_CONNECT || rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_RESOLVE_HOST ||
         rc == CURLE_COULDNT_RESOLVE_PROXY;
}

}  // namespace

struct HttpDownloader::Transfer {
  HttpDownloader* owner = nullptr;
  CURL* easy = nullptr;
  ResponseHead head;
  bool headDone = false;
  bool headOnly = false;
  bool sawBody = false;
  bool finished = false;
  bool paused = false;
  CURLcode result = CURLE_OK;
  std::chrono::steady_clock::time_point deadline{};
  uint64_t remaining = 0;  // body bytes the reader may still get
  // The unread bytes are [pos, end) of the client's buffer.
  size_t pos = 0;
  size_t end = 0;

  size_t available() const { return end - pos; }

  static size_t onHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    std::string_view line(data, len);
    t->head.addLine(line);
    if (t->head.complete() && t->head.valid()) {
      int st = t->head.status();
      bool redirect = st >= 300 && st < 400 && t->head.field("Location");
      if (st >= 200 && !redirect) t->headDone = true;
    }
    return len;
  }

  static size_t onBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t len = size * n;
    t->headDone = true;
    if (t->headOnly) {
      // The size query needs the head only; ending at the first body byte
      // keeps it from pulling the whole file.
      t->sawBody = true;
      return CURL_WRITEFUNC_ERROR;
    }
    size_t take = size_t(std::min<uint64_t>(len, t->remaining));
    HttpDownloader& d = *t->owner;
    if (take > d.bufferSize_ - t->end) {
      if (t->available() > 0) {
        // libcurl keeps the piece and offers it again once resumed.
        t->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      t->pos = t->end = 0;
      if (take > d.bufferSize_) {
        // A piece larger than the whole buffer (libcurl hands out far less).
        d.buffer_.reset(new uint8_t[take]);
        d.bufferSize_ = take;
      }
    }
    std::memcpy(d.buffer_.get() + t->end, data, take);
    t->end += take;
    t->remaining -= take;
    return len;
  }

  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    return t->owner->stopped() ? 1 : 0;
  }
};

std::unique_ptr<HttpDownloader> CreateHttpDownloader(const std::string& url, const DownloadOptions& options) {
  globalInit();
  std::unique_ptr<HttpDownloader> d(new HttpDownloader(url, options));
  if (!d->multi_) return nullptr;
  return d;
}

HttpDownloader::HttpDownloader(std::string url, DownloadOptions options)
    : url_(std::move(url)), options_(std::move(options)), multi_(curl_multi_init()) {}

HttpDownloader::~HttpDownloader() {
  Close();
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

bool HttpDownloader::stopped() const { return stop_ && stop_->isSet(); }

bool HttpDownloader::backOff() const {
  if (stop_) return !stop_->wait(options_.connectRetryDelay);
  std::this_thread::sleep_for(options_.connectRetryDelay);
  return true;
}

std::unique_ptr<HttpDownloader::Transfer> HttpDownloader::begin(uint64_t start, uint64_t length, Kind kind,
                                                                std::chrono::steady_clock::time_point deadline) {
  const bool headOnly = kind != Kind::Range;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    fail(DownloadError::Deadline, "No complete answer from " + url_ + " within the time allowed for it.");
    return nullptr;
  }
  auto t = std::make_unique<Transfer>();
  t->owner = this;
  t->deadline = deadline;
  t->headOnly = headOnly;
  t->remaining = headOnly ? 0 : length;
  if (!headOnly && !buffer_) {
    // Left uninitialised: a page is touched only once data reaches it.
    buffer_.reset(new uint8_t[kBufferCap]);
    bufferSize_ = kBufferCap;
  }
  CURL* e = curl_easy_init();
  if (!e) return nullptr;
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
  // Download addresses come from the server: nothing but web schemes, on
  // redirects as well, and a download that starts on TLS stays on it.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, isHttps() ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::min<int64_t>(options_.connectTimeout.count(), left.count())));
  // The stall limit restarts with every byte; this one does not.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::min<int64_t>(left.count(), LONG_MAX)));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max<int64_t>(1, options_.lowSpeedTime.count())));
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
  if (!options_.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options_.caFile.c_str());
  if (options_.proxyEnabled && !options_.proxyHost.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXY, options_.proxyHost.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPORT, long(options_.proxyPort));
    if (options_.proxyUser && options_.proxyPassword && !options_.proxyUser->empty()) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, options_.proxyUser->c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, options_.proxyPassword->c_str());
    }
  }
  // The size query's HEAD sends no body; where a server refuses HEAD, a GET
  // ended at its first body byte stands in.
  if (kind == Kind::Head) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  std::string range;
  if (!headOnly) {
    range = std::to_string(start) + "-" + std::to_string(start + length - 1);
    curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), e) != CURLM_OK) {
    curl_easy_cleanup(e);
    return nullptr;
  }
  return t;
}

void HttpDownloader::fail(DownloadError e, std::string text) {
  error_ = e;
  errorText_ = std::move(text);
}

void HttpDownloader::fail(const Transfer& t) {
  if (stopped()) return fail(DownloadError::Stopped, {});
  if (t.finished && t.result != CURLE_OK && !(t.headOnly && t.sawBody)) {
    const std::string why = curl_easy_strerror(t.result);
    if (t.result == CURLE_OPERATION_TIMEDOUT &&
        std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= t.deadline)
      return fail(DownloadError::Deadline, "No complete answer from " + url_ + " within the time allowed for it.");
    if (t.result == CURLE_UNSUPPORTED_PROTOCOL && isHttps())
      return fail(DownloadError::InsecureRedirect,
                  "The download " + url_ + " was redirected to an address without TLS; the redirect was refused.");
    if (t.head.status() == 0 && isConnectFailure(t.result))
      return fail(DownloadError::Unreachable, "The server of " + url_ + " cannot be reached (" + why + ").");
    return fail(DownloadError::Transfer, "The transfer of " + url_ + " failed (" + why + ").");
  }
  if (t.head.valid() && t.head.status() != 200 && t.head.status() != 206)
    return fail(DownloadError::Status,
                "The server answered " + std::to_string(t.head.status()) + " to the request for " + url_ + ".");
  fail(DownloadError::Transfer, "The server's answer for " + url_ + " cannot be used.");
}

bool HttpDownloader::isHttps() const { return url_.size() >= 8 && strncasecmp(url_.c_str(), "https://", 8) == 0; }

bool HttpDownloader::pump(Transfer& t, bool untilHead) {
  if (t.finished) return false;
  auto* m = static_cast<CURLM*>(multi_);
  if (t.paused && t.available() == 0) {
    t.paused = false;
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
  }
  int running = 0;
  curl_multi_perform(m, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
      t.finished = true;
      t.result = msg->data.result;
    }
  }
  // A caller waiting for the head has it: no wait for the body's first
  // bytes, which the size query does not want and a range reads next.
  if (untilHead && t.headDone) return true;
  if (!t.finished && t.available() == 0 && !t.paused) {
    // Short polls keep the stop event observed while a link is silent.
    curl_multi_poll(m, nullptr, 0, 100, nullptr);
  }
  return true;
}

bool HttpDownloader::waitHead(Transfer& t) {
  while (!t.headDone && !t.finished) {
    if (stopped()) return false;
    pump(t, true);
  }
  return t.headDone || (t.finished && t.head.valid() && t.head.complete());
}

void HttpDownloader::Close() {
  if (current_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), current_->easy);
    curl_easy_cleanup(current_->easy);
    current_.reset();
  }
}

bool HttpDownloader::QueryInfo(RemoteFileInfo& out) {
  Close();
  fail(DownloadError::None, {});
  const auto deadline = std::min(deadline_, std::chrono::steady_clock::now() + options_.queryDeadline);
  Kind kind = Kind::Head;
  for (int attempt = 0; attempt < std::max(1, options_.connectTries); ++attempt) {
    if (attempt > 0 && !backOff()) return fail(DownloadError::Stopped, {}), false;
    if (stopped()) return fail(DownloadError::Stopped, {}), false;
    current_ = begin(0, 0, kind, deadline);
    if (!current_) return false;
    Transfer& t = *current_;
    if (!waitHead(t)) {
      fail(t);
      bool retry = t.finished && t.head.status() == 0 && isConnectFailure(t.result) &&
                   std::chrono::steady_clock::now() < deadline;
      // A server that takes the connection and then drops a HEAD without an
      // answer may still answer a GET.
      const bool askByGet = kind == Kind::Head && !retry && t.finished && t.head.status() == 0 &&
                            !isConnectFailure(t.result) && !stopped();
      Close();
      if (askByGet) {
        kind = Kind::HeadByGet;
        --attempt;
        continue;
      }
      if (retry) continue;
      return false;
    }
    const int status = t.head.valid() ? t.head.status() : 0;
    if (kind == Kind::Head && (status != 200 || !t.head.field("Content-Length"))) {
      // Any refusal of the HEAD (405, 501, but also 403 from an address
      // signed for GET alone, or a HEAD answered without the size): the
      // stopped GET asks the same server the other way. Not a connect try.
      Close();
      kind = Kind::HeadByGet;
      --attempt;
      continue;
    }
    bool ok = false;
    if (status == 200) {
      if (auto len = t.head.field("Content-Length")) {
        if (auto size = ParseContentLength(*len)) {
          out.size = *size;
          auto lm = t.head.field("Last-Modified");
          out.modificationFromServer = lm && !lm->empty();
          out.modification = out.modificationFromServer ? *lm : nowText();
          ok = true;
        }
      }
      if (!ok) fail(DownloadError::NoLength, "The server did not give the size of " + url_ + ".");
    } else {
      fail(t);
    }
    Close();
    return ok;
  }
  return false;
}

bool HttpDownloader::OpenRange(uint64_t start, uint64_t length, uint64_t total) {
  Close();
  fail(DownloadError::None, {});
  if (length == 0 || start + length < start || start + length > total) return false;
  for (int attempt = 0; attempt < std::max(1, options_.connectTries); ++attempt) {
    if (attempt > 0 && !backOff()) return fail(DownloadError::Stopped, {}), false;
    if (stopped()) return fail(DownloadError::Stopped, {}), false;
    current_ = begin(start, length, Kind::Range, deadline_);
    if (!current_) return false;
    Transfer& t = *current_;
    if (!waitHead(t)) {
      fail(t);
      bool retry = t.finished && t.head.status() == 0 && isConnectFailure(t.result) &&
                   std::chrono::steady_clock::now() < deadline_;
      Close();
      if (retry) continue;
      return false;
    }
    bool ok = false;
    if (t.head.valid()) {
      if (t.head.status() == 206) {
        // Bytes from anywhere else would land at the wrong place in the file.
        auto cr = t.head.field("Content-Range");
        auto range = cr ? ParseContentRange(*cr) : std::nullopt;
        ok = range && range->first == start && range->last == start + length - 1 && range->total == total;
      } else if (t.head.status() == 200 && start == 0) {
        auto len = t.head.field("Content-Length");
        auto size = len ? ParseContentLength(*len) : std::nullopt;
        ok = !len || (size && *size == total);
      }
    }
    if (!ok) {
      if (t.head.valid() && (t.head.status() == 206 || t.head.status() == 200))
        fail(DownloadError::Status, "The server sent other bytes of " + url_ + " than were asked for.");
      else
        fail(t);
      Close();
    }
    return ok;
  }
  return false;
}

size_t HttpDownloader::Read(void* buffer, size_t count) {
  if (!current_ || count == 0) return 0;
  Transfer& t = *current_;
  while (t.available() == 0) {
    if (stopped()) return fail(DownloadError::Stopped, {}), 0;
    if (t.finished) {
      if (t.result != CURLE_OK) fail(t);
      else if (t.remaining > 0) fail(DownloadError::Transfer, "The server of " + url_ + " ended the link early.");
      return 0;
    }
    pump(t);
  }
  size_t n = std::min(count, t.available());
  std::memcpy(buffer, buffer_.get() + t.pos, n);
  t.pos += n;
  if (t.pos == t.end) t.pos = t.end = 0;
  return n;
}

}  // namespace velmora::update
