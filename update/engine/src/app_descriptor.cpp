/*
 * Keeps the update program's run-time settings as texts in one process-wide table with integer
 * keys. The first access fills in the defaults; setters overwrite single entries and getters
 * convert the stored text for the caller. Texts are copied in and out under the table's mutex, so
 * no caller holds a reference into it.
 */
#include "update_engine/app_descriptor.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "corehelp/web_settings.h"
#include "platform/text.h"

namespace velmora::update {
namespace {

struct Table {
  std::mutex lock;
  bool built = false;
  std::map<int, std::string> values;
};

Table& table() {
  // Never destroyed: the jobs read it on their own threads, and none of
  // them may meet a destroyed table however late it ends.
  static Table* t = new Table;
  return *t;
}

// Keys without a line here, such as the language index, stay absent and lookup gives nullopt for
// them; an empty text counts as present.
void fillDefaults(std::map<int, std::string>& v) {
  v.clear();
  v[kKeyWebServiceUrl] = velmora::web::defaultUpdateEndpoint();
  v[kKeyProxyHost] = "";
  v[kKeyProxyPort] = "";
  v[kKeyProxyUser] = "";
  v[kKeyProxyPassword] = "";
  v[kKeyProductFolderName] = kUpdateProductName;
  v[kKeyFleetServiceUrl] = "";
  v[kKeyProxyEnabled] = "FALSE";
}

// EnsureAppDescriptor must run before the lock is taken: it locks the same non-recursive mutex and
// would deadlock otherwise.
std::optional<std::string> lookup(int key) {
  EnsureAppDescriptor();
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.values.find(key);
  if (it == t.values.end()) return std::nullopt;
  return it->second;
}

void store(int key, std::string value) {
  EnsureAppDescriptor();
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.values[key] = std::move(value);
}

// Folds ASCII letters only, whatever the locale. The last test needs both texts at their end:
// "TRU" against "TRUE" stops at i = 3 with 'E' left and gives false.
bool textEqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

}  // namespace

// built is tested and set under the lock, so two first callers cannot both fill the table and wipe
// a value stored in between.
void EnsureAppDescriptor() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.built) return;
  fillDefaults(t.values);
  t.built = true;
}

std::string GetWebServiceUrl() { return lookup(kKeyWebServiceUrl).value_or(""); }
std::string GetFleetServiceUrl() { return lookup(kKeyFleetServiceUrl).value_or(""); }

int IsProxyEnabled() {
  auto v = lookup(kKeyProxyEnabled);
  return v && textEqualsNoCase(*v, "TRUE") ? 1 : 0;
}

std::optional<std::string> GetProxyHost() { return lookup(kKeyProxyHost); }
std::optional<std::string> GetProxyUser() { return lookup(kKeyProxyUser); }
std::optional<std::string> GetProxyPassword() { return lookup(kKeyProxyPassword); }

int GetProxyPort() {
  auto v = lookup(kKeyProxyPort);
  if (!v) return 8080;
  return static_cast<int>(std::strtol(v->c_str(), nullptr, 10));
}

int GetLanguageIndex() {
  auto v = lookup(kKeyLanguageIndex);
  if (!v) return 0;
  long n = std::strtol(v->c_str(), nullptr, 10);
  return n == 0 || n == 1 ? static_cast<int>(n) : 0;
}

std::optional<std::string> GetProductFolderName() { return lookup(kKeyProductFolderName); }

bool HasDescriptorKey(int key) { return lookup(key).has_value(); }

void SetServiceUrls(const char* webServiceUrl, const char* fleetServiceUrl) {
  store(kKeyWebServiceUrl, webServiceUrl ? webServiceUrl : "");
  store(kKeyFleetServiceUrl, fleetServiceUrl ? fleetServiceUrl : "");
}

// Null texts are stored as empty ones. Only enabled == 1 turns the proxy on; 2 or -1 stores FALSE.
void SetProxySettings(const char* host, const char* user, const char* password, int port, int enabled) {
  store(kKeyProxyHost, host ? host : "");
  store(kKeyProxyUser, user ? user : "");
  store(kKeyProxyPassword, password ? password : "");
  store(kKeyProxyPort, std::to_string(static_cast<uint16_t>(port)));
  store(kKeyProxyEnabled, enabled == 1 ? "TRUE" : "FALSE");
}

void ResetAppDescriptorForTest() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  fillDefaults(t.values);
  t.built = true;
}

}  // namespace velmora::update
