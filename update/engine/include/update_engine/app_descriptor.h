#pragma once
// The process-wide table of texts through which every part of the update
// program reaches the service endpoints, the proxy and the language index.
// Filled with its defaults on first use, under its own lock; afterwards the
// job threads read it concurrently.
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::update {

enum AppDescriptorKey : int {
  kKeyWebServiceUrl = 4,
  kKeyProxyHost = 7,
  kKeyProxyPort = 8,
  kKeyProxyUser = 9,
  kKeyProxyPassword = 10,
  kKeyLanguageIndex = 15,
  kKeyProductFolderName = 17,
  kKeyFleetServiceUrl = 18,
  kKeyProxyEnabled = 19,
};

// The program's product name, also the name of its download folder.
inline constexpr char kUpdateProductName[] = "Velmora Update";

// Builds the table once; every accessor calls it first.
void EnsureAppDescriptor();

std::string GetWebServiceUrl();
std::string GetFleetServiceUrl();
int IsProxyEnabled();
// nullopt stands for the null the table gives for an absent key.
std::optional<std::string> GetProxyHost();
std::optional<std::string> GetProxyUser();
std::optional<std::string> GetProxyPassword();
// 8080 when the key is absent; an empty text gives 0.
int GetProxyPort();
int GetLanguageIndex();
std::optional<std::string> GetProductFolderName();
bool HasDescriptorKey(int key);

// Null arguments store empty texts.
void SetServiceUrls(const char* webServiceUrl, const char* fleetServiceUrl);
void SetProxySettings(const char* host, const char* user, const char* password, int port, int enabled);

// For tests: the table as it was right after start.
void ResetAppDescriptorForTest();

}  // namespace velmora::update
