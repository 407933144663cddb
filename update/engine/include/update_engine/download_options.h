#pragma once
// The settings an HTTP download reads. The program's settings fill it from
// the proxy keys and time-outs it keeps; tests fill it directly.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::update {

// The largest file a download may claim: installers and firmware packages
// are far below it.
inline constexpr uint64_t kMaxInstallerBytes = 4ull << 30;

struct DownloadOptions {
  // A named proxy; without one libcurl follows the system's configuration
  // (the proxy variables of the environment).
  bool proxyEnabled = false;
  std::string proxyHost;
  uint16_t proxyPort = 8080;
  std::optional<std::string> proxyUser;
  std::optional<std::string> proxyPassword;

  std::chrono::milliseconds connectTimeout{5000};
  int connectTries = 3;
  std::chrono::milliseconds connectRetryDelay{1000};
  // A link that moves less than one byte a second for this long is dropped;
  // it stands in for a receive time-out.
  std::chrono::seconds lowSpeedTime{5};

  // Overall deadlines: the size query (all its connect tries together) and
  // one whole download (every request of it), from the first request on.
  std::chrono::milliseconds queryDeadline{30000};
  std::chrono::milliseconds downloadDeadline{std::chrono::hours(6)};
  // Requests for the rest of a section after the link ended early, in a row
  // without one that brought at least kReconnectProgress bytes.
  int maxReconnects = 5;
  static constexpr uint64_t kReconnectProgress = 1 << 20;

  // A size claim above this is refused, and so is one that would leave less
  // than freeSpaceMargin free in the download folder.
  uint64_t maxFileBytes = kMaxInstallerBytes;
  uint64_t freeSpaceMargin = 64ull << 20;

  std::string userAgent = "Latest Version";
  // Extra certificate authority file for https (empty: the system's store).
  std::string caFile;
};

}  // namespace velmora::update
