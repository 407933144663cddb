#pragma once
// The update check: the latest software of every installed product from the
// maker's web service, and the latest firmware of every instrument model
// this machine knows (from the fleet service and the local database).
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "update_engine/products.h"

namespace velmora::update {

class FleetSender;

// Send, receive and connect time-outs of the web-service queries.
inline constexpr int kWebServiceTimeoutSeconds = 10;
// What the UI shows for a download name that cannot be a file name.
inline constexpr char kBadNetworkParameterText[] = "Network parameter is not correct.";

struct VersionNumbers {
  int major = 0, minor = 0, revision = 0, build = 0;
};
// a.b.c or a.b.c.d; each part decimal (leading blanks allowed, stops at the
// first non-digit); missing or empty parts are 0.
VersionNumbers ParseVersionText(std::string_view text);
// result 0: the offered version is newer; 2: equal; 1: the installed one is
// newer. Build is not compared.
void CompareInstalledVersion(std::string_view installed, const LatestSoftwareInfo& latest, int& result);

// GetSWLatestInfo at the web-service endpoint, through the proxy when one is
// in use. False on a transport failure, no answer or a refusal (result_code
// above 1). *reached (when given) says whether the service answered at all.
// failure (when given) says why a query failed; a stop request cuts the
// call in flight.
struct QueryFailure {
  int kind = 0;  // VEL2REGISTER_FAIL_*, or kRefusedByService
  std::string text;
  int resultCode = -1;
};
inline constexpr int kRefusedByService = 100;
bool QueryLatestSoftware(const std::string& productGuid, LatestSoftwareInfo& out, bool* reached = nullptr,
                         QueryFailure* failure = nullptr, std::stop_token stop = {});

// The local file name of a download: the last component of the URL's decoded
// path, made one safe path component. nullopt when there is none ("", "."
// or ".."); the UI then says kBadNetworkParameterText.
std::optional<std::string> DownloadFileNameFromUrl(std::string_view url);

// What the check needs from the download side. A stopped check leaves its
// queries running with a copy of this: whatever the callables and the fleet
// pointer refer to must stay valid until those jobs have ended.
struct CheckDeps {
  // The size of a remote file (the HTTP client's QueryInfo); null: unknown.
  std::function<bool(const std::string& url, uint64_t& size)> remoteInfo;
  // Whether the download of url into path is complete (the section file's
  // IsComplete); null: never.
  std::function<bool(const std::string& path, const std::string& url)> isComplete;
  FleetSender* fleet = nullptr;   // null: the process-wide sender
  std::string localDatabasePath;  // empty: VEL2.data in the suite data folder
};

bool QueryRemoteSize(const std::string& url, uint32_t& size, const CheckDeps& deps);
bool CollectFleetModels(std::vector<FirmwareItem>& list, FleetSender& fleet, std::stop_token stop = {});
bool CollectLocalModels(std::vector<FirmwareItem>& list, const std::string& databasePathUtf8);
// A stop (the program closing) ends the check between its network calls.
void CheckFirmwareUpdates(std::vector<FirmwareItem>& list, const CheckDeps& deps, std::stop_token stop = {});

// The body of the product check job (CGetProuductThreadJob): one
// latest-version job per product, all at once, the firmware job beside them;
// each product's answer and its already-downloaded state are filled in, the
// firmware list replaced. Returns false when stopped: the caller then posts
// nothing; the jobs still running finish on their own, and the job registry
// stops and waits for them at exit. *unreachable (when given): there were
// products and the web service answered none of their queries. *failure
// (when given): when no product got a usable answer, why the first query
// failed; kind 0 otherwise.
bool RunProductCheck(std::vector<ProductItem>& products, std::vector<FirmwareItem>& firmware, std::stop_token stop,
                     const CheckDeps& deps, bool* unreachable = nullptr, QueryFailure* failure = nullptr);

}  // namespace velmora::update
