#pragma once
// Where the settings, the checks and the download side meet: the HTTP
// settings taken from the descriptor table, the check's use of the HTTP
// client and the section file, and the signature fetched for an installer.
#include <filesystem>
#include <string>

#include "update_engine/checks.h"
#include "update_engine/download_options.h"
#include "update_engine/installer.h"
#include "update_engine/thread_job.h"

namespace velmora {
class ManualResetEvent;
}

namespace velmora::update {

// The named proxy when one is in use (host and port, and the credentials
// when both keys are present); connect time-out 5 s, 3 tries 1 s apart; the
// deadlines and the reconnect bound from Config.ini [hjw]
// "SizeQueryDeadline" (seconds, default 30), "DownloadDeadline" (seconds,
// default 6 hours) and "DownloadReconnects" (default 5).
DownloadOptions DownloadOptionsFromDescriptor();

// The check's remote size through HttpDownloader::QueryInfo and its
// already-downloaded test through CSectionFile::IsComplete, both with these
// options.
CheckDeps DefaultCheckDeps(const DownloadOptions& options);
CheckDeps DefaultCheckDeps();

// Signatures are a few dozen bytes; anything larger is not one.
inline constexpr uint64_t kMaxSignatureDownload = 4096;

// Fetches SignatureUrl(downloadUrl) into path + ".sig". Any earlier
// signature file is removed first, so a failed fetch leaves none. False when
// the server has none, it is empty or too large, or the transfer failed.
bool FetchInstallerSignature(const std::string& downloadUrl, const std::filesystem::path& path,
                             const DownloadOptions& options, const ManualResetEvent* stop = nullptr);

// The installer hand-off after a download: its signature fetched beside it,
// then VerifyAndStartInstaller. NoSignature when the fetch failed.
InstallerStart FetchSignatureAndStartInstaller(const std::string& downloadUrl, const std::filesystem::path& path,
                                               const std::filesystem::path& keyFile, const InstallerIdentity& id,
                                               const DownloadOptions& options, pid_t* pid = nullptr);

// The installer hand-off on a job thread (the signature fetch can take as
// long as the connect time-outs allow): posts the message given with wParam
// = the InstallerStart value, lParam = the caller's tag, and payload = the
// text that says why when it did not start.
class CInstallerStartThreadJob : public CThreadJob {
public:
  CInstallerStartThreadJob(std::shared_ptr<JobMessageSink> sink, std::string downloadUrl, std::filesystem::path path,
                           std::filesystem::path keyFile, InstallerIdentity id, DownloadOptions options,
                           uint32_t message, int64_t tag);

protected:
  int Run() override;

private:
  std::string url_;
  std::filesystem::path path_, keyFile_;
  InstallerIdentity id_;
  DownloadOptions options_;
  uint32_t message_;
  int64_t tag_;
};

}  // namespace velmora::update
