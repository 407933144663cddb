/*
 * Collects the installed products stored beneath a registry key and prepares display texts for
 * their latest release. EnumProducts hands each subkey to ReadProduct and keeps just the entries
 * that read completely. FormatLatestInfo is a separate step that relies on the item's release data
 * being set beforehand.
 */
#include "update_engine/products.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/registry_store.h"
#include "platform/text.h"

namespace velmora::update {
namespace {

// A text value as the fixed buffer reads it.
int readText(const velmora::RegistryStore& store, std::string_view key, std::string_view name, std::string& out) {
  // The result is written only after the type and length checks pass, so a failure leaves the
  // caller's text as it was. Length counts UTF-16 units, not bytes.
  auto v = store.value(key, name);
  if (!v) return kRegNotFound;
  if (v->type != velmora::RegValueType::String) return kRegInvalidData;
  if (velmora::utf16Length(v->text) > CRegistry::kMaxTextUnits) return kRegMoreData;
  out = v->text;
  return kRegOk;
}

// Adds a backslash only where one is needed; an empty first part gives the second alone.
std::string joinKey(std::string_view a, std::string_view b) {
  std::string k(a);
  if (!k.empty() && k.back() != '\\') k += '\\';
  k += b;
  return k;
}

}  // namespace

// Returns 0 for an invalid or absent key and 1 otherwise, even when no product was found; these
// are not the kReg codes. Items are appended, and what the vector already holds stays.
int CRegistry::EnumProducts(const velmora::RegistryStore& store, std::string_view keyPath,
                            std::vector<ProductItem>& out) {
  if (!velmora::RegistryStore::validKeyPath(keyPath) || !store.keyExists(keyPath)) return 0;
  for (const std::string& name : store.subkeys(keyPath)) {
    ProductItem item;
    if (ReadProduct(store, joinKey(keyPath, name), item) == kRegOk) {
      item.productGuid = name;
      out.push_back(std::move(item));
    }
  }
  return 1;
}

// On failure the item may be partly filled, so use it only after kRegOk. The GUID is left to the
// caller, which knows the subkey's name.
int CRegistry::ReadProduct(const velmora::RegistryStore& store, std::string_view key, ProductItem& item) {
  if (!velmora::RegistryStore::validKeyPath(key) || !store.keyExists(key)) return kRegNotFound;
  std::string text;
  // The name is optional: a failed read is ignored, while the values below are required.
  if (readText(store, key, "ProductName", text) == kRegOk) item.productName = text;
  if (int rc = readText(store, key, "Version", text); rc != kRegOk) return rc;
  item.installedVersion = text;
  if (int rc = readText(store, key, "IconPath", text); rc != kRegOk) return rc;
  item.iconPath = text;
  auto index = store.value(key, "Index");
  if (!index) return kRegNotFound;
  if (index->type != velmora::RegValueType::Dword) return kRegInvalidData;
  // An index outside 1 to 3 is reported just like a missing one.
  if (index->dword < 1 || index->dword > 3) return kRegNotFound;
  item.index = static_cast<int32_t>(index->dword);
  return kRegOk;
}

// 1572864 bytes give "1.50MB", while 5000 bytes round down to "0.00MB".
std::string FormatSizeText(uint64_t bytes) {
  // Single precision, as the lists always showed it.
  float mb = static_cast<float>(bytes) / 1024.0f / 1024.0f;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2fMB", static_cast<double>(mb));
  return buf;
}

// Uses the local time zone, so the same seconds can show different days on different machines.
// Empty when the time cannot be converted.
std::string FormatReleaseDate(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (tm.tm_mon < 0 || tm.tm_mon > 11) return {};
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %d, %d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

void FormatLatestInfo(ProductItem& item) {
  if (item.latestValid != 1) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d", item.latest.major, item.latest.minor, item.latest.revision);
  item.latestVersionText = buf;
  item.sizeText = FormatSizeText(item.latest.packageSize);
  item.releaseDateText = FormatReleaseDate(item.latest.releaseTime);
}

}  // namespace velmora::update
