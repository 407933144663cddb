/*
 * Joins the settings, the HTTP downloader and the installer start for the jobs and checks.
 * Download options are read from the descriptor and Config.ini, and the functions that a check
 * calls for remote sizes and finished files are built from them. To start an installer, its
 * signature is fetched first and stored beside it, and only then is the installer verified and
 * started. CInstallerStartThreadJob does the same on a job's thread and posts the outcome.
 */
#include "update_engine/engine_glue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "update_engine/app_descriptor.h"
#include "update_engine/app_settings.h"
#include "update_engine/http_downloader.h"
#include "update_engine/section_file.h"

namespace velmora::update {
namespace {

// One write may take fewer bytes than asked, so it goes on from where the last one ended. An
// interrupted call is repeated; any other error, or a write of nothing, fails.
bool writeWhole(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

DownloadOptions DownloadOptionsFromDescriptor() {
  DownloadOptions o;
  if (IsProxyEnabled() && HasDescriptorKey(kKeyProxyHost)) {
    o.proxyEnabled = true;
    o.proxyHost = GetProxyHost().value_or("");
    o.proxyPort = static_cast<uint16_t>(GetProxyPort());
    // User and password are taken as a pair: if either key is missing, neither is set.
    if (HasDescriptorKey(kKeyProxyUser) && HasDescriptorKey(kKeyProxyPassword)) {
      o.proxyUser = GetProxyUser();
      o.proxyPassword = GetProxyPassword();
    }
  }
  o.connectTimeout = std::chrono::milliseconds(5000);
  o.connectTries = 3;
  o.connectRetryDelay = std::chrono::milliseconds(1000);
  // Config.ini [hjw]: the deadlines in seconds and the reconnect bound; an
  // unreadable or non-positive value keeps the default.
  auto number = [](const char* key) -> long {
    std::string v;
    if (!ReadConfigString("hjw", key, v)) return 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole text must be a positive number: "30s", "-5" and an empty value give 0, which the
    // lines below read as keeping the default.
    return end != v.c_str() && *end == 0 && n > 0 ? n : 0;
  };
  // Large values are capped, not refused: 7200 becomes 3600 seconds here. The cap of 1000 on the
  // reconnects also keeps the cast to int in range.
  if (long s = number("SizeQueryDeadline")) o.queryDeadline = std::chrono::seconds(std::min(s, 3600L));
  if (long s = number("DownloadDeadline")) o.downloadDeadline = std::chrono::seconds(std::min(s, 7L * 24 * 3600));
  if (long n = number("DownloadReconnects")) o.maxReconnects = int(std::min(n, 1000L));
  return o;
}

// Both functions capture the options by value, so the result may outlive the argument.
CheckDeps DefaultCheckDeps(const DownloadOptions& options) {
  CheckDeps deps;
  deps.remoteInfo = [options](const std::string& url, uint64_t& size) {
    auto http = CreateHttpDownloader(url, options);
    RemoteFileInfo info;
    if (!http || !http->QueryInfo(info)) return false;
    size = info.size;
    return true;
  };
  deps.isComplete = [options](const std::string& path, const std::string& url) {
    return CSectionFile::IsComplete(path, url, options);
  };
  return deps;
}

CheckDeps DefaultCheckDeps() { return DefaultCheckDeps(DownloadOptionsFromDescriptor()); }

// Returns true once a complete signature lies at path plus ".sig". The stop event may be null, as
// when FetchSignatureAndStartInstaller calls it.
bool FetchInstallerSignature(const std::string& downloadUrl, const std::filesystem::path& path,
                             const DownloadOptions& options, const ManualResetEvent* stop) {
  const std::string target = path.string() + ".sig";
  const std::string part = target + ".part";
  // A signature left from an earlier download must not stand in for this one.
  ::unlink(target.c_str());
  if (downloadUrl.empty()) return false;
  auto http = CreateHttpDownloader(SignatureUrl(downloadUrl), options);
  if (!http) return false;
  http->SetStopEvent(stop);
  RemoteFileInfo info;
  // The size claimed by the server is bounded before it decides how much memory is allocated.
  if (!http->QueryInfo(info) || info.size == 0 || info.size > kMaxSignatureDownload) return false;
  if (!http->OpenRange(0, info.size, info.size)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(info.size));
  size_t got = 0;
  while (got < data.size()) {
    size_t n = http->Read(data.data() + got, data.size() - got);
    if (n == 0) break;
    got += n;
  }
  http->Close();
  // Read may deliver less than asked, so the loop gathers pieces; a link that ended early shows
  // here as too few bytes, and nothing is written.
  if (got != data.size()) return false;
  // Written aside and renamed, so a reader never sees half a signature.
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  // O_NOFOLLOW makes the open fail if the ".part" name is a symbolic link; O_TRUNC drops what an
  // earlier attempt left there.
  if (fd < 0) return false;
  const bool written = writeWhole(fd, data.data(), data.size());
  // The close stands first so that the descriptor is closed even after a failed write, and because
  // it can report a write error itself. The rename is reached only when both went well.
  if (::close(fd) != 0 || !written || std::rename(part.c_str(), target.c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

// Blocks the caller through the download and the verification, and no stop event is passed;
// CInstallerStartThreadJob passes its own to the fetch.
InstallerStart FetchSignatureAndStartInstaller(const std::string& downloadUrl, const std::filesystem::path& path,
                                               const std::filesystem::path& keyFile, const InstallerIdentity& id,
                                               const DownloadOptions& options, pid_t* pid) {
  if (!FetchInstallerSignature(downloadUrl, path, options)) return InstallerStart::NoSignature;
  return VerifyAndStartInstaller(path, keyFile, id, pid);
}

CInstallerStartThreadJob::CInstallerStartThreadJob(std::shared_ptr<JobMessageSink> sink, std::string downloadUrl,
                                                   std::filesystem::path path, std::filesystem::path keyFile,
                                                   InstallerIdentity id, DownloadOptions options, uint32_t message,
                                                   int64_t tag)
    : CThreadJob(std::move(sink)),
      url_(std::move(downloadUrl)),
      path_(std::move(path)),
      keyFile_(std::move(keyFile)),
      id_(std::move(id)),
      options_(std::move(options)),
      message_(message),
      tag_(tag) {}

// Posts exactly one message whichever way it ends. A fetch that failed or was stopped is reported
// as NoSignature.
int CInstallerStartThreadJob::Run() {
  InstallerStart started = InstallerStart::NoSignature;
  if (FetchInstallerSignature(url_, path_, options_, &StopEvent()))
    started = VerifyAndStartInstaller(path_, keyFile_, id_);
  // The outcome travels as a number beside its text, and tag_ goes back unchanged so the owner can
  // tell which request this answers.
  PostToOwner(message_, static_cast<uint64_t>(started), tag_, InstallerStartText(started, keyFile_, url_, &id_));
  return started == InstallerStart::Started ? 0 : 1;
}

}  // namespace velmora::update
