/*
 * Works out the folders, settings files and fonts the updater uses. Most paths are derived anew on
 * each call, but the base of the download folder is worked out once and kept for the process, next
 * to the last download folder that could be made. Both sit in one record behind a mutex, and
 * failures are not kept, so a later call tries again.
 */
#include "update_engine/system_services.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "corehelp/paths.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "update_engine/app_descriptor.h"

namespace fs = std::filesystem;

namespace velmora::update {
namespace {

std::string makerFolder() { return corehelp::MakerDataFolder().string(); }

std::string below(const char* name) {
  std::string maker = makerFolder();
  // An empty maker folder stays empty; adding the name would give a path at the root of the file
  // system.
  if (maker.empty()) return {};
  return maker + "/" + name + "/";
}

// "$HOME/x" and "x" as user-dirs.dirs writes them.
std::optional<fs::path> documentsFromUserDirs(const fs::path& home) {
  fs::path config;
  // A variable that is set but empty counts as unset.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) config = x;
  else config = home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // The key must start the line, so commented-out and indented entries are passed over.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // For "$HOME/Docs" the rest is "/Docs". Its leading slash has to go, because joining an
    // absolute path would discard home.
    if (v.rfind("$HOME", 0) == 0) return home / fs::path(v.substr(5)).relative_path();
    // A value that is neither under $HOME nor absolute is skipped, and the search goes on with the
    // next line.
    if (!v.empty() && v.front() == '/') return fs::path(v);
  }
  return std::nullopt;
}

// base ends in a slash and is set once the documents folder exists; last holds the newest folder
// that was made. Both are read and written under lock.
struct DownloadFolders {
  std::mutex lock;
  std::optional<std::string> base;
  std::optional<std::string> last;
};

DownloadFolders& downloads() {
  static DownloadFolders d;
  return d;
}

// create_directories reports false for a folder that already exists, so its result is ignored and
// the folder itself is checked. The error_code forms keep failures from throwing.
bool makeFolder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  return fs::is_directory(p, ec);
}

}  // namespace

std::string GetCompanyDataFolder() {
  std::string maker = makerFolder();
  return maker.empty() ? maker : maker + "/";
}
std::string GetUpdateDataFolder() { return below(kUpdateProductName); }
std::string GetWatchDataFolder() { return below("Velmora Watch"); }

std::string GetSuiteDataFolder() { return corehelp::SuiteDataFolder().string(); }

fs::path FleetSettingsFile() { return corehelp::FleetSettingsFile(); }
fs::path ProxySettingsFile() { return corehelp::ProxySettingsFile(); }
fs::path ConfigIniFile() { return fs::path(GetUpdateDataFolder()) / "Config.ini"; }
fs::path LocalDatabaseFile() { return corehelp::LocalDatabaseFile(); }

// The user's own setting comes first, then "Documents" under the home folder; without HOME the
// root stands in for it.
fs::path DocumentsFolder() {
  const char* home = std::getenv("HOME");
  fs::path h = home && *home ? fs::path(home) : fs::path("/");
  if (auto d = documentsFromUserDirs(h)) return *d;
  return h / "Documents";
}

// Builds documents/company/product/ once, then adds the given name. A change of the product folder
// name does not show after that. The folder is made on each call, so one deleted in between comes
// back.
std::optional<std::string> GetDownloadFolder(std::string_view productName) {
  DownloadFolders& d = downloads();
  std::lock_guard<std::mutex> g(d.lock);
  if (!d.base) {
    fs::path docs = DocumentsFolder();
    if (!makeFolder(docs)) return std::nullopt;
    fs::path base = docs / kCompanyName;
    auto product = GetProductFolderName();
    if (product && !product->empty()) base /= velmora::sanitizeFileName(*product);
    d.base = base.string() + "/";
  }
  std::string folder = *d.base;
  if (!productName.empty()) folder += velmora::sanitizeFileName(productName) + "/";
  if (!makeFolder(folder)) return std::nullopt;
  return folder;
}

// The lock is taken after GetDownloadFolder has returned, since that function takes the same
// non-recursive mutex. The fallback may be the folder of another product, and is empty until one
// call has succeeded.
std::optional<std::string> GetDownloadFolderOrLast(std::string_view productName) {
  auto folder = GetDownloadFolder(productName);
  DownloadFolders& d = downloads();
  std::lock_guard<std::mutex> g(d.lock);
  if (folder) d.last = folder;
  return d.last;
}

void ResetDownloadFolderForTest() {
  DownloadFolders& d = downloads();
  std::lock_guard<std::mutex> g(d.lock);
  d.base.reset();
  d.last.reset();
}

int CreateFolderForUsers(const fs::path& path, bool /*grant*/) { return makeFolder(path) ? 1 : 0; }

std::string GetModuleFolder() { return velmora::programFolder().string() + "/"; }

FontRecord MakeHeadingFont() { return {"", -13}; }
FontRecord MakeRegularFont() { return {"", -12}; }
// The newer face always applies: every system we run on has it or a fallback
// the font matcher picks for the same name.
FontRecord MakeFaceFont() { return {"微软雅黑", -12}; }

}  // namespace velmora::update
