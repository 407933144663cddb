#pragma once
// The settings an HTTP download reads. The program's settings fill it from
// the proxy keys and time-outs it keeps; tests fill it directly.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::update {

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

  std::string userAgent = "Latest Version";
  // Extra certificate authority file for https (empty: the system's store).
  std::string caFile;
};

}  // namespace velmora::update
