#pragma once
// The suite's installed products and the instrument models known here, each
// with what the maker offers for it, and how the installed products are
// found in the registry store.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_products.h"

namespace velmora {
class RegistryStore;
}

namespace velmora::update {

// Where installers record the suite's products.
inline constexpr const char* kProductsKey = velmora::kInstalledProductsKey;

// The answer of GetSWLatestInfo.
struct LatestSoftwareInfo {
  std::string guid, productName, productDescription, versionName, versionDescription;
  int32_t major = 0, minor = 0, revision = 0;
  uint32_t packageSize = 0;
  int64_t releaseTime = 0;  // seconds since 1970 UTC
  std::string downloadUrl, releaseNotesUrl;
};

struct ProductItem {
  LatestSoftwareInfo latest;
  std::string productName;       // "ProductName"
  std::string installedVersion;  // "Version"
  std::string latestVersionText;
  std::string iconPath;          // "IconPath"
  std::string localPath;         // set by the UI when a download starts
  std::string productGuid;       // the product's key name
  std::string fileName;          // set by the UI when a download starts
  std::string releaseDateText;
  std::string sizeText;
  int32_t rowState = 0;          // the UI's
  int32_t index = 0;             // "Index", 1 to 3
  int32_t comparison = 1;        // CompareInstalledVersion's result
  int32_t checkDone = 0, latestValid = 0, installerComplete = 0;
  uint64_t bytesDownloaded = 0, bytesTotal = 0;  // the UI's
};

struct FirmwareItem {
  std::string displayName;  // "name(model)"
  std::string versionName;
  std::string downloadUrl;
  std::string idText;       // "%08X" of the product id
  std::string releaseNotesUrl;
  std::string sizeText;
  std::string releaseDateText;
  int32_t releaseDate = 0;  // seconds since 1970
  uint32_t productId = 0;
};

// Registry results, as the registry gives them.
enum RegistryResult : int {
  kRegOk = 0,
  kRegNotFound = 2,      // key or value missing; also an Index out of range
  kRegInvalidData = 13,  // a value of the other type
  kRegMoreData = 234,    // a text longer than the reader's buffer
};

using velmora::kInstalledProductsFile;
using velmora::RegisterInstalledProducts;

class CRegistry {
public:
  // Text values are read into 260 bytes of UTF-16: 129 characters and the
  // terminator.
  static constexpr size_t kMaxTextUnits = 129;

  // 1 when the key was opened and enumerated (also with no products), else 0.
  // Appends one item per readable product in the store's order.
  static int EnumProducts(const velmora::RegistryStore& store, std::string_view keyPath,
                          std::vector<ProductItem>& out);
  // 0 when the product is usable, else a registry result or 2 (Index out of
  // range).
  static int ReadProduct(const velmora::RegistryStore& store, std::string_view productKeyPath, ProductItem& item);
};

// The texts of "%.2fMB" of a byte count and of a date in local time
// ("Jan 1, 1970"; empty when the calendar refuses it).
std::string FormatSizeText(uint64_t bytes);
std::string FormatReleaseDate(int64_t secondsSince1970);
// Fills the display texts from the latest information (only when it is
// valid).
void FormatLatestInfo(ProductItem& item);

}  // namespace velmora::update
