/*
 * Supports download tests by running a product download job and collecting its messages, and by
 * hashing bytes or whole files to lowercase hex. The job writes to a message log shared with the
 * runner, which reads it back once the wait returns. The default options keep time-outs short.
 */
#pragma once
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "message_log.h"
#include "testing/http_fixture.h"
#include "update_engine/download_jobs.h"

namespace velmora::update::test {

inline std::string sha256(const uint8_t* data, size_t n) {
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(data, n, md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High four bits go first, so byte 0xa3 becomes "a3" and a full digest gives 64 characters.
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

inline std::string sha256File(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Loads the whole file into memory; one that can't be opened yields the digest of empty input.
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return sha256(b.data(), b.size());
}

// Quick time-outs so that the failure paths run in well under a second.
inline DownloadOptions fastOptions() {
  DownloadOptions o;
  o.connectTimeout = std::chrono::milliseconds(1000);
  o.connectRetryDelay = std::chrono::milliseconds(50);
  o.lowSpeedTime = std::chrono::seconds(2);
  return o;
}

struct DownloadResult {
  std::vector<JobMessage> messages;
  bool ended = false;
};

// Runs one product download job to its end and returns what it posted.
inline DownloadResult runDownload(const std::string& url, const std::string& target,
                                  const DownloadOptions& options = fastOptions(),
                                  std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto log = std::make_shared<MessageLog>();
  auto* job = new CProductDownloadThreadJob(log, options);
  job->SetUrl(url);
  job->SetTargetPath(target);
  job->SetInfoMessage(WM_DOWNLOAD_SIZE);
  job->SetProgressMessage(WM_DOWNLOAD_PROGRESS);
  DownloadResult r;
  // Any result but 1 returns early, with ended false and no messages.
  if (job->Start() != 1) {
    job->Release();
    return r;
  }
  r.ended = job->Wait(limit);
  // Messages are taken whatever Wait returned, so check ended before treating them as complete.
  r.messages = log->messages();
  job->Release();
  return r;
}

}  // namespace velmora::update::test
